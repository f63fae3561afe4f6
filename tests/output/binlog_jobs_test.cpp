// The table, row-detail and save jobs on genuine row-based MySQL binary logs:
// list ids, the row a click shows, and the saved rows compared value by value
// with the independent reading.
#include <gtest/gtest.h>

#include <map>

#include "../binlog/binlog_test_util.h"
#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "python_reader.h"

namespace {

using namespace binlog_test;
using Strings = std::vector<std::string>;

std::vector<fs::path> RowLogs() {
    std::vector<fs::path> logs;
    for (const fs::path& p :
         {DebianTestData() / "std_data/mdev35643_mysql_80_binlog.000001",
          DebianTestData() / "suite/binlog/std_data/ver_trunk_row_v2.001",
          FixturesDir() / "binlog/mysql-5.7.18-row/mysql-bin.000010",
          FixturesDir() / "binlog/mysql-8.0.20-row/mysql-bin.000001"}) {
        if (fs::exists(p)) logs.push_back(p);
    }
    return logs;
}

// The reading's row images of one table, in log order, as "Log Record" rows:
// an insert's row, a delete's row, an update's row after then before.
struct ExpectedRow {
    const std::vector<ReadingValue>* values;
};

bool Placeholder(const std::string& v) { return v == "<Blob Data>" || v == "<Binary Data>"; }

void Compare(const std::vector<ReadingValue>& reading, const Strings& shown) {
    for (const ReadingValue& v : reading) {
        ASSERT_LE(static_cast<std::size_t>(v.column), shown.size()) << "column @" << v.column;
        const std::string& mine = shown[static_cast<std::size_t>(v.column - 1)];
        if (Placeholder(mine)) continue;
        std::string why;
        EXPECT_TRUE(SameValue(v, mine, why)) << "column @" << v.column << ": " << why;
    }
}

TEST(BinlogJobs, ListClickAndSaveOfRealRowEventsMatchTheReading) {
    std::string why;
    const std::string python = output_test::FindPython("csv", why);
    if (python.empty()) GTEST_SKIP() << why;
    const auto logs = RowLogs();
    if (logs.empty()) GTEST_SKIP() << "no row-based MySQL binary logs are installed";
    int compared = 0;
    for (const fs::path& log : logs) {
        SCOPED_TRACE(log.string());
        Reading reading;
        if (!LoadReading(log, reading)) continue;
        const std::string bytes = ReadFile(log);
        // The rows events of each table, in log order.
        std::map<std::pair<std::string, std::string>, std::vector<const ReadingEvent*>> tables;
        std::map<int, const ReadingEvent*> lastOfGroup;
        for (const ReadingEvent& e : reading.events) {
            if (e.kind.empty() || e.position + 4 >= bytes.size()) continue;
            const auto type = static_cast<std::uint8_t>(bytes[e.position + 4]);
            if (type < kWriteRowsEvent || type > kDeleteRowsEvent) continue;
            if (platform::CompareNoCase(e.database, "mysql") == 0) continue;
            lastOfGroup[e.group] = &e;
        }
        // The reading prints a statement's rows with its last event.
        for (const auto& [group, e] : lastOfGroup) tables[{e->database, e->table}].push_back(e);

        TestEngine t;
        ScanBinaryLogs(*t.engine, log);
        t.app.binaryTablesFlag = 1;
        ScriptedDialogs dialogs;
        ProgramJobServices services;
        std::vector<StructQueryListAll> listed;
        std::vector<Strings> shown;
        t.frame.onSend = [&](unsigned message) {
            if (message == UWM_ADD_LIST_ROW)
                listed.insert(listed.end(), t.app.resultList.begin(), t.app.resultList.end());
            if (message == UWM_ADD_DATA_ROW)
                shown.insert(shown.end(), t.app.dataViewRows.begin(), t.app.dataViewRows.end());
        };
        auto run = [&](const std::function<void(CRecoverThread&)>& setUp) {
            CRecoverThread job(t.app, *t.engine, services, dialogs);
            job.mainWindow = &t.frame;
            setUp(job);
            job.Run();
        };
        int checkedTables = 0;
        for (const auto& [key, events] : tables) {
            if (++checkedTables > 3) break;
            const auto& [db, table] = key;
            SCOPED_TRACE(db + "." + table);
            std::vector<const std::vector<ReadingValue>*> expected;
            for (const ReadingEvent* e : events) {
                for (const ReadingRow& r : e->rows) {
                    if (e->kind == "INSERT") expected.push_back(&r.after);
                    if (e->kind == "DELETE") expected.push_back(&r.before);
                    if (e->kind == "UPDATE") {
                        expected.push_back(&r.after);
                        expected.push_back(&r.before);
                    }
                }
            }

            listed.clear();
            t.app.kindFlags = {0, 1, 0};
            run([&](CRecoverThread& job) {
                job.databaseName = db;
                job.tableName = table;
            });
            ASSERT_FALSE(listed.empty());
            for (std::size_t i = 0; i < listed.size(); ++i) ASSERT_EQ(listed[i].recordId, std::to_string(i));

            // A click on each row of the table's rows events shows that row.
            std::size_t next = 0;
            for (std::size_t id = 0; id < listed.size() && next < expected.size(); ++id) {
                if (t.engine->output.m_listedRows[id].rowIndex < 0) continue;
                shown.clear();
                run([&](CRecoverThread& job) {
                    job.rowDetailRequest = 1;
                    job.recordId = static_cast<std::int32_t>(id);
                });
                ASSERT_FALSE(shown.empty()) << "row " << id;
                SCOPED_TRACE("row " + std::to_string(id) + ": " + listed[id].query);
                Compare(*expected[next++], shown[0]);
                if (listed[id].kind == 3) {
                    ASSERT_EQ(shown.size(), 2u);
                    Compare(*expected[next++], shown[1]);
                }
                ++compared;
            }

            // The saved rows, in order.
            SaveSettings& s = t.app.saveSettings;
            s = SaveSettings{};
            s.saveTarget = 2;
            s.saveMode = 1;
            s.insertFilter = s.deleteFilter = s.updateFilter = 1;
            s.destinationFolder = t.workFolder / "saved";
            t.app.kindFlags = {0, 1, 0};
            t.app.selections[kBinary] = {{table, db}};
            t.app.saveRequested = 1;
            run([](CRecoverThread&) {});
            const fs::path file = s.binaryFolder / platform::SafeName(db) / (platform::SafeName(table) + "_0.csv");
            const output_test::ReadBack back = output_test::ReadCsv(python, file.string());
            ASSERT_TRUE(back.ok) << back.error;
            // The reading leaves out what it cannot decode (a compressed
            // transaction of MySQL 8): every row it has is saved, in order.
            ASSERT_GE(back.rows.size(), std::min<std::size_t>(expected.size(), 5000) + 1);
            for (std::size_t r = 1; r <= expected.size() && r < back.rows.size(); ++r) {
                SCOPED_TRACE("saved row " + std::to_string(r));
                Compare(*expected[r - 1], back.rows[r]);
            }
        }
        EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    }
    EXPECT_GT(compared, 0);
}

// Lists one table as a click on it does.
void ListTable(TestEngine& t, ProgramJobServices& services, ScriptedDialogs& dialogs,
               const TestEngine::Announced& a) {
    t.app.kindFlags = {0, 1, 0};
    CRecoverThread job(t.app, *t.engine, services, dialogs);
    job.mainWindow = &t.frame;
    job.databaseName = a.database;
    job.tableName = a.table;
    job.Run();
}

// Each listing writes the position file over the last one's: listed again
// after a longer list, a table's file holds its own rows and nothing after
// them.
TEST(BinlogJobs, PositionFileHoldsTheLastListingOnly) {
    const fs::path log = FixturesDir() / "binlog/mysql-5.7.18-row/mysql-bin.000010";
    if (!fs::exists(log)) GTEST_SKIP() << "no " << log;
    TestEngine t;
    ScanBinaryLogs(*t.engine, log);
    t.app.binaryTablesFlag = 1;
    ASSERT_FALSE(t.announced.empty());
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    std::size_t listed = 0;
    t.frame.onSend = [&](unsigned message) {
        if (message == UWM_ADD_LIST_ROW) listed += t.app.resultList.size();
    };
    const auto recorded = [&t]() {
        BinLogInfo& info = *t.app.binaryTables.front();
        info.positions.clear();
        LoadTransactionStatements(*t.engine, 0, 0xFFFFFFFFu);
        return info.positions.size();
    };
    // A file an earlier run left, longer than any listing (its zero bytes
    // would read as records), is cut by the first listing too.
    ASSERT_TRUE(platform::WriteWholeFile(BinlogPositionFilePath(*t.engine),
                                         std::string(std::size_t{1} << 20, '\0')));
    // The most rows first, then the fewest.
    std::vector<std::pair<std::size_t, TestEngine::Announced>> sizes;
    for (const TestEngine::Announced& a : t.announced) {
        listed = 0;
        ListTable(t, services, dialogs, a);
        sizes.push_back({listed, a});
        if (sizes.size() == 1) {
            ASSERT_FALSE(t.app.binaryTables.empty());
            EXPECT_EQ(recorded(), listed);
        }
    }
    std::sort(sizes.begin(), sizes.end(),
              [](const auto& x, const auto& y) { return x.first > y.first; });
    ASSERT_GT(sizes.front().first, sizes.back().first);
    for (const auto& [rows, a] : {sizes.front(), sizes.back()}) {
        SCOPED_TRACE(a.database + "." + a.table);
        listed = 0;
        ListTable(t, services, dialogs, a);
        ASSERT_EQ(listed, rows);
        ASSERT_FALSE(t.app.binaryTables.empty());
        EXPECT_EQ(recorded(), rows);
    }
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
}

// The list's rows keep their room from listing to listing: whatever was
// listed before, in whatever order, a table lists the same rows, every text
// of them its own.
TEST(BinlogJobs, ATableListsTheSameRowsWhateverWasListedBefore) {
    const fs::path log = FixturesDir() / "binlog/mysql-5.7.18-row/mysql-bin.000010";
    if (!fs::exists(log)) GTEST_SKIP() << "no " << log;
    TestEngine t;
    ScanBinaryLogs(*t.engine, log);
    t.app.binaryTablesFlag = 1;
    ASSERT_GT(t.announced.size(), 1u);
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    Strings rows;
    t.frame.onSend = [&](unsigned message) {
        if (message != UWM_ADD_LIST_ROW) return;
        for (const StructQueryListAll& r : t.app.resultList)
            rows.push_back(std::to_string(r.kind) + "|" + r.transactionTime + "|" +
                           r.transactionName + "|" + r.tableName + "|" + r.query + "|" + r.extra +
                           "|" + std::to_string(r.value) + "|" + r.recordId);
    };
    const auto list = [&](const TestEngine::Announced& a) {
        rows.clear();
        ListTable(t, services, dialogs, a);
        return rows;
    };
    std::vector<Strings> forward;
    for (const TestEngine::Announced& a : t.announced) forward.push_back(list(a));
    std::size_t most = 0;
    for (const Strings& f : forward) most = std::max(most, f.size());
    ASSERT_GT(most, 1u);
    for (std::size_t k = t.announced.size(); k-- > 0;) {
        SCOPED_TRACE(t.announced[k].database + "." + t.announced[k].table);
        EXPECT_EQ(list(t.announced[k]), forward[k]);
    }
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
}

}  // namespace
