// The scan's block reader against the event-by-event reader: at any block
// size, with or without its reading thread, it must find the same events, the
// same damaged ones and the same end, on whole, cut and damaged logs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>

#include "binlog/binlog_file.h"
#include "binlog/definition_file.h"
#include "binlog/event_blocks.h"
#include "binlog/statement_names.h"
#include "binlog_test_util.h"
#include "event_builder.h"
#include "platform/file.h"
#include "platform/text.h"

namespace {

using namespace binlog_test;
using Step = BinlogFileReader::Step;

// What a walk found: one line per event (start, type, size and the problem the
// scan would report), then the end and its message.
std::vector<std::string> FileReaderWalk(const fs::path& path) {
    std::vector<std::string> lines;
    BinlogFileReader reader;
    std::string error;
    // A log that cannot be opened gives one line in the same form BlockWalk uses, so both walks
    // still compare equal for it.
    if (!reader.Open(path, error)) return {"open failed: " + error};
    const bool crc = reader.Description().checksum == ChecksumAlgorithm::kCrc32;
    for (;;) {
        const Step step = reader.Next();
        if (step != Step::kEvent) {
            lines.push_back("end " + std::to_string(static_cast<int>(step)) + " " +
                            reader.Message());
            return lines;
        }
        const EventHeader h = reader.Header();
        std::string problem;
        // The body is read just for the types whose checksum the scan verifies, and just when the
        // log has CRC32. For the others the problem text stays empty, so damage in them must go
        // unreported by the block reader as well.
        if (crc && ScanVerifiesChecksum(h.type)) {
            ByteReader body;
            const BinlogStatus status = reader.ReadEvent(body, true);
            problem = status.message;
        }
        // BlockWalk builds its lines in this same form, field by field. A change to one of the two
        // has to be made in the other, or every comparison fails.
        lines.push_back(std::to_string(reader.EventStart()) + " " + std::to_string(h.type) + " " +
                        std::to_string(h.eventSize) + " " + problem);
    }
}

// The reading's notes against the block's own bytes: each event has a note or
// is counted among the others (or is a BEGIN that the next note mentions), and
// each note says what its event holds.
void ExpectNotesMatch(const EventBlock& b, const FormatDescription& fde) {
    const std::span<const std::uint8_t> bytes = b.Bytes();
    const std::size_t checksum = fde.ChecksumLength();
    std::array<std::uint32_t, 256> others{};
    // Three cursors run side by side: `at` is the event's offset inside the block, `next` the note
    // expected next, `problem` the first problem not yet matched. They move at different rates,
    // because some events have no note and few have a problem.
    std::size_t at = 0, next = 0, problem = 0;
    bool afterBegin = false;
    for (std::size_t i = 0; i < b.events; ++i) {
        const EventHeader h = EventHeaderAt(bytes.data() + at);
        // Problems are expected in the order of their events, so looking at the front one is
        // enough. One out of order would stop the cursor, and a later event's kProblem flag would
        // then disagree.
        const bool failed = problem < b.problems.size() && b.problems[problem].index == i;
        problem += failed ? 1 : 0;
        const bool rows = h.type >= kWriteRowsEvent && h.type <= kDeleteRowsEvent;
        const std::uint8_t* body = bytes.data() + at + kEventHeaderLength;
        // The size comes from the header and not from the bytes present. For an event cut at the
        // block's end the body may therefore reach past the block, and just the table id at its
        // start may be read.
        const std::size_t bodySize = h.eventSize - kEventHeaderLength - checksum;
        if (h.type == kQueryEvent && !failed) {
            QueryEventView view;
            if (DecodeQueryEventView(fde, h, {body, bodySize}, b.start + at + kEventHeaderLength,
                                     b.start + at, view)
                    .ok &&
                view.statement == "BEGIN") {
                // A BEGIN that decodes gets neither a note nor a count; it is remembered here
                // until the next note, which must carry kAfterBegin. A BEGIN with a problem does
                // not come this way and needs a note of its own.
                afterBegin = true;
                at += h.eventSize;
                continue;
            }
        }
        // Sound events of the remaining kinds are told by a count per type alone. They leave
        // afterBegin as it is, so a BEGIN followed by such an event is still told on the first
        // note after it. A damaged event of these kinds falls through and must have a note.
        if (!failed && !rows && h.type != kQueryEvent && h.type != kTableMapEvent) {
            ++others[h.type];
            at += h.eventSize;
            continue;
        }
        SCOPED_TRACE("event at " + std::to_string(b.start + at));
        // An assertion that ends the check here, since the next line would otherwise index past
        // the notes when the reading left one out.
        ASSERT_LT(next, b.notes.size());
        const EventBlock::Note& n = b.notes[next++];
        EXPECT_EQ(n.offset, at);
        EXPECT_EQ(n.type, h.type);
        EXPECT_EQ(n.size, h.eventSize);
        EXPECT_EQ(n.timestamp, h.timestamp);
        EXPECT_EQ((n.flags & EventBlock::kProblem) != 0, failed);
        EXPECT_EQ((n.flags & EventBlock::kAfterBegin) != 0, afterBegin);
        // One BEGIN is told by one note, so the mark is cleared as soon as a note has been
        // compared with it.
        afterBegin = false;
        if ((n.flags & EventBlock::kTableId) != 0) {
            // The table id has four bytes where the post-header is 6 long (4 for the id, 2 for
            // flags) and six bytes otherwise, as with the 8 of a table map (6 + 2) or the 10 of a
            // version 2 rows event (6 + 2 + 2).
            const std::size_t width = h.type == kTableMapEvent
                                          ? (fde.PostHeaderLength(kTableMapEvent, 8) == 6 ? 4 : 6)
                                          : (fde.PostHeaderLength(h.type, 10) == 6 ? 4 : 6);
            std::uint64_t id = 0;
            // The id is put together low byte first: 07 00 00 00 00 00 gives 7.
            for (std::size_t k = 0; k < width; ++k) id |= std::uint64_t{body[k]} << (8 * k);
            EXPECT_EQ(n.tableId, id);
        } else {
            EXPECT_FALSE(h.type == kTableMapEvent || rows) << "a table id went unnoted";
        }
        if ((n.flags & EventBlock::kQuery) != 0) {
            // What the reading found of the statement, against the parsers
            // run on this event alone.
            ASSERT_LT(n.sameAs, b.queries.size());
            // For a query note `sameAs` is an index into the block's queries. For a repeated table
            // map, further down, the same field is the offset of an earlier event, so the flags
            // must be looked at before it is used.
            const EventBlock::Query& q = b.queries[n.sameAs];
            QueryEventView view;
            ASSERT_TRUE(DecodeQueryEventView(fde, h, {body, bodySize},
                                             b.start + at + kEventHeaderLength, b.start + at, view)
                            .ok);
            EXPECT_EQ(q.statementSize, view.statement.size());
            // `statement` and `defaultDatabase` are what the parsers get, so their answers rest on
            // this event alone and on nothing the reading kept from earlier ones.
            const std::string statement(view.statement), defaultDatabase(view.database);
            std::string kind, database, table;
            const std::string verb = StatementVerb(statement);
            if (platform::CompareNoCase(verb, "CREATE") == 0) {
                EXPECT_EQ(q.verb, EventBlock::Query::kCreate);
                EXPECT_EQ(q.named,
                          ParseCreateTableName(statement, defaultDatabase, database, table));
            } else if (platform::CompareNoCase(verb, "ALTER") == 0 ||
                       platform::CompareNoCase(verb, "RENAME") == 0) {
                // For ALTER and RENAME no table is looked up: the query keeps the default database
                // and a hash of the whole statement. `database` and `table` stay empty on this
                // path, so a query that claimed a name here would fail the comparison below.
                EXPECT_EQ(q.verb, EventBlock::Query::kChange);
                EXPECT_EQ(q.Database(b.names), defaultDatabase);
                EXPECT_EQ(q.namesHash, StatementHash(statement));
            } else {
                EXPECT_EQ(q.named,
                          ParseStatementTarget(statement, defaultDatabase, kind, database, table));
            }
            if (q.named) {
                EXPECT_EQ(q.Database(b.names), database) << statement;
                EXPECT_EQ(q.Table(b.names), table) << statement;
                // The hash must be made with the block's own setting for letter case, or equal
                // names could give different hashes.
                EXPECT_EQ(q.namesHash, BinlogNamesHash(database, table, b.namesIgnoreCase));
            }
        }
        if ((n.flags & EventBlock::kSameMap) != 0) {
            EXPECT_FALSE(failed);
            // The earlier map must lie before this one in the same block, since the offset is
            // looked up in this block's bytes.
            ASSERT_LT(n.sameAs, at);
            const EventHeader earlier = EventHeaderAt(bytes.data() + n.sameAs);
            EXPECT_EQ(earlier.type, kTableMapEvent);
            EXPECT_EQ(earlier.eventSize, h.eventSize);
            // Headers are left out of the comparison because time and position differ between
            // repeats, and the checksum because it covers them. BlockWalk lets no table map be
            // cut, so both bodies lie wholly inside the block.
            EXPECT_EQ(std::memcmp(bytes.data() + n.sameAs + kEventHeaderLength, body, bodySize), 0);
        }
        at += h.eventSize;
    }
    // The loop has matched one note per event that needs one; this catches notes left over that
    // belong to no event.
    EXPECT_EQ(next, b.notes.size());
    // A BEGIN with no note after it in its block is told by endsAfterBegin. The next block starts
    // with the mark cleared, so its first note must not carry kAfterBegin on behalf of the block
    // before.
    EXPECT_EQ(b.endsAfterBegin, afterBegin);
    EXPECT_EQ(others, b.others);
}

// Gives the lines of FileReaderWalk, but from the block reader, and checks each block's notes on
// the way. `cutEvents`, when given, is added to and not reset, so the caller sets it to zero
// first.
std::vector<std::string> BlockWalk(const fs::path& path, std::size_t blockSize, bool threaded,
                                   std::size_t* cutEvents = nullptr) {
    std::vector<std::string> lines;
    BinlogFileReader first;
    std::string error;
    if (!first.Open(path, error)) return {"open failed: " + error};
    // Description, length and start are taken before TakeFile hands the reader's file to the block
    // reader.
    const FormatDescription fde = first.Description();
    const std::uint64_t length = first.Length();
    const std::uint64_t start = first.NextEventStart();
    EventBlockReader blocks(blockSize);
    blocks.Start(first.TakeFile(), fde, start, length, threaded);
    // Each block must begin exactly where the events of the one before it end, so a gap or an
    // overlap between blocks shows even when the events themselves look right.
    std::uint64_t expected = start;
    while (const EventBlock* b = blocks.Next()) {
        EXPECT_EQ(b->start, expected);
        std::size_t at = 0, problem = 0;
        for (std::size_t i = 0; i < b->events; ++i) {
            // Even a cut event must have its whole header in the block, because type and size are
            // read from there.
            EXPECT_LE(at + kEventHeaderLength, b->length);
            const EventHeader h = EventHeaderAt(b->Bytes().data() + at);
            const bool last = i + 1 == b->events;
            // Only the last event of a block may be cut, and only one whose
            // header (and a rows event's table id) is all the scan reads.
            if (at + h.eventSize > b->length) {
                EXPECT_TRUE(last && b->lastCut);
                const bool rows = h.type >= kWriteRowsEvent && h.type <= kDeleteRowsEvent;
                // Without checksums, types other than queries and table maps may be cut after
                // their header. In a log with CRC32 a rows event is the one kind that may be cut.
                const bool headerOnly = fde.checksum == ChecksumAlgorithm::kNone &&
                                        h.type != kQueryEvent && h.type != kTableMapEvent;
                EXPECT_TRUE(rows || headerOnly) << "type " << int{h.type};
                if (cutEvents != nullptr) ++*cutEvents;
            }
            std::string message;
            if (problem < b->problems.size() && b->problems[problem].index == i)
                message = b->problems[problem++].message;
            lines.push_back(std::to_string(b->start + at) + " " + std::to_string(h.type) + " " +
                            std::to_string(h.eventSize) + " " + message);
            at += h.eventSize;
        }
        // A problem left over names an event the block does not have, or stands out of order.
        EXPECT_EQ(problem, b->problems.size());
        ExpectNotesMatch(*b, fde);
        // `at` has moved by the sizes in the headers, so the part of a cut event that was not read
        // counts too and the next block has to start after it.
        expected = b->start + at;
        // kEvent as a block's end means that the log goes on in another block. Another value is
        // the end itself and gives the closing line that FileReaderWalk writes once.
        if (b->end != Step::kEvent)
            lines.push_back("end " + std::to_string(static_cast<int>(b->end)) + " " + b->message);
    }
    return lines;
}

// A log with small events, a rows event and a query longer than the small
// blocks, and an event of a kind the scan passes over.
std::string SampleLog() {
    LogBuilder log("8.0.36");
    const std::vector<BuiltColumn> columns = {{kTypeLong, "", false}};
    // A round adds four events, and the tests find theirs by position, so an event added or taken
    // away here shifts the numbers used below.
    for (int i = 0; i < 20; ++i) {
        log.Query("shop", "BEGIN");
        log.TableMap(7, "shop", "t", columns);
        // One row is a null bitmap of one byte and the four-byte value of the single column, five
        // bytes in all.
        log.Rows(kWriteRowsEvent, 7, 1,
                 std::string(1, '\0') + LE(static_cast<std::uint64_t>(i), 4));
        log.Xid(static_cast<std::uint64_t>(i));
    }
    std::string bigRows;
    // 300 rows of five bytes make 1500 bytes. With 12 bytes before the rows, a header of 19 and a
    // checksum of 4 the event has 1535, more than the largest of the small block sizes.
    for (int i = 0; i < 300; ++i)
        bigRows += std::string(1, '\0') + LE(static_cast<std::uint64_t>(i), 4);
    log.Rows(kWriteRowsEvent, 7, 1, bigRows);
    log.Query("shop", "INSERT INTO t VALUES (" + std::string(1200, '1') + ")");
    log.Raw(kAnonymousGtidEvent, std::string(40, '\0'));
    log.Query("shop", "COMMIT");
    return log.Bytes();
}

// The start of every event after the description.
std::vector<std::size_t> EventStarts(const std::string& bytes) {
    std::vector<std::size_t> starts;
    // The walk starts after the four magic bytes, so index 0 is the description itself and round i
    // of the sample begins at index 1 + 4 * i: its BEGIN, map, rows and XID follow one another.
    std::size_t at = 4;
    while (at + kEventHeaderLength <= bytes.size()) {
        starts.push_back(at);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
        // The walk moves on by the size in the header and ends only if that is not zero, which
        // holds for LogBuilder's events as they count their 19 header bytes.
        at += EventHeaderAt(p).eventSize;
    }
    return starts;
}

TEST(BinlogEventBlocks, FindTheEventsProblemsAndEndOfTheEventByEventWalk) {
    const std::string whole = SampleLog();
    const std::vector<std::size_t> starts = EventStarts(whole);
    // The fixed positions below rest on the sample's 85 events: the description at 0, twenty
    // rounds of four at 1 to 80, then the long rows event at 81, the long query at 82, the GTID at
    // 83 and the COMMIT at 84.
    ASSERT_GT(starts.size(), 80u);
    const std::size_t query = starts[5];     // a BEGIN of the second transaction
    const std::size_t bigRows = starts[81];  // the long rows event
    const std::size_t last = starts.back();
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases = {{"whole", whole}};
    // Seven of the nineteen header bytes remain, too few to tell the event's size.
    cases.push_back({"cut inside an event header", whole.substr(0, last + 7)});
    cases.push_back({"cut inside the long rows event", whole.substr(0, bigRows + 900)});
    cases.push_back({"cut inside the long query", whole.substr(0, starts[82] + 600)});
    std::string flipped = whole;
    // The flipped bits lie in event bodies, so types and sizes stay readable and both walks go on
    // to the events behind the damage.
    flipped[query + kEventHeaderLength + 2] ^= 0x10;        // its checksum no longer matches
    flipped[starts[82] + kEventHeaderLength + 40] ^= 0x01;  // the query longer than a block
    // This one hits the GTID event. Whether it gives a problem is for ScanVerifiesChecksum to say,
    // and both readers have to follow it.
    flipped[starts[83] + kEventHeaderLength + 1] ^= 0x01;
    cases.push_back({"checksums that fail", flipped});
    std::string badSize = whole;
    // The size is stored low byte first at offsets 9 to 12 of the header, so this sets its highest
    // byte and makes the event about two billion bytes long.
    badSize[starts[40] + 12] = '\x7f';  // a size beyond any event
    cases.push_back({"a damaged header", badSize});
    std::string badType = whole;
    // Offset 4 of the header is the type, here made 200. The size stays right, so the start of the
    // next event can still be found.
    badType[starts[60] + 4] = '\xc8';
    cases.push_back({"an unknown type", badType});

    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.path / "log.000001";
        ASSERT_TRUE(platform::WriteWholeFile(path, c.bytes));
        const std::vector<std::string> expected = FileReaderWalk(path);
        // A size of 1 is less than an event header and 1000 is less than the long rows event and
        // the long query, so blocks must cope with events larger than themselves. The last size is
        // the one used by default.
        for (std::size_t blockSize : {std::size_t{1}, std::size_t{100}, std::size_t{333},
                                      std::size_t{1000}, EventBlockReader::kBlockSize}) {
            for (bool threaded : {false, true}) {
                SCOPED_TRACE(std::to_string(blockSize) + (threaded ? " threaded" : " inline"));
                std::size_t cut = 0;
                EXPECT_EQ(BlockWalk(path, blockSize, threaded, &cut), expected);
                // Below the rows event's size its rest is passed over unread.
                if (blockSize == 333 && std::string(c.name) == "whole") {
                    // The one event cut at this size is the long rows event. Without this check
                    // the test would also pass if the reader loaded every event whole.
                    EXPECT_EQ(cut, 1u);
                }
            }
        }
    }
}

