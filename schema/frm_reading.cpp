/*
 * Finds a table's definition file, loads it whole into the engine's schema state and decodes it
 * there into columns and keys, so one engine can carry out one reading at a time. Decoding follows
 * the file's own order: the walk over the names ends where the field records start, and lengths
 * from the form section place the member lists and comments behind them. A first pass over the
 * field records fills the counters for the default decoder before any column is built. Once a file
 * is accepted as a table, damage is noted as text and what can be read is kept.
 */
#include "schema/frm_reading.h"

#include <algorithm>

#include "engine/log_engine.h"
#include "platform/text.h"
#include "schema/character_sets.h"
#include "schema/frm_defaults.h"
#include "schema/frm_types.h"
#include "schema/name_encoding.h"

namespace {

// The packed temporal types keep their fractional-second digits in the
// field length: 19 (DATETIME, TIMESTAMP) or 10 (TIME) for none, and one more
// for the point plus one per digit.
std::uint8_t FractionDigitsFromLength(std::uint8_t code, std::uint16_t length) {
    // Code 18 with length 23 gives 23 - 19 - 1 = 3 digits, and code 19 with length 17 gives 17 -
    // 10 - 1 = 6. Codes outside the three packed types return 0 whatever their length.
    int whole = 0;
    if (code == 17 || code == 18)
        whole = 19;
    else if (code == 19)
        whole = 10;
    else
        return 0;
    // This covers both no fraction (19) and a lone point (20), and it keeps the subtraction below
    // from going negative, which the cast to one byte would turn into a large digit count.
    if (length <= whole + 1) return 0;
    return static_cast<std::uint8_t>(std::min(6, length - whole - 1));
}

// Bounded little-endian reads over the file's bytes: past the end, zeros.
class FrmBytes {
  public:
    // Keeps a reference, not a copy, so the vector has to outlive this object. ReadFrmTable
    // creates it after the bytes are loaded and drops it before they are released.
    explicit FrmBytes(const std::vector<std::uint8_t>& bytes) : b_(bytes) {}
    std::uint64_t Size() const { return b_.size(); }
    // The numeric reads all come down to this check, so a value that straddles the end of the file
    // keeps its real low bytes and gets zeros for the rest.
    std::uint8_t U8(std::uint64_t p) const { return p < b_.size() ? b_[p] : 0; }
    std::uint16_t LE16(std::uint64_t p) const {
        return static_cast<std::uint16_t>(U8(p) | (U8(p + 1) << 8));
    }
    std::uint32_t LE32(std::uint64_t p) const {
        return static_cast<std::uint32_t>(LE16(p)) |
               (static_cast<std::uint32_t>(LE16(p + 2)) << 16);
    }
    // Up to n bytes at p, cut at the end of the file, kept as read.
    std::string Text(std::uint64_t p, std::uint64_t n) const {
        // Has to come before the next line: with p past the end, the unsigned subtraction there
        // would wrap to a huge count.
        if (p >= b_.size()) return {};
        n = std::min<std::uint64_t>(n, b_.size() - p);
        return std::string(reinterpret_cast<const char*>(b_.data() + p),
                           static_cast<std::size_t>(n));
    }

