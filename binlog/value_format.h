// Values of binary-log row images as this program shows them and saves them.
//
// How many bytes a value takes always comes from the table map of its event
// (the column's type and metadata: string length prefixes, fractional-second
// precision, ENUM/SET width, DECIMAL precision); the table's definition adds
// what the map may not carry: the type name (TEXT or BLOB, CHAR or BINARY),
// signedness, ENUM and SET members, DOUBLE scale and YEAR width. A value that
// would reach past its row image is refused, never read from the next one.
//
// Shown texts: numbers in decimal (unsigned columns unsigned, BIT read
// big-endian, 0 and 1 as FALSE and TRUE), DECIMAL exactly, FLOAT and DOUBLE
// as the shortest text that reads back as the stored value;
// dates and times in apostrophes ('2023-05-07', '-12:30:00.5',
// '2023-05-07 10:11:12.123', TIMESTAMP in UTC as '2023-05-07 10:11:12'),
// fractional seconds kept and negative TIME decoded; character data as text;
// binary data as text when it is printable UTF-8, else as 0x and hex digits;
// ENUM and SET as their members. In an inserted row that is not being saved
// into a server, BLOB and BINARY values show as "<Blob Data>" and
// "<Binary Data>".
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "binlog/binlog_events.h"
#include "binlog/byte_reader.h"

// What the formatter knows of one column.
struct ValueColumn {
    ColumnLayout layout;   // from the table map
    std::string typeText;  // lower-case bare type name from the definition
    bool isUnsigned = false;
    const std::vector<std::string>* members = nullptr;  // ENUM or SET
    std::uint16_t length = 0;  // the definition's length (YEAR display width)
    std::uint16_t scale = 0;   // the definition's scale (DOUBLE decimals)
    // Set by PrepareValueColumn, once per event, in place of working them out
    // from the type name for every value.
    bool prepared = false;
    bool binaryData = false;  // its string bytes are binary data
    bool blobType = false;    // a BLOB type by name
    bool binaryType = false;  // BINARY or VARBINARY by name
    // How WriteBinlogValueSql writes its values from the row's bytes: the
    // width of an integer, or of the length before a string's bytes (0: read
    // through the full reader), and whether those are unsigned / binary data.
    std::uint8_t integerWidth = 0;
    std::uint8_t lengthWidth = 0;
    bool unsignedInteger = false;
    bool binaryString = false;
};

// Works out once what the formatter would otherwise ask of the column's
// names for each value (the column must not change afterwards).
void PrepareValueColumn(ValueColumn& column);

enum class ValueForm : std::uint8_t {
    kAbsent,  // the column is not in this row image
    kNull,
    kNumber,    // text is SQL as it stands
    kTemporal,  // text is already in apostrophes
    kText,      // character data: bytes as read
    kBinary,    // binary data: bytes as read
};

struct BinlogValue {
    ValueForm form = ValueForm::kAbsent;
    std::string text;   // numbers and temporal values
    std::string bytes;  // text and binary values, exactly as stored
    // Whether `bytes` is valid UTF-8: -1 until a formatter needed to know.
    mutable std::int8_t utf8 = -1;
};

// Reads one non-NULL value of `column` at the reader's position and builds it.
// False, with `error` naming the column type, when the value's bytes run past
// the reader or the type is one the row images of this program cannot hold.
[[nodiscard]] bool FormatBinlogValue(ByteReader& row, const ValueColumn& column, BinlogValue& out,
                                     std::string& error);

// The same with the value's text or bytes, whichever it has, in `text`.
[[nodiscard]] bool FormatBinlogValueText(ByteReader& row, const ValueColumn& column,
                                         ValueForm& form, std::string& text, std::string& error);

// Text written into room made ahead of it, piece by piece with no string per
// piece: the room only grows and is kept from one text to the next.
class SqlWriter {
  public:
    void Clear() { at_ = 0; }
    // What was written past its first `size` bytes is dropped.
    void Cut(std::size_t size) { at_ = std::min(at_, size); }
    // At least `n` bytes of room at the end of what was written.
    char* Room(std::size_t n) {
        if (room_.size() - at_ < n) Grow(n);
        return room_.data() + at_;
    }
    // What was written into Room ends at `end`.
    void Advance(char* end) { at_ = static_cast<std::size_t>(end - room_.data()); }
    void Put(std::string_view piece) {
        std::memcpy(Room(piece.size()), piece.data(), piece.size());
        at_ += piece.size();
    }
    std::string_view Text() const { return {room_.data(), at_}; }

  private:
    void Grow(std::size_t n);
    std::string room_;
    std::size_t at_ = 0;
};

// The SQL literal of a value of `form` whose text (or bytes) is `text`, as
// SqlLiteral writes it where no placeholder is shown (kAbsent and kNull:
// NULL; a number with no text: NULL), into room of at least
// SqlLiteralRoom(form, text.size()) bytes. Returns the end of what was
// written, or null (what was written left as it is) when a text or temporal
// value is not valid UTF-8, which the caller converts.
std::size_t SqlLiteralRoom(ValueForm form, std::size_t size);
char* WriteSqlLiteralIfUtf8(char* out, ValueForm form, std::string_view text);

