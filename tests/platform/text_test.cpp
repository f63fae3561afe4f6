// The clamping string operations, number parsing and the text encodings.
#include "platform/text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace platform;

// Most tests here are tables of input and expected result; for slices and trims the call is made
// while the table is built, and the loop only compares. The encoding tests share one rule: valid
// UTF-8 is taken as such and any other text is read as Windows-1252, which DisplayText and
// ToUtf16LE must both follow. Fixed byte sequences carry these tests, and the system's iconv adds
// a second opinion where it knows the encodings.
TEST(TextTest, FindAnswersMinusOneWhenAbsentOrOutOfRange) {
    struct Case {
        const char* text;
        const char* what;
        std::ptrdiff_t start;
        std::ptrdiff_t expected;
    };
    // Positions count from the beginning of the text, not from the start argument: "c" in "abcabc"
    // from 3 is found at 5. A negative start is not clamped to 0, so "a" from -1 is absent
    // although it stands at 0. A start equal to the length is still in range, which is why the
    // empty text is found in "abc" at 3, while a start of 4 finds nothing.
    const Case cases[] = {
        {"abcabc", "c", 0, 2},  {"abcabc", "c", 3, 5}, {"abcabc", "bc", 2, 4},
        {"abcabc", "x", 0, -1}, {"abc", "c", 3, -1},   {"abc", "a", -1, -1},
        {"abc", "a", 4, -1},    {"abc", "", 1, 1},     {"abc", "", 3, 3},
        {"", "", 0, 0},         {"", "a", 0, -1},      {"ab", "abc", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.what + " from " + std::to_string(c.start));
        EXPECT_EQ(Find(c.text, c.what, c.start), c.expected);
    }
    EXPECT_EQ(Find(std::string("a\0b", 3), '\0'), 1) << "bytes, not C strings";
    // The dot at 1 lies before the start and is passed over.
    EXPECT_EQ(Find("a.b.c", '.', 2), 3);
}

