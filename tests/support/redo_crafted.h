// Crafted redo logs that once cost the scanner time or memory out of all
// proportion to their size, written block by block (valid CRC-32C trailers)
// straight to a folder's ib_logfile0, so that the tests can write them small
// and the benchmark large. Only the core library is needed.
//
// - kAlternateNumbers: even blocks numbered as if every block were (block k
//   numbered k + 1), odd blocks all zero. Each zero block sits between two
//   blocks that follow on, so it is taken as a damaged header: the log is one
//   run of every block, and each odd block is a damaged one.
// - kRepeatedUndoInsert: every block full of one 9-byte undo insert record
//   (type 148, space 0, page 5, length 4, then insert, undo number 1, table
//   id 32, one empty key field) over and over: some 55 records a block.
// - kLongKeyFields: a record head of type 20 every 64 bytes, each claiming a
//   body of 32,709 bytes of (mostly) empty key fields that never fills its
//   length exactly, so that none is a record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "redo/redo_log_stream.h"

enum class CraftedRedo { kAlternateNumbers, kRepeatedUndoInsert, kLongKeyFields };

inline const char* CraftedRedoName(CraftedRedo kind) {
    switch (kind) {
        case CraftedRedo::kAlternateNumbers:
            return "alternate-numbers";
        case CraftedRedo::kRepeatedUndoInsert:
            return "repeated-undo-insert";
        case CraftedRedo::kLongKeyFields:
            return "long-key-fields";
    }
    return "";
}

// Writes folder/ib_logfile0 of about `bytes` bytes (at least 4 blocks) and an
// ib_logfile1 of its header alone. False when a file cannot be written.
inline bool WriteCraftedRedo(const std::filesystem::path& folder, CraftedRedo kind,
                             std::uint64_t bytes) {
    constexpr std::size_t kHeader = 2048, kBlock = 512, kData = 496;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::uint64_t blocks =
        std::max<std::uint64_t>(4, (bytes - std::min<std::uint64_t>(bytes, kHeader)) / kBlock);
    std::vector<std::uint8_t> header(kHeader, 0);
    const char creator[] = "MySQL 5.7.30";
    std::copy(creator, creator + sizeof creator - 1, header.begin() + 16);
    {
        std::ofstream second(folder / "ib_logfile1", std::ios::binary | std::ios::trunc);
        second.write(reinterpret_cast<const char*>(header.data()), kHeader);
        if (!second) return false;
    }
    std::ofstream out(folder / "ib_logfile0", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), kHeader);

    // The data of the stream, byte s (the same pattern in every block's place).
    const auto dataByte = [kind](std::uint64_t s) -> std::uint8_t {
        switch (kind) {
            case CraftedRedo::kAlternateNumbers:
                return 0;
            case CraftedRedo::kRepeatedUndoInsert: {
                static const std::uint8_t record[9] = {148, 0, 5, 0, 4, 11, 1, 32, 0};
                return record[s % 9];
            }
            case CraftedRedo::kLongKeyFields: {
                // Length 0x7FC5: the body ends 10 bytes after a head, inside
                // the 20 bytes that the head's first byte, read as a key
                // field's length, steps over.
                static const std::uint8_t head[8] = {20, 0, 1, 0x7F, 0xC5, 11, 1, 32};
                const std::uint64_t at = s % 64;
                return at < 8 ? head[at] : 0;
            }
        }
        return 0;
    };
    std::vector<std::uint8_t> block(kBlock);
    std::vector<std::uint8_t> chunk;
    chunk.reserve(1024 * kBlock);
    for (std::uint64_t k = 0; k < blocks; ++k) {
        std::fill(block.begin(), block.end(), 0);
        const bool numbered = kind != CraftedRedo::kAlternateNumbers || k % 2 == 0;
        if (numbered) {
            const std::uint32_t number = static_cast<std::uint32_t>(k + 1);
            block[0] = static_cast<std::uint8_t>(number >> 24);
            block[1] = static_cast<std::uint8_t>(number >> 16);
            block[2] = static_cast<std::uint8_t>(number >> 8);
            block[3] = static_cast<std::uint8_t>(number);
            block[4] = kBlock >> 8;  // data length: a full block
            block[5] = kBlock & 0xFF;
            for (std::size_t d = 0; d < kData; ++d) block[12 + d] = dataByte(k * kData + d);
            const std::uint32_t crc = RedoBlockCrc32c(block.data(), 508);
            block[508] = static_cast<std::uint8_t>(crc >> 24);
            block[509] = static_cast<std::uint8_t>(crc >> 16);
            block[510] = static_cast<std::uint8_t>(crc >> 8);
            block[511] = static_cast<std::uint8_t>(crc);
        }
        chunk.insert(chunk.end(), block.begin(), block.end());
        if (chunk.size() >= 1024 * kBlock || k + 1 == blocks) {
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    return static_cast<bool>(out);
}
