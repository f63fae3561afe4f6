// The default-value decoder of .frm files, fed default records laid out by
// hand: the null bitmap, the widths and texts of every type family, and the
// packed DECIMAL and date and time forms.
#include <gtest/gtest.h>

#include <cstring>

#include "schema/frm_defaults.h"
#include "schema/frm_types.h"
#include "schema_test_env.h"

namespace {

// A default record held as the .frm's bytes from offset 0.
class DefaultRecord : public ::testing::Test {
  protected:
    void Load(std::vector<std::uint8_t> bytes, std::int64_t nullable, bool packed,
              std::vector<std::uint16_t> bits = {}, std::uint32_t oddBits = 0) {
        SchemaWork& w = env_.engine->schema;
        w.m_frmBytes = std::move(bytes);
        w.m_nullableCount = nullable;
        w.m_packedRecord = packed ? 1 : 0;
        w.m_hasBitColumns = bits.empty() ? 0 : 1;
        w.m_bitColumnLengths = bits;
        w.m_bitNullAreaBits = oddBits;
        w.m_nullBitsRead = 0;
        w.m_nullBitIndex = 0;
        w.m_frmPosition = 0;
    }
    std::string Next(std::uint8_t type, std::uint16_t length, bool nullable = false,
                     std::string sign = "", std::uint8_t low = 0, std::uint8_t high = 0,
                     bool hasDefault = true, bool autoIncrement = false, std::uint16_t decimals = 0,
                     std::uint8_t stored = 0) {
        FrmColumnDescriptor d;
        d.typeCode = type;
        d.length = length;
        d.nullable = nullable ? 1 : 0;
        d.hasDefault = nullable || hasDefault ? 1 : 0;
        d.signText = std::move(sign);
        d.packFlagsLow = low;
        d.packFlagsHigh = static_cast<std::uint8_t>(high | (nullable ? 0x80 : 0));
        d.autoIncrement = autoIncrement ? 1 : 0;
        d.decimals = decimals;
        d.storedTypeCode = stored != 0 ? stored : type;
        return ReadFrmDefaultValue(*env_.engine, 0, d, type, false);
    }
    std::uint64_t Position() const { return env_.engine->schema.m_frmPosition; }

