#include "redo/innodb_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "binlog/bit_field.h"
#include "platform/text.h"

namespace innodb {
namespace {

constexpr int kDigitsPerGroup = 9;
constexpr int kGroupBytes[kDigitsPerGroup] = {0, 1, 1, 2, 2, 3, 3, 4, 4};

// Exactly n bytes of a stored value: zero bytes in front of a short one, the
// last n of a long one.
std::vector<std::uint8_t> Exactly(Bytes stored, std::size_t n) {
    std::vector<std::uint8_t> out(n, 0);
    const std::size_t take = std::min(n, stored.size());
    std::copy(stored.end() - static_cast<std::ptrdiff_t>(take), stored.end(),
              out.end() - static_cast<std::ptrdiff_t>(take));
    return out;
}

std::uint64_t BigEndian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

int ClampFsp(int fsp) {
    return std::clamp(fsp, 0, 6);
}

std::string FractionText(std::uint32_t micros, int digits) {
    if (digits <= 0) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%06u", micros % 1000000u);
    std::string out = ".";
    out.append(text, static_cast<std::size_t>(std::min(digits, 6)));
    return out;
}

// Fraction bytes of the packed temporals scaled to microseconds.
std::uint32_t FractionMicros(const std::uint8_t* p, int bytes) {
    std::uint64_t v = BigEndian(p, static_cast<std::size_t>(bytes));
    if (bytes == 1) v *= 10000;
    if (bytes == 2) v *= 100;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

StoredKind KindOfTypeCode(std::uint8_t code, bool mysql8) {
    if (code == 161) return StoredKind::kBinary;
    if (code == 162) return StoredKind::kVarString;
    if (code >= 163 && code <= 166) return StoredKind::kTextBlob;
    if ((code >= 167 && code <= 174) || code == 255) return StoredKind::kSpatial;
    if (mysql8) {
        switch (code) {
            case 1:
                return StoredKind::kVarString;  // the old DECIMAL: digits as characters
            case 2:
            case 3:
            case 4:
            case 9:
            case 10:
                return StoredKind::kInteger;
            case 5:
                return StoredKind::kFloat;
            case 6:
                return StoredKind::kDouble;
            case 7:
                return StoredKind::kNoValue;
            case 8:
                return StoredKind::kOldTimestamp;
            case 11:
            case 15:
                return StoredKind::kDate;
            case 12:
                return StoredKind::kOldTime;
            case 13:
                return StoredKind::kOldDateTime;
            case 14:
                return StoredKind::kYear;
            case 16:
            case 28:
                return StoredKind::kVarString;
            case 17:
                return StoredKind::kBit;
            case 18:
                return StoredKind::kTimestamp2;
            case 19:
                return StoredKind::kDateTime2;
            case 20:
                return StoredKind::kTime2;
            case 21:
                return StoredKind::kDecimal;
            case 22:
                return StoredKind::kEnum;
            case 23:
                return StoredKind::kSet;
            case 24:
            case 25:
            case 26:
            case 27:
                return StoredKind::kTextBlob;
            case 29:
                return StoredKind::kChar;
            case 30:
                return StoredKind::kSpatial;
            case 31:
                return StoredKind::kJson;
            default:
                return StoredKind::kUnknown;
        }
    }
    switch (code) {
        case 0:
            return StoredKind::kVarString;  // the old DECIMAL: digits as characters
        case 1:
        case 2:
        case 3:
        case 8:
        case 9:
            return StoredKind::kInteger;
        case 4:
            return StoredKind::kFloat;
        case 5:
            return StoredKind::kDouble;
        case 6:
            return StoredKind::kNoValue;
        case 7:
            return StoredKind::kOldTimestamp;
        case 10:
        case 14:
            return StoredKind::kDate;
        case 11:
            return StoredKind::kOldTime;
        case 12:
            return StoredKind::kOldDateTime;
        case 13:
            return StoredKind::kYear;
        case 15:
        case 253:
            return StoredKind::kVarString;
        case 16:
            return StoredKind::kBit;
        case 17:
            return StoredKind::kTimestamp2;
        case 18:
            return StoredKind::kDateTime2;
        case 19:
            return StoredKind::kTime2;
        case 245:
            return StoredKind::kJson;
        case 246:
            return StoredKind::kDecimal;
        case 247:
            return StoredKind::kEnum;
        case 248:
            return StoredKind::kSet;
        case 249:
        case 250:
        case 251:
        case 252:
            return StoredKind::kTextBlob;
        case 254:
            return StoredKind::kChar;
        default:
            return StoredKind::kUnknown;
    }
}

int IntegerWidth(std::uint8_t code, bool mysql8) {
    if (mysql8) {
        switch (code) {
            case 2:
                return 1;
            case 3:
                return 2;
            case 10:
                return 3;
            case 4:
                return 4;
            case 9:
                return 8;
            default:
                return 0;
        }
    }
    switch (code) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 9:
            return 3;
        case 3:
            return 4;
        case 8:
            return 8;
        default:
            return 0;
    }
}

int DecimalBytes(int precision, int scale) {
    precision = std::max(0, precision);
    scale = std::max(0, scale);
    const int integerDigits = precision >= scale ? precision - scale : 0;
    return 4 * (integerDigits / kDigitsPerGroup) + kGroupBytes[integerDigits % kDigitsPerGroup] +
           4 * (scale / kDigitsPerGroup) + kGroupBytes[scale % kDigitsPerGroup];
}

int FractionBytes(int fractionDigits) {
    return (ClampFsp(fractionDigits) + 1) / 2;
}

int BitBytes(int bits) {
    return bits <= 0 ? 0 : (bits + 7) / 8;
}

std::uint64_t BigEndianNumber(Bytes stored) {
    const std::size_t n = std::min<std::size_t>(8, stored.size());
    return BigEndian(stored.data() + (stored.size() - n), n);
}

std::string IntegerText(Bytes stored, bool isUnsigned) {
    const std::size_t width = std::clamp<std::size_t>(stored.size(), 1, 8);
    const std::vector<std::uint8_t> b = Exactly(stored, width);
    std::uint64_t v = BigEndian(b.data(), width);
    if (isUnsigned) return std::to_string(v);
    // Signed: the stored number is the value plus 2^(bits-1), so every stored
    // number has its value, zero bytes the type's minimum included.
    const unsigned bits = static_cast<unsigned>(8 * width);
    const std::uint64_t bias = std::uint64_t{1} << (bits - 1);
    if (v >= bias) return std::to_string(v - bias);
    std::string out = "-";
    out += std::to_string(bias - v);
    return out;
}

std::string YearText(std::uint8_t stored, std::uint16_t width) {
    // The zero year is written as the server writes it: a quoted "0" would
    // be read back as the year 2000.
    std::string year = stored == 0 ? "0000" : std::to_string(1900 + stored);
    if (width > 0 && width < year.size()) year = year.substr(year.size() - width);
    return year;
}

namespace {

// The shortest digits that read back as `value` (std::to_chars gives them),
// laid out as plain decimals or, far from 1, with an exponent.
template <class T>
std::string ShortestText(T value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    const bool negative = text.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') digits.push_back(text[i]);
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    std::string out = negative ? "-" : "";
    if (exponent >= -6 && exponent < 21) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() < whole) digits.append(whole - digits.size(), '0');
            out += digits.substr(0, whole);
            if (digits.size() > whole) {
                out += '.';
                out.append(digits, whole);
            }
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
}

}  // namespace

std::string FloatText(Bytes stored) {
    const std::vector<std::uint8_t> b = Exactly(stored, 4);
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | b[static_cast<std::size_t>(i)];
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return FloatValueText(value);
}

std::string DoubleText(Bytes stored) {
    const std::vector<std::uint8_t> b = Exactly(stored, 8);
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[static_cast<std::size_t>(i)];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return DoubleValueText(value);
}

std::string FloatValueText(float value) {
    return ShortestText(value);
}

std::string DoubleValueText(double value) {
    return ShortestText(value);
}

namespace {

// `v` in decimal digits, at least `width` of them (zeros in front), appended:
// what printf's "%0*llu" writes.
void AppendDigits(std::string& out, std::uint64_t v, int width) {
    // Written from the last digit back, then appended in one piece.
    char digits[24];
    char* const end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (end - p < width && p > digits) *--p = '0';
    out.append(p, static_cast<std::size_t>(end - p));
}

}  // namespace

std::string DecimalText(Bytes stored, int precision, int scale) {
    std::string out;
    DecimalTextInto(stored, precision, scale, out);
    return out;
}

void DecimalTextInto(Bytes stored, int precision, int scale, std::string& out) {
    out.clear();
    precision = std::max(0, precision);
    scale = std::max(0, scale);
    const int integerDigits = precision >= scale ? precision - scale : 0;
    const int total = DecimalBytes(precision, scale);
    if (total == 0) {
        out = "0";
        return;
    }
    // The stored bytes, right-aligned in `total` (zeros in front of a short
    // value); held on the stack for every width a column can declare.
    std::uint8_t small[64];
    std::vector<std::uint8_t> large;
    std::uint8_t* bytes = small;
    if (static_cast<std::size_t>(total) > sizeof small) {
        large.resize(static_cast<std::size_t>(total));
        bytes = large.data();
    }
    {
        const std::size_t n = static_cast<std::size_t>(total);
        const std::size_t take = std::min(n, stored.size());
        std::fill(bytes, bytes + (n - take), std::uint8_t{0});
        std::copy(stored.end() - static_cast<std::ptrdiff_t>(take), stored.end(),
                  bytes + (n - take));
    }
    const bool negative = (bytes[0] & 0x80) == 0;
    if (negative)
        for (int k = 0; k < total; ++k) bytes[k] = static_cast<std::uint8_t>(~bytes[k]);
    bytes[0] ^= 0x80;
    std::size_t at = 0;
    auto group = [&](int n) {
        const std::uint64_t v = BigEndian(bytes + at, static_cast<std::size_t>(n));
        at += static_cast<std::size_t>(n);
        return v;
    };
    out.reserve(static_cast<std::size_t>(precision) + 3);
    if (negative) out += '-';
    const std::size_t integerStart = out.size();
    const int leading = kGroupBytes[integerDigits % kDigitsPerGroup];
    if (leading > 0) AppendDigits(out, group(leading), 1);
    for (int g = 0; g < integerDigits / kDigitsPerGroup; ++g) AppendDigits(out, group(4), 9);
    // The integer part without its leading zeros; "0" when nothing is left.
    const std::size_t firstDigit = out.find_first_not_of('0', integerStart);
    if (firstDigit == std::string::npos) {
        out.resize(integerStart);
        out += '0';
    } else {
        out.erase(integerStart, firstDigit - integerStart);
    }
    if (scale > 0) {
        out += '.';
        for (int g = 0; g < scale / kDigitsPerGroup; ++g) AppendDigits(out, group(4), 9);
        const int trailing = scale % kDigitsPerGroup;
        if (trailing > 0) AppendDigits(out, group(kGroupBytes[trailing]), trailing);
    }
}

std::string BitText(Bytes stored) {
    if (stored.size() > 8)
        return HexText(
            std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
    const std::uint64_t v = BigEndianNumber(stored);
    return v == 0 ? "FALSE" : v == 1 ? "TRUE" : std::to_string(v);
}

std::string DateText(Bytes stored) {
    const std::vector<std::uint8_t> b = Exactly(stored, 3);
    const std::uint64_t v = BigEndian(b.data(), 3);
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>((v >> 9) & 0x3FFF),
                  static_cast<unsigned>((v >> 5) & 15), static_cast<unsigned>(v & 31));
    return text;
}

std::string UtcTimestampText(std::uint64_t seconds) {
    if (seconds == 0) return "0000-00-00 00:00:00";
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&when, &utc) == nullptr) return "0000-00-00 00:00:00";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

