// What the general-log scan reads of a statement before, or instead of, the
// SQL reader: its first words and the plain table names of the commonest
// statements, and the hashes names are looked up by. Text work that needs no
// state, done by the scan's reading threads for every statement, so all of it
// is inline and reads a word (eight bytes) at a time where it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "statements/sql_statements.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace genlog_look {

// Bit 5 set in each byte of `w` that is an ASCII capital: the word in lower
// case, a byte at a time in one go.
inline std::uint64_t FoldCapitals(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t low7 = w & (0x7F * kOnes);
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;  // no carry: low7 <= 0x7F
    const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t capitals = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
    return w | (capitals >> 2);
}

// One to seven bytes as one number, the first in the lowest bits: two loads
// that may overlap (the bytes they share are the same), no loop.
[[gnu::always_inline]] inline std::uint64_t ShortWord(const char* p, std::size_t n) {
    if (n >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + n - 4, 4);
        return low | (std::uint64_t{high} << (8 * (n - 4)));
    }
    if (n >= 2) {
        std::uint16_t low;
        std::memcpy(&low, p, 2);
        return low | (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << (8 * (n - 1)));
    }
    return static_cast<unsigned char>(p[0]);
}

// A name's hash as names compare: folded to lower case (ASCII, as the scan's
// name keys) where the server stores names so. Eight bytes at a time: names are short.
[[gnu::always_inline]] inline std::uint64_t NameHash(std::string_view name, bool fold) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = 0xCBF29CE484222325ULL ^ name.size();
    const char* p = name.data();
    std::size_t n = name.size();
    auto mix = [&](std::uint64_t w) __attribute__((always_inline)) {
        if (fold) w = FoldCapitals(w);
        h = (h ^ w) * kMultiplier;
        h ^= h >> 29;
    };
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    if (n > 0) mix(ShortWord(p, n));  // the last one to seven bytes
    return h;
}
// A (database, table) pair's hash from the hashes of its names.
inline std::uint64_t PairHash(std::uint64_t database, std::uint64_t table) {
    return (database ^ (database >> 29)) * 0x9E3779B97F4A7C15ULL + table;
}

[[gnu::always_inline]] inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
inline bool IsAsciiLetter(char c) {
    return static_cast<unsigned char>((static_cast<unsigned char>(c) | 0x20) - 'a') < 26;
}

// Up to eight letters as one number, in lower case, the first in the lowest
// bits: a keyword is then one compare.
consteval std::uint64_t WordCode(std::string_view word) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < word.size(); ++i)
        v |= std::uint64_t{static_cast<unsigned char>(word[i])} << (8 * i);
    return v;
}
// `count` letters, 3 to 6, in lower case.
[[gnu::always_inline]] inline std::uint64_t FoldedWordCode(const char* letters, std::size_t count) {
    // Bit 5 folds exactly the letters onto lower case.
    return ShortWord(letters, count) | (0x2020202020202020ULL >> (8 * (8 - count)));
}

// A six-letter verb and the blank after it as one number: the first six of
// the eight bytes at `p` folded to lower case (bit 5 folds only a letter onto
// a letter), the seventh as it is, compared with WordCode("insert ") and the
// like.
[[gnu::always_inline]] inline std::uint64_t SixLetterVerb(const char* p) {
    std::uint64_t first;
    std::memcpy(&first, p, 8);
    return (first & 0x00FFFFFFFFFFFFFFULL) | 0x0000202020202020ULL;
}

// What a statement's first words show, read in one pass without the SQL
// reader.
enum class FirstLook : std::uint8_t {
    Other,   // none of the statements the classification looks into
    Table,   // INSERT INTO t, UPDATE t or DELETE FROM t, with its names
    Reader,  // USE, CREATE, DROP, ALTER, RENAME, or a shape left to the SQL reader
};

// The bytes of a plain name: letters and underscores start one, digits go on.
struct NameBytes {
    bool start[256] = {};
    bool inside[256] = {};
    constexpr NameBytes() {
        for (int c = 0; c < 256; ++c) {
            start[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            inside[c] = start[c] || (c >= '0' && c <= '9');
        }
    }
};
inline constexpr NameBytes kNameBytes;

// The blanks between words: space, tab, carriage return, line feed.
struct BlankBytes {
    bool blank[256] = {};
    constexpr BlankBytes() { blank[' '] = blank['\t'] = blank['\r'] = blank['\n'] = true; }
};
inline constexpr BlankBytes kBlankBytes;

#if defined(__SSE2__)
// Bit k set when byte k of the sixteen at `p` may go on in a plain name: an
// ASCII letter, a digit or an underscore, as kNameBytes.inside.
[[gnu::always_inline]] inline unsigned NameByteMask(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Bit 5 folds exactly the letters onto the lower-case ones.
    const __m128i letter =
        _mm_sub_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i name =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter),
                                  _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit)),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
    return static_cast<unsigned>(_mm_movemask_epi8(name));
}
#endif

