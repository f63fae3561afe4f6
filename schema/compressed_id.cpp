/*
 * Builds the byte form of a table id in one place and derives the numeric form and the length from
 * those bytes, so the three cannot disagree.
 */
#include "schema/compressed_id.h"

namespace {

// The prefix bits go into the spare top bits of the first byte, and the casts cut each shift to
// its low byte: 0x1234 is below 0x4000 and gives 0x92 0x34.
void AppendCompressed32(std::vector<std::uint8_t>& out, std::uint32_t n) {
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x4000) {
        out.push_back(static_cast<std::uint8_t>(0x80 | (n >> 8)));
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x200000) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (n >> 16)));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x10000000) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (n >> 24)));
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0xF0);
        out.push_back(static_cast<std::uint8_t>(n >> 24));
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
}

}  // namespace

std::vector<std::uint8_t> CompressedTableIdBytes(std::uint64_t id) {
    std::vector<std::uint8_t> out;
    // The low half is written even when it is zero: 2^32 gives 0xFF 0x01 0x00.
    if ((id >> 32) != 0) {
        out.push_back(0xFF);
        AppendCompressed32(out, static_cast<std::uint32_t>(id >> 32));
    }
    AppendCompressed32(out, static_cast<std::uint32_t>(id));
    return out;
}

std::uint64_t CompressedTableId(std::uint64_t id) {
    std::uint64_t value = 0;
    // For 0x1234 this yields 0x9234. In a form of more than 8 bytes the shift pushes the first
    // ones out.
    for (const std::uint8_t b : CompressedTableIdBytes(id)) value = (value << 8) | b;
    return value;
}

std::size_t CompressedTableIdLength(std::uint64_t id) {
    return CompressedTableIdBytes(id).size();
}
