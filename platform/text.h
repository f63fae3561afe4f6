// Text helpers for UTF-8 byte strings. The operations keep the forgiving
// arithmetic the rest of the program was written against: a search that finds
// nothing answers -1, a slice that runs past either end is cut short rather than
// failing, and a negative count gives an empty result. None of them throws or
// reads outside its input.
//
// Display and file encodings live here too: bytes read from logs are shown as
// UTF-8 when they are valid UTF-8 and as Windows-1252 otherwise, and the log
// pane and HTML exports are written as UTF-16LE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whitespace as the C library's isspace sees it in the "C" locale.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";

// Index of the first occurrence of `what` at or after `start`, or -1. A start
// below 0 or past the end answers -1; an empty `what` is found at `start`.
[[nodiscard]] std::ptrdiff_t Find(std::string_view text, std::string_view what,
                                  std::ptrdiff_t start = 0);
[[nodiscard]] std::ptrdiff_t Find(std::string_view text, char what, std::ptrdiff_t start = 0);

// Slices clamped to the text: a start below 0 counts as 0, a start past the end
// or a count below 1 gives "", a count running past the end stops at the end.
[[nodiscard]] std::string Mid(std::string_view text, std::ptrdiff_t start);
[[nodiscard]] std::string Mid(std::string_view text, std::ptrdiff_t start, std::ptrdiff_t count);
[[nodiscard]] std::string Left(std::string_view text, std::ptrdiff_t count);
[[nodiscard]] std::string Right(std::string_view text, std::ptrdiff_t count);

// Remove the run of characters from `chars` at the start, the end or both.
[[nodiscard]] std::string TrimLeft(std::string_view text, std::string_view chars = kWhitespace);
[[nodiscard]] std::string TrimRight(std::string_view text, std::string_view chars = kWhitespace);
[[nodiscard]] std::string Trim(std::string_view text, std::string_view chars = kWhitespace);
[[nodiscard]] std::string TrimLeft(std::string_view text, char c);
[[nodiscard]] std::string TrimRight(std::string_view text, char c);
[[nodiscard]] std::string Trim(std::string_view text, char c);

// Compares with ASCII letters folded to lower case; every other byte compares
// by its unsigned value. Answers <0, 0 or >0.
[[nodiscard]] int CompareNoCase(std::string_view a, std::string_view b);

// ASCII letters only; other bytes (UTF-8 sequences included) are kept.
[[nodiscard]] std::string MakeLower(std::string_view text);
[[nodiscard]] std::string MakeUpper(std::string_view text);

// Replaces every occurrence of `from`, left to right, without rescanning the
// replacement text. An empty `from` leaves the text as it is.
[[nodiscard]] std::string Replace(std::string_view text, std::string_view from,
                                  std::string_view to);

// printf-style formatting into a std::string. A format error gives "".
[[nodiscard]] std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Decimal parse in the C runtime's "ato…" manner: leading whitespace, an
// optional sign, then the leading digits; anything else ends the number, and
// no digits give 0. Values beyond the type's range stop at its limit.
[[nodiscard]] int ParseInt(std::string_view text);
[[nodiscard]] std::int64_t ParseInt64(std::string_view text);

// Pieces between delimiters: n delimiters give n + 1 pieces, empty ones kept;
// "" gives one empty piece. An empty delimiter gives the whole text.
[[nodiscard]] std::vector<std::string> Split(std::string_view text, std::string_view delimiter);
[[nodiscard]] std::vector<std::string> Split(std::string_view text, char delimiter);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);
// Two upper-case hex digits per byte: "00FF".
[[nodiscard]] std::string HexUpper(std::string_view bytes);
// Valid UTF-8 without control bytes other than tab, CR and LF: binary data
// that can be shown and written as text.
[[nodiscard]] bool IsPrintableText(std::string_view bytes);

// Every byte taken as one Windows-1252 character, as UTF-8. The five bytes the
// code page leaves unassigned (81, 8D, 8F, 90, 9D) become the C1 controls of the
// same number, as the Windows conversion does.
[[nodiscard]] std::string Windows1252ToUtf8(std::string_view bytes);

// Bytes from a log made fit to show: valid UTF-8 as it is, anything else as
// Windows-1252. The bytes themselves stay the key for comparisons.
[[nodiscard]] std::string DisplayText(std::string_view bytes);

// UTF-16LE bytes of the text, without a byte-order mark. Text that is not valid
// UTF-8 is first read as DisplayText reads it, so the file shows what the screen
// showed.
[[nodiscard]] std::string ToUtf16LE(std::string_view utf8);
// The UTF-16LE byte-order mark FF FE followed by `utf16le`.
[[nodiscard]] std::string WithUtf16Bom(std::string_view utf16le);

}  // namespace platform