// The first word alone: Other or Reader as LookAtStatement gives them, or
// Table for INSERT, UPDATE or DELETE, with `kind`, the word that must follow
// (`into`, 0 for none) and `i` just past the verb.
[[gnu::always_inline]] inline FirstLook FirstWord(std::string_view text, std::size_t& i,
                                                  sql::StatementKind& kind, std::uint64_t& into) {
    const char* const p = text.data();
    const std::size_t n = text.size();
    i = 0;
    while (i < n && IsBlank(p[i])) ++i;
    const std::size_t start = i;
    if (i < n) {
        // The verb's letters eight bytes at a time: most verbs are shorter.
        // A shorter text is taken whole, with zeros (no letters) after it.
        std::uint64_t w;
        if (n - i >= 8)
            std::memcpy(&w, p + i, 8);
        else
            w = ShortWord(p + i, n - i);
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        const std::uint64_t lower = (w | (0x20 * kOnes)) & (0x7F * kOnes);
        const std::uint64_t atLeastA = lower + (0x80 - 'a') * kOnes;
        const std::uint64_t aboveZ = lower + (0x80 - 'z' - 1) * kOnes;
        const std::uint64_t letters = atLeastA & ~aboveZ & ~w & (0x80 * kOnes);
        const std::uint64_t others = ~letters & (0x80 * kOnes);
        if (others != 0) {
            i += static_cast<std::size_t>(__builtin_ctzll(others)) / 8;
        } else {
            i += 8;
            while (i < n && IsAsciiLetter(p[i])) ++i;
        }
    }
    const std::size_t length = i - start;
    if (length == 0 || (i < n && !IsBlank(p[i]))) return FirstLook::Reader;
    if (length < 3 || length > 6) return FirstLook::Other;
    const std::uint64_t verb = FoldedWordCode(p + start, length);
    into = 0;
    switch (length) {
        case 3:
            return verb == WordCode("use") ? FirstLook::Reader : FirstLook::Other;
        case 4:
            return verb == WordCode("drop") ? FirstLook::Reader : FirstLook::Other;
        case 5:
            return verb == WordCode("alter") ? FirstLook::Reader : FirstLook::Other;
        default:
            if (verb == WordCode("insert")) {
                kind = sql::StatementKind::Insert;
                into = WordCode("into");
            } else if (verb == WordCode("delete")) {
                kind = sql::StatementKind::Delete;
                into = WordCode("from");
            } else if (verb == WordCode("update")) {
                kind = sql::StatementKind::Update;
            } else if (verb == WordCode("create") || verb == WordCode("rename")) {
                return FirstLook::Reader;
            } else {
                return FirstLook::Other;
            }
            break;
    }
    return FirstLook::Table;
}

