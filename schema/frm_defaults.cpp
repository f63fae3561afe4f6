/*
 * Turns the stored default of one .frm column into text by moving through the default record
 * column by column. Two cursors in the engine's SchemaWork carry the state between calls:
 * m_frmPosition for value bytes and m_nullBitIndex for null bits. ReadFrmDefaultValue takes the
 * column's null bit, consumes its bytes, hands them to the decoder for the type code, and then
 * decides between the value, "NULL" and an empty text. A column left out or passed twice moves
 * both cursors wrongly for the columns after it. The number and date decoders work on their
 * arguments alone and can be called without an engine.
 */
#include "schema/frm_defaults.h"

#include <array>
#include <cstring>
#include <vector>

#include "engine/log_engine.h"
#include "platform/text.h"
#include "schema/frm_types.h"

namespace {

// The bytes of the open .frm from `position`, `size` of them, zero past the end.
std::vector<std::uint8_t> BytesAt(const SchemaWork& w, std::uint64_t position, std::size_t size) {
    // The result has exactly `size` bytes even when the file is shorter, which lets callers index
    // into it without checking its length.
    std::vector<std::uint8_t> out(size, 0);
    const auto& file = w.m_frmBytes;
    // The position test must come before the subtraction below: past the end, file.size() -
    // position would wrap to a huge unsigned number.
    if (size > 0 && position < file.size()) {
        const std::size_t n = std::min<std::uint64_t>(size, file.size() - position);
        std::memcpy(out.data(), file.data() + position, n);
    }
    return out;
}

// Goes from the last byte down, so the first byte ends up lowest: 34 12 gives 0x1234. An empty
// vector gives 0, which zero-width values rely on.
std::uint64_t LittleEndian(const std::vector<std::uint8_t>& b) {
    std::uint64_t v = 0;
    for (std::size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
    return v;
}

// The caller must provide `n` readable bytes. With `n` 0 nothing is read and the result is 0, as
// for a temporal column without a fraction.
std::uint64_t BigEndian(const std::uint8_t* b, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
}

// Bytes up to the first zero byte, kept as they were read.
std::string CharacterText(const std::vector<std::uint8_t>& b, std::size_t n) {
    // Limits the scan to the bytes held. Only a zero byte ends the text earlier, so spaces in
    // front of it stay.
    n = std::min(n, b.size());
    std::size_t end = 0;
    while (end < n && b[end] != 0) ++end;
    return std::string(reinterpret_cast<const char*>(b.data()), end);
}

bool IsUnsigned(const std::string& sign) {
    return sign == "unsigned" || sign == "unsigned zerofill";
}

// Sign-extends by hand, because a 1 to 4 byte value arrives zero-filled in 64 bits. One signed
// byte 0xFF has sign bit 0x80 set, so 255 - 256 gives -1; three bytes 0xFFFFFF give -1 in the same
// way. At 8 bytes the cast alone restores the sign.
std::string IntegerText(std::uint64_t raw, std::size_t width, bool isUnsigned) {
    if (isUnsigned || width >= 8) {
        if (isUnsigned) return platform::Format("%llu", static_cast<unsigned long long>(raw));
        return platform::Format("%lld", static_cast<long long>(raw));
    }
    const std::uint64_t signBit = std::uint64_t{1} << (8 * width - 1);
    std::int64_t value = static_cast<std::int64_t>(raw);
    if (raw & signBit)
        value = static_cast<std::int64_t>(raw) - static_cast<std::int64_t>(signBit << 1);
    return platform::Format("%lld", static_cast<long long>(value));
}

// Splits a decimal digit text into "hours:minutes:seconds" from the right.
std::string TwoDigits(const std::string& part) {
    // Pads "" to "00" and "5" to "05". Longer parts pass unchanged, which keeps three-digit hours
    // such as 838 whole.
    if (part.empty()) return "00";
    if (part.size() == 1) return "0" + part;
    return part;
}

// Fractional seconds of the MySQL 5.6 temporal types.
int FractionBytes(int fsp) {
    // Two decimal digits go into each byte, rounded up: 1 or 2 digits take 1 byte, 3 or 4 take 2,
    // 5 or 6 take 3.
    return (fsp + 1) / 2;
}

std::string FractionText(std::uint32_t microseconds, int fsp) {
    // Without fraction digits there is no decimal point either. Otherwise six digits are formatted
    // and cut, not rounded: 120000 with fsp 2 becomes ".120000" and then ".12".
    if (fsp <= 0) return {};
    // Formatted in one go: GCC 12 warns falsely on "." + std::string.
    return platform::Format(".%06u", microseconds % 1000000u)
        .substr(0, static_cast<std::size_t>(fsp) + 1);
}

// Days since 1970-01-01 to a Gregorian date.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so month
    // lengths follow one formula.
    z += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative `z` makes the division
    // round down rather than toward zero, so `doe` stays within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. For 1970-01-01, `doe` is 135080 and (135080
    // - 92 + 3 - 0) / 365 gives year 369 of era 4, which is 1969 counted from March.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // `mp` counts months from March as 0. Continuing with day 306 of that year, (1530 + 2) / 153
    // is 10, which maps to January, and the day comes out as 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so the calendar year is one
    // higher: 1969 becomes 1970.
    if (m <= 2) ++y;
}

std::string TimestampText(std::uint64_t seconds, const std::string& fraction) {
    // Splits into whole days and the seconds within the day, with no time zone applied. 1425731696
    // is day 16501 plus 45296 seconds, or 2015-03-07 12:34:56.
    const std::int64_t days = static_cast<std::int64_t>(seconds / 86400);
    const std::uint64_t rest = seconds % 86400;
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    return platform::Format("%lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(y), m, d,
                            static_cast<unsigned>(rest / 3600),
                            static_cast<unsigned>(rest / 60 % 60),
                            static_cast<unsigned>(rest % 60)) +
           fraction;
}

// Fractional-second digits of a DATETIME2, TIMESTAMP2 or TIME2 column, from
// its field length: 19 (or 10 for TIME) plus a point and the digits.
int FractionDigits(std::uint8_t typeCode, std::uint16_t length) {
    // A DATETIME2 of length 23 has 23 - 19 - 1 = 3 digits; a TIME2 of length 17 has 17 - 10 - 1 =
    // 6.
    const int base = typeCode == 19 ? 10 : 19;
    if (length <= base + 1) return 0;
    // The cap at 6 keeps FractionBytes at 3 or less, the largest fraction the callers can scale to
    // microseconds.
    return std::min(6, length - base - 1);
}

}  // namespace

