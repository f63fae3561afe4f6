// The cursor over genuine redo logs written by MySQL 5.5, 5.6 and 5.7 servers
// (fixtures/redo). Each log is walked block by block from ib_logfile0's first
// block to where the block numbers stop following on, on into ib_logfile1 for
// the log that wrapped; the count of blocks, the last block number and every
// data byte delivered are compared with a reading of the same files through
// plain streams, and with the figures the fixtures' README gives.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/log_cursor.h"
#include "support/redo_cursor_checks.h"
#include "support/redo_fixtures.h"
#include "support/redo_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFlushFlag = 0x80000000u;

struct ArchiveFacts {
    const char* archive;
    // Blocks from ib_logfile0's block 0 to the end of the log, from the README:
    // its count of non-zero data blocks for 5.5 and 5.6 (files 0 and 1 together
    // for the wrapped log); for 5.7, whose blocks past the end are written
    // ahead, the highest block number - the first (start_lsn 8704 / 512 + 1) + 1.
    std::size_t blocks;
    // The README's "highest block number" of the log (of ib_logfile1 for the
    // wrapped one), where the walk must end.
    std::uint32_t highestBlockNumber;
    bool wraps;
    // 5.7 writes CRC-32C trailers, as the test writer does; 5.5 and 5.6 do not.
    bool crc32c;
};

const ArchiveFacts kArchives[] = {
    {"mysql-5.5.44-debian-unipub-wrapped", 10236 + 3816, 14068, true, false},
    {"mysql-5.5.50-debian-webistrano", 3808, 3824, false, false},
    {"mysql-5.6.17-win-library-ru-s01_2014-04-21", 1663, 4840, false, false},
    {"mysql-5.6.17-win-library-ru-s04_2014-05-09", 2851, 6028, false, false},
    {"mysql-5.6.17-win-library-ru-s06_2014-05-26", 3931, 7108, false, false},
    {"mysql-5.7.16-debian-portfolio-database", 11342 - 18 + 1, 11342, false, true},
    {"mysql-5.7.30-win-avito-test", 27121 - 18 + 1, 27121, false, true},
};

struct Fnv1a {
    std::uint64_t value = 1469598103934665603ull;
    void Add(std::uint8_t byte) {
        value ^= byte;
        value *= 1099511628211ull;
    }
};

struct Walk {
    std::size_t blocks = 0;
    std::uint32_t lastNumber = 0;
    std::string endFile;
    std::uint64_t dataHash = 0;
    std::size_t checksumsValid = 0;
};

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// The same walk through std::ifstream, block by block, sharing nothing with
// the cursor: file 0's blocks, then file 1's, while the numbers follow on.
Walk WalkWithStreams(const fs::path& folder) {
    Walk walk;
    Fnv1a hash;
    for (const char* name : {"ib_logfile0", "ib_logfile1"}) {
        std::ifstream in(folder / name, std::ios::binary);
        std::array<std::uint8_t, 512> block{};
        for (std::uint64_t position = 2048;; position += 512) {
            in.seekg(static_cast<std::streamoff>(position));
            if (!in.read(reinterpret_cast<char*>(block.data()), block.size())) break;
            const std::uint32_t number = BigEndian32(block.data()) & ~kFlushFlag;
            if (walk.blocks > 0 && number != walk.lastNumber + 1) {
                walk.dataHash = hash.value;
                return walk;
            }
            for (std::size_t i = 12; i < 508; ++i) hash.Add(block[i]);
            if (RedoCrc32c(std::span<const std::uint8_t>(block.data(), 508)) ==
                BigEndian32(block.data() + 508)) {
                ++walk.checksumsValid;
            }
            walk.lastNumber = number;
            walk.endFile = std::string(1, name[10]);
            ++walk.blocks;
        }
    }
    walk.dataHash = hash.value;
    return walk;
}

// The number of the block the cursor is in, read from its header 6 bytes
// before the block mark; the cursor is left where it was.
std::uint32_t CurrentBlockNumber(LogCursor& c) {
    const std::uint64_t here = c.m_logFile.Position();
    c.m_logFile.Seek(static_cast<std::uint64_t>(c.m_blockMark - 6));
    const auto number = static_cast<std::uint32_t>(c.ReadBigEndian(4, 1)) & ~kFlushFlag;
    c.m_logFile.Seek(here);
    return number;
}