namespace {
std::string TimestampFromParts(std::uint64_t seconds, std::uint32_t micros, int fsp) {
    if (seconds == 0 && micros == 0) return "0000-00-00 00:00:00" + FractionText(0, fsp);
    // A zero second with a fraction is a real time: one microsecond after 1970.
    if (seconds == 0) return "1970-01-01 00:00:00" + FractionText(micros, fsp);
    return UtcTimestampText(seconds) + FractionText(micros, fsp);
}
}  // namespace

std::string TimestampText(Bytes stored) {
    const std::vector<std::uint8_t> b = Exactly(stored, 4);
    return TimestampFromParts(BigEndian(b.data(), 4), 0, 0);
}

std::string Timestamp2Text(Bytes stored, int fsp) {
    fsp = ClampFsp(fsp);
    const int fb = FractionBytes(fsp);
    const std::vector<std::uint8_t> b = Exactly(stored, static_cast<std::size_t>(4 + fb));
    return TimestampFromParts(BigEndian(b.data(), 4), FractionMicros(b.data() + 4, fb), fsp);
}

std::string OldTimeText(Bytes stored) {
    const std::vector<std::uint8_t> b = Exactly(stored, 3);
    const std::int64_t n = static_cast<std::int64_t>(BigEndian(b.data(), 3)) - 0x800000;
    const std::int64_t m = n < 0 ? -n : n;
    char text[48];
    std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld", n < 0 ? "-" : "",
                  static_cast<long long>(m / 10000), static_cast<long long>(m / 100 % 100),
                  static_cast<long long>(m % 100));
    return text;
}