std::uint8_t EnumSetStorageSize(bool isEnum, std::uint8_t packFlagsLow) {
    // Drops the three flag bits before comparing, so 0x09 is read as 8 and gives 1 byte. With a
    // result of 0 the reader consumes nothing for the column and its number reads as 0.
    const std::uint8_t s = packFlagsLow & 0xF8;
    if (isEnum) return s == 8 ? 1 : s == 16 ? 2 : 0;
    switch (s) {
        case 8:
            return 1;
        case 16:
            return 2;
        case 72:
            return 3;
        case 24:
            return 4;
        case 64:
            return 8;
        default:
            return 0;
    }
}

// The integer and the scale digits are packed separately, each in groups of nine digits per 4
// bytes with a shorter group for what is left over. DECIMAL(10,2) has 8 integer digits in 4 bytes
// and 2 scale digits in 1, so 5 in all.
std::size_t FrmDecimalSize(int precision, int scale) {
    static constexpr std::array<int, 10> kDigitBytes = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    if (precision < 0 || scale < 0) return 0;
    // A scale above the precision leaves no integer digits instead of a negative count, which
    // would index kDigitBytes out of range. DecodeFrmDecimal must compute the same `g`, or its
    // reads would not match this size.
    const int g = precision >= scale ? precision - scale : 0;
    const auto bytes = [&](int digits) { return 4 * (digits / 9) + kDigitBytes[digits % 9]; };
    return static_cast<std::size_t>(bytes(g) + bytes(scale));
}

