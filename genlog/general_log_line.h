// The shape of general query log lines, a word (eight bytes) at a time where
// eight bytes lie in the buffer: what the reader's line parse and its quick
// way through the commonest entries share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace general_log_line {

inline bool IsDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}
// A byte of a command name: a letter, a blank or an underscore.
inline bool IsCommandByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return static_cast<unsigned char>((u | 0x20) - 'a') < 26 || c == ' ' || c == '_';
}
inline bool AllDigits(std::string_view s, std::size_t from, std::size_t count) {
    if (from + count > s.size()) return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (!IsDigit(s[i])) return false;
    }
    return true;
}

// Eight bytes of a line as one word (the first in the lowest bits).
inline std::uint64_t Load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A word test of eight bytes against a pattern such as "dddd-dd-": 'd' is any
// decimal digit, any other byte itself. Two masked compares instead of a test
// per byte.
struct WordShape {
    std::uint64_t mask = 0;   // high nibbles of the digits, whole fixed bytes
    std::uint64_t value = 0;  // 0x3 high nibbles, the fixed bytes
    std::uint64_t six = 0;    // 6 at each digit: pushes a low nibble over 9 out of 0x3_
    std::uint64_t high = 0;   // 0xF0 at each digit
    explicit constexpr WordShape(const char (&pattern)[9]) {
        for (int i = 0; i < 8; ++i) {
            const int shift = 8 * i;
            if (pattern[i] == 'd') {
                mask |= std::uint64_t{0xF0} << shift;
                value |= std::uint64_t{0x30} << shift;
                six |= std::uint64_t{0x06} << shift;
                high |= std::uint64_t{0xF0} << shift;
            } else {
                mask |= std::uint64_t{0xFF} << shift;
                value |= std::uint64_t{static_cast<unsigned char>(pattern[i])} << shift;
            }
        }
    }
    bool Fits(std::uint64_t w) const {
        // Once the first test holds, every digit byte is at most 0x3F, so
        // adding 6 carries into no other byte.
        return (w & mask) == value && ((w + six) & high) == (value & high);
    }
};

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
// Bit 7 set in each zero byte of `w`, and in no other.
inline std::uint64_t ZeroBytes(std::uint64_t w) {
    return ~(((w & (0x7F * kOnes)) + 0x7F * kOnes) | w | 0x7F * kOnes);
}
inline std::uint64_t SpaceBytes(std::uint64_t w) {
    return ZeroBytes(w ^ (0x20 * kOnes));
}
// Bit 7 set in each decimal digit of `w` before its first other byte (the
// bytes after that one may be marked wrongly: a sum may carry into them).
inline std::uint64_t DigitBytes(std::uint64_t w) {
    const std::uint64_t high = 0xF0 * kOnes;
    return ZeroBytes(((w & high) ^ (0x30 * kOnes)) |
                     (((w + 0x06 * kOnes) & high) ^ (0x30 * kOnes)));
}
// How many of the bytes marked by one of the above lead the word.
inline std::size_t LeadingBytes(std::uint64_t marked) {
    const std::uint64_t others = ~marked & (0x80 * kOnes);
    return others == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(others)) / 8;
}

// The first "\n" in [p, end), or null. Most lines are short: their break is
// looked for thirty-two bytes at a time with compares of each sixteen at
// once, without a call, for up to `wideSteps` steps over bytes that lie whole
// before `end`; memchr takes the rest.
[[gnu::always_inline]] inline const char* FindLineBreak(const char* p, const char* end,
                                                        std::size_t wideSteps = 2) {
#if defined(__SSE2__)
    if (wideSteps > 0 && end - p >= 32) {
        const __m128i breaks = _mm_set1_epi8('\n');
        // Where the last step starts, worked out once: the loop tests one
        // pointer.
        const auto more = static_cast<std::size_t>(end - p - 32) / 32;
        const char* const last = p + 32 * std::min(more, wideSteps - 1);
        do {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            const unsigned found =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, breaks))) |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(second, breaks))) << 16;
            if (found != 0) return p + __builtin_ctz(found);
            p += 32;
        } while (p <= last);
    }
#else
    (void)wideSteps;
#endif
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

// The length of the line at `p` (its bytes before "\n", all in the buffer that
// ends at `end`) when it is one that goes on the argument of the entry before
// it and that the reader would pass at once; SIZE_MAX for any other line, or
// one that does not lie whole in the buffer or is longer than `maxLength`. No
// entry line begins but with a digit or a tab; an empty line is left to the
// reader's slow way, as is a line that begins with "T" after blanks (a
// header, "Tcp port:") or ends with ":" or a blank (a start line). A line
// ending in "\r" is left to it too, so the argument ends where the line does.
[[gnu::always_inline]] inline std::size_t ContinuationLength(const char* p, const char* end,
                                                             std::size_t maxLength) {
    if (IsDigit(p[0]) || p[0] == '\t' || p[0] == '\n') return SIZE_MAX;
    std::size_t n, first = 0;
#if defined(__SSE2__)
    if (end - p >= 16) {
        // Its first sixteen bytes once: the line break, and the blanks it
        // begins with, most often both there.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto breaks =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
        const auto blanks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))),
                                           _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')))));
        first = static_cast<std::size_t>(__builtin_ctz(~blanks));
        if (breaks != 0) {
            n = static_cast<std::size_t>(__builtin_ctz(breaks));
        } else {
            const char* const found = FindLineBreak(p + 16, end);
            if (found == nullptr) return SIZE_MAX;
            n = static_cast<std::size_t>(found - p);
        }
    } else
#endif
    {
        const char* const found = FindLineBreak(p, end);
        if (found == nullptr) return SIZE_MAX;
        n = static_cast<std::size_t>(found - p);
    }
    if (n > maxLength) return SIZE_MAX;
    const char last = p[n - 1];
    if (last == ':' || last == ' ' || last == '\t' || last == '\r') return SIZE_MAX;
    // The line's last byte is no blank: the blanks end within it.
    while (p[first] == ' ' || p[first] == '\t' || p[first] == '\r') ++first;
    if (p[first] == 'T') return SIZE_MAX;
    return n;
}

}  // namespace general_log_line

// Whether `c` is a command name the servers write.
bool KnownGeneralLogCommand(std::string_view c);
