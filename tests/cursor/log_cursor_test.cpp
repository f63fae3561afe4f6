// The log byte cursor over logs made by RedoLogWriter: the worked values of
// its operations, the ends of the log, and every placement of every operation
// (inside a block, across a block end, from ib_logfile0 into ib_logfile1, back
// across a block) checked against a model of the logical data stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "engine/log_cursor.h"
#include "support/redo_cursor_checks.h"
#include "support/redo_fixtures.h"
#include "support/redo_stream_model.h"
#include "support/redo_writer.h"

namespace {

namespace fs = std::filesystem;

// The worked logs: 4 blocks in ib_logfile0, whose last trailer is at
// 2048 + 4 * 512 - 4 = 4092, and 3 in ib_logfile1.
constexpr std::size_t kBlocks0 = 4;
// The case "first run-off of ib_logfile0" derives ib_logfile1's end from this count: 2048 + 3 *
// 512 - 4 = 3580. Three blocks against four keep the two ends apart, so a cursor still holding
// ib_logfile0's end is noticed.
constexpr std::size_t kBlocks1 = 3;
constexpr std::int64_t kLogEnd0 = 4092;

// Results are compared as text, so that numbers and strings read from the log fit one table. The
// parameter is unsigned and 64 bits wide because one case expects 9223372036854775813, which a
// signed type can't hold.
std::string Num(std::uint64_t value) {
    return std::to_string(value);
}

// The cursor on the trailer of ib_logfile0's last block, as the scanner leaves
// it after the block's last data byte.
void OnLastTrailerOfFile0(LogCursor& c) {
    c.PositionOnBlock(kBlocks0 - 1);
    // Both counters are set by hand to what they'd be after a walk to this block, so the cases
    // that follow start from known values: index 3, next block 4.
    c.m_blockIndex = kBlocks0 - 1;
    c.m_nextBlockNumber = kBlocks0;
    // Using up exactly the bytes left doesn't enter the next block. Block 3 starts at 2048 + 3 *
    // 512 = 3584, its data at 3596, and 496 bytes further the cursor rests on 4092, with offset
    // 502 and nothing left.
    c.SkipAcrossBlocks(c.m_bytesLeft);
}

// One row of the table. setup fills the writer before the files are written, start places the
// opened cursor, act runs the operation under test, and then the fields that are set are compared.
// An empty optional means that the field isn't checked, so a row names just what matters to it.
struct WorkedCase {
    const char* name = "";
    std::function<void(RedoLogWriter&)> setup{};
    // Runs after OpenRedoLog(folder, "ib_logfile0").
    std::function<void(LogCursor&, const fs::path& folder)> start{};
    std::function<std::string(LogCursor&)> act{};
    // Compared in every row. Operations without a result return an empty string from act, which
    // matches this default.
    std::string value{};
    std::optional<std::string> file{};
    std::optional<std::int64_t> position{};
    // Counted from the block mark, which lies 6 bytes into the block. The first data byte, 12
    // bytes into the block, therefore has offset 6, and the trailer, at 508, has offset 502.
    // Offset and left add up to 502 in the rows that give both, except where the value is raw and
    // neither moves.
    std::optional<std::int64_t> offset{};
    std::optional<std::int64_t> left{};
    std::optional<std::int32_t> blockIndex{};
    std::optional<std::int32_t> nextBlock{};
    std::optional<std::int32_t> switches{};
    std::optional<bool> atEnd{};
    // ReadBigEndian reads the file raw and leaves the bookkeeping to its caller.
    bool raw = false;
};

TEST(LogCursorTest, WorkedValues) {
    const std::vector<WorkedCase> cases = {
        {.name = "ReadBigEndian 01 02",
         .setup =
             [](RedoLogWriter& w) {
                 // Most significant byte first: 1 * 256 + 2 = 258. The file position moves from
                 // 2060 to 2062, while offset and left keep their starting values 6 and 496.
                 w.Put(0, {0x01, 0x02});
             },
         .act = [](LogCursor& c) { return Num(c.ReadBigEndian(2, 1)); },
         .value = "258",
         .position = 2062,
         .offset = 6,
         .left = 496,
         .raw = true},
        {.name = "ReadBigEndian 00 00 01 10",
         .setup =
             [](RedoLogWriter& w) {
                 w.Put(0, {0x00, 0x00, 0x01, 0x10});
             },
         .act = [](LogCursor& c) { return Num(c.ReadBigEndian(4, 1)); },
         .value = "272",
         .position = 2064,
         .raw = true},
        {.name = "ReadBigEndian of 8 bytes, top bit set",
         .setup =
             [](RedoLogWriter& w) {
                 // 0x8000000000000005 is 2^63 + 5. A sum built in a signed type would come out
                 // negative here.
                 w.Put(0, {0x80, 0, 0, 0, 0, 0, 0, 0x05});
             },
         .act = [](LogCursor& c) { return Num(c.ReadBigEndian(8, 1)); },
         .value = "9223372036854775813",
         .position = 2068,
         .raw = true},
        {.name = "ReadBigEndian of 4 with only 12 34 left in the file",
         .setup =
             [](RedoLogWriter& w) {
                 // The file is 2048 + 4 * 512 = 4096 bytes long, so these are its last two bytes.
                 // They lie in the last block's trailer, where a checksum would go, hence
                 // Checksums(false). The two missing bytes count as zeros at the low end:
                 // 0x12340000 = 305397760. The position still advances by the full 4, to 4098.
                 const std::uint8_t tail[] = {0x12, 0x34};
                 w.Checksums(false).PutRaw(0, 4094, tail);
             },
         .start = [](LogCursor& c, const fs::path&) { c.m_logFile.Seek(4094); },
         .act = [](LogCursor& c) { return Num(c.ReadBigEndian(4, 1)); },
         .value = "305397760",
         .position = 4098,
         .raw = true},
        {.name = "4-byte read straddling a block end, counted",
         .setup =
             [](RedoLogWriter& w) {
                 // Data byte 493 has two more after it in block 0, so AA BB CC end that block and
                 // DD is the first data byte of block 1. The trailer and header between them must
                 // not enter the value. One byte into block 1 means offset 7 and 495 left.
                 w.Put(493, {0xAA, 0xBB, 0xCC, 0xDD});
             },
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(493); },
         .act = [](LogCursor& c) { return Num(c.ReadBigEndianAcrossBlocks(4, true)); },
         .value = Num(0xAABBCCDD),
         .file = "0",
         .position = RedoLogWriter::DataPosition(1, 1),
         .offset = 7,
         .left = 495,
         .blockIndex = 1,
         .nextBlock = 1},
        {.name = "4-byte read straddling a block end, uncounted",
         .setup =
             [](RedoLogWriter& w) {
                 // The same bytes and the same final place as in the counted read; the difference
                 // is that the block index and next block number stay at 0.
                 w.Put(493, {0xAA, 0xBB, 0xCC, 0xDD});
             },
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(493); },
         .act = [](LogCursor& c) { return Num(c.ReadAcrossBlocks(4)); },
         .value = Num(0xAABBCCDD),
         .offset = 7,
         .left = 495,
         .blockIndex = 0,
         .nextBlock = 0},
        {.name = "StepBackLogByte from a block's first data byte",
         .start =
             [](LogCursor& c, const fs::path&) {
                 // The step back crosses 12 header bytes and 4 trailer bytes and lands on the byte
                 // before them, 17 in all: from 2572 to 2555, the last data byte of block 0. Both
                 // block counters go down by one with it.
                 c.PositionOnBlock(1);
                 c.m_blockIndex = 1;
                 c.m_nextBlockNumber = 2;
             },
         .act =
             [](LogCursor& c) {
                 c.StepBackLogByte();
                 return std::string();
             },
         .position = RedoLogWriter::DataPosition(1, 0) - 17,
         .offset = 501,
         .left = 1,
         .blockIndex = 0,
         .nextBlock = 1},
        {.name = "StepBackLogByte from block 0 goes into the file header",
         .act =
             [](LogCursor& c) {
                 // The same 17 bytes back from 2060 give 2043. The 2048 header bytes are treated
                 // as four more units of 512, so the cursor lands on the last data place of the
                 // unit from 1536 to 2047. These bytes aren't part of the log stream, which is why
                 // the tests against the model don't step back this far.
                 c.StepBackLogByte();
                 return std::string();
             },
         .file = "0",
         .position = 2043,
         .offset = 501,
         .left = 1},
        {.name = "stepping back stops at the start of the file",
         .act =
             [](LogCursor& c) {
                 // More than the header's units can supply, so the walk back ends at position 12,
                 // the first data place of the unit at file offset 0, instead of going below the
                 // start of the file.
                 c.StepBackAcrossBlocks(5000);
                 return std::string();
             },
         .position = 12,
         .offset = 6,
         .left = 496},
        {.name = "StepBackLogByte at the start of the file stays",
         .start = [](LogCursor& c, const fs::path&) { c.StepBackAcrossBlocks(5000); },
         .act =
             [](LogCursor& c) {
                 c.StepBackLogByte();
                 return std::string();
             },
         .position = 12,
         .offset = 6,
         .left = 496,
         .blockIndex = 0,
         .nextBlock = 0},
        {.name = "first run-off of ib_logfile0 continues in ib_logfile1",
         .start = [](LogCursor& c, const fs::path&) { OnLastTrailerOfFile0(c); },
         .act =
             [](LogCursor& c) {
                 // Returning m_logEnd shows that the end is worked out anew for the file just
                 // opened. The block counters restart as well: the index goes from 3 to 0 and the
                 // next block from 4 to 1.
                 c.NextRedoBlock();
                 return Num(c.m_logEnd);
             },
         .value = Num(2048 + kBlocks1 * 512 - 4),  // ib_logfile1's own end
         .file = "1",
         .position = 2060,
         .offset = 6,
         .left = 496,
         .blockIndex = 0,
         .nextBlock = 1,
         .switches = 1,
         .atEnd = false},
        {.name = "second run-off of ib_logfile0 stays at its end",
         .start =
             [](LogCursor& c, const fs::path&) {
                 OnLastTrailerOfFile0(c);
                 // A count of 1 stands for a switch already made. Running off ib_logfile0 again
                 // then ends the log, which keeps a walk from going round the two files for ever.
                 c.m_logFileSwitchCount = 1;
             },
         .act =
             [](LogCursor& c) {
                 c.NextRedoBlock();
                 return std::string();
             },
         .file = "0",
         .position = kLogEnd0,
         .offset = 502,
         .left = 0,
         .switches = 1,
         .atEnd = true},
        {.name = "run-off of ib_logfile1 returns to ib_logfile0",
         .start =
             [](LogCursor& c, const fs::path& folder) {
                 ASSERT_TRUE(c.OpenRedoLog(folder, "ib_logfile1"));
                 // The count that stops a second run-off of ib_logfile0 doesn't stop this one:
                 // leaving ib_logfile1 goes back to ib_logfile0, and the count stays at 1.
                 c.m_logFileSwitchCount = 1;
                 c.PositionOnBlock(kBlocks1 - 1);
                 c.SkipAcrossBlocks(496);
             },
         .act =
             [](LogCursor& c) {
                 c.NextRedoBlock();
                 return Num(c.m_logEnd);
             },
         .value = Num(kLogEnd0),
         .file = "0",
         .position = 2060,
         .offset = 6,
         .left = 496,
         .blockIndex = 0,
         .nextBlock = 1,
         .switches = 1},
        {.name = "StepBackLogByte from ib_logfile1's block 0 stays in ib_logfile1",
         .start =
             [](LogCursor& c, const fs::path&) {
                 OnLastTrailerOfFile0(c);
                 c.NextRedoBlock();
             },
         .act =
             [](LogCursor& c) {
                 // Stepping back doesn't undo a file switch. The cursor goes into ib_logfile1's
                 // own header, at 2043, and not to the last data byte of ib_logfile0.
                 c.StepBackLogByte();
                 return std::string();
             },
         .file = "1",
         .position = 2043,
         .offset = 501,
         .left = 1},
        {.name = "value running from ib_logfile0's last block into ib_logfile1",
         .setup =
             [](RedoLogWriter& w) {
                 // 4 * 496 - 2 = 1982 is the last data byte but one of ib_logfile0. The writer
                 // numbers data bytes through both files, so 33 44 become the first two bytes of
                 // ib_logfile1's data, and the read ends at 2062 there.
                 w.Put(kBlocks0 * 496 - 2, {0x11, 0x22, 0x33, 0x44});
             },
         .start =
             [](LogCursor& c, const fs::path&) {
                 c.PositionOnBlock(kBlocks0 - 1);
                 c.SkipAcrossBlocks(494);
             },
         .act = [](LogCursor& c) { return Num(c.ReadAcrossBlocks(4)); },
         .value = Num(0x11223344),
         .file = "1",
         .position = 2062,
         .offset = 8,
         .left = 494,
         .switches = 1},
        {.name = "read at the end of the log gives zeros and stays",
         .setup =
             [](RedoLogWriter& w) {
                 w.Put(kBlocks0 * 496 - 2, {0xAB, 0xCD});
             },
         .start =
             [](LogCursor& c, const fs::path&) {
                 // With the switch already used up, ib_logfile0's end is the end of the log,
                 // although ib_logfile1 exists. The two bytes left are read, and the two that
                 // can't be delivered fill the low end with zeros: 0xABCD0000.
                 c.m_logFileSwitchCount = 1;
                 c.PositionOnBlock(kBlocks0 - 1);
                 c.SkipAcrossBlocks(494);
             },
         .act = [](LogCursor& c) { return Num(c.ReadAcrossBlocks(4)); },
         .value = Num(0xABCD0000),
         .file = "0",
         .position = kLogEnd0,
         .offset = 502,
         .left = 0,
         .atEnd = true},
        {.name = "SkipLogBytes3NoRefill moves four bytes",
         .act =
             [](LogCursor& c) {
                 // Four bytes, whatever the name says: 2060 to 2064, offset 6 to 10, left 496 to
                 // 492. Callers depend on this distance.
                 c.SkipLogBytes3NoRefill();
                 return std::string();
             },
         .position = 2064,
         .offset = 10,
         .left = 492},
        {.name = "SkipFlaggedLogField over a set flag moves 8",
         .setup =
             [](RedoLogWriter& w) {
                 // The fourth byte is what differs between this row and the next: 1 here gives a
                 // length of 8, 0 there gives 7.
                 w.Put(0, {0, 0, 0, 1, 9, 9, 9, 9, 9});
             },
         .act =
             [](LogCursor& c) {
                 c.SkipFlaggedLogField();
                 return std::string();
             },
         .position = 2068,
         .offset = 14,
         .left = 488},
        {.name = "SkipFlaggedLogField over a zero flag moves 7",
         .setup =
             [](RedoLogWriter& w) {
                 w.Put(0, {0, 0, 0, 0, 9, 9, 9, 9, 9});
             },
         .act =
             [](LogCursor& c) {
                 c.SkipFlaggedLogField();
                 return std::string();
             },
         .position = 2067,
         .offset = 13,
         .left = 489},
        {.name = "SkipFlaggedLogField with the flag as the block's last byte",
         .setup =
             [](RedoLogWriter& w) {
                 // The flag sits at data byte 495, and the rest of the field lies in the next
                 // block. 492 + 8 = 500 is data byte 4 of block 1, and the block crossed on the
                 // way is counted.
                 w.Put(492, {0, 0, 0, 1});
             },
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(492); },
         .act =
             [](LogCursor& c) {
                 c.SkipFlaggedLogField();
                 return std::string();
             },
         .position = RedoLogWriter::DataPosition(1, 4),
         .offset = 10,
         .left = 492,
         .blockIndex = 1,
         .nextBlock = 1},
        {.name = "SkipLogBytes4 with one byte left",
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(495); },
         .act =
             [](LogCursor& c) {
                 // From data byte 495, four bytes on is 499, which is byte 3 of block 1. This form
                 // counts the block it enters; the NoRefill form in the next row reaches the same
                 // place and leaves both counters at 0.
                 c.SkipLogBytes4();
                 return std::string();
             },
         .position = RedoLogWriter::DataPosition(1, 3),
         .offset = 9,
         .left = 493,
         .blockIndex = 1,
         .nextBlock = 1},
        {.name = "SkipLogBytes4NoRefill with one byte left counts no block",
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(495); },
         .act =
             [](LogCursor& c) {
                 c.SkipLogBytes4NoRefill();
                 return std::string();
             },
         .position = RedoLogWriter::DataPosition(1, 3),
         .offset = 9,
         .left = 493,
         .blockIndex = 0,
         .nextBlock = 0},
        {.name = "SkipLogBytes3NoRefill on a used-up block stays on data bytes",
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(496); },
         .act =
             [](LogCursor& c) {
                 // Starting on the trailer, the four bytes are still data bytes: 496 + 4 = 500,
                 // byte 4 of block 1. Trailer and header are passed over without being counted as
                 // part of the skip.
                 c.SkipLogBytes3NoRefill();
                 return std::string();
             },
         .position = RedoLogWriter::DataPosition(1, 4),
         .offset = 10,
         .left = 492,
         .blockIndex = 0,
         .nextBlock = 0},
        {.name = "text across a block end keeps its zero bytes",
         .setup =
             [](RedoLogWriter& w) {
                 // The zero is the last data byte of block 0. The expected string is given its
                 // length of 4, since a plain literal would stop at the zero.
                 w.Put(494, {'a', 0, 'b', 'c'});
             },
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(494); },
         .act = [](LogCursor& c) { return c.ReadTextAcrossBlocks(4); },
         .value = std::string("a\0bc", 4),
         .position = RedoLogWriter::DataPosition(1, 2),
         .offset = 8,
         .left = 494,
         .blockIndex = 0},
        {.name = "a block placed past the end of ib_logfile0 reads zeros, then switches",
         .start = [](LogCursor& c, const fs::path&) { c.PositionOnBlock(kBlocks0 + 2); },
         .act =
             [](LogCursor& c) {
                 const std::string zeros = c.ReadTextAcrossBlocks(496);
                 // The 496 zeros used up the block placed past the end. The 504 bytes then start
                 // in ib_logfile1: 496 for its block 0 and 8 more into block 1, so the switch
                 // happens on the skip and not on the read.
                 c.SkipAcrossBlocks(504);
                 // Counting the zeros checks length and content together: a shorter text or a byte
                 // other than zero would give less than 496.
                 return Num(std::count(zeros.begin(), zeros.end(), '\0'));
             },
         .value = "496",
         .file = "1",
         .position = RedoLogWriter::DataPosition(1, 8),
         .offset = 14,
         .left = 488,
         .switches = 1},
        {.name = "ReadLogByte without a byte left delivers nothing",
         .setup = [](RedoLogWriter& w) { w.Put(496, {0x77}); },
         .start = [](LogCursor& c, const fs::path&) { c.SkipAcrossBlocks(496); },
         .act = [](LogCursor& c) { return Num(c.ReadLogByte()); },
         .value = "0",
         .position = 2556,
         .offset = 502,
         .left = 0},
    };

    // Folder, writer and cursor are made anew for each row, so no row depends on the ones before
    // it.
    for (const WorkedCase& k : cases) {
        SCOPED_TRACE(k.name);
        RedoTempFolder folder;
        RedoLogWriter writer(kBlocks0, kBlocks1);
        if (k.setup) k.setup(writer);
        ASSERT_TRUE(writer.Write(folder.Path()));
        LogCursor c;
        ASSERT_TRUE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
        if (k.start) k.start(c, folder.Path());
        EXPECT_EQ(k.act(c), k.value);
        if (k.file) {
            EXPECT_EQ(c.m_logFileNumber, *k.file);
        }
        if (k.position) {
            EXPECT_EQ(static_cast<std::int64_t>(c.m_logFile.Position()), *k.position);
        }
        if (k.offset) {
            EXPECT_EQ(c.m_offsetInBlock, *k.offset);
        }
        if (k.left) {
            EXPECT_EQ(c.m_bytesLeft, *k.left);
        }
        if (k.blockIndex) {
            EXPECT_EQ(c.m_blockIndex, *k.blockIndex);
        }
        if (k.nextBlock) {
            EXPECT_EQ(c.m_nextBlockNumber, *k.nextBlock);
        }
        if (k.switches) {
            EXPECT_EQ(c.m_logFileSwitchCount, *k.switches);
        }
        if (k.atEnd) {
            EXPECT_EQ(c.AtLogEnd(), *k.atEnd);
        }
        // In raw rows the file position has moved while offset and left have not, so the cursor's
        // fields no longer agree with one another and this check can't apply.
        if (!k.raw) {
            EXPECT_TRUE(CursorConsistent(c));
        }
    }
}

