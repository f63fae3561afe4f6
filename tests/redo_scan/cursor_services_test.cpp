// The scanner's reads at the engine's log byte cursor: compressed numbers
// across block ends, and the handlers the definition readers and the
// undo-insert search call (RedoScannerServices).
#include <gtest/gtest.h>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "engine/undo_search.h"
#include "redo/redo_scanner.h"
#include "redo/redo_stream_reads.h"
#include "redo/redo_undo_record.h"
#include "synthetic_log.h"

namespace {

struct CursorRun {
    AppState app;
    CLogEngine engine{app};
    RedoScanner scanner;
    RedoTempFolder folder;

    // Writes the log and puts the cursor on stream offset s (file 0).
    bool Open(const RedoLogWriter& log, std::uint64_t s) {
        engine.schema.m_redoScanner = &scanner;
        if (!log.Write(folder.Path()) || !engine.OpenRedoLog(folder.Path(), "ib_logfile0"))
            return false;
        engine.PositionOnBlock(static_cast<std::int64_t>(s / 496));
        engine.SkipAcrossBlocks(static_cast<std::int64_t>(s % 496));
        return true;
    }
    std::uint64_t Position() const { return engine.m_logFile.Position(); }
};

}  // namespace

TEST(RedoCursorReads, CompressedNumbersAreReadWithTheirStoredBytes) {
    struct Case {
        const char* note;
        Bytes bytes;
        std::uint64_t start;  // stream offset
        std::uint64_t stored;
        std::uint8_t length;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"one byte", {0x7F}, 10, 0x7F, 1, 0x7F},
        {"two bytes", {0x80, 0x00}, 10, 0x8000, 2, 0},
        {"two bytes, 300", {0x81, 0x2C}, 10, 0x812C, 2, 300},
        {"five bytes", {0xF0, 0x12, 0x34, 0x56, 0x78}, 10, 0xF012345678ull, 5, 0x12345678},
        {"split over a block end", {0x81, 0x2C}, 495, 0x812C, 2, 300},
        {"three bytes split", {0xC1, 0x00, 0x02}, 494, 0xC10002, 3, 0x10002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        RedoLogWriter log(3);
        ASSERT_TRUE(log.Put(c.start, c.bytes));
        CursorRun run;
        ASSERT_TRUE(run.Open(log, c.start));
        std::uint8_t length = 0;
        EXPECT_EQ(ReadRedoCompressed(run.engine, length), c.stored);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(DecodeCompressed(c.stored, c.length), c.value);
        // The cursor stands after the number, in the next block when it ran over.
        const std::uint64_t end = c.start + c.bytes.size();
        EXPECT_EQ(run.engine.m_offsetInBlock, static_cast<std::int64_t>(6 + end % 496));
        EXPECT_EQ(run.engine.m_bytesLeft + run.engine.m_offsetInBlock, 502);
    }
}

TEST(RedoCursorReads, ByteReadEntersTheNextBlockAfterTheLastByte) {
    RedoLogWriter log(2);
    ASSERT_TRUE(log.Put(495, {0x55, 0x66}));
    CursorRun run;
    ASSERT_TRUE(run.Open(log, 495));
    EXPECT_EQ(ReadRedoByteRefillAfter(run.engine), 0x55);
    EXPECT_EQ(run.engine.m_offsetInBlock, 6);
    EXPECT_EQ(run.engine.m_bytesLeft, 496);
    EXPECT_EQ(run.engine.ReadLogByte(), 0x66);
}

// A delete mark of SYS_TABLES read from just after its table id: the name
// comes whole even where it runs over a block end; the chains then find the
// rename's insert that follows, or leave the cursor after the deleted name.
TEST(RedoScannerServicesAtCursor, DictionaryNamesAndRenames) {
    const Bytes mark = UndoLogRecord(ModifyUndo(14, 0, 1, 0x30000, "shop/orders_old"));
    const Bytes rename = UndoLogRecord(InsertUndo(1, 1, {"shop/orders"}));
    // The table id byte of the mark lies 7 bytes in: 148, 0, 5, length (2), 14, 0.
    constexpr std::uint64_t kMark = 470;
    {
        RedoLogWriter log(3);
        ASSERT_TRUE(log.Put(kMark, mark));
        CursorRun run;
        ASSERT_TRUE(run.Open(log, kMark + 8));
        EXPECT_EQ(run.scanner.ReadDictionaryTableName(run.engine), "shop/orders_old");
    }
    {
        RedoLogWriter log(3);
        ASSERT_TRUE(log.Put(kMark, mark));
        ASSERT_TRUE(log.Put(kMark + mark.size() + 40, rename));
        CursorRun run;
        // The caller has read the 4-byte value after the table id.
        ASSERT_TRUE(run.Open(log, kMark + 8 + 4));
        run.scanner.ReadDictionaryRecordChain0(run.engine);
        EXPECT_EQ(run.engine.schema.m_newDatabaseName, "shop");
        EXPECT_EQ(run.engine.schema.m_newTableName, "orders");
    }
    {
        RedoLogWriter log(3);
        ASSERT_TRUE(log.Put(kMark, mark));
        CursorRun run;
        ASSERT_TRUE(run.Open(log, kMark + 8 + 4));
        run.scanner.ReadDictionaryRecordChain1(run.engine);
        EXPECT_TRUE(run.engine.schema.m_newTableName.empty());
        // Back after the deleted name: the first byte after the record.
        const std::uint64_t after = kMark + mark.size();
        EXPECT_EQ(run.engine.m_offsetInBlock, static_cast<std::int64_t>(6 + after % 496));
    }
}

// The undo-insert search hands an undo record to the scanner, which keeps
// its place in the list of the table its id names.
TEST(RedoScannerServicesAtCursor, DispatchedRecordsGoToTheTableOfTheirId) {
    RedoLogWriter log(2);
    const Bytes insert = UndoLogRecord(InsertUndo(5, 0x4001, {"k"}));
    const Bytes mark = UndoLogRecord(ModifyUndo(14, 6, 0x4001, 0x77, "k"));
    ASSERT_TRUE(log.Put(100, insert));
    ASSERT_TRUE(log.Put(490, mark));  // runs into the next block
    CursorRun run;
    auto table = std::make_unique<TableInfo>();
    table->tableId = 0x4001;
    const TableInfo* t = table.get();
    run.app.redoTables.push_back(std::move(table));
    for (const std::uint64_t s : {100u, 490u}) {
        ASSERT_TRUE(run.Open(log, s));
        RecordStartMarks(run.engine);
        ASSERT_EQ(run.engine.ReadLogByteCounted(), 148);
        DispatchUndoRecord(run.engine);
    }
    ASSERT_EQ(t->redoRecords.size(), 2u);
    EXPECT_EQ(t->redoRecords[0],
              RedoRecordPlace(0, static_cast<std::uint64_t>(RedoLogWriter::DataPosition(0, 100)),
                              kUndoInsert));
    // The mark runs into the next block.
    EXPECT_EQ(t->redoRecords[1],
              RedoRecordPlace(0, static_cast<std::uint64_t>(RedoLogWriter::DataPosition(0, 490)),
                              kUndoDeleteMark));
    EXPECT_EQ(run.app.counters.redoInserts, 1);
    EXPECT_EQ(run.app.counters.redoDeletes, 1);
}
