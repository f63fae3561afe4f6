// Crafted logs that once cost time or memory out of all proportion to their
// size (see support/redo_crafted.h): each scan ends cleanly with its line in
// the log pane and keeps nothing of what no server writes. Their timing is
// the redo benchmark's business ("redo_bench crafted").
#include <gtest/gtest.h>

#include <string>

#include "redo/redo_log_stream.h"
#include "scan_env.h"
#include "support/redo_crafted.h"
#include "support/redo_fixtures.h"

namespace {

constexpr std::uint64_t kSize = 2 << 20;

int LinesContaining(const RedoScanRun& run, const std::string& text) {
    int n = 0;
    for (const auto& line : run.Lines()) n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace

// Every other block unnumbered: the log is one run of all blocks, each
// unnumbered one a damaged block, named one by one only for the first few.
TEST(CraftedRedoLogs, AlternateNumbersMakeOneRunWithItsDamageSaidBriefly) {
    RedoTempFolder folder;
    ASSERT_TRUE(WriteCraftedRedo(folder.Path(), CraftedRedo::kAlternateNumbers, kSize));
    RedoLogStream stream;
    std::string problem;
    ASSERT_TRUE(stream.Open(folder.Path(), problem));
    const std::uint64_t blocks = (kSize - 2048) / 512;
    EXPECT_EQ(stream.BlockCount(), blocks - 1);  // the last block is an unnumbered one

    RedoScanRun run(folder.Path());
    EXPECT_EQ(LinesContaining(run, "is damaged: its checksum does not match"), 20);
    EXPECT_TRUE(run.HasLineContaining(std::to_string(blocks / 2 - 1 - 20) +
                                      " more blocks of the redo log are damaged"));
    EXPECT_EQ(run.engine.redo.m_logBlocks, blocks - 1);
}

// Stop asked for while the log is measured: Open gives up at once, and the
// scan ends with nothing listed and no failure line.
TEST(CraftedRedoLogs, StopIsHeardWhileTheLogIsMeasured) {
    RedoTempFolder folder;
    ASSERT_TRUE(WriteCraftedRedo(folder.Path(), CraftedRedo::kAlternateNumbers, kSize));
    for (const int after : {0, 1, 2}) {
        int asked = 0;
        RedoLogStream stream;
        std::string problem;
        EXPECT_FALSE(stream.Open(folder.Path(), problem, [&] { return asked++ >= after; }));
        EXPECT_TRUE(stream.Stopped());
        EXPECT_TRUE(problem.empty());
    }
    RedoScanRun run(folder.Path(), /*stopAtOnce=*/true);
    EXPECT_TRUE(run.app.redoTables.empty());
    EXPECT_EQ(run.engine.redo.m_logBlocks, 0u);
    EXPECT_FALSE(run.HasLineContaining("cannot be opened"));
}

// The map the scan made opens the same files again without measuring; files
// that changed length since are measured again.
TEST(CraftedRedoLogs, TheScansMapOpensTheLogAgain) {
    RedoTempFolder folder;
    ASSERT_TRUE(WriteCraftedRedo(folder.Path(), CraftedRedo::kRepeatedUndoInsert, 64 << 10));
    RedoLogStream first;
    std::string problem;
    ASSERT_TRUE(first.Open(folder.Path(), problem));
    RedoLogMap map = first.Measured();
    RedoLogStream again;
    ASSERT_TRUE(again.Open(folder.Path(), map, problem));
    EXPECT_EQ(again.BlockCount(), first.BlockCount());
    EXPECT_EQ(again.Size(), first.Size());
    for (std::uint64_t s = 0; s < first.Size(); s += 97) EXPECT_EQ(again.Byte(s), first.Byte(s));
    // A map that says otherwise than the files is not trusted.
    map.blockCount = 1;
    map.lengths[0] += 512;
    ASSERT_TRUE(again.Open(folder.Path(), map, problem));
    EXPECT_EQ(again.BlockCount(), first.BlockCount());

    RedoScanRun run(folder.Path());
    ASSERT_NE(run.engine.redo.m_logMap, nullptr);
    EXPECT_EQ(run.engine.redo.m_logMap->blockCount, first.BlockCount());
}

// One 9-byte undo insert over and over: some 55 records a block, more than a
// log can hold. They are damage, said once, and none of them is kept.
TEST(CraftedRedoLogs, RecordsPackedDenserThanALogCanHoldAreDamage) {
    RedoTempFolder folder;
    ASSERT_TRUE(WriteCraftedRedo(folder.Path(), CraftedRedo::kRepeatedUndoInsert, kSize));
    RedoScanRun run(folder.Path());
    EXPECT_EQ(LinesContaining(run, "hold more undo records than a log can"), 1);
    EXPECT_GT(run.engine.redo.m_undoRecordsSeen, kSize / 10);
    EXPECT_EQ(run.engine.redo.m_recordsUnnamed, 0u);
    EXPECT_TRUE(run.app.redoTables.empty());
}

// Record heads every 64 bytes claiming 32 KB bodies of empty key fields:
// none is a record, and the scan finds none.
TEST(CraftedRedoLogs, LongBodiesOfEmptyKeyFieldsAreNoRecords) {
    RedoTempFolder folder;
    ASSERT_TRUE(WriteCraftedRedo(folder.Path(), CraftedRedo::kLongKeyFields, kSize));
    RedoLogStream stream;
    std::string problem;
    ASSERT_TRUE(stream.Open(folder.Path(), problem));
    UndoRecordHead head;
    bool known = false;
    EXPECT_FALSE(ParseUndoInsertRecord(stream, 0, head, known));
    RedoScanRun run(folder.Path());
    EXPECT_EQ(run.engine.redo.m_undoRecordsSeen, 0u);
    EXPECT_TRUE(run.app.redoTables.empty());
}