TEST(LogCursorTest, ReadBigEndianSources) {
    RedoTempFolder folder;
    RedoLogWriter writer(1);
    writer.Put(0, {0xAB, 0xCD});
    ASSERT_TRUE(writer.Write(folder.Path()));
    {
        // The inner scope closes the stream, and so writes its bytes out, before the cursor opens
        // the file.
        std::ofstream dictionary(folder / "ibdata1", std::ios::binary);
        dictionary.write("\x12\x34", 2);
    }

    LogCursor c;
    EXPECT_EQ(c.ReadBigEndian(4, 1), 0u) << "nothing open";
    EXPECT_EQ(c.ReadBigEndian(4, 3), 0u) << "nothing open";
    ASSERT_TRUE(c.m_dictionaryFile.Open(folder / "ibdata1"));
    EXPECT_EQ(c.ReadBigEndian(2, 1), 0u) << "source 1 reads only the log";
    // Source 3 takes whichever file is open, the log before the dictionary. This read moves the
    // dictionary on by two bytes, so it must be rewound below before source 2 can find 12 34
    // again.
    EXPECT_EQ(c.ReadBigEndian(2, 3), 0x1234u) << "no log open: the dictionary";
    ASSERT_TRUE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
    c.m_dictionaryFile.Seek(0);
    EXPECT_EQ(c.ReadBigEndian(2, 3), 0xABCDu) << "a log open: the log";
    EXPECT_EQ(c.ReadBigEndian(2, 2), 0x1234u);
    EXPECT_EQ(c.ReadBigEndian(2, 2), 0u) << "past the end";
    // Two bytes were read and two more asked for past the end: the position counts the bytes asked
    // for, not those delivered.
    EXPECT_EQ(c.m_dictionaryFile.Position(), 4u);
    const auto before = c.m_logFile.Position();
    EXPECT_EQ(c.ReadBigEndian(0, 1), 0u);
    EXPECT_EQ(c.m_logFile.Position(), before) << "a count of 0 reads nothing";
    c.m_dictionaryFile.Seek(0);
    // Cut down to 8 bytes, the value is 12 34 and six zeros. A ninth byte would have pushed 12 out
    // at the top.
    EXPECT_EQ(c.ReadBigEndian(9, 2), 0x1234000000000000u) << "more than 8 bytes read as 8";
}

