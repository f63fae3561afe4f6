// The log measured from the ends of each megabyte of blocks (OpenTakingRuns)
// must come out as measuring every block does, whatever lies between the
// ends: blocks out of place inside the log are found as the walk reads them,
// those outside it while measuring, and the scan then measures every block.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "redo/redo_log_stream.h"
#include "scan_env.h"
#include "support/redo_fixtures.h"

namespace {

constexpr std::uint64_t kChunk = 2048;         // blocks measured from their ends
constexpr std::uint64_t kBlocks = 5 * kChunk;  // of ib_logfile0

void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// ib_logfile0 of kBlocks full blocks of zero data, block k numbered
// number(k), each with its checksum; ib_logfile1 a bare header.
void WriteLog(const std::filesystem::path& folder,
              const std::function<std::uint32_t(std::uint64_t)>& number) {
    std::vector<std::uint8_t> header(2048, 0);
    std::ofstream(folder / "ib_logfile1", std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), 2048);
    std::ofstream out(folder / "ib_logfile0", std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), 2048);
    std::vector<std::uint8_t> block(512);
    for (std::uint64_t k = 0; k < kBlocks; ++k) {
        std::fill(block.begin(), block.end(), 0);
        Put32(block.data(), number(k));
        block[4] = 0x02;  // data length 512: full
        Put32(block.data() + 508, RedoBlockCrc32c(block.data(), 508));
        out.write(reinterpret_cast<const char*>(block.data()), 512);
    }
}

void ExpectSameMap(const RedoLogMap& a, const RedoLogMap& b) {
    EXPECT_EQ(a.blockCount, b.blockCount);
    EXPECT_EQ(a.firstNumber, b.firstNumber);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.damaged, b.damaged);
    ASSERT_EQ(a.segments.size(), b.segments.size());
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        EXPECT_EQ(a.segments[i].file, b.segments[i].file);
        EXPECT_EQ(a.segments[i].firstBlock, b.segments[i].firstBlock);
        EXPECT_EQ(a.segments[i].count, b.segments[i].count);
        EXPECT_EQ(a.segments[i].firstInLog, b.segments[i].firstInLog);
    }
}

}  // namespace

TEST(RedoLogMeasuredOnce, ComesOutAsMeasuringEveryBlock) {
    struct Case {
        const char* what;
        std::function<std::uint32_t(std::uint64_t)> number;
        bool holds;  // whether the blocks between the ends were as taken
    };
    const auto inOrder = [](std::uint64_t k) { return static_cast<std::uint32_t>(k + 1); };
    const std::vector<Case> cases = {
        {"every block in order", inOrder, true},
        // One unnumbered block inside the log: a damaged block of the run.
        {"one block out of place in the log",
         [&](std::uint64_t k) { return k == kChunk + 700 ? 0u : inOrder(k); }, false},
        // Two: the run breaks there, and the longer part after it is the log.
        {"two blocks out of place in the log",
         [&](std::uint64_t k) { return k == kChunk + 700 || k == kChunk + 701 ? 0u : inOrder(k); },
         false},
        // The last megabyte an older, shorter run of its own, whole or with
        // a block out of place: outside the log either way.
        {"an older run after the log",
         [&](std::uint64_t k) {
             return k >= 4 * kChunk ? static_cast<std::uint32_t>(900000 + k) : inOrder(k);
         },
         true},
        // (found while measuring, which then measures every block itself)
        {"an older run after the log, broken",
         [&](std::uint64_t k) {
             if (k == 4 * kChunk + 5 || k == 4 * kChunk + 6) return 7u;
             return k >= 4 * kChunk ? static_cast<std::uint32_t>(900000 + k) : inOrder(k);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RedoTempFolder folder;
        WriteLog(folder.Path(), c.number);
        std::string problem;
        RedoLogStream every;
        ASSERT_TRUE(every.Open(folder.Path(), problem));
        EXPECT_TRUE(every.MeasureHolds());

        // As the scan reads it: every byte once, then the check.
        RedoLogStream taken;
        ASSERT_TRUE(taken.OpenTakingRuns(folder.Path(), problem));
        for (std::uint64_t s = 0, n = 0; s < taken.Size(); s += n)
            ASSERT_NE(taken.Span(s, n), nullptr);
        EXPECT_EQ(taken.MeasureHolds(), c.holds);
        if (c.holds) ExpectSameMap(taken.Measured(), every.Measured());

        RedoScanRun run(folder.Path());
        ASSERT_NE(run.engine.redo.m_logMap, nullptr);
        ExpectSameMap(*run.engine.redo.m_logMap, every.Measured());
        EXPECT_EQ(run.engine.redo.m_logBlocks, every.BlockCount());
    }
}

// Blocks of the log that no read has checked are read by the check itself
// (a walk that ends before the log's last block leaves some).
TEST(RedoLogMeasuredOnce, TheCheckReadsWhatNoReadChecked) {
    RedoTempFolder folder;
    WriteLog(folder.Path(), [](std::uint64_t k) {
        return k == 3 * kChunk + 100 ? 0u : static_cast<std::uint32_t>(k + 1);
    });
    std::string problem;
    RedoLogStream taken;
    ASSERT_TRUE(taken.OpenTakingRuns(folder.Path(), problem));
    EXPECT_FALSE(taken.MeasureChecked());
    EXPECT_FALSE(taken.MeasureHolds());
    EXPECT_FALSE(taken.MeasureChecked());
}

// A walk stopped halfway has not checked the blocks after it: the map is
// not yet the log's for sure. Read to the end, it is.
TEST(RedoLogMeasuredOnce, OnlyAWalkToTheEndChecksTheMeasure) {
    RedoTempFolder folder;
    WriteLog(folder.Path(), [](std::uint64_t k) { return static_cast<std::uint32_t>(k + 1); });
    std::string problem;
    RedoLogStream taken;
    ASSERT_TRUE(taken.OpenTakingRuns(folder.Path(), problem));
    std::uint64_t s = 0, n = 0;
    for (; s < taken.Size() / 2; s += n) ASSERT_NE(taken.Span(s, n), nullptr);
    EXPECT_FALSE(taken.MeasureChecked());
    for (; s < taken.Size(); s += n) ASSERT_NE(taken.Span(s, n), nullptr);
    EXPECT_TRUE(taken.MeasureChecked());
    EXPECT_TRUE(taken.MeasureHolds());

    RedoLogStream every;
    ASSERT_TRUE(every.Open(folder.Path(), problem));
    EXPECT_TRUE(every.MeasureChecked());
}
