// Binary logs written now by the private MariaDB test server, in statement and
// in row format. Its statement events and its version-1 rows events are
// recorded like any server's, the rows read value by value as the independent
// reading shows them; its GTID events are passed over and reported, and the
// scan of a log the server is still writing ends cleanly.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog_test_util.h"

namespace {

using namespace binlog_test;

const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

bool RunSql(const std::string& sql) {
    const std::string command = std::string("mariadb --defaults-file='") +
                                Env("QUANDREL_TEST_MYSQL_CLIENT_CNF") + "' --batch -e \"" + sql +
                                "\" > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(BinlogServer, LogsOfTheTestServerScanCleanlyAndReportWhatWasPassedOver) {
    if (!Env("QUANDREL_TEST_MYSQL_CLIENT_CNF") || !Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"))
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    const std::string db = "quandrel_binlog_" + std::to_string(getpid());
    ASSERT_TRUE(RunSql("CREATE DATABASE " + db + "; USE " + db +
                       "; SET SESSION binlog_format=STATEMENT;"
                       " CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20));"
                       " INSERT INTO t VALUES (1,'a'),(2,'b'); UPDATE t SET name='c' WHERE id=2;"
                       " DELETE FROM t WHERE id=1;"
                       " SET SESSION binlog_format=ROW; INSERT INTO t VALUES (3,'row');"
                       " UPDATE t SET name='d' WHERE id=3; DELETE FROM t WHERE id=3;"
                       " CREATE TABLE v (id INT UNSIGNED PRIMARY KEY, d DECIMAL(10,3),"
                       " w DATETIME(2), b VARBINARY(8), e ENUM('x','y'), f DOUBLE, n BIGINT);"
                       " INSERT INTO v VALUES (1,-12.345,'2024-02-29 23:59:58.25',0x00ff,'y',"
                       " 1.5,NULL),(4294967295,0,'1000-01-01',NULL,'x',-2e-3,-9223372036854775808);"
                       " UPDATE v SET d=d+1, b=NULL; DELETE FROM v WHERE id=1;"
                       " FLUSH BINARY LOGS;"));
    TestEngine t;
    ScanBinaryLogs(*t.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
    (void)RunSql("DROP DATABASE " + db + ";");
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    std::map<std::string, int> kinds;
    DefinitionFileReader reader;
    ASSERT_TRUE(reader.Open(DefinitionFilePath(*t.engine, db, "t")));
    DefinitionRecord r;
    while (reader.Next(r)) ++kinds[r.kind + "/" + r.logFormat];
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"CREATE/STATEMENT", 1},
                                                 {"delete/STATEMENT", 1},
                                                 {"insert/STATEMENT", 1},
                                                 {"update/STATEMENT", 1},
                                                 {"DELETE/ROW", 1},
                                                 {"INSERT/ROW", 1},
                                                 {"UPDATE/ROW", 1}}));
    bool reported = false;
    for (const auto& line : t.LogLines()) {
        reported |=
            line.rfind("Binary logs: ", 0) == 0 && line.find("MARIA_GTID") != std::string::npos;
        EXPECT_EQ(line.find("ROWS_V1"), std::string::npos) << line;
    }
    EXPECT_TRUE(reported) << ::testing::PrintToString(t.LogLines());

    // Every closed log of the server, rows value by value.
    const std::vector<fs::path> logs =
        BinaryLogFileList(*t.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
    int values = 0;
    for (std::size_t i = 0; i + 1 < logs.size(); ++i) {
        SCOPED_TRACE(logs[i].string());
        Reading reading;
        if (LoadReading(logs[i], reading)) values += CompareRowsWithReading(logs[i], reading);
    }
    // Those of table v at least: 2 inserted rows, 2 updated, 1 deleted.
    EXPECT_GE(values, 7 * 2 + 2 * 7 * 2 + 7);
}

}  // namespace
