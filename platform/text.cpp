// Clamping string operations, number parsing and the text encodings the
// program shows and writes. See text.h for the contracts.
#include "platform/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace platform {

namespace {

using Size = std::ptrdiff_t;

// Signed, so that it compares correctly with the signed starts and counts of the slicing calls;
// against an unsigned size a negative start would turn into a huge number.
Size Length(std::string_view text) {
    return static_cast<Size>(text.size());
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads a magnitude of leading digits, stopping at `limit` rather than wrapping.
std::uint64_t ParseMagnitude(std::string_view text, std::size_t& i, std::uint64_t limit) {
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Tests before multiplying, so the product never overflows. With limit 2147483647 and
        // value 214748364, digit 7 gives (limit - 7) / 10 = 214748364 and is accepted, while digit
        // 8 gives 214748363 and clamps. Once the value equals the limit, every further digit
        // clamps again.
        if (value > (limit - digit) / 10) {
            value = limit;  // keep consuming digits, the result stays at the limit
        } else {
            value = value * 10 + digit;
        }
    }
    return value;
}

// Works on an unsigned 64-bit magnitude and applies the sign last, so the one negative value
// without a positive counterpart can be parsed too. Text without digits leaves the magnitude at 0.
template <typename T>
T ParseSigned(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && kWhitespace.find(text[i]) != std::string_view::npos) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    // The negative range reaches one further than the positive one: for int the limit is
    // 2147483648 after a minus sign and 2147483647 otherwise. In 64 bits unsigned, max + 1 fits
    // even for int64_t.
    const std::uint64_t magnitude = ParseMagnitude(text, i, negative ? max + 1 : max);
    if (!negative) return static_cast<T>(magnitude);
    // This magnitude does not fit in T, so it cannot go through the cast and negation below.
    if (magnitude == max + 1) return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(magnitude));
}

// Picks the shortest form by range and does not check for surrogates or an upper bound; that is
// left to the caller. U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`. Returns its length, or 0 when the bytes
// there are not a valid sequence (the caller then decides what they mean).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and fail the
    // range tests below. The caller must pass an `i` inside the text, as the first byte is read
    // unchecked.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t length;
    // Smallest code point that needs this many bytes. A lower result means an overlong form: E0 9F
    // BF decodes to 0x7FF, below 0x800, and is refused at the end.
    char32_t min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;  // continuation byte, C0/C1 overlong lead, or F5..FF
    }
    // Must come before the loop, which would otherwise read past the end when a sequence is cut
    // off.
    if (length > s.size() - i) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone does not settle these cases: F4 90 80 80 gives 0x110000, and ED A0 80
    // gives the surrogate 0xD800. `cp` has already been written by then, so it means something
    // only when the result is not 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// Windows-1252 for 0x80..0x9F; the rest of the upper half equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Writes the low byte first by shifting, so the output does not depend on the byte order of the
// machine.
void AppendUtf16LE(std::string& out, char16_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

}  // namespace