TEST(BinlogEventBlocks, NotesSpareTheScanTheBytesOfRepeatedEvents) {
    TempFolder folder;
    const fs::path path = folder.path / "log.000001";
    ASSERT_TRUE(platform::WriteWholeFile(path, SampleLog()));
    BinlogFileReader first;
    std::string error;
    ASSERT_TRUE(first.Open(path, error)) << error;
    const FormatDescription fde = first.Description();
    const std::uint64_t length = first.Length(), start = first.NextEventStart();
    EventBlockReader blocks;
    blocks.Start(first.TakeFile(), fde, start, length, false);
    const EventBlock* b = blocks.Next();
    ASSERT_NE(b, nullptr);
    // The counts below are for the whole log, so the first block must already hold its end.
    ASSERT_EQ(b->end, Step::kEnd);
    std::map<std::string, int> seen;
    for (const EventBlock::Note& n : b->notes) {
        if ((n.flags & EventBlock::kAfterBegin) != 0) ++seen["after begin"];
        if ((n.flags & EventBlock::kSameMap) != 0) ++seen["same map"];
        if ((n.flags & EventBlock::kTableId) != 0) ++seen["table id"];
    }
    // Each BEGIN is told on the map after it, and every map after the first
    // repeats it; the BEGINs, the GTID and the XIDs have no note of their own.
    EXPECT_EQ(seen, (std::map<std::string, int>{
                        {"after begin", 20}, {"same map", 19}, {"table id", 41}}));
    EXPECT_EQ(b->notes.size(), 43u);  // the maps, the rows, the INSERT and the COMMIT
    EXPECT_EQ(b->others[kXidEvent], 20u);
    EXPECT_EQ(b->others[kAnonymousGtidEvent], 1u);
}

