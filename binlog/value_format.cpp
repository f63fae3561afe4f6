/*
 * Turns the column values of row images into text for lists and SQL statements. ReadValue picks a
 * reader by the column's real type, moves the ByteReader past the value and sets a form with a
 * text or bytes; integers and VARCHAR texts may take a shorter way. The form then decides how
 * DisplayValue, AppendSqlLiteral and the raw-buffer writers render the value. A row's values lie
 * end to end, so a failed read leaves the rest of the row out of reach. PrepareValueColumn, run
 * once per column, saves comparing type names for each value.
 */
#include "binlog/value_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "binlog/binlog_time.h"
#include "binlog/bit_field.h"
#include "platform/text.h"
#include "redo/innodb_values.h"

namespace {

// Puts a temporal text in quotes, as 2024 becomes '2024'. The word NULL and a text that already
// holds an apostrophe come back as they are, so nothing is quoted twice.
std::string Quoted(const std::string& text) {
    if (text == "NULL" || text.find('\'') != std::string::npos) return text;
    return "'" + text + "'";
}

// Type names compared without regard to case, with no copy made: these run
// for every value of every row listed.
bool IsType(std::string_view t, std::string_view name) {
    // The lengths are compared first, so a name of another length costs no letter comparison.
    return t.size() == name.size() && platform::CompareNoCase(t, name) == 0;
}
bool IsBlobText(std::string_view t) {
    return IsType(t, "blob") || IsType(t, "tinyblob") || IsType(t, "mediumblob") ||
           IsType(t, "longblob");
}
bool IsBinaryText(std::string_view t) {
    return IsType(t, "binary") || IsType(t, "varbinary");
}
// ENUM and SET belong here because their values are shown as member names.
bool IsCharText(std::string_view t) {
    return IsType(t, "char") || IsType(t, "varchar") || IsType(t, "tinytext") ||
           IsType(t, "text") || IsType(t, "mediumtext") || IsType(t, "longtext") ||
           IsType(t, "enum") || IsType(t, "set");
}

// Whether string bytes are binary data: the map's collation when it gives one
// (63 is binary), else the definition's type name.
bool WorkOutBinaryColumn(const ValueColumn& c) {
    // A negative collation means the map gave none; the definition's type name has to decide then.
    if (c.layout.collation >= 0) return c.layout.collation == 63;
    const std::string_view t = c.typeText;
    if (IsBlobText(t) || IsBinaryText(t) || IsType(t, "geometry")) return true;
    if (IsCharText(t)) return false;
    return c.layout.type == kTypeBlob;  // unknown: a BLOB-family column shows by content
}

// A column that went through PrepareValueColumn has the answer stored; for another one it is
// worked out at each call.
bool IsBinaryColumn(const ValueColumn& c) {
    return c.prepared ? c.binaryData : WorkOutBinaryColumn(c);
}

// Valid UTF-8, with plain ASCII (most text) told eight bytes at a time.
bool IsUtf8Text(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        // The first byte outside ASCII ends the quick way, and the full check then runs over the
        // whole text. A text that never gets here is plain ASCII and so valid.
        if ((word & 0x8080808080808080ull) != 0) return platform::IsValidUtf8(bytes);
    }
    for (; i < bytes.size(); ++i)
        if ((static_cast<unsigned char>(bytes[i]) & 0x80) != 0) return platform::IsValidUtf8(bytes);
    return true;
}

// The same for a value, worked out once: its text goes both to the list and
// into the statement.
bool ValueIsUtf8(const BinlogValue& value) {
    // -1 stands for not yet checked. The mark belongs to the present bytes, so whoever refills a
    // value has to reset it, as FormatBinlogValue does.
    if (value.utf8 < 0) value.utf8 = IsUtf8Text(value.bytes) ? 1 : 0;
    return value.utf8 != 0;
}

// Where a value read goes: its form, and its text (numbers and temporal
// values) or its bytes (text and binary values). Both may be one string.
struct ValueOut {
    // Because text and bytes may be the same string, a reader fills the one that suits its form
    // and must not clear the other afterwards.
    ValueForm& form;
    std::string& text;
    std::string& bytes;
};

// The packed temporal, DECIMAL and BIT forms of a row image are the bytes
// InnoDB stores: the shared codec reads them.
bool ReadPacked(ByteReader& r, std::size_t n, std::span<const std::uint8_t>& bytes) {
    return r.ReadBytes(n, bytes);
}

// The result is false in every case, so that a reader's failure can be written as `Read(...) ||
// Fail(...)`. The message starts with the column's type, as in "int value runs past the row".
bool Fail(std::string& error, const ValueColumn& c, const std::string& what) {
    error = TypeTextForLayout(c.layout) + " value " + what;
    return false;
}

[[gnu::always_inline]] inline bool ReadLengthPrefixed(ByteReader& r, std::size_t prefix,
                                                      const ValueColumn& c, ValueOut out,
                                                      std::string& error) {
    std::uint64_t n = 0;
    if (prefix < 1 || prefix > 4)
        return Fail(error, c, "has a length field of " + std::to_string(prefix) + " bytes");
    if (!r.ReadLE(prefix, n)) return Fail(error, c, "length runs past the row");
    // Checked before the bytes are taken, so the ReadBytes below cannot fail and its result may be
    // dropped. A damaged length is caught here, before any copy is made.
    if (n > r.remaining())
        return Fail(error, c, "of " + std::to_string(n) + " bytes runs past the row");
    // The bytes were emptied with the value: appended, the plain copy.
    std::span<const std::uint8_t> bytes;
    (void)r.ReadBytes(static_cast<std::size_t>(n), bytes);
    out.bytes.clear();
    out.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.form = IsBinaryColumn(c) ? ValueForm::kBinary : ValueForm::kText;
    return true;
}

