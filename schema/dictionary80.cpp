/*
 * Reads schemas, tables and columns from the MySQL 8 dictionary file by walking three clustered
 * index trees at fixed root pages chosen by server version. One walker goes down to the leftmost
 * leaf, follows the leaf chain and hands each record to a callback, which picks fields at offsets
 * relative to the record's origin. The three passes must run in order: the first opens the file
 * and settles version and roots, the second attaches tables to the schemas found, the third
 * attaches columns to those tables. They share the open file and the state in e.schema. Damage is
 * logged and ends a walk or skips the rest of a page, while records already taken stay.
 */
#include "schema/dictionary80.h"

#include <algorithm>
#include <set>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/text.h"
#include "schema/innodb_page.h"
#include "schema/schema_api.h"

namespace {

// In a page's next-page field this value ends the leaf chain.
constexpr std::uint32_t kNoPage = 0xFFFFFFFFu;
// Offset of the infimum record's origin. The two bytes before it, at 97, hold the distance to the
// first user record.
constexpr std::int64_t kInfimum = 99;

// Every leaf record of a clustered index is at least a 5-byte header before
// its origin and, after it, its key and a transaction id and roll pointer.
constexpr std::int64_t kRecordHeader = 5;
// The 6-byte transaction id and 7-byte roll pointer. The key is left out, so this is a lower bound
// that holds whatever the key's length.
constexpr std::int64_t kLeastRecordData = 6 + 7;

// Marks the least bytes the record at `origin` must take up; false when one
// of them belongs to a record met before on the page.
bool TakeRecordSpan(std::vector<bool>& taken, std::int64_t origin) {
    // Needs an origin of at least kRecordHeader, or the index would go negative; the walker has
    // already refused anything below 120.
    const std::int64_t from = origin - kRecordHeader;
    const std::int64_t to = std::min<std::int64_t>(origin + kLeastRecordData, InnoDbPage::kSize);
    // The whole span is tested before any of it is marked, so a refused record leaves the map as
    // it was.
    for (std::int64_t b = from; b < to; ++b)
        if (taken[static_cast<std::size_t>(b)]) return false;
    for (std::int64_t b = from; b < to; ++b) taken[static_cast<std::size_t>(b)] = true;
    return true;
}

// Walks the leaf records of one dictionary tree and calls `visit(page, O)`
// for each record origin O. The root of level 0 is read only when
// `rootLeafIsRead`; roots of level 3 or more are not read.
template <class Visit>
void WalkDictionaryTree(CLogEngine& e, std::uint16_t root, bool rootLeafIsRead, const char* what,
                        Visit visit) {
    platform::ReadOnlyFile& file = e.m_dictionaryFile;
    const std::uint64_t pageCount = file.Length() / InnoDbPage::kSize;
    const auto damage = [&](const std::string& text) {
        e.LogFailure(platform::Format(
            "The MySQL 8 dictionary's %s are damaged: %s; what was read before it is kept.", what,
            text.c_str()));
    };
    InnoDbPage page;
    if (e.StopRequested()) return;
    if (!ReadInnoDbPage(file, root, page)) {
        damage(platform::Format("root page %u is not in the file", root));
        return;
    }
    // Offset 64 is the level field of the index page header, where 0 means a leaf. The other
    // header fields read below are the next page at 12, the heap top at 40 and the record count at
    // 54.
    const std::uint16_t level = page.BE16(64);
    std::uint64_t leaf = root;
    bool single = false;
    if (level == 0) {
        // Not logged as damage: a caller that passes false simply gets no records from a tree
        // whose root is still a leaf.
        if (!rootLeafIsRead) return;
        single = true;
    } else if (level <= 2) {
        // Down the leftmost node pointers: the child page number follows the
        // record's 8-byte id.
        for (int l = level; l > 0; --l) {
            if (e.StopRequested()) return;
            // Record links are relative, so the first record lies at infimum plus the stored
            // distance. It holds the smallest key, and its child leads towards the leftmost leaf,
            // from which next-page links reach the others.
            const std::int64_t first = kInfimum + page.BE16(kInfimum - 2);
            leaf = page.BE32(first + 8);
            if (leaf >= pageCount || !ReadInnoDbPage(file, leaf, page)) {
                damage(platform::Format("a node pointer names page %llu, outside the file",
                                        static_cast<unsigned long long>(leaf)));
                return;
            }
        }
    } else {
        damage(platform::Format("the root page %u has level %u", root, level));
        return;
    }

    // Leaf pages already visited. Without it, a next-page link pointing back would keep the walk
    // going for ever and deliver records twice.
    std::set<std::uint64_t> seen;
    for (;;) {
        if (e.StopRequested()) return;
        if (!seen.insert(leaf).second || seen.size() > pageCount) {
            damage(platform::Format("the leaf chain comes back to page %llu",
                                    static_cast<unsigned long long>(leaf)));
            return;
        }
        if (!ReadInnoDbPage(file, leaf, page)) {
            damage(platform::Format("leaf page %llu is not in the file",
                                    static_cast<unsigned long long>(leaf)));
            return;
        }
        const std::uint32_t next = page.BE32(12);
        const std::uint16_t heapTop = page.BE16(40);
        const std::uint16_t count = page.BE16(54);
        std::int64_t origin = kInfimum + page.BE16(97);
        // Bytes of the page that a record already met takes up: a chain that
        // comes back to a record, or names records that overlap, is damaged.
        std::vector<bool> taken(InnoDbPage::kSize, false);
        // Bounded by the header's record count, not by meeting the supremum record, so even a
        // broken chain ends.
        for (std::uint16_t i = 0; i < count; ++i) {
            if (e.StopRequested()) return;
            // The infimum and supremum records fill the page up to offset 119, so no user record
            // can have its origin below 120. Such a link gives up the whole tree.
            if (origin < 120 || origin >= InnoDbPage::kSize) {
                damage(platform::Format("a record of page %llu lies outside it",
                                        static_cast<unsigned long long>(leaf)));
                return;
            }
            if (!TakeRecordSpan(taken, origin)) {
                damage(platform::Format(
                    "the record chain of page %llu comes back to a record at offset %lld",
                    static_cast<unsigned long long>(leaf), static_cast<long long>(origin)));
                // Leaves only this page; the walk goes on with the next leaf, because the page's
                // next link was read before its records.
                break;
            }
            const std::uint16_t n = page.BE16(origin - 2);
            visit(page, origin, leaf);
            // The link is a signed 16-bit distance read as unsigned. No forward step can exceed
            // the heap top, so a larger value means backwards: 65416 stands for -120, and a record
            // at 500 leads to 380.
            origin = n <= heapTop ? origin + n : origin + n - 65536;
        }
        if (single || next == kNoPage) return;
        leaf = next;
    }
}

const char* const kSystemSchemas[] = {"mysql", "#innodb_temp", "performance_schema", "sys",
                                      "information_schema"};

// `width` is a term in ReadDictionary80Columns' position sums, not the storage size of the type:
// tinyint has 8 here. That function changes it to 4 for some float and double columns.
struct TypeInfo {
    const char* name;
    int width;
};

TypeInfo TypeOfCode(std::uint8_t code) {
    switch (code) {
        case 2:
            return {"tinyint", 8};
        case 3:
            return {"smallint", 8};
        case 4:
            return {"int", 8};
        case 5:
            return {"float", 8};
        case 6:
            return {"double", 8};
        case 9:
            return {"bigint", 8};
        case 10:
            return {"mediumint", 8};
        case 14:
            return {"year", 4};
        case 15:
            return {"date", 4};
        case 16:
            return {"varchar", 4};
        case 17:
            return {"bit", 4};
        case 18:
            return {"timestamp", 8};
        case 19:
            return {"datetime", 8};
        case 20:
            return {"time", 8};
        case 21:
            return {"decimal", 8};
        case 22:
            return {"enum", 4};
        case 23:
            return {"set", 4};
        case 24:
            return {"tinytext", 4};
        case 25:
            return {"mediumtext", 4};
        case 26:
            return {"longtext", 4};
        case 27:
            return {"text", 4};
        case 29:
            return {"char", 4};
        case 30:
            return {"spatial", 4};
        case 31:
            return {"json", 4};
        // An unknown code gives an empty name and width 0; its column is still added to the table.
        default:
            return {"", 0};
    }
}

// a when a <= 127; otherwise a * 256 + b, less 32768 above 32768.
std::int64_t TwoByteLength(std::int64_t a, std::int64_t b) {
    // Follows InnoDB's variable-length encoding, where a set top bit in the first byte says that a
    // second one follows. For a = 129 and b = 44, 129 * 256 + 44 = 33068, less 32768 is 300.
    if (a <= 127) return a;
    const std::int64_t v = a * 256 + b;
    return v > 32768 ? v - 32768 : v;
}
std::int64_t Less32768(std::int64_t v) {
    return v > 32768 ? v - 32768 : v;
}

// Bytes from `at` while `keep` says so, within the page.
template <class Keep>
std::string ScanText(const InnoDbPage& page, std::int64_t at, Keep keep) {
    // The byte that `keep` refuses is not part of the result, and the end of the page also ends
    // the text. A start outside the page gives an empty string.
    std::string out;
    for (std::int64_t p = at; p >= 0 && p < InnoDbPage::kSize; ++p) {
        const std::uint8_t b = page.b[static_cast<std::size_t>(p)];
        if (!keep(b)) break;
        out += static_cast<char>(b);
    }
    return out;
}

}  // namespace