    TempFolder folder_;
    SchemaTestEngine env_{folder_.Path()};
};

TEST_F(DefaultRecord, IntegersFloatsAndAutoIncrement) {
    // Unpacked, no nullable column: one bitmap byte (bit 0 is the record's own).
    Load({0x01, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F},
         0, false);
    EXPECT_EQ(Next(1, 4, false, "signed"), "-1");
    EXPECT_EQ(Next(1, 3, false, "unsigned"), "255");
    EXPECT_EQ(Next(3, 11, false, "signed"), "-2147483648");
    EXPECT_EQ(Next(3, 10, false, "unsigned zerofill"), "4294967295");
    EXPECT_EQ(Next(8, 20, false, "unsigned"), "18446744073709551615");
    EXPECT_EQ(Next(3, 11, false, "signed", 0, 0, true, true), "NULL");  // auto-increment
    EXPECT_EQ(Position(), 1u + 1 + 1 + 4 + 4 + 8 + 4);
    EXPECT_EQ(Next(4, 12), "1.500000");
}

TEST_F(DefaultRecord, NullBitmapOfPackedAndUnpackedRecords) {
    // Unpacked, 7 nullable columns: one byte, the first column on bit 1.
    Load({0x02, 5, 6}, 7, false);
    EXPECT_EQ(Next(1, 4, true), "NULL");
    EXPECT_EQ(Next(1, 4, true), "6");
    EXPECT_EQ(Position(), 3u);
    // Packed, 9 nullable columns: two bytes, the first column on bit 0.
    Load({0x01, 0x00, 5, 6}, 9, true);
    EXPECT_EQ(Next(1, 4, true), "NULL");
    EXPECT_EQ(Next(1, 4, true), "6");
    // Unpacked, 8 nullable columns: two bytes, and the first column still on bit 1.
    Load({0x02, 0x00, 7, 8}, 8, false);
    EXPECT_EQ(Next(1, 4, true), "NULL");
    EXPECT_EQ(Next(1, 4, true), "8");
}

TEST_F(DefaultRecord, StringsAndBlobs) {
    std::vector<std::uint8_t> r = {0x00};  // packed, one nullable column
    for (const char c : std::string("ab   ")) r.push_back(static_cast<std::uint8_t>(c));  // CHAR(5)
    r.push_back(3);  // VARCHAR(255): one-byte prefix
    for (const char c : std::string("xyz")) r.push_back(static_cast<std::uint8_t>(c));
    r.resize(r.size() + 252, 0);
    r.push_back(2);  // VARCHAR(256): two-byte prefix
    r.push_back(0);
    r.push_back('h');
    r.push_back('i');
    r.resize(r.size() + 254, 0);
    r.resize(r.size() + 10, 0xAA);  // TEXT NOT NULL: length and pointer
    r.push_back(0);                 // nullable VARCHAR(4): empty string
    r.resize(r.size() + 4, 0);
    r.push_back(9);
    Load(r, 1, true);
    EXPECT_EQ(Next(254, 5), "ab   ");
    EXPECT_EQ(Next(15, 255), "xyz");
    EXPECT_EQ(Next(15, 256), "hi");
    EXPECT_EQ(Next(252, 0), "");
    EXPECT_EQ(Next(15, 4, true), "");
    EXPECT_EQ(Next(1, 4), "9");  // the next column starts after the prefix and the 4 bytes
}

TEST_F(DefaultRecord, NullableTextIsNullWhateverItsBit) {
    Load({0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42}, 1, true);
    EXPECT_EQ(Next(252, 0, true), "NULL");
    EXPECT_EQ(Position(), 11u);
    EXPECT_EQ(Next(1, 4), "42");
}

TEST_F(DefaultRecord, EnumSetWidthsFollowTheStorageCode) {
    std::vector<std::uint8_t> r = {0x01, 2, 0x06, 0x00, 0, 0, 0, 0, 1, 0, 0, 0, 7};
    Load(r, 0, false);
    EXPECT_EQ(Next(247, 1, false, "", 8 | 1), "2");  // a binary collation sets bit 0: still 1 byte
    EXPECT_EQ(Next(248, 1, false, "", 16), "6");
    // A SET of 8 bytes with only its 33rd member: the whole value is kept.
    EXPECT_EQ(Next(248, 1, false, "", 64), "4294967296");
    EXPECT_EQ(Next(247, 1, false, "", 40), "0");  // no known width: nothing consumed
    EXPECT_EQ(Next(1, 4), "7");
}

TEST_F(DefaultRecord, BitColumnsKeepTheirOddBitsInTheNullArea) {
    // Packed; one nullable BIT(12) of MyISAM: its null bit 0, its 4 odd bits
    // 1..4 (value 0xA), then one byte 0x5B in the record; then BIT(8) NOT NULL
    // with one byte; then a BIT(5) stored as bytes by its engine (0x10 flag).
    Load({0x14, 0x5B, 0xC3, 0x1F, 3}, 1, true, {12, 8, 5}, 4);
    EXPECT_EQ(Next(16, 12, true), std::to_string(0xA5B));
    EXPECT_EQ(Next(16, 8), std::to_string(0xC3));
    EXPECT_EQ(Next(16, 5, false, "", 0, 0x10), std::to_string(0x1F));
    EXPECT_EQ(Next(1, 4), "3");
}

TEST_F(DefaultRecord, TemporalTypesOfMySql56ConsumeTheirBytes) {
    std::vector<std::uint8_t> r = {0x01};
    // DATETIME(2) 2015-03-07 12:34:56.78: 5 bytes + 1 fraction byte.
    const std::uint64_t ym = 2015 * 13 + 3;
    const std::uint64_t packed = (ym << 22) | (7ull << 17) | (12ull << 12) | (34ull << 6) | 56;
    const std::uint64_t stored = packed + 0x8000000000ull;
    for (int i = 4; i >= 0; --i) r.push_back(static_cast<std::uint8_t>(stored >> (8 * i)));
    r.push_back(78);
    // TIMESTAMP(0) 1 second: 4 bytes big-endian.
    r.insert(r.end(), {0, 0, 0, 1});
    // TIME(0) 12:34:56: 3 bytes.
    const std::uint32_t t = ((12u << 12) | (34u << 6) | 56u) + 0x800000u;
    r.insert(r.end(), {static_cast<std::uint8_t>(t >> 16), static_cast<std::uint8_t>(t >> 8),
                       static_cast<std::uint8_t>(t)});
    r.push_back(5);
    Load(r, 0, false);
    EXPECT_EQ(Next(18, 22), "2015-03-07 12:34:56.78");
    EXPECT_EQ(Next(17, 19), "1970-01-01 00:00:01");
    EXPECT_EQ(Next(19, 10), "12:34:56");
    EXPECT_EQ(Next(1, 4), "5");
}

TEST(FrmValueText, PackedDecimal) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int precision, scale;
        const char* text;
    } cases[] = {
        {{0x80, 0x01, 0x05}, 5, 2, "1.05"},
        {{0x7F, 0xFE, 0xFA}, 5, 2, "-1.05"},
        {{0x80, 0x00, 0x00}, 5, 2, "0.00"},
        {{0x81, 0x00, 0x00, 0x00, 0x00, 0x32}, 12, 2, "1000000000.50"},
        {{0x85}, 2, 2, ".05"},
        {{0x80, 0x00, 0x00, 0x00, 0x07}, 10, 0, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FrmDecimalSize(c.precision, c.scale), c.bytes.size());
        EXPECT_EQ(DecodeFrmDecimal(c.bytes.data(), c.bytes.size(), c.precision, c.scale), c.text);
    }
}

TEST(FrmValueText, DatesAndTimes) {
    // TIMESTAMP values are shown in UTC.
    EXPECT_EQ(FormatTimestampSeconds(1), "1970-01-01 00:00:01");
    EXPECT_EQ(FormatTimestampSeconds(86400 + 3600), "1970-01-02 01:00:00");
    EXPECT_EQ(FormatTimestampSeconds(4294967295u), "2106-02-07 06:28:15");
    EXPECT_EQ(FormatTimestampSeconds(1425730000), "2015-03-07 12:06:40");
    EXPECT_EQ(FormatTimestampSeconds(0), "");
    EXPECT_EQ(FormatFrmDate(0x0FBE67), "2015-03-07");
    EXPECT_EQ(FormatFrmDate(0), "0-00-00");
    EXPECT_EQ(FormatFrmTime(0), "00:00:00");
    EXPECT_EQ(FormatFrmTime(5), "00:00:05");
    EXPECT_EQ(FormatFrmTime(123456), "12:34:56");
    EXPECT_EQ(FormatFrmTime(-10203), "-1:02:03");
    EXPECT_EQ(FormatFrmDatetime(20150307123456), "2015-03-07 12:34:56");
    EXPECT_EQ(FormatFrmDatetime(0), "0000-00-00 00:00:00");
    EXPECT_EQ(FormatFrmYear(0, 4), "00");
    EXPECT_EQ(FormatFrmYear(115, 4), "2015");
    EXPECT_EQ(FormatFrmYear(115, 2), "15");
}

}  // namespace