// The first word decides most statements: one of letters other than USE,
// CREATE, INSERT, UPDATE, DELETE, DROP, ALTER and RENAME is of no table the
// scan follows. The commonest table statements, INSERT INTO t, UPDATE t and
// DELETE FROM t (t plain or qualified, of letters, digits and underscores),
// give their names here. Anything unusual (a comment, a quote, modifiers, a
// byte the SQL reader counts as part of a word or name) is left to that
// reader; where this gives an answer, it is the reader's.
// The names come with their NameHash (`fold` as there).
[[gnu::always_inline]] inline FirstLook LookAtStatement(
    std::string_view text, bool fold, sql::StatementKind& kind, std::string_view& database,
    std::string_view& table, std::uint64_t& databaseHash, std::uint64_t& tableHash) {
    std::size_t i = 0;
    std::uint64_t into = 0;
    const char* const p = text.data();
    const std::size_t n = text.size();
    // The commonest beginnings first, each a compare or two of its first
    // words folded to lower case (bit 5 folds only a letter onto a letter):
    // "INSERT INTO ", "DELETE FROM ", "UPDATE ", and "SELECT ", "SET ",
    // "SHOW ", "COMMIT" and "BEGIN", of no table. Any other is read word by
    // word.
    bool verbRead = false;
    if (n >= 12) {
        std::uint64_t first;
        std::memcpy(&first, p, 8);
        const std::uint64_t verb = SixLetterVerb(p);
        std::uint32_t second;
        std::memcpy(&second, p + 7, 4);
        second |= 0x20202020U;
        if (verb == WordCode("insert ") && second == WordCode("into") && p[11] == ' ') {
            kind = sql::StatementKind::Insert;
            i = 11;
            verbRead = true;
        } else if (verb == WordCode("delete ") && second == WordCode("from") && p[11] == ' ') {
            kind = sql::StatementKind::Delete;
            i = 11;
            verbRead = true;
        } else if (verb == WordCode("update ")) {
            kind = sql::StatementKind::Update;
            i = 6;
            verbRead = true;
        } else if (verb == WordCode("select ") ||
                   ((first & 0xFFFFFFFFULL) | 0x00202020ULL) == WordCode("set ") ||
                   ((first & 0xFFFFFFFFFFULL) | 0x0020202020ULL) == WordCode("show ")) {
            return FirstLook::Other;
        }
    } else if (n == 5 || n == 6) {
        // A statement of one short word: most often a transaction's end or start.
        const std::uint64_t word = ShortWord(p, n) | (0x2020202020202020ULL >> (8 * (8 - n)));
        if (word == WordCode("commit") || word == WordCode("begin")) return FirstLook::Other;
    }
    if (!verbRead) {
        const FirstLook look = FirstWord(text, i, kind, into);
        if (look != FirstLook::Table) return look;
    }
    auto byte = [&](std::size_t at) __attribute__((always_inline)) {
        return static_cast<unsigned char>(p[at]);
    };
    auto blanks = [&]() __attribute__((always_inline)) {
        // Most often one blank before a word.
        if (n - i >= 2 && p[i] == ' ' && !kBlankBytes.blank[byte(i + 1)]) {
            ++i;
            return true;
        }
        const std::size_t from = i;
        while (i < n && kBlankBytes.blank[byte(i)]) ++i;
        return i > from;
    };
    auto word = [&]() __attribute__((always_inline))->std::string_view {
        const std::size_t from = i;
        if (i >= n || !kNameBytes.start[byte(i)]) return {};
#if defined(__SSE2__)
        // Names are short: most end within sixteen bytes, found at once.
        if (n - i >= 16) {
            const unsigned others = ~NameByteMask(p + i);
            const auto length = static_cast<std::size_t>(__builtin_ctz(others));
            i += length;
            if (length == 16)
                while (i < n && kNameBytes.inside[byte(i)]) ++i;
            return std::string_view(p + from, i - from);
        }
#endif
        do ++i;
        while (i < n && kNameBytes.inside[byte(i)]);
        return std::string_view(p + from, i - from);
    };
    if (!blanks()) return FirstLook::Reader;
    if (into != 0) {
        // INTO or FROM as a word of its own: its four letters (bit 5 folds
        // only a letter onto a letter of the word), then no byte of a name.
        if (n - i < 4 || FoldedWordCode(p + i, 4) != into ||
            (n - i > 4 && kNameBytes.inside[byte(i + 4)]))
            return FirstLook::Reader;
        i += 4;
        if (!blanks()) return FirstLook::Reader;
    }
    std::string_view first = word();
    std::string_view second;
    if (first.empty()) return FirstLook::Reader;
    if (i < n && p[i] == '.') {
        ++i;
        second = word();
        if (second.empty()) return FirstLook::Reader;
    }
    // What follows the name must end it for the reader too: a blank, "(",
    // ";" or the end, and no "." after blanks (a name qualified with spaces).
    if (i < n && !IsBlank(p[i]) && p[i] != '(' && p[i] != ';') return FirstLook::Reader;
    blanks();
    if (i < n && p[i] == '.') return FirstLook::Reader;
    if (kind == sql::StatementKind::Update && second.empty() &&
        (first.size() == 6 || first.size() == 12)) {
        // UPDATE LOW_PRIORITY / IGNORE t: modifiers, left to the reader. A
        // six-byte name (as common as any) is one compare of its folded
        // bytes: bit 5 makes a letter of no byte of a name but a letter.
        if (first.size() == 6) {
            if (FoldedWordCode(first.data(), 6) == WordCode("ignore")) return FirstLook::Reader;
        } else {
            char lower[12];
            for (std::size_t k = 0; k < first.size(); ++k)
                lower[k] = static_cast<char>(first[k] | (IsAsciiLetter(first[k]) ? 0x20 : 0));
            if (std::memcmp(lower, "low_priority", 12) == 0) return FirstLook::Reader;
        }
    }
    if (second.empty()) {
        database = {};
        table = first;
        databaseHash = 0;
    } else {
        database = first;
        table = second;
        databaseHash = NameHash(database, fold);
    }
    tableHash = NameHash(table, fold);
    return FirstLook::Table;
}

}  // namespace genlog_look
