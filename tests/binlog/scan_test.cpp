// The scan over genuine binary logs of MySQL 4.1 to 8.3 and MariaDB, compared
// with the independent reading: the tables found and, per table, the
// transactions of each kind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/statement_names.h"
#include "binlog_test_util.h"
#include "engine/frame_link.h"
#include "event_builder.h"
#include "platform/text.h"
#include "statements/sql_statements.h"

namespace {

using namespace binlog_test;

using TableKey = std::pair<std::string, std::string>;
using Counts = std::map<TableKey, std::map<std::string, int>>;

TableKey Key(const std::string& db, const std::string& table) {
    return {platform::MakeLower(db), platform::MakeLower(table)};
}

// Every record of every definition file the scan wrote.
Counts RecordedCounts(const fs::path& tmp, std::uint64_t limit) {
    Counts counts;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(tmp, ec)) {
        DefinitionFileReader reader;
        if (!reader.Open(entry.path())) continue;
        DefinitionRecord r;
        while (reader.Next(r))
            if (r.position < limit) ++counts[Key(r.databaseName, r.tableName)][r.kind];
    }
    return counts;
}

std::uint8_t TypeAt(const std::string& bytes, std::uint64_t position) {
    return position + 4 < bytes.size() ? static_cast<std::uint8_t>(bytes[position + 4]) : 0;
}

// What the reading says the scan must record.
Counts ExpectedCounts(const Reading& reading, const std::string& bytes) {
    Counts counts;
    std::set<TableKey> created;
    for (const ReadingEvent& e : reading.events) {
        if (!e.kind.empty()) {
            const std::uint8_t type = TypeAt(bytes, e.position);
            if (!IsRowsEvent(type)) continue;
            if (platform::CompareNoCase(e.database, "mysql") == 0) continue;
            ++counts[Key(e.database, e.table)][e.kind];
            continue;
        }
        if (e.header != "Query" || e.statement.empty()) continue;
        std::string db, table, verb;
        if (ParseCreateTableName(e.statement, e.defaultDatabase, db, table)) {
            if (platform::CompareNoCase(db, "mysql") == 0) continue;
            if (created.insert(Key(db, table)).second) ++counts[Key(db, table)]["CREATE"];
        } else if (ParseStatementTarget(e.statement, e.defaultDatabase, verb, db, table)) {
            if (platform::CompareNoCase(db, "mysql") == 0) continue;
            ++counts[Key(db, table)][verb];
        } else {
            // An ALTER TABLE or RENAME TABLE of a table met before is listed
            // with it (and with its new name).
            sql::AlterTableStatement alter;
            std::string error;
            std::vector<std::pair<sql::QualifiedName, sql::QualifiedName>> renames;
            auto name = [&](const sql::QualifiedName& n) {
                return Key(n.database.empty() ? e.defaultDatabase : n.database, n.table);
            };
            if (sql::ParseAlterTable(e.statement, alter, error)) {
                if (name(alter.table).first == "mysql" || !counts.count(name(alter.table)))
                    continue;
                ++counts[name(alter.table)]["ALTER"];
                if (alter.renamed) renames.emplace_back(alter.table, alter.newTable);
            } else if (!sql::ParseRenameTable(e.statement, renames)) {
                continue;
            }
            const bool alterRename = !alter.table.table.empty();
            for (const auto& [from, to] : renames) {
                if (!counts.count(name(from)) || name(from).first == "mysql") continue;
                if (!alterRename) ++counts[name(from)]["ALTER"];
                ++counts[name(to)]["ALTER"];
            }
        }
    }
    return counts;
}

std::string Describe(const Counts& c) {
    std::string s;
    for (const auto& [key, kinds] : c) {
        s += key.first + "." + key.second + ":";
        for (const auto& [k, n] : kinds) s += " " + k + "=" + std::to_string(n);
        s += "\n";
    }
    return s;
}