// The decimal text of an integer stored in `n` bytes (1 to 8), signed or
// not, written at `out` (20 bytes at most); returns its end.
char* WriteIntegerText(char* out, std::uint64_t v, std::size_t n, bool isUnsigned);

// Reads one non-NULL value of `column` and writes the literal of what
// FormatBinlogValueText reads of it (WriteSqlLiteralIfUtf8) to `out`, with no
// string made for an integer or a string's bytes; `scratch` holds the texts
// of other values, which WriteOtherValueSql reads through the full reader.
// False when the value cannot be read (the reader's position is then not
// known) or a text is not valid UTF-8: the caller reads it again the full
// way, for its message or its conversion. Inline: it runs for every value of
// every row listed.
[[nodiscard]] bool WriteOtherValueSql(ByteReader& row, const ValueColumn& column, SqlWriter& out,
                                      std::string& scratch);
[[nodiscard]] inline bool WriteBinlogValueSql(ByteReader& row, const ValueColumn& column,
                                              SqlWriter& out, std::string& scratch) {
    // Integers and strings, most values of most rows, as the column's
    // preparation says.
    if (column.prepared && column.integerWidth != 0) {
        std::uint64_t v = 0;
        if (!row.ReadLE(column.integerWidth, v)) return false;
        out.Advance(WriteIntegerText(out.Room(24), v, column.integerWidth, column.unsignedInteger));
        return true;
    }
    if (column.prepared && column.lengthWidth != 0) {
        std::uint64_t length = 0;
        std::span<const std::uint8_t> bytes;
        if (!row.ReadLE(column.lengthWidth, length) || length > row.remaining() ||
            !row.ReadBytes(static_cast<std::size_t>(length), bytes))
            return false;
        const ValueForm form = column.binaryString ? ValueForm::kBinary : ValueForm::kText;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        char* end = WriteSqlLiteralIfUtf8(out.Room(SqlLiteralRoom(form, text.size())), form, text);
        if (end == nullptr) return false;
        out.Advance(end);
        return true;
    }
    return WriteOtherValueSql(row, column, out, scratch);
}

// True when an inserted row's value shows as a placeholder (see above).
bool UsesPlaceholder(const BinlogValue& value, const ValueColumn& column, bool insertEvent,
                     std::uint8_t saveTarget);
// The text shown in the list, the Data View and the exports.
std::string DisplayValue(const BinlogValue& value, const ValueColumn& column, bool insertEvent,
                         std::uint8_t saveTarget);
// The value as an SQL literal: NULL, a number, a quoted and escaped string, a
// hexadecimal literal for binary data; a placeholder where DisplayValue shows one.
std::string SqlLiteral(const BinlogValue& value, const ValueColumn& column, bool insertEvent,
                       std::uint8_t saveTarget);
// SqlLiteral appended to `out`, for the row builders, which make a statement
// of every row listed.
void AppendSqlLiteral(std::string& out, const BinlogValue& value, const ValueColumn& column,
                      bool insertEvent, std::uint8_t saveTarget);

// 'text' with ', \ and control bytes escaped; the bytes are taken as UTF-8
// (Windows-1252 when they are not valid UTF-8).
std::string QuoteSqlString(std::string_view bytes);
// QuoteSqlString appended to `out`, for statements built piece by piece.
void AppendSqlString(std::string& out, std::string_view bytes);
// The bytes as upper-case hexadecimal digits appended to `out`.
void AppendHexDigits(std::string& out, std::string_view bytes);
// Writers into room the caller made, each returning the end of what it wrote:
// QuoteSqlString of text (at most 2 * size + 2 bytes), or null (what was
// written left as it is) when the text is not valid UTF-8, which the caller
// converts; and the hexadecimal digits of `bytes` (2 * size).
char* WriteSqlStringIfUtf8(char* out, std::string_view text);
char* WriteHexDigits(char* out, std::string_view bytes);
// `name` in backquotes, backquotes doubled.
std::string QuoteIdentifier(std::string_view name);

// The pieces of the numeric texts, for the value cases and their tests.
std::string FormatDoubleText(double value, std::uint16_t scale);
std::string FormatFloatText(float value);
[[nodiscard]] bool DecodePackedDecimal(ByteReader& row, int precision, int scale, std::string& out);
std::string FormatYearText(std::uint8_t stored, std::uint16_t width);
std::string FormatOldDateTimeText(std::int64_t packed);

// Names for a column known only from its table map.
std::string TypeTextForLayout(const ColumnLayout& column);
std::uint8_t TypeCodeForLayout(const ColumnLayout& column);
void LengthAndScaleForLayout(const ColumnLayout& column, std::uint16_t& length,
                             std::uint16_t& scale);