TEST(BinlogEventBlocks, StatementsThatComeAgainAreReadAsAtFirst) {
    // The same texts under other default databases, a name whose database is
    // written out and is the default only the first time, and texts of every
    // verb the reading tells apart, each several times over.
    LogBuilder log("8.0.36");
    for (int round = 0; round < 3; ++round) {
        // The same text means another table under another default database: `INSERT INTO t1` is
        // shop.t1 at first and depot.t1 next, while `UPDATE shop.t1` stays shop.t1. A result kept
        // by text alone would be wrong here.
        for (const char* database : {"shop", "depot", "shop_"}) {
            log.Query(database, "CREATE TABLE `t1` (a INT)");
            log.Query(database, "/* client */ CREATE TABLE shop.t2 (a INT)");
            log.Query(database, "CREATE TABLE IF NOT EXISTS `shop` (a INT)");
            log.Query(database, "ALTER TABLE t1 ADD b INT");
            log.Query(database, "RENAME TABLE t1 TO t3");
            log.Query(database, "INSERT INTO t1 VALUES (1)");
            log.Query(database, "UPDATE shop.t1 SET a = 2");
            log.Query(database, "DELETE FROM `t1`");
            log.Query(database, "DROP TABLE t1");
        }
    }
    TempFolder folder;
    const fs::path path = folder.path / "log.000001";
    ASSERT_TRUE(platform::WriteWholeFile(path, log.Bytes()));
    const std::vector<std::string> expected = FileReaderWalk(path);
    // The small size spreads the repeats over many blocks, so a result has to be right in a block
    // that lacks the first statement of its kind.
    for (std::size_t blockSize : {std::size_t{200}, EventBlockReader::kBlockSize})
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::to_string(blockSize) + (threaded ? " threaded" : " inline"));
            // The lines compared here hold no names. Those are checked by ExpectNotesMatch, which
            // BlockWalk runs on each block.
            EXPECT_EQ(BlockWalk(path, blockSize, threaded), expected);
        }
}

