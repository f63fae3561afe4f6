// Damaged binary logs: genuine logs cut at many offsets and sprinkled with
// random bytes are scanned and their rows decoded; every run ends, reads
// nothing outside its events, and says in the log pane where it stopped.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "binlog/binlog_file.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "binlog_test_util.h"
#include "platform/file.h"

namespace {

using namespace binlog_test;

// Only the samples found on this machine are returned, so the list may be empty; the tests that
// loop over it skip themselves in that case.
std::vector<fs::path> Samples() {
    const fs::path d = DebianTestData();
    const fs::path f = FixturesDir() / "binlog";
    std::vector<fs::path> all = {
        d / "std_data/mdev35643_mysql_80_binlog.000001",
        d / "suite/binlog/std_data/ver_trunk_row_v2.001",
        d / "std_data/rpl/mysql-5.7.11-stm-temporal-round-binlog.000001",
        f / "mysql-5.7.18-row/mysql-bin.000010",
        f / "mysql-8.0.20-row/binlog.000016",
        f / "mysql-8.2.0-8.3.0-row/binlog.000018",
        f / "mysql-5.0.67-community-win-statement/mysql-bin.000002",
        f / "mariadb-11.4.4/mysql-bin.000001",
    };
    std::vector<fs::path> present;
    for (const auto& p : all)
        if (fs::exists(p)) present.push_back(p);
    return present;
}

// Start and type of every event of an intact log.
std::map<std::uint64_t, std::uint8_t> EventTypes(const fs::path& path) {
    std::map<std::uint64_t, std::uint8_t> types;
    BinlogFileReader reader;
    std::string error;
    if (!reader.Open(path, error)) return types;
    // Opening already leaves the reader on the first event, right after the four magic bytes, so
    // that event is recorded before Next moves on to the second.
    types[4] = reader.Header().type;
    while (reader.Next() == BinlogFileReader::Step::kEvent)
        types[reader.EventStart()] = reader.Header().type;
    return types;
}

std::set<std::uint64_t> EventStarts(const fs::path& path) {
    // Besides 4, the set gets the end of each event read, which is where the next one starts. It
    // therefore also holds the offset after the last event, and just 4 if the file can't be
    // opened.
    std::set<std::uint64_t> starts = {4};
    BinlogFileReader reader;
    std::string error;
    if (!reader.Open(path, error)) return starts;
    starts.insert(reader.EventStart() + reader.Header().eventSize);
    while (reader.Next() == BinlogFileReader::Step::kEvent)
        starts.insert(reader.EventStart() + reader.Header().eventSize);
    return starts;
}

// Scans `path` and decodes every rows event the scan recorded.
void ScanAndDecode(TestEngine& t, const fs::path& path) {
    // The scan has to come first: it leaves the definition files under tmp that the loop below
    // reads back to find the rows events.
    ScanBinaryLogs(*t.engine, path);
    std::error_code ec;
    // With the error code given, a tmp folder that was never created yields an empty loop instead
    // of an exception, as may happen when a log is cut very early.
    for (const auto& entry : fs::recursive_directory_iterator(t.workFolder / "tmp", ec)) {
        DefinitionFileReader reader;
        if (!reader.Open(entry.path())) continue;
        DefinitionRecord r;
        std::vector<DefinitionRecord> rows;
        while (reader.Next(r))
            if (r.logFormat == "ROW") rows.push_back(r);
        if (rows.empty()) continue;
        // Emptied before each load, so that columns loaded for the previous definition file are
        // not still there for this one. The first row names the table for all rows of the file.
        t.app.binaryTables.clear();
        if (!LoadBinlogTableColumns(*t.engine, rows[0].databaseName, rows[0].tableName)) continue;
        // The row index -1 asks for all rows of the event. The result is dropped on purpose, since
        // a damaged log may well fail here; what counts is that the call returns.
        for (const auto& row : rows) {
            std::string time;
            (void)DecodeRowsEvent(*t.engine, {row.logFilePath, row.position, -1}, time);
        }
    }
}

TEST(BinlogRobustness, LogsCutAtManyOffsetsEndCleanlyWithALogLine) {
    const auto samples = Samples();
    if (samples.empty()) GTEST_SKIP() << "no real binary logs: install mariadb-test-data";
    TempFolder folder;
    for (const fs::path& sample : samples) {
        SCOPED_TRACE(sample.string());
        std::string bytes;
        ASSERT_TRUE(platform::ReadWholeFile(sample, bytes));
        // Taken from the intact sample, as a cut copy can no longer tell where its last event
        // should have ended.
        const auto starts = EventStarts(sample);
        // Every event start, a byte either side of it, and a stride through the rest.
        std::set<std::size_t> cuts;
        // The offset 10 falls inside the 19-byte event header. For the first event, at 4, the cuts
        // are 3, 4, 5 and 14, the first of them within the magic bytes. The sum is signed so that
        // the check for a positive offset works.
        for (std::uint64_t s : starts)
            for (std::int64_t d : {-1, 0, 1, 10})
                if (static_cast<std::int64_t>(s) + d > 0)
                    cuts.insert(static_cast<std::size_t>(static_cast<std::int64_t>(s) + d));
        // A file of 9700 bytes is cut every 100 bytes. Below 97 bytes the division gives 0, and
        // without the minimum of 1 the loop would never end.
        for (std::size_t c = 1; c < bytes.size(); c += std::max<std::size_t>(1, bytes.size() / 97))
            cuts.insert(c);
        for (std::size_t cut : cuts) {
            // The last event's end and the offsets just past it reach the full size, where nothing
            // would be cut off.
            if (cut >= bytes.size()) continue;
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const fs::path path = folder.path / "cut.000001";
            ASSERT_TRUE(platform::WriteWholeFile(path, bytes.substr(0, cut)));
            // A new engine for each cut keeps the log lines apart; the path is the same every
            // time, so a line left from an earlier cut would satisfy the check below.
            TestEngine t;
            ScanAndDecode(t, path);
            if (starts.count(cut)) continue;  // a file that ends between events is whole
            const auto lines = t.LogLines();
            bool said = false;
            for (const auto& line : lines) said |= line.find(path.string()) != std::string::npos;
            EXPECT_TRUE(said) << ::testing::PrintToString(lines);
        }
    }
}

TEST(BinlogRobustness, RandomBytesInEventsNeverReadOutsideThemAndAreReported) {
    const auto samples = Samples();
    if (samples.empty()) GTEST_SKIP() << "no real binary logs: install mariadb-test-data";
    TempFolder folder;
    // The fixed seed repeats the same damage on every run with the same samples, so a failing
    // round can be reproduced.
    std::mt19937 random(20240611);
    for (const fs::path& sample : samples) {
        SCOPED_TRACE(sample.string());
        std::string bytes;
        ASSERT_TRUE(platform::ReadWholeFile(sample, bytes));
        BinlogFileReader probe;
        std::string error;
        ASSERT_TRUE(probe.Open(sample, error)) << error;
        const bool checksums = probe.Description().checksum == ChecksumAlgorithm::kCrc32;
        const auto types = EventTypes(sample);
        for (int round = 0; round < 40; ++round) {
            std::string damaged = bytes;
            const int hits = 1 + static_cast<int>(random() % 8);
            bool hitsReadEvent = false;
            for (int h = 0; h < hits; ++h) {
                // The magic bytes at 0 to 3 are spared, so the damage always lies within the
                // events.
                const std::size_t at = 4 + random() % (damaged.size() - 4);
                const char value = static_cast<char>(random());
                if (damaged[at] == value) continue;
                damaged[at] = value;
                // upper_bound finds the first event starting after the byte, and one step back is
                // the event holding it. With events at 4 and 120, byte 50 finds 120 and steps back
                // to 4.
                auto event = types.upper_bound(at);
                if (event == types.begin()) continue;
                --event;
                hitsReadEvent |= event->second == kQueryEvent || event->second == kTableMapEvent ||
                                 event->second == kFormatDescriptionEvent;
            }
            // A later hit on the same offset can put the old byte back, leaving an intact file
            // with nothing to report.
            if (damaged == bytes) continue;
            const fs::path path = folder.path / "damaged.000001";
            ASSERT_TRUE(platform::WriteWholeFile(path, damaged));
            TestEngine t;
            ScanAndDecode(t, path);
            // With checksums, damage to an event the scan reads is always
            // noticed; damage to bytes it passes over may go unseen.
            if (checksums && hitsReadEvent) {
                bool said = false;
                for (const auto& line : t.LogLines())
                    said |= line.find(path.string()) != std::string::npos;
                EXPECT_TRUE(said) << "round " << round << ": "
                                  << ::testing::PrintToString(t.LogLines());
            }
        }
    }
}

TEST(BinlogRobustness, ADamagedEventIsNamedAndTheRestOfTheFileStillRead) {
    const fs::path sample = DebianTestData() / "std_data/mdev35643_mysql_80_binlog.000001";
    if (!fs::exists(sample)) GTEST_SKIP() << "mariadb-test-data absent";
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(sample, bytes));
    // The statement text of the CREATE TABLE at 236 (a query event) damaged.
    const std::size_t at = 236 + 19 + 80;
    // Flipping one bit always changes the byte, here at 335, but not the length, so later events
    // keep their offsets and only the checksum gives the damage away.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    TempFolder folder;
    const fs::path path = folder.path / "damaged.000001";
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes));
    TestEngine t;
    ScanAndDecode(t, path);
    // Exactly one failure: neither the later events nor the decoding of their rows may add
    // another.
    EXPECT_EQ(t.Failures(), 1);
    ASSERT_FALSE(t.LogLines().empty());
    EXPECT_NE(t.LogLines()[0].find("QUERY event at offset 236: checksum mismatch"),
              std::string::npos)
        << t.LogLines()[0];
    // The rows after the damaged statement are still found and decoded.
    EXPECT_GE(t.engine->binlog.m_statements.size(), 1u);
}

}  // namespace