TEST(TextTest, SlicesAreClampedToTheText) {
    struct Case {
        const char* name;
        std::string result;
        const char* expected;
    };
    // A negative start moves to 0 without using up the count: Mid("abcdef", -2, 3) gives "abc",
    // not "a". Counts beyond the end are cut to what is left, so 4 and 10 give "ef", and negative
    // counts give an empty text.
    const Case cases[] = {
        {"mid inside", Mid("abcdef", 2, 3), "cde"},
        {"mid count past end", Mid("abcdef", 4, 10), "ef"},
        {"mid start past end", Mid("abcdef", 9, 2), ""},
        {"mid start at end", Mid("abcdef", 6, 1), ""},
        {"mid negative start", Mid("abcdef", -2, 3), "abc"},
        {"mid negative count", Mid("abcdef", 1, -1), ""},
        {"mid zero count", Mid("abcdef", 1, 0), ""},
        {"mid to end", Mid("abcdef", 3), "def"},
        {"mid to end, negative", Mid("abcdef", -3), "abcdef"},
        {"left", Left("abcdef", 2), "ab"},
        {"left past end", Left("abc", 10), "abc"},
        {"left negative", Left("abc", -1), ""},
        {"right", Right("abcdef", 2), "ef"},
        {"right past end", Right("abc", 10), "abc"},
        {"right negative", Right("abc", -4), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(TextTest, TrimRemovesRunsOfTheGivenCharacters) {
    struct Case {
        const char* name;
        std::string result;
        const char* expected;
    };
    // The whole run at each end goes, not just one character, and matching characters further in
    // stay: "000120100" without its outer zeros is "1201". When several characters are given they
    // form a set, so their order does not matter.
    const Case cases[] = {
        {"whitespace both", Trim(" \t\r\n x y \v\f"), "x y"},
        {"whitespace left", TrimLeft("  x  "), "x  "},
        {"whitespace right", TrimRight("  x  "), "  x"},
        {"only whitespace", Trim(" \t "), ""},
        {"empty", Trim(""), ""},
        {"char run", Trim("000120100", '0'), "1201"},
        {"char left", TrimLeft("''a''", '\''), "a''"},
        {"char right", TrimRight("''a''", '\''), "''a"},
        {"set of chars", Trim("[(a)]", "[]()"), "a"},
        {"inner kept", Trim("`a`b`", '`'), "a`b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
}

TEST(TextTest, CompareNoCaseFoldsAsciiOnly) {
    struct Case {
        std::string a;
        std::string b;
        int sign;
    };
    // The row with embedded NULs is decided by the "b" and "c" behind them, so the comparison may
    // not stop at a NUL. When one text is the beginning of the other, the shorter sorts first.
    const Case cases[] = {
        {"Quandrel", "qUANDREL", 0},
        {"", "", 0},
        {"a", "B", -1},
        {"abc", "ab", 1},
        {"ab", "abc", -1},
        {"_", "a", -1},                // letters fold to lower case, so '_' sorts first
        {"\xC3\x89", "\xC3\xA9", -1},  // É and é are different bytes
        {"\x80", "z", 1},              // bytes compare unsigned
        {std::string("a\0b", 3), std::string("A\0c", 3), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        const int r = CompareNoCase(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign is promised.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    // Bytes above 0x7F must pass through unchanged. Folding them one at a time by a Latin-1 table
    // would turn 0xC3 into 0xE3 and break the character.
    EXPECT_EQ(MakeLower("MiXeD \xC3\x89T\xC3\x89 42"), "mixed \xC3\x89t\xC3\x89 42");
    EXPECT_EQ(MakeUpper("MiXeD \xC3\xA9t\xC3\xA9 42"), "MIXED \xC3\xA9T\xC3\xA9 42");
}

TEST(TextTest, ReplaceEveryOccurrenceOnce) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // Matches are taken from the left and do not overlap, so "aaa" with "aa" replaced by "b" gives
    // "ba". An empty search text leaves the input alone, as it would match everywhere without
    // moving forward.
    const Case cases[] = {
        {"a.b.c", ".", "..", "a..b..c"},  // the replacement is not scanned again
        {"aaa", "aa", "b", "ba"},        {"xx", "x", "", ""},          {"abc", "", "x", "abc"},
        {"abc", "d", "x", "abc"},        {"it's", "'", "''", "it''s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Replace(c.text, c.from, c.to), c.expected);
    }
}

TEST(TextTest, FormatLikePrintf) {
    EXPECT_EQ(Format("%s=%05d", "a", 42), "a=00042");
    EXPECT_EQ(Format("Code : 0x%08lx", 0x80004005ul), "Code : 0x80004005");
    EXPECT_EQ(Format("%s", ""), "");
    // Long enough to overrun a modest fixed buffer, so the result has to be sized from the real
    // output length.
    const std::string longText(5000, 'x');
    EXPECT_EQ(Format("[%s]", longText.c_str()), "[" + longText + "]");
}

TEST(TextTest, ParseIntTakesTheLeadingNumber) {
    struct Case {
        const char* text;
        int expected;
    };
    // Parsing skips leading white space, takes an optional sign and stops at the first character
    // that is not a digit: "0x10" gives 0, and "- 5" gives 0 because no digit follows the sign
    // directly. Numbers out of range are clamped. The digits 2147483648 fit only with a minus sign
    // and without one become INT_MAX, so the sign must be known before the limit is applied.
    const Case cases[] = {
        {"42", 42},
        {" \t\n42abc", 42},
        {"-17", -17},
        {"+5", 5},
        {"1 2", 1},
        {"0x10", 0},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseInt(c.text), c.expected);
    }
    struct Case64 {
        const char* text;
        std::int64_t expected;
    };
    // The first row does not fit in 32 bits and shows that nothing passes through an int on the
    // way.
    const Case64 cases64[] = {
        {"12345678901", 12345678901},         {" -9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},   {"9223372036854775808", INT64_MAX},
        {"-99999999999999999999", INT64_MIN}, {"x1", 0},
    };
    for (const Case64& c : cases64) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseInt64(c.text), c.expected);
    }
}

TEST(TextTest, SplitKeepsEmptyPieces) {
    using V = std::vector<std::string>;
    // The number of pieces is one more than the number of separators, so an empty text gives one
    // empty piece and "," gives two. A separator of several characters matches only as a whole,
    // and an empty one leaves the text in one piece.
    EXPECT_EQ(Split("a,b,,c", ','), (V{"a", "b", "", "c"}));
    EXPECT_EQ(Split("", ','), (V{""}));
    EXPECT_EQ(Split(",", ','), (V{"", ""}));
    EXPECT_EQ(Split("a::b:c", "::"), (V{"a", "b:c"}));
    EXPECT_EQ(Split("abc", ""), (V{"abc"}));
}

TEST(TextTest, Utf8Validity) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // The rows sit on both sides of each limit. ED 9F BF is U+D7FF, and ED A0 80 would be U+D800,
    // the first surrogate. F4 8F BF BF is U+10FFFF, and F4 90 80 80 lies just above it. E0 A0 80
    // is the smallest value that needs three bytes, so E0 80 AF is overlong; like C0 AF it spells
    // a "/" that a search for the byte 0x2F would miss.
    const Case cases[] = {
        {"empty", "", true},
        {"ascii", "plain text", true},
        {"NUL inside", std::string("a\0b", 3), true},
        {"two-byte", "caf\xC3\xA9", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"highest", "\xF4\x8F\xBF\xBF", true},
        {"lone continuation", "\x80", false},
        {"cut sequence", "caf\xC3", false},
        {"cut four-byte", "\xF0\x9F\x98", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"FF", "\xFF", false},
        {"Windows-1252 e acute", "caf\xE9", false},
        {"CJK after ASCII", "name \xE5\x95\x86\xE5\x93\x81 ok", true},
        {"last below surrogates", "\xED\x9F\xBF", true},
        {"lowest three-byte", "\xE0\xA0\x80", true},
        {"three-byte cut", "\xE5\x95", false},
        {"three-byte broken", "\xE5\x41\x86", false},
        {"two-byte broken", "\xC3\xC3", false},
        // Bad bytes after runs of ASCII long enough to be passed a word at a time.
        {"bad byte after ASCII words", "more than sixteen ascii bytes\xE9", false},
        {"characters, ASCII words, a cut character",
         "\xE5\x95\x86\xC3\xA9 and ASCII past a word \xE5\x95", false},
        {"characters between ASCII words", "eight by\xE5\x95\x86tes and \xC3\xA9 more text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    }
}

// iconv, when it is present, is an independent reading of the code page.
std::optional<std::string> Iconv(const char* from, const char* to, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure with the value -1 cast to iconv_t, not with a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Ample for both uses here: a Windows-1252 byte takes at most three bytes in UTF-8, and UTF-16
    // takes at most twice the bytes of UTF-8.
    std::string out(in.size() * 4 + 8, '\0');
    // The iconv interface wants a pointer to non-const char although it does not write to the
    // input.
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // Closed before the result is examined, so that the failing return below does not leak the
    // descriptor.
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return std::nullopt;
    // iconv has lowered dstLeft by what it wrote, so this cuts off the unused tail.
    out.resize(out.size() - dstLeft);
    return out;
}

TEST(TextTest, Windows1252DecodesTheWholeUpperHalf) {
    EXPECT_EQ(Windows1252ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(Windows1252ToUtf8("\x9F"), "\xC5\xB8");      // Y with diaeresis
    EXPECT_EQ(Windows1252ToUtf8("\x92"), "\xE2\x80\x99");  // right single quote
    EXPECT_EQ(Windows1252ToUtf8("\xE9"), "\xC3\xA9");
    // The five unassigned bytes become the C1 control of the same number.
    for (const unsigned b : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) {
        SCOPED_TRACE(b);
        // In UTF-8 the code points U+0080 to U+00BF are 0xC2 followed by the byte itself, so 0x81
        // becomes C2 81.
        const std::string expected = {'\xC2', static_cast<char>(b)};
        EXPECT_EQ(Windows1252ToUtf8(std::string(1, static_cast<char>(b))), expected);
    }
    // The skip leaves the test at this point, after the fixed checks above have already run.
    if (!Iconv("CP1252", "UTF-8", "a")) GTEST_SKIP() << "iconv has no CP1252 here";
    for (unsigned b = 0; b < 256; ++b) {
        // These bytes have no assigned character, so iconv may reject them; their mapping was
        // checked above without it.
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Windows1252ToUtf8(byte), Iconv("CP1252", "UTF-8", byte).value_or("?"));
    }
}

TEST(TextTest, DisplayTextKeepsValidUtf8AndReadsTheRestAsWindows1252) {
    EXPECT_EQ(DisplayText("caf\xC3\xA9"), "caf\xC3\xA9");
    // 0xE9 starts a three-byte sequence in UTF-8, but the text ends there, so the whole is read as
    // Windows-1252, where this byte is an e acute.
    EXPECT_EQ(DisplayText("caf\xE9"), "caf\xC3\xA9");
    // One invalid byte decides for the whole text.
    EXPECT_EQ(DisplayText("\xC3\xA9 \x80"), "\xC3\x83\xC2\xA9 \xE2\x82\xAC");
    EXPECT_EQ(DisplayText(std::string("a\0b", 3)), std::string("a\0b", 3));
}

// Builds text from byte values, so that the zero bytes common in UTF-16 are kept; a string literal
// turned into a std::string would end at the first of them.
std::string Bytes(std::initializer_list<unsigned> values) {
    std::string out;
    for (const unsigned v : values) out += static_cast<char>(v);
    return out;
}

TEST(TextTest, Utf16LEWithSurrogatePairs) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string utf16le;
    };
    // Code points above U+FFFF are split into two units, each with its low byte first. For
    // U+1F600, subtracting 0x10000 leaves 0xF600; its upper ten bits, 0x3D, give D83D and its
    // lower ten, 0x200, give DE00, hence the bytes 3D D8 00 DE. U+10000 and U+10FFFF are the two
    // ends of that range.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii", "Ab", Bytes({'A', 0, 'b', 0})},
        {"e acute", "\xC3\xA9", Bytes({0xE9, 0})},
        {"euro", "\xE2\x82\xAC", Bytes({0xAC, 0x20})},
        {"last of the BMP", "\xEF\xBF\xBF", Bytes({0xFF, 0xFF})},
        {"U+10000", "\xF0\x90\x80\x80", Bytes({0x00, 0xD8, 0x00, 0xDC})},
        {"U+1F600", "\xF0\x9F\x98\x80", Bytes({0x3D, 0xD8, 0x00, 0xDE})},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", Bytes({0xFF, 0xDB, 0xFF, 0xDF})},
        {"NUL", std::string("\0", 1), Bytes({0, 0})},
        // Not UTF-8: written as the screen shows it, byte by byte in Windows-1252.
        {"Windows-1252", "caf\xE9 \x80",
         Bytes({'c', 0, 'a', 0, 'f', 0, 0xE9, 0, ' ', 0, 0xAC, 0x20})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUtf16LE(c.utf8), c.utf16le);
    }
    // The mark is U+FEFF stored low byte first; ToUtf16LE itself does not add it.
    EXPECT_EQ(WithUtf16Bom(ToUtf16LE("A")), Bytes({0xFF, 0xFE, 'A', 0}));

    // Mixes characters of one to four bytes, so a slip in advancing past one shows in everything
    // after it.
    const std::string mixed =
        "Log \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF end";
    // Naming the byte order in "UTF-16LE" keeps iconv from putting a byte order mark in front,
    // which would spoil the comparison.
    const auto oracle = Iconv("UTF-8", "UTF-16LE", mixed);
    if (oracle) {
        EXPECT_EQ(ToUtf16LE(mixed), *oracle);
    }
}

}  // namespace
