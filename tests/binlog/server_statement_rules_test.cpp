// Statements sent to the private MariaDB test server exactly as written (over
// ODBC, which passes comments through), then read back from its
// statement-format binary log and its general log: every statement lands on
// the table the server applied it to.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "binlog_test_util.h"
#include "engine/log_engine.h"
#include "genlog/general_log.h"
#include "genlog/genlog_records.h"
#include "platform/odbc.h"

namespace {

using namespace binlog_test;
using platform::BuildConnectionString;
using platform::OdbcConnection;
using platform::OdbcRow;

// Drives a live MariaDB server through one ODBC connection per test, then runs the log scanners
// over the files it wrote and compares their findings with what was sent. A test skips itself when
// its environment variables are unset; otherwise it creates a database named after its process id,
// sets the session's binlog_format, runs its statements and issues FLUSH BINARY LOGS before
// reading. Results come from a table's definition file, the general-log table list or decoded row
// images. The database is dropped last, after the checks.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

// The scans below are handed these paths without a further test, so each test calls this first and
// skips when it is false. The data folder is not covered here: the one test that reads it checks
// that variable itself.
bool ServerReady() {
    return Env("QUANDREL_TEST_MYSQL_HOST") && Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX") &&
           Env("QUANDREL_TEST_MYSQL_GENERAL_LOG") && Env("ODBCSYSINI");
}

// USE and SET SESSION binlog_format belong to the connection, so a test has to send all its
// statements through the same object. A second connection would start with the server's defaults
// and no current database.
struct Server {
    OdbcConnection connection;
    bool Open() {
        return connection.Open(BuildConnectionString(
            "MySQL ODBC 8.0 Unicode Driver", Env("QUANDREL_TEST_MYSQL_HOST"),
            static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT"))),
            Env("QUANDREL_TEST_MYSQL_USER"), Env("QUANDREL_TEST_MYSQL_PASSWORD"), ""));
    }
    // A refused statement is recorded as a failure with its text and the driver's error, but the
    // test goes on, so the DROP DATABASE at its end can still be reached.
    void Run(const std::string& sql) {
        EXPECT_TRUE(connection.Execute(sql)) << sql << ": " << connection.LastErrorText();
    }
};

// Rows of the table as the server holds them now.
std::size_t RowCount(Server& server, const std::string& table) {
    std::vector<OdbcRow> rows;
    EXPECT_TRUE(server.connection.Execute("SELECT COUNT(*) FROM " + table, &rows));
    return rows.empty() || !rows[0][0] ? 0 : std::stoul(*rows[0][0]);
}

// Statement-format records per kind of the table's definition file.
std::map<std::string, int> BinlogKinds(CLogEngine& engine, const std::string& db,
                                       const std::string& table) {
    std::map<std::string, int> kinds;
    DefinitionFileReader reader;
    if (!reader.Open(DefinitionFilePath(engine, db, table))) return kinds;
    DefinitionRecord r;
    // Both names are compared exactly, case included, which the Orders and orders test relies on.
    // The kind keeps its case too: in the maps expected below, a change logged as a statement
    // counts under insert and one logged as rows under INSERT, while CREATE is in capitals
    // although it is logged as a statement.
    while (reader.Next(r))
        if (r.databaseName == db && r.tableName == table) ++kinds[r.kind];
    return kinds;
}

// The statements the general-log scan gives the table.
std::vector<std::string> GeneralStatements(CLogEngine& engine, const std::string& db,
                                           const std::string& table) {
    std::vector<std::string> out;
    AppState& app = engine.m_app;
    for (std::size_t i = 0; i < app.generalTables.size(); ++i) {
        if (app.generalTables[i]->databaseName != db || app.generalTables[i]->tableName != table)
            continue;
        ReloadGeneralTableInfo(engine, static_cast<std::int32_t>(i));
        const GeneralLogInfo& t = *app.generalTables[i];
        for (std::size_t k = 0; k < t.statementPositions.size(); ++k) {
            std::string text;
            // Entry k of the three arrays describes one statement: its log, position and length. A
            // failed read still adds its text, so the result keeps one entry per statement and the
            // comparison shows which one went wrong.
            EXPECT_TRUE(ReadGeneralStatement(engine, t.statementLogs[k], t.statementPositions[k],
                                             t.statementLengths[k], text));
            out.push_back(text);
        }
    }
    return out;
}

TEST(StatementRulesServer, CommentsBeforeTheVerbAreReadAsTheServerReadsThem) {
    if (!ServerReady())
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    const std::string db = "quandrel_comments_" + std::to_string(getpid());
    Server server;
    ASSERT_TRUE(server.Open()) << server.connection.LastErrorText();
    // Under this format the binary log holds the SQL text, which is what the scan must parse.
    // Under ROW the inserts would arrive as row images and the comment forms would not be
    // exercised.
    server.Run("SET SESSION binlog_format=STATEMENT");
    server.Run("CREATE DATABASE " + db);
    server.Run("USE " + db);
    // The table itself is created behind a comment that ends in a line break
    // right after the dashes.
    server.Run("--\nCREATE TABLE t (id INT)");
    // Dashes followed by a space, tab, line break or control character, a hash, and a plain block
    // are text to skip. A block opened with !40101 or M!100101 is run as SQL by a server of at
    // least that version, the M form by MariaDB alone. The last form has just its verb inside such
    // a block and the rest of the statement outside.
    const std::vector<std::string> forms = {
        "--\nINSERT INTO t VALUES (1)",
        "-- text\nINSERT INTO t VALUES (2)",
        "--\ttab\nINSERT INTO t VALUES (3)",
        "--\x01 control\nINSERT INTO t VALUES (4)",
        "# hash\nINSERT INTO t VALUES (5)",
        "/* block */INSERT INTO t VALUES (6)",
        "/* a */ -- b\n# c\n  /* d\n */ INSERT INTO t VALUES (7)",
        "/*!40101 INSERT INTO t VALUES (8) */",
        "/*M!100101 INSERT INTO t VALUES (9) */",
        "/*!40101 UPDATE t SET id = id + 100 WHERE id = 9 */",
        "-- \nUPDATE t SET id = id + 100 WHERE id = 8",
        "#\nDELETE FROM t WHERE id = 1",
        "/* x */ /*!50000 DELETE */ FROM t WHERE id = 2",
    };
    for (const std::string& sql : forms) server.Run(sql);
    // Nine inserts less ids 1 and 2 leave 3, 4, 5, 6, 7, 108 and 109. This shows that the server
    // itself ran the text inside the version comments, before the scanners are judged by it.
    EXPECT_EQ(RowCount(server, db + ".t"), 7u);
    server.Run("FLUSH BINARY LOGS");

    {
        TestEngine t;
        ScanBinaryLogs(*t.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
        EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
        EXPECT_EQ(BinlogKinds(*t.engine, db, "t"),
                  (std::map<std::string, int>{
                      {"CREATE", 1}, {"insert", 9}, {"update", 2}, {"delete", 2}}));
    }
    {
        TestEngine t;
        t.app.foundFiles[kGeneral] = {Env("QUANDREL_TEST_MYSQL_GENERAL_LOG")};
        ScanGeneralLog(*t.engine);
        // The texts must come back in the order they were run, with comments and line breaks
        // intact. RowCount's SELECT named the same table before this scan, yet it is not expected
        // in the list.
        std::vector<std::string> expected = {"--\nCREATE TABLE t (id INT)"};
        expected.insert(expected.end(), forms.begin(), forms.end());
        EXPECT_EQ(GeneralStatements(*t.engine, db, "t"), expected);
    }
    server.Run("DROP DATABASE " + db);
}

// On a server that keeps names as written, `Orders` and `orders` are two
// tables, in either binary-log format and in the general log.
TEST(StatementRulesServer, TablesWhoseNamesDifferInCaseStayTwoTables) {
    if (!ServerReady())
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    const std::string db = "quandrel_case_" + std::to_string(getpid());
    Server server;
    ASSERT_TRUE(server.Open()) << server.connection.LastErrorText();
    std::vector<OdbcRow> rows;
    // With another value the server does not keep the two spellings apart and the second CREATE
    // below would fail. The test stops here, before a database is made.
    ASSERT_TRUE(server.connection.Execute("SELECT @@lower_case_table_names", &rows));
    ASSERT_EQ(rows.at(0).at(0).value_or(""), "0");
    server.Run("SET SESSION binlog_format=STATEMENT");
    server.Run("CREATE DATABASE " + db);
    server.Run("USE " + db);
    server.Run("CREATE TABLE Orders (id INT, who VARCHAR(10))");
    server.Run("CREATE TABLE orders (n INT)");
    server.Run("INSERT INTO Orders VALUES (1, 'a')");
    server.Run("INSERT INTO orders VALUES (2)");
    server.Run("SET SESSION binlog_format=ROW");
    server.Run("INSERT INTO Orders VALUES (3, 'b')");
    server.Run("INSERT INTO orders VALUES (4)");
    server.Run("UPDATE orders SET n = 5");
    server.Run("FLUSH BINARY LOGS");
    {
        TestEngine t;
        ScanBinaryLogs(*t.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
        EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
        EXPECT_EQ(BinlogKinds(*t.engine, db, "Orders"),
                  (std::map<std::string, int>{{"CREATE", 1}, {"insert", 1}, {"INSERT", 1}}));
        EXPECT_EQ(BinlogKinds(*t.engine, db, "orders"),
                  (std::map<std::string, int>{
                      {"CREATE", 1}, {"insert", 1}, {"INSERT", 1}, {"UPDATE", 1}}));
        // Each keeps its own columns.
        ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, db, "orders"));
        ASSERT_EQ(t.app.binaryTables.back()->columns.size(), 1u);
        EXPECT_EQ(t.app.binaryTables.back()->columns[0]->name, "n");
        ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, db, "Orders"));
        EXPECT_EQ(t.app.binaryTables.back()->columns.size(), 2u);
    }
    {
        TestEngine t;
        t.app.foundFiles[kGeneral] = {Env("QUANDREL_TEST_MYSQL_GENERAL_LOG")};
        ScanGeneralLog(*t.engine);
        // The general log keeps the SQL text whatever the binary-log format, so the inserts logged
        // as rows appear here as well: three statements for Orders and four for orders.
        EXPECT_EQ(GeneralStatements(*t.engine, db, "Orders"),
                  (std::vector<std::string>{"CREATE TABLE Orders (id INT, who VARCHAR(10))",
                                            "INSERT INTO Orders VALUES (1, 'a')",
                                            "INSERT INTO Orders VALUES (3, 'b')"}));
        EXPECT_EQ(GeneralStatements(*t.engine, db, "orders"),
                  (std::vector<std::string>{
                      "CREATE TABLE orders (n INT)", "INSERT INTO orders VALUES (2)",
                      "INSERT INTO orders VALUES (4)", "UPDATE orders SET n = 5"}));
    }
    server.Run("DROP DATABASE " + db);
}