std::string Time2Text(Bytes stored, int fsp) {
    fsp = ClampFsp(fsp);
    const int fb = FractionBytes(fsp);
    const std::vector<std::uint8_t> b = Exactly(stored, static_cast<std::size_t>(3 + fb));
    const std::uint64_t raw = BigEndian(b.data(), 3);
    std::int64_t intPart = static_cast<std::int64_t>(raw) - 0x800000;
    std::int64_t frac = 0;
    if (fb == 3) {
        // Three fraction bytes make one 48-bit number with the integer part.
        const std::uint64_t f = BigEndian(b.data() + 3, 3);
        const std::int64_t packed =
            static_cast<std::int64_t>((raw << 24) | f) - (std::int64_t{0x800000} << 24);
        intPart = packed >= 0 ? packed >> 24 : -((-packed) >> 24);
        frac = packed >= 0 ? packed % (1 << 24) : -((-packed) % (1 << 24));
    } else if (fb > 0) {
        frac = static_cast<std::int64_t>(BigEndian(b.data() + 3, static_cast<std::size_t>(fb)));
        const std::int64_t span = fb == 1 ? 0x100 : 0x10000;
        // A negative time stores its fraction counted back from the next second.
        if (intPart < 0 && frac != 0) {
            ++intPart;
            frac -= span;
        }
        frac *= fb == 1 ? 10000 : 100;
    }
    const bool negative = intPart < 0 || (intPart == 0 && frac < 0);
    const std::uint64_t hms = static_cast<std::uint64_t>(intPart < 0 ? -intPart : intPart);
    const std::uint64_t micros = static_cast<std::uint64_t>(frac < 0 ? -frac : frac);
    char text[64];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(ExtractBitField(hms, 2, 10, 24)),
                  static_cast<unsigned long long>(ExtractBitField(hms, 12, 6, 24)),
                  static_cast<unsigned long long>(ExtractBitField(hms, 18, 6, 24)));
    return text + FractionText(static_cast<std::uint32_t>(micros), fsp);
}