// The other file missing, a folder in its place, or a link to nothing: the
// log ends with ib_logfile0, which stays open.
TEST(LogCursorTest, EndsInIbLogfile0WhenIbLogfile1CannotBeUsed) {
    // Each entry makes the second file unusable in its own way. The last two remove the file
    // first, since the folder or link needs its name.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
        {"missing", [](const fs::path& f) { fs::remove(f); }},
        {"a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         }},
        {"a link to nothing",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink("nowhere", f);
         }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        RedoTempFolder folder;
        RedoLogWriter writer(kBlocks0, kBlocks1);
        // 4 * 496 - 1 = 1983 is the very last data byte of ib_logfile0. The skip below stops just
        // before it, so the log hasn't ended yet; reading 3 bytes then gives 5A and two zeros.
        writer.Put(kBlocks0 * 496 - 1, {0x5A});
        ASSERT_TRUE(writer.Write(folder.Path()));
        spoil(folder / "ib_logfile1");

        LogCursor c;
        ASSERT_TRUE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
        c.SkipAcrossBlocks(kBlocks0 * 496 - 1);
        EXPECT_FALSE(c.AtLogEnd());
        EXPECT_EQ(c.ReadAcrossBlocks(3), 0x5A0000u);
        EXPECT_TRUE(c.AtLogEnd());
        // Once the end is reached, further moves must change nothing. Text read here comes back
        // empty, while a number read there is filled up with zeros, so callers can tell the end
        // from the text's length but not from the value.
        c.NextRedoBlock();
        c.StepForwardLogByte();
        c.SkipLogBytes8();
        EXPECT_EQ(c.ReadTextAcrossBlocks(10), "");
        EXPECT_TRUE(c.m_logFile.IsOpen());
        EXPECT_EQ(c.m_logFileNumber, "0");
        // A switch that failed isn't counted.
        EXPECT_EQ(c.m_logFileSwitchCount, 0);
        EXPECT_EQ(static_cast<std::int64_t>(c.m_logFile.Position()), kLogEnd0);
        EXPECT_TRUE(CursorConsistent(c));
    }
}

