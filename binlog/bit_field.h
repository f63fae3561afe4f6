// One bit field of a packed integer, counted from the most significant end of
// a field of known width. The date and time decoders of the binary-log and
// redo value formatters take packed DATETIME and TIME values apart with it.
// It depends on nothing else in the program.
#pragma once

#include <cstdint>

// Returns the `length` bits that start `start` bits below the most significant
// bit of a `total`-bit value, right-aligned. The shift is taken modulo 64 and a
// length of 0 or 32 gives an empty mask, so out-of-range arguments never cause
// undefined shifts; callers pass fields that lie inside the total width
// (start + length <= total <= 64, 1 <= length <= 31).
[[nodiscard]] std::uint64_t ExtractBitField(std::uint64_t value, std::int32_t start,
                                            std::int32_t length, std::uint32_t total);
