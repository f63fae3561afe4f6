#include "binlog/bit_field.h"

std::uint64_t ExtractBitField(std::uint64_t value, std::int32_t start, std::int32_t length,
                              std::uint32_t total) {
    // 32-bit arithmetic as the packed forms are described; only the low six
    // bits of the shift count, so a damaged argument cannot shift by 64 or more.
    const std::uint32_t shift =
        (total - static_cast<std::uint32_t>(start) - static_cast<std::uint32_t>(length)) & 63u;
    const std::uint32_t maskBits = static_cast<std::uint32_t>(length) & 31u;
    const std::uint64_t mask = static_cast<std::uint32_t>((std::uint64_t{1} << maskBits) - 1u);
    return (value >> shift) & mask;
}