// The version number is tried first, and `digits` counts only when it matches no range: 80013
// gives 62, 77 and 22 whatever the digits say. On failure all three roots are set to 0, so no
// earlier values linger in the caller's variables.
bool Dictionary80RootPages(std::uint32_t v, const std::string& digits, std::uint16_t& schemata,
                           std::uint16_t& tables, std::uint16_t& columns) {
    const auto set = [&](std::uint16_t s, std::uint16_t t, std::uint16_t c) {
        schemata = s;
        tables = t;
        columns = c;
        return true;
    };
    if (v >= 80012 && v <= 80015) return set(62, 77, 22);
    if (v >= 80016 && v <= 80021) return set(65, 80, 25);
    if (v == 80004 || v == 80011) return set(62, 76, 22);
    if (digits == "80002") return set(19, 24, 34);
    if (digits == "80003") return set(20, 25, 35);
    schemata = tables = columns = 0;
    return false;
}

// Splits the type text at its commas and keeps each member's quotes. For enum('a','b') the text
// after the bracket is 'a','b'), the first comma is at 3 and gives 'a', and the rest 'b') has no
// comma, so its closing bracket ends the last member. Text without an opening bracket is split
// from its start.
std::vector<std::string> Dictionary80Members(const std::string& columnType) {
    std::vector<std::string> members;
    const std::ptrdiff_t open = platform::Find(columnType, '(');
    std::string t = open < 0 ? columnType : columnType.substr(static_cast<std::size_t>(open) + 1);
    // A single member has no comma and ends at the closing bracket. A position of 0 counts as not
    // found, so an empty piece is not added here.
    if (platform::Find(t, ',') < 1) {
        for (std::ptrdiff_t close = platform::Find(t, ')'); close >= 1;
             close = platform::Find(t, ')')) {
            members.push_back(t.substr(0, static_cast<std::size_t>(close)));
            t = t.substr(static_cast<std::size_t>(close) + 1);
        }
        return members;
    }
    std::ptrdiff_t comma = platform::Find(t, ',');
    members.push_back(t.substr(0, static_cast<std::size_t>(comma)));
    t = t.substr(static_cast<std::size_t>(comma) + 1);
    for (;;) {
        comma = platform::Find(t, ',');
        const std::ptrdiff_t close = platform::Find(t, ')');
        // Each pass shortens `t` past the mark it found, so the loop must come to this point where
        // neither mark remains.
        if (comma < 1 && close < 1) break;
        if (comma < 1) {
            members.push_back(t.substr(0, static_cast<std::size_t>(close)));
            t = t.substr(static_cast<std::size_t>(close) + 1);
        } else {
            members.push_back(t.substr(0, static_cast<std::size_t>(comma)));
            t = t.substr(static_cast<std::size_t>(comma) + 1);
        }
    }
    return members;
}

