// Values of every column type: the texts of the formatter for bytes given
// here, and a log built with one column of each type that the genuine logs
// lack, decoded through the whole road and checked both against exact texts
// and against the independent reading of the same file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "binlog/value_format.h"
#include "binlog_test_util.h"
#include "redo/innodb_values.h"
#include "event_builder.h"

namespace {

using namespace binlog_test;

// Checks how stored column bytes become text, from single values up to a whole log file. This
// helper sends the same bytes through the three readers, requires them to agree on value, bytes
// consumed and refusal, and returns the display text or the error, which the case table compares
// with exact texts. Packed decimals are compared with the shared codec over pseudo-random bytes,
// and placeholders, literals and identifiers are checked directly. Last, EveryType and
// OptionalMetadata, which must agree on column order, feed a built log that is scanned, decoded
// and compared with what mariadb-binlog reads from it.
std::string Show(std::uint8_t type, std::uint16_t meta, const std::string& bytes,
                 bool isUnsigned = false, std::uint16_t scale = 0, std::uint16_t length = 0,
                 std::size_t* consumed = nullptr) {
    ValueColumn c;
    c.layout.type = c.layout.realType = type;
    c.layout.meta = meta;
    c.isUnsigned = isUnsigned;
    c.scale = scale;
    c.length = length;
    c.typeText = TypeTextForLayout(c.layout);
    ByteReader r(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()));
    BinlogValue v;
    std::string error;
    const bool read = FormatBinlogValue(r, c, v, error);
    // The reader a walk uses, with every text in one string: the same value,
    // the same bytes passed over, the same refusal.
    ByteReader again(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ValueForm form = ValueForm::kAbsent;
    // Stale on purpose: a reader that appends to its output, or leaves it alone for an empty
    // value, fails the comparison below.
    std::string text = "left from the row before";
    std::string againError;
    EXPECT_EQ(FormatBinlogValueText(again, c, form, text, againError), read);
    // The writer a listing uses, on the column prepared as an event's are:
    // the literal of the same value from the same bytes, or a refusal.
    ValueColumn prepared = c;
    PrepareValueColumn(prepared);
    ByteReader third(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    SqlWriter sql;
    std::string scratch;
    const bool written = WriteBinlogValueSql(third, prepared, sql, scratch);
    std::string literal(SqlLiteralRoom(form, text.size()), '\0');
    // Null means there is no literal, because the value could not be read or because this writer
    // declined its bytes. The listing writer must refuse in the same cases, and the two texts are
    // compared only when both exist.
    const char* end = read ? WriteSqlLiteralIfUtf8(literal.data(), form, text) : nullptr;
    EXPECT_EQ(written, end != nullptr);
    if (written && end != nullptr) {
        EXPECT_EQ(sql.Text(), literal.substr(0, static_cast<std::size_t>(end - literal.data())));
        EXPECT_EQ(third.position(), r.position());
    }
    if (!read) {
        EXPECT_EQ(againError, error);
        return "error: " + error;
    }
    EXPECT_EQ(form, v.form);
    // Text and binary values keep their raw bytes in v.bytes, the other forms their finished text
    // in v.text; the one-string reader has a single place for both.
    EXPECT_EQ(text, form == ValueForm::kText || form == ValueForm::kBinary ? v.bytes : v.text);
    EXPECT_EQ(again.position(), r.position());
    if (consumed) *consumed = r.position();
    return DisplayValue(v, c, false, 1);
}

TEST(BinlogValues, NumbersDecimalsAndTimesFromTheirBytes) {
    struct Case {
        const char* name;
        std::uint8_t type;
        // What the table map says about the column, packed differently per type. DECIMAL has
        // precision in the high byte and scale in the low one, so 10 << 8 | 2 is decimal(10,2).
        // BIT has whole bytes high and left-over bits low, so 1 << 8 | 4 is 12 bits. VARCHAR has
        // its maximum byte length, where 300 calls for a two-byte length prefix and 85 for one
        // byte. TIME2, DATETIME2 and TIMESTAMP2 have the number of fraction digits.
        std::uint16_t meta;
        // Bytes that include a zero need the std::string constructor with an explicit count,
        // because the plain one stops at the first zero. A hex escape also takes in any hex digits
        // after it, so a length byte in front of abc has to stand in a string piece of its own.
        std::string bytes;
        bool isUnsigned;
        // Only the DOUBLE cases set this, to show that it does not change their text; DECIMAL
        // takes its scale from meta. In the same way length matters to YEAR alone here, choosing
        // between '2023' and '23'.
        std::uint16_t scale;
        std::uint16_t length;
        std::string expected;
    };
    // Two worked values. The decimal 1234.56 is 80 00 04 d2 38: the top bit marks a positive sign,
    // 0x4d2 is 1234 and 0x38 is 56; the negative is the same five bytes with every bit inverted.
    // TIME2 is stored with an offset, so 7f ef 7c ee 30 lies 00 10 83 11 d0 below zero: 0x1083
    // splits into 1 hour, 2 minutes and 3 seconds, and 0x11d0 is 4560, of which three digits are
    // shown, giving -01:02:03.456.
    const Case cases[] = {
        // Integers: two's complement of their width, unsigned where the column is.
        {"tinyint -1", kTypeTiny, 0, "\xff", false, 0, 0, "-1"},
        {"tinyint 0", kTypeTiny, 0, std::string(1, '\0'), false, 0, 0, "0"},
        {"tinyint 100", kTypeTiny, 0, "\x64", false, 0, 0, "100"},
        {"smallint -10", kTypeShort, 0, "\xf6\xff", false, 0, 0, "-10"},
        {"tinyint -128", kTypeTiny, 0, "\x80", false, 0, 0, "-128"},
        {"tinyint unsigned 255", kTypeTiny, 0, "\xff", true, 0, 0, "255"},
        {"smallint 12345", kTypeShort, 0, "\x39\x30", false, 0, 0, "12345"},
        {"smallint -32768", kTypeShort, 0, std::string("\x00\x80", 2), false, 0, 0, "-32768"},
        {"mediumint -1", kTypeInt24, 0, "\xff\xff\xff", false, 0, 0, "-1"},
        {"int min", kTypeLong, 0, std::string("\x00\x00\x00\x80", 4), false, 0, 0, "-2147483648"},
        {"int unsigned max", kTypeLong, 0, "\xff\xff\xff\xff", true, 0, 0, "4294967295"},
        // Where the count of digits changes.
        {"tinyint 9", kTypeTiny, 0, "\x09", false, 0, 0, "9"},
        {"tinyint 10", kTypeTiny, 0, "\x0a", false, 0, 0, "10"},
        {"tinyint 99", kTypeTiny, 0, "\x63", false, 0, 0, "99"},
        {"int 999999999", kTypeLong, 0, "\xff\xc9\x9a\x3b", false, 0, 0, "999999999"},
        {"int 1000000000", kTypeLong, 0, std::string("\x00\xca\x9a\x3b", 4), false, 0, 0,
         "1000000000"},
        {"bigint unsigned 10^19 - 1", kTypeLongLong, 0, "\xff\xff\xe7\x89\x04\x23\xc7\x8a", true, 0,
         0, "9999999999999999999"},
        {"bigint unsigned 10^19", kTypeLongLong, 0,
         std::string("\x00\x00\xe8\x89\x04\x23\xc7\x8a", 8), true, 0, 0, "10000000000000000000"},
        {"int cut short", kTypeLong, 0, "\xff\xff\xff", false, 0, 0,
         "error: int value runs past the row"},
        {"bigint cut short", kTypeLongLong, 0, "\x01\x02", true, 0, 0,
         "error: bigint value runs past the row"},
        {"bigint -5", kTypeLongLong, 0, "\xfb\xff\xff\xff\xff\xff\xff\xff", false, 0, 0, "-5"},
        {"bigint min", kTypeLongLong, 0, std::string("\0\0\0\0\0\0\0\x80", 8), false, 0, 0,
         "-9223372036854775808"},
        {"bigint unsigned max", kTypeLongLong, 0, std::string(8, '\xff'), true, 0, 0,
         "18446744073709551615"},
        // FLOAT and DOUBLE: the shortest text that reads back as the stored
        // value, whatever the column's scale.
        {"float 1.5", kTypeFloat, 4, std::string("\x00\x00\xc0\x3f", 4), false, 0, 0, "1.5"},
        {"float 25.2", kTypeFloat, 4, "\x9a\x99\xc9\x41", false, 0, 0, "25.2"},
        {"float 1e-10", kTypeFloat, 4, "\xff\xe6\xdb\x2e", false, 0, 0, "1e-10"},
        {"double 5", kTypeDouble, 8, std::string("\0\0\0\0\0\0\x14\x40", 8), false, 0, 0, "5"},
        {"double 5 scale 2", kTypeDouble, 8, std::string("\0\0\0\0\0\0\x14\x40", 8), false, 2, 0,
         "5"},
        {"double 2.3 scale 3", kTypeDouble, 8, "\x66\x66\x66\x66\x66\x66\x02\x40", false, 3, 0,
         "2.3"},
        {"double 0.999", kTypeDouble, 8, "\x2b\x87\x16\xd9\xce\xf7\xef\x3f", false, 1, 0, "0.999"},
        {"double 0.05", kTypeDouble, 8, "\x9a\x99\x99\x99\x99\x99\xa9\x3f", false, 0, 0, "0.05"},
        {"double 1e20", kTypeDouble, 8, "\x40\x8c\xb5\x78\x1d\xaf\x15\x44", false, 0, 0,
         "100000000000000000000"},
        {"double 1e21", kTypeDouble, 8, "\x50\xef\xe2\xd6\xe4\x1a\x4b\x44", false, 0, 0, "1e+21"},
        {"double -1.5e-8", kTypeDouble, 8, "\x2b\x69\xa4\x29\x2b\x1b\x50\xbe", false, 0, 0,
         "-1.5e-8"},
        // Packed DECIMAL: groups of nine digits, sign in the first bit.
        {"decimal(10,2) 1234.56", kTypeNewDecimal, 10 << 8 | 2,
         std::string("\x80\x00\x04\xd2\x38", 5), false, 0, 0, "1234.56"},
        {"decimal(10,2) -1234.56", kTypeNewDecimal, 10 << 8 | 2, "\x7f\xff\xfb\x2d\xc7", false, 0,
         0, "-1234.56"},
        {"decimal(2,2) 0.50", kTypeNewDecimal, 2 << 8 | 2, "\xb2", false, 0, 0, "0.50"},
        {"decimal(4,2) -0.05", kTypeNewDecimal, 4 << 8 | 2, "\x7f\xfa", false, 0, 0, "-0.05"},
        {"decimal(20,5)", kTypeNewDecimal, 20 << 8 | 5,
         std::string("\x81\xe2\x40\x2f\x07\x5f\x79\x00\x30\x39", 10), false, 0, 0,
         "123456789012345.12345"},
        {"decimal(12,0)", kTypeNewDecimal, 12 << 8 | 0, std::string("\x80\x01\x00\x00\x00\x05", 6),
         false, 0, 0, "1000000005"},
        {"decimal(3,0) -7", kTypeNewDecimal, 3 << 8 | 0, "\x7f\xf8", false, 0, 0, "-7"},
        {"decimal(15,12) pi", kTypeNewDecimal, 15 << 8 | 12,
         std::string("\x80\x03\x08\x70\x88\x4d\x02\x4d", 8), false, 0, 0, "3.141592653589"},
        // BIT: big-endian, unsigned; 0 and 1 as FALSE and TRUE.
        {"bit(1) 1", kTypeBit, 1, "\x01", false, 0, 0, "TRUE"},
        {"bit(1) 0", kTypeBit, 1, std::string(1, '\0'), false, 0, 0, "FALSE"},
        {"bit(12) big-endian", kTypeBit, 1 << 8 | 4, "\x0a\xbc", false, 0, 0, "2748"},
        {"bit(64) all ones", kTypeBit, 8 << 8, std::string(8, '\xff'), false, 0, 0,
         "18446744073709551615"},
        // Dates and times, in apostrophes; fractions kept; negative TIME decoded.
        {"year(4)", kTypeYear, 0, "\x7b", false, 0, 4, "'2023'"},
        {"year(2)", kTypeYear, 0, "\x7b", false, 0, 2, "'23'"},
        {"year without width", kTypeYear, 0, "\x7b", false, 0, 0, "'2023'"},
        {"date", kTypeDate, 0, "\xa7\xce\x0f", false, 0, 0, "'2023-05-07'"},
        {"date zero", kTypeDate, 0, std::string(3, '\0'), false, 0, 0, "'0-00-00'"},
        {"time2", kTypeTime2, 0, "\x80\xb3\xa5", false, 0, 0, "'11:14:37'"},
        {"time2 300 hours", kTypeTime2, 0, std::string("\x92\xc0\x00", 3), false, 0, 0,
         "'300:00:00'"},
        {"time2 negative with fraction", kTypeTime2, 3, "\x7f\xef\x7c\xee\x30", false, 0, 0,
         "'-01:02:03.456'"},
        {"time2 six digits", kTypeTime2, 6, std::string("\x80\xb3\xa5\x01\xe2\x40", 6), false, 0, 0,
         "'11:14:37.123456'"},
        {"old time negative", kTypeTime, 0, "\xc0\x1d\xfe", false, 0, 0, "'-12:34:56'"},
        {"old time short", kTypeTime, 0, std::string("\xdb\x27\x00", 3), false, 0, 0, "'01:02:03'"},
        {"old time longest", kTypeTime, 0, "\xa7\xf5\x7f", false, 0, 0, "'838:59:59'"},
        {"datetime2", kTypeDateTime2, 0, "\x99\xb0\x0e\xa2\xcc", false, 0, 0,
         "'2023-05-07 10:11:12'"},
        {"datetime2 zero", kTypeDateTime2, 0, std::string("\x80\x00\x00\x00\x00", 5), false, 0, 0,
         "'0000-00-00 00:00:00'"},
        {"datetime2 micro", kTypeDateTime2, 6, std::string("\x99\xb0\x0e\xa2\xcc\x01\xe2\x40", 8),
         false, 0, 0, "'2023-05-07 10:11:12.123456'"},
        {"old datetime", kTypeDateTime, 0, std::string("\xb8\x7b\x30\x48\x66\x12\x00\x00", 8),
         false, 0, 0, "'2023-05-07 10:11:12'"},
        {"old datetime zero", kTypeDateTime, 0, std::string(8, '\0'), false, 0, 0,
         "'0000-00-00 00:00:00'"},
        // TIMESTAMP in UTC, in the event-time layout.
        {"timestamp2", kTypeTimestamp2, 0, "\x64\x57\x79\x40", false, 0, 0,
         "'2023-05-07 10:11:12'"},
        {"timestamp2 fraction", kTypeTimestamp2, 2, "\x64\x57\x79\x40\x0c", false, 0, 0,
         "'2023-05-07 10:11:12.12'"},
        {"old timestamp", kTypeTimestamp, 0, std::string("\x01\x00\x00\x00", 4), false, 0, 0,
         "'1970-01-01 00:00:01'"},
        {"timestamp zero", kTypeTimestamp2, 0, std::string(4, '\0'), false, 0, 0,
         "'0000-00-00 00:00:00'"},
        {"timestamp 2038", kTypeTimestamp2, 0, "\x7f\xff\xff\xff", false, 0, 0,
         "'2038-01-19 03:14:07'"},
        // Strings: the length prefix the map gives; empty stays empty.
        {"varchar(300) two-byte length", kTypeVarchar, 300,
         std::string("\x03\x00"
                     "abc",
                     5),
         false, 0, 0, "abc"},
        {"varchar(300) length cut short", kTypeVarchar, 300, "\x03", false, 0, 0,
         "error: varchar value length runs past the row"},
        {"varchar(85) one-byte length", kTypeVarchar, 85,
         "\x03"
         "abc",
         false, 0, 0, "abc"},
        {"varchar empty", kTypeVarchar, 20, std::string(1, '\0'), false, 0, 0, ""},
        {"varchar with zero byte", kTypeVarchar, 20,
         std::string("\x05"
                     "ab\0cd",
                     6),
         false, 0, 0, std::string("ab\0cd", 5)},
        {"varchar latin1 byte", kTypeVarchar, 20,
         "\x04"
         "caf\xe9",
         false, 0, 0, "caf\xc3\xa9"},
        {"varchar past the row", kTypeVarchar, 20,
         "\x09"
         "abc",
         false, 0, 0, "error: varchar value of 9 bytes runs past the row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(c.type, c.meta, c.bytes, c.isUnsigned, c.scale, c.length), c.expected);
    }
    // Every case leaves the reader just after its value.
    std::size_t consumed = 0;
    (void)Show(kTypeTime2, 3, "\x7f\xef\x7c\xee\x30xyz", false, 0, 0, &consumed);
    // Three bytes hold the hours, minutes and seconds and two more the three fraction digits; the
    // trailing xyz must stay unread. A wrong count here would shift the values of the columns that
    // follow in a row.
    EXPECT_EQ(consumed, 5u);
    (void)Show(kTypeNewDecimal, 10 << 8 | 2, std::string("\x80\x00\x04\xd2\x38zz", 7), false, 0, 0,
               &consumed);
    // Eight integer digits take four bytes and two decimals take one, so the two trailing bytes
    // remain.
    EXPECT_EQ(consumed, 5u);
}

// DECIMAL values are written by the binary-log reader itself for the widths
// a server declares: the same text as the shared codec's for any bytes, sign
// and leading zeros included, at every precision and scale, and the codec's
// own text for widths no server declares.
TEST(BinlogValues, PackedDecimalsReadAsTheSharedCodecReadsThem) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed start, so each run tests the same bytes and a failure can
    // be repeated. The start must not be zero, because shifts and XORs of zero give zero for ever.
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // The ranges go past the 65 digits and 30 decimals a server accepts, and include scales larger
    // than the precision, so the fallback to the codec is covered as well.
    for (int precision = 0; precision <= 70; ++precision) {
        for (int scale = 0; scale <= 33; ++scale) {
            const int total = innodb::DecimalBytes(precision, scale);
            for (int round = 0; round < 24; ++round) {
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
                for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(next());
                // Zeros and nines in every group, and either sign.
                if (round < 4)
                    std::fill(bytes.begin(), bytes.end(), round % 2 == 0 ? 0x00 : 0xFF);
                // Rounds 0 to 3 are all zeros or all ones; rounds 4 to 7 flip the sign bit of
                // random bytes, and the rest stay random. Random groups can exceed what their
                // digits allow, as four bytes reach 4294967295 against 999999999 for nine digits,
                // and the two decoders must still agree. The size test covers decimal(0,0), which
                // has no first byte.
                if (round >= 4 && round < 8 && total > 0) bytes[0] ^= 0x80;
                ByteReader r(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
                std::string text = "left from the value before";
                ASSERT_TRUE(DecodePackedDecimal(r, precision, scale, text));
                // With no bytes to decode the codec is not asked: the reader must succeed and
                // replace the old text with an empty one.
                const std::string expected =
                    total == 0 ? std::string() : innodb::DecimalText(bytes, precision, scale);
                ASSERT_EQ(text, expected) << "decimal(" << precision << "," << scale << ")";
                EXPECT_EQ(r.position(), bytes.size());
            }
        }
    }
}

TEST(BinlogValues, PlaceholdersLiteralsAndNames) {
    ValueColumn blob;
    blob.layout.type = blob.layout.realType = kTypeBlob;
    blob.layout.meta = 2;
    blob.typeText = "longblob";
    BinlogValue bytes{ValueForm::kBinary, {}, std::string("\x00\x01'x", 4)};
    // The third argument asks for a placeholder instead of the bytes, and the column's type text
    // decides which: longblob gives <Blob Data>, varbinary <Binary Data>. With false the four
    // bytes come out in hex.
    EXPECT_EQ(DisplayValue(bytes, blob, true, 2), "<Blob Data>");
    EXPECT_EQ(DisplayValue(bytes, blob, false, 2),
              "0x000127"
              "78");
    EXPECT_EQ(SqlLiteral(bytes, blob, true, 1), "X'00012778'");
    ValueColumn varbinary = blob;
    varbinary.typeText = "varbinary";
    EXPECT_EQ(DisplayValue(bytes, varbinary, true, 3), "<Binary Data>");
    EXPECT_EQ(DisplayValue(BinlogValue{ValueForm::kNull, {}, {}}, varbinary, true, 3), "NULL");
    ValueColumn text = blob;
    text.typeText = "tinytext";
    BinlogValue words{ValueForm::kText, {}, "it's a \\ \n test"};
    EXPECT_EQ(DisplayValue(words, text, true, 2), "it's a \\ \n test");
    // Display leaves the characters as they are, but a literal has to survive the SQL parser: the
    // apostrophe and the backslash are doubled and the line break becomes \n.
    EXPECT_EQ(SqlLiteral(words, text, true, 1), "'it''s a \\\\ \\n test'");
    // The byte e9 on its own is not valid UTF-8; it is taken as Latin-1 and written as the two
    // bytes c3 a9.
    EXPECT_EQ(SqlLiteral(BinlogValue{ValueForm::kText, {}, "caf\xe9"}, text, false, 1),
              "'caf\xc3\xa9'");
    EXPECT_EQ(SqlLiteral(BinlogValue{ValueForm::kBinary, {}, ""}, blob, false, 1), "''");
    EXPECT_EQ(QuoteIdentifier("we`ird"), "`we``ird`");
    // Each of the four backticks inside the name is doubled and one is put at either end, ten in
    // all. A name that already looks quoted gets no special treatment.
    EXPECT_EQ(QuoteIdentifier("`a``b`"), "```a````b```");
    EXPECT_EQ(QuoteIdentifier(""), "``");
    EXPECT_EQ(QuoteIdentifier(std::string("n\0l", 3)), std::string("`n\0l`", 5));
}

// One table with a column of each type the genuine logs lack, written as a
// MySQL 8.0 log with CRC32 checksums.
struct TypeColumn {
    BuiltColumn column;
    std::string value;  // stored bytes; empty with isNull
    bool isNull;
    const char* expected;  // as shown, saving into a server
};

std::vector<TypeColumn> EveryType() {
    auto g = [](std::uint8_t t, std::string meta, std::string value, const char* expected,
                bool isNull = false) {
        return TypeColumn{{t, std::move(meta), true}, std::move(value), isNull, expected};
    };
    // Four bytes of SRID, then well-known binary: byte order 1 for little-endian, type 1 for a
    // point, and the doubles 1.0 and 2.0. That makes 25 bytes, and the column's value puts a
    // four-byte length in front which is not part of the text shown.
    std::string point = LE(0, 4) + std::string("\x01\x01\x00\x00\x00", 5) +
                        LE(0x3FF0000000000000ull, 8) + LE(0x4000000000000000ull, 8);
    // The order is fixed by OptionalMetadata, which refers to columns by position. The same byte
    // ff therefore reads as -1 in the first column and 255 in the second. Map metadata is given as
    // raw bytes, so 2c 01 is 300, low byte first, and BIT has its 4 bits before its 1 byte. An
    // ENUM stores a member's number, 2 for y; a SET stores a bit mask, 5 being 1 + 4 for a and c.
    // The NULL column has no value bytes at all.
    return {
        g(kTypeTiny, "", "\xff", "-1"),
        g(kTypeTiny, "", "\xff", "255"),  // unsigned by the map's signedness
        g(kTypeShort, "", std::string("\x00\x80", 2), "-32768"),
        g(kTypeInt24, "", "\xff\xff\xff", "-1"),
        g(kTypeLong, "", "\xff\xff\xff\xff", "4294967295"),  // unsigned
        g(kTypeLongLong, "", std::string("\0\0\0\0\0\0\0\x80", 8), "-9223372036854775808"),
        g(kTypeLongLong, "", std::string(8, '\xff'), "18446744073709551615"),  // unsigned
        g(kTypeFloat, "\x04", std::string("\x00\x00\xc0\x3f", 4), "1.5"),
        g(kTypeDouble, "\x08", "\x66\x66\x66\x66\x66\x66\x02\x40", "2.3"),
        g(kTypeNewDecimal, "\x0a\x02", "\x7f\xff\xfb\x2d\xc7", "-1234.56"),
        g(kTypeBit, "\x04\x01", "\x0a\xbc", "2748"),
        g(kTypeYear, "", "\x7b", "'2023'"),
        g(kTypeDate, "", "\xa7\xce\x0f", "'2023-05-07'"),
        g(kTypeTime2, std::string(1, '\0'), "\x80\xb3\xa5", "'11:14:37'"),
        g(kTypeTime2, "\x03", "\x7f\xef\x7c\xee\x30", "'-01:02:03.456'"),
        g(kTypeDateTime2, "\x06", std::string("\x99\xb0\x0e\xa2\xcc\x01\xe2\x40", 8),
          "'2023-05-07 10:11:12.123456'"),
        g(kTypeTimestamp2, "\x02", "\x64\x57\x79\x40\x0c", "'2023-05-07 10:11:12.12'"),
        g(kTypeVarchar, "\x2c\x01",
          std::string("\x03\x00"
                      "abc",
                      5),
          "abc"),
        g(kTypeString, "\xfe\x28", "\x03xyz", "xyz"),
        g(kTypeString, "\xfe\x03", std::string("\x03\x00\x01\xff", 4), "0x0001FF"),  // BINARY(3)
        g(kTypeVarchar, std::string("\x14\x00", 2),
          "\x02"
          "AB",
          "AB"),  // VARBINARY(20)
        g(kTypeBlob, "\x02", std::string("\x08\x00", 2) + "blobdata", "blobdata"),
        g(kTypeBlob, "\x02", std::string("\x04\x00", 2) + "text", "text"),
        g(kTypeString, "\xf7\x01", "\x02", "y"),    // ENUM('x','y','z')
        g(kTypeString, "\xf8\x01", "\x05", "a,c"),  // SET('a','b','c')
        g(kTypeGeometry, "\x04", LE(point.size(), 4) + point,
          "0x000000000101000000000000000000F03F0000000000000040"),
        g(kTypeLong, "", "", "NULL", true),
        g(kTypeVarchar, std::string("\x14\x00", 2), std::string(1, '\0'), ""),  // empty, not NULL
    };
}

// Positions here count the columns of one family, not of the whole table, so adding or moving a
// column in EveryType means redoing them. 0x4a is 01001010, which marks the second, fifth and
// seventh numeric column. The charset pairs hold a zero-based position and a collation, so 2, 3
// and 4 are the third to fifth character columns; the empty varchar at the end takes the default.
std::string OptionalMetadata() {
    // Signedness: one bit per numeric column, most significant first; the
    // second, fifth and seventh numeric columns are unsigned.
    std::string signedness = std::string(1, '\x4a') + std::string(1, '\x00');
    // Character columns (varchar, char, binary, varbinary, blob, text): utf8mb4
    // by default, binary for the third to fifth.
    std::string charset =
        Packed(255) + Packed(2) + Packed(63) + Packed(3) + Packed(63) + Packed(4) + Packed(63);
    std::string enums = Packed(3) + Packed(1) + "x" + Packed(1) + "y" + Packed(1) + "z";
    std::string sets = Packed(3) + Packed(1) + "a" + Packed(1) + "b" + Packed(1) + "c";
    // Each field is a type byte, a packed length and the value, so a reader can step over a field
    // by its length.
    auto field = [](int type, const std::string& value) {
        return std::string(1, static_cast<char>(type)) + Packed(value.size()) + value;
    };
    return field(1, signedness) + field(2, charset) + field(6, enums) + field(5, sets);
}

TEST(BinlogValues, BuiltEventOfEveryTypeReadsAsTheIndependentReading) {
    TempFolder folder;
    const auto columns = EveryType();
    std::vector<BuiltColumn> layout;
    // The row starts with its NULL bitmap, one bit per column with the lowest bit first, rounded
    // up to whole bytes. For 28 columns that is 4 bytes, and the NULL at index 26 sets bit 2 of
    // byte 3. The values follow in column order.
    std::string row(((columns.size() + 7) / 8), '\0');
    for (std::size_t i = 0; i < columns.size(); ++i) {
        layout.push_back(columns[i].column);
        if (columns[i].isNull) row[i / 8] = static_cast<char>(row[i / 8] | (1 << (i % 8)));
    }
    for (const auto& c : columns) row += c.value;
    LogBuilder log;
    // The statement declares a single column, so the 28 values below have to be decoded from the
    // table map's layout and not from this definition. The map must come before the rows event and
    // carry the same table id, 42.
    log.Query("shop", "CREATE TABLE every_type (c1 int)");
    log.Query("shop", "BEGIN");
    log.TableMap(42, "shop", "every_type", layout, OptionalMetadata());
    log.Rows(kWriteRowsEvent, 42, columns.size(), row);
    // Taken before Xid adds another event, since it gives the start of the latest one.
    const std::uint64_t rowsAt = log.LastEventStart();
    log.Xid();
    const fs::path path = folder.path / "built-bin.000001";
    ASSERT_TRUE(log.Write(path));

    TestEngine t;
    t.app.saveSettings.saveTarget = 1;
    ScanBinaryLogs(*t.engine, path);
    ASSERT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "shop", "every_type"));
    std::string time;
    ASSERT_TRUE(DecodeRowsEvent(*t.engine, {path, rowsAt, -1}, time).ok)
        << ::testing::PrintToString(t.LogLines());
    // This is Unix time 1700000000 in UTC, so the result must not depend on the time zone of the
    // machine.
    EXPECT_EQ(time, "2023-11-14 22:13:20");
    ASSERT_EQ(t.engine->m_rowImages.Size(), 1u);
    const auto& shown = t.engine->m_rowImages[0].first;
    ASSERT_EQ(shown.size(), columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        EXPECT_EQ(shown[i], columns[i].expected);
    }

    // The same file as the independent reading decodes it.
    Reading reading;
    // The exact texts have been checked by now, so a machine without the tool skips just the
    // second comparison. The tool is looked for first, so that its absence is not taken for a
    // reading that failed.
    if (std::system("command -v mariadb-binlog > /dev/null 2>&1") != 0 ||
        !LoadReading(path, reading))
        GTEST_SKIP() << "mariadb-binlog is not installed: the independent reading was not compared";
    const ReadingEvent* rows = nullptr;
    for (const auto& e : reading.events)
        if (!e.rows.empty()) rows = &e;
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rows.size(), 1u);
    for (const ReadingValue& v : rows->rows[0].after) {
        SCOPED_TRACE("column " + std::to_string(v.column));
        std::string why;
        const std::string& mine = shown[static_cast<std::size_t>(v.column - 1)];
        if (v.type == "ENUM" || v.type == "SET") continue;  // the reading shows the stored number
        if (v.type == "GEOMETRY") continue;                 // the reading does not print it
        EXPECT_TRUE(SameValue(v, mine, why)) << why;
    }
}

}  // namespace