TEST(LogCursorTest, OpenRedoLogRefusesWhatIsNotAFile) {
    RedoTempFolder folder;
    LogCursor c;
    EXPECT_FALSE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
    EXPECT_FALSE(c.m_logFile.IsOpen());
    EXPECT_TRUE(c.AtLogEnd());
    fs::create_directory(folder / "ib_logfile0");
    EXPECT_FALSE(c.OpenRedoLog(folder.Path(), "ib_logfile0"));
    // Nothing open: every operation ends at once and reads nothing.
    c.NextRedoBlock();
    c.SkipAcrossBlocks(100000);
    c.StepBackAcrossBlocks(100000);
    EXPECT_EQ(c.ReadAcrossBlocks(8), 0u);
    EXPECT_EQ(c.ReadTextAcrossBlocks(1000), "");
    EXPECT_FALSE(c.PositionOnBlock(0));
}

// ---------------------------------------------------------------------------
// Every operation against the model of the stream (ApplyCursorOp).

// Logs of random data in several shapes, each written to its own folder.
struct LogShape {
    const char* name;
    std::size_t blocks0;
    std::size_t blocks1;
    std::size_t cut0 = 0;  // length of ib_logfile0, 0: whole
    // When false, ib_logfile1 is still written and then removed, so blocks1 must be given all the
    // same: it sizes the data.
    bool file1 = true;
};

