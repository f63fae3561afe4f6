// Typed values, comparison, LIKE and the stored forms of values. See sql_values.h.
#include "statements/sql_values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/text.h"

namespace sql {

namespace {

using i128 = __int128;

// A signed 128-bit integer holds values up to about 1.7 * 10^38, so any number of 38 digits fits
// but one of 39 may not. ParseNumberLiteral stops collecting digits at this count, and RoundExact
// takes it as the largest power of ten it may ask Pow10 for.
constexpr int kMaxExactDigits = 38;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's characters, so it is valid only as long as they are. Text
// of blanks alone gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The product is not checked for overflow, so n must not exceed kMaxExactDigits. RoundExact tests
// this before it calls.
i128 Pow10(int n) {
    i128 r = 1;
    for (int i = 0; i < n; ++i) r *= 10;
    return r;
}

// mantissa * 10^n without overflow, or false.
bool ScaleUp(i128 mantissa, int n, i128& out) {
    // After a failure `out` holds a half-scaled product, so a caller may use it only when the
    // result is true. With n at zero or below the loop does not run and the mantissa passes
    // through unchanged.
    out = mantissa;
    for (int i = 0; i < n; ++i) {
        if (__builtin_mul_overflow(out, static_cast<i128>(10), &out)) return false;
    }
    return true;
}

std::string I128ToString(i128 v) {
    if (v == 0) return "0";
    const bool negative = v < 0;
    std::string digits;
    // Work on the negative side so the smallest value needs no special case.
    i128 n = negative ? v : -v;
    // Digits come out lowest first. The remainder of a negative number is zero or negative, hence
    // the subtraction from '0': -42 gives '2', then '4', then the sign, and reading the string
    // backwards yields "-42".
    while (n != 0) {
        digits.push_back(static_cast<char>('0' - static_cast<int>(n % 10)));
        n /= 10;
    }
    if (negative) digits.push_back('-');
    return std::string(digits.rbegin(), digits.rend());
}

// Places the decimal point by counting `scale` digits from the right. The sign is taken off first
// so that it is not counted as a digit, and put back at the end.
std::string ExactToString(i128 mantissa, int scale) {
    const bool negative = mantissa < 0;
    std::string digits = I128ToString(mantissa);
    if (negative) digits.erase(0, 1);
    if (scale > 0) {
        // The number needs at least one digit before the point, so short ones are padded with
        // zeros. For mantissa -5 and scale 3, "5" gets three zeros to become "0005", the point
        // goes in at index 1, and the result is "-0.005". Zero with scale 2 becomes "0.00".
        if (static_cast<int>(digits.size()) <= scale)
            digits.insert(0, static_cast<std::size_t>(scale - static_cast<int>(digits.size()) + 1),
                          '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

// The server writes exponents without a plus sign or leading zeros: 1e+05
// becomes 1e5, 1e-05 becomes 1e-5.
static std::string TidyExponent(std::string s) {
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        neg = exp[0] == '-';
        exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + exp;
}

// Shortest text that reads back as the same double (at most 17 digits), in the
// server's style: no "+" and no leading zeros in the exponent.
std::string FormatApprox(long double value, int maxDigits = 17) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The search below compares doubles, so the value is narrowed first; digits that only a long
    // double could hold are dropped here.
    const double d = static_cast<double>(value);
    // Beyond a double's range the value has no digits to show.
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    int precision = 1;
    // Tries one digit more each time until the text reads back as the same double. The test on
    // maxDigits comes first so that the loop also ends with text in the buffer when no shorter
    // form matched.
    for (; precision <= maxDigits; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (precision == maxDigits || std::strtod(buf, nullptr) == d) break;
    }
    // Whole numbers below 10^15 are written out, not in exponent form.
    const int exponent = d == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(d))));
    // Few digits can be enough for a large number, and %g then picks exponent form. 1200000 reads
    // back correctly at precision 2 as "1.2e+06"; its exponent 6 is not below 2, so it is printed
    // again with 7 digits as "1200000".
    if (exponent >= precision && exponent < 15)
        std::snprintf(buf, sizeof buf, "%.*g", exponent + 1, d);
    return TidyExponent(buf);
}

std::string FormatFloatColumn(long double value) {
    // A FLOAT column shows six significant digits.
    const float f = static_cast<float>(value);
    char buf[64];
    // The value has been narrowed to single precision by now, so the digits shown are those of the
    // float. 1234567 prints as "1.23457e+06" and is tidied to "1.23457e6".
    std::snprintf(buf, sizeof buf, "%.6g", static_cast<double>(f));
    return TidyExponent(buf);
}

// Round an exact value to `scale` digits, half away from zero.
bool RoundExact(i128 mantissa, int fromScale, int toScale, i128& out) {
    // Going to the same or a larger scale only appends zeros, and this is the one path that can
    // fail, when the scaled mantissa no longer fits.
    if (toScale >= fromScale) return ScaleUp(mantissa, toScale - fromScale, out);
    const int drop = fromScale - toScale;
    // The mantissa is below 1.8 * 10^38, so dividing it by 10^39 or more leaves less than half a
    // unit, which rounds to zero. Returning early also keeps Pow10 within its range.
    if (drop > kMaxExactDigits) {
        out = 0;
        return true;
    }
    const i128 div = Pow10(drop);
    // Division truncates toward zero and the remainder takes the sign of the mantissa, so each
    // sign has its own test below. Dropping two digits of 12350 gives q 123 and r 50, which
    // reaches half of 100 and becomes 124; -12350 becomes -124, and 12345 stays at 123.
    i128 q = mantissa / div;
    const i128 r = mantissa % div;
    const i128 half = div / 2;
    if (r >= half && r > 0) ++q;
    if (r <= -half && r < 0) --q;
    out = q;
    return true;
}

// ---- UTF-8 and collation weights ----------------------------------------------

std::uint32_t DecodeOne(std::string_view s, std::size_t& i) {
    // The caller must make sure that i is inside the text. Every path moves i forward by at least
    // one byte, so loops that call this until the end of the text do finish.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int extra = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return c;  // a stray byte stands for itself
    }
    // A sequence cut off by the end of the text is not decoded. Its lead byte stands alone and the
    // bytes after it are read again as characters of their own, as happens below for a wrong
    // continuation byte.
    if (i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return c;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Weight of a code point under the default case-insensitive collation: letters
// of either case weigh the same; Latin-1 accented letters weigh as their base.
std::uint32_t Weight(std::uint32_t cp) {
    if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
    if (cp >= 0xC0 && cp <= 0xFF) {
        // One entry for each code point from 0xC0 to 0xFF, plus the terminator. The string is
        // broken after \xC6 because a hex escape takes in every hex digit that follows, and the
        // next letter, C, is one. Letters without a plain base, such as \xD8, weigh as their own
        // upper-case code.
        static constexpr char kLatin1[64 + 1] =
            "AAAAAA\xC6"
            "CEEEEIIII\xD0"
            "NOOOOO\xD7\xD8"
            "UUUUY\xDE"
            "S"
            "AAAAAA\xC6"
            "CEEEEIIII\xD0"
            "NOOOOO\xF7\xD8"
            "UUUUY\xDE"
            "Y";
        // Plain char may be signed. Without the cast an entry such as \xC6 would turn negative and
        // widen to a huge weight.
        return static_cast<unsigned char>(kLatin1[cp - 0xC0]);
    }
    if (cp >= 0x100 && cp <= 0x17F) {
        // These letters fold to a plain base letter and must be tested before the pair rules
        // below, which would give them the weight of a neighbouring code point.
        if (cp == 0x130 || cp == 0x131) return 'I';
        if (cp == 0x178) return 'Y';
        if (cp == 0x17F) return 'S';
        // Upper and lower case are neighbours in this block, but which comes first varies. In
        // these two ranges the capital is odd, so 0x13A weighs as 0x139; in the ranges handled
        // next it is even, so 0x101 weighs as 0x100. The accent is kept, so such letters do not
        // equal their unaccented base.
        if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E))
            return (cp % 2 == 0) ? cp - 1 : cp;
        if (cp <= 0x137 || (cp >= 0x14A && cp <= 0x177)) return cp & ~1u;
        return cp;
    }
    // Greek capitals lie 32 below the small letters. Final sigma 0x3C2 has no capital at that
    // distance, so it is given the weight of capital sigma 0x3A3, the same as ordinary small
    // sigma.
    if (cp >= 0x3B1 && cp <= 0x3C9) return cp == 0x3C2 ? 0x3A3 : cp - 32;
    // Basic Cyrillic small letters lie 32 above their capitals, while those from 0x450 lie 80
    // above theirs, hence two separate offsets.
    if (cp >= 0x430 && cp <= 0x44F) return cp - 32;
    if (cp >= 0x450 && cp <= 0x45F) return cp - 80;
    return cp;
}

