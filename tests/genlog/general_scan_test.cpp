// The general-log scan: statement classification per connection, tables
// created again, the working files and their readers, and the lines a
// damaged input leaves in the log pane.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "genlog/general_log.h"
#include "genlog/general_working_files.h"
#include "job_fakes.h"
#include "output/output_rows.h"
#include "platform/text.h"
#include "schema/frm_reading.h"
#include "statements/interpreter.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

struct TempDir {
    fs::path path;
    explicit TempDir(const char* tag) {
        static int counter = 0;
        path = fs::temp_directory_path() /
               (std::string("quandrel-") + tag + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(++counter));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Scan {
    TempDir logs{"logs"};
    TempDir work{"work"};
    AppState app;
    CLogEngine engine{app};
    RecordingFrameLink frame{app};

    Scan() {
        engine.m_mainWindow = &frame;
        engine.m_workFolder = work.path;
        app.dataFolder = logs.path;
    }
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path p = logs.path / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    void Run(std::vector<fs::path> files) {
        app.foundFiles[kGeneral] = std::move(files);
        ScanGeneralLog(engine);
    }
    const GeneralLogInfo* Table(const std::string& name) const {
        for (const auto& t : app.generalTables) {
            if (t->tableName == name) return t.get();
        }
        return nullptr;
    }
    int IndexOf(const std::string& name) const {
        for (std::size_t i = 0; i < app.generalTables.size(); ++i) {
            if (app.generalTables[i]->tableName == name) return static_cast<int>(i);
        }
        return -1;
    }
    // The texts of a table's statements, read back from the logs.
    Strings Statements(const std::string& name) {
        const int index = IndexOf(name);
        EXPECT_GE(index, 0) << name;
        return StatementsAt(index);
    }
    Strings StatementsAt(int index) {
        ReloadGeneralTableInfo(engine, index);
        Strings out;
        if (index < 0) return out;
        const GeneralLogInfo& t = *app.generalTables[static_cast<std::size_t>(index)];
        for (std::size_t k = 0; k < t.statementPositions.size(); ++k) {
            std::string text;
            EXPECT_TRUE(ReadGeneralStatement(engine, t.statementLogs[k], t.statementPositions[k],
                                             t.statementLengths[k], text));
            out.push_back(text);
        }
        return out;
    }
    bool LogHas(const std::string& words) const {
        for (const std::string& line : frame.LogLines()) {
            if (line.find(words) != std::string::npos) return true;
        }
        return false;
    }
};

const char kMysql57Log[] =
    "/usr/sbin/mysqld, Version: 5.7.30-log (MySQL Community Server (GPL)). started with:\n"
    "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
    "Time                 Id Command    Argument\n"
    "2019-08-01T12:00:00.000001Z\t123456 Connect\talice@localhost on shop using TCP/IP\n"
    "2019-08-01T12:00:01.000001Z\t234567 Connect\tbob@10.0.0.2 on  using TCP/IP\n"
    "2019-08-01T12:00:02.000001Z\t123456 Query\tCREATE TABLE items (\n"
    "  id int NOT NULL AUTO_INCREMENT,\n"
    "  name varchar(20) DEFAULT 'none',\n"
    "  PRIMARY KEY (id)\n"
    ") ENGINE=InnoDB\n"
    "2019-08-01T12:00:03.000001Z\t234567 Query\tuse other\n"
    "2019-08-01T12:00:04.000001Z\t234567 Query\tINSERT INTO shop.items (name) VALUES ('from bob')\n"
    "2019-08-01T12:00:05.000001Z\t123456 Query\tinsert into items (name)\n"
    "values ('a'),\n"
    "  ('b')\n"
    "2019-08-01T12:00:06.000001Z\t234567 Query\tinsert into items (name) values ('other db')\n"
    "2019-08-01T12:00:07.000001Z\t234567 Init DB\tshop\n"
    "2019-08-01T12:00:08.000001Z\t234567 Query\tUPDATE items SET name = 'B' WHERE name = 'b'\n"
    "2019-08-01T12:00:09.000001Z\t123456 Query\tCREATE TABLE IF NOT EXISTS items (id int)\n"
    "2019-08-01T12:00:10.000001Z\t123456 Query\tDROP TABLE items\n"
    "2019-08-01T12:00:11.000001Z\t123456 Query\tcreate table `items` (id int, price "
    "decimal(10,2))\n"
    "2019-08-01T12:00:12.000001Z\t123456 Query\tinsert into items values (1, 2.5)\n"
    "2019-08-01T12:00:13.000001Z\t123456 Query\tselect * from items\n"
    "2019-08-01T12:00:14.000001Z\t123456 Quit\t\n";

TEST(GeneralScan, RecordsTheStatementsOfTablesCreatedInTheLog) {
    Scan s;
    const fs::path log = s.Write("host.log", kMysql57Log);
    s.Run({log});

    // other.items, which Bob's INSERT names, was not created in the log: it is
    // listed with the columns of that INSERT (see TablesTheLogsDidNotCreate).
    ASSERT_EQ(s.app.generalTables.size(), 3u);
    const GeneralLogInfo* first = s.Table("items");
    const GeneralLogInfo* second = s.Table("items_1");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->databaseName, "shop");
    EXPECT_EQ(first->columnNames, (Strings{"id", "name"}));
    EXPECT_EQ(first->columnTypes, (Strings{"int", "varchar"}));
    EXPECT_EQ(first->columnLengths, (Strings{"", "20"}));
    EXPECT_EQ(first->columnAutoIncrement, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(first->columnDefaults[1], "none");
    EXPECT_EQ(second->columnLengths, (Strings{"", "10,2"}));

    // Bob's qualified INSERT counts for shop; his INSERT while in "other" does
    // not; his UPDATE after Init DB shop does. The no-op CREATE is no statement
    // of the table.
    EXPECT_EQ(
        s.Statements("items"),
        (Strings{
            "CREATE TABLE items (\n  id int NOT NULL AUTO_INCREMENT,\n  name varchar(20) DEFAULT "
            "'none',\n  PRIMARY KEY (id)\n) ENGINE=InnoDB",
            "INSERT INTO shop.items (name) VALUES ('from bob')",
            "insert into items (name)\nvalues ('a'),\n  ('b')",
            "UPDATE items SET name = 'B' WHERE name = 'b'"}));
    EXPECT_EQ(s.app.generalTables[static_cast<std::size_t>(s.IndexOf("items"))]->statementTimes,
              (Strings{"2019-08-01 12:00:02", "2019-08-01 12:00:04", "2019-08-01 12:00:05",
                       "2019-08-01 12:00:08"}));
    // A reload of one table leaves the others' lists empty.
    EXPECT_TRUE(s.Table("items_1")->statementPositions.empty());
    EXPECT_EQ(s.Statements("items_1"),
              (Strings{"create table `items` (id int, price decimal(10,2))",
                       "insert into items values (1, 2.5)"}));

    const ScanCounters& c = s.app.counters;
    EXPECT_EQ(c.generalCreates, 2);
    EXPECT_EQ(c.generalInserts, 4);
    EXPECT_EQ(c.generalUpdates, 1);
    EXPECT_EQ(c.generalDeletes, 0);
    EXPECT_EQ(c.generalOthers, 4);  // use, the no-op CREATE, DROP, SELECT
    EXPECT_EQ(c.generalTables, 3);
    ASSERT_EQ(s.app.otherTransactions.size(), 1u);
    // The statements of no table wait in the work folder, not in memory.
    OtherTransactionGeneral& other = *s.app.otherTransactions[0];
    EXPECT_EQ(other.m_statementCount, 4u);
    EXPECT_TRUE(other.statementPositions.empty());
    EXPECT_EQ(other.m_statementFile.parent_path(), s.work.path);
    std::string error;
    ASSERT_TRUE(LoadOtherStatements(other, 1, 10, error)) << error;
    ASSERT_EQ(other.statementPositions.size(), 3u);
    ASSERT_EQ(other.statementLengths.size(), 3u);
    ASSERT_EQ(other.statementTimes.size(), 3u);
    ASSERT_EQ(other.statementLogs.size(), 3u);
    std::vector<std::string> others;
    for (std::size_t i = 0; i < 3; ++i) {
        std::string text;
        ASSERT_TRUE(ReadGeneralStatement(s.engine, other.statementLogs[i],
                                         other.statementPositions[i], other.statementLengths[i],
                                         text));
        others.push_back(text + " @" + other.statementTimes[i]);
    }
    EXPECT_EQ(others, (Strings{"CREATE TABLE IF NOT EXISTS items (id int) @2019-08-01 12:00:09",
                               "DROP TABLE items @2019-08-01 12:00:10",
                               "select * from items @2019-08-01 12:00:13"}));
    // A cut statement file is reported, not read past.
    fs::resize_file(other.m_statementFile, fs::file_size(other.m_statementFile) - 1);
    EXPECT_FALSE(LoadOtherStatements(other, 0, 4, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(s.engine.m_serverVersion, "5.7");
    EXPECT_EQ(s.engine.m_generalSizeText, GeneralLogSizeText(fs::file_size(log)));

    // The working files are the program's own; the log's folder is untouched.
    EXPECT_TRUE(fs::exists(s.work.path / "GeneralTableInfo"));
    EXPECT_TRUE(fs::exists(s.work.path / "GeneralTableInfo_index"));
    std::size_t beside = 0;
    for (const auto& e : fs::directory_iterator(s.logs.path)) beside += e.path() != log;
    EXPECT_EQ(beside, 0u);

    EXPECT_EQ(s.frame.Count(UWM_FILL_TREE), 1);
    int creates = 0, steps = 0, finishes = 0;
    for (const auto& m : s.frame.Messages()) {
        if (m.message != UWM_PROGRESS) continue;
        creates += m.wParam == kProgressCreate;
        steps += m.wParam == kProgressStep;
        finishes += m.wParam == kProgressFinish;
    }
    EXPECT_EQ(creates, 1);
    EXPECT_LE(steps, 1000);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(s.app.failureCount.load(), 0);

    // The interpreter replays the table from what the scan recorded.
    s.app.kindFlags[kGeneral] = 1;
    s.engine.m_currentGeneralTable =
        s.app.generalTables[static_cast<std::size_t>(s.IndexOf("items"))].get();
    s.engine.ClearGeneralStatementNodes();
    const Strings texts = s.Statements("items");
    const GeneralLogInfo& t = *s.engine.m_currentGeneralTable;
    for (std::size_t k = 0; k < texts.size(); ++k)
        InterpretStatement(s.engine, texts[k], "", 2, static_cast<std::int32_t>(k),
                           t.statementTimes[k]);
    EXPECT_EQ(s.engine.interpreter.m_general.affectedValues, (Strings{"3", "b"}));
    EXPECT_EQ(s.engine.interpreter.m_general.newValues, (Strings{"3", "B"}));
}

TEST(GeneralScan, ConnectionsKeepTheirDatabaseUntilTheyQuit) {
    Scan s;
    // MariaDB's classic form: tab-padded header, lines without a time field.
    const fs::path log = s.Write(
        "maria.log",
        "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-0+deb12u1-log (Debian 12). started with:\n"
        "Tcp port: 0  Unix socket: /run/mysqld/mysqld.sock\n"
        "Time\t\t    Id Command\tArgument\n"
        "241025  7:56:44\t     5 Connect\troot@localhost on db1 using Socket\n"
        "\t\t     5 Query\tcreate table t (a int)\n"
        "\t\t     6 Connect\troot@localhost as anonymous on db1 using Socket\n"
        "\t\t     6 Query\tinsert into t values (1)\n"
        "\t\t     6 Quit\t\n"
        "\t\t     6 Query\tinsert into t values (2)\n"
        // The log reopened: connection 5 goes on in db1.
        "/usr/sbin/mariadbd, Version: 10.11.6-MariaDB-0+deb12u1-log (Debian 12). started with:\n"
        "Tcp port: 0  Unix socket: /run/mysqld/mysqld.sock\n"
        "Time\t\t    Id Command\tArgument\n"
        "241025  8:00:00\t     5 Query\tinsert into t values (3)\n"
        "\t\t     7 Connect\tapp@localhost on db2 using Socket\n"
        "\t\t     7 Query\tinsert into t values (4)\n"
        "\t\t     7 Query\tinsert into db1.t values (5)\n");
    s.Run({log});
    // The INSERT of the connection without a database goes nowhere; db2.t,
    // which the log did not create, is listed with its statement.
    ASSERT_EQ(s.app.generalTables.size(), 2u);
    EXPECT_EQ(s.Statements("t"),
              (Strings{"create table t (a int)", "insert into t values (1)",
                       "insert into t values (3)", "insert into db1.t values (5)"}));
    EXPECT_EQ(s.app.generalTables[0]->statementTimes,
              (Strings{"2024-10-25 07:56:44", "2024-10-25 07:56:44", "2024-10-25 08:00:00",
                       "2024-10-25 08:00:00"}));
    EXPECT_EQ(s.app.generalTables[1]->databaseName, "db2");
    EXPECT_EQ(s.StatementsAt(1), (Strings{"insert into t values (4)"}));
    EXPECT_EQ(s.engine.m_serverVersion, "10.11");
}

// Statements that name no database go to the table of the connection's
// database as it stands at each of them: the same name in two databases,
// connections switching between them, an id used again after a Quit, and a
// dropped database.
TEST(GeneralScan, AStatementsTableFollowsItsConnectionsDatabase) {
    Scan s;
    std::string log = "Time                 Id Command    Argument\n";
    int second = 0;
    auto line = [&](int id, const char* command, const char* argument) {
        char time[32];
        std::snprintf(time, sizeof time, "2020-01-01T00:00:%02d.000000Z", second++);
        log += std::string(time) + "\t    " + std::to_string(id) + " " + command + "\t" + argument +
               "\n";
    };
    line(1, "Connect", "root@localhost on a using Socket");
    line(1, "Query", "create table t (x int)");
    line(1, "Query", "use b");
    line(1, "Query", "create table t (y int)");
    line(1, "Query", "insert into t values (1)");
    line(1, "Query", "use a");
    line(1, "Query", "insert into t values (2)");
    line(2, "Connect", "root@localhost on b using Socket");
    line(2, "Query", "insert into t values (3)");
    line(1, "Query", "insert into t values (4)");
    line(2, "Quit", "");
    line(2, "Connect", "root@localhost on a using Socket");
    line(2, "Query", "insert into t values (5)");
    line(1, "Query", "drop database a");
    line(1, "Query", "insert into t values (6)");
    line(2, "Query", "insert into t values (7)");
    line(2, "Query", "insert into b.t values (8)");
    s.Run({s.Write("switch.log", log)});
    ASSERT_EQ(s.app.generalTables.size(), 2u);
    ASSERT_EQ(s.app.generalTables[0]->databaseName, "a");
    EXPECT_EQ(s.StatementsAt(0), (Strings{"create table t (x int)", "insert into t values (2)",
                                          "insert into t values (4)", "insert into t values (5)"}));
    EXPECT_EQ(s.StatementsAt(1),
              (Strings{"create table t (y int)", "insert into t values (1)",
                       "insert into t values (3)", "insert into b.t values (8)"}));
}

// Connection ids of any size: ids that agree in their low 32 bits are still
// connections of their own, each with its own database.
TEST(GeneralScan, ConnectionIdsOfEverySizeKeepTheirOwnDatabase) {
    Scan s;
    std::string log = "Time                 Id Command    Argument\n";
    auto line = [&](const char* id, const char* command, const char* argument) {
        log += std::string("2020-01-01T00:00:00.000000Z\t") + id + " " + command + "\t" + argument +
               "\n";
    };
    line("1", "Connect", "root@localhost on a using Socket");
    line("1", "Query", "create table t (x int)");
    line("4294967297", "Connect", "root@localhost on b using Socket");
    line("4294967297", "Query", "create table t (y int)");
    line("4294967295", "Connect", "root@localhost on a using Socket");
    line("18446744073709551615", "Connect", "root@localhost on b using Socket");
    line("1", "Query", "insert into t values (1)");
    line("4294967297", "Query", "insert into t values (2)");
    line("4294967295", "Query", "insert into t values (3)");
    line("18446744073709551615", "Query", "insert into t values (4)");
    line("4294967297", "Init DB", "a");
    line("4294967297", "Query", "insert into t values (5)");
    line("1", "Query", "insert into t values (6)");
    s.Run({s.Write("wide.log", log)});
    ASSERT_EQ(s.app.generalTables.size(), 2u);
    ASSERT_EQ(s.app.generalTables[0]->databaseName, "a");
    EXPECT_EQ(s.StatementsAt(0), (Strings{"create table t (x int)", "insert into t values (1)",
                                          "insert into t values (3)", "insert into t values (5)",
                                          "insert into t values (6)"}));
    EXPECT_EQ(s.StatementsAt(1), (Strings{"create table t (y int)", "insert into t values (2)",
                                          "insert into t values (4)"}));
}

// Statements whose heads the scan keeps (CREATE TABLE) that together outgrow
// the room a batch starts with: every table gets the columns of its own text.
TEST(GeneralScan, LongCreateStatementsInOneBatchKeepTheirColumns) {
    Scan s;
    std::string log =
        "Time                 Id Command    Argument\n"
        "2020-01-01T00:00:00.000000Z\t    1 Connect\troot@localhost on d using Socket\n";
    for (int t = 0; t < 4; ++t) {
        std::string create = "create table t" + std::to_string(t) + " (";
        for (int c = 0; c < 700; ++c)
            create += (c > 0 ? ", " : "") + std::string("c") + std::to_string(t) + "_" +
                      std::to_string(c) + " int";
        log += "2020-01-01T00:00:00.000000Z\t    1 Query\t" + create + ")\n";
    }
    s.Run({s.Write("long.log", log)});
    ASSERT_EQ(s.app.generalTables.size(), 4u);
    for (int t = 0; t < 4; ++t) {
        const GeneralLogInfo* table = s.Table("t" + std::to_string(t));
        ASSERT_NE(table, nullptr) << t;
        ASSERT_EQ(table->columnNames.size(), 700u) << t;
        EXPECT_EQ(table->columnNames.front(), "c" + std::to_string(t) + "_0");
        EXPECT_EQ(table->columnNames.back(), "c" + std::to_string(t) + "_699");
    }
}

// A line longer than the reading buffer a scan starts with: the buffer
// grows, and the statements on both sides of it are read as logged.
TEST(GeneralScan, ALineLongerThanTheFirstReadBufferIsReadWhole) {
    Scan s;
    const std::string value(700 * 1024, 'v');
    const std::string longInsert = "insert into t values ('" + value + "')";
    s.Run({s.Write(
        "wide-line.log",
        "Time                 Id Command    Argument\n"
        "2020-01-01T00:00:00.000000Z\t    1 Connect\troot@localhost on d using Socket\n"
        "2020-01-01T00:00:01.000000Z\t    1 Query\tcreate table t (a text)\n"
        "2020-01-01T00:00:02.000000Z\t    1 Query\t" +
            longInsert +
            "\n"
            "2020-01-01T00:00:03.000000Z\t    1 Query\tinsert into t values ('after')\n")});
    EXPECT_EQ(s.Statements("t"),
              (Strings{"create table t (a text)", longInsert, "insert into t values ('after')"}));
}

TEST(GeneralScan, EveryChosenLogIsScanned) {
    Scan s;
    const fs::path a =
        s.Write("a.log",
                "Time                 Id Command    Argument\n"
                "2020-01-01T00:00:00.000000Z\t    1 Connect\tu@h on d using TCP/IP\n"
                "2020-01-01T00:00:01.000000Z\t    1 Query\tcreate table t (a int)\n");
    const fs::path b =
        s.Write("b.log",
                "Time                 Id Command    Argument\n"
                "2020-01-02T00:00:00.000000Z\t    1 Connect\tu@h on d using TCP/IP\n"
                "2020-01-02T00:00:01.000000Z\t    1 Query\tinsert into t values (7)\n");
    s.Run({a, b});
    ASSERT_EQ(s.app.generalTables.size(), 1u);
    EXPECT_EQ(s.Statements("t"), (Strings{"create table t (a int)", "insert into t values (7)"}));
    EXPECT_EQ(s.app.generalTables[0]->statementLogs, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_NE(s.engine.m_generalLogName.find("b.log"), std::string::npos);
}

TEST(GeneralScan, DamagedInputsEndWithALineAndNoStaleResults) {
    Scan s;
    s.Run({s.Write("good.log", kMysql57Log)});
    ASSERT_EQ(s.app.generalTables.size(), 3u);

    // Not a general log at all: nothing is shown, the earlier scan included.
    std::string noise(5000, 'x');
    for (std::size_t i = 0; i < noise.size(); i += 37) noise[i] = '\n';
    s.Run({s.Write("noise.log", noise)});
    EXPECT_TRUE(s.app.generalTables.empty());
    EXPECT_TRUE(s.LogHas("is not a general query log"));
    EXPECT_GT(s.app.failureCount.load(), 0);

    // A log whose start is gone: its entries are still read, and that is said.
    std::string cut = kMysql57Log;
    cut = cut.substr(cut.find("2019-08-01T12:00:00"));
    s.Run({s.Write("cut.log", cut)});
    EXPECT_EQ(s.app.generalTables.size(), 3u);
    EXPECT_TRUE(s.LogHas("has no header line"));

    // A log that cannot be opened.
    s.app.failureCount = 0;
    s.Run({s.logs.path / "missing.log"});
    EXPECT_TRUE(s.LogHas("cannot be read"));
    EXPECT_TRUE(s.app.generalTables.empty());
    EXPECT_EQ(s.app.failureCount.load(), 1);

    // Working files cut or lost after the scan.
    s.Run({s.Write("good2.log", kMysql57Log)});
    ASSERT_EQ(s.app.generalTables.size(), 3u);
    const fs::path entries = s.work.path / "GeneralTableInfo";
    fs::resize_file(entries, fs::file_size(entries) - 30);
    s.app.failureCount = 0;
    ReloadGeneralTableInfo(s.engine, s.IndexOf("items_1"));
    EXPECT_TRUE(s.LogHas("is damaged"));
    EXPECT_EQ(s.app.failureCount.load(), 1);
    fs::remove(entries);
    ReloadGeneralTableInfo(s.engine, 0);
    EXPECT_TRUE(s.LogHas("cannot be listed"));
    EXPECT_TRUE(s.app.generalTables[0]->statementPositions.empty());
}

TEST(GeneralScan, CutLogsAtManyOffsetsEndCleanly) {
    const fs::path real = fs::path(QUANDREL_FIXTURES_DIR) / "general_log/mysql-9.2.0-iso/mysql.log";
    if (!fs::exists(real)) GTEST_SKIP() << "fixture " << real << " is absent";
    std::ifstream in(real, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    Scan s;
    for (std::size_t cut = 1; cut < bytes.size(); cut += bytes.size() / 23) {
        SCOPED_TRACE(cut);
        s.Run({s.Write("cut.log", bytes.substr(0, cut))});
        EXPECT_EQ(s.frame.Count(UWM_FILL_TREE), static_cast<int>(cut / (bytes.size() / 23)) + 1);
        for (const auto& t : s.app.generalTables) {
            ReloadGeneralTableInfo(s.engine, s.IndexOf(t->tableName));
            for (std::size_t k = 0; k < t->statementPositions.size(); ++k)
                EXPECT_LE(
                    t->statementPositions[k] + static_cast<std::uint64_t>(t->statementLengths[k]),
                    cut);
        }
    }
}

TEST(GeneralScan, HostileNamesAndStop) {
    Scan s;
    const fs::path log = s.Write(
        "h.log",
        "Time                 Id Command    Argument\n"
        "2020-01-01T00:00:00.000000Z\t    1 Connect\tu@h on `x` using TCP/IP\n"
        "2020-01-01T00:00:01.000000Z\t    1 Query\tcreate table `../../etc/passwd` (a int)\n"
        "2020-01-01T00:00:02.000000Z\t    1 Query\tcreate table `a/b`.`\\x01` (a int)\n"
        "2020-01-01T00:00:03.000000Z\t    1 Query\tinsert into `../../etc/passwd` values (1)\n");
    s.Run({log});
    ASSERT_EQ(s.app.generalTables.size(), 2u);
    EXPECT_EQ(s.app.generalTables[0]->tableName, "../../etc/passwd");
    EXPECT_EQ(s.app.generalTables[1]->databaseName, "a/b");
    EXPECT_EQ(s.Statements("../../etc/passwd").size(), 2u);
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(s.work.path))
        files += e.is_regular_file();
    EXPECT_EQ(files, 4u);  // the table entries and the statements of no table, each with its index

    // Stop before the scan: it ends at once and still finishes its messages.
    s.app.stopFlag = 1;
    s.Run({log});
    EXPECT_TRUE(s.app.generalTables.empty());
    EXPECT_EQ(s.frame.Count(UWM_FILL_TREE), 2);
}

TEST(GeneralScan, MySql8WithoutADictionaryTakesTheColumnsOfTheStatement) {
    Scan s;
    s.app.serverMajorVersion = 8;
    s.Run({s.Write("host.log", kMysql57Log)});
    ASSERT_EQ(s.app.generalTables.size(), 3u);
    EXPECT_EQ(s.app.dictionaryLoaded, 1);
    EXPECT_EQ(s.Table("items_1")->columnNames, (Strings{"id", "price"}));
    EXPECT_EQ(s.Statements("items").size(), 4u);
}

// Tables the logs use but did not create (a log started after they were made)
// are listed with their statements: with the columns of the data folder's
// .frm, else of the first INSERT's column list, else none and a log line.
TEST(GeneralScan, TablesTheLogsDidNotCreate) {
    const fs::path frm = fs::path(QUANDREL_FIXTURES_DIR) / "frm/mysql-5.0.67-win/users.frm";
    if (!fs::exists(frm)) GTEST_SKIP() << "the shared fixtures are absent";
    Scan s;
    fs::create_directories(s.logs.path / "biz");
    fs::copy_file(frm, s.logs.path / "biz" / "users.frm");
    s.Run({s.Write(
        "host.log",
        "Time                 Id Command    Argument\n"
        "2020-01-01T00:00:00.000000Z\t    1 Connect\troot@localhost on biz using TCP/IP\n"
        "2020-01-01T00:00:01.000000Z\t    1 Query\tupdate users set x = 1 where id = 7\n"
        "2020-01-01T00:00:02.000000Z\t    1 Query\tinsert into notes (a, b) values (1, 'x')\n"
        "2020-01-01T00:00:03.000000Z\t    1 Query\tdelete from gone where id = 1\n"
        "2020-01-01T00:00:04.000000Z\t    1 Query\tinsert into notes values (2, 'y')\n")});
    ASSERT_EQ(s.app.generalTables.size(), 3u);
    const FrmTable definition = ReadFrmTable(s.engine, s.logs.path / "biz" / "users.frm", {});
    ASSERT_FALSE(definition.columns.empty());
    Strings names;
    for (const FrmColumn& c : definition.columns) names.push_back(c.name);
    EXPECT_EQ(s.Table("users")->columnNames, names);
    EXPECT_EQ(s.Statements("users"), (Strings{"update users set x = 1 where id = 7"}));
    EXPECT_EQ(s.Table("notes")->columnNames, (Strings{"a", "b"}));
    EXPECT_EQ(s.Statements("notes"), (Strings{"insert into notes (a, b) values (1, 'x')",
                                              "insert into notes values (2, 'y')"}));
    EXPECT_TRUE(s.Table("gone")->columnNames.empty());
    EXPECT_EQ(s.Statements("gone"), (Strings{"delete from gone where id = 1"}));
    ASSERT_EQ(s.frame.LogLines().size(), 1u);
    EXPECT_TRUE(s.LogHas("biz.gone was not created in the logs and no definition of it was found"));
    EXPECT_EQ(s.app.failureCount.load(), 0);

    // The rows of a table listed that way replay as those of a created one.
    s.app.kindFlags[kGeneral] = 1;
    s.engine.m_currentGeneralTable =
        s.Table("notes") == nullptr
            ? nullptr
            : s.app.generalTables[static_cast<std::size_t>(s.IndexOf("notes"))].get();
    s.engine.ClearGeneralStatementNodes();
    for (const std::string& text : s.Statements("notes"))
        InterpretStatement(s.engine, text, "", 2, 0, "2020-01-01 00:00:04");
    EXPECT_EQ(s.engine.interpreter.m_general.affectedValues, (Strings{"2", "y"}));
}

// Genuine logs that start after their tables were made: every INSERT of them
// is listed under its table.
TEST(GeneralScan, GenuineLogsOfTablesMadeBeforeThem) {
    struct Case {
        const char* file;
        const char* database;
        const char* table;
        Strings columns;
        std::size_t statements;
        bool lowerCaseFolder;  // an option file with lower_case_table_names = 2 beside it
    } cases[] = {
        {"mariadb-10.5.26-classic/general.log",
         "logs_database",
         "logs",
         {"timestamp", "source", "log_type", "message"},
         322,
         false},
        // One connection selects the database as `dapperbeer`: the same
        // database only for a server that ignores the names' case.
        {"mysql-9.2.0-iso/mysql.log", "DapperBeer", "Review", {"BeerId", "Score"}, 51, false},
        {"mysql-9.2.0-iso/mysql.log", "DapperBeer", "Review", {"BeerId", "Score"}, 52, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path log = fs::path(QUANDREL_FIXTURES_DIR) / "general_log" / c.file;
        if (!fs::exists(log)) GTEST_SKIP() << "general-log fixtures are absent";
        Scan s;
        if (c.lowerCaseFolder) s.Write("my.cnf", "[mysqld]\nlower_case_table_names=2\n");
        s.Run({log});
        const GeneralLogInfo* t = s.Table(c.table);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->databaseName, c.database);
        EXPECT_EQ(t->columnNames, c.columns);
        EXPECT_EQ(s.Statements(c.table).size(), c.statements);
        EXPECT_EQ(s.app.failureCount.load(), 0);
    }
}

// The scan loads its records from the entries it noted while writing them;
// a load over the whole working file must give the same records.
TEST(GeneralScan, RecordsEqualAFullLoadOfTheWorkingFiles) {
    Scan s;
    const fs::path log =
        s.Write("host.log",
                "Time                 Id Command    Argument\n"
                "2020-01-01T00:00:00.000000Z\t    1 Connect\troot@localhost on shop using Socket\n"
                "2020-01-01T00:00:01.000000Z\t    1 Query\tcreate table a (id int, v varchar(9))\n"
                "2020-01-01T00:00:02.000000Z\t    1 Query\tinsert into a values (1, 'x')\n"
                "2020-01-01T00:00:03.000000Z\t    1 Query\tcreate table b like a\n"
                "2020-01-01T00:00:04.000000Z\t    1 Query\tupdate b set id = 2\n"
                "2020-01-01T00:00:05.000000Z\t    1 Query\tinsert into b values (3, 'y')\n"
                "2020-01-01T00:00:06.000000Z\t    1 Query\tinsert into b values (4, 'z')\n"
                "2020-01-01T00:00:07.000000Z\t    1 Query\tdrop table b\n"
                "2020-01-01T00:00:08.000000Z\t    1 Query\tcreate table b like a\n"
                "2020-01-01T00:00:09.000000Z\t    1 Query\tinsert into b values (5, 'w')\n"
                "2020-01-01T00:00:10.000000Z\t    1 Query\tcreate table c (n int)\n");
    s.Run({log});
    auto describe = [](const AppState& app) {
        Strings out;
        for (const auto& t : app.generalTables) {
            std::string line = t->databaseName + "." + t->tableName + ":";
            for (const std::string& c : t->columnNames) line += " " + c;
            for (std::size_t i = 0; i < t->statementPositions.size(); ++i)
                line +=
                    " @" + std::to_string(t->statementPositions[i]) + "/" + t->statementTimes[i];
            out.push_back(line);
        }
        return out;
    };
    const Strings scanned = describe(s.app);
    EXPECT_EQ(scanned.size(), 4u);  // a, b (from its first INSERT), b_1 likewise, c
    s.app.generalTables.clear();
    LoadGeneralTableInfo(s.engine, s.engine.general.m_indexPath, s.engine.general.m_entryPath);
    EXPECT_EQ(describe(s.app), scanned);
}

// A log of several megabytes is read in parts, by the scan's own thread
// (a few parts) or by several reading threads (more); the scan must still
// follow it in order: connections that change their database in one part and
// use it in a later one, statements that span lines across a part's end, and
// every statement of a table in the order written.
TEST(GeneralScan, ALogReadInPartsIsFollowedInOrder) {
    for (const std::size_t size : {3u * 1024 * 1024 + 500000, 6u * 1024 * 1024 + 500000}) {
        SCOPED_TRACE(size);
        Scan s;
        std::string log = "Time                 Id Command    Argument\n";
        auto entry = [&](int second, int thread, const std::string& command,
                         const std::string& arg) {
            log += "2020-01-01T00:" + std::to_string(10 + second / 60 % 50) + ":" +
                   std::to_string(10 + second % 50) + ".000000Z\t" + std::string(6, ' ') +
                   std::to_string(thread) + " " + command + "\t" + arg + "\n";
        };
        entry(0, 1, "Connect", "root@localhost on d1 using Socket");
        entry(0, 1, "Query", "create table t1 (n int, v varchar(20))");
        entry(0, 1, "Init DB", "d2");
        entry(0, 1, "Query", "create table t2 (n int, v varchar(20))");
        std::map<int, std::string> database = {{1, "d2"}};
        Strings expected1 = {"create table t1 (n int, v varchar(20))"};
        Strings expected2 = {"create table t2 (n int, v varchar(20))"};
        int others = 0;
        for (int n = 0; log.size() < size; ++n) {
            const int thread = 2 + n % 5;
            if (n % 997 == 0) {
                database[thread] = (n / 997) % 2 == 0 ? "d1" : "d2";
                entry(n, thread, "Init DB", database[thread]);
            }
            const std::string table = n % 2 == 0 ? "t1" : "t2";
            std::string statement =
                "insert into " + table + " values (" + std::to_string(n) + ", 'x')";
            if (n % 7 == 0)
                statement = "update " + table + "\n  set v = 'line " + std::to_string(n) +
                            "'\n  where n < 5";
            if (n % 11 == 0) {
                entry(n, thread, "Query", "select " + std::to_string(n));
                ++others;
            }
            entry(n, thread, "Query", statement);
            // A connection without a database records nothing.
            const std::string db = database.count(thread) ? database[thread] : "";
            if (db == "d1" && table == "t1") expected1.push_back(statement);
            if (db == "d2" && table == "t2") expected2.push_back(statement);
        }
        s.Run({s.Write("parts.log", log)});
        EXPECT_FALSE(s.LogHas("skipped"));
        ASSERT_GT(expected1.size(), 1000u);
        ASSERT_GT(expected2.size(), 1000u);
        EXPECT_EQ(s.Statements("t1"), expected1);
        EXPECT_EQ(s.Statements("t2"), expected2);
        EXPECT_EQ(s.app.counters.generalOthers, others);
    }
}

// The common shapes are classified without the SQL reader; every spelling
// around them must still reach the same table (or none).
TEST(GeneralScan, TableStatementsOfEveryShape) {
    Scan s;
    std::string log =
        "Time                 Id Command    Argument\n"
        "2020-01-01T00:00:00.000000Z\t    1 Connect\troot@localhost on shop using Socket\n"
        "2020-01-01T00:00:01.000000Z\t    1 Query\tcreate table items (id int)\n";
    const char* const recorded[] = {
        "insert into items values (1)",
        "INSERT INTO items(id) VALUES (2)",
        "  insert\tinto shop.items values (3)",
        "insert low_priority into items values (4)",
        "insert items values (5)",
        "update items set id = 6",
        "update low_priority items set id = 7",
        "update ignore shop . items set id = 8",
        "UPDATE IGNORE items SET id = 11",
        "update `items` set id = 9",
        "delete from items;",
        "delete from shop.items where id = 10",
        "DELETE QUICK FROM items",
    };
    const char* const others[] = {
        "insert into items2 values (1)",
        "update shop.items2 set id = 2",
        "insert into other.items values (3)",
        "update items$x set id = 4",
        "delete from items_ where id = 5",
        "updates items set id = 6",
        "select * from items",
    };
    int second = 2;
    for (const char* q : recorded)
        log += "2020-01-01T00:00:0" + std::to_string(second++ % 10) + ".000000Z\t    1 Query\t" +
               q + "\n";
    for (const char* q : others)
        log += "2020-01-01T00:00:0" + std::to_string(second++ % 10) + ".000000Z\t    1 Query\t" +
               q + "\n";
    s.Run({s.Write("host.log", log)});
    Strings expected = {"create table items (id int)"};
    for (const char* q : recorded) expected.push_back(q);
    EXPECT_EQ(s.Statements("items"), expected);
    // Statements of tables not created in the log count by their verb, but
    // are no other statements; the misspelt verb and the SELECT are.
    EXPECT_EQ(s.app.counters.generalOthers, 2);
    EXPECT_EQ(s.app.counters.generalInserts, 7);
}

TEST(GeneralScan, SizeTexts) {
    EXPECT_EQ(GeneralLogSizeText(0), "0 BYTE");
    EXPECT_EQ(GeneralLogSizeText(999), "999 BYTE");
    EXPECT_EQ(GeneralLogSizeText(1536), "1.50 KB");
    EXPECT_EQ(GeneralLogSizeText(5u * 1024 * 1024), "5 MB");
    EXPECT_EQ(GeneralLogSizeText(3ull * 1024 * 1024 * 1024 / 2), "1.50 GB");
}

}  // namespace

namespace {

// `Orders` and `orders` are two tables of a server that keeps names as
// written, and one of a server that stores them in lower case (its option
// file says so, or the folder is a Windows server's).
TEST(GeneralScan, TableNamesCompareAsTheFoldersServerComparesThem) {
    const std::string log =
        "Time                 Id Command    Argument\n"
        "2020-01-01T00:00:00.000000Z\t    1 Connect\troot@localhost on shop using Socket\n"
        "2020-01-01T00:00:01.000000Z\t    1 Query\tCREATE TABLE Orders (id int, who text)\n"
        "2020-01-01T00:00:02.000000Z\t    1 Query\tCREATE TABLE orders (n int)\n"
        "2020-01-01T00:00:03.000000Z\t    1 Query\tINSERT INTO Orders VALUES (1, 'a')\n"
        "2020-01-01T00:00:04.000000Z\t    1 Query\tINSERT INTO orders VALUES (2)\n"
        "2020-01-01T00:00:05.000000Z\t    1 Query\tDROP TABLE ORDERS\n";
    {
        Scan s;
        s.Run({s.Write("host.log", log)});
        EXPECT_EQ(s.Statements("Orders"), (Strings{"CREATE TABLE Orders (id int, who text)",
                                                   "INSERT INTO Orders VALUES (1, 'a')"}));
        EXPECT_EQ(s.Statements("orders"),
                  (Strings{"CREATE TABLE orders (n int)", "INSERT INTO orders VALUES (2)"}));
        EXPECT_EQ(s.Table("orders")->columnNames, (Strings{"n"}));
    }
    for (const char* marker : {"my.cnf", "my.ini"}) {
        SCOPED_TRACE(marker);
        Scan s;
        s.Write(marker, std::string(marker) == std::string("my.cnf")
                            ? "[mysqld]\nlower_case_table_names = 1\n"
                            : "[mysqld]\nport=3306\n");
        s.Run({s.Write("host.log", log)});
        // The second CREATE names an existing table: nothing is created.
        EXPECT_EQ(s.Statements("Orders"),
                  (Strings{"CREATE TABLE Orders (id int, who text)",
                           "INSERT INTO Orders VALUES (1, 'a')", "INSERT INTO orders VALUES (2)"}));
        EXPECT_EQ(s.IndexOf("orders"), -1);
    }
    {
        // Set to 0 in the option file of a Windows folder: names as written.
        Scan s;
        s.Write("my.ini", "[mysqld]\nlower_case_table_names=0\n");
        s.Run({s.Write("host.log", log)});
        EXPECT_GE(s.IndexOf("orders"), 0);
        EXPECT_GE(s.IndexOf("Orders"), 0);
    }
}

}  // namespace

namespace {

// The rows a walk of the table gives, per row: its cells, "-" for a column
// the row's own definition did not have.
Strings WalkedRows(Scan& s, const std::string& name) {
    Strings rows;
    const int index = s.IndexOf(name);
    EXPECT_GE(index, 0) << name;
    if (index < 0) return rows;
    output::TransactionFilter all;
    EXPECT_TRUE(output::WalkGeneralTable(
        s.engine, static_cast<std::size_t>(index), output::WalkDepth::kRows, all,
        [&](const output::OutputTable&, const output::OutputTransaction& t) {
            for (const output::OutputRow& row : t.rows) {
                std::string text = t.verb + ":";
                for (std::size_t k = 0; k < row.cells.size(); ++k)
                    text += std::string(k > 0 ? "," : "") +
                            (k < row.absent.size() && row.absent[k] != 0 ? "-"
                             : row.cells[k].IsNull()                     ? "NULL"
                                                                         : row.cells[k].text);
                rows.push_back(text);
            }
            return true;
        }));
    return rows;
}

}  // namespace

TEST(GeneralScan, AlterTableChangesTheColumnsOfTheStatementsAfterIt) {
    Scan s;
    const std::string head =
        "/usr/sbin/mysqld, Version: 5.7.30-log (MySQL Community Server (GPL)). started with:\n"
        "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
        "Time                 Id Command    Argument\n"
        "2019-08-01T12:00:00.000001Z\t7 Connect\talice@localhost on shop using TCP/IP\n";
    int second = 0;
    auto q = [&](const std::string& statement) {
        return platform::Format("2019-08-01T12:00:%02d.000001Z\t7 Query\t", ++second) + statement +
               "\n";
    };
    s.Run({s.Write("general.log",
                   head + q("CREATE TABLE t (id int NOT NULL, a varchar(10) NOT NULL)") +
                       q("INSERT INTO t VALUES (1, 'one')") +
                       q("ALTER TABLE t ADD COLUMN b int NOT NULL DEFAULT 5 FIRST") +
                       q("INSERT INTO t VALUES (6, 2, 'two')") +
                       q("ALTER TABLE t RENAME COLUMN a TO c, DROP COLUMN b") +
                       q("UPDATE t SET c = 'uno' WHERE id = 1") +
                       q("INSERT INTO t VALUES (3, 'three')") +
                       q("ALTER TABLE t MODIFY c varchar(20) AFTER id, RENAME TO u") +
                       q("INSERT INTO u (id, c) VALUES (4, 'four')") + q("RENAME TABLE u TO v") +
                       q("DELETE FROM v WHERE id = 2") + q("insert into v values (5, 'five')"))});
    ASSERT_EQ(s.app.generalTables.size(), 1u);
    const GeneralLogInfo& t = *s.app.generalTables[0];
    // Every version's columns; each allows NULL, as some version lacks it.
    EXPECT_EQ(t.columnNames, (Strings{"id", "a", "b", "c"}));
    EXPECT_EQ(t.columnNullTexts, (Strings{"NOT NULL", "NULL", "NULL", "NULL"}));
    EXPECT_EQ(s.Statements("t").size(), 12u);
    EXPECT_EQ(WalkedRows(s, "t"),
              (Strings{"insert:1,one,-,-", "insert:2,two,6,-",
                       // The held row 1 has its value under c since the rename.
                       "update:1,-,-,uno", "insert:3,-,-,three", "insert:4,-,-,four",
                       "delete:2,-,-,two", "insert:5,-,-,five"}))
        << s.frame.LogLines().size();
}
