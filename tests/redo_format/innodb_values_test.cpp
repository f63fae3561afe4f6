// The InnoDB value codec: stored bytes of each column type against the text a
// server shows for them. Bytes come from InnoDB's documented storage forms and
// from genuine MySQL 5.6 rows (the packed temporals of mariadb-test-data).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "redo/innodb_values.h"
#include "schema/character_sets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A braced list passed here is a temporary that lives to the end of the full expression, so the
// decoding call must stand in the same expression.
innodb::Bytes Span(const Bytes& b) {
    return innodb::Bytes(b.data(), b.size());
}

// Stored integers are big-endian, and signed ones have the sign bit inverted. The value is the
// unsigned reading less half the range: 0x00FF is 255 - 32768 = -32513, and the three bytes
// 0x000001 give 1 - 8388608 = -8388607.
TEST(InnodbValuesTest, IntegersReadEveryStoredNumber) {
    struct Case {
        Bytes stored;
        bool isUnsigned;
        const char* text;
    } cases[] = {
        {{0x00}, false, "-128"},  // every byte zero is the minimum, not 0
        {{0x80}, false, "0"},
        {{0xFF}, false, "127"},
        {{0x7F}, false, "-1"},
        {{0xFF}, true, "255"},
        {{0x00, 0x00}, false, "-32768"},
        {{0x00, 0xFF}, false, "-32513"},
        {{0x80, 0x00, 0x01}, false, "1"},
        {{0x00, 0x00, 0x01}, false, "-8388607"},
        {{0x00, 0x00, 0x00, 0x00}, false, "-2147483648"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, true, "4294967295"},
        {{0x80, 0, 0, 0, 0, 0, 0, 0}, false, "0"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, false, "-9223372036854775808"},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false, "-1"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        // The texts "0" and "-1" each stand in the table twice, at one byte and at eight, so the
        // trace alone does not tell which width failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(innodb::IntegerText(Span(c.stored), c.isUnsigned), c.text);
    }
}

TEST(InnodbValuesTest, YearFloatAndDouble) {
    // The byte counts years from 1900, so 99 is 1999 and 255 is 2155. Zero is the exception: it is
    // the year 0000, not 1900.
    EXPECT_EQ(innodb::YearText(99, 4), "1999");
    EXPECT_EQ(innodb::YearText(99, 2), "99");
    EXPECT_EQ(innodb::YearText(0, 4), "0000") << "a quoted 0 would be read back as 2000";
    EXPECT_EQ(innodb::YearText(0, 2), "00");
    EXPECT_EQ(innodb::YearText(255, 4), "2155");
    EXPECT_EQ(innodb::YearText(99, 0), "1999") << "an unknown width keeps the whole year";

    // The shortest text that reads back as the stored value, whatever the
    // column's declared decimals.
    EXPECT_EQ(innodb::FloatText(Span({0x00, 0x00, 0xC0, 0x3F})), "1.5");
    // Floats are stored low byte first: these bytes are 0x41C9999A. The shortest text must be
    // sought at float precision, since widened to double the value would print as
    // 25.200000762939453.
    EXPECT_EQ(innodb::FloatText(Span({0x9A, 0x99, 0xC9, 0x41})), "25.2");
    EXPECT_EQ(innodb::FloatText(Span({0x95, 0xBF, 0xD6, 0x33})), "1e-7");
    EXPECT_EQ(innodb::FloatValueText(3.4028235e38f), "3.4028235e+38");
    EXPECT_EQ(innodb::FloatValueText(-0.0f), "-0");

    // The table pins where the notation changes: 1e20 is still written out in digits and 1e21
    // takes an exponent, which carries no padding zero.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {123.0, "123"},
        {1.3, "1.3"},
        {0.7, "0.7"},
        {-2.25, "-2.25"},
        {0.05, "0.05"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.5e-7, "1.5e-7"},
        {1.5e-8, "1.5e-8"},
        {123456.789, "123456.789"},
        {-1e-300, "-1e-300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes b(8);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &c.value, 8);
        // Shifting puts the low byte first on a host of either byte order. 123.0 is
        // 0x405EC00000000000, so b ends in C0 5E 40.
        for (int i = 0; i < 8; ++i)
            b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
        EXPECT_EQ(innodb::DoubleText(Span(b)), c.text);
        // Read back, the text gives the very same value.
        EXPECT_EQ(std::strtod(c.text, nullptr), c.value);
    }
}