std::vector<std::uint32_t> Weights(std::string_view s, bool binary) {
    std::vector<std::uint32_t> out;
    out.reserve(s.size());
    // Binary text is weighed byte by byte, so one weight is one byte here but one code point in
    // the other branch. LikeMatch has to build its pattern in the same units.
    if (binary) {
        for (char c : s) out.push_back(static_cast<unsigned char>(c));
        return out;
    }
    std::size_t i = 0;
    while (i < s.size()) out.push_back(Weight(DecodeOne(s, i)));
    return out;
}

// ---- temporal parsing ----------------------------------------------------------

struct Moment {
    bool negative = false;
    long year = 0, month = 0, day = 0;
    // For a duration the hour is not bound to a day: ParseTimeText adds whole days to it and lets
    // it reach 838.
    long hour = 0, minute = 0, second = 0;
    long micro = 0;  // fraction as microseconds
    bool hasDate = false, hasTime = false;
};

// Reads up to `maxDigits` digits; false when none.
bool ReadDigits(std::string_view s, std::size_t& i, long& out, std::size_t& count,
                std::size_t maxDigits = 18) {
    out = 0;
    count = 0;
    // Digits beyond the limit stay unread at i. Callers depend on that: whatever they test next
    // then meets a digit instead of the separator or end they want, and the text is refused.
    while (i < s.size() && IsDigit(s[i]) && count < maxDigits) {
        out = out * 10 + (s[i] - '0');
        ++i;
        ++count;
    }
    return count > 0;
}

long Fraction(std::string_view s, std::size_t& i) {
    // Microseconds of the digits at i; more than six digits are cut.
    long micro = 0;
    int n = 0;
    while (i < s.size() && IsDigit(s[i])) {
        // Digits past the sixth are skipped, not rounded, but i still moves over them so that
        // callers can check that the text ends there. "5" becomes 500000 and "1234567" becomes
        // 123456; no digits at all give 0.
        if (n < 6) {
            micro = micro * 10 + (s[i] - '0');
            ++n;
        }
        ++i;
    }
    while (n < 6) {
        micro *= 10;
        ++n;
    }
    return micro;
}

long ExpandYear(long year, std::size_t digits) {
    // The number of digits written decides, not the value: "20" is 2020 and "70" is 1970, while
    // "0020" stays year 20.
    if (digits <= 2) return year < 70 ? 2000 + year : 1900 + year;
    return year;
}

bool ValidDate(const Moment& m) {
    // Month and day may be zero, so zero dates such as 0000-00-00 are accepted. The day is held to
    // 31 whatever the month.
    return m.month >= 0 && m.month <= 12 && m.day >= 0 && m.day <= 31 && m.year <= 9999;
}
bool ValidClock(const Moment& m) {
    return m.hour <= 23 && m.minute <= 59 && m.second <= 59;
}

// Reads an unbroken run of digits, whose length alone tells the layout: 14 or 8 digits start with
// a four-digit year, 12 or 6 with a two-digit one. A failure can leave `m` partly filled, so
// ParseDateTimeText clears it before it tries the punctuated form.
bool ParseDigitsOnly(std::string_view s, Moment& m) {
    std::size_t dot = s.find('.');
    std::string_view digits = s.substr(0, dot);
    for (char c : digits) {
        if (!IsDigit(c)) return false;
    }
    auto num = [&](std::size_t pos, std::size_t len) {
        long v = 0;
        for (std::size_t k = 0; k < len; ++k) v = v * 10 + (digits[pos + k] - '0');
        return v;
    };
    const std::size_t n = digits.size();
    if (n == 14 || n == 8) {
        m.year = num(0, 4);
        m.month = num(4, 2);
        m.day = num(6, 2);
    } else if (n == 12 || n == 6) {
        m.year = ExpandYear(num(0, 2), 2);
        m.month = num(2, 2);
        m.day = num(4, 2);
    } else {
        return false;
    }
    m.hasDate = true;
    if (n == 14 || n == 12) {
        // The clock is the last six digits in both long layouts. "200105102030" has 12 digits, so
        // t is 6, and the text reads as 2020-01-05 10:20:30.
        const std::size_t t = n - 6;
        m.hour = num(t, 2);
        m.minute = num(t + 2, 2);
        m.second = num(t + 4, 2);
        m.hasTime = true;
        if (dot != std::string_view::npos) {
            std::size_t i = dot + 1;
            m.micro = Fraction(s, i);
            if (i != s.size()) return false;
        }
    } else if (dot != std::string_view::npos) {
        // A fraction is allowed only after a clock, so a bare date followed by a point is refused.
        return false;
    }
    return ValidDate(m) && ValidClock(m);
}

bool IsDatePunct(char c) {
    return c == '-' || c == '/' || c == '.' || c == ':' || c == '_' || c == '\\' || c == '^' ||
           c == '@';
}

