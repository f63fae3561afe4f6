// Reads at the engine's log byte cursor that the redo readers add to the
// cursor's own (engine/log_cursor.h): the single-byte read that enters the
// next block after the byte rather than before it, and InnoDB's compressed
// numbers read across a block boundary. Like the cursor's reads they are
// bounded: at the end of the log a missing byte reads as 0.
#pragma once

#include <cstdint>

class LogCursor;

// Reads one data byte, then enters (and counts) the next block when that
// byte was the last of its block. Callers leave a data byte in the block.
std::uint8_t ReadRedoByteRefillAfter(LogCursor& cursor);

// The stored bytes of one compressed number at the cursor, as one big-endian
// value with its marker bits (0x81 0x2C gives 0x812C), and their count, 1 to
// 5, from the first byte. The cursor ends after them.
std::uint64_t ReadRedoCompressed(LogCursor& cursor, std::uint8_t& length);

// The number a compressed form stands for (0x812C gives 300); the first byte
// 0xF1 to 0xFF, which the server never writes, gives 0 with length 1.
std::uint32_t DecodeCompressed(std::uint64_t stored, std::uint8_t length);

// The much-compressed 64-bit form of undo numbers and table ids: a
// compressed number, or 0xFF followed by the high and the low 32 bits each
// compressed. Gives the number and the count of stored bytes.
std::uint64_t ReadRedoMuchCompressed(LogCursor& cursor, std::uint8_t& length);