// On success the dictionary file stays open for the table and column passes, and LoadDictionary80
// closes it. On an unsupported version the file is closed here and `supported` stays false, which
// makes the other two passes return at once.
void ReadDictionary80Schemata(CLogEngine& e) {
    SchemaWork& w = e.schema;
    Dictionary80Work& d = w.m_dictionary80;
    if (!e.m_dictionaryFile.Open(e.m_app.dictionaryFilePath)) {
        e.LogFailure("The MySQL 8 dictionary " +
                     platform::DisplayText(e.m_app.dictionaryFilePath.string()) +
                     " cannot be opened; no table definition was read from it.");
        return;
    }
    InnoDbPage first;
    (void)ReadInnoDbPage(e.m_dictionaryFile, 0, first);
    const std::uint32_t version = first.BE32(8);
    // The low byte is enough to tell the 8.0 releases apart: 80013 gives 141 and 80021 gives 149,
    // the bound that the table pass tests.
    d.versionByte = static_cast<std::uint16_t>(version & 0xFF);
    d.versionDigits.fill(0);
    std::uint16_t s = 0, t = 0, c = 0;
    d.supported = Dictionary80RootPages(version, "", s, t, c);
    if (!d.supported) {
        // The oldest 8.0 releases keep their version in the digits of a
        // performance_schema definition file.
        platform::ReadOnlyFile sdi;
        if (sdi.Open(e.m_app.dataFolder / "performance_sche_3.sdi")) {
            sdi.Seek(27);
            std::array<std::uint8_t, 5> digits{};
            if (sdi.Read(digits) == digits.size()) {
                for (std::size_t i = 0; i < digits.size(); ++i)
                    d.versionDigits[i] = static_cast<char>(digits[i]);
            }
        }
        // Read as a C string, so versionDigits must hold a zero after the digits. When the file
        // could not be read the text is empty and matches no release.
        const std::string text(d.versionDigits.data());
        d.supported = Dictionary80RootPages(version, text, s, t, c);
        // Zero marks a release known only by its digits. The schema pass then reads its name
        // length one byte nearer the origin, and the table pass treats it as older than 80021.
        if (d.supported) d.versionByte = 0;
    }
    if (!d.supported) {
        e.LogFailure(
            platform::Format("The MySQL 8 dictionary of server version %u.%u.%u is not supported; "
                             "no table definition was read from it.",
                             version / 10000, version / 100 % 100, version % 100));
        // Splits the number into its parts: 80032 is shown as 8.0.32.
        e.m_dictionaryFile.Close();
        return;
    }
    d.schemataRoot = s;
    d.tablesRoot = t;
    d.columnsRoot = c;
    // The root may itself be a leaf here, since a server can have few schemas; the table and
    // column passes pass false instead.
    WalkDictionaryTree(e, d.schemataRoot, true, "schemata",
                       [&](const InnoDbPage& page, std::int64_t o, std::uint64_t) {
                           // The length byte lies in front of the record's 5-byte header, so it is
                           // addressed backwards from the origin, while the id and the name follow
                           // the origin.
                           const std::uint8_t length = page.U8(d.versionByte != 0 ? o - 7 : o - 6);
                           const std::uint64_t id = page.BE64(o);
                           const std::string name = page.Text(o + 29, length);
                           for (const char* system : kSystemSchemas) {
                               // A system schema is never listed, so its tables find no owner and
                               // its columns no table, and the later passes drop them.
                               if (name == system) return;
                           }
                           auto schema = std::make_unique<MySqlInfo>();
                           schema->name = name;
                           schema->id = id;
                           // The schema and its name are appended together, so each pass of this
                           // callback adds one entry to both lists.
                           w.m_dictionarySchemas.push_back(std::move(schema));
                           w.m_schemaNames.push_back(name);
                       });
}