// A date, or a date and a time: "2020-1-5", "20-01-05 10:20", "2020/01/05T10:20:30.5",
// "20200105", "20200105102030".
bool ParseDateTimeText(std::string_view text, Moment& m) {
    m = Moment{};
    const std::string_view s = TrimBlanks(text);
    if (s.empty()) return false;
    if (ParseDigitsOnly(s, m)) return true;
    m = Moment{};
    std::size_t i = 0;
    long v = 0;
    std::size_t count = 0;
    if (!ReadDigits(s, i, v, count, 4)) return false;
    // The year takes at most four digits; a fifth one means that this is not a punctuated date.
    if (i < s.size() && IsDigit(s[i])) return false;
    const std::size_t yearDigits = count;
    m.year = ExpandYear(v, yearDigits);
    if (i >= s.size() || !IsDatePunct(s[i])) return false;
    ++i;
    if (!ReadDigits(s, i, m.month, count, 2)) return false;
    if (i >= s.size() || !IsDatePunct(s[i])) return false;
    ++i;
    if (!ReadDigits(s, i, m.day, count, 2)) return false;
    m.hasDate = true;
    // A date alone is complete and leaves hasTime false, which is how ParseTimeText tells it from
    // a full date and time.
    if (i == s.size()) return ValidDate(m);
    if (s[i] == 'T' || s[i] == 't') {
        ++i;
    } else if (IsBlank(s[i])) {
        while (i < s.size() && IsBlank(s[i])) ++i;
    } else {
        return false;
    }
    if (!ReadDigits(s, i, m.hour, count, 2)) return false;
    m.hasTime = true;
    // Minutes, seconds and fraction are optional, each only after the one before it, so
    // "2020-01-05 10" means ten o'clock. Parts left out keep the zeros of the fresh Moment.
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!ReadDigits(s, i, m.minute, count, 2)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!ReadDigits(s, i, m.second, count, 2)) return false;
            if (i < s.size() && s[i] == '.') {
                ++i;
                m.micro = Fraction(s, i);
            }
        }
    }
    // Anything left over, such as a time zone suffix, refuses the whole text.
    if (i != s.size()) return false;
    return ValidDate(m) && ValidClock(m);
}

// A time of day or a duration: "10:20:30", "1:2", "-838:59:59", "2 10:00",
// "102030", "30", "10:20:30.25"; a datetime gives its time part.
bool ParseTimeText(std::string_view text, Moment& m) {
    m = Moment{};
    std::string_view s = TrimBlanks(text);
    if (s.empty()) return false;
    // A full date and time is tried first, and hasTime must be set because six digits can also
    // read as a date. "101112" parses as 2010-11-12 without a clock, so it falls through and is
    // read below as the time 10:11:12.
    if (ParseDateTimeText(s, m) && m.hasTime) return true;
    m = Moment{};
    std::size_t i = 0;
    if (s[0] == '-') {
        m.negative = true;
        ++i;
    }
    long first = 0;
    std::size_t count = 0;
    if (!ReadDigits(s, i, first, count, 9)) return false;
    long days = 0;
    if (i < s.size() && IsBlank(s[i])) {
        // A number followed by a blank is a count of days, and the hours come after it. "2 10:00"
        // gives days 2 and hour 10, and the sum further down makes that 58 hours.
        days = first;
        while (i < s.size() && IsBlank(s[i])) ++i;
        if (!ReadDigits(s, i, first, count, 3)) return false;
    }
    if (i < s.size() && s[i] == ':') {
        m.hour = first;
        ++i;
        if (!ReadDigits(s, i, m.minute, count, 2)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!ReadDigits(s, i, m.second, count, 2)) return false;
        }
    } else if (days == 0) {
        // hhmmss, mmss or ss
        m.second = first % 100;
        m.minute = (first / 100) % 100;
        // The digits are taken from the right in pairs: 101112 gives second 12, minute 11 and hour
        // 10, while a lone 30 is thirty seconds.
        m.hour = first / 10000;
    } else {
        // After a nonzero day count a bare number means hours, so "2 10" is 58:00:00.
        m.hour = first;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        m.micro = Fraction(s, i);
    }
    if (i != s.size()) return false;
    m.hour += days * 24;
    m.hasTime = true;
    // The limit of 838 hours is tested after the days have been added, so "34 22", which is 816 +
    // 22, is the longest such form in whole hours that passes.
    return m.minute <= 59 && m.second <= 59 && m.hour <= 838;
}

std::string FractionText(long micro, int fsp) {
    if (fsp <= 0) return {};
    char buf[16];
    // The microseconds are padded to six digits before being cut, or 5000 would read as ".5"
    // instead of ".005". Digits past `fsp` are dropped without rounding, and an fsp above 6 counts
    // as 6.
    std::snprintf(buf, sizeof buf, "%06ld", micro);
    std::string text(1, '.');
    text.append(buf, static_cast<std::size_t>(std::min(fsp, 6)));
    return text;
}

std::string FormatDate(const Moment& m) {
    return platform::Format("%04ld-%02ld-%02ld", m.year, m.month, m.day);
}

std::string FormatDateTime(const Moment& m, int fsp) {
    return platform::Format("%04ld-%02ld-%02ld %02ld:%02ld:%02ld", m.year, m.month, m.day, m.hour,
                            m.minute, m.second) +
           FractionText(m.micro, fsp);
}

std::string FormatTime(const Moment& m, int fsp) {
    // A zero duration carries no sign, so "-00:00:00" and "00:00:00" give the same text.
    // EqualityKey uses this text as the key of a TIME value and needs the two to match.
    const bool zero = m.hour == 0 && m.minute == 0 && m.second == 0 && m.micro == 0;
    return platform::Format("%s%02ld:%02ld:%02ld", (m.negative && !zero) ? "-" : "", m.hour,
                            m.minute, m.second) +
           FractionText(m.micro, fsp);
}

// The digits of a number value, as a temporal literal reads them.
std::string NumberDigits(const Value& v) {
    if (v.exact) return ExactToString(v.mantissa, v.scale);
    // FormatApprox writes whole numbers below 10^15 in full, so an approximate value of 14 digits
    // still comes out as the plain digit run that ParseDigitsOnly can read.
    return FormatApprox(v.approx);
}

}  // namespace

// ---- column types ---------------------------------------------------------------

bool ColumnType::IsNumeric() const {
    // YEAR counts as a number here and not as a temporal type, so LoadStored gives it a numeric
    // value and Compare treats it as one. BIT is not numeric; its values are loaded as byte
    // strings.
    return family == TypeFamily::Integer || family == TypeFamily::Decimal ||
           family == TypeFamily::Float || family == TypeFamily::Double ||
           family == TypeFamily::Year;
}
bool ColumnType::IsTemporal() const {
    return family == TypeFamily::Date || family == TypeFamily::DateTime ||
           family == TypeFamily::Timestamp || family == TypeFamily::Time;
}
bool ColumnType::IsBinary() const {
    return family == TypeFamily::Binary || family == TypeFamily::VarBinary ||
           family == TypeFamily::Bit;
}