// Two decimal digits of a value below 100, as "%02u" writes it.
char* TwoDigits(char* p, unsigned v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

}  // namespace

// Writes the integer whose low `n` bytes (1 to 8) are in `v`, the bytes above them zero, and
// returns the end of the text; no terminating zero is added. The caller provides room for 20
// characters: the largest unsigned value has 20 digits, the most negative one a sign and 19.
char* WriteIntegerText(char* out, std::uint64_t v, std::size_t n, bool isUnsigned) {
    // Written from the last digit back, two at a time.
    static constexpr char kPairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243"
        "4445464748495051525354555657585960616263646566676869707172737475767778798081828384858687"
        "888990919293949596979899";
    const unsigned bits = static_cast<unsigned>(8 * n);
    std::uint64_t magnitude = v;
    // The top bit of the stored width is the sign. One byte 0xFF gives 256 - 255 = 1 and the text
    // -1; 0x80 gives 256 - 128 = 128 and -128. Eight-byte values need the branch below, as a shift
    // by 64 is undefined.
    if (!isUnsigned && bits < 64 && (v >> (bits - 1)) != 0) {
        // Two's complement of the stored width, the most negative value included.
        magnitude = (std::uint64_t{1} << bits) - v;
        *out++ = '-';
    } else if (!isUnsigned && bits == 64 && (v >> 63) != 0) {
        // The same two's complement in 64-bit arithmetic, where 2^64 itself cannot be held.
        magnitude = ~v + 1;
        *out++ = '-';
    }
    // The count of digits from the count of bits (1233 / 4096 is just over
    // log10 2), one less where the value is below the power of ten found.
    static constexpr std::uint64_t kPowers[] = {1ull,
                                                10ull,
                                                100ull,
                                                1000ull,
                                                10000ull,
                                                100000ull,
                                                1000000ull,
                                                10000000ull,
                                                100000000ull,
                                                1000000000ull,
                                                10000000000ull,
                                                100000000000ull,
                                                1000000000000ull,
                                                10000000000000ull,
                                                100000000000000ull,
                                                1000000000000000ull,
                                                10000000000000000ull,
                                                100000000000000000ull,
                                                1000000000000000000ull,
                                                10000000000000000000ull};
    // Zero would have a bit width of 0 and get no digit; as 1 it gets one. Other digit counts stay
    // the same, since setting the last bit never reaches a higher power of ten.
    const std::uint64_t some = magnitude | 1;
    // For 999 the bit width is 10 and 10 * 1233 >> 12 is 3; 999 is below kPowers[3], so three
    // digits. For 1000 the width is 10 too, but the value reaches kPowers[3], so four. A width of
    // 64 gives 19, the last index of the table.
    const auto power = static_cast<std::size_t>((std::bit_width(some) * 1233) >> 12);
    char* const end = out + power + (some >= kPowers[power] ? 1 : 0);
    char* p = end;
    // 12345 leaves 45 and then 23 in the loop, and the single digit 1 for the end.
    while (magnitude >= 100) {
        const auto pair = static_cast<std::size_t>(magnitude % 100);
        magnitude /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
    }
    if (magnitude >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * magnitude, 2);
    } else {
        *--p = static_cast<char>('0' + magnitude);
    }
    return end;
}

