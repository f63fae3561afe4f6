/*
 * Reads integers and sub-ranges, checking the length before the position moves, so that a failed
 * read can be retried or reported at its offset.
 */
#include "binlog/byte_reader.h"

bool ByteReader::ReadBE(std::size_t n, std::uint64_t& out) {
    if (n == 0 || n > 8 || n > remaining()) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | bytes_[pos_ + i];
    pos_ += n;
    out = value;
    return true;
}

bool ByteReader::ReadPackedInt(std::uint64_t& out) {
    if (remaining() < 1) return false;
    const std::uint8_t first = bytes_[pos_];
    std::size_t width = 0;
    if (first < 251) {
        out = first;
        ++pos_;
        return true;
    }
    if (first == 252)
        width = 2;
    else if (first == 253)
        width = 3;
    else if (first == 254)
        width = 8;
    else
        return false;
    // Counts the marker too, so ReadLE cannot fail once it is passed: bytes 252, 16, 39 give
    // 10000.
    if (remaining() < 1 + width) return false;
    ++pos_;
    return ReadLE(width, out);
}

bool ByteReader::Child(std::size_t n, ByteReader& out) {
    std::span<const std::uint8_t> bytes;
    // Taken before ReadBytes moves the position, or the child's offsets would be n too high.
    const std::uint64_t offset = fileOffset();
    if (!ReadBytes(n, bytes)) return false;
    out = ByteReader(bytes, offset);
    return true;
}