// The cut leaves 300 bytes of block 2: its 12 header bytes and 288 of its 496 data bytes, with no
// trailer.
const LogShape kShapes[] = {
    {"ib_logfile1 shorter", 4, 3, 0, true},
    {"ib_logfile1 longer", 2, 5, 0, true},
    {"ib_logfile0 cut inside its last block", 3, 2, 2048 + 2 * 512 + 300, true},
    {"ib_logfile1 only a header", 3, 0, 0, true},
    {"no ib_logfile1", 3, 2, 0, false},
};

class ShapedLog {
  public:
    ShapedLog(const LogShape& shape, std::uint32_t seed) {
        RedoLogWriter writer(shape.blocks0, shape.blocks1);
        std::mt19937 random(seed);
        std::vector<std::uint8_t> data(writer.StreamSize());
        // A zero is put in for about one byte in four, so that both lengths of the flagged field
        // turn up often. The generator gives the same data for the same seed, which makes a
        // failure repeatable.
        for (auto& b : data) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        writer.Put(0, data);
        // EXPECT rather than ASSERT, because ASSERT returns from the function and can't be used in
        // a constructor.
        EXPECT_TRUE(writer.Write(folder_.Path()));
        if (shape.cut0 != 0) fs::resize_file(folder_ / "ib_logfile0", shape.cut0);
        if (!shape.file1) fs::remove(folder_ / "ib_logfile1");
        file1_ = shape.file1;
    }
    const fs::path& Folder() const { return folder_.Path(); }
    // Built from the files as they lie in the folder, after cutting or removal, so the model
    // describes what the cursor will really meet.
    StreamModel Model() const { return StreamModel::OfFolder(folder_.Path(), file1_); }