namespace {

void IntegerText(std::uint64_t v, std::size_t n, bool isUnsigned, std::string& text) {
    // Room enough for the 20 characters WriteIntegerText may write.
    char digits[24];
    // Emptied and appended to: the plain copy into the text's kept room.
    text.clear();
    text.append(digits,
                static_cast<std::size_t>(WriteIntegerText(digits, v, n, isUnsigned) - digits));
}

[[gnu::always_inline]] inline bool ReadInteger(ByteReader& r, std::size_t n, bool isUnsigned,
                                               ValueOut out) {
    std::uint64_t v = 0;
    // The form is set only after the read succeeds; the callers have set it to kAbsent, and so it
    // stays on a failure.
    if (!r.ReadLE(n, v)) return false;
    out.form = ValueForm::kNumber;
    IntegerText(v, n, isUnsigned, out.text);
    return true;
}

// The stored width of an integer column's values; 0 for other columns.
std::size_t IntegerWidth(std::uint8_t realType) {
    switch (realType) {
        case kTypeTiny:
            return 1;
        case kTypeShort:
            return 2;
        case kTypeInt24:
            return 3;
        case kTypeLong:
            return 4;
        case kTypeLongLong:
            return 8;
        default:
            return 0;
    }
}

bool ReadTime2(ByteReader& r, int fsp, ValueOut out) {
    std::span<const std::uint8_t> b;
    // Three bytes hold the time itself; the column's fractional digits decide how many more
    // follow. The size must be exact, or the next value would start at a wrong byte.
    if (!ReadPacked(r, 3 + static_cast<std::size_t>(innodb::FractionBytes(fsp)), b)) return false;
    out.form = ValueForm::kTemporal;
    out.text = Quoted(innodb::Time2Text(b, fsp));
    return true;
}

bool ReadDateTime2(ByteReader& r, int fsp, ValueOut out) {
    std::span<const std::uint8_t> b;
    // As for TIME, but five bytes come before the fraction.
    if (!ReadPacked(r, 5 + static_cast<std::size_t>(innodb::FractionBytes(fsp)), b)) return false;
    out.form = ValueForm::kTemporal;
    out.text = Quoted(innodb::DateTime2Text(b, fsp));
    return true;
}

// `packed` chooses between two layouts: four bytes and a fraction, read by the shared codec, or
// the older plain count of seconds in four little-endian bytes.
bool ReadTimestamp(ByteReader& r, bool packed, int fsp, ValueOut out) {
    out.form = ValueForm::kTemporal;
    if (packed) {
        std::span<const std::uint8_t> b;
        if (!ReadPacked(r, 4 + static_cast<std::size_t>(innodb::FractionBytes(fsp)), b)) return false;
        out.text = Quoted(innodb::Timestamp2Text(b, fsp));
        return true;
    }
    std::uint64_t seconds = 0;
    if (!r.ReadLE(4, seconds)) return false;
    out.text = Quoted(innodb::UtcTimestampText(seconds));
    return true;
}

bool ReadEnumOrSet(ByteReader& r, std::size_t width, bool isSet, const ValueColumn& c,
                   ValueOut out) {
    std::uint64_t v = 0;
    if (!r.ReadLE(width, v)) return false;
    if (c.members == nullptr || c.members->empty()) {
        // Without the members only the stored number is known.
        out.form = ValueForm::kNumber;
        out.text = std::to_string(v);
        return true;
    }
    const auto& members = *c.members;
    out.form = ValueForm::kText;
    if (!isSet) {
        // ENUM numbers start at 1, so 1 is members[0], and 0 names no member.
        if (v == 0) {
            out.bytes.clear();  // the server's empty error value
        } else if (v <= members.size()) {
            out.bytes = innodb::MemberText(members[static_cast<std::size_t>(v - 1)]);
        } else {
            // A number past the list cannot be named, as when the definition at hand has fewer
            // members than the logged table; the number itself is kept.
            out.form = ValueForm::kNumber;
            out.text = std::to_string(v);
        }
        return true;
    }
    std::string joined;
    // Bit k stands for members[k]: the value 5 with the members a, b, c gives "a,c". The limit of
    // 64 keeps the shift defined.
    for (std::size_t bit = 0; bit < 64 && bit < members.size(); ++bit) {
        if (((v >> bit) & 1) == 0) continue;
        if (!joined.empty()) joined += ",";
        joined += innodb::MemberText(members[bit]);
    }
    out.bytes = joined;
    return true;
}

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
    // Every backtick doubled; a name has mostly none, and is copied whole.
    std::string quoted;
    // Room for the name and its two delimiters; a doubled backtick may still make the string grow.
    quoted.reserve(name.size() + 2);
    quoted += '`';
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t tick = name.find('`', at);
        if (tick == std::string_view::npos) {
            quoted.append(name.substr(at));
            break;
        }
        // The piece copied includes the backtick found, and the next line adds its double: a`b
        // becomes `a``b`.
        quoted.append(name.substr(at, tick + 1 - at));
        quoted += '`';
        at = tick + 1;
    }
    quoted += '`';
    return quoted;
}

namespace {

// The escape of a byte in a quoted SQL string, or null for a byte that
// stands as it is.
const char* SqlEscape(char c) {
    // Every escape is exactly two bytes long. WriteSqlStringIfUtf8 copies two without looking, and
    // SqlLiteralRoom counts on no more than two bytes of output for a byte of text, so a longer
    // escape would overrun the buffer.
    switch (c) {
        case '\'':
            return "''";
        case '\\':
            return "\\\\";
        case '\0':
            return "\\0";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\x1a':
            return "\\Z";
        default:
            return nullptr;
    }
}

// Whether the eight bytes at `p` hold a control byte, a quote or a backslash:
// most text has none, and is passed over a word at a time.
bool MayNeedEscape(const char* p) {
    // Copied rather than read through a cast pointer, since the text may start at any address.
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const auto below = [&](std::uint64_t x, std::uint64_t n) {
        // Subtracting n from a byte below it borrows and sets the byte's high bit; `& ~x` drops
        // bytes whose high bit was set already, so UTF-8 bytes do not count.
        return ((x - kOnes * n) & ~x & kHigh) != 0;
    };
    // The exclusive or turns the wanted character into a zero byte, the sole value below 1. A tab
    // also answers true though it has no escape, so the callers still look at the single bytes.
    return below(word, 0x20) || below(word ^ (kOnes * '\''), 1) || below(word ^ (kOnes * '\\'), 1);
}

// QuoteSqlString appended to `out`: the runs between escaped bytes are
// copied whole.
void AppendQuotedSqlString(std::string& out, std::string_view bytes, bool utf8) {
    // Declared out here because `text` is a view of it after a conversion, and is used to the end
    // of the function.
    std::string converted;
    std::string_view text = bytes;
    if (!utf8) {
        converted = platform::Windows1252ToUtf8(bytes);
        text = converted;
    }
    // The bytes that are escaped, looked up rather than switched on.
    static const auto kEscaped = [] {
        std::array<bool, 256> escaped{};
        for (int b = 0; b < 256; ++b) escaped[b] = SqlEscape(static_cast<char>(b)) != nullptr;
        return escaped;
    }();
    out += '\'';
    // Start of the bytes not yet copied. For it's the run "it" is copied at the apostrophe, then
    // the two quotes, and the run starts again at s.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (text.size() - i >= 8 && !MayNeedEscape(text.data() + i)) i += 8;
        // Passing whole words may have ended exactly at the end of the text; text[i] must not be
        // read then.
        if (i >= text.size()) break;
        if (!kEscaped[static_cast<unsigned char>(text[i])]) continue;
        out.append(text.data() + run, i - run);
        out += SqlEscape(text[i]);
        run = i + 1;
    }
    // The last run has no escaped byte after it to trigger its copy; for a text without escapes it
    // is the whole text.
    out.append(text.data() + run, text.size() - run);
    out += '\'';
}

