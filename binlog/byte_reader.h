// The one bounded reader every binary-log decoder reads through: a view of
// bytes that knows the file offset of its first byte. A read that asks for more
// than remains fails, reads nothing and leaves the position where it was, so a
// damaged length can never carry a decoder outside its event. Integers are
// little-endian as binary logs store them, except where a call names
// big-endian (the packed date, time and decimal forms of row values).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> bytes, std::uint64_t fileOffset = 0)
        : bytes_(bytes), base_(fileOffset) {}

    std::size_t size() const { return bytes_.size(); }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool empty() const { return pos_ == bytes_.size(); }
    // File offset of the next byte to read.
    std::uint64_t fileOffset() const { return base_ + pos_; }
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }

    [[nodiscard]] bool Skip(std::size_t n);
    [[nodiscard]] bool ReadU8(std::uint8_t& out);
    // n of 1 to 8 bytes, least significant first / most significant first.
    [[nodiscard]] bool ReadLE(std::size_t n, std::uint64_t& out);
    [[nodiscard]] bool ReadBE(std::size_t n, std::uint64_t& out);
    [[nodiscard]] bool ReadLE16(std::uint16_t& out);
    [[nodiscard]] bool ReadLE32(std::uint32_t& out);
    [[nodiscard]] bool ReadLE48(std::uint64_t& out) { return ReadLE(6, out); }
    [[nodiscard]] bool ReadLE64(std::uint64_t& out) { return ReadLE(8, out); }
    // The binary log's packed integer: one byte below 251, else a marker byte
    // (252: 2 bytes, 253: 3 bytes, 254: 8 bytes follow). 251 (SQL NULL) and 255
    // are refused.
    [[nodiscard]] bool ReadPackedInt(std::uint64_t& out);
    [[nodiscard]] bool ReadBytes(std::size_t n, std::span<const std::uint8_t>& out);
    [[nodiscard]] bool ReadString(std::size_t n, std::string& out);
    // A reader over the next n bytes, which this one then passes over.
    [[nodiscard]] bool Child(std::size_t n, ByteReader& out);

  private:
    // The fixed-width reads every decoder makes for every event, inline.
    std::uint64_t LittleEndianAt(std::size_t n) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::uint64_t base_ = 0;
    std::size_t pos_ = 0;
};

inline bool ByteReader::Skip(std::size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
}

inline bool ByteReader::ReadU8(std::uint8_t& out) {
    if (remaining() < 1) return false;
    out = bytes_[pos_++];
    return true;
}

inline bool ByteReader::ReadLE(std::size_t n, std::uint64_t& out) {
    const std::size_t left = remaining();
    if (n - 1 >= 8 || n > left) return false;  // n of 1 to 8 only
    if (left >= 8) {
        // Eight bytes follow: one load, the bytes past n masked off.
        std::uint64_t word;
        std::memcpy(&word, bytes_.data() + pos_, 8);
        if constexpr (std::endian::native == std::endian::little) {
            out = word & (~std::uint64_t{0} >> (64 - 8 * n));
        } else {
            out = LittleEndianAt(n);
        }
    } else {
        out = LittleEndianAt(n);
    }
    pos_ += n;
    return true;
}

inline bool ByteReader::ReadString(std::size_t n, std::string& out) {
    if (n > remaining()) return false;
    out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return true;
}

inline bool ByteReader::ReadLE16(std::uint16_t& out) {
    if (remaining() < 2) return false;
    out = static_cast<std::uint16_t>(LittleEndianAt(2));
    pos_ += 2;
    return true;
}

inline bool ByteReader::ReadLE32(std::uint32_t& out) {
    if (remaining() < 4) return false;
    out = static_cast<std::uint32_t>(LittleEndianAt(4));
    pos_ += 4;
    return true;
}

inline bool ByteReader::ReadBytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (n > remaining()) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
}