  private:
    const std::vector<std::uint8_t>& b_;
};

enum class KeyKind { None, ForeignKey, Unique, Key, Fulltext };

// Matches the whole flags value against known combinations instead of testing bits, so a
// combination that is not listed gives None, and WalkKeys stops there. Zero counts as Unique,
// which is why WalkKeys checks its bounds before reading flags: the zeros read past the end would
// otherwise pass for a key.
KeyKind KindOfKeyFlags(std::uint16_t flags) {
    switch (flags) {
        case 8193:
        case 8195:
        case 8233:
        case 8257:
        case 8259:
            return KeyKind::ForeignKey;
        case 0:
        case 2:
        case 40:
        case 42:
        case 64:
        case 66:
        case 104:
        case 106:
        case 512:
        case 1024:
            return KeyKind::Unique;
        case 1:
        case 3:
        case 41:
        case 43:
        case 65:
        case 67:
        case 105:
        case 107:
        case 256:
            return KeyKind::Key;
        case 129:
        case 169:
            return KeyKind::Fulltext;
        default:
            return KeyKind::None;
    }
}

// The member lists of the ENUM and SET columns, in the order of their
// interval numbers. Each list starts with its separator byte (0xFF unless a
// member holds that byte), which also ends each member; a zero byte ends it.
std::vector<std::vector<std::string>> ReadIntervalLists(const FrmBytes& f, std::uint64_t start,
                                                        std::uint64_t length) {
    // The bytes FF 'a' FF 'b' FF 00 give one list with the members "a" and "b". The position of a
    // list in the result, plus one, is the interval number a field record refers to. A start past
    // the end of the file gives no lists, and columns that need one are then reported as damage.
    std::vector<std::vector<std::string>> lists;
    const std::uint64_t end = std::min(start + length, f.Size());
    std::uint64_t p = start;
    while (p < end) {
        const std::uint8_t separator = f.U8(p++);
        if (separator == 0) continue;  // padding between lists
        std::vector<std::string> members;
        std::string member;
        bool ended = false;
        while (p < end) {
            const std::uint8_t b = f.U8(p++);
            if (b == 0) {
                ended = true;
                break;
            }
            if (b == separator) {
                // A member is stored when its closing separator arrives, so two separators in a
                // row give an empty member, and a member cut off by the end of the area is dropped
                // while the finished ones before it are kept.
                members.push_back(member);
                member.clear();
            } else {
                member += static_cast<char>(b);
            }
        }
        lists.push_back(std::move(members));
        if (!ended) break;
    }
    return lists;
}

// The scale shares its byte with two flags, 64 for no default and 128 for nullable, so the flag
// has to come off first: 2, 66 and 130 all give a scale of 2.
void ApplyScaleBands(std::uint8_t f, std::uint16_t& scale) {
    if (f == 0 || f == 64 || f == 128) {
        scale = 0;
    } else if (f < 64) {
        scale = f;
    } else if (f < 128) {
        scale = static_cast<std::uint16_t>(f - 64);
    } else {
        scale = static_cast<std::uint16_t>(f - 128);
    }
}

// The pre-scan in ReadFrmTable adds to several of these fields and sets others to 1 without
// clearing them first, so values left from the previous table would mix into this one.
void ResetDefaultsState(SchemaWork& w) {
    w.m_hasBitColumns = 0;
    w.m_bitColumnLengths.clear();
    w.m_bitNullAreaBits = 0;
    w.m_bitColumnsSeen = 0;
    w.m_nullBitsRead = 0;
    w.m_nullBitIndex = 0;
    w.m_frmPosition = 0;
    w.m_nullableCount = 0;
    w.m_packedRecord = 0;
    w.m_nullBits.clear();
    w.m_nullBits.shrink_to_fit();
}

// Counts down key parts, not keys, starting from the total at byte 4097. With 8-byte headers, a
// two-part key followed by a one-part key has its header at 4102, parts at 4110 and 4119, the next
// header at 4128 and its part at 4136. A header with zero parts lowers nothing, but the position
// still moves past it, so the loop ends at the bounds check at the latest.
void WalkKeys(CLogEngine& engine, const FrmBytes& f, bool elevenByteLayout,
              std::uint64_t keySectionEnd, FrmTable& table) {
    int partsLeft = f.U8(4097);
    if (partsLeft == 0) return;
    const std::uint64_t end = std::min(keySectionEnd, f.Size());
    const std::uint64_t headerSize = elevenByteLayout ? 4 : 8;
    std::uint64_t pos = 4102;
    int keyNumber = 1;
    while (partsLeft > 0) {
        if (engine.StopRequested()) {
            table.stopped = true;
            return;
        }
        if (pos + headerSize > end) {
            table.damage.push_back(
                platform::Format("the key section ends before its last key (at offset %llu)",
                                 static_cast<unsigned long long>(pos)));
            return;
        }
        // Old files keep one flag byte where newer ones keep a flags word.
        const std::uint16_t flags = elevenByteLayout ? f.U8(pos) : f.LE16(pos);
        const std::uint8_t parts = f.U8(pos + (elevenByteLayout ? 3 : 4));
        const KeyKind kind = KindOfKeyFlags(flags);
        if (kind == KeyKind::None) return;  // not a key this program knows: the walk ends
        pos += headerSize;
        // Checks the key as a whole before storing a part, so the result holds no half-read key.
        if (pos + 9ull * parts > end) {
            table.damage.push_back(
                platform::Format("key %d runs past the key section (at offset %llu)", keyNumber,
                                 static_cast<unsigned long long>(pos)));
            return;
        }
        // The first unique key is the primary key when every part's column is
        // NOT NULL: byte 6 of a part is the high byte of its column's pack
        // flags, below 128 for a NOT NULL column (its other bits carry the
        // no-default flag, decimals and ENUM/SET marks).
        bool allNotNull = true;
        // Looks at the parts ahead without moving pos, because the first part stored already needs
        // the kind that the later parts help to decide.
        for (std::uint8_t j = 0; j < parts; ++j) {
            if (f.U8(pos + 9ull * j + 6) >= 128) allNotNull = false;
        }
        for (std::uint8_t j = 0; j < parts; ++j) {
            KeysInformation part;
            const std::uint16_t fieldNumber = f.LE16(pos);
            // Masks off the two top bits of the field number: 0x8003 becomes 3. The column number
            // is the low byte alone, and the two agree for numbers up to 255.
            part.fieldNumber = static_cast<std::uint16_t>(fieldNumber & 0x3FFF);
            part.columnNumber = static_cast<std::uint8_t>(fieldNumber & 0xFF);
            part.partCount = parts;
            part.partLength = f.LE16(pos + 7);
            switch (kind) {
                case KeyKind::ForeignKey:
                    part.kind = "Foreign Key";
                    break;
                case KeyKind::Key:
                    part.kind = "Key";
                    break;
                case KeyKind::Fulltext:
                    part.kind = "FULLTEXT Key";
                    break;
                default:
                    // None has already ended the walk above, so what reaches this branch is a
                    // unique key. For keyNumber 1 the NOT NULL test decides between primary and
                    // unique.
                    part.kind = keyNumber == 1 && allNotNull ? "Primary Key" : "Unique Key";
                    break;
            }
            table.keys.push_back(std::move(part));
            pos += 9;
        }
        partsLeft -= parts;
        ++keyNumber;
    }
}

}  // namespace