void AppendHex(std::string& out, std::string_view bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    const std::size_t at = out.size();
    // Grown once to the final size and then filled in place, so the string's capacity is not
    // checked for each digit.
    out.resize(at + 2 * bytes.size());
    char* p = out.data() + at;
    for (unsigned char b : bytes) {
        *p++ = kDigits[b >> 4];
        *p++ = kDigits[b & 15];
    }
}

}  // namespace

// Bytes that are not valid UTF-8 are taken as Windows-1252 and converted, so the result is a UTF-8
// text either way.
std::string QuoteSqlString(std::string_view bytes) {
    std::string out;
    AppendQuotedSqlString(out, bytes, IsUtf8Text(bytes));
    return out;
}

void AppendSqlString(std::string& out, std::string_view bytes) {
    AppendQuotedSqlString(out, bytes, IsUtf8Text(bytes));
}

// Digits alone: the X and the quotes of a hex literal are the caller's to write.
void AppendHexDigits(std::string& out, std::string_view bytes) {
    AppendHex(out, bytes);
}

// `out` must have room for 2 * text.size() + 2 bytes, which covers a text of nothing but escaped
// bytes with its quotes. Returns the end of the literal, or null when the text is not UTF-8; what
// was written by then is no finished literal and has to be dropped.
char* WriteSqlStringIfUtf8(char* out, std::string_view text) {
    // The same escapes as AppendQuotedSqlString, every one two bytes long.
    // The text is copied as it is scanned, sixteen or eight bytes at a time
    // where none needs escaping. Where the first byte outside ASCII may be is
    // noted on the way: only such a text is checked for UTF-8 afterwards,
    // from there on (what comes before is ASCII, which starts no sequence and
    // ends none).
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const char* const data = text.data();
    const std::size_t size = text.size();
    // The text's size stands for "no byte outside ASCII seen".
    std::size_t firstHigh = size;
    *out++ = '\'';
    std::size_t i = 0;
    while (i < size) {
#if defined(__SSE2__)
        if (size - i >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            // A byte equals its minimum with 0x1F just when it is 0x1F or less, which finds the
            // control bytes in an unsigned comparison.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
            const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\'')),
                                                 _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
            // The mask gathers the high bits of the sixteen bytes. Noting the block's start
            // instead of the exact byte is enough, because the bytes before the block are ASCII.
            // As `i` only grows, the first place noted stays.
            if (_mm_movemask_epi8(block) != 0 && firstHigh > i) firstHigh = i;
            if (_mm_movemask_epi8(_mm_or_si128(control, special)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
                out += 16;
                i += 16;
                continue;
            }
        }
#endif
        // Reached with fewer than sixteen bytes left, or when the block holds a byte that may need
        // an escape: its first eight may still be free of one.
        if (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & kHigh) != 0 && firstHigh > i) firstHigh = i;
            if (!MayNeedEscape(data + i)) {
                std::memcpy(out, &word, 8);
                out += 8;
                i += 8;
                continue;
            }
        }
        // One byte goes out here and the loop tries the wide steps again from the next, so a lone
        // quote does not slow down the rest of the text.
        const char c = data[i];
        if ((static_cast<unsigned char>(c) & 0x80u) != 0 && firstHigh > i) firstHigh = i;
        if (const char* escape = SqlEscape(c)) {
            *out++ = escape[0];
            *out++ = escape[1];
        } else {
            *out++ = c;
        }
        ++i;
    }
    if (firstHigh < size && !platform::IsValidUtf8(text.substr(firstHigh))) return nullptr;
    *out++ = '\'';
    return out;
}

// Writes two characters for each byte, without bounds checks: the caller provides that room.
char* WriteHexDigits(char* out, std::string_view bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    for (const unsigned char b : bytes) {
        *out++ = kDigits[b >> 4];
        *out++ = kDigits[b & 15];
    }
    return out;
}

std::string FormatFloatText(float value) {
    // The shortest text that reads back as the stored value.
    return innodb::FloatValueText(value);
}

std::string FormatDoubleText(double value, [[maybe_unused]] std::uint16_t scale) {
    // The shortest text that reads back as the stored value; the column's
    // declared decimals do not change it.
    return innodb::DoubleValueText(value);
}

bool DecodePackedDecimal(ByteReader& r, int precision, int scale, std::string& out) {
    out.clear();
    const int total = innodb::DecimalBytes(precision, scale);
    // A layout of no stored bytes consumes nothing and leaves the text empty.
    if (total == 0) return true;
    std::span<const std::uint8_t> stored;
    if (!ReadPacked(r, static_cast<std::size_t>(total), stored)) return false;
    // Written into the value's own room: a row's many DECIMAL values keep it.
    innodb::DecimalTextInto(stored, precision, scale, out);
    return true;
}

std::string FormatYearText(std::uint8_t stored, std::uint16_t width) {
    return innodb::YearText(stored, width);
}

std::string FormatOldDateTimeText(std::int64_t packed) {
    return innodb::DecimalDateTimeText(packed);
}

