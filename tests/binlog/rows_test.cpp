// Rows events of genuine MySQL logs decoded through the whole road a table
// listing takes (scan, definition file, reload, decode, row builders), and
// every value compared with the independent reading, row by row and column by
// column.
#include <gtest/gtest.h>

#include <map>

#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "binlog_test_util.h"
#include "platform/text.h"

namespace {

using namespace binlog_test;

struct ShownRow {
    std::vector<std::string> before, after;
    std::string statement;
};

// Decodes every ROW transaction of (db, table) and returns the rows per event.
std::map<std::uint64_t, std::vector<ShownRow>> DecodeTable(TestEngine& t, const std::string& db,
                                                           const std::string& table) {
    std::map<std::uint64_t, std::vector<ShownRow>> rows;
    CLogEngine& e = *t.engine;
    e.m_app.binaryTables.clear();
    if (!LoadBinlogTableColumns(e, db, table)) return rows;
    const std::size_t index = e.m_app.binaryTables.size() - 1;
    ReloadBinlogTables(e, index, db, table);
    DefinitionFileReader reader;
    if (!reader.Open(DefinitionFilePath(e, db, table))) return rows;
    DefinitionRecord record;
    int walked = 0;
    while (reader.Next(record)) {
        if (record.logFormat != "ROW") continue;
        e.m_currentBinlogTable = e.m_app.binaryTables[index].get();
        e.binlog.ClearRowResults();
        e.ClearRowImageNodes();
        std::string time;
        // Every other event through the table-map position the scan recorded, the
        // rest by walking the file to find the map.
        const std::uint64_t map = (walked++ % 2 == 0) ? record.tableMapPosition : 0;
        (void)DecodeRowsEvent(e, {record.logFilePath, record.position, -1, map}, time);
        auto& list = rows[record.position];
        std::size_t k = 0;
        for (const RowImageNode& node : e.m_rowImages) {
            ShownRow r;
            if (record.kind == "UPDATE") {
                r.before = node.third;
                r.after = node.first;
            } else if (record.kind == "DELETE") {
                r.before = node.first;
            } else {
                r.after = node.first;
            }
            if (k < e.binlog.m_statements.size()) r.statement = e.binlog.m_statements[k];
            ++k;
            list.push_back(std::move(r));
        }
    }
    return rows;
}

void CompareImage(const std::vector<ReadingValue>& reading, const std::vector<std::string>& shown,
                  int& values) {
    for (const ReadingValue& v : reading) {
        ASSERT_LE(static_cast<std::size_t>(v.column), shown.size()) << "column @" << v.column;
        std::string why;
        EXPECT_TRUE(SameValue(v, shown[static_cast<std::size_t>(v.column - 1)], why))
            << "column @" << v.column << ": " << why;
        ++values;
    }
}

TEST(BinlogRows, EveryValueOfRealRowsEventsMatchesTheIndependentReading) {
    const auto logs = RealLogs();
    if (logs.empty())
        GTEST_SKIP()
            << "no real binary logs: install mariadb-test-data or provide ../shared/fixtures";
    int values = 0;
    for (const RealLog& log : logs) {
        SCOPED_TRACE(log.name);
        Reading reading;
        if (!LoadReading(log.path, reading)) continue;
        const std::string bytes = ReadFile(log.path);
        // Groups of version-2 rows events, per table.
        std::map<int, std::vector<const ReadingEvent*>> groups;
        for (const ReadingEvent& e : reading.events) {
            if (e.kind.empty() || e.position + 4 >= bytes.size()) continue;
            const auto type = static_cast<std::uint8_t>(bytes[e.position + 4]);
            if (type < kWriteRowsEvent || type > kDeleteRowsEvent) continue;
            if (platform::CompareNoCase(e.database, "mysql") == 0) continue;
            groups[e.group].push_back(&e);
        }
        if (groups.empty()) continue;
        TestEngine t;
        t.app.saveSettings.saveTarget = 1;  // values as saved into a server, no placeholders
        ScanBinaryLogs(*t.engine, log.path);
        std::map<std::pair<std::string, std::string>,
                 std::map<std::uint64_t, std::vector<ShownRow>>>
            decoded;
        for (const auto& [group, events] : groups) {
            const ReadingEvent& last = *events.back();
            const auto key = std::make_pair(last.database, last.table);
            if (!decoded.count(key)) decoded[key] = DecodeTable(t, last.database, last.table);
            std::vector<ShownRow> mine;
            for (const ReadingEvent* e : events) {
                const auto& rows = decoded[key][e->position];
                mine.insert(mine.end(), rows.begin(), rows.end());
            }
            SCOPED_TRACE("rows event group at " + std::to_string(events.front()->position) +
                         " of " + last.database + "." + last.table);
            ASSERT_EQ(mine.size(), last.rows.size());
            for (std::size_t r = 0; r < mine.size(); ++r) {
                SCOPED_TRACE("row " + std::to_string(r) + ": " + mine[r].statement);
                if (last.kind != "INSERT")
                    CompareImage(last.rows[r].before, mine[r].before, values);
                if (last.kind != "DELETE") CompareImage(last.rows[r].after, mine[r].after, values);
            }
        }
        EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    }
    EXPECT_GT(values, 0);
    std::printf("values compared: %d\n", values);
}

}  // namespace