// The folder comes first, since both spellings of the file name are looked up inside it. A name
// that passes the plain-component test is tried as it stands before its encoded form, so if both
// files exist the unencoded one wins.
std::optional<std::filesystem::path> FindFrmFile(const std::filesystem::path& dataFolder,
                                                 const std::string& database,
                                                 const std::string& table, bool caseBlind) {
    if (database == "mysql") return std::nullopt;
    const auto folder = FindTableFolderEntry(dataFolder, database, true, caseBlind);
    if (!folder) return std::nullopt;
    if (!IsPlainPathComponent(table)) {
        // Only the file-name form of such a name can be a file.
        return FindFolderEntry(*folder, EncodeTableFileName(table) + ".frm", false, caseBlind);
    }
    if (auto found = FindFolderEntry(*folder, table + ".frm", false, caseBlind)) return found;
    return FindFolderEntry(*folder, EncodeTableFileName(table) + ".frm", false, caseBlind);
}

// Before the outcome becomes Read, a failure fills `problem` and returns without columns or keys.
// After that point trouble goes to `damage` and the outcome stays Read, so callers must also look
// at `damage` and `stopped` to know whether the result is complete.
FrmTable ReadFrmTable(CLogEngine& engine, const std::filesystem::path& path,
                      const FrmReadOptions& options) {
    SchemaWork& w = engine.schema;
    FrmTable table;
    table.path = path;
    // Done before the file is opened, so a reading that fails early does not leave the previous
    // table's counters behind.
    ResetDefaultsState(w);

    // The file and its bytes are released whatever way the reading ends.
    struct Release {
        SchemaWork& w;
        ~Release() {
            w.m_frmFile.Close();
            w.m_frmBytes.clear();
            w.m_frmBytes.shrink_to_fit();
            w.m_nullBits.clear();
            w.m_nullBits.shrink_to_fit();
        }
    } release{w};

    if (!w.m_frmFile.Open(path)) {
        table.outcome = FrmOutcome::NotOpened;
        table.problem = "cannot be opened (" + w.m_frmFile.LastError() + ")";
        return table;
    }
    const std::uint64_t size = w.m_frmFile.Length();
    // Tested before the buffer is sized, so a huge file costs no memory. A file of exactly 64 MiB
    // is still accepted.
    if (size > kMaxFrmFileSize) {
        table.outcome = FrmOutcome::NotTable;
        table.problem = platform::Format("is %llu bytes long, too large for a table definition",
                                         static_cast<unsigned long long>(size));
        return table;
    }
    w.m_frmBytes.assign(static_cast<std::size_t>(size), 0);
    std::size_t got = 0;
    // One read may deliver less than was asked for, so this repeats until the buffer is full or a
    // read brings nothing. A short result is refused afterwards, because the unread rest of the
    // buffer is zeros that would decode as if they were file content.
    while (got < w.m_frmBytes.size()) {
        const std::size_t n = w.m_frmFile.Read(std::span<std::uint8_t>(w.m_frmBytes).subspan(got));
        if (n == 0) break;
        got += n;
    }
    if (got < w.m_frmBytes.size()) {
        table.outcome = FrmOutcome::NotOpened;
        table.problem = "cannot be read to its end (" + w.m_frmFile.LastError() + ")";
        return table;
    }
    const FrmBytes f(w.m_frmBytes);

    // Step 3: is it a table? MariaDB's own definitions are shorter and are
    // refused here too.
    if (size < 8192) {
        table.outcome = FrmOutcome::NotTable;
        table.problem = platform::Format("is %llu bytes long: not a table definition of MySQL 5",
                                         static_cast<unsigned long long>(size));
        return table;
    }
    if (f.Text(5, 4) == "VIEW") {
        table.outcome = FrmOutcome::NotTable;
        // ReportFrmReading compares this text exactly to keep views out of the log, so the two
        // strings have to change together.
        table.problem = "is a view definition";
        return table;
    }
    table.outcome = FrmOutcome::Read;

    // Step 4: header. Version bytes 6 and 7 both mark the old layout (11-byte
    // field records, 2-byte key-information length).
    table.version = f.U8(2);
    table.elevenByteLayout = table.version <= 7;
    const bool eleven = table.elevenByteLayout;
    const std::uint64_t keyInfoLength = eleven ? f.LE16(14) : f.LE32(47);
    // This offset bounds the key walk and is also handed to the default decoder, since the default
    // record follows the key section.
    const std::uint64_t keySectionEnd = 4096 + keyInfoLength;
    std::uint64_t formPosition = f.LE32(67);
    // A header without a form position falls back to the last 4096-byte boundary in the file: a
    // size of 8600 gives 8192.
    if (formPosition == 0) formPosition = size / 4096 * 4096;

    if (formPosition + 288 > size) {
        table.damage.push_back(
            platform::Format("the form section at offset %llu lies past the end of the file",
                             static_cast<unsigned long long>(formPosition)));
        // The key section is located from the header alone, so it can still be read when the form
        // section cannot. The outcome stays Read, with no columns.
        if (options.keys) WalkKeys(engine, f, eleven, keySectionEnd, table);
        return table;
    }

    // Step 5: form section.
    const std::uint16_t n = f.LE16(formPosition + 258);
    const std::uint16_t nameAreaLength = f.LE16(formPosition + 268);
    const std::uint16_t intervalLength = f.LE16(formPosition + 274);
    table.nullFieldCount = f.LE16(formPosition + 282);
    const std::uint16_t commentLength = f.LE16(formPosition + 284);
    table.fieldCount = n;
    // Names are not accepted from the last commentLength bytes of the file. The guard avoids an
    // unsigned wrap: a comment length at or above the file size gives a limit of 0, and then no
    // name is accepted.
    const std::uint64_t nameLimit = size > commentLength ? size - commentLength : 0;

    // Step 6: the column names, from the screens.
    std::uint64_t pos = formPosition + 288;
    // Rounds up to 19 columns a screen: 19 columns need one screen, 20 need two, and none need
    // none.
    const int screens = (n + 18) / 19;
    for (int s = 0; s < screens && !table.stopped; ++s) {
        const std::uint64_t start = pos;
        const std::uint64_t screenEnd = start + f.LE16(start);
        if (screenEnd > size) {
            table.damage.push_back(
                platform::Format("screen %d at offset %llu runs past the end of the file", s + 1,
                                 static_cast<unsigned long long>(start)));
        }
        std::uint64_t p = start + 48;
        while (p < screenEnd && p < size) {
            if (engine.StopRequested()) {
                table.stopped = true;
                break;
            }
            // An entry is two skipped bytes, a length byte, the name and one closing byte that the
            // length includes. For "id" the length is 3: two characters are taken and p moves on
            // by 4. A length that is over 100 or reaches the limit yields no name and p moves on
            // by one byte, so the loop still advances.
            p += 2;
            const std::uint8_t l = f.U8(p);
            if (p + l < nameLimit && l <= 100) {
                table.names.push_back(f.Text(p + 1, l > 0 ? l - 1u : 0u));
                p += (l > 0 ? l : 1) + 1;
            } else {
                p += 1;
            }
        }
        // The next screen starts where the walk stopped, not at the stated screen end, and after
        // the last screen this is the start of the field records. Even an empty screen moves the
        // position past its 48-byte head.
        pos = p;
    }
    if (table.stopped) return table;

    const std::uint64_t recordStart = pos;
    const std::uint64_t recordSize = eleven ? 11 : 17;
    // Columns are built only where there is both a name and a counted record. The offsets below
    // still use n, because the file lays out its records by that count however many names were
    // found.
    const std::size_t count = std::min<std::size_t>(table.names.size(), n);
    if (table.names.size() != n) {
        table.damage.push_back(
            platform::Format("the screens name %zu columns where the form section counts %u",
                             table.names.size(), static_cast<unsigned>(n)));
    }
    const std::uint64_t recordsEnd = recordStart + recordSize * n;
    if (count > 0 && recordsEnd > size) {
        table.damage.push_back(
            platform::Format("the field records at offset %llu run past the end of the file",
                             static_cast<unsigned long long>(recordStart)));
    }

    // The member lists and the comments follow the field records and the
    // name area (not the end of the file: MySQL 5.7 puts generated-column
    // expressions after them).
    const std::uint64_t intervalStart = recordsEnd + nameAreaLength;
    const std::uint64_t commentStart = intervalStart + intervalLength;
    table.definitionEnd = commentStart + commentLength;
    if (count > 0 && recordsEnd <= size && intervalStart > size) {
        table.damage.push_back("the column-name area runs past the end of the file");
    }
    if (intervalLength != 0 && intervalStart + intervalLength > size) {
        table.damage.push_back("the ENUM and SET member lists run past the end of the file");
    }
    if (commentLength != 0 && commentStart + commentLength > size) {
        table.damage.push_back("the column comments run past the end of the file");
    }
    const auto lists = ReadIntervalLists(f, intervalStart, intervalLength);
    std::string comments = f.Text(commentStart, commentLength);

    // Step 8: the pre-scan the default decoder relies on.
    w.m_nullableCount = 0;
    // Runs over all n records, not just the named ones, and finishes before the first default is
    // decoded, because the totals cover the table and not a single column.
    for (std::uint64_t i = 0; count > 0 && i < n; ++i) {
        if (engine.StopRequested()) {
            table.stopped = true;
            return table;
        }
        const std::uint64_t r = recordStart + i * recordSize;
        if (r >= size) break;
        const std::uint8_t high = f.U8(r + (eleven ? 7 : 9));
        if (high >= 128) ++w.m_nullableCount;
        if (eleven) continue;
        const std::uint8_t code = f.U8(r + 13);
        if (code == 15 || (code >= 249 && code <= 253) || code == 255 || code == kFrmTypeJson)
            w.m_packedRecord = 1;
        if (code == 16) {
            const std::uint16_t bits = f.LE16(r + 3);
            w.m_hasBitColumns = 1;
            w.m_bitColumnLengths.push_back(bits);
            // Adds the bits left over after whole bytes, for columns whose 0x10 flag is clear: a
            // length of 10 adds 2, a length of 16 adds nothing.
            if ((high & 0x10) == 0) w.m_bitNullAreaBits += bits % 8;
        }
    }
    // The old layout has no type codes to tell a packed record by; its header
    // says so itself (the pack-record option, bit 0 of the options at 30).
    if (eleven) w.m_packedRecord = (f.LE16(30) & 1) ? 1 : 0;

    // Steps 7 to 12, column by column.
    for (std::size_t i = 0; i < count; ++i) {
        if (engine.StopRequested()) {
            table.stopped = true;
            break;
        }
        const std::uint64_t r = recordStart + i * recordSize;
        FrmColumn c;
        c.name = table.names[i];
        std::uint8_t code = 0, low = 0, high = 0, unireg = 0, storage = 0, signInput = 0;
        std::uint8_t intervalNumber = 0;
        std::uint16_t length = 0;
        std::uint16_t storedLength = 0;  // bytes in the record, before the character-set rule
        if (!eleven) {
            length = f.LE16(r + 3);
            low = f.U8(r + 8);
            high = f.U8(r + 9);
            unireg = f.U8(r + 10);
            intervalNumber = f.U8(r + 12);
            code = f.U8(r + 13);
            c.characterSet = f.U8(r + 14);
            c.commentLength = f.LE16(r + 15);
            c.storedTypeCode = code;
            c.typeName = TypeNameFromTypeCode(engine, code, c.characterSet);
            storage = low;
            signInput = low;
            if (c.commentLength != 0) {
                // Comments lie end to end without separators, so each column takes its part from
                // the front and removes it. Lengths of 3, 0 and 5 take bytes 0 to 2, nothing, and
                // bytes 3 to 7. Skipping a column or changing the order would give later columns
                // the wrong text.
                c.comment = comments.substr(0, c.commentLength);
                comments.erase(0, std::min<std::size_t>(c.commentLength, comments.size()));
            }
        } else {
            length = f.U8(r + 3);
            low = f.U8(r + 6);
            high = f.U8(r + 7);
            unireg = f.U8(r + 8);
            intervalNumber = f.U8(r + 10);
            // In the old layout 1 and 2 mark ENUM and SET columns, and 129 and 130 are the same
            // with the nullable bit. Their low byte holds the storage code instead of a type code,
            // so a fixed code is set and the type name is told from the high byte.
            if (high == 1 || high == 2 || high == 129 || high == 130) {
                storage = low;
                signInput = high;
                code = 8;
            } else {
                code = low;
                signInput = low;
            }
            c.storedTypeCode = code;
            c.typeName = TypeNameFromPackFlags(engine, code, high);
        }
        storedLength = length;
        c.storedLength = length;
        if (!eleven && code != 255) {
            // The 17-byte layout keeps the character set's high byte at 11.
            c.bytesPerCharacter =
                CharacterSetMaxBytes(c.characterSet | (std::uint32_t{f.U8(r + 11)} << 8));
        }
        c.fractionDigits = FractionDigitsFromLength(code, length);
        c.typeCode = code;
        c.packFlagsLow = low;
        c.packFlagsHigh = high;
        // Step 7.3: lengths of utf8 character columns in characters.
        if ((platform::CompareNoCase(c.typeName, "char") == 0 ||
             platform::CompareNoCase(c.typeName, "varchar") == 0) &&
            c.characterSet == 33 && length >= 3) {
            // 765 bytes become 255 characters. The byte count stays in storedLength, which the
            // default decoder needs.
            length = static_cast<std::uint16_t>(length / 3);
        }
        c.signText = SignTextFromPackFlags(code, signInput);
        // From 128 up the column is nullable and counts as having a default. From 64 to 127 it is
        // NOT NULL without a default, and below 64 NOT NULL with one.
        if (high >= 128) {
            c.nullText = "NULL";
            c.nullable = 1;
            c.hasDefault = 1;
        } else {
            c.nullText = "NOT NULL";
            c.nullable = 0;
            c.hasDefault = high >= 64 ? 0 : 1;
        }
        c.autoIncrement = unireg == 15 ? 1 : 0;

        // Step 9: ENUM and SET members, by the column's interval number (two
        // columns with the same list share one number, adjacent or not).
        const bool isEnum = c.typeName == "enum";
        if (isEnum || c.typeName == "set") {
            // Interval numbers start at 1. A number of 0 or one past the last list leaves the
            // members empty, but the column itself is kept.
            if (intervalNumber >= 1 && intervalNumber <= lists.size()) {
                c.members = lists[intervalNumber - 1u];
            } else {
                table.damage.push_back(
                    platform::Format("column %s names member list %u, which the file does not hold",
                                     c.name.c_str(), static_cast<unsigned>(intervalNumber)));
            }
            c.storageSize = EnumSetStorageSize(isEnum, storage);
        }

        // Step 10: precision and scale.
        std::uint16_t decimals = 0;
        if (c.typeName == "decimal" && code == 246) {
            ApplyScaleBands(high, c.scale);
            // The stored length counts the decimal point and the sign, which are not part of the
            // precision. A signed decimal(10,2) is stored as 12 and loses 2; an unsigned one is
            // stored as 11 and loses 1. The sign text must be set before this step, and the floor
            // at 0 keeps a damaged length from wrapping.
            const int drop = (c.scale > 0 ? 1 : 0) + (c.signText == "signed" ? 1 : 0);
            length = static_cast<std::uint16_t>(std::max(0, length - drop));
            decimals = c.scale;
        } else if (c.typeName == "decimal" && code == 0) {
            ApplyScaleBands(high, c.scale);
            decimals = c.scale;
        } else if (c.typeName == "float" || c.typeName == "double") {
            // These are 31 alone, with 64 and with 128 added. They give a scale of 0, where the
            // bands would have given 31.
            if (high == 31 || high == 95 || high == 159) {
                c.scale = 0;
            } else {
                ApplyScaleBands(high, c.scale);
            }
        }
        c.length = length;

        // Step 11: the default.
        if (options.defaults) {
            FrmColumnDescriptor d;
            d.typeCode = code;
            d.packFlagsHigh = high;
            // The old layout keeps an ENUM or SET column's storage code in its
            // low byte too; the decoder needs it to know the value's width.
            d.packFlagsLow = eleven ? storage : low;
            d.autoIncrement = c.autoIncrement;
            d.nullable = c.nullable;
            d.hasDefault = c.hasDefault;
            // The record holds a character column's bytes, not its characters.
            d.length = code == 246 ? length : storedLength;
            d.decimals = decimals;
            d.signText = c.signText;
            d.storedTypeCode = c.storedTypeCode;
            d.defaultIsNow = !eleven && FrmDefaultIsNow(unireg);
            const std::string text = ReadFrmDefaultValue(engine, keySectionEnd, d, code, eleven);
            if (c.typeName == "enum" || c.typeName == "set") {
                if (platform::CompareNoCase(text, "NULL") == 0) {
                    c.defaultText = "NULL";
                } else {
                    // An ENUM or SET default arrives as a number in text form. For an ENUM it is a
                    // position counted from 1, so 2 picks members[1], and 0 or a number past the
                    // list leaves the default text empty.
                    const std::uint64_t v = static_cast<std::uint64_t>(
                        std::max<std::int64_t>(0, platform::ParseInt64(text)));
                    if (isEnum) {
                        if (v >= 1 && v <= c.members.size()) c.defaultText = c.members[v - 1];
                    } else {
                        // Every member whose bit is set, in member order.
                        std::string joined;
                        // A value of 5 has bits 0 and 2 set and joins the first and third members,
                        // as in "a,c". The limit of 64 matters because shifting a 64-bit value by
                        // 64 or more is undefined.
                        for (std::size_t k = 0; k < c.members.size() && k < 64; ++k) {
                            if (v & (std::uint64_t{1} << k)) {
                                if (!joined.empty()) joined += ",";
                                joined += c.members[k];
                            }
                        }
                        c.defaultText = joined;
                    }
                }
            } else {
                c.defaultText = text;
            }
        }
        table.columns.push_back(std::move(c));
    }

    // Skipped after a stop request, so a stopped table may lack keys as well as columns.
    if (options.keys && !table.stopped) WalkKeys(engine, f, eleven, keySectionEnd, table);
    return table;
}

// A refused file gives at most one log line, a damaged one a line for each entry in `damage`. A
// reading cut short by a stop request is not mentioned, so callers that care must check `stopped`
// themselves.
void ReportFrmReading(CLogEngine& engine, const FrmTable& table) {
    const std::string where = platform::DisplayText(table.path.string());
    if (table.outcome == FrmOutcome::NotTable || table.outcome == FrmOutcome::NotOpened) {
        if (table.problem == "is a view definition") return;  // a view has no rows to recover
        engine.LogFailure("Table definition " + where + " " + table.problem +
                          "; its columns are not known.");
        return;
    }
    for (const std::string& d : table.damage) {
        engine.LogFailure("Table definition " + where + " is damaged: " + d +
                          "; what was read before it is kept.");
    }
}