// Rows events of a table between every ALTER TABLE form, read with the
// definition in force at each event: every value equals the independent
// reading, ENUM and SET by their members.
TEST(StatementRulesServer, RowsOfAnAlteredTableMatchTheReadingValueByValue) {
    if (!ServerReady())
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    const std::string db = "quandrel_altered_" + std::to_string(getpid());
    Server server;
    ASSERT_TRUE(server.Open()) << server.connection.LastErrorText();
    // Starting a new log here and again after the workload leaves the workload in a file of its
    // own. After the second flush the server writes to a newer file, so the workload's is the
    // second last in the list.
    server.Run("FLUSH BINARY LOGS");
    server.Run("SET SESSION binlog_format=ROW");
    server.Run("CREATE DATABASE " + db);
    server.Run("USE " + db);
    // The columns start as id, name, g; score is added at the end and first_col in front. CHANGE
    // moves score behind id as points, giving first_col, id, points, name, g. Dropping tag, the
    // renamed first_col, and adding s ends at id, points, name, g, s. Each rows event has to be
    // read with the layout reached at its own position, not with the final one.
    for (const char* sql : {
             "CREATE TABLE a (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL, "
             "g ENUM('m','f') NOT NULL)",
             "INSERT INTO a VALUES (1, 'one', 'f'), (2, 'two', 'm')",
             "ALTER TABLE a ADD COLUMN score INT NULL",
             "INSERT INTO a VALUES (3, 'three', 'f', 30)",
             "UPDATE a SET score = 10 WHERE id = 1",
             "ALTER TABLE a ADD COLUMN first_col VARCHAR(5) FIRST",
             "INSERT INTO a VALUES ('f', 4, 'four', 'm', 40)",
             "ALTER TABLE a MODIFY name VARCHAR(20) NULL",
             "INSERT INTO a (id, name, g) VALUES (5, NULL, 'f')",
             "ALTER TABLE a CHANGE score points BIGINT NULL AFTER id",
             "UPDATE a SET points = points + 1 WHERE id = 3",
             "ALTER TABLE a RENAME COLUMN first_col TO tag",
             "DELETE FROM a WHERE id = 2",
             "ALTER TABLE a DROP COLUMN tag, ADD s SET('x','y') NULL AFTER g",
             "INSERT INTO a VALUES (6, 60, 'six', 'm', 'x,y')",
             "UPDATE a SET s = 'y', g = 'f' WHERE id = 6",
             "ALTER TABLE a RENAME TO b",
             "INSERT INTO b VALUES (7, 70, 'seven', 'f', 'x')",
             "RENAME TABLE b TO c",
             "DELETE FROM c WHERE id = 5",
         })
        server.Run(sql);
    server.Run("FLUSH BINARY LOGS");
    TestEngine t;
    const std::vector<fs::path> logs =
        BinaryLogFileList(*t.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
    ASSERT_GE(logs.size(), 2u);
    const fs::path log = logs[logs.size() - 2];  // the workload's, closed
    Reading reading;
    ASSERT_TRUE(LoadReading(log, reading));
    // 2 + 1 + 2x4 + 5 + 1 + 2x5 + 6 + 2x5 + 2x5 + 5 + 5 values at least.
    EXPECT_GE(CompareRowsWithReading(log, reading), 60);
    // The renamed tables go on with the columns they had.
    ScanBinaryLogs(*t.engine, log);
    // Neither name had a CREATE TABLE: b comes from ALTER TABLE RENAME and c from RENAME TABLE, so
    // their columns must be carried over from a. The list is emptied in each turn so that its last
    // entry comes from that turn's load.
    for (const char* name : {"b", "c"}) {
        t.app.binaryTables.clear();
        ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, db, name)) << name;
        std::vector<std::string> columns;
        for (const BinColumnInfo* c : t.app.binaryTables.back()->columns)
            columns.push_back(c->name);
        EXPECT_EQ(columns, (std::vector<std::string>{"id", "points", "name", "g", "s"})) << name;
    }
    server.Run("DROP DATABASE " + db);
}

