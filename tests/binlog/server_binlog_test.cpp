// Binary logs written now by the private MariaDB test server, in statement and
// in row format. Its statement events are recorded like any server's; its GTID
// events and version-1 rows events are passed over and reported, and the scan
// of a log the server is still writing ends cleanly.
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
                       "; CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20));"
                       " INSERT INTO t VALUES (1,'a'),(2,'b'); UPDATE t SET name='c' WHERE id=2;"
                       " DELETE FROM t WHERE id=1;"
                       " SET SESSION binlog_format=ROW; INSERT INTO t VALUES (3,'row');"
                       " UPDATE t SET name='d' WHERE id=3; DELETE FROM t WHERE id=3;"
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
                                                 {"update/STATEMENT", 1}}));
    bool reported = false;
    for (const auto& line : t.LogLines())
        reported |= line.rfind("Binary logs: ", 0) == 0 &&
                    line.find("MARIA_GTID") != std::string::npos &&
                    line.find("ROWS_V1") != std::string::npos;
    EXPECT_TRUE(reported) << ::testing::PrintToString(t.LogLines());
}

}  // namespace
