// The undo-insert record search over redo logs written by the test writer:
// the byte sequences after a 148, the record-start marks, the record groups
// that begin a block, and long runs of 148 bytes.
#include <gtest/gtest.h>
#include <pthread.h>

#include "engine/undo_search.h"
#include "schema/redo_scanner_services.h"
#include "schema_test_env.h"
#include "support/redo_fixtures.h"
#include "support/redo_writer.h"

namespace {

// Records the records handed to the scanner.
class RecordingScanner : public RedoScannerServices {
  public:
    struct Handed {
        char kind;  // 'u' insert/update, 'd' delete mark
        int type;
        std::int64_t start;
        std::int64_t undoPosition;
    };
    std::vector<Handed> handed;
    bool ScanUndoInsertUpdate(CLogEngine& e) override { return Record(e, 'u'); }
    bool ScanUndoDeleteMark(CLogEngine& e) override { return Record(e, 'd'); }
    void ReadDictionaryRecordChain1(CLogEngine&) override {}
    void ReadDictionaryRecordChain0(CLogEngine&) override {}
    std::string ReadDictionaryTableName(CLogEngine&) override { return {}; }

  private:
    // Copies the type and positions out of the engine's schema state at the moment of the call, so
    // later reads by the engine cannot change what a test compares.
    bool Record(CLogEngine& e, char kind) {
        handed.push_back({kind, e.schema.m_undoRecordType, e.schema.m_recordStartPosition,
                          e.schema.m_undoRecordPosition});
        return false;
    }
};

// Each test fills log_ with Put, calls Start and then runs a search. Start writes the log to disk,
// so bytes put afterwards do not reach the opened file. It also builds a new engine, so the cases
// of a loop share no cursor or schema state; scanner_ lives on through the whole test, which is
// why loops that check it clear handed first.
class UndoSearch : public ::testing::Test {
  protected:
    // Writes the log and puts the cursor on stream byte `offset`.
    void Start(std::uint64_t offset) {
        ASSERT_TRUE(log_.Write(folder_.Path()));
        engine_ = std::make_unique<CLogEngine>(app_);
        engine_->schema.m_redoScanner = &scanner_;
        ASSERT_TRUE(engine_->OpenRedoLog(folder_.Path(), "ib_logfile0"));
        // Offsets count data bytes only, 496 to a block: 495 is the last of block 0, 496 the first
        // of block 1 and 992 the first of block 2.
        engine_->SkipAcrossBlocks(static_cast<std::int64_t>(offset));
    }
    // Reads the 148 at the cursor as the scan does and dispatches its record.
    void ReadAndDispatch() {
        RecordStartMarks(*engine_);
        ASSERT_EQ(engine_->ReadLogByte(), 148);
        DispatchUndoRecord(*engine_);
    }
    // Turns a data-byte offset into the file position the engine reports. The two drift apart with
    // every block, because block headers and trailers lie between the data bytes.
    std::int64_t PositionOf(std::uint64_t offset) {
        RedoLogWriter::Place place;
        EXPECT_TRUE(log_.Locate(offset, place));
        return place.position;
    }