namespace {

bool ReadValue(ByteReader& r, const ValueColumn& c, ValueOut out, std::string& error) {
    // Emptied, not replaced: a row's values keep their room for the next row.
    out.form = ValueForm::kAbsent;
    out.text.clear();
    out.bytes.clear();
    const ColumnLayout& L = c.layout;
    // Either source is enough: the table's definition or the map's own sign information.
    const bool isUnsigned = c.isUnsigned || L.isUnsigned == 1;
    // For the temporal types with a fraction the metadata is the number of fractional digits;
    // other types read their own meaning from `L.meta` below.
    const int fsp = L.meta;
    if (const std::size_t n = IntegerWidth(L.realType); n != 0)
        return ReadInteger(r, n, isUnsigned, out) || Fail(error, c, "runs past the row");
    switch (L.realType) {
        case kTypeFloat: {
            std::uint64_t v = 0;
            if (!r.ReadLE(4, v)) return Fail(error, c, "runs past the row");
            float f = 0;
            const auto bits = static_cast<std::uint32_t>(v);
            // The stored bits are taken over unchanged; a conversion of the integer would give
            // another number.
            std::memcpy(&f, &bits, sizeof f);
            out.form = ValueForm::kNumber;
            out.text = FormatFloatText(f);
            return true;
        }
        case kTypeDouble: {
            std::uint64_t v = 0;
            if (!r.ReadLE(8, v)) return Fail(error, c, "runs past the row");
            double d = 0;
            std::memcpy(&d, &v, sizeof d);
            out.form = ValueForm::kNumber;
            out.text = FormatDoubleText(d, c.scale);
            return true;
        }
        case kTypeNewDecimal:
            out.form = ValueForm::kNumber;
            // The metadata holds the precision in its high byte and the scale in its low one:
            // DECIMAL(10,2) has 0x0A02.
            return DecodePackedDecimal(r, L.meta >> 8, L.meta & 0xFF, out.text) ||
                   Fail(error, c, "runs past the row");
        case kTypeBit: {
            // The high byte counts whole bytes and the low byte the bits left over, which take one
            // byte more: BIT(10) has 1 and 2, so two bytes.
            const std::size_t bytes =
                static_cast<std::size_t>((L.meta >> 8) + ((L.meta & 0xFF) ? 1 : 0));
            std::span<const std::uint8_t> b;
            if (bytes > 8) return Fail(error, c, "is wider than 64 bits");
            if (!ReadPacked(r, bytes, b)) return Fail(error, c, "runs past the row");
            out.form = ValueForm::kNumber;
            out.text = innodb::BitText(b);
            return true;
        }
        case kTypeYear: {
            std::uint8_t b = 0;
            if (!r.ReadU8(b)) return Fail(error, c, "runs past the row");
            out.form = ValueForm::kTemporal;
            out.text = Quoted(FormatYearText(b, c.length));
            return true;
        }
        case kTypeDate:
        case kTypeNewDate: {
            // Three little-endian bytes: the day in the low 5 bits, the month in the next 4, the
            // year above. 1036399 >> 9 is 2024, (1036399 >> 5) & 15 is 3 and 1036399 & 31 is 15,
            // giving '2024-03-15'.
            std::uint64_t v = 0;
            if (!r.ReadLE(3, v)) return Fail(error, c, "runs past the row");
            char text[48];
            char* p = text;
            *p++ = '\'';
            p = std::to_chars(p, text + sizeof text, v >> 9).ptr;
            *p++ = '-';
            p = TwoDigits(p, static_cast<unsigned>((v >> 5) & 15));
            *p++ = '-';
            p = TwoDigits(p, static_cast<unsigned>(v & 31));
            *p++ = '\'';
            out.form = ValueForm::kTemporal;
            out.text.assign(text, static_cast<std::size_t>(p - text));
            return true;
        }
        case kTypeTime: {
            // The form before 5.6: hhmmss as a signed 3-byte integer.
            std::uint64_t v = 0;
            if (!r.ReadLE(3, v)) return Fail(error, c, "runs past the row");
            std::int64_t n = static_cast<std::int64_t>(v);
            // Extends the sign of the 24-bit number: 16653760 has bit 23 set and becomes -123456,
            // which the steps below write as '-12:34:56'.
            if (n & 0x800000) n -= 0x1000000;
            const std::int64_t m = n < 0 ? -n : n;
            char text[48];
            char* p = text;
            *p++ = '\'';
            if (n < 0) *p++ = '-';
            const auto hours = static_cast<std::uint64_t>(m / 10000);
            // Hours get two digits at least but may have three, so TwoDigits, which is for values
            // below 100, cannot write them.
            if (hours < 10) *p++ = '0';
            p = std::to_chars(p, text + sizeof text, hours).ptr;
            *p++ = ':';
            p = TwoDigits(p, static_cast<unsigned>(m / 100 % 100));
            *p++ = ':';
            p = TwoDigits(p, static_cast<unsigned>(m % 100));
            *p++ = '\'';
            out.form = ValueForm::kTemporal;
            out.text.assign(text, static_cast<std::size_t>(p - text));
            return true;
        }
        case kTypeTime2:
            return ReadTime2(r, fsp, out) || Fail(error, c, "runs past the row");
        // The older DATETIME is one 8-byte integer, not the packed form with a fraction.
        case kTypeDateTime: {
            std::uint64_t v = 0;
            if (!r.ReadLE(8, v)) return Fail(error, c, "runs past the row");
            out.form = ValueForm::kTemporal;
            out.text = Quoted(FormatOldDateTimeText(static_cast<std::int64_t>(v)));
            return true;
        }
        case kTypeDateTime2:
            return ReadDateTime2(r, fsp, out) || Fail(error, c, "runs past the row");
        case kTypeTimestamp:
            return ReadTimestamp(r, false, 0, out) || Fail(error, c, "runs past the row");
        case kTypeTimestamp2:
            return ReadTimestamp(r, true, fsp, out) || Fail(error, c, "runs past the row");
        case kTypeVarchar:
        case kTypeVarString:
            // The metadata is the column's greatest length in bytes. It, not the length of the
            // value at hand, decides the width of the length field.
            return ReadLengthPrefixed(r, L.meta > 255 ? 2 : 1, c, out, error);
        case kTypeString: {
            const int typeByte = L.meta >> 8;
            int maxLength = L.meta & 0xFF;
            // Lengths above 255 keep their two top bits, inverted, in bits 4 and 5 of the type
            // byte. With 0xCE and 0xFC those bits are 0, so 0x30 << 4 = 0x300 is added to 0xFC,
            // giving 1020 and a two-byte length. When both bits are set there is nothing to add.
            if ((typeByte & 0x30) != 0x30) maxLength |= ((typeByte & 0x30) ^ 0x30) << 4;
            return ReadLengthPrefixed(r, maxLength > 255 ? 2 : 1, c, out, error);
        }
        case kTypeEnum:
        case kTypeSet: {
            const std::size_t width = L.meta & 0xFF;
            // The value is read into 64 bits, so a width above eight bytes cannot be taken.
            if (width < 1 || width > 8)
                return Fail(error, c, "has a width of " + std::to_string(width));
            return ReadEnumOrSet(r, width, L.realType == kTypeSet, c, out) ||
                   Fail(error, c, "runs past the row");
        }
        case kTypeBlob:
        case kTypeTinyBlob:
        case kTypeMediumBlob:
        case kTypeLongBlob:
        case kTypeGeometry:
        case kTypeJson: {
            // The metadata is the width of the length field itself; ReadLengthPrefixed refuses one
            // outside 1 to 4.
            if (!ReadLengthPrefixed(r, L.meta, c, out, error)) return false;
            // Spatial and JSON values are binary forms of their own: kept whole.
            if (L.realType == kTypeGeometry || L.realType == kTypeJson)
                out.form = ValueForm::kBinary;
            return true;
        }
        // A column of this type stores no bytes, so the reader stays where it is.
        case kTypeNull:
            out.form = ValueForm::kNull;
            return true;
        default:
            // Without knowing the type, the value's size is unknown too, and the values after it
            // could not be found.
            return Fail(error, c, "of column type " + std::to_string(L.realType) + " is not read");
    }
}

}  // namespace

