// Reads at the log byte cursor for the redo readers; see redo_stream_reads.h.
#include "redo/redo_stream_reads.h"

#include "engine/log_cursor.h"

namespace {

// The thresholds follow the leading one bits of the first byte: 0x81 is below 0xC0, so the number
// takes 2 bytes.
std::uint8_t CompressedLength(std::uint8_t first) {
    if (first < 0x80) return 1;
    if (first < 0xC0) return 2;
    if (first < 0xE0) return 3;
    if (first < 0xF0) return 4;
    return 5;
}

}  // namespace

std::uint8_t ReadRedoByteRefillAfter(LogCursor& c) {
    const std::uint8_t b = c.ReadLogByteCounted();
    if (c.m_bytesLeft < 1) c.EnterNextBlockCounted();
    return b;
}

std::uint64_t ReadRedoCompressed(LogCursor& c, std::uint8_t& length) {
    if (c.m_bytesLeft < 1) c.EnterNextBlockCounted();
    const std::uint8_t first = c.ReadLogByte();
    // The first byte is only looked at for the length; it must be read again below as the top byte
    // of the value.
    c.StepBackLogByte();
    length = CompressedLength(first);
    return c.ReadBigEndianAcrossBlocks(length, true);
}

std::uint32_t DecodeCompressed(std::uint64_t stored, std::uint8_t length) {
    switch (length) {
        case 1:
            return static_cast<std::uint32_t>(stored);
        case 2:
            return static_cast<std::uint32_t>(stored & 0x3FFF);
        case 3:
            // The mask drops the three marker bits: 0xC12345 becomes 0x012345.
            return static_cast<std::uint32_t>(stored & 0x1FFFFF);
        case 4:
            return static_cast<std::uint32_t>(stored & 0x0FFFFFFF);
        case 5:
            // In the 5-byte form the first byte is all marker, and the value is the low 32 bits.
            return (stored >> 32) == 0xF0 ? static_cast<std::uint32_t>(stored) : 0;
        default:
            return 0;
    }
}

std::uint64_t ReadRedoMuchCompressed(LogCursor& c, std::uint8_t& length) {
    if (c.m_bytesLeft < 1) c.EnterNextBlockCounted();
    const std::uint8_t first = c.ReadLogByte();
    if (first != 0xFF) {
        // ReadRedoCompressed needs the first byte again to find the length.
        c.StepBackLogByte();
        const std::uint64_t stored = ReadRedoCompressed(c, length);
        return DecodeCompressed(stored, length);
    }
    // The 0xFF stays consumed, so the high half is read next and the low half after it: FF 01 05
    // gives 0x100000005 with length 3.
    std::uint8_t l1 = 0, l2 = 0;
    const std::uint32_t high = DecodeCompressed(ReadRedoCompressed(c, l1), l1);
    const std::uint32_t low = DecodeCompressed(ReadRedoCompressed(c, l2), l2);
    length = static_cast<std::uint8_t>(1 + l1 + l2);
    return (std::uint64_t{high} << 32) | low;
}
