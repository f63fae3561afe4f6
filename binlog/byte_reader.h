// The one bounded reader every binary-log decoder reads through: a view of
// bytes that knows the file offset of its first byte. A read that asks for more
// than remains fails, reads nothing and leaves the position where it was, so a
// damaged length can never carry a decoder outside its event. Integers are
// little-endian as binary logs store them, except where a call names
// big-endian (the packed date, time and decimal forms of row values).
#pragma once

#include <cstddef>
#include <cstdint>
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
    std::span<const std::uint8_t> bytes_;
    std::uint64_t base_ = 0;
    std::size_t pos_ = 0;
};
