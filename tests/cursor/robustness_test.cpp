// The cursor over damaged logs: a genuine log cut at many offsets (inside the
// file header, inside a block's header, its data and its trailer), files of
// random bytes and lengths, and a cursor whose members a faulty decoder left
// in disorder. Every operation must end; what is delivered is the log's data,
// with zeros past the end of a file and never anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/log_cursor.h"
#include "support/redo_cursor_checks.h"
#include "support/redo_fixtures.h"
#include "support/redo_stream_model.h"

namespace {

namespace fs = std::filesystem;

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::size_t length) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(std::min(length, bytes.size())));
}

// Reads the whole stream in pieces until the log ends; the pieces are bounded
// so that a cursor that never ended would fail here rather than hang.
std::string ReadToTheEnd(LogCursor& c, std::size_t expectedSize) {
    std::string all;
    const std::size_t bound = expectedSize / 1000 + 10;
    for (std::size_t i = 0; i < bound && !c.AtLogEnd(); ++i) all += c.ReadTextAcrossBlocks(1000);
    EXPECT_TRUE(c.AtLogEnd());
    return all;
}

std::string AsText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Random operations against the model, `steps` of them.
void RunRandomOperations(LogCursor& c, StreamModel& m, std::uint32_t seed, int steps) {
    std::mt19937 random(seed);
    for (int step = 0; step < steps; ++step) {
        const auto op =
            static_cast<CursorOp>(random() % (static_cast<int>(CursorOp::kFlagged) + 1));
        std::size_t n = 1;
        if (op == CursorOp::kRead || op == CursorOp::kReadCounted) n = 1 + random() % 8;
        if (op == CursorOp::kText || op == CursorOp::kSkip) n = random() % 3000;
        if (op == CursorOp::kBack) n = random() % (std::min<std::size_t>(m.BackRoom(), 3000) + 1);
        if (op == CursorOp::kBackByte && m.BackRoom() == 0) continue;
        ASSERT_TRUE(ApplyCursorOp(op, n, c, m)) << "step " << step;
    }
}

// A genuine ib_logfile0 (MySQL 5.5.50) cut at offsets inside the file header,
// a block header, the data and a trailer; ib_logfile1 cut inside a block.
TEST(LogCursorRobustnessTest, GenuineLogCutShort) {
    if (!RedoFixtures::Available()) {
        GTEST_SKIP() << "redo fixtures absent: " << RedoFixtures::ArchiveFolder();
    }
    const fs::path source = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (source.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    const std::vector<std::uint8_t> file0 = ReadFileBytes(source / "ib_logfile0");
    const std::vector<std::uint8_t> file1 = ReadFileBytes(source / "ib_logfile1");
    ASSERT_GT(file0.size(), 200000u);

    // Up to the end of block 200 the cuts probe every part of a block; the
    // last ones cut the whole 5 MB file at its end.
    const std::size_t b = 2048 + 512 * 200;
    const std::vector<std::size_t> cuts = {0,
                                           1,
                                           4,
                                           511,
                                           512,
                                           2043,
                                           2044,
                                           2047,
                                           2048,
                                           2049,
                                           2053,
                                           2054,
                                           2055,
                                           2059,
                                           2060,
                                           2061,
                                           2300,
                                           2555,
                                           2556,
                                           2559,
                                           2560,
                                           2561,
                                           3072,
                                           b - 1,
                                           b,
                                           b + 5,
                                           b + 6,
                                           b + 7,
                                           b + 11,
                                           b + 12,
                                           b + 250,
                                           b + 507,
                                           b + 508,
                                           b + 510,
                                           file0.size() - 5,
                                           file0.size() - 1};
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE("ib_logfile0 cut at " + std::to_string(cut));
        RedoTempFolder folder;
        WriteBytes(folder / "ib_logfile0", file0, cut < b + 512 ? cut : file0.size());
        if (cut >= b + 512) fs::resize_file(folder / "ib_logfile0", cut);
        WriteBytes(folder / "ib_logfile1", file1, 2048 + 512 * 3 + 100);

        const StreamModel model = StreamModel::OfFolder(folder.Path(), true);
        LogCursor c;
        ASSERT_TRUE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
        const std::string all = ReadToTheEnd(c, model.Size());
        EXPECT_EQ(all.size(), model.Size());
        EXPECT_TRUE(all == AsText(model.Bytes())) << "the data read differ from the files'";

        if (cut > 2048 && cut < b + 512) {
            LogCursor again;
            ASSERT_TRUE(again.OpenRedoLog(folder.Path(), "ib_logfile0"));
            StreamModel m = model;
            RunRandomOperations(again, m, static_cast<std::uint32_t>(cut), 300);
        }
    }
}

