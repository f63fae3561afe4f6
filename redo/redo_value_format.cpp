/*
 * Turns the stored bytes of one column of a logged row into the text that is listed, exported or
 * saved. Format finds the value's kind from the type code and hands it to FormatString or
 * FormatFixed, which take the bytes from stored keys, a pre-read text or the engine's cursor. The
 * cursor, the length entries, the key positions and the record's byte budget live in the engine
 * and RedoValueState and move on with the columns, so a row's columns must be formatted in stored
 * order, once each. During a save a value may be replaced by the update's new one and bound as a
 * command parameter.
 */
#include "redo/redo_value_format.h"

#include <algorithm>

#include "binlog/value_format.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/odbc.h"
#include "platform/text.h"
#include "redo/innodb_values.h"
#include "schema/character_sets.h"
#include "schema/table_info.h"

namespace {

using innodb::StoredKind;

constexpr std::uint8_t kSaveToServer = 1;

// One call's view of the engine and the state.
struct Call {
    CLogEngine& engine;
    RedoValueState& state;
    // The lists of the insert path or of the update path, chosen once in Format, so the helpers
    // need not know which one they advance.
    RedoValueLists& lists;
    const ColumnValueRequest& request;
    bool updatePath;
    bool mysql8;
    // Loaded once from the atomic flag, so one value is not treated half as saved and half as
    // listed when the flag changes meanwhile.
    bool saving;
    std::uint8_t target;
    std::size_t notedRecordedEntries;  // update path: recorded entries at the call's start
};

innodb::Bytes AsBytes(const std::string& s) {
    return innodb::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// NULL needs two things to agree: a nonzero flag at nullIndex and a column declared nullable. An
// index that is negative or past the flags counts as not NULL.
bool IsNull(const Call& c) {
    const auto& flags = c.engine.m_columnFlags;
    const std::int32_t i = c.request.nullIndex;
    if (i < 0 || static_cast<std::size_t>(i) >= flags.size() ||
        flags[static_cast<std::size_t>(i)] == 0)
        return false;
    // A flag on a column that cannot be NULL is not believed: the value is read.
    return platform::CompareNoCase(c.request.nullText, "NULL") == 0;
}

// A formatter's NULL stays bare, because in quotes SQL would take it for a four-letter string.
// Nothing is escaped, which suits the date, time and year texts passed in.
std::string Quoted(const std::string& text) {
    return text == "NULL" ? text : "'" + text + "'";
}

// The next stored key's bytes; past the end of the list the key taken last.
const std::string& TakeStoredKey(Call& c) {
    RedoValueLists& l = c.lists;
    if (l.storedKeyPosition < l.storedKeys.size())
        c.state.lastStoredKey = l.storedKeys[l.storedKeyPosition];
    // The position moves on past the end too. The returned reference is to lastStoredKey, which
    // the next call may overwrite, so callers copy it.
    ++l.storedKeyPosition;
    return c.state.lastStoredKey;
}

std::string TakeStoredKeyText(Call& c) {
    // Unlike TakeStoredKey, a position past the end gives an empty text and does not repeat the
    // key taken last.
    RedoValueLists& l = c.lists;
    const std::size_t p = l.storedKeyTextPosition++;
    return p < l.storedKeyTexts.size() ? l.storedKeyTexts[p] : std::string();
}

bool EntriesRemain(const Call& c) {
    return c.lists.lengthEntriesRemaining > 0;
}

// Takes the next length entry: an entry beyond the end of the list reads as 0.
std::uint8_t TakeEntry(Call& c, bool keep = true) {
    RedoValueLists& l = c.lists;
    const std::int32_t i = l.lengthEntryIndex;
    const std::uint8_t b = i >= 0 && static_cast<std::size_t>(i) < l.lengthEntries.size()
                               ? l.lengthEntries[static_cast<std::size_t>(i)]
                               : 0;
    // Index and remaining count move together even when the index is outside the list, so loops of
    // columns still run the count down to zero.
    ++l.lengthEntryIndex;
    --l.lengthEntriesRemaining;
    // `keep` is false where an entry is only stepped over: for a pre-read VARCHAR, and for a NULL
    // whose declared length has already been noted.
    if (keep) c.state.consumedLengths.push_back(b);
    return b;
}

// n bytes at the cursor, unless they would run past the record.
bool ReadValueBytes(Call& c, std::size_t n, std::string& out) {
    RedoValueState& s = c.state;
    // A negative recordBytesLeft means that no limit is kept. With 5 bytes left and n of 8 the
    // read is refused before the cursor or the budget moves, so the caller has nothing to undo.
    if (s.recordBytesLeft >= 0 && n > static_cast<std::uint64_t>(s.recordBytesLeft)) {
        s.lastStatus = RedoValueStatus::kRunsPastRecord;
        out.clear();
        return false;
    }
    out = c.engine.ReadTextAcrossBlocks(n);
    if (s.recordBytesLeft >= 0) s.recordBytesLeft -= static_cast<std::int64_t>(n);
    return true;
}

// Counts a column that the update sets but whose value is not replaced here, so that the positions
// stay right for later columns. Only the current entry is compared: with updated columns 2 and 5,
// column 5 matches only once 2 has been passed. The numbers must therefore follow the order of
// formatting.
void TallyUpdatedColumn(Call& c) {
    RedoValueState& s = c.state;
    if (!c.saving || s.updatedColumnsRemaining <= 0) return;
    if (s.updatedColumnPosition < s.updatedColumnNumbers.size())
        s.currentUpdatedColumn = s.updatedColumnNumbers[s.updatedColumnPosition];
    if (c.request.columnNumber == s.currentUpdatedColumn) {
        ++s.updatedColumnPosition;
        ++s.updateTextPosition;
        --s.updatedColumnsRemaining;
    }
}

bool IsUnsigned(const std::string& attribute) {
    return attribute.rfind("unsigned", 0) == 0;  // "unsigned" and "unsigned zerofill"
}

// The most bytes a value of a character or binary column takes.
std::uint32_t MaxBytes(const ColumnValueRequest& r) {
    // A stored length, where given, wins over the declared one. Without it, 100 characters of 3
    // bytes give 300; a bytesPerCharacter of 0 counts as 1.
    if (r.storedLength != 0) return r.storedLength;
    return static_cast<std::uint32_t>(r.length) * std::max<std::uint8_t>(1, r.bytesPerCharacter);
}

// Stored bytes of the fixed-width kinds; 0 for a BIT of no bits.
std::size_t FixedWidth(const Call& c, StoredKind kind) {
    const ColumnValueRequest& r = c.request;
    switch (kind) {
        case StoredKind::kInteger:
            return static_cast<std::size_t>(innodb::IntegerWidth(r.typeCode, c.mysql8));
        case StoredKind::kYear:
            return 1;
        case StoredKind::kFloat:
            return 4;
        case StoredKind::kDouble:
            return 8;
        case StoredKind::kDate:
            return 3;
        case StoredKind::kOldTimestamp:
            return 4;
        case StoredKind::kTimestamp2:
            return 4 + static_cast<std::size_t>(innodb::FractionBytes(r.fractionDigits));
        case StoredKind::kOldTime:
            return 3;
        case StoredKind::kTime2:
            return 3 + static_cast<std::size_t>(innodb::FractionBytes(r.fractionDigits));
        case StoredKind::kOldDateTime:
            return 8;
        case StoredKind::kDateTime2:
            return 5 + static_cast<std::size_t>(innodb::FractionBytes(r.fractionDigits));
        case StoredKind::kBit:
            return static_cast<std::size_t>(innodb::BitBytes(r.length));
        case StoredKind::kEnum:
        case StoredKind::kSet:
            // For ENUM and SET the request's length is used as the stored byte count itself.
            return r.length;
        case StoredKind::kDecimal:
            return static_cast<std::size_t>(innodb::DecimalBytes(r.length, r.decimals));
        default:
            return 0;
    }
}

// The member names of an ENUM or SET are not in the request, so they are looked up by column name
// in the current table. Null when there is no table or no such column; NumberText then gives an
// empty text.
const ColumnInfo* FindDefinition(const Call& c) {
    const TableInfo* t = c.engine.m_currentTable;
    if (t == nullptr) return nullptr;
    for (const ColumnInfo* col = t->firstColumn; col != nullptr; col = col->next)
        if (col->name == c.request.columnName) return col;
    return nullptr;
}

std::string NumberText(Call& c, StoredKind kind, const std::string& bytes) {
    const ColumnValueRequest& r = c.request;
    const innodb::Bytes b = AsBytes(bytes);
    switch (kind) {
        case StoredKind::kInteger: {
            // A stored key of fewer bytes than its column is the column's low bytes.
            const std::size_t w = FixedWidth(c, kind);
            // Brings the bytes to exactly the column's width: for a 4-byte integer, 01 02 becomes
            // 00 00 01 02, and of a longer value only the last four bytes stay.
            std::string exact(w > bytes.size() ? w - bytes.size() : 0, '\0');
            exact += bytes.substr(bytes.size() > w ? bytes.size() - w : 0);
            return innodb::IntegerText(AsBytes(exact), IsUnsigned(r.attributeText));
        }
        case StoredKind::kYear:
            return Quoted(innodb::YearText(
                bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes.back()), r.length));
        case StoredKind::kFloat:
            return innodb::FloatText(b);
        case StoredKind::kDouble:
            return innodb::DoubleText(b);
        case StoredKind::kDate:
            return Quoted(innodb::DateText(b));
        case StoredKind::kOldTimestamp:
            return Quoted(innodb::TimestampText(b));
        case StoredKind::kTimestamp2:
            return Quoted(innodb::Timestamp2Text(b, r.fractionDigits));
        case StoredKind::kOldTime:
            return Quoted(innodb::OldTimeText(b));
        case StoredKind::kTime2:
            return Quoted(innodb::Time2Text(b, r.fractionDigits));
        case StoredKind::kOldDateTime:
            return Quoted(innodb::OldDateTimeText(b));
        case StoredKind::kDateTime2:
            return Quoted(innodb::DateTime2Text(b, r.fractionDigits));
        case StoredKind::kBit:
            return innodb::BitText(b);
        case StoredKind::kDecimal:
            return innodb::DecimalText(b, r.length, r.decimals);
        case StoredKind::kEnum:
        case StoredKind::kSet: {
            // More than 8 bytes do not fit the 64-bit number that the member lookup needs, so they
            // are shown in hexadecimal.
            if (bytes.size() > 8) return innodb::HexText(bytes);
            const ColumnInfo* def = FindDefinition(c);
            if (def == nullptr) return {};
            const std::uint64_t v = innodb::BigEndianNumber(b);
            return kind == StoredKind::kEnum ? innodb::EnumText(v, def->members)
                                             : innodb::SetText(v, def->members);
        }
        default:
            return {};
    }
}

// Numbers, dates and times, BIT, ENUM and SET.
std::string FormatFixed(Call& c, StoredKind kind) {
    // The order of the cases matters. A NULL has no bytes in the record and a stored key was taken
    // elsewhere, so both must be settled before the cursor is read; otherwise the columns behind
    // would be read from the wrong place.
    RedoValueState& s = c.state;
    const std::size_t width = FixedWidth(c, kind);
    std::string text;
    if (IsNull(c)) {
        s.lastStatus = RedoValueStatus::kNull;
        text = "NULL";
    } else if (kind == StoredKind::kBit && width == 0) {
        text = "FALSE";  // a BIT of no bits stores nothing
    } else if (s.storedKeyCount != 0) {
        s.lastStatus = RedoValueStatus::kTaken;
        s.lastBytes = TakeStoredKey(c);
        text = NumberText(c, kind, s.lastBytes);
    } else if (kind == StoredKind::kDouble) {
        // A DOUBLE that ends the row may stand as the mark 02 00 81 alone.
        const TableInfo* t = c.engine.m_currentTable;
        // Column numbers count from 0: of four columns, number 3 is the last. Elsewhere the three
        // bytes are read as the start of an ordinary DOUBLE.
        const bool last =
            t != nullptr && !t->columnNames.empty() &&
            static_cast<std::size_t>(c.request.columnNumber) + 1 == t->columnNames.size();
        std::string head;
        if (!ReadValueBytes(c, 3, head)) return {};
        // The explicit length 3 is needed because the mark holds a zero byte, at which a plain
        // literal would end.
        if (last && head == std::string("\x02\x00\x81", 3)) {
            s.lastBytes = head;
            text = "NULL";
        } else {
            std::string rest;
            if (!ReadValueBytes(c, 5, rest)) {
                // The refused second read moved nothing, so only the first three bytes are given
                // back, to the cursor and to the budget alike.
                c.engine.StepBackAcrossBlocks(3);
                if (s.recordBytesLeft >= 0) s.recordBytesLeft += 3;
                return {};
            }
            s.lastBytes = head + rest;
            text = NumberText(c, kind, s.lastBytes);
        }
    } else {
        if (!ReadValueBytes(c, width, s.lastBytes)) return {};
        text = NumberText(c, kind, s.lastBytes);
    }
    if ((kind == StoredKind::kEnum || kind == StoredKind::kSet) && c.saving && text != "NULL")
        text = QuoteSqlString(text);
    TallyUpdatedColumn(c);
    return text;
}

// Keeps the length entries and consumedLengths in step for a NULL, which has no bytes of its own.
// Only the low byte of the declared length is noted: 300 becomes 44.
void NullBookkeeping(Call& c) {
    RedoValueState& s = c.state;
    const std::uint8_t declaredLow = static_cast<std::uint8_t>(c.request.length & 0xFF);
    if (!c.updatePath) {
        s.consumedLengths.push_back(declaredLow);
        // On the insert path an entry is stepped over only when all these conditions hold;
        // otherwise the list stays where it is.
        if (s.viewReRead != 0 && s.viewTransactionIndex > 0 && s.keptRecordByte != 0 &&
            EntriesRemain(c))
            (void)TakeEntry(c, false);
        return;
    }
    // A negative remaining count is compared as 0. When the counts agree, the NULL uses up an
    // entry if there is one; when they differ, the first recorded entry is noted and the list does
    // not move.
    if (static_cast<std::size_t>(std::max(0, c.lists.lengthEntriesRemaining)) ==
        c.notedRecordedEntries) {
        if (EntriesRemain(c))
            (void)TakeEntry(c);
        else
            s.consumedLengths.push_back(declaredLow);
    } else if (!s.recordedLengthEntries.empty()) {
        s.consumedLengths.push_back(s.recordedLengthEntries.front());
    } else {
        s.consumedLengths.push_back(declaredLow);
    }
}

bool IsBlobType(const ColumnValueRequest& r) {
    const std::string t = platform::MakeLower(r.typeText);
    return t == "blob" || t == "tinyblob" || t == "mediumblob" || t == "longblob" ||
           (r.typeCode >= 163 && r.typeCode <= 166);
}

// Whether a string kind's bytes are binary data rather than text.
bool IsBinaryValue(const ColumnValueRequest& r, StoredKind kind) {
    // JSON belongs here because MySQL stores it in a binary form, not as its text.
    if (kind == StoredKind::kBinary || kind == StoredKind::kSpatial || kind == StoredKind::kJson)
        return true;
    if (r.characterSet == 63 || r.typeCode == 162) return true;
    return platform::CompareNoCase(r.typeText, "varbinary") == 0 || IsBlobType(r);
}

// The parameter step: in a save into a server the value's bytes travel as a
// parameter and the text becomes "?"; an empty value is "''".
void ParameterStep(Call& c, bool isNull, bool offPage, std::string& text) {
    RedoValueState& s = c.state;
    // Cleared first, so that the flag of an earlier empty value does not stick to this column.
    s.emptyValueFlag = 0;
    if (isNull) return;
    if (c.target != kSaveToServer) return;  // file exports take the text as it is
    if (offPage) {
        // The value itself is not in the log: the text that says so goes in,
        // as an escaped literal.
        text = QuoteSqlString(kLargeDataText);
        return;
    }
    // An empty value goes in as a literal and adds no parameter. Each "?" written here thus has
    // exactly one AddBinary call, made in the order the columns are formatted.
    if (s.lastBytes.empty()) {
        s.emptyValueFlag = 1;
        text = "''";
        return;
    }
    if (s.command != nullptr) {
        s.command->AddBinary(std::string_view(s.lastBytes));
        text.assign(1, '?');
        return;
    }
    // No command to carry it: an escaped or hexadecimal literal instead.
    text = IsBinaryValue(c.request, innodb::KindOfTypeCode(c.request.typeCode, c.mysql8))
               ? "X'" + innodb::HexText(s.lastBytes).substr(2) + "'"
               : QuoteSqlString(s.lastBytes);
}

// The value's text from its bytes, after an update value may have replaced them.
std::string BytesText(const Call& c, StoredKind kind, const std::string& bytes) {
    if (bytes.empty()) return {};
    // Binary data must not pass through the character set conversion, which could change its
    // bytes.
    if (IsBinaryValue(c.request, kind)) return innodb::BinaryText(bytes);
    return CharacterSetTextToUtf8(c.request.characterSet, bytes);
}

// While a save runs: the new value of a column the update sets takes the
// place of the logged one, then the parameter step.
void SavingStep(Call& c, StoredKind kind, bool isNull, bool offPage, std::string& text) {
    RedoValueState& s = c.state;
    auto param = [&] { ParameterStep(c, isNull, offPage, text); };
    if (c.updatePath) {
        if (s.updateValuesRemaining <= 0) return param();
        if (s.updateReRead == 0) {
            // Other targets skip the step altogether, so for them even emptyValueFlag stays as it
            // was.
            if (c.target == kSaveToServer) param();
            return;
        }
    } else if (s.updateReRead == 0) {
        return param();
    }
    if (s.updatedColumnsRemaining <= 0) return param();
    if (s.updatedColumnPosition < s.updatedColumnNumbers.size())
        s.currentUpdatedColumn = s.updatedColumnNumbers[s.updatedColumnPosition];
    // A column the update does not set keeps its logged value, and the positions wait for the
    // column they stand on.
    if (c.request.columnNumber != s.currentUpdatedColumn) return param();
    ++s.updatedColumnPosition;
    --s.updatedColumnsRemaining;
    if (s.updateValuesRemaining > 0) {
        --s.updateValuesRemaining;
        if (s.updateTextPosition < s.updateValues.size()) {
            s.lastBytes = s.updateValues[s.updateTextPosition];
            text = BytesText(c, kind, s.lastBytes);
            // `param` holds these by reference, so clearing them lets a column that was NULL or
            // off-page in the log be bound with its new value.
            isNull = false;
            offPage = false;
        }
        // Moves on even when the list had no text at this position, as the count of remaining
        // values has already gone down.
        ++s.updateTextPosition;
        return param();
    }
    // The update names this column but no new values are left, so the logged value stands.
    if (c.target == kSaveToServer) param();
}

// Character and binary data: VARCHAR, VARBINARY, TEXT, BLOB, CHAR, BINARY,
// geometry and JSON.
std::string FormatString(Call& c, StoredKind kind) {
    // The sources are tried in order: NULL, a VARCHAR while bigColumnCount lasts, a stored key,
    // then the cursor. Each branch also has to deal with the column's length entry, or later
    // columns would take the wrong one.
    RedoValueState& s = c.state;
    const ColumnValueRequest& r = c.request;
    const std::uint32_t maxBytes = MaxBytes(r);
    // Single-byte CHAR and BINARY have a fixed length and no length entry.
    const bool fixed =
        kind == StoredKind::kBinary ||
        (kind == StoredKind::kChar && std::max<std::uint8_t>(1, r.bytesPerCharacter) == 1);
    const bool blobLike =
        kind == StoredKind::kTextBlob || kind == StoredKind::kSpatial || kind == StoredKind::kJson;
    bool isNull = false;
    bool offPage = false;
    std::string text;
    if (IsNull(c)) {
        isNull = true;
        s.lastStatus = RedoValueStatus::kNull;
        text = "NULL";
        // BINARY has no length entry to keep in step. CHAR goes through the bookkeeping even when
        // it is single-byte.
        if (kind != StoredKind::kBinary) NullBookkeeping(c);
    } else if (kind == StoredKind::kVarString && s.bigColumnCount != 0) {
        if (s.preReadFlag != 0) {
            s.lastStatus = RedoValueStatus::kTaken;
            s.lastBytes =
                c.lists.preReadTexts.empty() ? std::string() : c.lists.preReadTexts.front();
            // The text was taken earlier, so the entry is only passed over and the cursor stays.
            if (EntriesRemain(c)) (void)TakeEntry(c, false);
        } else {
            std::size_t n = 0;
            // Here an entry is a single byte. Without one the insert path falls back on the low
            // byte of the declared length, while the update path reads nothing.
            if (EntriesRemain(c))
                n = TakeEntry(c);
            else if (!c.updatePath)
                n = r.length & 0xFF;
            if (!ReadValueBytes(c, n, s.lastBytes)) {
                // The count goes down on a failed read as well, so it falls once for each VARCHAR
                // that enters this branch.
                --s.bigColumnCount;
                return {};
            }
        }
        --s.bigColumnCount;
        text = BytesText(c, kind, s.lastBytes);
    } else if (s.storedKeyCount != 0 && kind != StoredKind::kSpatial && kind != StoredKind::kJson) {
        s.lastStatus = RedoValueStatus::kTaken;
        s.lastBytes = TakeStoredKeyText(c);
        // The bytes come from the key list, yet the column still owns a length entry, which must
        // be used up.
        if (!fixed && EntriesRemain(c)) (void)TakeEntry(c);
        text = BytesText(c, kind, s.lastBytes);
    } else {
        // Without a length entry the column's most bytes; no value in a
        // record is longer than 64 KB.
        std::size_t n = std::min<std::uint32_t>(maxBytes, 0xFFFF);
        if (!fixed && EntriesRemain(c)) {
            const std::uint8_t b1 = TakeEntry(c);
            n = b1;
            // Two bytes only where the column can hold more than 255 bytes.
            if ((b1 & 0x80) != 0 && (blobLike || maxBytes > 255)) {
                // The entry 81 2C gives (1 << 8) | 44 = 300 bytes; bit 0x40 of the first byte
                // marks an off-page value. In a column of at most 255 bytes, C8 is simply 200.
                const std::uint8_t b2 = EntriesRemain(c) ? TakeEntry(c) : 0;
                offPage = (b1 & 0x40) != 0;
                n = (static_cast<std::size_t>(b1 & 0x3F) << 8) | b2;
            }
        }
        // The local part of an off-page value is read too, although it is not shown, because the
        // cursor must get past it to the next column.
        if (!ReadValueBytes(c, n, s.lastBytes)) return {};
        if (offPage) {
            s.lastStatus = RedoValueStatus::kOffPage;
            text = kLargeDataText;
        } else {
            text = BytesText(c, kind, s.lastBytes);
        }
    }

    if (c.saving) {
        // These kinds keep their logged bytes and are only counted. SavingStep does its own
        // counting, so a column must take just one of the two ways or it would be counted twice.
        if (kind == StoredKind::kSpatial || kind == StoredKind::kJson ||
            (kind == StoredKind::kBinary && (c.mysql8 || c.updatePath))) {
            TallyUpdatedColumn(c);
            ParameterStep(c, isNull, offPage, text);
        } else {
            SavingStep(c, kind, isNull, offPage, text);
        }
    }
    return text;
}

std::string Format(CLogEngine& engine, RedoValueState& state, const ColumnValueRequest& request,
                   bool updatePath) {
    const bool mysql8 = engine.m_app.serverMajorVersion == 8;
    // The members are filled by position, so this list must follow the order of the fields in
    // Call.
    Call c{engine,
           state,
           updatePath ? state.updatePath : state.insertPath,
           request,
           updatePath,
           mysql8,
           engine.m_app.saveRequested.load() != 0,
           engine.m_app.saveSettings.saveTarget,
           state.recordedLengthEntries.size()};
    // Status and bytes start afresh, so a NULL or a failed read does not show those of the column
    // before.
    state.lastStatus = RedoValueStatus::kRead;
    state.lastBytes.clear();
    const StoredKind kind = innodb::KindOfTypeCode(request.typeCode, mysql8);
    std::string text;
    switch (kind) {
        case StoredKind::kVarString:
        case StoredKind::kTextBlob:
        case StoredKind::kChar:
        case StoredKind::kBinary:
        case StoredKind::kSpatial:
        case StoredKind::kJson:
            text = FormatString(c, kind);
            break;
        case StoredKind::kNoValue:
            // Nothing is read for such a column, but it may still be one the update sets, so it is
            // counted.
            text = "NULL";
            state.lastStatus = RedoValueStatus::kNull;
            TallyUpdatedColumn(c);
            break;
        case StoredKind::kUnknown:
            // Without a known width nothing can be read. The cursor stays in front of this value,
            // so the caller should look at lastStatus before going on to the next column.
            state.lastStatus = RedoValueStatus::kUnknownType;
            return {};
        default:
            text = FormatFixed(c, kind);
            break;
    }
    // Inserted rows listed or exported show BLOB and BINARY data by a
    // placeholder; a save into a server takes the data themselves.
    if (!updatePath && state.insertedRow && c.target != kSaveToServer &&
        platform::CompareNoCase(text, "NULL") != 0 &&
        state.lastStatus != RedoValueStatus::kRunsPastRecord) {
        // Only the text is replaced, after the value has been read in full, so the cursor is
        // already at the next column and lastBytes still holds the data.
        const std::string t = platform::MakeLower(request.typeText);
        if (t == "blob" || t == "tinyblob" || t == "mediumblob" || t == "longblob")
            text = "<Blob Data>";
        else if (t == "binary" || t == "varbinary")
            text = "<Binary Data>";
    }
    return text;
}

}  // namespace

