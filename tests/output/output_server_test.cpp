// Workloads on the private MariaDB test server, read back through its general
// log and its binary logs (statements and rows): the tables saved in "Log
// Transaction" mode and their queries replayed into a fresh database give the
// source tables; the "PREVIOUS VALUE" rows give the rows before each update.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "genlog/general_log.h"
#include "output_test_util.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "python_reader.h"

// POSIX leaves the declaration of environ to the program that uses it. Client hands it to
// posix_spawnp so that the child runs with this process's environment, PATH included.
extern char** environ;

namespace output_test {
namespace {

// A variable set to an empty string counts as unset: both give nullptr, so callers test the
// pointer alone. The text belongs to the environment and must not be freed.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

// Runs `sql` through the command-line client (an argument vector, the SQL on
// its standard input); the result rows come back tab-separated.
bool Client(const fs::path& scratch, const std::string& sql, std::string& out) {
    // The file names are fixed, so a call overwrites what the last call with the same scratch
    // folder left. Two calls that share a folder must therefore not overlap.
    const fs::path input = scratch / "input.sql", output = scratch / "output.txt";
    // The stream is a temporary, destroyed at the end of this statement: the SQL is flushed and
    // the file closed before the child opens it as its standard input.
    std::ofstream(input, std::ios::binary) << sql;
    // Env may return nullptr, which must not be joined to a string, so a test has to check this
    // variable and skip before its first call here. The client accepts --defaults-file only as its
    // first option, hence its place right after the program name in args.
    const std::string cnf = std::string("--defaults-file=") + Env("QUANDREL_TEST_MYSQL_CLIENT_CNF");
    std::vector<std::string> args = {"mariadb", cnf, "--batch", "-N"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must neither change nor go away until
    // the child is spawned. The null pointer added after the loop marks the end of the vector for
    // posix_spawnp.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Messages get a file apart from the results: callers compare the results byte for byte, and a
    // warning mixed in would look like a changed row.
    posix_spawn_file_actions_addopen(&actions, 2, (scratch / "errors.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawnp returns an error number and does not report through errno. The pid is
    // meaningful only when it returns 0, so only then is the child waited for; waiting on the
    // initial -1 would mean any child of this process.
    const int rc = posix_spawnp(&pid, "mariadb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) ::waitpid(pid, &status, 0);
    std::string errors;
    (void)platform::ReadWholeFile(output, out);
    (void)platform::ReadWholeFile(scratch / "errors.txt", errors);
    // Any text on standard error fails the test, even a warning from a client that exits with 0.
    // It is an EXPECT because an ASSERT returns without a value and cannot stand in a function
    // that returns bool.
    EXPECT_TRUE(errors.empty()) << errors;
    // The tests run from left to right: the status is looked at only if the spawn worked, and the
    // exit code only if the child ended by itself. A client killed by a signal thus counts as a
    // failure.
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ids 1 to 4 come from the counter, 10 is given, and the last insert continues after it. The
// string 'NULL' in row 10 must stay distinct from the real NULL in row 2, and 'BOB' finds 'bob'
// only under a collation that ignores case. The four backslashes are two in the SQL and one in the
// stored value.
const char kWorkload[] =
    "CREATE TABLE w (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), "
    "note VARCHAR(60) NULL, amount DECIMAL(10,2));\n"
    "INSERT INTO w (name, note, amount) VALUES ('Alice', 'it''s', 1.50), ('bob', NULL, 2), "
    "('C\\\\D', 'say \"hi\"', -3.25), ('Ünïcode 漢字', 'x,y', 0);\n"
    "INSERT INTO w VALUES (10, 'Ten', 'NULL', 10.10);\n"
    "UPDATE w SET note = 'Changed', amount = amount + 1 WHERE id <= 3;\n"
    "DELETE FROM w WHERE name = 'BOB';\n"
    "insert into w (name) values ('after');\n";

// The client prints a NULL as the word NULL, just as it prints the string 'NULL' in row 10, so the
// note is given a mark of its own. ORDER BY fixes the order, which lets two dumps be compared as
// plain text.
const char kDump[] = "SELECT id, name, IFNULL(note, '<null>'), amount FROM w ORDER BY id;\n";

// The two are kept apart because only the first can be replayed. The previous values are inserts
// of rows that are already there: the one for id 1 would collide with the primary key.
struct Saved {
    std::vector<std::string> queries;   // every Query but "PREVIOUS VALUE", in file order
    std::vector<std::string> previous;  // the "PREVIOUS VALUE" inserts
};

// Runs one whole save of a single table on an engine that has already scanned its log, then reads
// the CSV file back. `kind` indexes both the flags and the selections. Without Python the result
// is empty, which looks like a save that wrote nothing, so the tests check for Python first and
// skip.
Saved SaveTransactions(OutputEngine& t, int kind, const std::string& db, const std::string& table) {
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    SaveSettings& s = t.app.saveSettings;
    // One engine may be saved from several times, as the binary-log test does for w, k and t.
    // Starting from fresh settings drops the folders of the previous save. `s` is a reference, so
    // the job sees these settings and the folder it fills in can be read through `s` after the
    // run.
    s = SaveSettings{};
    // Target 2 writes CSV files and mode 2 the "Log Transaction" layout, which has a Query column.
    // Mode 1 would write the rows under the table's own columns, with nothing to replay.
    s.saveTarget = 2;
    s.saveMode = 2;
    s.insertFilter = s.deleteFilter = s.updateFilter = 1;
    s.destinationFolder = t.scratch / "saved";
    t.app.kindFlags = {0, 0, 0};
    t.app.kindFlags[kind] = 1;
    t.app.selections[kind] = {{table, db}};
    t.app.saveRequested = 1;
    CRecoverThread job(t.app, *t.engine, services, dialogs);
    job.mainWindow = &t.frame;
    job.Run();
    const fs::path folder = kind == kBinary ? s.binaryFolder : s.generalFolder;
    std::string why;
    const std::string python = FindPython("csv", why);
    Saved saved;
    if (python.empty()) return saved;
    // Only the file numbered 0 is read. A workload whose table filled a second file would come
    // back short, so the workloads here have to stay small enough for one.
    const ReadBack back = ReadCsv(
        python,
        (folder / platform::SafeName(db) / (platform::SafeName(table) + "_0.csv")).string());
    EXPECT_TRUE(back.ok) << back.error;
    // Row 0 holds the column titles. If the file could not be read and there are no rows, the loop
    // does not run and the result stays empty.
    for (std::size_t r = 1; r < back.rows.size(); ++r) {
        const auto& row = back.rows[r];
        // Five columns give six cells, since a line ends with a comma and the reader sees an empty
        // cell after it. The query is the fifth, row[4]; a shorter row is reported here and then
        // passed over, so that the index stays in range.
        EXPECT_EQ(row.size(), 6u);
        if (row.size() < 5) continue;
        (row[0] == "PREVIOUS VALUE" ? saved.previous : saved.queries).push_back(row[4]);
    }
    return saved;
}

// A script that makes `db` afresh and runs `queries` in it.
std::string Replay(const std::string& db, const std::vector<std::string>& queries) {
    // The name goes into the SQL without quotes, so it must be a plain identifier, as the names
    // made from a prefix and the process id are. Dropping the database first clears what a run
    // that stopped halfway left behind.
    std::string script =
        "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; USE " + db + ";\n";
    // The saved queries carry no closing semicolon. Their order is kept, because an update or a
    // delete gives the source's rows only if the statements before it have run.
    for (const auto& q : queries) script += q + ";\n";
    return script;
}

TEST(OutputServer, SavedTransactionsReplayIntoTheSourceTable) {
    if (!Env("QUANDREL_TEST_MYSQL_CLIENT_CNF") || !Env("QUANDREL_TEST_MYSQL_GENERAL_LOG") ||
        !Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX") || !Env("QUANDREL_TEST_MYSQL_DATADIR"))
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    std::string why;
    if (FindPython("csv", why).empty()) GTEST_SKIP() << why;
    OutputEngine t;
    // The process id keeps runs that share the server out of each other's databases. It also picks
    // this run's table out of a log that may hold earlier runs.
    const std::string db = "quandrel_output_" + std::to_string(::getpid());
    std::string source, ignored;
    ASSERT_TRUE(Client(t.scratch,
                       "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; USE " + db +
                           ";\n" + kWorkload + "FLUSH BINARY LOGS;\n" + kDump,
                       source));
    // Shows that the workload really ran and was dumped. Without it, two empty outputs would
    // compare equal at the end and the test would prove nothing.
    ASSERT_NE(source.find("Changed"), std::string::npos);

    // The rows of the three rows the update changed, as they were before it.
    const std::vector<std::string> before = {
        "insert into `w`( `id` , `name` , `note` , `amount` )  values  ( 1 , 'Alice' , 'it''s' , "
        "1.50 ) ",
        "insert into `w`( `id` , `name` , `note` , `amount` )  values  ( 2 , 'bob' , NULL , 2.00 "
        ") ",
        "insert into `w`( `id` , `name` , `note` , `amount` )  values  ( 3 , 'C\\\\D' , 'say "
        "\"hi\"' , -3.25 ) ",
    };

    // The scan has an engine of its own, while `t` only lends its scratch folder to the client.
    // The log is read before the replay, whose statements the server logs too.
    OutputEngine scan;
    scan.app.foundFiles[kGeneral] = {Env("QUANDREL_TEST_MYSQL_GENERAL_LOG")};
    ScanGeneralLog(*scan.engine);
    const Saved saved = SaveTransactions(scan, kGeneral, db, "w");
    // One CREATE, six inserts, one UPDATE and one DELETE make nine. The first INSERT lists four
    // rows and is saved as four single-row inserts; the other two add one row each.
    ASSERT_EQ(saved.queries.size(), 9u) << ::testing::PrintToString(scan.LogLines());
    EXPECT_EQ(saved.previous, before);

    std::string replayed;
    ASSERT_TRUE(Client(t.scratch,
                       Replay(db + "_r", saved.queries) + kDump + "DROP DATABASE " + db + "_r;\n",
                       replayed));
    EXPECT_EQ(replayed, source);
    (void)Client(t.scratch, "DROP DATABASE " + db + ";\n", ignored);
}

// The binary-log workload: a keyed table and one without a key (whose rows
// are found by every value), with NULLs, quotes, backslashes, line breaks,
// UTF-8, binary bytes, dates, BIT, ENUM and SET, changed by inserts, updates and
// deletes, some in one transaction with an INSERT ... SELECT of 300 rows and a
// value of 60,000 bytes, and bytes that are not UTF-8 sent as they are.
const char kBinlogWorkload[] =
    "CREATE TABLE w (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), note TEXT NULL, "
    "amount DECIMAL(10,2), raw VARBINARY(16) NULL, day DATE NULL, score DOUBLE NULL);\n"
    "INSERT INTO w (name, note, amount, raw, score) VALUES ('Alice', 'it''s', 1.50, X'00FF275C22', "
    "0.1), "
    "('bob', NULL, 2, NULL, NULL), ('C\\\\D', 'say \"hi\"\\r\\nnext\\tline', -3.25, X'', -1e300), "
    "('Ünïcode 漢字 😀', 'x,y', 0, 'plain', 2.5);\n"
    "INSERT INTO w VALUES (10, 'Ten', 'NULL', 10.10, X'0A0D095C27', '2024-02-29', 1);\n"
    "UPDATE w SET note = 'Changed', amount = amount + 1, raw = X'DEADBEEF00' WHERE id <= 3;\n"
    "UPDATE w SET name = NULL, day = NULL WHERE id = 10;\n"
    "DELETE FROM w WHERE name = 'BOB';\n"
    "insert into w (name, day) values ('after', '1999-12-31');\n"
    "CREATE TABLE k (a INT, b VARCHAR(10), c BLOB);\n"
    "INSERT INTO k VALUES (1, 'one', X'01'), (1, 'one', X'01'), (2, NULL, NULL), (3, 'th''ree', "
    "X'5C00');\n"
    "UPDATE k SET b = 'uno' WHERE a = 1;\n"
    "UPDATE k SET c = X'FF' WHERE b IS NULL;\n"
    "DELETE FROM k WHERE a = 3;\n"
    "CREATE TABLE t (id BIGINT UNSIGNED NOT NULL PRIMARY KEY, ti TINYINT, f FLOAT, dt DATETIME(6), "
    "ts TIMESTAMP(3) NULL, tm TIME(1), y YEAR, b BIT(10), e ENUM('a','b''q','c'), st "
    "SET('x','y','z'), "
    "ch CHAR(5), big DECIMAL(30,10), j JSON, l1 VARCHAR(20) CHARACTER SET latin1);\n"
    "INSERT INTO t VALUES (18446744073709551615, -128, 0.1, '2024-02-29 23:59:59.123456', "
    "'2001-01-01 00:00:00.500', '-838:59:59.0', 2155, b'1010101010', 'b''q', 'x,z', 'ab', "
    "-12345678901234567890.0123456789, '{\"k\": \"v\\\\\"q\"}', 'caf\xC3\xA9'), "
    "(1, 127, -3.4e38, '1000-01-01 00:00:00', NULL, '00:00:00.5', 1901, b'0', 'a', '', '', 0, "
    "NULL, NULL), "
    "(5, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);\n"
    "INSERT INTO t (id, b, e, st, f) VALUES (7, 5, 2, 6, 1.5e-7), (8, 'A', 'c', 'z,x', -0.0);\n"
    "UPDATE t SET e = 'c', st = 'y,z', b = b'1', ch = 'x ' WHERE id = 1;\n"
    "UPDATE t SET ti = ti + 1 WHERE id = 18446744073709551615;\n"
    "DELETE FROM t WHERE id = 5;\n"
    "START TRANSACTION;\n"
    "INSERT INTO k SELECT seq, CONCAT('s', seq), UNHEX(HEX(seq)) FROM seq_1_to_300;\n"
    "UPDATE w SET note = REPEAT('\xC3\xA9', 30000) WHERE id = 4;\n"
    "DELETE FROM k WHERE a BETWEEN 100 AND 199;\n"
    "COMMIT;\n"
    "UPDATE w SET raw = _binary'\xFE\xFF\x80\\'' WHERE id = 10;\n";

// Bytes are shown in hexadecimal and BIT values in binary digits, so that line breaks and bytes
// that are not UTF-8 cannot break up the lines. HEX(l1) also shows the character set: 'café' is
// stored in latin1 as 636166E9, and would read 636166C3A9 had the UTF-8 bytes been stored as they
// came. The brackets make the ends of the CHAR value visible. Table k has no key, so all its
// columns are needed to order it.
const char kBinlogDump[] =
    "SELECT id, IFNULL(name, '<null>'), IFNULL(note, '<null>'), amount, IFNULL(HEX(raw), "
    "'<null>'), "
    "IFNULL(day, '<null>'), IFNULL(score, '<null>') FROM w ORDER BY id;\n"
    "SELECT a, IFNULL(b, '<null>'), IFNULL(HEX(c), '<null>') FROM k ORDER BY a, b, c;\n"
    "SELECT id, ti, f, dt, ts, tm, y, BIN(b), e, st, CONCAT('[', ch, ']'), big, j, HEX(l1) FROM t "
    "ORDER BY id;\n";

// The same workload logged as statements and as rows by one server, read from
// its binary logs, saved in "Log Transaction" mode and replayed into a fresh
// database: every table equals its source. The statements are read from the
// logs alone (no data folder: no table file is looked at); the rows with the
// server's data folder, whose table files the program cannot read. Either way
// the columns come from the logged CREATE TABLE.
TEST(OutputServer, SavedBinaryLogTransactionsReplayIntoTheSourceTables) {
    if (!Env("QUANDREL_TEST_MYSQL_CLIENT_CNF") || !Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX") ||
        !Env("QUANDREL_TEST_MYSQL_DATADIR"))
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    std::string why;
    if (FindPython("csv", why).empty()) GTEST_SKIP() << why;
    OutputEngine t;
    const std::string base = "quandrel_output_bin_" + std::to_string(::getpid());
    struct Road {
        const char* format;
        std::string db;
        const char* dataFolder;
        std::string source;
    };
    std::vector<Road> roads = {{"STATEMENT", base + "_s", "", {}},
                               {"ROW", base + "_r", Env("QUANDREL_TEST_MYSQL_DATADIR"), {}}};
    // Each call is a new connection, so the session's log format lasts for one road only. Both
    // workloads are run before anything is scanned: the logs then hold both databases, and the
    // name chooses between them.
    for (Road& road : roads) {
        ASSERT_TRUE(Client(t.scratch,
                           std::string("SET NAMES utf8mb4; SET SESSION binlog_format=") +
                               road.format + "; DROP DATABASE IF EXISTS " + road.db +
                               "; CREATE DATABASE " + road.db + "; USE " + road.db + ";\n" +
                               kBinlogWorkload + kBinlogDump,
                           road.source));
        // Row 1 and row 3 show this value after the update. Finding it proves that the dump is not
        // empty before it is used as the standard for the replay.
        ASSERT_NE(road.source.find("DEADBEEF00"), std::string::npos);
    }
    std::string ignored;
    // The server closes its current binary log and begins a new one, so the file that holds the
    // workloads is complete on disk when the scans read it.
    ASSERT_TRUE(Client(t.scratch, "FLUSH BINARY LOGS;\n", ignored));

    for (const Road& road : roads) {
        SCOPED_TRACE(road.format);
        // A fresh engine for each road keeps the tables, log lines and failure count of one format
        // from standing in for those of the other.
        OutputEngine scan;
        scan.app.dataFolder = road.dataFolder;
        ScanBinaryLogs(*scan.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
        scan.app.binaryTablesFlag = 1;
        EXPECT_TRUE(scan.Logged("their columns are taken from their CREATE TABLE in the logs"))
            << ::testing::PrintToString(scan.LogLines());
        // Only the ROW road was given a data folder, so only there can a message name the table
        // file that was tried.
        if (*road.dataFolder != '\0') {
            EXPECT_TRUE(scan.Logged(road.db + "/w.frm"))
                << ::testing::PrintToString(scan.LogLines());
        }
        // The queries are joined table by table: each table keeps its own order, but the order
        // between tables is lost. That works because no statement of the workload reads another of
        // its tables; the INSERT ... SELECT takes its rows from a sequence. A statement joining w
        // and k would need the original order.
        std::vector<std::string> queries;
        for (const char* table : {"w", "k", "t"}) {
            const Saved saved = SaveTransactions(scan, kBinary, road.db, table);
            EXPECT_FALSE(saved.queries.empty()) << ::testing::PrintToString(scan.LogLines());
            queries.insert(queries.end(), saved.queries.begin(), saved.queries.end());
        }
        std::string replayed;
        // The connection must use the same character set as the one that made the source.
        // Otherwise the text in the queries and in the dump would be converted differently and the
        // comparison would fail for that reason alone.
        ASSERT_TRUE(Client(t.scratch,
                           "SET NAMES utf8mb4;\n" + Replay(road.db + "_copy", queries) +
                               kBinlogDump + "DROP DATABASE " + road.db + "_copy;\n",
                           replayed))
            << ::testing::PrintToString(queries);
        EXPECT_EQ(replayed, road.source) << ::testing::PrintToString(queries);
        EXPECT_EQ(scan.Failures(), 0) << ::testing::PrintToString(scan.LogLines());
    }
    // Reached only if no ASSERT above has failed, since a failed one leaves the test at once. The
    // databases then stay on the server.
    for (const Road& road : roads)
        (void)Client(t.scratch, "DROP DATABASE " + road.db + ";\n", ignored);
}

// Every ALTER TABLE form between inserts, updates and deletes, in statement
// and in row format: the saved transactions replay into a fresh database as
// the source table, and the table's columns (those of every version) take
// every row the logs hold.
const char kAlterWorkload[] =
    "CREATE TABLE a (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL, "
    "g ENUM('男','女') NOT NULL DEFAULT '男');\n"
    "INSERT INTO a VALUES (1, 'one', '女'), (2, 'two', '男');\n"
    "ALTER TABLE a ADD COLUMN score INT NULL;\n"
    "INSERT INTO a VALUES (3, 'three', '女', 30);\n"
    "UPDATE a SET score = 10 WHERE id = 1;\n"
    "ALTER TABLE a ADD COLUMN first_col VARCHAR(5) FIRST;\n"
    "INSERT INTO a VALUES ('f', 4, 'four', '男', 40);\n"
    "ALTER TABLE a MODIFY name VARCHAR(20) NULL;\n"
    "INSERT INTO a (id, name, g) VALUES (5, NULL, '女');\n"
    "ALTER TABLE a CHANGE score points BIGINT NULL AFTER id;\n"
    "UPDATE a SET points = points + 1 WHERE id = 3;\n"
    "ALTER TABLE a RENAME COLUMN first_col TO tag;\n"
    "DELETE FROM a WHERE id = 2;\n"
    "ALTER TABLE a DROP COLUMN tag, ADD s SET('x','y') NULL AFTER g;\n"
    "INSERT INTO a VALUES (6, 60, 'six', '男', 'x,y');\n"
    "UPDATE a SET s = 'y', g = '女' WHERE id = 6;\n"
    "DELETE FROM a WHERE id = 5;\n"
    "INSERT INTO a VALUES (7, NULL, NULL, '男', NULL);\n";

// With SELECT * the order of the columns is compared as well as their values, so the replay must
// also reproduce FIRST and AFTER. NULL needs no mark here, as the workload holds no string 'NULL'.
const char kAlterDump[] = "SELECT * FROM a ORDER BY id;\n";

TEST(OutputServer, AlteredTablesReplayAndTakeEveryRow) {
    if (!Env("QUANDREL_TEST_MYSQL_CLIENT_CNF") || !Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"))
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    std::string why;
    if (FindPython("csv", why).empty()) GTEST_SKIP() << why;
    OutputEngine t;
    const std::string base = "quandrel_alter_" + std::to_string(::getpid());
    struct Road {
        const char* format;
        std::string db;
        std::string source;
    };
    std::vector<Road> roads = {{"STATEMENT", base + "_s", {}}, {"ROW", base + "_r", {}}};
    for (Road& road : roads) {
        ASSERT_TRUE(Client(t.scratch,
                           std::string("SET NAMES utf8mb4; SET SESSION binlog_format=") +
                               road.format + "; DROP DATABASE IF EXISTS " + road.db +
                               "; CREATE DATABASE " + road.db + "; USE " + road.db + ";\n" +
                               kAlterWorkload + kAlterDump,
                           road.source));
        // Row 6 is inserted after the last ALTER, so finding it shows that the server accepted
        // every change of the table before it.
        ASSERT_NE(road.source.find("six"), std::string::npos) << road.source;
    }
    std::string ignored;
    ASSERT_TRUE(Client(t.scratch, "FLUSH BINARY LOGS;\n", ignored));

    for (const Road& road : roads) {
        SCOPED_TRACE(road.format);
        OutputEngine scan;
        ScanBinaryLogs(*scan.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
        scan.app.binaryTablesFlag = 1;
        const Saved saved = SaveTransactions(scan, kBinary, road.db, "a");
        ASSERT_FALSE(saved.queries.empty()) << ::testing::PrintToString(scan.LogLines());
        std::string replayed;
        ASSERT_TRUE(Client(t.scratch,
                           "SET NAMES utf8mb4;\n" + Replay(road.db + "_copy", saved.queries) +
                               kAlterDump + "DROP DATABASE " + road.db + "_copy;\n",
                           replayed))
            << ::testing::PrintToString(saved.queries);
        EXPECT_EQ(replayed, road.source) << ::testing::PrintToString(saved.queries);

        // The table's columns are those of every version, each allowing NULL
        // where some version allowed it or lacked the column.
        scan.app.binaryTables.clear();
        // The list has just been emptied, so back() below is the entry that this call adds and not
        // one left by the save.
        ASSERT_TRUE(LoadBinlogTableColumns(*scan.engine, road.db, "a"));
        std::vector<std::string> columns;
        for (const BinColumnInfo* c : scan.app.binaryTables.back()->columns)
            columns.push_back(c->name + " " + c->typeText + " " + c->nullText);
        // Eight columns, although the table ends with five: a renamed column stands under both
        // names (first_col and tag, score and points), and the dropped tag is kept. `name` began
        // as NOT NULL but a later version allowed NULL; `s` was missing from the early versions.
        // Only id and g were there and NOT NULL throughout.
        EXPECT_EQ(columns, (std::vector<std::string>{"tag varchar NULL", "first_col varchar NULL",
                                                     "id int NOT NULL", "points bigint NULL",
                                                     "name varchar NULL", "g enum NOT NULL",
                                                     "s set NULL", "score int NULL"}));
        // A table made of them takes every row the logs hold, in either
        // format: every saved row's values, as the recovered table gets them.
        const std::string copy = road.db + "_all";
        // No primary key is declared, on purpose: the same id comes more than once. Row 1 is
        // inserted and stands again among the previous values of its update, and a key would
        // refuse the second.
        std::string create = "CREATE TABLE a (";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const BinColumnInfo& c = *scan.app.binaryTables.back()->columns[i];
            // The type text is the bare name. A varchar needs its length and an enum or set its
            // member list, as in enum('男','女'), before the server accepts it; int and bigint stand
            // alone. Members go in without escaping, so one with a quote in it would break the
            // statement.
            std::string type = c.typeText;
            if (type == "varchar") type += "(" + std::to_string(c.length) + ")";
            if (type == "enum" || type == "set") {
                type += "(";
                for (std::size_t m = 0; m < c.members.size(); ++m)
                    type += (m ? ",'" : "'") + c.members[m] + "'";
                type += ")";
            }
            create += (i ? ", `" : "`") + c.name + "` " + type + " " + c.nullText;
        }
        create += ")";
        std::string script = "SET NAMES utf8mb4; DROP DATABASE IF EXISTS " + copy +
                             "; CREATE DATABASE " + copy + "; USE " + copy + ";\n" + create + ";\n";
        std::size_t inserts = 0;
        // The saved queries also hold the CREATE, the ALTERs, the updates and the deletes, which
        // have no place in a table that already has all the columns. Searching backwards from
        // position 0 can match only at the very start, so a statement that merely contains the
        // word is not taken.
        for (const std::string& q : saved.queries)
            if (platform::MakeLower(q).rfind("insert", 0) == 0) {
                script += q + ";\n";
                ++inserts;
            }
        for (const std::string& q : saved.previous) script += q + ";\n";
        script += "SELECT COUNT(*) FROM a;\nDROP DATABASE " + copy + ";\n";
        std::string counted;
        ASSERT_TRUE(Client(t.scratch, script, counted)) << script;
        // The number of statements equals the number of rows only because a saved insert holds a
        // single row: the workload's first INSERT, with two rows, counts as two. The line break is
        // the one the client prints after the value.
        EXPECT_EQ(counted, std::to_string(inserts + saved.previous.size()) + "\n") << script;
        EXPECT_EQ(scan.Failures(), 0) << ::testing::PrintToString(scan.LogLines());
    }
    for (const Road& road : roads)
        (void)Client(t.scratch, "DROP DATABASE " + road.db + ";\n", ignored);
}

// The same workload read from the general log: the saved transactions
// replay into a fresh database as the source table, and a table made of the
// columns of every version takes every row saved.
TEST(OutputServer, AlteredTablesOfTheGeneralLogReplayAndTakeEveryRow) {
    if (!Env("QUANDREL_TEST_MYSQL_CLIENT_CNF") || !Env("QUANDREL_TEST_MYSQL_GENERAL_LOG"))
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    std::string why;
    if (FindPython("csv", why).empty()) GTEST_SKIP() << why;
    OutputEngine t;
    const std::string db = "quandrel_galter_" + std::to_string(::getpid());
    std::string source, ignored;
    ASSERT_TRUE(Client(t.scratch,
                       "SET NAMES utf8mb4; DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " +
                           db + "; USE " + db + ";\n" + kAlterWorkload + kAlterDump,
                       source));
    ASSERT_NE(source.find("six"), std::string::npos) << source;

    OutputEngine scan;
    scan.app.foundFiles[kGeneral] = {Env("QUANDREL_TEST_MYSQL_GENERAL_LOG")};
    ScanGeneralLog(*scan.engine);
    const Saved saved = SaveTransactions(scan, kGeneral, db, "a");
    ASSERT_FALSE(saved.queries.empty()) << ::testing::PrintToString(scan.LogLines());
    std::string replayed;
    ASSERT_TRUE(Client(t.scratch,
                       "SET NAMES utf8mb4;\n" + Replay(db + "_copy", saved.queries) + kAlterDump +
                           "DROP DATABASE " + db + "_copy;\n",
                       replayed))
        << ::testing::PrintToString(saved.queries);
    EXPECT_EQ(replayed, source) << ::testing::PrintToString(saved.queries);

    // The recovered table: the columns of every version, each allowing NULL
    // where some version lacked it or allowed NULL.
    const GeneralLogInfo* info = nullptr;
    // Both names are compared because the server's log can hold a table `a` of other databases,
    // such as those of the binary-log test above. The pointer is borrowed from the scan's list and
    // is valid as long as the list keeps that table.
    for (const auto& g : scan.app.generalTables)
        if (g->databaseName == db && g->tableName == "a") info = g.get();
    ASSERT_NE(info, nullptr);
    std::vector<std::string> columns;
    // The names, types, lengths and NULL texts are parallel lists: one index means the same column
    // in each.
    for (std::size_t i = 0; i < info->columnNames.size(); ++i)
        columns.push_back(info->columnNames[i] + " " + platform::MakeLower(info->columnTypes[i]) +
                          " " + info->columnNullTexts[i]);
    // Here the columns stand in the order in which they first appeared: the three of the CREATE,
    // then score, first_col, points, tag and s as the ALTERs brought them in. The binary-log test
    // expects the same eight columns in another order.
    EXPECT_EQ(columns,
              (std::vector<std::string>{"id int NOT NULL", "name varchar NULL", "g enum NOT NULL",
                                        "score int NULL", "first_col varchar NULL",
                                        "points bigint NULL", "tag varchar NULL", "s set NULL"}));
    std::string script = "SET NAMES utf8mb4; DROP DATABASE IF EXISTS " + db +
                         "_all; CREATE DATABASE " + db + "_all; USE " + db +
                         "_all;\nCREATE TABLE a (";
    for (std::size_t i = 0; i < info->columnNames.size(); ++i) {
        // The members of the enum and the set are written out by hand from kAlterWorkload, so a
        // change to them there has to be repeated here. The length is already text and is put in
        // as it is.
        std::string type = platform::MakeLower(info->columnTypes[i]);
        if (type == "enum")
            type = "enum('男','女')";
        else if (type == "set")
            type = "set('x','y')";
        else if (type == "varchar")
            type += "(" + info->columnLengths[i] + ")";
        script +=
            (i ? ", `" : "`") + info->columnNames[i] + "` " + type + " " + info->columnNullTexts[i];
    }
    script += ");\n";
    std::size_t inserts = 0;
    for (const std::string& q : saved.queries)
        if (platform::MakeLower(q).rfind("insert", 0) == 0) {
            script += q + ";\n";
            ++inserts;
        }
    script += "SELECT COUNT(*) FROM a;\nDROP DATABASE " + db + "_all;\n";
    std::string counted;
    ASSERT_TRUE(Client(t.scratch, script, counted)) << script;
    // Unlike in the binary-log test, the previous values are not added to the script, so the
    // inserts alone make up the count.
    EXPECT_EQ(counted, std::to_string(inserts) + "\n") << script;
    // If no insert had been found, the count above would have compared 0 with 0 and passed. The
    // workload inserts seven rows, ids 1 to 7, so this lower bound rules that out.
    EXPECT_GE(inserts, 6u);
    (void)Client(t.scratch, "DROP DATABASE " + db + ";\n", ignored);
}

}  // namespace
}  // namespace output_test