TEST(InnodbValuesTest, DatesAndTimes) {
    // With the top bit taken off, 0x0FD065 is 1036389 = 2024 * 512 + 3 * 32 + 5: year, month and
    // day packed into one number.
    EXPECT_EQ(innodb::DateText(Span({0x8F, 0xD0, 0x65})), "2024-03-05");
    EXPECT_EQ(innodb::DateText(Span({0x80, 0x00, 0x00})), "0000-00-00");
    // TIMESTAMP in UTC: the zero timestamp, the 2^31 second and a year past 2038.
    EXPECT_EQ(innodb::TimestampText(Span({0, 0, 0, 0})), "0000-00-00 00:00:00");
    // The seconds are read as unsigned and without the sign inversion of the integer columns; a
    // signed reading would put this value before 1970.
    EXPECT_EQ(innodb::TimestampText(Span({0x80, 0, 0, 0})), "2038-01-19 03:14:08");
    EXPECT_EQ(innodb::Timestamp2Text(Span({0xFF, 0xFF, 0xFF, 0xFF}), 0), "2106-02-07 06:28:15");
    // The first four bytes are 1700000000 seconds, and the last three, 0x01E240, are 123456
    // microseconds.
    EXPECT_EQ(innodb::Timestamp2Text(Span({0x65, 0x53, 0xF1, 0x00, 0x01, 0xE2, 0x40}), 6),
              "2023-11-14 22:13:20.123456");
    // The old TIME: sign-inverted hhmmss; below one hour too.
    EXPECT_EQ(innodb::OldTimeText(Span({0x81, 0xE2, 0x40})), "12:34:56");
    EXPECT_EQ(innodb::OldTimeText(Span({0xFF, 0xF5, 0xA7})), "838:59:59");
    // 0x7FD825 - 0x800000 is -10203, whose decimal digits read as 01:02:03 behind the sign.
    EXPECT_EQ(innodb::OldTimeText(Span({0x7F, 0xD8, 0x25})), "-01:02:03");
    EXPECT_EQ(innodb::OldTimeText(Span({0x7F, 0xFF, 0xFB})), "-00:00:05");
    // Unlike the old form, this one packs bit fields: 0xC8B8 is 12 * 4096 + 34 * 64 + 56.
    EXPECT_EQ(innodb::Time2Text(Span({0x80, 0xC8, 0xB8}), 0), "12:34:56");
    // Below the inverted sign bit stands the plain decimal number 20230115123045.
    EXPECT_EQ(innodb::OldDateTimeText(Span({0x80, 0x00, 0x12, 0x66, 0x30, 0xD3, 0x5F, 0x65})),
              "2023-01-15 12:30:45");
    EXPECT_EQ(innodb::OldDateTimeText(Span({0, 0, 0, 0, 0, 0, 0, 0})), "0000-00-00 00:00:00");
    // The low 17 bits, 0x0C7AD, hold 12:30:45 in fields of 5, 6 and 6 bits. Above them come five
    // bits of day and then year * 13 + month, here 2023 * 13 + 1 = 26300.
    EXPECT_EQ(innodb::DateTime2Text(Span({0x99, 0xAF, 0x1E, 0xC7, 0xAD}), 0),
              "2023-01-15 12:30:45");
}