TEST(BinlogEventBlocks, WalkRealLogsLikeTheEventByEventWalk) {
    // Genuine logs of several servers: with and without checksums, row and
    // statement events, a bulk load of large rows events.
    const std::vector<fs::path> logs = {
        DebianTestData() / "std_data/mdev35643_mysql_80_binlog.000001",
        DebianTestData() / "suite/binlog/std_data/ver_trunk_row_v2.001",
        FixturesDir() / "binlog/mysql-8.0.33-row-bulk/binlog.000001",
        FixturesDir() / "binlog/mysql-5.0.67-community-win-statement/mysql-bin.000002",
        FixturesDir() / "binlog/mariadb-11.4.4/mysql-bin.000001",
    };
    int walked = 0;
    for (const fs::path& log : logs) {
        // Logs that are not installed are passed over one by one; the test counts as skipped only
        // when none was found.
        if (!fs::exists(log)) continue;
        SCOPED_TRACE(log.string());
        const std::vector<std::string> expected = FileReaderWalk(log);
        for (std::size_t blockSize :
             {std::size_t{100}, std::size_t{4096}, EventBlockReader::kBlockSize})
            for (bool threaded : {false, true}) {
                SCOPED_TRACE(std::to_string(blockSize) + (threaded ? " threaded" : " inline"));
                EXPECT_EQ(BlockWalk(log, blockSize, threaded), expected);
            }
        ++walked;
    }
    if (walked == 0)
        GTEST_SKIP() << "no real binary logs: install mariadb-test-data or provide the fixtures";
}