    RedoTempFolder folder_;
    // The argument is the log's size in blocks, so four blocks hold 4 * 496 = 1984 data bytes.
    RedoLogWriter log_{4};
    AppState app_;
    std::unique_ptr<CLogEngine> engine_;
    RecordingScanner scanner_;
};

// The header is space, page and a two-byte length. A page byte below 0x80 is the number itself,
// while 0x81 0x20 gives 0x120 = 288 and 0xE1 0x02 0x03 0x04 gives 0x01020304. The length limit
// depends on the page's form: 0x01 0x00 = 256 is turned down after a one-byte page, yet 0x01 0x10
// = 272 passes after a two-byte one.
TEST_F(UndoSearch, HeadersAfterA148) {
    struct Case {
        const char* note;
        std::vector<std::uint8_t> after;  // the bytes after the 148
        int result;
        int cursorAfter;  // bytes after the 148 consumed when the result is 1
    } cases[] = {
        {"space 0, page 5, length 31", {0x00, 0x05, 0x00, 0x1F, 0x0B}, 1, 4},
        {"page 0", {0x00, 0x00, 0x07}, 0, -1},
        {"space 7", {0x07, 0x00}, 0, -1},
        {"a one-byte page, then a length of 256 or more", {0x00, 0x05, 0x01, 0x00}, 0, -1},
        {"a two-byte page number", {0x00, 0x81, 0x20, 0x01, 0x10, 0x0E}, 1, 5},
        {"a four-byte page number", {0x00, 0xE1, 0x02, 0x03, 0x04, 0x00, 0x1F, 0x0C}, 1, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // A fresh writer, since the bytes of a longer earlier case would otherwise stay behind
        // those of a shorter one.
        log_ = RedoLogWriter(4);
        std::vector<std::uint8_t> bytes = {148};
        bytes.insert(bytes.end(), c.after.begin(), c.after.end());
        ASSERT_TRUE(log_.Put(100, bytes));
        // The 148 lies at 100 and the search starts behind it, as if the scan had just read it. On
        // success the cursor rests on the type byte: for the first case at 101 + 4 = 105, where
        // the 0x0B is.
        Start(101);
        EXPECT_EQ(FindUndoInsertRecord(*engine_), c.result);
        if (c.result == 1) {
            EXPECT_EQ(static_cast<std::int64_t>(engine_->m_logFile.Position()),
                      PositionOf(101 + c.cursorAfter));
        }
    }
}

// Types 11, 12 and 28 must arrive as 'u' and 14 as 'd'. A 148 met inside a header or in the type's
// place begins a new record, so start moves with it: in the case with page 6 the first header is
// complete, but the byte at 205 is a 148 and becomes the reported start.
TEST_F(UndoSearch, DispatchByUndoRecordType) {
    struct Case {
        const char* note;
        std::vector<std::uint8_t> bytes;  // from the 148 on
        char kind;                        // 0: nothing handed on
        int type;
        int start;  // stream offset of the record's 148, from 200
    } cases[] = {
        {"insert", {148, 0x00, 0x05, 0x00, 0x1F, 0x0B}, 'u', 11, 0},
        {"update with extern storage", {148, 0x00, 0x05, 0x00, 0x1F, 0x1C}, 'u', 28, 0},
        {"delete mark after a two-byte page",
         {148, 0x00, 0x81, 0x20, 0x01, 0x10, 0x0E},
         'd',
         14,
         0},
        {"a second 148 starts the record", {148, 148, 0x00, 0x05, 0x00, 0x1F, 0x0E}, 'd', 14, 1},
        {"type in the second byte", {148, 0x00, 0x05, 0x00, 0x1F, 0x05, 0x0C}, 'u', 12, 0},
        {"a zero first byte does not let the second count",
         {148, 0x00, 0x05, 0x00, 0x1F, 0x00, 0x0B},
         0,
         0,
         0},
        {"a 148 where the type should be",
         {148, 0x00, 0x05, 0x00, 0x1F, 148, 0x00, 0x06, 0x00, 0x1F, 0x0B},
         'u',
         11,
         5},
        {"a 148 in the page number's place",
         {148, 0x00, 148, 0x00, 0x05, 0x00, 0x1F, 0x0B},
         'u',
         11,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        log_ = RedoLogWriter(4);
        scanner_.handed.clear();
        ASSERT_TRUE(log_.Put(200, c.bytes));
        Start(200);
        ReadAndDispatch();
        if (c.kind == 0) {
            // The only such case has seven bytes from 200 on. The zero at 205 is used up and the
            // 0x0B at 206 is not, so the expected place is 200 + 7 - 1 = 206.
            EXPECT_TRUE(scanner_.handed.empty());
            // The byte walk resumes at the byte after A.
            EXPECT_EQ(static_cast<std::int64_t>(engine_->m_logFile.Position()),
                      PositionOf(200 + c.bytes.size() - 1));
            continue;
        }
        ASSERT_EQ(scanner_.handed.size(), 1u);
        EXPECT_EQ(scanner_.handed[0].kind, c.kind);
        EXPECT_EQ(scanner_.handed[0].type, c.type);
        EXPECT_EQ(scanner_.handed[0].start, PositionOf(200 + c.start));
        // The undo position lies just behind the type byte, which ends each dispatched case: 206
        // for the six-byte insert, 207 where the type is in the second byte.
        EXPECT_EQ(scanner_.handed[0].undoPosition, PositionOf(200 + c.bytes.size()));
    }
}

TEST_F(UndoSearch, HeaderAcrossABlockEnd) {
    // The 148 is the last data byte of block 0; the header runs into block 1.
    ASSERT_TRUE(log_.Put(495, {148, 0x00, 0x05, 0x00, 0x1F, 0x0B}));
    Start(495);
    ReadAndDispatch();
    ASSERT_EQ(scanner_.handed.size(), 1u);
    // The start must remain the 148's own place in block 0, although the cursor has moved on to
    // block 1 by the time the record is handed over.
    EXPECT_EQ(scanner_.handed[0].start, PositionOf(495));
    EXPECT_EQ(engine_->m_blockIndex, 1);
}

// Offset 496 is the first data byte of block 1. After the 136 and its nine bytes the 148 has to
// follow at once; a single 7 between them ends the search. After a record such as 9 the walk goes
// on to a later 148, unless it meets a 20 first. The 20 is 148 without its high bit (148 = 128 +
// 20) and is not dispatched, even with a full record right behind it.
TEST_F(UndoSearch, RecordGroupsThatBeginABlock) {
    struct Case {
        const char* note;
        std::vector<std::uint8_t> bytes;  // from the block's first data byte
        bool dispatched;
    } cases[] = {
        {"an undo-insert record", {148, 0x00, 0x05, 0x00, 0x1F, 0x0B}, true},
        {"an 8-byte write record, then the undo record",
         {136, 1, 2, 3, 4, 5, 6, 7, 8, 9, 148, 0x00, 0x05, 0x00, 0x1F, 0x0B},
         true},
        {"an 8-byte write record, then something else",
         {136, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 148, 0x00, 0x05, 0x00, 0x1F, 0x0B},
         false},
        {"a multi-record undo insert", {20, 148, 0x00, 0x05, 0x00, 0x1F, 0x0B}, false},
        {"another record, a 148 later in the block",
         {9, 1, 2, 148, 0x00, 0x05, 0x00, 0x1F, 0x0B},
         true},
        {"another record, then a 20 first", {9, 20, 148, 0x00, 0x05, 0x00, 0x1F, 0x0B}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        log_ = RedoLogWriter(4);
        scanner_.handed.clear();
        ASSERT_TRUE(log_.Put(496, c.bytes));
        Start(496);
        SeekUndoInsertRecord(*engine_);
        EXPECT_EQ(scanner_.handed.size(), c.dispatched ? 1u : 0u);
    }
    // A 148 of the next block is not reached by that walk.
    log_ = RedoLogWriter(4);
    scanner_.handed.clear();
    ASSERT_TRUE(log_.Put(496, {9}));
    // Block 1 holds only the 9 here, and the valid record waits at 2 * 496, the very first byte of
    // block 2.
    ASSERT_TRUE(log_.Put(992, {148, 0x00, 0x05, 0x00, 0x1F, 0x0B}));
    Start(496);
    SeekUndoInsertRecord(*engine_);
    EXPECT_TRUE(scanner_.handed.empty());
}

// The limit counts data bytes across a block end: from the 24 at 470, distance 52 is offset 522 in
// block 1 and is still found, while 523 is one too far.
TEST_F(UndoSearch, UndoHeaderReuseLooks52BytesFar) {
    for (const int distance : {1, 52, 53}) {
        SCOPED_TRACE(distance);
        log_ = RedoLogWriter(4);
        scanner_.handed.clear();
        ASSERT_TRUE(log_.Put(470, {24}));
        ASSERT_TRUE(log_.Put(470 + distance, {148, 0x00, 0x05, 0x00, 0x1F, 0x0B}));
        Start(470);
        SeekUndoInsertRecord(*engine_);
        EXPECT_EQ(scanner_.handed.size(), distance <= 52 ? 1u : 0u);
    }
}

struct RunArgs {
    CLogEngine* engine;
};

// Same steps as ReadAndDispatch, in the form pthread_create asks for; the checks stay in the
// test's own thread.
void* RunDispatch(void* p) {
    auto* args = static_cast<RunArgs*>(p);
    RecordStartMarks(*args->engine);
    args->engine->ReadLogByte();
    DispatchUndoRecord(*args->engine);
    return nullptr;
}

// Only the last 148, at 10 + 9999 = 10009, is followed by a valid header, so it must be the
// reported start. The log has 24 blocks because the bytes reach offset 10015 and 24 * 496 = 11904
// holds them.
TEST_F(UndoSearch, TenThousand148BytesOnASmallStack) {
    log_ = RedoLogWriter(24);
    std::vector<std::uint8_t> bytes(10000, 148);
    bytes.insert(bytes.end(), {0x00, 0x05, 0x00, 0x1F, 0x0B});
    ASSERT_TRUE(log_.Put(10, bytes));
    Start(10);
    // A search that nested once per 148 would need far more than this stack.
    RunArgs args{engine_.get()};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB shared among 10000 nested calls would leave about 26 bytes for each, too little for
    // a call frame, so the search has to loop.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, RunDispatch, &args), 0);
    // args lives on this test's stack, so the thread must be finished before the test goes on.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(scanner_.handed.size(), 1u);
    EXPECT_EQ(scanner_.handed[0].type, 11);
    EXPECT_EQ(scanner_.handed[0].start, PositionOf(10 + 9999));
}

TEST_F(UndoSearch, EndsAtTheEndOfTheLog) {
    // A header cut off by the end of the log, and a run of 148 up to it.
    log_ = RedoLogWriter(1);
    std::vector<std::uint8_t> bytes(40, 148);
    // 456 + 40 = 496, so the run fills the single block to its last data byte and no header can
    // follow.
    ASSERT_TRUE(log_.Put(456, bytes));
    Start(456);
    ReadAndDispatch();
    EXPECT_TRUE(scanner_.handed.empty());
    // These two must also come back without a record when the log has nothing more to give.
    SeekUndoInsertRecord(*engine_);
    ScanAfterUndoHeaderReuse(*engine_);
    EXPECT_TRUE(engine_->AtLogEnd());
}

}  // namespace