// Files of random bytes and random lengths, ib_logfile1 sometimes missing.
TEST(LogCursorRobustnessTest, RandomFiles) {
    std::mt19937 random(20240601);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RedoTempFolder folder;
        const bool file1 = round % 3 != 0;
        for (int f = 0; f < (file1 ? 2 : 1); ++f) {
            std::vector<std::uint8_t> bytes(random() % 6000);
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
            WriteBytes(folder / ("ib_logfile" + std::to_string(f)), bytes, bytes.size());
        }
        const StreamModel model = StreamModel::OfFolder(folder.Path(), file1);
        LogCursor c;
        ASSERT_TRUE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
        EXPECT_TRUE(ReadToTheEnd(c, model.Size()) == AsText(model.Bytes()));
        EXPECT_TRUE(CursorConsistent(c));

        // The model places the start of the stream in ib_logfile0's block 0,
        // which a file too short for any block does not have.
        if (fs::file_size(folder / "ib_logfile0") > 2048) {
            LogCursor again;
            ASSERT_TRUE(again.OpenRedoLog(folder.Path(), "ib_logfile0"));
            StreamModel m = model;
            RunRandomOperations(again, m, random(), 200);
        }
    }
}

// Members set to nonsense, as a faulty caller could leave them: every
// operation still ends, and the file position stays within reach of the file.
TEST(LogCursorRobustnessTest, DisorderedMembersStillEnd) {
    RedoTempFolder folder;
    std::mt19937 random(77);
    std::vector<std::uint8_t> bytes(2048 + 512 * 6);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    WriteBytes(folder / "ib_logfile0", bytes, bytes.size());
    WriteBytes(folder / "ib_logfile1", bytes, bytes.size() - 700);

    std::uniform_int_distribution<std::int64_t> nonsense(-100000, 100000);
    for (int round = 0; round < 400; ++round) {
        LogCursor c;
        ASSERT_TRUE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
        c.m_logFileSwitchCount = static_cast<std::int32_t>(random() % 3);
        c.m_offsetInBlock = nonsense(random);
        c.m_bytesLeft = nonsense(random);
        c.m_blockMark = nonsense(random);
        c.m_logFile.Seek(static_cast<std::uint64_t>(random() % 10000));
        for (int step = 0; step < 20; ++step) {
            const std::int64_t n = random() % 5000;
            switch (random() % 8) {
                case 0:
                    c.ReadAcrossBlocks(static_cast<int>(n % 10));
                    break;
                case 1:
                    c.ReadTextAcrossBlocks(static_cast<std::size_t>(n));
                    break;
                case 2:
                    c.SkipAcrossBlocks(n, true);
                    break;
                case 3:
                    c.StepBackLogBytes(n, true);
                    break;
                case 4:
                    c.StepBackLogByte();
                    break;
                case 5:
                    c.SkipFlaggedLogField();
                    break;
                case 6:
                    c.NextRedoBlock();
                    break;
                case 7:
                    c.EnterPreviousLogBlock();
                    break;
            }
            ASSERT_LE(c.m_logFile.Position(), 200000u) << "round " << round;
        }
    }
}

}  // namespace