// Walks the type text word by word, collecting a base name, the first group in parentheses and the
// unsigned flag. It then looks up the family and works out length and scale, which mean different
// things from family to family. A type that is not in the table keeps the default family.
ColumnType ParseColumnType(std::string_view typeText, std::string_view lengthText) {
    ColumnType t;
    const std::string lowered = platform::MakeLower(TrimBlanks(typeText));
    std::string_view s = lowered;
    // Base words up to "(" or an attribute word.
    std::string base;
    std::string args;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        if (i >= s.size()) break;
        if (s[i] == '(') {
            // Counting depth lets the group contain parentheses of its own. If it is never closed,
            // the rest of the text is taken as its content.
            int depth = 0;
            const std::size_t start = i + 1;
            for (; i < s.size(); ++i) {
                if (s[i] == '(') ++depth;
                if (s[i] == ')' && --depth == 0) break;
            }
            // Later groups are skipped over without replacing the first.
            if (args.empty()) args.assign(s.substr(start, (i < s.size() ? i : s.size()) - start));
            if (i < s.size()) ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && !IsBlank(s[j]) && s[j] != '(') ++j;
        const std::string_view word = s.substr(i, j - i);
        if (word == "unsigned") {
            t.isUnsigned = true;
        } else if (word == "signed" || word == "zerofill" || word == "binary" ||
                   word == "national" || word == "varying" || word == "precision") {
            // Second words are folded into the base name so that the table lookup can find it:
            // "double precision" keeps both words, and "character varying" becomes "varchar".
            if (word == "precision" && base == "double") base += " precision";
            if (word == "varying" && (base == "char" || base == "character")) base = "varchar";
        } else if (base.empty()) {
            base.assign(word);
        } else if (args.empty() && base == "long" && (word == "varchar" || word == "varbinary")) {
            base += ' ';
            base.append(word);
        } else {
            break;  // charset, collation and the like
        }
        i = j;
    }
    t.name = base;
    struct Entry {
        const char* name;
        TypeFamily family;
    };
    static constexpr Entry kTypes[] = {
        {"tinyint", TypeFamily::Integer},
        {"smallint", TypeFamily::Integer},
        {"mediumint", TypeFamily::Integer},
        {"middleint", TypeFamily::Integer},
        {"int", TypeFamily::Integer},
        {"integer", TypeFamily::Integer},
        {"bigint", TypeFamily::Integer},
        {"int1", TypeFamily::Integer},
        {"int2", TypeFamily::Integer},
        {"int3", TypeFamily::Integer},
        {"int4", TypeFamily::Integer},
        {"int8", TypeFamily::Integer},
        {"bool", TypeFamily::Integer},
        {"boolean", TypeFamily::Integer},
        {"serial", TypeFamily::Integer},
        {"decimal", TypeFamily::Decimal},
        {"numeric", TypeFamily::Decimal},
        {"dec", TypeFamily::Decimal},
        {"fixed", TypeFamily::Decimal},
        {"float", TypeFamily::Float},
        {"float4", TypeFamily::Float},
        {"double", TypeFamily::Double},
        {"double precision", TypeFamily::Double},
        {"real", TypeFamily::Double},
        {"float8", TypeFamily::Double},
        {"bit", TypeFamily::Bit},
        {"year", TypeFamily::Year},
        {"date", TypeFamily::Date},
        {"datetime", TypeFamily::DateTime},
        {"timestamp", TypeFamily::Timestamp},
        {"time", TypeFamily::Time},
        {"char", TypeFamily::Char},
        {"character", TypeFamily::Char},
        {"nchar", TypeFamily::Char},
        {"varchar", TypeFamily::VarChar},
        {"nvarchar", TypeFamily::VarChar},
        {"varchar2", TypeFamily::VarChar},
        {"tinytext", TypeFamily::VarChar},
        {"text", TypeFamily::VarChar},
        {"mediumtext", TypeFamily::VarChar},
        {"longtext", TypeFamily::VarChar},
        {"long", TypeFamily::VarChar},
        {"long varchar", TypeFamily::VarChar},
        {"json", TypeFamily::VarChar},
        {"binary", TypeFamily::Binary},
        {"varbinary", TypeFamily::VarBinary},
        {"tinyblob", TypeFamily::VarBinary},
        {"blob", TypeFamily::VarBinary},
        {"mediumblob", TypeFamily::VarBinary},
        {"longblob", TypeFamily::VarBinary},
        {"long varbinary", TypeFamily::VarBinary},
        {"enum", TypeFamily::Enum},
        {"set", TypeFamily::Set},
    };
    for (const Entry& e : kTypes) {
        if (base == e.name) {
            t.family = e.family;
            break;
        }
    }
    if (base == "serial") t.isUnsigned = true;

    // M and D: from the type's own parentheses, else from the length text.
    std::string_view sizes = args.empty() ? TrimBlanks(lengthText) : std::string_view(args);
    // The parentheses of an ENUM or SET hold its members, so a digit in them must not be taken for
    // a length.
    if (t.family == TypeFamily::Enum || t.family == TypeFamily::Set) sizes = {};
    // -1 stands for "not given" and has to stay apart from 0, which is a real scale. "10,2" gives
    // m 10 and d 2.
    int m = -1, d = -1;
    sizes = TrimBlanks(sizes);
    if (!sizes.empty() && IsDigit(sizes[0])) {
        const std::size_t comma = sizes.find(',');
        m = platform::ParseInt(sizes.substr(0, comma));
        if (comma != std::string_view::npos) d = platform::ParseInt(sizes.substr(comma + 1));
    }
    t.length = m;
    switch (t.family) {
        case TypeFamily::Decimal:
            // DECIMAL(M) keeps no fraction digits. A bare type with a length
            // text that names no scale leaves the scale unknown: values are
            // then kept at the precision they were written with.
            t.scale = d >= 0 ? d : (!args.empty() ? 0 : -1);
            break;
        // A single number above 24, as in FLOAT(25), makes the column a double, while FLOAT(24)
        // stays single. This holds only for a number in the type's own parentheses, not for one
        // that came from the length text.
        case TypeFamily::Float:
        case TypeFamily::Double:
            // A scale of 31 or more is how definitions say "not fixed".
            t.scale = d >= 0 && d < 31 ? d : -1;
            if (t.family == TypeFamily::Float && d < 0 && m > 24 && !args.empty())
                t.family = TypeFamily::Double;  // float(p)
            break;
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp:
        case TypeFamily::Time: {
            // Width in characters of the value without a fraction: 19 for "2020-01-05 10:20:30"
            // and 10 for "-838:59:59". A length of up to 6 is taken as the number of fraction
            // digits, a larger one as a full width. 23 for a DATETIME gives 23 - 19 - 1 = 3
            // digits, the last one subtracted being the point.
            const int base19 = t.family == TypeFamily::Time ? 10 : 19;
            if (m < 0) {
                t.scale = 0;
            } else if (m <= 6) {
                t.scale = m;
            } else {
                t.scale = m > base19 ? std::min(6, m - base19 - 1) : 0;
            }
            // The length has been turned into a scale by now and is cleared so that it is not read
            // as a size as well.
            t.length = -1;
            break;
        }
        default:
            break;
    }
    return t;
}