  private:
    RedoTempFolder folder_;
    bool file1_ = true;
};

// Every operation from every placement near a block end, file ends included,
// both on a used-up block's trailer and just inside the next block.
TEST(LogCursorTest, EveryOperationAtEveryPlacement) {
    // 1 to 8 are widths a number can have, 495 to 497 lie around one block's data, and 1000 is
    // more than two blocks' data (992), so it crosses at least two block ends.
    const std::vector<std::size_t> counts = {0, 1, 2, 3, 5, 8, 495, 496, 497, 1000};
    for (const LogShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        ShapedLog log(shape, 7);
        const StreamModel fresh = log.Model();
        std::set<std::size_t> placements;
        for (std::size_t end = 0; end <= fresh.Size() + 496; end += 496) {
            // Nine bytes either side of each block end, one more than the widest number read. For
            // the end at 496 that is 487 to 505. The test for end >= 9 keeps the unsigned
            // subtraction from wrapping at 0, and the set drops duplicates.
            for (std::size_t p = end >= 9 ? end - 9 : 0; p <= end + 9; ++p) {
                if (p <= fresh.Size()) placements.insert(p);
            }
        }
        // A cut file can end at a place that isn't a multiple of 496, so the end is added by
        // itself.
        placements.insert(fresh.Size());
        int failures = 0;
        for (const std::size_t p : placements) {
            for (const bool enter : {false, true}) {
                // Runs from 0 up to kFlagged, so an operation added to the enum after it wouldn't
                // be covered here or in the random test.
                for (int o = 0; o <= static_cast<int>(CursorOp::kFlagged); ++o) {
                    const CursorOp op = static_cast<CursorOp>(o);
                    for (const std::size_t n : counts) {
                        const bool takesCount =
                            op == CursorOp::kRead || op == CursorOp::kReadCounted ||
                            op == CursorOp::kText || op == CursorOp::kSkip || op == CursorOp::kBack;
                        // Operations without a count would repeat the same check for each n, so
                        // they run once, with n = 1.
                        if (!takesCount && n != 1) continue;
                        if ((op == CursorOp::kRead || op == CursorOp::kReadCounted) &&
                            (n < 1 || n > 8)) {
                            continue;
                        }
                        LogCursor c;
                        ASSERT_TRUE(c.OpenRedoLog(log.Folder(), "ib_logfile0"));
                        StreamModel m = fresh;
                        c.SkipAcrossBlocks(static_cast<std::int64_t>(p));
                        m.Forward(p);
                        if (enter) {
                            // A used-up block has two cursor states for one place in the stream:
                            // on its trailer, or on the next block's first data byte. Entering
                            // makes sense just there, and not at the end of the log, where no
                            // block follows.
                            if (c.m_bytesLeft > 0 || c.AtLogEnd()) continue;
                            c.NextRedoBlock();
                            m.Enter();
                        }
                        ASSERT_TRUE(m.Matches(c)) << "placing at " << p;
                        // Going back further than the stream allows leads into the file header,
                        // which the model doesn't hold. The worked values cover that.
                        if (op == CursorOp::kBack && n > m.BackRoom()) continue;
                        if (op == CursorOp::kBackByte && m.BackRoom() == 0) continue;
                        const auto result = ApplyCursorOp(op, n, c, m);
                        EXPECT_TRUE(result) << (enter ? "entered" : "on the trailer");
                        // The 21st failure of a shape ends the whole test, so one broken operation
                        // doesn't flood the output.
                        if (!result && ++failures > 20) FAIL() << "too many failures";
                    }
                }
            }
        }
    }
}