bool FormatBinlogValue(ByteReader& r, const ValueColumn& c, BinlogValue& out, std::string& error) {
    // The value may be used again from an earlier row, whose UTF-8 mark says nothing about the new
    // bytes.
    out.utf8 = -1;
    return ReadValue(r, c, ValueOut{out.form, out.text, out.bytes}, error);
}

bool FormatBinlogValueText(ByteReader& r, const ValueColumn& c, ValueForm& form, std::string& text,
                           std::string& error) {
    // Integers and VARCHAR texts, most values of most rows, go straight to
    // their readers.
    const ValueOut out{form, text, text};
    const ColumnLayout& L = c.layout;
    if (const std::size_t n = IntegerWidth(L.realType); n != 0) {
        // Set before the read, so that a failure does not leave the form of the value read before.
        form = ValueForm::kAbsent;
        return ReadInteger(r, n, c.isUnsigned || L.isUnsigned == 1, out) ||
               Fail(error, c, "runs past the row");
    }
    if (L.realType == kTypeVarchar || L.realType == kTypeVarString) {
        form = ValueForm::kAbsent;
        return ReadLengthPrefixed(r, L.meta > 255 ? 2 : 1, c, out, error);
    }
    return ReadValue(r, c, out, error);
}

void SqlWriter::Grow(std::size_t n) {
    // At least doubling keeps the total copying in proportion to the text written; the other bound
    // serves a single piece larger than that. Growing may move the buffer, so a pointer obtained
    // earlier must not be used afterwards.
    room_.resize(std::max(2 * room_.size(), at_ + n + 1024));
}

// An upper bound for what WriteSqlLiteralIfUtf8 writes, which checks no bounds itself; the two
// have to be changed together.
std::size_t SqlLiteralRoom(ValueForm form, std::size_t size) {
    switch (form) {
        case ValueForm::kNumber:
            // At least 4, because a number with an empty text is written as NULL.
            return std::max<std::size_t>(size, 4);
        case ValueForm::kTemporal:
        case ValueForm::kText:
            // Each byte may become a two-byte escape, and two quotes are added: three apostrophes
            // need 8 bytes.
            return 2 * size + 2;
        case ValueForm::kBinary:
            // Two digits for each byte, and three more for X and the quotes.
            return 2 * size + 3;
        default:
            return 4;
    }
}