std::string DecimalDateTimeText(std::int64_t number) {
    const bool negative = number < 0;
    std::string t = negative ? std::to_string(-(number + 1) + 1ull) : std::to_string(number);
    std::string fields[5];
    for (int k = 4; k >= 0; --k) {
        std::string piece = t.size() >= 2 ? t.substr(t.size() - 2) : t;
        t.resize(t.size() - piece.size());
        while (piece.size() < 2) piece.insert(piece.begin(), '0');
        fields[k] = piece;
    }
    while (t.size() < 4) t.insert(t.begin(), '0');
    return (negative ? "-" : "") + t + "-" + fields[0] + "-" + fields[1] + " " + fields[2] + ":" +
           fields[3] + ":" + fields[4];
}

std::string OldDateTimeText(Bytes stored) {
    const std::vector<std::uint8_t> b = Exactly(stored, 8);
    std::uint64_t v = BigEndian(b.data(), 8);
    if (v != 0) v ^= std::uint64_t{1} << 63;
    return DecimalDateTimeText(static_cast<std::int64_t>(v));
}

std::string DateTime2Text(Bytes stored, int fsp) {
    fsp = ClampFsp(fsp);
    const int fb = FractionBytes(fsp);
    const std::vector<std::uint8_t> b = Exactly(stored, static_cast<std::size_t>(5 + fb));
    const std::uint64_t raw = BigEndian(b.data(), 5);
    const std::uint64_t yearMonth = ExtractBitField(raw, 1, 17, 40);
    char text[64];
    std::snprintf(text, sizeof text, "%04llu-%02llu-%02llu %02llu:%02llu:%02llu",
                  static_cast<unsigned long long>(yearMonth / 13),
                  static_cast<unsigned long long>(yearMonth % 13),
                  static_cast<unsigned long long>(ExtractBitField(raw, 18, 5, 40)),
                  static_cast<unsigned long long>(ExtractBitField(raw, 23, 5, 40)),
                  static_cast<unsigned long long>(ExtractBitField(raw, 28, 6, 40)),
                  static_cast<unsigned long long>(ExtractBitField(raw, 34, 6, 40)));
    return text + FractionText(FractionMicros(b.data() + 5, fb), fsp);
}

std::string MemberText(const std::string& member) {
    // Members read from a MySQL 8 dictionary keep the quotes of the column
    // definition; the value is what stands between them.
    if (member.size() >= 2 && member.front() == '\'' && member.back() == '\'')
        return platform::Replace(std::string_view(member).substr(1, member.size() - 2), "''", "'");
    return member;
}

std::string EnumText(std::uint64_t number, const std::vector<std::string>& members) {
    if (number == 0 || number > members.size()) return {};
    return MemberText(members[static_cast<std::size_t>(number - 1)]);
}

std::string SetText(std::uint64_t bits, const std::vector<std::string>& members) {
    std::string joined;
    for (std::size_t bit = 0; bit < 64 && bit < members.size(); ++bit) {
        if (((bits >> bit) & 1) == 0) continue;
        if (!joined.empty()) joined += ",";
        joined += MemberText(members[bit]);
    }
    return joined;
}

std::string HexText(std::string_view bytes) {
    if (bytes.empty()) return {};
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out = "0x";
    out.reserve(2 + bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string BinaryText(std::string_view bytes) {
    for (unsigned char b : bytes)
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return HexText(bytes);
    return platform::IsValidUtf8(bytes) ? std::string(bytes) : HexText(bytes);
}

}  // namespace innodb