// Random runs of operations against the model: the stream read forwards,
// backwards and forwards again, across blocks and files, up to its end.
TEST(LogCursorTest, RandomOperationSequencesFollowTheStream) {
    for (const LogShape& shape : kShapes) {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(std::string(shape.name) + ", seed " + std::to_string(seed));
            ShapedLog log(shape, seed);
            StreamModel m = log.Model();
            LogCursor c;
            ASSERT_TRUE(c.OpenRedoLog(log.Folder(), "ib_logfile0"));
            ASSERT_TRUE(m.Matches(c));
            // A seed other than the data's, so that the choice of operations doesn't follow the
            // same random numbers as the bytes they read.
            std::mt19937 random(seed * 7919);
            for (int step = 0; step < 1500; ++step) {
                const auto op =
                    static_cast<CursorOp>(random() % (static_cast<int>(CursorOp::kFlagged) + 1));
                std::size_t n = 1;
                switch (op) {
                    case CursorOp::kRead:
                    case CursorOp::kReadCounted:
                        n = 1 + random() % 8;
                        break;
                    case CursorOp::kText:
                    case CursorOp::kSkip:
                        n = random() % 1100;
                        break;
                    case CursorOp::kBack:
                        // From 0 up to the room there is, at most 1100. The + 1 lets the full room
                        // be drawn and avoids a remainder by zero when there is none.
                        n = random() % (std::min<std::size_t>(m.BackRoom(), 1100) + 1);
                        break;
                    default:
                        break;
                }
                if (op == CursorOp::kBackByte && m.BackRoom() == 0) continue;
                // Cursor and model carry on from step to step, so the first mismatch has to stop
                // the test: after it, the two would be at different places and later results would
                // mean nothing.
                ASSERT_TRUE(ApplyCursorOp(op, n, c, m)) << "step " << step;
            }
        }
    }
}

}  // namespace
