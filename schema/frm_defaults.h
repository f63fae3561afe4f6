// Column default values of a MySQL 5.x .frm file. Besides its column and key
// records a .frm holds a default record: one row in the server's record
// format whose values are the columns' DEFAULT values, behind a null bitmap.
// ReadFrmDefaultValue turns one column's stored default into SQL text ("12",
// "abc", "2015-03-07", "NULL"), reading the record sequentially: the first call
// of a reading expands the null bitmap, every call consumes exactly one
// column's bytes. Columns must be passed once each, in column order.
//
// Reads are bounded by the file's bytes held in the engine's schema work
// (m_frmBytes); a value past the end of the file decodes from zeros.
#pragma once

#include <cstdint>
#include <string>

class CLogEngine;

// One column as the reading procedure hands it to the decoder, by value.
struct FrmColumnDescriptor {
    std::uint8_t typeCode = 0;       // the final type code (MySQL codes, 161 to 174)
    std::uint8_t packFlagsHigh = 0;  // 0x80 nullable; 0x40 NOT NULL without default
    std::uint8_t packFlagsLow = 0;   // for ENUM and SET the storage code
    std::int32_t autoIncrement = 0;
    std::int32_t nullable = 0;
    std::int32_t hasDefault = 0;  // 0 only for NOT NULL without a default
    std::uint16_t length = 0;     // field length; DECIMAL precision for code 246
    std::uint16_t decimals = 0;   // scale of DECIMAL columns
    std::string signText;
    // The type code as the field record stores it, before the binary string
    // types got codes of their own: tells a length-prefixed "varbinary" (15)
    // from a fixed-length one (253).
    std::uint8_t storedTypeCode = 0;
    // DEFAULT CURRENT_TIMESTAMP (the field record's automatic-value code 21
    // or 23): the record holds no fixed value for the column.
    bool defaultIsNow = false;
};

// Whether a field record's automatic-value code means DEFAULT CURRENT_TIMESTAMP
// (with or without ON UPDATE).
inline bool FrmDefaultIsNow(std::uint8_t automaticCode) {
    return automaticCode == 21 || automaticCode == 23;
}

// The default of one column as text: the value, "NULL" for a NULL default, or
// "" when the column has none. `recordPosition` is used on the first call of a
// reading only; `elevenByteLayout` marks the old field-record layout (header
// version bytes up to 7), whose VARCHAR values have no length prefix.
std::string ReadFrmDefaultValue(CLogEngine& engine, std::uint64_t recordPosition,
                                FrmColumnDescriptor descriptor, std::uint8_t typeCode,
                                bool elevenByteLayout);

// Bytes of an ENUM or SET value from the column's low pack-flags byte: its
// bits 3 and up name the storage (ENUM 8: 1 byte, 16: 2; SET 8: 1, 16: 2,
// 72: 3, 24: 4, 64: 8); its low three bits are flags (a binary collation sets
// bit 0) and do not change the width. 0 for any other value.
std::uint8_t EnumSetStorageSize(bool isEnum, std::uint8_t packFlagsLow);

// The value decoders of the packed DECIMAL and the date and time types,
// exposed for their own tests. `bytes` holds the column's stored bytes.
std::string DecodeFrmDecimal(const std::uint8_t* bytes, std::size_t size, int precision, int scale);
std::size_t FrmDecimalSize(int precision, int scale);
std::string FormatTimestampSeconds(std::uint32_t seconds);  // "" for 0; UTC
std::string FormatFrmDate(std::uint32_t packed);
std::string FormatFrmTime(std::int32_t value);
std::string FormatFrmDatetime(std::int64_t value);
std::string FormatFrmYear(std::uint8_t value, int length);