// columnNumber must be the column's position in the table counted from 0: it is compared with the
// updated column numbers and used to tell the last column.
ColumnValueRequest MakeColumnValueRequest(const tempColInfo& column, std::int32_t columnNumber) {
    ColumnValueRequest r;
    r.columnName = column.name;
    r.typeText = column.typeName;
    r.typeCode = column.typeCode;
    r.length = column.length;
    r.decimals = column.scale;
    r.nullIndex = column.nullIndex;
    r.nullText = column.nullText;
    r.attributeText = column.signText;
    r.keyFlag = column.keyFlag;
    r.columnNumber = columnNumber;
    r.characterSet = column.characterSet;
    r.storedLength = column.storedLength;
    r.bytesPerCharacter = column.bytesPerCharacter;
    r.fractionDigits = column.fractionDigits;
    return r;
}

// The insert path: uses state.insertPath, may put placeholders for binary data, and assumes a
// declared length where an entry is missing.
std::string FormatColumnValue(CLogEngine& engine, RedoValueState& state,
                              const ColumnValueRequest& request) {
    return Format(engine, state, request, false);
}

// The update path: uses state.updatePath and puts no placeholders, so the text of binary data
// comes back as it was formatted.
std::string FormatRedoValue(CLogEngine& engine, RedoValueState& state,
                            const ColumnValueRequest& request) {
    return Format(engine, state, request, true);
}