char* WriteSqlLiteralIfUtf8(char* out, ValueForm form, std::string_view text) {
    const auto put = [&out](std::string_view piece) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    };
    switch (form) {
        case ValueForm::kNumber:
            put(text.empty() ? std::string_view("NULL") : text);
            return out;
        case ValueForm::kTemporal:
            // Readers such as ReadTime2 deliver their text with its quotes, so it is copied as it
            // stands; quoting it again would make the quotes part of the value.
            if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
                if (!platform::IsValidUtf8(text)) return nullptr;
                put(text);
                return out;
            }
            return WriteSqlStringIfUtf8(out, text);
        case ValueForm::kText:
            return WriteSqlStringIfUtf8(out, text);
        case ValueForm::kBinary:
            // An empty value has no digits to write and becomes a plain empty string.
            if (text.empty()) {
                put("''");
            } else {
                put("X'");
                out = WriteHexDigits(out, text);
                put("'");
            }
            return out;
        default:
            put("NULL");
            return out;
    }
}

namespace {

// The width of the length before each value of a column stored as a length
// and its bytes; 0 for other columns (and for a width no value can have,
// which the full reader refuses).
std::size_t LengthPrefixWidth(const ColumnLayout& L) {
    // Follows the same rules as the cases of ReadValue. The two must agree: a different width here
    // would take the length, and everything after it, from the wrong bytes.
    switch (L.realType) {
        case kTypeVarchar:
        case kTypeVarString:
            return L.meta > 255 ? 2 : 1;
        case kTypeString: {
            const int typeByte = L.meta >> 8;
            int maxLength = L.meta & 0xFF;
            if ((typeByte & 0x30) != 0x30) maxLength |= ((typeByte & 0x30) ^ 0x30) << 4;
            return maxLength > 255 ? 2 : 1;
        }
        default: {
            // BLOB, TEXT, GEOMETRY and JSON: the metadata is the width.
            const bool blob = (L.realType >= kTypeTinyBlob && L.realType <= kTypeBlob) ||
                              L.realType == kTypeGeometry || L.realType == kTypeJson;
            return blob && L.meta >= 1 && L.meta <= 4 ? L.meta : 0;
        }
    }
}

}  // namespace

bool WriteOtherValueSql(ByteReader& r, const ValueColumn& c, SqlWriter& out, std::string& scratch) {
    ValueForm form = ValueForm::kAbsent;
    std::string error;
    // Both outputs are the one scratch string, so it holds the value's text whatever the form. The
    // error text is dropped here; the caller learns of the failure from the result alone.
    if (!ReadValue(r, c, ValueOut{form, scratch, scratch}, error)) return false;
    char* end =
        WriteSqlLiteralIfUtf8(out.Room(SqlLiteralRoom(form, scratch.size())), form, scratch);
    // Without the Advance below, what was written into the room does not count as part of the
    // statement. The reader has already moved past the value, however, so a caller that wants to
    // read it again must go back by itself.
    if (end == nullptr) return false;
    out.Advance(end);
    return true;
}

bool UsesPlaceholder(const BinlogValue& value, const ValueColumn& c, bool insertEvent,
                     std::uint8_t saveTarget) {
    // Placeholders are for insert events, and not for a save target of 1: there the real content
    // is written.
    if (!insertEvent || saveTarget == 1) return false;
    // NULL and absent values have no content to stand in for, and are shown as such even in a BLOB
    // column.
    if (value.form == ValueForm::kNull || value.form == ValueForm::kAbsent) return false;
    if (c.prepared) return c.blobType || c.binaryType;
    return IsBlobText(c.typeText) || IsBinaryText(c.typeText);
}

// Stores the answers that depend on the column alone. They are not kept in step by themselves:
// after a change to the layout, the type name or the sign, the column has to be prepared again.
void PrepareValueColumn(ValueColumn& c) {
    // The flag is lowered first and raised last, so it stands only over a complete set of answers.
    c.prepared = false;
    c.binaryData = WorkOutBinaryColumn(c);
    c.blobType = IsBlobText(c.typeText);
    c.binaryType = IsBinaryText(c.typeText);
    const ColumnLayout& L = c.layout;
    c.integerWidth = static_cast<std::uint8_t>(IntegerWidth(L.realType));
    c.lengthWidth = static_cast<std::uint8_t>(LengthPrefixWidth(L));
    c.unsignedInteger = c.isUnsigned || L.isUnsigned == 1;
    // Spatial and JSON values are binary whatever the collation says, just as ReadValue sets their
    // form.
    c.binaryString = L.realType == kTypeGeometry || L.realType == kTypeJson || c.binaryData;
    c.prepared = true;
}

std::string DisplayValue(const BinlogValue& value, const ValueColumn& c, bool insertEvent,
                         std::uint8_t saveTarget) {
    if (UsesPlaceholder(value, c, insertEvent, saveTarget))
        return IsBlobText(c.typeText) ? "<Blob Data>" : "<Binary Data>";
    switch (value.form) {
        case ValueForm::kAbsent:
            // A column missing from the row image shows as empty, which keeps it apart from a
            // stored NULL.
            return {};
        case ValueForm::kNull:
            return "NULL";
        case ValueForm::kText:
            return ValueIsUtf8(value) ? value.bytes : platform::Windows1252ToUtf8(value.bytes);
        case ValueForm::kBinary:
            // Binary bytes that happen to be printable are shown as text; others as hex with 0x,
            // as bytes 01 FF give 0x01FF.
            if (value.bytes.empty() || platform::IsPrintableText(value.bytes)) return value.bytes;
            return "0x" + platform::HexUpper(value.bytes);
        default:
            return value.text;
    }
}

std::string SqlLiteral(const BinlogValue& value, const ValueColumn& c, bool insertEvent,
                       std::uint8_t saveTarget) {
    std::string out;
    AppendSqlLiteral(out, value, c, insertEvent, saveTarget);
    return out;
}