// A table whose definition is read from the data folder (its .frm, as the
// table is now) and whose earlier rows events have other columns: the values
// whose column matches by position and type keep its name, the others are
// named by position only.
TEST(StatementRulesServer, ColumnsThatFitTheMapByPositionAndTypeKeepTheirNames) {
    if (!ServerReady() || !Env("QUANDREL_TEST_MYSQL_DATADIR"))
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    const std::string db = "quandrel_fit_" + std::to_string(getpid());
    Server server;
    ASSERT_TRUE(server.Open()) << server.connection.LastErrorText();
    server.Run("FLUSH BINARY LOGS");
    server.Run("SET SESSION binlog_format=ROW");
    server.Run("CREATE DATABASE " + db);
    server.Run("USE " + db);
    server.Run("CREATE TABLE p (id INT PRIMARY KEY, v VARCHAR(10))");
    server.Run("INSERT INTO p VALUES (1, 'one')");
    server.Run("ALTER TABLE p ADD w INT AFTER id");
    server.Run("INSERT INTO p VALUES (2, 20, 'two')");
    server.Run("FLUSH BINARY LOGS");
    TestEngine t;
    t.app.dataFolder = Env("QUANDREL_TEST_MYSQL_DATADIR");
    const std::vector<fs::path> logs =
        BinaryLogFileList(*t.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
    ASSERT_GE(logs.size(), 2u);
    ScanBinaryLogs(*t.engine, logs[logs.size() - 2]);
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, db, "p"));
    BinLogInfo& info = *t.app.binaryTables.back();
    std::vector<std::string> names;
    for (const BinColumnInfo* c : info.columns) names.push_back(c->name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "w", "v"}));
    DefinitionFileReader reader;
    ASSERT_TRUE(reader.Open(DefinitionFilePath(*t.engine, db, "p")));
    std::vector<std::vector<std::string>> named;
    std::vector<std::vector<std::string>> values;
    for (DefinitionRecord r; reader.Next(r);) {
        if (r.logFormat != "ROW") continue;
        // The decoder is pointed at this table through the engine, and both result stores are
        // emptied before each event; otherwise entry 0 read below could still belong to the event
        // before.
        t.engine->m_currentBinlogTable = &info;
        t.engine->binlog.ClearRowResults();
        t.engine->ClearRowImageNodes();
        std::string time;
        EXPECT_TRUE(
            DecodeRowsEvent(*t.engine, {r.logFilePath, r.position, -1, r.tableMapPosition}, time)
                .ok);
        named.push_back(t.engine->binlog.m_rowColumnNames);
        values.push_back(t.engine->m_rowImages[0].first);
    }
    // The first event holds INT, VARCHAR, while the table now has id INT, w INT, v VARCHAR.
    // Position 1 fits id and keeps the name; position 2 is a VARCHAR where w is an INT, so it
    // becomes @2 instead of borrowing a wrong name. The second event fits at all three positions.
    EXPECT_EQ(named, (std::vector<std::vector<std::string>>{{"id", "@2"}, {"id", "w", "v"}}));
    EXPECT_EQ(values, (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "20", "two"}}));
    const std::vector<std::string> lines = t.LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("are named by position") != std::string::npos;
    })) << ::testing::PrintToString(lines);
    server.Run("DROP DATABASE " + db);
}

}  // namespace
