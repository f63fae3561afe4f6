// InnoDB's compressed form of a table id, as undo records carry it: 1 byte
// below 0x80, 2 bytes (first byte 0x80 to 0xBF) below 0x4000, 3 bytes (0xC0 to
// 0xDF) below 0x200000, 4 bytes (0xE0 to 0xEF) below 0x10000000, else 0xF0
// and the four bytes of the id. An id of 2^32 or more is 0xFF, then the high
// and the low 32 bits each in that form. The redo scanner matches the ids it
// reads in undo records against these forms, so both sides use this code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The bytes of the compressed form, most significant first.
std::vector<std::uint8_t> CompressedTableIdBytes(std::uint64_t id);

// The compressed form read as one big-endian number (its bytes, up to 8 of
// them; ids of 2^46 and more, whose form is longer, keep its last 8 bytes).
std::uint64_t CompressedTableId(std::uint64_t id);

// Number of bytes of the compressed form: 1 to 11.
std::size_t CompressedTableIdLength(std::uint64_t id);