void AppendSqlLiteral(std::string& out, const BinlogValue& value, const ValueColumn& c,
                      bool insertEvent, std::uint8_t saveTarget) {
    // The statement then carries the same placeholder as the list, without quotes.
    if (UsesPlaceholder(value, c, insertEvent, saveTarget)) {
        out += DisplayValue(value, c, insertEvent, saveTarget);
        return;
    }
    switch (value.form) {
        // A statement has no way to show that a value was absent, so both become NULL, unlike in
        // DisplayValue.
        case ValueForm::kAbsent:
        case ValueForm::kNull:
            out += "NULL";
            return;
        case ValueForm::kText:
            AppendQuotedSqlString(out, value.bytes, ValueIsUtf8(value));
            return;
        case ValueForm::kBinary:
            if (value.bytes.empty()) {
                out += "''";
                return;
            }
            out += "X'";
            AppendHex(out, value.bytes);
            out += '\'';
            return;
        // Numbers need no quotes, and temporal texts got theirs when they were read.
        default:
            out += value.text;
            return;
    }
}

std::string TypeTextForLayout(const ColumnLayout& c) {
    const bool binary = c.collation == 63;
    switch (c.realType) {
        case kTypeTiny:
            return "tinyint";
        case kTypeShort:
            return "smallint";
        case kTypeInt24:
            return "mediumint";
        case kTypeLong:
            return "int";
        case kTypeLongLong:
            return "bigint";
        case kTypeFloat:
            return "float";
        case kTypeDouble:
            return "double";
        case kTypeDecimal:
        case kTypeNewDecimal:
            return "decimal";
        case kTypeBit:
            return "bit";
        case kTypeYear:
            return "year";
        case kTypeDate:
        case kTypeNewDate:
            return "date";
        case kTypeTime:
        case kTypeTime2:
            return "time";
        case kTypeDateTime:
        case kTypeDateTime2:
            return "datetime";
        case kTypeTimestamp:
        case kTypeTimestamp2:
            return "timestamp";
        case kTypeVarchar:
        case kTypeVarString:
            return binary ? "varbinary" : "varchar";
        case kTypeString:
            return binary ? "binary" : "char";
        case kTypeEnum:
            return "enum";
        case kTypeSet:
            return "set";
        case kTypeBlob:
        case kTypeTinyBlob:
        case kTypeMediumBlob:
        case kTypeLongBlob: {
            // The blob family shares one type and differs in the width of its length field; 2 is
            // the plain size without a prefix.
            const char* size = c.meta == 1   ? "tiny"
                               : c.meta == 3 ? "medium"
                               : c.meta == 4 ? "long"
                                             : "";
            // Without a collation a text column cannot be told from a binary one, and the name is
            // then that of the blob.
            const bool text = c.collation >= 0 && !binary;
            return std::string(size) + (text ? "text" : "blob");
        }
        case kTypeGeometry:
            return "geometry";
        case kTypeJson:
            return "json";
        case kTypeNull:
            return "null";
        default:
            return "type" + std::to_string(c.realType);
    }
}

std::uint8_t TypeCodeForLayout(const ColumnLayout& c) {
    // The name has already settled binary against text and the size, which the type byte alone
    // does not tell. A layout of type kTypeBlob with the metadata 1 and a text collation is named
    // "tinytext" and gives kTypeTinyBlob.
    const std::string t = TypeTextForLayout(c);
    if (t == "binary") return 161;
    if (t == "varbinary") return 162;
    if (t == "blob") return 163;
    if (t == "tinyblob") return 164;
    if (t == "mediumblob") return 165;
    if (t == "longblob") return 166;
    if (t == "tinytext") return kTypeTinyBlob;
    if (t == "text") return kTypeBlob;
    if (t == "mediumtext") return kTypeMediumBlob;
    if (t == "longtext") return kTypeLongBlob;
    return c.realType;
}

// Both results are zeroed first, so a type not handled below, such as an integer, reports 0 and 0.
void LengthAndScaleForLayout(const ColumnLayout& c, std::uint16_t& length, std::uint16_t& scale) {
    length = 0;
    scale = 0;
    switch (c.realType) {
        case kTypeNewDecimal:
            length = static_cast<std::uint16_t>(c.meta >> 8);
            scale = static_cast<std::uint16_t>(c.meta & 0xFF);
            break;
        case kTypeBit:
            // Whole bytes times eight and the bits left over: 1 and 2 give the 10 of BIT(10).
            length = static_cast<std::uint16_t>((c.meta >> 8) * 8 + (c.meta & 0xFF));
            break;
        case kTypeVarchar:
        case kTypeVarString:
            length = c.meta;
            break;
        case kTypeString: {
            const int typeByte = c.meta >> 8;
            int maxLength = c.meta & 0xFF;
            if ((typeByte & 0x30) != 0x30) maxLength |= ((typeByte & 0x30) ^ 0x30) << 4;
            length = static_cast<std::uint16_t>(maxLength);
            break;
        }
        case kTypeEnum:
        case kTypeSet:
            // The width of the stored number in bytes, not the count of members.
            length = static_cast<std::uint16_t>(c.meta & 0xFF);
            break;
        case kTypeTime2:
        case kTypeDateTime2:
        case kTypeTimestamp2:
            // The fractional digits are reported as the length: 3 for DATETIME(3).
            length = c.meta;
            break;
        default:
            break;
    }
}