// The scanner's way: on each block, over its data to the trailer, then into
// the next block, counting it; the walk stops where the numbers stop following
// on or where the log ends.
Walk WalkWithCursor(const fs::path& folder, std::size_t maxBlocks) {
    Walk walk;
    LogCursor c;
    EXPECT_TRUE(c.OpenRedoLog(folder, "ib_logfile0"));
    while (walk.blocks <= maxBlocks) {
        const std::uint32_t number = CurrentBlockNumber(c);
        if (walk.blocks > 0 && number != walk.lastNumber + 1) break;
        walk.lastNumber = number;
        walk.endFile = c.m_logFileNumber;
        ++walk.blocks;
        c.SkipAcrossBlocks(c.m_bytesLeft);
        if (c.AtLogEnd()) break;
        ++c.m_blockIndex;
        ++c.m_nextBlockNumber;
        c.NextRedoBlock();
        EXPECT_TRUE(CursorConsistent(c));
        if (c.m_blockIndex !=
            static_cast<std::int32_t>((c.m_blockMark - LogCursor::kLogDataStart - 6) / 512)) {
            ADD_FAILURE() << "block index " << c.m_blockIndex << " at mark " << c.m_blockMark;
            break;
        }
    }
    return walk;
}

// Every data byte of the first `blocks` blocks, read through the cursor in
// pieces of changing sizes, so that reads straddle block ends everywhere.
std::uint64_t HashThroughCursor(const fs::path& folder, std::size_t blocks) {
    LogCursor c;
    EXPECT_TRUE(c.OpenRedoLog(folder, "ib_logfile0"));
    Fnv1a hash;
    std::uint64_t remaining = static_cast<std::uint64_t>(blocks) * 496;
    const std::size_t pieces[] = {7, 1000, 3, 8, 333, 1, 5, 496};
    for (std::size_t i = 0; remaining > 0; ++i) {
        const std::size_t n = std::min<std::uint64_t>(pieces[i % std::size(pieces)], remaining);
        if (n <= 8) {
            const std::uint64_t value = c.ReadAcrossBlocks(static_cast<int>(n));
            for (std::size_t b = n; b-- > 0;) hash.Add(static_cast<std::uint8_t>(value >> (8 * b)));
        } else {
            for (const char ch : c.ReadTextAcrossBlocks(n)) hash.Add(static_cast<std::uint8_t>(ch));
        }
        remaining -= n;
    }
    EXPECT_TRUE(CursorConsistent(c));
    return hash.value;
}

class RealRedoLogs : public ::testing::TestWithParam<ArchiveFacts> {};

TEST_P(RealRedoLogs, CursorWalksTheLogAsItWasWritten) {
    const ArchiveFacts& facts = GetParam();
    if (!RedoFixtures::Available()) {
        GTEST_SKIP() << "redo fixtures absent: " << RedoFixtures::ArchiveFolder();
    }
    const fs::path folder = RedoFixtures::DataFolder(facts.archive);
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();

    const Walk expected = WalkWithStreams(folder);
    EXPECT_EQ(expected.blocks, facts.blocks);
    EXPECT_EQ(expected.lastNumber, facts.highestBlockNumber);
    EXPECT_EQ(expected.endFile, facts.wraps ? "1" : "0");

    const std::size_t totalBlocks =
        (fs::file_size(folder / "ib_logfile0") + fs::file_size(folder / "ib_logfile1")) / 512;
    const Walk walked = WalkWithCursor(folder, totalBlocks);
    EXPECT_EQ(walked.blocks, expected.blocks);
    EXPECT_EQ(walked.lastNumber, facts.highestBlockNumber);
    EXPECT_EQ(walked.endFile, facts.wraps ? "1" : "0");

    EXPECT_EQ(HashThroughCursor(folder, expected.blocks), expected.dataHash);
    if (facts.crc32c) {
        EXPECT_EQ(expected.checksumsValid, expected.blocks);
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, RealRedoLogs, ::testing::ValuesIn(kArchives),
                         [](const ::testing::TestParamInfo<ArchiveFacts>& info) {
                             std::string name = info.param.archive;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
