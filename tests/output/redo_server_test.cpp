// Redo-log tables of a genuine MySQL 5.5 data folder saved into the private
// MariaDB test server: the recovered tables are created from the tables'
// definitions and hold exactly the rows the record decoder gives, bound as
// parameters; records not decoded are counted and not saved.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "output_test_util.h"
#include "platform/odbc.h"
#include "platform/text.h"
#include "redo/redo_record_decoder.h"
#include "redo/redo_scan_job.h"
#include "schema/table_info.h"
#include "server/live_connection.h"
#include "server/recovered_tables.h"
#include "server/row_insert.h"
#include "support/redo_fixtures.h"

namespace output_test {
namespace {

const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

using Strings = std::vector<std::string>;

// Decoded inserts, and the rows of decoded deletes (recovered rows), are
// saved; a Windows folder's tables as well.
TEST(RedoOutputServer, DecodedInsertsAreSavedIntoRecoveredTables) {
    for (const char* name :
         {"QUANDREL_TEST_MYSQL_HOST", "QUANDREL_TEST_MYSQL_PORT", "QUANDREL_TEST_MYSQL_USER",
          "QUANDREL_TEST_MYSQL_PASSWORD", "QUANDREL_TEST_ODBCSYSINI"})
        if (!Env(name))
            GTEST_SKIP()
                << "the private MariaDB test server is not running (start it with test.sh)";
    ::setenv("ODBCSYSINI", Env("QUANDREL_TEST_ODBCSYSINI"), 1);
    ::setenv("ODBCINI", (std::string(Env("QUANDREL_TEST_ODBCSYSINI")) + "/odbc.ini").c_str(), 1);
    const unsigned port = static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT")));
    platform::OdbcConnection admin;
    ASSERT_TRUE(admin.Open(platform::BuildConnectionString(
        "MySQL ODBC 8.0 Unicode Driver", Env("QUANDREL_TEST_MYSQL_HOST"), port,
        Env("QUANDREL_TEST_MYSQL_USER"), Env("QUANDREL_TEST_MYSQL_PASSWORD"), "mysql")));
    struct Case {
        const char* archive;
        const char* database;
        std::map<std::string, std::size_t> tables;  // name -> rows the log holds at least
    };
    for (const Case& c : {Case{"mysql-5.5.50-debian-webistrano",
                               "webistrano_production",
                               {{"schema_migrations", 41}, {"users", 0}}},
                          Case{"mysql-5.7.30-win-avito-test", "dataset", {{"transactions", 39}}}}) {
        SCOPED_TRACE(c.archive);
        const auto folder = RedoFixtures::DataFolder(c.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        const std::string recovered = std::string("Redo_recovered_") + c.database;
        // The recovered database is named after the source one: a fresh server
        // name for it, so that no earlier run is in the way.
        std::vector<platform::OdbcRow> rows;
        ASSERT_TRUE(admin.Execute("DROP DATABASE IF EXISTS `" + recovered + "`"));

        OutputEngine t;
        t.app.dataFolder = folder;
        t.app.chosenKinds = {1, 0, 0};
        ScanRedoLog(*t.engine, folder / "ib_logfile0");
        // The tables of these names with the most records are the ones checked.
        std::map<std::string, std::size_t> chosen;
        for (std::size_t x = 0; x < t.app.redoTables.size(); ++x) {
            const TableInfo& info = *t.app.redoTables[x];
            if (info.databaseName != c.database || !c.tables.count(info.tableName)) continue;
            auto [at, added] = chosen.emplace(info.tableName, x);
            if (!added &&
                info.redoRecords.size() > t.app.redoTables[at->second]->redoRecords.size())
                at->second = x;
        }
        ASSERT_EQ(chosen.size(), c.tables.size());
        // What the decoder gives: the decoded inserts, each value as the server
        // shows it (dates without their apostrophes), rows in one line each.
        std::map<std::string, Strings> expected;
        std::map<std::string, Strings> columns;
        std::map<std::string, std::vector<bool>> compared;
        std::map<std::string, std::size_t> undecoded;
        for (const auto& [table, x] : chosen) {
            TableInfo& info = *t.app.redoTables[x];
            info.selected = 1;
            for (std::size_t i = 0; i < info.redoRecords.size(); ++i) {
                DecodedRedoRecord r;
                ASSERT_TRUE(ReadLoggedRecord(*t.engine, info, i, r));
                if (!r.decoded) {
                    // A delete without its row is not a failure: there is nothing to save.
                    if (r.kind != RedoRecordKind::kDeleteMark) ++undecoded[table];
                    continue;
                }
                std::string line;
                auto& use = compared[table];
                use.resize(r.values.size(), true);
                for (std::size_t k = 0; k < r.values.size(); ++k) {
                    std::string v = r.nulls[k] ? "NULL" : r.values[k];
                    if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'')
                        v = v.substr(1, v.size() - 2);
                    // The server shows a FLOAT by its shortest form (25.2 for
                    // the 25.200001 a six-decimal text gives): compared by value.
                    const auto& redo = t.engine->schema.m_redoColumns;
                    if (!r.nulls[k] && k < redo.size() &&
                        platform::MakeLower(redo[k].typeName) == "float") {
                        char text[32];
                        std::snprintf(text, sizeof text, "%.6g", std::strtod(v.c_str(), nullptr));
                        v = text;
                    }
                    line += v + "|";
                }
                expected[table].push_back(line);
            }
            columns[table] = info.columnNames;
            std::sort(expected[table].begin(), expected[table].end());
        }
        for (const auto& [table, least] : c.tables)
            EXPECT_GE(expected[table].size(), least) << table;

        t.app.connectionUser = Env("QUANDREL_TEST_MYSQL_USER");
        t.app.connectionPassword = Env("QUANDREL_TEST_MYSQL_PASSWORD");
        t.app.kindFlags = {1, 0, 0};
        t.app.saveSettings.saveTarget = 1;
        t.app.saveSettings.saveMode = 1;
        t.app.saveSettings.insertFilter = t.app.saveSettings.updateFilter =
            t.app.saveSettings.deleteFilter = 1;
        t.app.savingFlag = 1;
        ServerWork& w = t.engine->server;
        w.m_host = Env("QUANDREL_TEST_MYSQL_HOST");
        w.m_port = port;
        w.m_driverChoice = 4;
        w.m_timings.beforeOpen = w.m_timings.afterOpen = w.m_timings.beforeReopen =
            std::chrono::milliseconds(0);
        w.m_connection = std::make_unique<platform::OdbcConnection>();
        w.m_saveTableRows = SaveTableRowsToServer;
        ASSERT_TRUE(ReconnectServer(*t.engine)) << ::testing::PrintToString(t.LogLines());
        CreateRecoveredTables(*t.engine);

        for (const auto& [table, values] : expected) {
            SCOPED_TRACE(table);
            std::string names;
            for (const auto& c : columns[table]) names += (names.empty() ? "`" : ", `") + c + "`";
            rows.clear();
            ASSERT_TRUE(admin.Execute(
                "SELECT " + names + " FROM `" + recovered + "`.`" + table + "`", &rows))
                << admin.LastErrorText() << ::testing::PrintToString(t.LogLines());
            Strings saved;
            for (const auto& row : rows) {
                std::string line;
                for (std::size_t k = 0; k < row.size(); ++k)
                    if (k >= compared[table].size() || compared[table][k])
                        line += row[k].value_or("NULL") + "|";
                saved.push_back(line);
            }
            std::sort(saved.begin(), saved.end());
            EXPECT_EQ(saved, values);
            if (undecoded[table] > 0) {
                EXPECT_TRUE(t.Logged(std::to_string(undecoded[table]) + " transaction(s) of " +
                                     c.database + "." + table +
                                     " were not decoded; they are not saved."));
            }
        }
        EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
        ASSERT_TRUE(admin.Execute("DROP DATABASE `" + recovered + "`"));
    }
}

}  // namespace
}  // namespace output_test