// ---- values ---------------------------------------------------------------------

Value Value::MakeString(std::string text, bool binary) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(text);
    v.binary = binary;
    return v;
}

Value Value::MakeInteger(std::int64_t n) {
    return MakeExact(n, 0);
}

Value Value::MakeExact(__int128 mantissa, int scale) {
    Value v;
    v.kind = Kind::Number;
    v.exact = true;
    v.mantissa = mantissa;
    v.scale = scale;
    // The approximate form is filled in for exact values too. Comparison and arithmetic can then
    // fall back on it when the 128-bit path overflows, with no conversion at that point.
    v.approx = static_cast<long double>(mantissa) / std::pow(10.0L, scale);
    return v;
}

Value Value::MakeApprox(long double x) {
    Value v;
    v.kind = Kind::Number;
    v.exact = false;
    v.approx = x;
    return v;
}

// The whole text, apart from blanks at its ends, must be a number; for a numeric prefix use
// TextToNumber. `out` is written only on success, so a caller's earlier value survives a failure.
bool ParseNumberLiteral(std::string_view text, Value& out) {
    std::string_view s = TrimBlanks(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    i128 mantissa = 0;
    int digits = 0, scale = 0;
    bool any = false, overflow = false, dot = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (IsDigit(c)) {
            any = true;
            // Leading zeros after the point still count toward the scale. "0.05" skips the first
            // zero, counts the second for scale 1, then takes the 5 for mantissa 5 and scale 2.
            if (digits == 0 && c == '0') {
                if (dot) ++scale;
                continue;  // leading zeros do not count against the exact digits
            }
            if (digits >= kMaxExactDigits) {
                // From here on the mantissa is incomplete. The flag makes sure that it is dropped
                // and the number is read again from the text as an approximate one.
                overflow = true;
            } else {
                mantissa = mantissa * 10 + (c - '0');
                ++digits;
            }
            if (dot) ++scale;
        } else if (c == '.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // An exponent mark without digits, as in "1e" or "1e+", makes the text no number at all.
        if (j >= s.size() || !IsDigit(s[j])) return false;
        while (j < s.size() && IsDigit(s[j])) ++j;
        i = j;
        exponent = true;
    }
    if (i != s.size()) return false;
    // Any exponent makes the value approximate, even where it is whole, so 1e2 and 100 are the
    // same number but only the second is exact. The text is copied for strtold because a view need
    // not end in a null character.
    if (exponent || overflow) {
        out = Value::MakeApprox(std::strtold(std::string(s).c_str(), nullptr));
        return true;
    }
    out = Value::MakeExact(negative ? -mantissa : mantissa, scale);
    return true;
}

// Finds the longest numeric start of the text and ignores what follows: "12abc" is 12 and "abc" is
// 0. It does not fail, which suits comparison and arithmetic, where any string has to yield a
// number.
Value TextToNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::size_t j = i;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t digitsStart = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j < text.size() && text[j] == '.') {
        ++j;
        while (j < text.size() && IsDigit(text[j])) ++j;
    }
    // Covers text without a digit at the start, including a lone sign or a lone point, before the
    // parser is asked to read it.
    if (j == digitsStart || (j == digitsStart + 1 && text[digitsStart] == '.'))
        return Value::MakeInteger(0);
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        // The exponent is taken in only when a digit follows it, so "12e" and "12e+" still give
        // 12.
        if (k < text.size() && IsDigit(text[k])) {
            while (k < text.size() && IsDigit(text[k])) ++k;
            j = k;
        }
    }
    Value v;
    if (ParseNumberLiteral(text.substr(i, j - i), v)) {
        // Text beyond a double's range converts to the largest double, as
        // the server converts it.
        constexpr long double kLargest = std::numeric_limits<double>::max();
        if (!v.exact && std::fabs(v.approx) > kLargest) v.approx = v.approx < 0 ? -kLargest : kLargest;
        return v;
    }
    return Value::MakeInteger(0);
}

Value ToNumber(const Value& v) {
    if (v.kind == Value::Kind::Number || v.kind == Value::Kind::Null) return v;
    // A row has no numeric value, so it turns into NULL.
    if (v.kind == Value::Kind::Row) return Value::MakeNull();
    Value n = TextToNumber(v.text);
    return n;
}

std::string ToText(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            // This is ordinary text, the same as for a string that spells NULL. A caller for which
            // the two differ must test IsNull first, as StoreValue does.
            return "NULL";
        case Value::Kind::String:
            return v.text;
        case Value::Kind::Number:
            return v.exact ? ExactToString(v.mantissa, v.scale) : FormatApprox(v.approx);
        case Value::Kind::Row:
            return {};
    }
    return {};
}