std::string DecodeFrmDecimal(const std::uint8_t* stored, std::size_t size, int precision,
                             int scale) {
    static constexpr std::array<int, 10> kDigitBytes = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    const std::size_t total = FrmDecimalSize(precision, scale);
    // An empty text covers both a column of no digits and a buffer shorter than the packed size,
    // so b[0] below exists.
    if (total == 0 || size < total) return {};
    std::vector<std::uint8_t> b(stored, stored + total);
    // The top bit is set for values of zero and above, and a negative value has all its bytes
    // complemented. As DECIMAL(4,2), 8C 22 is 12.34 and 73 DD is -12.34: flipping the top bit
    // gives F3 DD, and complementing gives 0C 22.
    const bool negative = (b[0] & 0x80) == 0;
    b[0] ^= 0x80;
    if (negative) {
        for (auto& x : b) x = static_cast<std::uint8_t>(~x);
    }
    const int g = precision >= scale ? precision - scale : 0;
    std::size_t at = 0;
    std::string text = negative ? "-" : "";
    // The short group comes first in the integer part, unlike in the scale, where it comes last.
    // When `g` is 0 the text starts directly with the decimal point.
    if (g > 0) {
        std::string digits;
        const int lead = g % 9;
        if (lead > 0) {
            const std::size_t n = static_cast<std::size_t>(kDigitBytes[lead]);
            digits +=
                platform::Format("%llu", static_cast<unsigned long long>(BigEndian(&b[at], n)));
            at += n;
        }
        // Full groups are padded to nine digits, since their leading zeros hold place value:
        // groups 1 and 5 mean 1000000005.
        for (int i = 0; i < g / 9; ++i) {
            digits +=
                platform::Format("%09llu", static_cast<unsigned long long>(BigEndian(&b[at], 4)));
            at += 4;
        }
        // Removes the zeros that padding put in front, but leaves one digit when the whole integer
        // part is zero.
        const std::size_t first = digits.find_first_not_of('0');
        text += first == std::string::npos ? "0" : digits.substr(first);
    }
    if (scale > 0) {
        text += ".";
        for (int i = 0; i < scale / 9; ++i) {
            text +=
                platform::Format("%09llu", static_cast<unsigned long long>(BigEndian(&b[at], 4)));
            at += 4;
        }
        const int tail = scale % 9;
        // The last group is padded to its own digit count, so a stored 5 with two digits left
        // reads as "05" and not "5".
        if (tail > 0) {
            const std::size_t n = static_cast<std::size_t>(kDigitBytes[tail]);
            text += platform::Format("%0*llu", tail,
                                     static_cast<unsigned long long>(BigEndian(&b[at], n)));
            at += n;
        }
    }
    return text;
}

std::string FormatTimestampSeconds(std::uint32_t seconds) {
    // Zero stands for no date here, so it gives an empty text instead of 1970-01-01 00:00:00.
    if (seconds == 0) return {};
    return TimestampText(seconds, {});
}

// Day in bits 0 to 4, month in bits 5 to 8, year above. 2015-03-07 is stored as 2015 * 512 + 3 *
// 32 + 7 = 1031783.
std::string FormatFrmDate(std::uint32_t n) {
    return platform::Format("%u-%02u-%02u", n >> 9, (n >> 5) & 15, n & 31);
}

std::string FormatFrmTime(std::int32_t value) {
    // Digits from the right: seconds, minutes, then the hours, which keep the
    // sign of a negative value.
    std::string rest = std::to_string(value < 0 ? -static_cast<std::int64_t>(value) : value);
    // Removes up to two digits from the end of `rest`, so the order of calls matters: seconds,
    // then minutes, and what remains is the hours. 123456 gives "12:34:56".
    const auto takeRight = [&rest]() {
        const std::size_t n = std::min<std::size_t>(2, rest.size());
        std::string part = rest.substr(rest.size() - n);
        rest.erase(rest.size() - n);
        return part;
    };
    const std::string seconds = TwoDigits(takeRight());
    const std::string minutes = TwoDigits(takeRight());
    std::string hours;
    // Negative hours are not padded to two digits: -5 becomes "-0:00:05", while 5 becomes
    // "00:00:05".
    if (value < 0) {
        hours = "-";
        hours += rest.empty() ? std::string("0") : rest;
    } else {
        hours = TwoDigits(rest);
    }
    return hours + ":" + minutes + ":" + seconds;
}

// The value is a decimal number in the form YYYYMMDDhhmmss. 20150307123456 is cut from the right
// into 56, 34, 12, 07 and 03, leaving 2015 as the year. When the digits run out, the parts become
// "00", so 0 gives "0000-00-00 00:00:00".
std::string FormatFrmDatetime(std::int64_t value) {
    std::string t = std::to_string(value);
    std::array<std::string, 5> parts;  // seconds, minutes, hours, day, month
    for (auto& part : parts) {
        const std::size_t take = std::min<std::size_t>(2, t.size());
        part = TwoDigits(t.substr(t.size() - take));
        t.erase(t.size() - take);
    }
    std::string year = t;
    if (year.size() < 4) year = std::string(4 - year.size(), '0') + year;
    return year + "-" + parts[4] + "-" + parts[3] + " " + parts[2] + ":" + parts[1] + ":" +
           parts[0];
}

