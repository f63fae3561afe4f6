// Column values as InnoDB keeps them in a compact record, turned into the
// text this program shows: stored bytes in, text out. Nothing here reads a
// log; the redo value formatters gather a value's bytes at the cursor and
// hand them over, and the binary-log formatter hands over the row-image bytes
// of the types whose stored form is the same (DECIMAL, TIME2, DATETIME2,
// TIMESTAMP2, BIT).
//
// InnoDB's forms: integers big-endian with the sign bit inverted for signed
// columns (DATE and the old TIME and DATETIME count as signed; the old
// TIMESTAMP, YEAR, ENUM and SET as unsigned); FLOAT and DOUBLE least
// significant byte first; DECIMAL, BIT and the packed temporals in the
// server's own big-endian bytes; character and binary data as stored.
//
// Every function takes any bytes without fault: a short span reads as if
// padded with zero bytes in front (as a key value of fewer bytes than its
// column would), a longer one by its last bytes. Texts come without the
// apostrophes of an SQL literal; the callers add them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace innodb {

using Bytes = std::span<const std::uint8_t>;

// What a column's type code stands for, and so how its value is stored.
enum class StoredKind : std::uint8_t {
    kInteger,       // TINYINT .. BIGINT: width 1, 2, 3, 4 or 8
    kYear,          // 1 byte
    kFloat,         // 4 bytes
    kDouble,        // 8 bytes
    kDate,          // 3 bytes
    kOldTimestamp,  // 4 bytes of seconds
    kTimestamp2,    // 4 bytes + fraction
    kOldTime,       // 3 bytes
    kTime2,         // 3 bytes + fraction
    kOldDateTime,   // 8 bytes
    kDateTime2,     // 5 bytes + fraction
    kBit,           // (bits + 7) / 8 bytes
    kEnum,          // the definition's byte count
    kSet,           // the definition's byte count
    kDecimal,       // by precision and scale
    kVarString,     // VARCHAR, VARBINARY, VAR_STRING, the old DECIMAL: length entry
    kTextBlob,      // TEXT and BLOB kinds: length entry
    kChar,          // CHAR: length entry in a multi-byte character set
    kBinary,        // BINARY: the declared bytes
    kSpatial,       // geometry kinds, geometry collection: length entry, like a BLOB
    kJson,          // JSON: length entry, like a BLOB; shown as its stored bytes
    kNoValue,       // the NULL type: nothing stored
    kUnknown,       // a code no definition reader gives: its size is not known
};

// The kind of a column type code. With the MySQL 8 numbering the codes are the
// data dictionary's; otherwise the .frm format's. The program's own codes
// (161 binary, 162 varbinary, 163 to 166 blobs, 167 to 174 and 255 geometry)
// mean the same in both.
StoredKind KindOfTypeCode(std::uint8_t code, bool mysql8Numbering);
// Bytes of an integer column of that code (1, 2, 3, 4 or 8); 0 for other codes.
int IntegerWidth(std::uint8_t code, bool mysql8Numbering);

// Bytes of the packed forms.
int DecimalBytes(int precision, int scale);
int FractionBytes(int fractionDigits);  // (fsp + 1) / 2, fsp taken as 0 to 6
int BitBytes(int bits);

// ---- Numbers ----
std::string IntegerText(Bytes stored, bool isUnsigned);
// Whole year, or its last `width` digits (YEAR(2)); "0000" for the zero year.
// A width of 0 (unknown) gives the whole year.
std::string YearText(std::uint8_t stored, std::uint16_t width);
// FLOAT and DOUBLE values as the shortest text that reads back as the same
// stored value (25.2, not 25.200001): plain decimals from 1e-7 up to 1e21,
// beyond that a mantissa and exponent ("1.5e+25"); "nan", "inf", "-inf".
// A column's declared decimals do not change the text: the value is what it
// is, and its shortest text reads back as that value.
std::string FloatText(Bytes stored);
std::string DoubleText(Bytes stored);
std::string FloatValueText(float value);
std::string DoubleValueText(double value);
std::string DecimalText(Bytes stored, int precision, int scale);
// The same written into `out` (emptied first), whose room a caller keeps from
// value to value.
void DecimalTextInto(Bytes stored, int precision, int scale, std::string& out);
// 0 and 1 as FALSE and TRUE, other values unsigned; more than 8 bytes as hex.
std::string BitText(Bytes stored);

// ---- Dates and times ----
std::string DateText(Bytes stored);
// Seconds since 1970 in UTC, "YYYY-MM-DD hh:mm:ss" (one blank, as every
// date and time is written); 0 is the zero timestamp "0000-00-00 00:00:00".
// The fraction, when fsp > 0, follows.
std::string TimestampText(Bytes stored);  // the old form: 4 bytes, no fraction
std::string UtcTimestampText(std::uint64_t seconds);
std::string Timestamp2Text(Bytes stored, int fractionDigits);
std::string OldTimeText(Bytes stored);
std::string Time2Text(Bytes stored, int fractionDigits);
std::string OldDateTimeText(Bytes stored);
std::string DateTime2Text(Bytes stored, int fractionDigits);
// The text of an old DATETIME's decimal number YYYYMMDDhhmmss.
std::string DecimalDateTimeText(std::int64_t number);

// ---- Members ----
// The member text of a stored member list entry (MySQL 8 keeps the quotes).
std::string MemberText(const std::string& member);
// Empty when the number names no member.
std::string EnumText(std::uint64_t number, const std::vector<std::string>& members);
// The members whose bits are set, joined by ","; bits without a member are skipped.
std::string SetText(std::uint64_t bits, const std::vector<std::string>& members);
// The stored bytes as one unsigned big-endian number (the last 8 when more).
std::uint64_t BigEndianNumber(Bytes stored);

// ---- Bytes ----
// "0x" and upper-case hex digits; empty bytes give "".
std::string HexText(std::string_view bytes);
// Binary data: as text when it is printable UTF-8, else as hex.
std::string BinaryText(std::string_view bytes);

}  // namespace innodb
