// Rows events of genuine binary logs (MySQL's and MariaDB's, of version 1 and
// 2) decoded through the whole road a table listing takes, and every value
// compared with the independent reading, row by row and column by column.
#include <gtest/gtest.h>

#include "binlog_test_util.h"

namespace {

using namespace binlog_test;

TEST(BinlogRows, EveryValueOfRealRowsEventsMatchesTheIndependentReading) {
    const auto logs = RealLogs();
    if (logs.empty())
        GTEST_SKIP()
            << "no real binary logs: install mariadb-test-data or provide ../shared/fixtures";
    int values = 0;
    for (const RealLog& log : logs) {
        SCOPED_TRACE(log.name);
        Reading reading;
        if (LoadReading(log.path, reading)) values += CompareRowsWithReading(log.path, reading);
    }
    EXPECT_GT(values, 0);
    std::printf("values compared: %d\n", values);
}

}  // namespace