std::ptrdiff_t Find(std::string_view text, std::string_view what, std::ptrdiff_t start) {
    // A start equal to the length passes, which lets an empty `what` be found at the very end. The
    // cast below relies on negative starts being gone.
    if (start < 0 || start > Length(text)) return -1;
    const auto at = text.find(what, static_cast<std::size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<Size>(at);
}

std::ptrdiff_t Find(std::string_view text, char what, std::ptrdiff_t start) {
    return Find(text, std::string_view(&what, 1), start);
}

std::string Mid(std::string_view text, std::ptrdiff_t start) {
    return Mid(text, start, Length(text));
}

std::string Mid(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count) {
    // Only the start moves; the count is not shortened to match, so Mid("hello", -2, 3) gives
    // "hel".
    if (start < 0) start = 0;
    if (count <= 0 || start >= Length(text)) return {};
    // Compares with the remaining length instead of adding start and count, which could overflow
    // for a very large count. Mid("hello", 3, 10) is cut to 2 characters, "lo".
    if (count > Length(text) - start) count = Length(text) - start;
    return std::string(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

std::string Left(std::string_view text, std::ptrdiff_t count) {
    return Mid(text, 0, count);
}

std::string Right(std::string_view text, std::ptrdiff_t count) {
    if (count <= 0) return {};
    if (count > Length(text)) count = Length(text);
    return std::string(text.substr(text.size() - static_cast<std::size_t>(count)));
}

std::string TrimLeft(std::string_view text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimRight(std::string_view text, std::string_view chars) {
    const auto last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string Trim(std::string_view text, std::string_view chars) {
    const auto first = text.find_first_not_of(chars);
    if (first == std::string_view::npos) return {};
    // Some character outside `chars` is known to exist here, so this search cannot fail.
    const auto last = text.find_last_not_of(chars);
    return std::string(text.substr(first, last - first + 1));
}

std::string TrimLeft(std::string_view text, char c) {
    return TrimLeft(text, std::string_view(&c, 1));
}
std::string TrimRight(std::string_view text, char c) {
    return TrimRight(text, std::string_view(&c, 1));
}
std::string Trim(std::string_view text, char c) {
    return Trim(text, std::string_view(&c, 1));
}

int CompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // With a common prefix the shorter text sorts first: "Ab" comes before "abc".
    return a.size() < b.size() ? -1 : 1;
}

std::string MakeLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string MakeUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

std::string Replace(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would match at `pos` each time without advancing it, and the loop would
    // never end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const auto at = text.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(text, pos, at - pos);
        out.append(to);
        // Continues after the match in the source text, so matches never overlap: replacing "aa"
        // with "b" in "aaa" gives "ba".
        pos = at + from.size();
    }
    out.append(text, pos);
    return out;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The arguments are walked twice, once to measure and once to write. vsnprintf uses up the
    // list it is given, so the measuring pass gets a copy.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        // One extra byte for the terminating NUL that vsnprintf writes; the second resize drops it
        // again.
        out.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    return out;
}

int ParseInt(std::string_view text) {
    return ParseSigned<int>(text);
}

std::int64_t ParseInt64(std::string_view text) {
    return ParseSigned<std::int64_t>(text);
}

std::vector<std::string> Split(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    // As in Replace, an empty delimiter would match forever without moving `pos`.
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t pos = 0;
    for (;;) {
        const auto at = text.find(delimiter, pos);
        if (at == std::string_view::npos) break;
        pieces.emplace_back(text.substr(pos, at - pos));
        pos = at + delimiter.size();
    }
    // The rest after the last delimiter is added even when empty, so "a," split at "," gives "a"
    // and "".
    pieces.emplace_back(text.substr(pos));
    return pieces;
}

std::vector<std::string> Split(std::string_view text, char delimiter) {
    return Split(text, std::string_view(&delimiter, 1));
}

std::string HexUpper(std::string_view bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Taken as unsigned so that the shift gives an index from 0 to 15.
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

bool IsPrintableText(std::string_view bytes) {
    for (unsigned char b : bytes)
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
    // The loop lets bytes from 0x80 up through; whether they form proper sequences is decided
    // here.
    return IsValidUtf8(bytes);
}

// Walks the text with shortcuts for common sequences and leaves the rest to DecodeUtf8, which also
// has the final say on anything a shortcut did not accept.
bool IsValidUtf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            // Runs of ASCII, most of any statement, are passed eight bytes at
            // a time; a run of other characters is not looked at so.
            ++i;
            while (bytes.size() - i >= 8) {
                std::uint64_t word;
                // Copied rather than read through a cast pointer, since the position may not be
                // aligned for a 64-bit load.
                std::memcpy(&word, bytes.data() + i, 8);
                // The mask picks the top bit of each of the eight bytes, so a non-zero result
                // means at least one is not ASCII. The outer loop then goes on from the same
                // position.
                if ((word & 0x8080808080808080ull) != 0) break;
                i += 8;
            }
            continue;
        }
        // Two- and three-byte characters whose lead byte rules out overlong
        // forms and surrogates need only their continuation bytes checked.
        const auto continues = [&](std::size_t k) {
            return (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80;
        };
        if (b0 >= 0xC2 && b0 <= 0xDF && bytes.size() - i >= 2 && continues(i + 1)) {
            i += 2;
            continue;
        }
        // E0 and ED are left out because their second byte is restricted further: E0 80 would
        // start an overlong form and ED A0 a surrogate. The size test must precede the reads of
        // the following bytes.
        if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && bytes.size() - i >= 3 && continues(i + 1) &&
            continues(i + 2)) {
            i += 3;
            continue;
        }
        const std::size_t n = DecodeUtf8(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Outside 0x80 to 0x9F the byte value is the code point: E9 becomes U+00E9, written C3 A9,
        // while 80 is looked up as U+20AC.
        const char32_t cp = (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string DisplayText(std::string_view bytes) {
    // The choice is made for the whole text: a single invalid byte makes every byte read as
    // Windows-1252, including sequences that are valid by themselves.
    return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

std::string ToUtf16LE(std::string_view utf8) {
    // Declared outside the branch because `utf8` may be pointed at it and is read until the end of
    // the function.
    std::string decoded;
    if (!IsValidUtf8(utf8)) {
        decoded = Windows1252ToUtf8(utf8);
        utf8 = decoded;
    }
    std::string out;
    // Enough for any input: sequences of one to three bytes become two bytes, and those of four
    // become four.
    out.reserve(utf8.size() * 2);
    char32_t cp = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        i += DecodeUtf8(utf8, i, cp);  // the text is valid here, so this always advances
        if (cp < 0x10000) {
            AppendUtf16LE(out, static_cast<char16_t>(cp));
        } else {
            // Splits the 20 bits left after the subtraction into a surrogate pair. U+1F600 leaves
            // 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving D83D DE00.
            cp -= 0x10000;
            AppendUtf16LE(out, static_cast<char16_t>(0xD800 + (cp >> 10)));
            AppendUtf16LE(out, static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::string WithUtf16Bom(std::string_view utf16le) {
    std::string out("\xFF\xFE", 2);
    out.append(utf16le);
    return out;
}

}  // namespace platform