TEST(InnodbValuesTest, DecimalBitEnumAndSet) {
    // Each side of the point is cut into groups of nine digits in four bytes, counted outward from
    // the point, and a shorter group takes fewer bytes. So 123456789012 is 123 in two bytes and
    // 456789012 in four. The top bit is then inverted, and for a negative number every byte is
    // inverted: 80 7B 2D becomes 7F 84 D2.
    struct Case {
        int precision, scale;
        Bytes stored;
        const char* text;
    } cases[] = {
        {5, 2, {0x80, 0x7B, 0x2D}, "123.45"},
        {5, 2, {0x7F, 0x84, 0xD2}, "-123.45"},
        {5, 2, {0x80, 0x00, 0x05}, "0.05"},
        {5, 0, {0x80, 0x00, 0x00}, "0"},
        {10, 0, {0x81, 0x00, 0x00, 0x00, 0x00}, "1000000000"},
        {12, 0, {0x80, 0x7B, 0x1B, 0x3A, 0x0C, 0x14}, "123456789012"},
        {4, 4, {0x80, 0x04}, "0.0004"},
        {10, 9, {0x81, 0x00, 0x00, 0x00, 0x05}, "1.000000005"},
        {1, 1, {0x7A}, "-0.5"},
        {20, 10, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "0.0000000001"},
        {0, 0, {}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The size is asserted first, because with a wrong size the digit groups would be cut at
        // the wrong bytes.
        ASSERT_EQ(innodb::DecimalBytes(c.precision, c.scale), static_cast<int>(c.stored.size()));
        EXPECT_EQ(innodb::DecimalText(Span(c.stored), c.precision, c.scale), c.text);
    }
    // A single byte of 1 or 0 gives a boolean word; the wider values below are read as big-endian
    // numbers, such as 2 * 256 + 1 = 513.
    EXPECT_EQ(innodb::BitText(Span({0x01})), "TRUE");
    EXPECT_EQ(innodb::BitText(Span({0x00})), "FALSE");
    EXPECT_EQ(innodb::BitText(Span({0x02, 0x01})), "513");
    EXPECT_EQ(innodb::BitText(Span({0xFF, 0xFF, 0xFF, 0xFF})), "4294967295");
    EXPECT_EQ(innodb::BitText(Span({0, 0, 0, 1, 0, 0, 0, 0})), "4294967296");

    const std::vector<std::string> members = {"a", "b", "c"};
    // Enum numbers count from 1. Zero and numbers past the list give an empty text rather than an
    // out-of-range access.
    EXPECT_EQ(innodb::EnumText(2, members), "b");
    EXPECT_EQ(innodb::EnumText(0, members), "");
    EXPECT_EQ(innodb::EnumText(4, members), "");
    // Bit i stands for members[i]: 0x05 has bits 0 and 2 set.
    EXPECT_EQ(innodb::SetText(0x05, members), "a,c");
    EXPECT_EQ(innodb::SetText(0x0A, members), "b") << "a bit without a member adds nothing";
    EXPECT_EQ(innodb::EnumText(1, {"'it''s'"}), "it's") << "MySQL 8 members keep their quotes";
}

TEST(InnodbValuesTest, TextByCharacterSet) {
    EXPECT_EQ(CharacterSetTextToUtf8(33, "\xD0\x96"), "\xD0\x96");
    EXPECT_EQ(CharacterSetTextToUtf8(8, "caf\xE9"), "caf\xC3\xA9");
    // Four single bytes become four Cyrillic letters of two bytes each, so the text may grow in
    // conversion.
    EXPECT_EQ(CharacterSetTextToUtf8(50, "\xC6\xE0\xED\xF0"), "\xD0\x96\xD0\xB0\xD0\xBD\xD1\x80");
    EXPECT_EQ(CharacterSetTextToUtf8(33, std::string("a\0b", 3)), std::string("a\0b", 3))
        << "a zero byte does not end the text";
    EXPECT_EQ(CharacterSetMaxBytes(33), 3);
    EXPECT_EQ(CharacterSetMaxBytes(45), 4);
    EXPECT_EQ(CharacterSetMaxBytes(8), 1);
    EXPECT_EQ(innodb::BinaryText("abc"), "abc");
    // One unprintable byte turns the whole value to hex. The length of 3 is needed because the
    // literal starts with a zero byte.
    EXPECT_EQ(innodb::BinaryText(std::string("\x00\x01\xFF", 3)), "0x0001FF");
}

// Genuine rows of MySQL 5.6.11 (MyISAM keeps the packed temporals in the same
// bytes as InnoDB): every column of every row against the server's SELECT.
struct Mysql56Table {
    const char* name;
    // This also selects the decoder in the loop below, so each table needs a different number.
    int baseBytes;  // 3 TIME2, 5 DATETIME2, 4 TIMESTAMP2
    int rowHeader;  // MyISAM's bytes before the first column
    // Indexed by row, then by fraction digits 0 to 6. Rows left out are null pointers, so a table
    // needs texts for each row the loop reaches, at most three.
    const char* expected[3][7];
};

TEST(InnodbValuesTest, GenuineMysql56TemporalRows) {
    const std::filesystem::path data = "/usr/share/mysql/mysql-test/std_data";
    if (!std::filesystem::exists(data / "mysql56time.MYD"))
        GTEST_SKIP() << "mariadb-test-data is not installed";
    const Mysql56Table tables[] = {
        {"mysql56time",
         3,
         1,
         {{"838:59:59", "838:59:59.0", "838:59:59.00", "838:59:59.000", "838:59:59.0000",
           "838:59:59.00000", "838:59:59.000000"},
          {"00:00:00", "00:00:00.0", "00:00:00.00", "00:00:00.000", "00:00:00.0000",
           "00:00:00.00000", "00:00:00.000000"},
          {"-838:59:59", "-838:59:59.0", "-838:59:59.00", "-838:59:59.000", "-838:59:59.0000",
           "-838:59:59.00000", "-838:59:59.000000"}}},
        {"mysql56datetime",
         5,
         1,
         {{"0000-00-00 00:00:00", "0000-00-00 00:00:00.0", "0000-00-00 00:00:00.00",
           "0000-00-00 00:00:00.000", "0000-00-00 00:00:00.0000", "0000-00-00 00:00:00.00000",
           "0000-00-00 00:00:00.000000"},
          {"9999-12-31 23:59:59", "9999-12-31 23:59:59.9", "9999-12-31 23:59:59.99",
           "9999-12-31 23:59:59.999", "9999-12-31 23:59:59.9999", "9999-12-31 23:59:59.99999",
           "9999-12-31 23:59:59.999999"}}},
        {"mysql56timestamp",
         4,
         1,
         {{"1970-01-01 00:00:01", "1970-01-01 00:00:01.0", "1970-01-01 00:00:01.00",
           "1970-01-01 00:00:01.000", "1970-01-01 00:00:01.0000", "1970-01-01 00:00:01.00000",
           "1970-01-01 00:00:01.000000"},
          {"2038-01-19 03:14:07", "2038-01-19 03:14:07.9", "2038-01-19 03:14:07.99",
           "2038-01-19 03:14:07.999", "2038-01-19 03:14:07.9999", "2038-01-19 03:14:07.99999",
           "2038-01-19 03:14:07.999999"}}},
    };
    for (const Mysql56Table& t : tables) {
        SCOPED_TRACE(t.name);
        std::ifstream in(data / (std::string(t.name) + ".MYD"), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration; the empty
        // braces make the end iterator.
        const Bytes file((std::istreambuf_iterator<char>(in)), {});
        int rowBytes = t.rowHeader;
        // A row holds one column for each precision from 0 to 6. The fractions take 0, 1, 1, 2, 2,
        // 3 and 3 bytes, so a TIME2 row is 1 + 7 * 3 + 12 = 34 bytes.
        for (int fsp = 0; fsp <= 6; ++fsp) rowBytes += t.baseBytes + innodb::FractionBytes(fsp);
        const std::size_t rows = file.size() / static_cast<std::size_t>(rowBytes);
        // Without this, an empty or unreadable file would run no comparison and pass.
        ASSERT_GE(rows, 2u);
        for (std::size_t row = 0; row < rows && row < 3; ++row) {
            std::size_t at =
                row * static_cast<std::size_t>(rowBytes) + static_cast<std::size_t>(t.rowHeader);
            // The columns lie back to back, so a wrong size for one precision would shift every
            // later column of the row.
            for (int fsp = 0; fsp <= 6; ++fsp) {
                const std::size_t n =
                    static_cast<std::size_t>(t.baseBytes + innodb::FractionBytes(fsp));
                const innodb::Bytes value(file.data() + at, n);
                at += n;
                const std::string text = t.baseBytes == 3   ? innodb::Time2Text(value, fsp)
                                         : t.baseBytes == 5 ? innodb::DateTime2Text(value, fsp)
                                                            : innodb::Timestamp2Text(value, fsp);
                EXPECT_EQ(text, t.expected[row][fsp]) << "row " << row << " fsp " << fsp;
            }
        }
    }
}

}  // namespace