TEST(BinlogEventBlocks, StoppingWhileTheReadingIsAheadEndsItsThread) {
    TempFolder folder;
    const fs::path path = folder.path / "log.000001";
    std::string bytes = SampleLog();
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes));
    // Stopping is tried before a block was taken, after one, and after three, while the small
    // blocks leave much of the log still to come.
    for (int taken : {0, 1, 3}) {
        SCOPED_TRACE(taken);
        // Each round opens the log anew, because TakeFile gives the reader's file away.
        BinlogFileReader first;
        std::string error;
        ASSERT_TRUE(first.Open(path, error)) << error;
        const FormatDescription fde = first.Description();
        const std::uint64_t length = first.Length(), start = first.NextEventStart();
        EventBlockReader blocks(100);
        blocks.Start(first.TakeFile(), fde, start, length, true);
        for (int i = 0; i < taken; ++i) ASSERT_NE(blocks.Next(), nullptr);
        blocks.Stop();
        // After Stop the reader must give no more blocks, even if its thread had some ready.
        EXPECT_EQ(blocks.Next(), nullptr);
    }
    // Dropped without Stop while its reading waits for a free block.
    BinlogFileReader first;
    std::string error;
    ASSERT_TRUE(first.Open(path, error)) << error;
    const FormatDescription fde = first.Description();
    const std::uint64_t length = first.Length(), start = first.NextEventStart();
    // Held by pointer so that its destruction happens at a chosen moment, with the thread still at
    // work.
    auto blocks = std::make_unique<EventBlockReader>(100);
    blocks->Start(first.TakeFile(), fde, start, length, true);
    ASSERT_NE(blocks->Next(), nullptr);
    // The destructor has to wake and end the waiting thread by itself; if it did not, the test
    // would hang or the process would be ended here.
    blocks.reset();
}

}  // namespace