TEST(BinlogScan, RealLogsAgreeWithTheIndependentReading) {
    const auto logs = RealLogs();
    if (logs.empty())
        GTEST_SKIP()
            << "no real binary logs: install mariadb-test-data or provide ../shared/fixtures";
    int compared = 0;
    for (const RealLog& log : logs) {
        SCOPED_TRACE(log.name);
        Reading reading;
        if (!LoadReading(log.path, reading)) continue;
        TestEngine t;
        ScanBinaryLogs(*t.engine, log.path);
        const std::string bytes = ReadFile(log.path);
        // Where the reading stopped at an event it cannot read, this scan went on
        // past it: what both read is compared.
        const Counts recorded = RecordedCounts(
            t.workFolder / "tmp", reading.stoppedEarly ? reading.lastPosition : UINT64_MAX);
        EXPECT_EQ(Describe(recorded), Describe(ExpectedCounts(reading, bytes)));
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace

namespace {

TEST(BinlogScan, AWindowsFolderIsReadThroughItsIndexWithProgressPerFile) {
    const fs::path folder = FixturesDir() / "binlog/mysql-5.0.67-community-win-statement";
    if (!fs::exists(folder / "mysql-bin.index"))
        GTEST_SKIP() << "fixture folder absent: " << folder;
    const auto before = fs::last_write_time(folder);
    TestEngine t;
    ScanBinaryLogs(*t.engine, folder / "mysql-bin.index");
    std::vector<unsigned long> progress;
    for (const auto& m : t.frame.Messages())
        if (m.message == UWM_PROGRESS) progress.push_back(m.wParam);
    ASSERT_EQ(progress.size(), 21u);  // create, 19 steps, finish
    EXPECT_EQ(progress.front(), kProgressCreate);
    EXPECT_EQ(progress.back(), kProgressFinish);
    for (const auto& m : t.frame.Messages())
        if (m.message == UWM_PROGRESS && m.wParam == kProgressCreate) {
            EXPECT_EQ(m.lParam, 19);
        }
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    std::int64_t total = 0;
    for (int n = 1; n <= 19; ++n)
        total += static_cast<std::int64_t>(
            fs::file_size(folder / platform::Format("mysql-bin.%06d", n)));
    EXPECT_EQ(t.engine->m_binaryTotalSize, total);
    EXPECT_GT(t.app.counters.binaryInserts, 1000);
    EXPECT_GT(t.app.counters.binaryUpdates, 100);
    EXPECT_EQ(t.engine->m_serverVersion, "5.0");
    // The lists of the scan are emptied at its end; the files stay.
    EXPECT_TRUE(t.app.binaryTables.empty());
    EXPECT_TRUE(t.engine->binlog.m_binlogTables.empty());
    EXPECT_TRUE(fs::exists(t.workFolder / "tmp"));
    EXPECT_EQ(fs::last_write_time(folder), before);
}

TEST(BinlogScan, TheLogSeriesIsWhatTheIndexListsAndTheLogPaneSaysWhatIsMissingOrLeftOut) {
    const fs::path source = FixturesDir() / "binlog/mysql-5.5.24-win-statement";
    if (!fs::exists(source / "mysql-bin.000007"))
        GTEST_SKIP() << "fixture folder absent: " << source;
    struct Case {
        const char* name;
        std::vector<int> logs;           // numbers copied into the folder
        const char* index;               // text of mysql-bin.index; null: no index
        std::vector<int> read;           // numbers read, in order
        std::vector<std::string> lines;  // in the log pane, in this order
        int failures;
    };
    const Case cases[] = {
        {"no index: the series in number order, past its gap",
         {7, 3, 6},
         nullptr,
         {3, 6, 7},
         {"No binary-log index in \"",
          "\": the 3 binary logs of \"mysql-bin\" are read in number order."},
         0},
        {"a listed log that is missing, and one the index leaves out",
         {3, 6, 7},
         ".\\mysql-bin.000003\r\n.\\mysql-bin.000005\r\n.\\mysql-bin.000006\r\n",
         {3, 6},
         {"Binary log \".\\mysql-bin.000005\", listed in \"",
          "\", is not there; its transactions cannot be read.",
          "Binary logs \"mysql-bin.000007\" lie beside the index \"", "which does not list them"},
         1},
        {"an index that names nothing here",
         {6, 3},
         "/var/lib/mysql/other-bin.000001\n",
         {3, 6},
         {"names no log that is there: the 2 binary logs of \"mysql-bin\" are read in number "
          "order."},
         1},
        {"an empty folder", {}, nullptr, {}, {"No binary log was found at \""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (int n : c.logs) {
            const std::string name = platform::Format("mysql-bin.%06d", n);
            fs::copy_file(source / name, folder.path / name);
        }
        if (c.index != nullptr) {
            ASSERT_TRUE(platform::WriteWholeFile(folder.path / "mysql-bin.index", c.index));
        }
        TestEngine t;
        ScanBinaryLogs(*t.engine, folder.path);
        std::int64_t total = 0;
        for (int n : c.read)
            total += static_cast<std::int64_t>(
                fs::file_size(folder.path / platform::Format("mysql-bin.%06d", n)));
        EXPECT_EQ(t.engine->m_binaryTotalSize, total);
        int steps = 0;
        for (const auto& m : t.frame.Messages())
            steps += m.message == UWM_PROGRESS && m.wParam == kProgressStep;
        EXPECT_EQ(steps, static_cast<int>(c.read.size()));
        std::string pane;
        for (const auto& line : t.LogLines()) pane += line + "\n";
        std::size_t at = 0;
        for (const std::string& expected : c.lines) {
            const std::size_t found = pane.find(expected, at);
            EXPECT_NE(found, std::string::npos) << expected << "\nin:\n" << pane;
            if (found != std::string::npos) at = found + expected.size();
        }
        EXPECT_EQ(t.Failures(), c.failures) << pane;
        if (!c.read.empty()) {
            EXPECT_GT(t.app.counters.binaryInserts + t.app.counters.binaryUpdates, 0);
        }
    }
}

TEST(BinlogScan, EveryTableMapAndRowsEventAndStatementOfATransactionIsRecorded) {
    TempFolder folder;
    LogBuilder log("5.7.40-log");
    const std::vector<BuiltColumn> columns = {{kTypeLong, "", false}};
    log.Query("shop", "CREATE TABLE a (id int)");
    log.Query("shop", "BEGIN");
    log.TableMap(1, "shop", "a", columns);
    log.Rows(kWriteRowsEvent, 1, 1, std::string(1, '\0') + LE(1, 4));
    log.TableMap(2, "shop", "b", columns);
    log.Rows(kWriteRowsEvent, 2, 1, std::string(1, '\0') + LE(2, 4));
    log.Rows(kDeleteRowsEvent, 2, 1, std::string(1, '\0') + LE(3, 4));
    log.Rows(kWriteRowsEvent, 3, 1, std::string(1, '\0') + LE(3, 4));  // a table id no map named
    log.Xid();
    log.Query("shop", "BEGIN");
    log.Query("shop", "INSERT INTO a VALUES (5)");
    log.Query("shop", "UPDATE a SET id = 6");
    log.Query("shop", "delete from shop.b");
    log.Query("shop", "COMMIT");
    log.Raw(kAnonymousGtidEvent, std::string(40, '\0'));
    log.Raw(kRotateEvent, LE(4, 8) + "bin.000002");
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    EXPECT_EQ(Describe(RecordedCounts(t.workFolder / "tmp", UINT64_MAX)),
              "shop.a: CREATE=1 INSERT=1 insert=1 update=1\nshop.b: DELETE=1 INSERT=1 delete=1\n");
    // Rows events count as the statements do; the one of no known table does not.
    EXPECT_EQ(t.app.counters.binaryInserts, 3);
    EXPECT_EQ(t.app.counters.binaryUpdates, 1);
    EXPECT_EQ(t.app.counters.binaryDeletes, 2);
    EXPECT_EQ(t.Failures(), 1);
    const auto lines = t.LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("WRITE_ROWS_V2 event at offset "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no table map for table id 3"), std::string::npos) << lines[0];
    EXPECT_EQ(
        lines[1],
        "Binary logs: 2 events of kinds not read were passed over (ROTATE 1, ANONYMOUS_GTID 1).");
    EXPECT_EQ(lines[2],
              "Binary logs: 1 tables have no definition in the data folder; their columns are "
              "taken from their CREATE TABLE in the logs.");
    // Two tables announced: a with the columns of its CREATE TABLE, b with
    // those of its map.
    ASSERT_EQ(t.announced.size(), 2u);
    EXPECT_EQ(t.announced[0].columnNames, std::vector<std::string>{"id"});
    EXPECT_EQ(t.announced[1].table, "b");
    EXPECT_EQ(t.announced[1].columnNames, std::vector<std::string>{"@1"});
}

// The record the tree is sent is refilled from table to table: every table
// must reach the tree with its own columns alone, as if it were the only one.
TEST(BinlogScan, EachTableReachesTheTreeWithItsOwnColumnsOnly) {
    struct Shown {
        std::string table;
        std::vector<std::string> columns;  // every field the tree may show
        bool operator==(const Shown&) const = default;
    };
    auto scan = [](const std::vector<const char*>& creates) {
        TempFolder folder;
        LogBuilder log("5.7.40-log");
        for (const char* create : creates) log.Query("shop", create);
        const fs::path path = folder.path / "bin.000001";
        EXPECT_TRUE(log.Write(path));
        TestEngine t;
        std::vector<Shown> shown;
        t.frame.onSend = [&](unsigned message) {
            if (message != UWM_FILL_TREE) return;
            for (const auto& info : t.app.binaryTables) {
                Shown s{info->tableName, {}};
                for (const BinColumnInfo* c : info->columns) {
                    std::string members;
                    for (const std::string& m : c->members) members += m + ",";
                    s.columns.push_back(
                        c->name + "|" + c->typeText + "|" + c->nullText + "|" + c->attributeText +
                        "|" + members + "|" + std::to_string(c->typeCode) + "|" +
                        std::to_string(c->length) + "|" + std::to_string(c->scale) + "|" +
                        std::to_string(c->autoIncrement) + "|" + std::to_string(c->flagByte) + "|" +
                        std::to_string(c->primaryKey));
                }
                shown.push_back(std::move(s));
            }
        };
        ScanBinaryLogs(*t.engine, path);
        return shown;
    };
    const char* wide =
        "CREATE TABLE a (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
        "kind ENUM('x','y') NOT NULL, price DECIMAL(10,2), note VARCHAR(40))";
    const char* narrow = "CREATE TABLE b (v VARCHAR(5))";
    const char* middle = "CREATE TABLE c (n BIGINT, s SET('p','q','r'))";
    const std::vector<Shown> together = scan({wide, narrow, middle, "CREATE TABLE d (e INT)"});
    ASSERT_EQ(together.size(), 4u);
    EXPECT_EQ(together[0], scan({wide}).at(0));
    EXPECT_EQ(together[1], scan({narrow}).at(0));
    EXPECT_EQ(together[2], scan({middle}).at(0));
    EXPECT_EQ(together[0].columns.size(), 4u);
    EXPECT_EQ(together[1].columns.size(), 1u);
    EXPECT_EQ(together[2].columns.size(), 2u);
}

// One CREATE TABLE text run in database after database gives every table the
// same column list: each table still reaches the tree under its own names.
TEST(BinlogScan, TablesOfOneLoggedDefinitionReachTheTreeUnderTheirOwnNames) {
    TempFolder folder;
    LogBuilder log("5.7.40-log");
    const std::vector<std::string> databases = {"shop", "shop2", "shop3"};
    for (const std::string& database : databases) {
        log.Query(database, "CREATE TABLE a (id INT, note VARCHAR(40))");
        log.Query(database, "CREATE TABLE b (v VARCHAR(5))");
    }
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    ASSERT_EQ(t.announced.size(), 6u);
    for (std::size_t i = 0; i < t.announced.size(); ++i) {
        const bool a = i % 2 == 0;
        EXPECT_EQ(t.announced[i].database, databases[i / 2]) << i;
        EXPECT_EQ(t.announced[i].table, a ? "a" : "b") << i;
        const std::vector<std::string> columns =
            a ? std::vector<std::string>{"id", "note"} : std::vector<std::string>{"v"};
        EXPECT_EQ(t.announced[i].columnNames, columns) << i;
    }
}

TEST(BinlogScan, RowsEventsKeepThePositionOfTheMapTheirTableIdHadLast) {
    TempFolder folder;
    LogBuilder log("5.7.40-log");
    const std::vector<BuiltColumn> columns = {{kTypeLong, "", false}};
    const std::string row = std::string(1, '\0') + LE(1, 4);
    std::vector<std::uint64_t> aMaps, bMaps;
    // One table id mapped to a, then to b, then to a again, twice with the
    // same bytes: each rows event belongs to the map just before it.
    for (const char* table : {"a", "b", "a", "a"}) {
        log.Query("shop", "BEGIN");
        log.TableMap(5, "shop", table, columns);
        (std::string(table) == "a" ? aMaps : bMaps).push_back(log.LastEventStart());
        log.Rows(kWriteRowsEvent, 5, 1, row);
        log.Xid();
    }
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    EXPECT_EQ(t.Failures(), 0);
    for (const auto& [table, maps] : {std::pair{"a", aMaps}, std::pair{"b", bMaps}}) {
        SCOPED_TRACE(table);
        DefinitionFileReader reader;
        ASSERT_TRUE(reader.Open(DefinitionFilePath(*t.engine, "shop", table)));
        std::vector<std::uint64_t> recorded;
        DefinitionRecord r;
        while (reader.Next(r)) recorded.push_back(r.tableMapPosition);
        EXPECT_EQ(recorded, maps);
    }
}

// Maps and ALTER texts the scan has met before are not read again: what it
// recorded of them must still be what each event alone says. One ALTER text
// runs in two databases (its unqualified table is each one's own), and one
// table is mapped under two ids, with a map of another table between them.
TEST(BinlogScan, RepeatedMapsAndAlterTextsRecordWhatEachEventSays) {
    TempFolder folder;
    LogBuilder log("5.7.40-log");
    const std::vector<BuiltColumn> columns = {{kTypeLong, "", false}};
    const std::string row = std::string(1, '\0') + LE(1, 4);
    for (const char* db : {"one", "two"}) log.Query(db, "CREATE TABLE a (id int)");
    for (const char* db : {"one", "two"}) log.Query(db, "ALTER TABLE a ADD COLUMN c INT");
    log.Query("one", "ALTER TABLE a ADD INDEX (c)");
    log.Query("two", "ALTER TABLE a DROP COLUMN id");
    log.Query("two", "RENAME TABLE a TO b");
    // Table id, database: each rows event follows its map.
    const std::vector<std::pair<std::uint64_t, const char*>> maps = {
        {7, "one"}, {8, "one"}, {7, "two"}, {9, "one"}, {8, "two"}};
    std::map<std::string, std::vector<std::uint64_t>> mapPositions;
    for (const auto& [id, db] : maps) {
        log.Query(db, "BEGIN");
        log.TableMap(id, db, "a", columns);
        mapPositions[db].push_back(log.LastEventStart());
        log.Rows(kWriteRowsEvent, id, 1, row);
        log.Xid();
    }
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    EXPECT_EQ(t.Failures(), 0);
    // The columns of each ALTER record: a table renamed has none left.
    const std::map<std::string, std::vector<std::string>> columnsAfter = {
        {"one.a", {"id|c", "id|c"}}, {"two.a", {"id|c", "c", ""}}, {"two.b", {"c"}}};
    for (const auto& [db, table] : {std::pair{"one", "a"}, {"two", "a"}, {"two", "b"}}) {
        const std::string name = std::string(db) + "." + table;
        SCOPED_TRACE(name);
        DefinitionFileReader reader;
        ASSERT_TRUE(reader.Open(DefinitionFilePath(*t.engine, db, table)));
        std::vector<std::string> alters;
        std::vector<std::uint64_t> rowsMaps;
        DefinitionRecord r;
        while (reader.Next(r)) {
            EXPECT_EQ(r.databaseName, db);
            if (r.kind == "ALTER") {
                std::string names;
                for (const DefinitionColumn& c : r.columns)
                    names += (names.empty() ? "" : "|") + c.name;
                alters.push_back(names);
            } else if (r.kind == "INSERT") {
                rowsMaps.push_back(r.tableMapPosition);
            }
        }
        EXPECT_EQ(alters, columnsAfter.at(name));
        EXPECT_EQ(rowsMaps,
                  std::string(table) == "a" ? mapPositions[db] : std::vector<std::uint64_t>{});
    }
}

TEST(BinlogScan, StopEndsTheScanAfterTheCurrentFile) {
    const fs::path folder = FixturesDir() / "binlog/mysql-5.5.24-win-statement";
    if (!fs::exists(folder / "mysql-bin.index"))
        GTEST_SKIP() << "fixture folder absent: " << folder;
    TestEngine t;
    int steps = 0;
    auto previous = t.frame.onSend;
    t.frame.onSend = [&](unsigned message) {
        previous(message);
        if (message == UWM_PROGRESS && ++steps == 2) t.app.stopFlag = 1;  // after the first file
    };
    ScanBinaryLogs(*t.engine, folder / "mysql-bin.index");
    int stepMessages = 0;
    for (const auto& m : t.frame.Messages())
        stepMessages += m.message == UWM_PROGRESS && m.wParam == kProgressStep;
    EXPECT_EQ(stepMessages, 1);
    EXPECT_EQ(t.engine->m_binaryTotalSize,
              static_cast<std::int64_t>(fs::file_size(folder / "mysql-bin.000001")));
    EXPECT_TRUE(t.engine->binlog.m_binlogTables.empty());
}

TEST(BinlogScan, MariadbLogsEndCleanlyAndSayWhatWasPassedOver) {
    int scanned = 0;
    struct Case {
        const char* folder;
        const char* passedOver;  // a kind the report must name
    };
    // The version-1 rows events of the 5.5 logs are read (their tables are
    // the system tables, which are not recorded): only STOP and USER_VAR remain.
    for (const Case& c : {Case{"mariadb-5.5.43-mixed", "(STOP 4, USER_VAR 1)"},
                          Case{"mariadb-11.4.4", "MARIA_GTID 5"}}) {
        const fs::path index = FixturesDir() / "binlog" / c.folder / "mysql-bin.index";
        if (!fs::exists(index)) continue;
        SCOPED_TRACE(c.folder);
        TestEngine t;
        ScanBinaryLogs(*t.engine, index);
        EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
        bool reported = false;
        for (const auto& line : t.LogLines())
            reported |=
                line.rfind("Binary logs: ", 0) == 0 && line.find(c.passedOver) != std::string::npos;
        EXPECT_TRUE(reported) << ::testing::PrintToString(t.LogLines());
        // The statement-based transactions of user tables are recorded.
        EXPECT_FALSE(RecordedCounts(t.workFolder / "tmp", UINT64_MAX).empty());
        ++scanned;
    }
    if (scanned == 0) GTEST_SKIP() << "MariaDB fixtures absent";
}

}  // namespace

namespace {

// The logs of a MySQL 5.0 server on Windows beside the .frm files of its
// tables: each CREATE TABLE in the logs takes the columns of its .frm file.
// Without the data folder, the same tables take their columns from the
// CREATE TABLE statements in the logs: the names, types and keys agree with
// the .frm files of the tables the logs never altered.
TEST(BinlogScan, TablesWithoutADefinitionTakeTheColumnsOfTheirLoggedCreate) {
    const fs::path logs = FixturesDir() / "binlog/mysql-5.0.67-community-win-statement";
    const fs::path frms = FixturesDir() / "frm/mysql-5.0.67-win";
    if (!fs::exists(logs / "mysql-bin.index") || !fs::exists(frms))
        GTEST_SKIP() << "fixtures absent";
    TempFolder data;
    fs::create_directories(data.path / "biz");
    for (const auto& entry : fs::directory_iterator(frms))
        fs::copy_file(entry.path(), data.path / "biz" / entry.path().filename());
    TestEngine withFrm;
    withFrm.app.dataFolder = data.path;
    ScanBinaryLogs(*withFrm.engine, logs / "mysql-bin.index");
    TestEngine logged;
    ScanBinaryLogs(*logged.engine, logs / "mysql-bin.index");
    EXPECT_EQ(logged.app.counters.binaryCreates, withFrm.app.counters.binaryCreates);
    EXPECT_EQ(logged.announced.size(), withFrm.announced.size());
    EXPECT_EQ(logged.Failures(), 0) << ::testing::PrintToString(logged.LogLines());
    EXPECT_NE(std::find(logged.LogLines().begin(), logged.LogLines().end(),
                        "Binary logs: 25 tables have no definition in the data folder; their "
                        "columns are taken from their CREATE TABLE in the logs."),
              logged.LogLines().end())
        << ::testing::PrintToString(logged.LogLines());
    int same = 0, tables = 0;
    for (const char* table :
         {"users", "roles", "config", "authorities", "earn_rate", "flow", "notices", "ssc"}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(LoadBinlogTableColumns(*withFrm.engine, "biz", table));
        ASSERT_TRUE(LoadBinlogTableColumns(*logged.engine, "biz", table));
        const BinLogInfo& a = *withFrm.app.binaryTables.back();
        const BinLogInfo& b = *logged.app.binaryTables.back();
        if (a.columns.size() != b.columns.size()) continue;  // altered since its CREATE
        ++tables;
        for (std::size_t i = 0; i < a.columns.size(); ++i) {
            SCOPED_TRACE(a.columns[i]->name);
            EXPECT_EQ(b.columns[i]->name, a.columns[i]->name);
            EXPECT_EQ(b.columns[i]->typeText, a.columns[i]->typeText);
            EXPECT_EQ(b.columns[i]->attributeText, a.columns[i]->attributeText);
            EXPECT_EQ(b.columns[i]->primaryKey, a.columns[i]->primaryKey);
            EXPECT_EQ(b.columns[i]->members, a.columns[i]->members);
            ++same;
        }
        // Its statements are listed under it as with the .frm.
        ReloadBinlogTables(*logged.engine, logged.app.binaryTables.size() - 1, "biz", table);
        EXPECT_FALSE(b.positions.empty());
    }
    EXPECT_GE(tables, 5);
    EXPECT_GE(same, 26);
}

TEST(BinlogScan, CreateTableRecordsCarryTheColumnsOfTheFrmFiles) {
    const fs::path logs = FixturesDir() / "binlog/mysql-5.0.67-community-win-statement";
    const fs::path frms = FixturesDir() / "frm/mysql-5.0.67-win";
    if (!fs::exists(logs / "mysql-bin.index") || !fs::exists(frms))
        GTEST_SKIP() << "fixtures absent";
    TempFolder data;
    fs::create_directories(data.path / "biz");
    for (const auto& entry : fs::directory_iterator(frms))
        fs::copy_file(entry.path(), data.path / "biz" / entry.path().filename());
    TestEngine t;
    t.app.dataFolder = data.path;
    ScanBinaryLogs(*t.engine, logs / "mysql-bin.index");
    // 11 tables have their .frm; the other 14 their CREATE TABLE only. Six
    // tables renamed by ALTER TABLE ... RENAME take the columns their old
    // name had from its logged CREATE TABLE.
    EXPECT_EQ(t.app.counters.binaryCreates, 25);
    std::set<std::string> announced;
    for (const auto& a : t.announced) announced.insert(a.table);
    EXPECT_EQ(t.announced.size(), 31u) << ::testing::PrintToString(announced);
    for (const char* renamed : {"ssc_b", "ssc_c", "ssc_d", "ssc_e", "sscorder"})
        EXPECT_EQ(announced.count(renamed), 1u) << renamed;
    bool usersAnnounced = false;
    for (const auto& a : t.announced) {
        EXPECT_EQ(a.database, "biz");
        EXPECT_EQ(a.listedFlag, 0);
        EXPECT_FALSE(a.columnNames.empty());
        usersAnnounced |= a.table == "users";
    }
    EXPECT_TRUE(usersAnnounced);
    // Opening the table reads the same columns back from its definition file.
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "biz", "users"));
    const BinLogInfo& users = *t.app.binaryTables.back();
    ASSERT_FALSE(users.columns.empty());
    for (const auto& a : t.announced)
        if (a.table == "users") {
            std::vector<std::string> names;
            for (const BinColumnInfo* c : users.columns) names.push_back(c->name);
            EXPECT_EQ(names, a.columnNames);
        }
    ReloadBinlogTables(*t.engine, t.app.binaryTables.size() - 1, "biz", "users");
    EXPECT_GT(users.positions.size(), 1u);  // the CREATE and the statements after it
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
}

}  // namespace