std::string FormatFrmYear(std::uint8_t value, int length) {
    // Other values count from 1900, so 115 is 2015. Zero has to be caught first, or it would read
    // as the year 1900.
    if (value == 0) return "00";
    return platform::Right(std::to_string(1900 + value), length);
}

// The type is taken from `typeCode`, not from the descriptor's field of that name. Neither
// m_nullBitsRead nor m_nullBitIndex is set back to 0 here, so both must be 0 when the reading of a
// new record begins. A type's bytes are consumed even when the column turns out to be NULL,
// because the record keeps room for them.
std::string ReadFrmDefaultValue(CLogEngine& engine, std::uint64_t recordPosition,
                                FrmColumnDescriptor descriptor, std::uint8_t typeCode,
                                bool elevenByteLayout) {
    SchemaWork& w = engine.schema;
    const bool packed = w.m_packedRecord == 1;

    // First call of a reading: the null bitmap. An unpacked record keeps bit 0
    // for itself, and BIT columns of MyISAM put their odd bits there too.
    if (w.m_nullBitsRead == 0) {
        w.m_frmPosition = recordPosition;
        // Clamped at 0, since a negative count cast to unsigned would ask for an enormous bitmap.
        // An unpacked record with 9 nullable columns has 10 bits and so takes 2 bytes.
        std::uint64_t bits =
            static_cast<std::uint64_t>(std::max<std::int64_t>(0, w.m_nullableCount)) +
            (packed ? 0 : 1);
        if (w.m_hasBitColumns == 1) bits += w.m_bitNullAreaBits;
        const std::uint64_t size = (bits + 7) / 8;
        // One entry per bit, lowest bit of each byte first, all 0 (not NULL) until filled below.
        w.m_nullBits.assign(static_cast<std::size_t>(size * 8), 0);
        const std::vector<std::uint8_t> bitmap =
            BytesAt(w, w.m_frmPosition, static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < bitmap.size(); ++i) {
            if (engine.StopRequested()) break;  // the rest count as not NULL
            for (int k = 0; k < 8; ++k) w.m_nullBits[i * 8 + k] = (bitmap[i] >> k) & 1;
        }
        // The bitmap is directly followed by the first column's bytes, so the cursor now stands on
        // them. Later calls continue from here and ignore `recordPosition`.
        w.m_frmPosition += size;
        w.m_nullBitsRead += 1;
    }

    // The next free bit of the bitmap.
    const auto bitAt = [&](std::uint64_t index) -> int {
        // A bit beyond the bitmap counts as 0, so the column is treated as not NULL.
        return index < w.m_nullBits.size() ? w.m_nullBits[static_cast<std::size_t>(index)] : 0;
    };
    const auto nextBitPosition = [&]() -> std::uint64_t {
        // m_nullBitIndex counts only bits handed out; the added 1 steps over the reserved bit 0 of
        // an unpacked record.
        return packed ? w.m_nullBitIndex : std::uint64_t{w.m_nullBitIndex} + 1;
    };
    // To be called once for a nullable column and not at all for a NOT NULL one, which has no bit
    // of its own. An extra or missing call would give later columns their neighbour's bit.
    const auto takeNullBit = [&]() -> int {
        const int bit = bitAt(nextBitPosition());
        ++w.m_nullBitIndex;
        return bit;
    };
    // Moves the cursor by the full width even past the end of the file, and returns exactly
    // `width` bytes, zero-filled where needed.
    const auto consume = [&](std::size_t width) {
        std::vector<std::uint8_t> b = BytesAt(w, w.m_frmPosition, width);
        w.m_frmPosition += width;
        return b;
    };

    enum class Choice { Value, Null, Empty };
    int nullBit = 0;
    // Reads `nullBit` by reference, so the bit must be taken before this is called. For a nullable
    // column the bit alone decides. A NOT NULL column with a default gives its value, except that
    // the numeric types pass true here and show an AUTO_INCREMENT column as NULL.
    const auto choose = [&](bool autoIncrementRule) {
        if (descriptor.nullable == 1) return nullBit ? Choice::Null : Choice::Value;
        if (descriptor.hasDefault == 1) {
            return autoIncrementRule && descriptor.autoIncrement == 1 ? Choice::Null
                                                                      : Choice::Value;
        }
        return Choice::Empty;
    };
    const auto pick = [&](Choice c, const std::string& value) -> std::string {
        if (c == Choice::Null) return "NULL";
        if (c == Choice::Empty) return {};
        return value;
    };

    switch (typeCode) {
        // The integer types. The widths do not follow the order of the codes: 9 is MEDIUMINT with
        // 3 bytes, while 3 is INT with 4.
        case 1:
        case 2:
        case 9:
        case 3:
        case 8: {
            const std::size_t width = typeCode == 1   ? 1
                                      : typeCode == 2 ? 2
                                      : typeCode == 9 ? 3
                                      : typeCode == 3 ? 4
                                                      : 8;
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(width);
            return pick(choose(true),
                        IntegerText(LittleEndian(b), width, IsUnsigned(descriptor.signText)));
        }
        case 4:
        case 5: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(typeCode == 4 ? 4 : 8);
            double value = 0;
            if (typeCode == 4) {
                float f = 0;
                const auto raw = static_cast<std::uint32_t>(LittleEndian(b));
                // Copies the bit pattern instead of converting the number. The bytes were put
                // together by LittleEndian, so the result does not depend on the host's byte
                // order. "%f" then prints six decimals, 1.5 as "1.500000".
                std::memcpy(&f, &raw, sizeof f);
                value = f;
            } else {
                const std::uint64_t raw = LittleEndian(b);
                std::memcpy(&value, &raw, sizeof value);
            }
            return pick(choose(true), platform::Format("%f", value));
        }
        case 0:
        case 254:
        case kTypeBinary: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(descriptor.length);
            return pick(choose(false), CharacterText(b, b.size()));
        }
        case 15:
        case 253:
        case kTypeVarbinary: {
            // The binary variant keeps the form of the code it was stored under.
            const std::uint8_t form =
                typeCode == kTypeVarbinary ? descriptor.storedTypeCode : typeCode;
            // Only form 15 in the newer layout carries a length in front of the text; otherwise
            // the prefix is 0 bytes and consume(0) leaves the cursor alone.
            const bool prefixed = !elevenByteLayout && form == 15;
            const std::size_t prefix = prefixed ? (descriptor.length < 256 ? 1 : 2) : 0;
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto lengthBytes = consume(prefix);
            const std::size_t stored =
                prefixed ? static_cast<std::size_t>(LittleEndian(lengthBytes)) : descriptor.length;
            // The whole declared length is consumed, however short the text is. A field of length
            // 10 holding "abc" takes 1 + 10 bytes, of which 3 are kept; a stored length above the
            // field's is cut to it.
            const auto b = consume(descriptor.length);
            return pick(choose(false), CharacterText(b, std::min<std::size_t>(stored, b.size())));
        }
        case 247:
        case 248: {
            // The result is the stored number, not a member name: the index for an ENUM, the bit
            // mask for a SET.
            const std::size_t width = EnumSetStorageSize(typeCode == 247, descriptor.packFlagsLow);
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(width);
            return pick(choose(false),
                        platform::Format("%llu", static_cast<unsigned long long>(LittleEndian(b))));
        }
        case 16: {
            // BIT(L): L / 8 whole bytes in the record, big-endian; a MyISAM
            // table keeps the L mod 8 odd bits in the null area right after the
            // column's own null bit, an engine that stores BIT as bytes keeps
            // all (L + 7) / 8 bytes in the record.
            ++w.m_bitColumnsSeen;
            const bool asBytes = (descriptor.packFlagsHigh & 0x10) != 0;
            const unsigned length = descriptor.length;
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            std::uint64_t high = 0;
            unsigned oddBits = 0;
            if (!asBytes) {
                oddBits = length % 8;
                // Must be read after the null bit is taken, so that it points at the first odd bit
                // and not at the null bit.
                const std::uint64_t first = nextBitPosition();
                for (unsigned k = 0; k < oddBits; ++k) high |= std::uint64_t(bitAt(first + k)) << k;
                // The odd bits count as used, or the next nullable column would take one of them
                // as its null bit.
                w.m_nullBitIndex += oddBits;
            }
            const std::size_t width = asBytes ? (length + 7) / 8 : length / 8;
            const auto b = consume(width);
            std::uint64_t value = BigEndian(b.data(), std::min<std::size_t>(b.size(), 8));
            // The odd bits are the highest of the value. BIT(10) has 2 odd bits and 1 whole byte:
            // odd bits 01 with byte 0x03 give 0x103, or 259. The width test avoids shifting a
            // 64-bit number by 64.
            if (oddBits != 0 && width < 8) value |= high << (8 * width);
            return pick(choose(false),
                        platform::Format("%llu", static_cast<unsigned long long>(value)));
        }
        case 249:
        case kTypeTinyBlobBinary:
        case 252:
        case kTypeBlobBinary:
        case 250:
        case kTypeMediumBlobBinary:
        case 251:
        case kTypeLongBlobBinary:
        case kFrmTypeJson: {
            // The row holds a length of 1 to 4 bytes plus an 8-byte pointer, not the contents, so
            // these bytes are only stepped over.
            const std::size_t width = (typeCode == 249 || typeCode == kTypeTinyBlobBinary)     ? 9
                                      : (typeCode == 252 || typeCode == kTypeBlobBinary)       ? 10
                                      : (typeCode == 250 || typeCode == kTypeMediumBlobBinary) ? 11
                                                                                               : 12;  // LONGBLOB, JSON
            consume(width);
            if (descriptor.nullable == 1) {
                // The bit's value does not affect the result, but it has to be taken to keep the
                // following columns aligned.
                takeNullBit();
                return "NULL";
            }
            return {};
        }
        case 7: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(4);
            return pick(choose(false),
                        FormatTimestampSeconds(static_cast<std::uint32_t>(LittleEndian(b))));
        }
        case 10:
        case 14: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(3);
            return pick(choose(false), FormatFrmDate(static_cast<std::uint32_t>(LittleEndian(b))));
        }
        case 11: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(3);
            std::int32_t v = static_cast<std::int32_t>(LittleEndian(b));
            // Extends the sign from 24 bits: 0xFFFFFB becomes -5, which reads as "-0:00:05".
            if (v & 0x800000) v -= 0x1000000;
            return pick(choose(false), FormatFrmTime(v));
        }
        case 12: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(8);
            // DEFAULT CURRENT_TIMESTAMP (MySQL 5.6.5 on) has no fixed value:
            // it reads as a TIMESTAMP's zero default does.
            if (descriptor.defaultIsNow) return pick(choose(false), {});
            return pick(choose(false),
                        FormatFrmDatetime(static_cast<std::int64_t>(LittleEndian(b))));
        }
        case 13: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(1);
            return pick(choose(false), FormatFrmYear(b[0], descriptor.length));
        }
        case 246: {
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            // For this type the descriptor's length is the precision. The width must match what
            // the decoder works out from the same two numbers.
            const std::size_t width = FrmDecimalSize(descriptor.length, descriptor.decimals);
            const auto b = consume(width);
            return pick(choose(false), DecodeFrmDecimal(b.data(), b.size(), descriptor.length,
                                                        descriptor.decimals));
        }
        case 17: {  // TIMESTAMP of MySQL 5.6: big-endian seconds, then the fraction
            const int fsp = FractionDigits(typeCode, descriptor.length);
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const auto b = consume(4 + static_cast<std::size_t>(FractionBytes(fsp)));
            const std::uint64_t seconds = BigEndian(b.data(), 4);
            std::uint32_t micro = 0;
            const std::size_t fb = static_cast<std::size_t>(FractionBytes(fsp));
            const std::uint64_t frac = BigEndian(b.data() + 4, fb);
            // Brings the fraction to microseconds. One byte counts hundredths, so 12 is 120000;
            // two bytes count ten-thousandths, so 1234 is 123400; three bytes are microseconds
            // already.
            micro = static_cast<std::uint32_t>(fb == 1   ? frac * 10000
                                               : fb == 2 ? frac * 100
                                                         : frac);
            // As with the older TIMESTAMP, an all-zero value gives an empty text; a fraction alone
            // is enough to have it printed.
            const std::string text =
                seconds == 0 && micro == 0 ? "" : TimestampText(seconds, FractionText(micro, fsp));
            return pick(choose(false), text);
        }
        case 18: {  // DATETIME of MySQL 5.6: 40 packed bits, then the fraction
            const int fsp = FractionDigits(typeCode, descriptor.length);
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const std::size_t fb = static_cast<std::size_t>(FractionBytes(fsp));
            const auto b = consume(5 + fb);
            // Comes after the null bit and the bytes have been taken, so the cursors are right for
            // the next column.
            if (descriptor.defaultIsNow) return pick(choose(false), {});
            // The stored number is offset by 2^39 so that values sort as plain bytes; subtracting
            // it restores the sign.
            const std::int64_t intPart =
                static_cast<std::int64_t>(BigEndian(b.data(), 5)) - 0x8000000000LL;
            const std::uint64_t frac = BigEndian(b.data() + 5, fb);
            const auto micro = static_cast<std::uint32_t>(fb == 1   ? frac * 10000
                                                          : fb == 2 ? frac * 100
                                                                    : frac);
            const std::uint64_t p = static_cast<std::uint64_t>(intPart < 0 ? -intPart : intPart);
            // Year and month share 17 bits as year * 13 + month, leaving room for month 0. 26198
            // is 2015 * 13 + 3, so 2015-03. Below them are 5 bits of day, 5 of hour, 6 of minute
            // and 6 of second.
            const std::uint64_t ym = (p >> 22) & 0x1FFFF;
            const std::string text = platform::Format(
                "%s%04llu-%02llu-%02llu %02llu:%02llu:%02llu", intPart < 0 ? "-" : "",
                static_cast<unsigned long long>(ym / 13), static_cast<unsigned long long>(ym % 13),
                static_cast<unsigned long long>((p >> 17) & 31),
                static_cast<unsigned long long>((p >> 12) & 31),
                static_cast<unsigned long long>((p >> 6) & 63),
                static_cast<unsigned long long>(p & 63));
            return pick(choose(false), text + FractionText(micro, fsp));
        }
        case 19: {  // TIME of MySQL 5.6: 24 packed bits (48 with 5 or 6 digits)
            const int fsp = FractionDigits(typeCode, descriptor.length);
            if (descriptor.nullable == 1) nullBit = takeNullBit();
            const std::size_t fb = static_cast<std::size_t>(FractionBytes(fsp));
            const auto b = consume(3 + fb);
            std::int64_t packedTime = 0;  // (hms bits << 24) + microseconds
            // With 5 or 6 digits, time and microseconds form a single 48-bit number with one
            // offset, so no separate fix of the fraction is needed.
            if (fb == 3) {
                packedTime = static_cast<std::int64_t>(BigEndian(b.data(), 6)) - 0x800000000000LL;
            } else {
                std::int64_t intPart = static_cast<std::int64_t>(BigEndian(b.data(), 3)) - 0x800000;
                std::int64_t frac = static_cast<std::int64_t>(BigEndian(b.data() + 3, fb));
                // A negative time with a fraction has its integer part rounded down and its
                // fraction stored as a complement. For -1.50 s with two digits, intPart is -2 and
                // frac 0xCE (206); they become -1 and 206 - 256 = -50, so both parts carry the
                // same sign.
                if (intPart < 0 && frac != 0) {
                    ++intPart;
                    frac -= fb == 1 ? 0x100 : 0x10000;
                }
                // Multiplies instead of shifting because intPart may be negative.
                packedTime = intPart * (std::int64_t{1} << 24) + frac * (fb == 1   ? 10000
                                                                         : fb == 2 ? 100
                                                                                   : 0);
            }
            const bool negative = packedTime < 0;
            // Splitting the absolute value gives plain digits for every part; the sign is put in
            // front separately. The low 24 bits are microseconds, and above them are 10 bits of
            // hours, 6 of minutes and 6 of seconds.
            const std::uint64_t p = static_cast<std::uint64_t>(negative ? -packedTime : packedTime);
            const std::uint64_t hms = p >> 24;
            const auto micro = static_cast<std::uint32_t>(p % (1 << 24));
            const std::string text =
                platform::Format("%s%02llu:%02llu:%02llu", negative ? "-" : "",
                                 static_cast<unsigned long long>((hms >> 12) % 1024),
                                 static_cast<unsigned long long>((hms >> 6) % 64),
                                 static_cast<unsigned long long>(hms % 64));
            return pick(choose(false), text + FractionText(micro, fsp));
        }
        default:
            // Spatial columns occupy 12 bytes like a LONGBLOB and are handled the same way: step
            // over the bytes, take the null bit, show no value.
            if (typeCode == 255 || (typeCode >= kTypeGeometry && typeCode <= kTypeGeometry + 7)) {
                consume(12);
                if (descriptor.nullable == 1) {
                    takeNullBit();
                    return "NULL";
                }
                return {};
            }
            // MYSQL_TYPE_NULL and unknown codes hold nothing in the record.
            return {};
    }
}