void ReadDictionary80Tables(CLogEngine& e) {
    SchemaWork& w = e.schema;
    const Dictionary80Work& d = w.m_dictionary80;
    if (!d.supported || !e.m_dictionaryFile.IsOpen()) return;
    WalkDictionaryTree(e, d.tablesRoot, false, "tables",
                       [&](const InnoDbPage& page, std::int64_t o, std::uint64_t) {
                           const std::uint64_t tableId = page.BE64(o);
                           std::uint64_t tag = 0;
                           // Seven bytes from the middle of the transaction id and roll pointer,
                           // which fill offsets 8 to 20 after the 8-byte id. The column pass reads
                           // the same seven from its records and accepts a table only when they
                           // agree, so this range must match the one there.
                           for (int k = 0; k < 7; ++k) tag = (tag << 8) | page.U8(o + 12 + k);
                           const std::uint64_t schemaId = page.BE64(o + 21);
                           MySqlInfo* schema = nullptr;
                           for (auto& s : w.m_dictionarySchemas) {
                               if (s->id == schemaId) {
                                   schema = s.get();
                                   break;
                               }
                           }
                           if (schema == nullptr) return;  // a table of a system schema
                           const bool before21 = d.versionByte < 149;
                           // From 80021 on, both length bytes lie one place further from the
                           // origin. A versionByte of 0 also takes the older positions.
                           const std::uint8_t nameLength = page.U8(before21 ? o - 9 : o - 10);
                           const std::uint8_t engineLength = page.U8(before21 ? o - 10 : o - 11);
                           // `p` moves over fields of varying length, so each step depends on the
                           // lengths read above. With a 5-byte name and engine InnoDB, the engine
                           // starts at o + 35, the view byte is at o + 45 and the kind byte at o +
                           // 54.
                           std::int64_t p = o + 29;
                           const std::string name = page.Text(p, nameLength);
                           p += nameLength + 1;
                           const std::string engine = page.Text(p, engineLength);
                           p += engineLength + 4;
                           const std::uint8_t view = page.U8(p);
                           p += 1 + 8;
                           const std::uint8_t kind = page.U8(p);
                           const bool innodb = platform::CompareNoCase(engine, "InnoDB") == 0;
                           const bool myisam = platform::CompareNoCase(engine, "MyISAM") == 0;
                           if (view == 1 && !innodb && !myisam) return;
                           // Kept are InnoDB tables whose kind is not 3, and MyISAM tables of any
                           // kind. Columns of a table left out here find no match later and are
                           // passed over.
                           if (!((innodb && kind != 3) || myisam)) return;
                           auto table = std::make_unique<TableInfo>();
                           table->tableName = name;
                           table->schemaName = schema->name;
                           table->dictionaryTableId = tableId;
                           table->tablesRecordTag = tag;
                           table->storageEngine = engine;
                           // The schema takes ownership; the column pass finds the table again by
                           // dictionaryTableId and tablesRecordTag.
                           schema->tables.push_back(std::move(table));
                       });
}