int CompareText(std::string_view a, std::string_view b, bool binary) {
    if (binary) {
        // The comparison may return any negative or positive number; it is reduced to -1, 0 or 1
        // like the other results. Trailing spaces count in binary text but are dropped below for
        // other text.
        const int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Both sides are decoded one character at a time because equal characters may differ in
        // byte length: an accented Latin-1 letter takes two bytes and its base letter one, yet
        // they weigh the same.
        const std::uint32_t wa = Weight(DecodeOne(a, i));
        const std::uint32_t wb = Weight(DecodeOne(b, j));
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<std::uint32_t> FirstCodePoint(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    return DecodeOne(text, i);
}

// Turns the pattern into a list of literals and wildcards, then walks the text once, going back to
// the latest % on a mismatch. Trailing spaces count here, unlike in CompareText.
bool LikeMatch(std::string_view text, std::string_view pattern, std::optional<std::uint32_t> escape,
               bool binary) {
    enum : std::uint8_t { kLiteral, kOne, kMany };
    struct Item {
        std::uint8_t kind;
        std::uint32_t weight;
    };
    std::vector<Item> p;
    p.reserve(pattern.size());
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::uint32_t cp =
            binary ? static_cast<unsigned char>(pattern[i++]) : DecodeOne(pattern, i);
        // The character after an escape is literal even when it is % or _. An escape at the very
        // end of the pattern has nothing to act on and is treated like any other character.
        if (escape && cp == *escape && i < pattern.size()) {
            const std::uint32_t next =
                binary ? static_cast<unsigned char>(pattern[i++]) : DecodeOne(pattern, i);
            p.push_back({kLiteral, binary ? next : Weight(next)});
        } else if (cp == '%') {
            // A run of % matches the same as one, so it is stored as one item.
            if (p.empty() || p.back().kind != kMany) p.push_back({kMany, 0});
        } else if (cp == '_') {
            p.push_back({kOne, 0});
        } else {
            p.push_back({kLiteral, binary ? cp : Weight(cp)});
        }
    }
    const std::vector<std::uint32_t> t = Weights(text, binary);
    std::size_t ti = 0, pi = 0;
    std::size_t starP = SIZE_MAX, starT = 0;
    while (ti < t.size()) {
        if (pi < p.size()) {
            if (p[pi].kind == kMany) {
                // Remembers the item after the % and the text position where it started, with the
                // % matching nothing at first. Only the latest % needs remembering, since letting
                // an earlier one take more text could not help a later part match.
                starP = ++pi;
                starT = ti;
                continue;
            }
            if (p[pi].kind == kOne || p[pi].weight == t[ti]) {
                ++pi;
                ++ti;
                continue;
            }
        }
        if (starP == SIZE_MAX) return false;
        // The latest % takes one more character and matching starts again after it. For "aab"
        // against "%ab", the first a matches, b fails on the second a, and the retry from position
        // 1 matches to the end.
        pi = starP;
        ti = ++starT;
    }
    while (pi < p.size() && p[pi].kind == kMany) ++pi;
    // The text is used up, so the pattern matches only if nothing but % was left in it.
    return pi == p.size();
}

namespace {

// The family two values are compared in when one of them comes from a
// temporal column: TIME with TIME, otherwise as date and time.
const ColumnType* TemporalSide(const Value& a, const Value& b) {
    if (a.column && a.column->IsTemporal()) return a.column;
    if (b.column && b.column->IsTemporal()) return b.column;
    return nullptr;
}

int CompareExact(const Value& a, const Value& b, bool& ok) {
    ok = true;
    // Both mantissas are brought to the larger scale so that they can be compared as integers: 1.5
    // and 1.50 become 150 and 150. When `ok` is false the returned 0 does not mean equal, and
    // CompareNumbers uses the approximate values instead.
    const int s = std::max(a.scale, b.scale);
    i128 x, y;
    if (!ScaleUp(a.mantissa, s - a.scale, x) || !ScaleUp(b.mantissa, s - b.scale, y)) {
        ok = false;
        return 0;
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareNumbers(const Value& a, const Value& b) {
    if (a.exact && b.exact) {
        bool ok = false;
        const int c = CompareExact(a, b, ok);
        if (ok) return c;
    }
    return a.approx < b.approx ? -1 : (a.approx > b.approx ? 1 : 0);
}

}  // namespace

std::optional<int> Compare(const Value& a, const Value& b) {
    // No value means that the comparison is unknown, as in SQL, and must not be taken for "not
    // equal".
    if (a.IsNull() || b.IsNull()) return std::nullopt;
    if (a.kind == Value::Kind::Row || b.kind == Value::Kind::Row) return std::nullopt;
    if (const ColumnType* t = TemporalSide(a, b)) {
        ColumnType common = *t;
        // A side without a temporal column does not stop a TIME comparison; it is read the way the
        // other side's column needs. A DATE, DATETIME or TIMESTAMP column on either side makes it
        // a date comparison.
        const bool bothTime =
            (!a.column || !a.column->IsTemporal() || a.column->family == TypeFamily::Time) &&
            (!b.column || !b.column->IsTemporal() || b.column->family == TypeFamily::Time);
        common.family = bothTime ? TypeFamily::Time : TypeFamily::DateTime;
        // Six fraction digits keep everything a Moment holds, so values from columns of different
        // precision are not cut before they are compared.
        common.scale = 6;
        const auto ca = CanonicalTemporal(common, a);
        const auto cb = CanonicalTemporal(common, b);
        if (ca && cb) {
            if (common.family == TypeFamily::Time) {
                // Durations may be negative or above 99 hours: compare as numbers.
                Moment ma, mb;
                ParseTimeText(*ca, ma);
                ParseTimeText(*cb, mb);
                const long double xa =
                    (ma.hour * 3600.0L + ma.minute * 60 + ma.second + ma.micro / 1e6L) *
                    (ma.negative ? -1 : 1);
                const long double xb =
                    (mb.hour * 3600.0L + mb.minute * 60 + mb.second + mb.micro / 1e6L) *
                    (mb.negative ? -1 : 1);
                return xa < xb ? -1 : (xa > xb ? 1 : 0);
            }
            // The date text has fixed width with the largest unit first, so byte order is also
            // order in time. If either side could not be read as a date or time, control goes on
            // to the numeric and text rules below.
            return CompareText(*ca, *cb, true);
        }
    }
    if (a.kind == Value::Kind::Number || b.kind == Value::Kind::Number) {
        // One number is enough to make the comparison numeric, so the string '12abc' equals 12.
        return CompareNumbers(ToNumber(a), ToNumber(b));
    }
    return CompareText(a.text, b.text, a.binary || b.binary);
}

// ---- arithmetic -----------------------------------------------------------------

namespace {

bool BothExact(const Value& a, const Value& b) {
    return a.exact && b.exact;
}

}  // namespace

Value Add(const Value& x, const Value& y) {
    if (x.IsNull() || y.IsNull()) return Value::MakeNull();
    const Value a = ToNumber(x), b = ToNumber(y);
    if (BothExact(a, b)) {
        // Adding 1.5 and 0.25 works at scale 2: 150 + 25 = 175, or 1.75. If scaling or the sum
        // overflows, the approximate values are added instead.
        const int s = std::max(a.scale, b.scale);
        i128 p, q, r;
        if (ScaleUp(a.mantissa, s - a.scale, p) && ScaleUp(b.mantissa, s - b.scale, q) &&
            !__builtin_add_overflow(p, q, &r))
            return Value::MakeExact(r, s);
    }
    return Value::MakeApprox(a.approx + b.approx);
}

Value Negate(const Value& x) {
    if (x.IsNull()) return x;
    const Value a = ToNumber(x);
    if (a.exact) return Value::MakeExact(-a.mantissa, a.scale);
    return Value::MakeApprox(-a.approx);
}

Value Subtract(const Value& x, const Value& y) {
    if (x.IsNull() || y.IsNull()) return Value::MakeNull();
    return Add(x, Negate(y));
}

Value Multiply(const Value& x, const Value& y) {
    if (x.IsNull() || y.IsNull()) return Value::MakeNull();
    const Value a = ToNumber(x), b = ToNumber(y);
    // Scales add up in a product: 1.5 * 0.25 is 15 * 25 = 375 at scale 3, or 0.375. A result with
    // more than 30 fraction digits, or one that overflows, is computed approximately.
    if (BothExact(a, b) && a.scale + b.scale <= 30) {
        i128 r;
        if (!__builtin_mul_overflow(a.mantissa, b.mantissa, &r))
            return Value::MakeExact(r, a.scale + b.scale);
    }
    return Value::MakeApprox(a.approx * b.approx);
}

Value Divide(const Value& x, const Value& y) {
    if (x.IsNull() || y.IsNull()) return Value::MakeNull();
    const Value a = ToNumber(x), b = ToNumber(y);
    // A zero divisor gives NULL, not an error. For an exact divisor the mantissa decides.
    if (b.approx == 0 && (!b.exact || b.mantissa == 0)) return Value::MakeNull();
    if (BothExact(a, b)) {
        // The quotient keeps four more fraction digits than the dividend.
        const int rs = a.scale + 4;
        // The dividend is multiplied by ten to the power of the divisor's scale, which cancels
        // that scale, and by 10^5 for the four extra digits and the rounding digit. For 2 / 3,
        // 200000 / 3 is 66666; its last digit 6 rounds 6666 up to 6667, stored at scale 4 as
        // 0.6667.
        i128 num;
        if (ScaleUp(a.mantissa, 4 + b.scale + 1, num)) {
            i128 q = num / b.mantissa;
            // q carries one extra digit for rounding half away from zero.
            const i128 last = q % 10;
            q /= 10;
            if (last >= 5) ++q;
            if (last <= -5) --q;
            return Value::MakeExact(q, rs);
        }
    }
    return Value::MakeApprox(a.approx / b.approx);
}

// DIV and MOD: NULL for a NULL operand or a zero divisor; exact operands are
// brought to one scale and combined as integers, others as doubles.
template <class Exact, class Approx>
Value DivideLike(const Value& x, const Value& y, Exact exact, Approx approx) {
    if (x.IsNull() || y.IsNull()) return Value::MakeNull();
    const Value a = ToNumber(x), b = ToNumber(y);
    if (b.approx == 0 && (!b.exact || b.mantissa == 0)) return Value::MakeNull();
    if (BothExact(a, b)) {
        // With both operands at one scale the scale cancels in a quotient but stays with a
        // remainder, which is why it is passed to `exact`. For 7.5 and 2 the integers are 75 and
        // 20: DIV gives 3 at scale 0, MOD gives 15 at scale 1, or 1.5.
        const int s = std::max(a.scale, b.scale);
        i128 p, q;
        if (ScaleUp(a.mantissa, s - a.scale, p) && ScaleUp(b.mantissa, s - b.scale, q) && q != 0)
            return exact(p, q, s);
    }
    return Value::MakeApprox(approx(a.approx, b.approx));
}

Value IntegerDivide(const Value& x, const Value& y) {
    return DivideLike(
        x, y, [](i128 p, i128 q, int) { return Value::MakeExact(p / q, 0); },
        [](auto a, auto b) { return std::trunc(a / b); });
}

Value Modulo(const Value& x, const Value& y) {
    // The remainder takes the sign of the dividend on both paths, so -7 MOD 3 is -1.
    return DivideLike(
        x, y, [](i128 p, i128 q, int s) { return Value::MakeExact(p % q, s); },
        [](auto a, auto b) { return std::fmod(a, b); });
}

// ---- equality keys ----------------------------------------------------------------

std::optional<std::string> EqualityKey(const ColumnType& column, const Value& v) {
    // Builds text that is the same for values which count as equal in this column, so that
    // equality can be tested on the key alone. No result means that the value has no such key; it
    // does not say that nothing equals it.
    if (v.IsNull() || v.kind == Value::Kind::Row) return std::nullopt;
    switch (column.family) {
        case TypeFamily::Integer:
        case TypeFamily::Decimal:
        case TypeFamily::Year: {
            const Value n = ToNumber(v);
            if (!n.exact) return std::nullopt;
            // The exact value without surplus fraction zeros: 1.50 and 1.5 are one key.
            i128 m = n.mantissa;
            int scale = n.scale;
            // Only zeros after the point are removed: 150 at scale 2 becomes 15 at scale 1, but a
            // plain 100 stays as it is. Zero at any scale ends up as "0".
            while (scale > 0 && m % 10 == 0) {
                m /= 10;
                --scale;
            }
            return ExactToString(m, scale);
        }
        case TypeFamily::Date:
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp:
        case TypeFamily::Time: {
            // A value that came from a column of another family gets no key, since the two would
            // not be read by the same rules. A plain literal is read by the rules of this column.
            if (v.column && v.column->family != column.family) return std::nullopt;
            ColumnType common = column;
            // Dates are keyed as date and time, so '2020-01-05' and '2020-01-05 00:00:00' share
            // one key.
            common.family =
                column.family == TypeFamily::Time ? TypeFamily::Time : TypeFamily::DateTime;
            common.scale = 6;
            return CanonicalTemporal(common, v);
        }
        case TypeFamily::Char:
        case TypeFamily::VarChar:
        case TypeFamily::Enum:
        case TypeFamily::Set: {
            // A number is compared with text numerically, and '1', '01' and '1.0' all equal 1, so
            // no single text key would serve. Binary strings compare by byte and not by weight.
            if (v.kind != Value::Kind::String || v.binary) return std::nullopt;
            std::string_view s = v.text;
            while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
            std::string key;
            std::size_t i = 0;
            while (i < s.size()) {
                // The key follows the rules of CompareText: trailing spaces are gone and each
                // character is replaced by its weight, so "abc " and "ABC" agree. Four bytes for
                // every weight keep the boundaries fixed, so different sequences of weights cannot
                // produce the same key.
                const std::uint32_t w = Weight(DecodeOne(s, i));
                for (int shift = 24; shift >= 0; shift -= 8)
                    key.push_back(static_cast<char>((w >> shift) & 0xFF));
            }
            return key;
        }
        case TypeFamily::Binary:
        case TypeFamily::VarBinary:
        case TypeFamily::Bit:
            if (v.kind != Value::Kind::String) return std::nullopt;
            return v.text;
        default:
            return std::nullopt;
    }
}

// ---- stored forms ---------------------------------------------------------------

std::optional<std::string> RoundDecimalText(std::string_view text, int scale) {
    Value v;
    if (!ParseNumberLiteral(text, v)) return std::nullopt;
    // Exponent form ends up here. 1e2 is printed as "100", which parses as exact and can be
    // rounded in decimal. A number such as 1e20 keeps its exponent when printed, so it is written
    // out directly with a fixed number of fraction digits.
    if (!v.exact) {
        // Approximate: go through the shortest text of the double.
        if (!ParseNumberLiteral(FormatApprox(v.approx), v) || !v.exact) {
            char buf[512];
            std::snprintf(buf, sizeof buf, "%.*Lf", std::max(0, std::min(scale, 60)), v.approx);
            return std::string(buf);
        }
    }
    if (scale < 0) {
        // No scale known: the number as the server would print it, without
        // surplus leading zeros.
        return ExactToString(v.mantissa, v.scale);
    }
    i128 rounded;
    // Fails only when the scaled mantissa would overflow. Rounding works on decimal digits, so
    // 1.005 at scale 2 becomes 1.01 without the error a binary fraction would bring in.
    if (!RoundExact(v.mantissa, v.scale, scale, rounded)) return std::nullopt;
    return ExactToString(rounded, scale);
}

std::optional<std::string> CanonicalTemporal(const ColumnType& type, const Value& v) {
    if (v.IsNull() || v.kind == Value::Kind::Row) return std::nullopt;
    // A number is read through its digits, so 20200105 means the same date as the string
    // '20200105'.
    const std::string text = v.kind == Value::Kind::Number ? NumberDigits(v) : v.text;
    Moment m;
    switch (type.family) {
        case TypeFamily::Year: {
            const std::string_view s = TrimBlanks(text);
            Value n;
            if (ParseNumberLiteral(s, n) && n.exact && n.scale == 0) {
                const long long y = static_cast<long long>(n.mantissa);
                std::size_t digits = s.size();
                if (!s.empty() && (s[0] == '-' || s[0] == '+')) --digits;
                // Zero depends on how it was written: the number 0 and strings of three or more
                // digits such as '000' give year 0000, while '0' and '00' count as two-digit years
                // and give 2000. That is why the digits are counted without the sign.
                if (y == 0) return (v.kind == Value::Kind::Number || digits >= 3) ? "0000" : "2000";
                if (y > 0 && y < 100)
                    return platform::Format("%04lld", y < 70 ? 2000 + y : 1900 + y);
                if (y >= 1901 && y <= 2155) return platform::Format("%04lld", y);
                return std::nullopt;
            }
            if (ParseDateTimeText(s, m)) return platform::Format("%04ld", m.year);
            return std::nullopt;
        }
        case TypeFamily::Date:
            // Any time of day in the text is parsed and must be valid, but it is dropped from the
            // result.
            if (!ParseDateTimeText(text, m)) return std::nullopt;
            return FormatDate(m);
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp:
            if (!ParseDateTimeText(text, m)) return std::nullopt;
            return FormatDateTime(m, std::max(0, type.scale));
        case TypeFamily::Time:
            if (!ParseTimeText(text, m)) return std::nullopt;
            return FormatTime(m, std::max(0, type.scale));
        default:
            return std::nullopt;
    }
}

// Turns a value into the text kept for a column of this type. NULL gives no value. A value that
// the type cannot take is not refused: its own text is stored instead.
std::optional<std::string> StoreValue(const ColumnType& type, const Value& v) {
    if (v.IsNull()) return std::nullopt;
    if (v.kind == Value::Kind::Row) return std::string();
    const std::string asText = ToText(v);
    switch (type.family) {
        case TypeFamily::Unknown:
        case TypeFamily::VarChar:
        case TypeFamily::VarBinary:
        case TypeFamily::Enum:
        case TypeFamily::Set:
            return asText;
        case TypeFamily::Bit: {
            // A number sets the bits of its value: the bytes kept are those of
            // the value, high byte first, as a bit literal's are.
            i128 r = 0;
            const bool whole = v.kind == Value::Kind::Number && v.exact &&
                               RoundExact(v.mantissa, v.scale, 0, r);
            // Negative values and those above 64 bits are kept as text, as is anything that was
            // not an exact number. Fractions have been rounded to a whole number by this point.
            if (!whole || r < 0 || r > static_cast<i128>(~std::uint64_t{0})) return asText;
            std::string bytes;
            // The loop body runs at least once, so zero yields one zero byte. 258 inserts byte 2
            // first and then byte 1 in front of it, giving the bytes 1, 2.
            do {
                bytes.insert(bytes.begin(), static_cast<char>(static_cast<unsigned>(r & 0xFF)));
                r >>= 8;
            } while (r > 0);
            return bytes;
        }
        case TypeFamily::Char: {
            // Spaces at the end of a CHAR value are not kept, so 'ab ' and 'ab' are stored alike.
            std::string s = asText;
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        }
        case TypeFamily::Binary: {
            std::string s = asText;
            // A short value is filled up with zero bytes to the declared length. Without a known
            // length, or with one above 255, it is stored as it is.
            if (type.length > 0 && s.size() < static_cast<std::size_t>(type.length) &&
                type.length <= 255)
                s.append(static_cast<std::size_t>(type.length) - s.size(), '\0');
            return s;
        }
        case TypeFamily::Integer:
        case TypeFamily::Decimal:
        case TypeFamily::Float:
        case TypeFamily::Double: {
            Value n = v;
            // A string must be a number as a whole to be converted. '12abc' is stored unchanged
            // here, although TextToNumber would read it as 12 in an expression.
            if (v.kind == Value::Kind::String && !ParseNumberLiteral(v.text, n)) return v.text;
            if (type.family == TypeFamily::Integer) {
                if (n.exact) {
                    i128 r;
                    // Fractions round half away from zero, so 2.5 is stored as 3 and -2.5 as -3.
                    if (RoundExact(n.mantissa, n.scale, 0, r)) return I128ToString(r);
                }
                // Values written with an exponent take this path: 1e3 is approximate and comes out
                // as "1000". From 10^30 up, the original text is kept.
                const long double r = std::round(n.approx);
                if (std::fabs(r) < 1e30L) return FormatApprox(r, 30);
                return asText;
            }
            // A FLOAT or DOUBLE declared with a scale is stored in fixed-point form like a
            // DECIMAL. A DECIMAL of unknown scale passes a negative one on, which leaves the
            // digits as written.
            if (type.family == TypeFamily::Decimal || type.scale >= 0) {
                const std::string digits =
                    n.exact ? ExactToString(n.mantissa, n.scale) : FormatApprox(n.approx);
                if (auto r = RoundDecimalText(digits, type.scale)) {
                    // The printed path of RoundDecimalText can leave a sign on nothing: -1e-20 at
                    // scale 2 comes back as "-0.00" and is stored as "0.00".
                    if (type.scale >= 0 && r->size() > 1 && (*r)[0] == '-') {
                        // No negative zero in a fixed-point column.
                        bool zero = true;
                        for (char c : *r) zero = zero && (c == '-' || c == '0' || c == '.');
                        if (zero) r->erase(0, 1);
                    }
                    return r;
                }
                return asText;
            }
            if (type.family == TypeFamily::Float) return FormatFloatColumn(n.approx);
            return FormatApprox(static_cast<double>(n.approx));
        }
        case TypeFamily::Year:
        case TypeFamily::Date:
        case TypeFamily::DateTime:
        case TypeFamily::Timestamp:
        case TypeFamily::Time:
            if (auto c = CanonicalTemporal(type, v)) return c;
            return asText;
    }
    return asText;
}

// The value keeps a pointer to `type`, so the column type must outlive it. Compare and EqualityKey
// use that pointer to choose their rules.
Value LoadStored(const ColumnType& type, const std::string& text, bool isNull) {
    if (isNull) return Value::MakeNull();
    Value v;
    // Numeric text becomes a number. If a numeric column holds text that does not parse, as
    // StoreValue can leave there, it is loaded as a string and not lost.
    if (type.IsNumeric() && ParseNumberLiteral(text, v)) {
        v.column = &type;
        return v;
    }
    v = Value::MakeString(text, type.IsBinary());
    v.column = &type;
    return v;
}

}  // namespace sql