// Matches each column record to its table, then works out where the default value, comment and
// type text lie. Their places depend on the lengths in front of the record and on the layout byte
// n2, so the code first computes `scan`, a position past the variable fields, and from there
// searches for the type text. That text settles what the numeric code leaves open, such as blob
// against text or binary against char.
void ReadDictionary80Columns(CLogEngine& e) {
    SchemaWork& w = e.schema;
    const Dictionary80Work& d = w.m_dictionary80;
    if (!d.supported || !e.m_dictionaryFile.IsOpen()) return;
    const std::string digits(d.versionDigits.data());
    std::int64_t base = 120;  // the running base B, page-relative
    // No page can have this number, so the first record met always starts a page.
    std::uint64_t lastPage = ~std::uint64_t{0};
    WalkDictionaryTree(
        e, d.columnsRoot, false, "columns",
        [&](const InnoDbPage& page, std::int64_t o, std::uint64_t leaf) {
            // Each leaf page starts the running base again.
            if (leaf != lastPage) {
                base = 120;
                lastPage = leaf;
            }
            const std::uint16_t nextOffset = page.BE16(o - 2);
            const std::uint16_t heapTop = page.BE16(40);
            std::int64_t consumed = (o - 2) - base;
            // Must come before every return below: a record that is passed over still counts
            // towards the base of the ones after it.
            base += nextOffset <= heapTop ? nextOffset : 65536 - nextOffset;

            std::uint64_t window = 0;
            for (int k = 0; k < 7; ++k) window = (window << 8) | page.U8(o + 12 + k);
            const std::uint64_t tableId = page.BE64(o + 21);
            consumed += 31;
            TableInfo* table = nullptr;
            for (auto& s : w.m_dictionarySchemas) {
                for (auto& t : s->tables) {
                    // The id alone is not enough, the tag must agree too. The null test keeps the
                    // first match while the loops run on.
                    if (table == nullptr && t->dictionaryTableId == tableId &&
                        t->tablesRecordTag == window) {
                        table = t.get();
                    }
                }
            }
            if (table == nullptr) return;
            const std::uint8_t n3 = page.U8(o - 8);
            // Leaves before the count is raised and the column added, so such a record has no
            // effect on the table.
            if (n3 == 5 || n3 == 3 || n3 == 53 || n3 == 51) return;

            ++table->dictionaryColumnCount;
            ColumnInfo& col = table->AddColumnInfo();
            // InnoDB stores the lengths of variable fields backwards in front of the record, the
            // first field's nearest the header. A length over 127 takes two bytes and moves the
            // later ones a place down, so l3 may be a length of its own or the second byte of l2,
            // and the branches below must decide which.
            const std::int64_t l1 = page.U8(o - 9), l2 = page.U8(o - 10), l3 = page.U8(o - 11),
                               l4 = page.U8(o - 12), l5 = page.U8(o - 13), l6 = page.U8(o - 14),
                               l7 = page.U8(o - 15);
            const std::uint8_t n2 = page.U8(o - 7);
            col.name = page.Text(o + 29, l1);
            // The fixed fields start 4 bytes after the name, so every offset carries l1. With a
            // 2-byte name the code is at o + 35, the three flags at o + 36 to o + 38, the length
            // at o + 39, and `p` becomes o + 43.
            std::uint8_t code = page.U8(o + 33 + l1);
            const TypeInfo type = TypeOfCode(code);
            col.typeName = type.name;
            std::int64_t t = type.width;
            // InnoDB stores signed integers with the top bit flipped, so 0x80 is 0 and 0x81 is 1.
            // The nullable flag being 0 thus means not null, and the zerofill and unsigned flags
            // below read the same way.
            const bool notNull = page.U8(o + 34 + l1) == 0x80;
            col.nullText = notNull ? "not null" : "null";
            if (!notNull) ++table->nullableColumnCount;
            const bool zerofill = page.U8(o + 35 + l1) != 0x80;
            const bool isSigned = page.U8(o + 36 + l1) == 0x80;
            col.signText = isSigned ? "signed" : zerofill ? "unsigned zerofill" : "unsigned";
            std::uint32_t length = page.BE32(o + 37 + l1);
            // The dictionary keeps every column's length in bytes.
            const std::uint32_t byteLength = length;
            std::int64_t p = o + 41 + l1;

            // The layout byte decides which texts are looked for: the first form has only a
            // comment, the second a comment and the auto-increment flag, and any other value a
            // default text and a comment.
            const bool layoutX = n2 == 0xCF || n2 == 0x0F;
            const bool layoutY = n2 == 0xCE || n2 == 0x0E;
            // Spatial columns carry 12 more bytes. This layout adds them to `p`, the others add
            // them through `g` below, so they are counted once.
            if (layoutX && code == 30) p += 12;
            // From here `length` may take another meaning, which is why byteLength was saved
            // first: for these codes it becomes the fraction digits, for those in the next test
            // the precision that goes with the scale.
            if (code == 18 || code == 19 || code == 20) length = page.BE32(p + 4);
            if (code == 21 || code == 5 || code == 6) {
                length = page.BE32(p);
                col.scale = static_cast<std::uint16_t>(page.BE32(p + 4) & 0xFFFF);
            }
            if (code == 2) {
                col.typeName = length == 1 ? "bool" : "tinyint";
                t = 8;
            }
            if ((code == 5 || code == 6) && page.BE32(p + 4) % 65536 == 0) t = 4;
            const std::int64_t g = code == 30 && !layoutX ? 12 : 0;
            const bool characterCode = code == 16 || code == 29;

            // Where the search for the key byte begins. Each layout branch must set it past the
            // texts it has read, or a ';' inside a default or comment could be counted as one of
            // the options' own.
            std::int64_t scan = 0;
            if (layoutX) {
                consumed += l1 + t + 8;
                if (l2 != 0) {
                    const std::int64_t len = TwoByteLength(l2, l3);
                    col.comment = page.Text(p + t + 11, len);
                    consumed += len;
                    scan = p + t + 11 + len;
                } else {
                    scan = p + t - 4;
                }
            } else if (layoutY) {
                consumed += l1 + t + 9;
                if (characterCode) {
                    if (l4 != 0) {
                        std::int64_t dd = 0, k = 0;
                        // A first byte of 128 or more makes l2 and l3 one length, so the comment's
                        // length moves on to l4 and l5. With l2 = 129 and l3 = 44, dd is 300 and
                        // the comment starts at p + 315.
                        if (l2 >= 128) {
                            dd = Less32768(l2 * 256 + l3 + g);
                            k = TwoByteLength(l4, l5);
                        } else {
                            dd = l2 + g;
                            k = l3;
                        }
                        col.comment = page.Text(p + dd + 15, k);
                        consumed += dd + k;
                        scan = p + dd + 15 + k;
                    } else {
                        const std::int64_t dd =
                            (l3 != 0 && l2 >= 128) ? Less32768(l2 * 256 + l3 + g) : l3 + g;
                        consumed += dd;
                        scan = p + dd + t - 4;
                    }
                } else {
                    col.autoIncrement = page.U8(p + l2 + t + 9) == 0x81 ? 1 : 0;
                    const std::int64_t dd = l2 + g;
                    if (l3 != 0) {
                        const std::int64_t len = TwoByteLength(l3, l4);
                        col.comment = page.Text(p + dd + t + 11, len);
                        consumed += dd + len;
                        scan = p + dd + t + 11 + len;
                    } else {
                        consumed += dd;
                        scan = p + dd + t - 4;
                    }
                }
            } else {
                consumed += l1 + t + 9;
                const std::int64_t q = p + t + 9;
                // `s` is the number of bytes to pass before the default text, `v` the length of
                // that text and `i` that of the comment. With 3, 1 and 5 the default is at q + 3,
                // the comment at q + 6 and `scan` starts at q + 11.
                std::int64_t s = 0, v = 0, i = 0;
                if (n2 == 200 || n2 == 193) {
                    s = l2 + l3;
                    v = l4 + l5;
                } else if (n2 == 192) {
                    s = l2 + l3 + l4;
                    v = l5 + l6;
                } else if (characterCode) {
                    if (l2 < 128 && (l5 == 17 || l4 == 0)) {
                        s = l2 + g, v = l3, i = l4;
                    } else if (l2 < 128) {
                        s = l2 + g, v = Less32768(l4 * 256 + l5), i = l5;
                    } else if (l4 < 128) {
                        s = Less32768(l2 * 256 + l3 + g), v = l4, i = TwoByteLength(l5, l6);
                    } else {
                        s = Less32768(l2 * 256 + l3 + g);
                        v = Less32768(l4 * 256 + l5);
                        i = Less32768(l5 > 127 ? l5 * 256 + l6 : l6);
                    }
                } else if (l4 == 0 || l5 == 17 || l4 >= 128) {
                    s = l2 + g, v = l3;
                    i = l4 <= 127 ? l4 : l4 * 256 + l5;
                    if (i >= 32768) i -= 32768;
                } else {
                    s = l2 + g, v = l4 * 256 + l3, i = l7;
                }
                // A zero length means there is nothing to read, and the column's text is left as
                // it was.
                if (v != 0) col.defaultText = page.Text(q + s, v);
                if (i != 0) col.comment = page.Text(q + s + v + 2, i);
                consumed += s + v + i;
                scan = q + s + v + 2 + i;
            }

            // Past the column's options to its key byte: n ";" bytes.
            const std::int64_t limit = static_cast<std::uint16_t>(nextOffset - consumed);
            int wanted =
                (digits == "80002" || platform::CompareNoCase(table->storageEngine, "MyISAM") == 0)
                    ? 1
                    : 2;
            if (code == 17 || code == 30) ++wanted;
            for (std::int64_t k = 0; k < limit && wanted > 0 && scan < InnoDbPage::kSize;
                 ++k, ++scan) {
                // The step after the last wanted ';' still moves `scan`, so the loop leaves it on
                // the key byte, and the increment below puts it on the first byte of the type
                // text.
                if (page.U8(scan) == ';') --wanted;
            }
            ++scan;  // the key byte

            if (code == 22 || code == 23) {
                const std::string typeText =
                    ScanText(page, scan, [](std::uint8_t b) { return b != 0x80; });
                col.members = Dictionary80Members(typeText);
                // The members are also recorded under schema, table and column name, apart from
                // the column itself.
                TableDefinitionNode& node = e.AppendTableDefinitionNode();
                node.databaseName = table->schemaName;
                node.tableName = table->tableName;
                node.columnName = col.name;
                node.members = col.members;
            } else if ((code >= 24 && code <= 27) || code == 30) {
                // A space or control byte also ends the name, so only the first word of the type
                // text is kept.
                col.typeName = ScanText(
                    page, scan, [](std::uint8_t b) { return b != 0x80 && b != 0x81 && b > 0x20; });
                static const struct {
                    const char* text;
                    std::uint8_t code;
                    bool spatial;
                } kReplacements[] = {
                    {"tinyblob", 163, false},    {"mediumblob", 164, false},
                    {"blob", 165, false},        {"longblob", 166, false},
                    {"geometry", 167, true},     {"point", 168, true},
                    {"linestring", 169, true},   {"polygon", 170, true},
                    {"multipoint", 171, true},   {"multilinestring", 172, true},
                    {"multipolygon", 173, true},
                };
                // Blob types share codes 24 to 27 with the text types, and all spatial types share
                // 30, so the name picks a code of its own: blob turns 27 into 165, while text
                // matches no row and keeps 27. The spatial flag keeps the two groups from matching
                // each other's names.
                for (const auto& r : kReplacements) {
                    if (r.spatial == (code == 30) &&
                        platform::CompareNoCase(col.typeName, r.text) == 0)
                        code = r.code;
                }
            } else if (characterCode) {
                std::string name;
                // Takes the name up to '(' and then the number up to ')': varchar(20) gives the
                // name varchar and a length of 20. Bytes of 0x80 are left out of both.
                std::int64_t at = scan;
                for (; at >= 0 && at < InnoDbPage::kSize &&
                       page.b[static_cast<std::size_t>(at)] != '(';
                     ++at) {
                    if (page.b[static_cast<std::size_t>(at)] != 0x80)
                        name += static_cast<char>(page.b[static_cast<std::size_t>(at)]);
                }
                col.typeName = name;
                // binary and varbinary arrive with the codes of char and varchar; only the name
                // tells that their bytes are not text.
                if (platform::CompareNoCase(name, "binary") == 0) code = 161;
                if (platform::CompareNoCase(name, "varbinary") == 0) code = 162;
                std::string number;
                for (++at; at >= 0 && at < InnoDbPage::kSize &&
                           page.b[static_cast<std::size_t>(at)] != ')';
                     ++at) {
                    const std::uint8_t b = page.b[static_cast<std::size_t>(at)];
                    if (b != 0x80 && b != '(') number += static_cast<char>(b);
                }
                length = static_cast<std::uint32_t>(platform::ParseInt64(number));
            }
            col.typeCode = code;
            // Only the low 16 bits fit here; storedLength keeps the dictionary's full byte length.
            col.length = static_cast<std::uint16_t>(length);
            col.storedLength = byteLength;
            // For varchar(20) with 80 stored bytes this gives 4 bytes per character. A zero length
            // would divide by zero, and a quotient that is not whole or lies outside 1 to 4 leaves
            // the field unchanged.
            if (characterCode && length != 0 && byteLength % length == 0 &&
                byteLength / length >= 1 && byteLength / length <= 4) {
                // Characters from the type text, bytes from the dictionary.
                col.bytesPerCharacter = static_cast<std::uint8_t>(byteLength / length);
            }
            // For these codes `length` was replaced by the fraction digits above; MySQL allows at
            // most 6, so a larger value is cut to that.
            if (code == 18 || code == 19 || code == 20)
                col.fractionDigits = static_cast<std::uint8_t>(std::min<std::uint32_t>(length, 6));
        });
}

// Needs e.m_dictionaryFile to be open already, since it neither opens nor closes it. The origins
// are offsets within their own pages, in chain order and without the page number, so equal values
// can come from different leaves.
std::vector<std::int64_t> Dictionary80LeafRecords(CLogEngine& e, std::uint16_t rootPage) {
    std::vector<std::int64_t> origins;
    WalkDictionaryTree(
        e, rootPage, true, "records",
        [&](const InnoDbPage&, std::int64_t o, std::uint64_t) { origins.push_back(o); });
    return origins;
}

void LoadDictionary80(CLogEngine& e) {
    if (e.StopRequested()) return;
    Dictionary80Work& d = e.schema.m_dictionary80;
    // Starts from fresh version state, so `supported` and the roots of an earlier load cannot
    // steer this one.
    d = Dictionary80Work{};
    ReadDictionary80Schemata(e);
    ReadDictionary80Tables(e);
    ReadDictionary80Columns(e);
    e.m_dictionaryFile.Close();
    // Set whenever the passes have run, also after a logged failure or a stop between them, so it
    // does not tell whether any definition was found. A stop request seen on entry leaves it
    // untouched.
    e.m_app.dictionaryLoaded = 1;
}
