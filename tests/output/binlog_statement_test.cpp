// Statement-based binary logs of a genuine MySQL 5.5 server, with the tables'
// .frm files: the list holds every statement of the table as logged, and the
// saved "Log Transaction" queries are those statements (inserts rebuilt per
// row from the interpreted rows).
#include <gtest/gtest.h>

#include "../binlog/binlog_test_util.h"
#include "binlog/binlog_scan.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "output/output_rows.h"
#include "platform/text.h"

namespace {

using namespace binlog_test;

TEST(BinlogStatements, RealStatementLogIsListedAsLogged) {
    const fs::path logs = FixturesDir() / "binlog/mysql-5.5.24-win-statement";
    const fs::path frms = FixturesDir() / "frm/mysql-5.5.24-win-myisam";
    if (!fs::exists(logs / "mysql-bin.000008") || !fs::exists(frms))
        GTEST_SKIP() << "the MySQL 5.5.24 statement fixtures are absent";
    TestEngine t;
    // The data folder the logs came from: its .frm files under their database.
    const fs::path data = t.workFolder / "data";
    for (const auto& entry : fs::directory_iterator(frms)) {
        const std::string name = entry.path().filename().string();
        const auto cut = name.find("__");
        if (cut == std::string::npos) continue;
        fs::create_directories(data / name.substr(0, cut));
        fs::copy_file(entry.path(), data / name.substr(0, cut) / name.substr(cut + 2));
    }
    t.app.dataFolder = data;
    ScanBinaryLogs(*t.engine, logs / "mysql-bin.000008");
    t.app.binaryTablesFlag = 1;

    Reading reading;
    ASSERT_TRUE(LoadReading(logs / "mysql-bin.000008", reading));
    std::vector<std::string> expected;
    for (const ReadingEvent& e : reading.events) {
        const std::string lower = platform::MakeLower(e.statement);
        if (e.header != "Query" || lower.find("`productos`") == std::string::npos) continue;
        // ALTER TABLE is listed with its table too.
        for (const char* verb : {"create", "insert", "update", "delete", "alter"})
            if (lower.rfind(verb, 0) == 0) expected.push_back(e.statement);
    }
    ASSERT_GT(expected.size(), 200u);

    ScriptedDialogs dialogs;
    ProgramJobServices services;
    std::vector<StructQueryListAll> listed;
    t.frame.onSend = [&](unsigned message) {
        if (message == UWM_ADD_LIST_ROW)
            listed.insert(listed.end(), t.app.resultList.begin(), t.app.resultList.end());
    };
    CRecoverThread job(t.app, *t.engine, services, dialogs);
    job.mainWindow = &t.frame;
    job.databaseName = "cerrajes";
    job.tableName = "productos";
    t.app.kindFlags = {0, 1, 0};
    job.Run();
    ASSERT_EQ(listed.size(), expected.size()) << ::testing::PrintToString(t.LogLines());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].query, platform::Trim(expected[i])) << i;
        EXPECT_EQ(listed[i].recordId, std::to_string(i));
    }
}

// A dump tool's statements reach the log with their comment lines in front:
// the MySQL 5.0.67 log holds "-- Records of config" before the INSERT of the
// table's first row, which is then updated. The row is inserted, and the
// update sees it.
TEST(BinlogStatements, StatementsOpeningWithCommentsAreReplayed) {
    const fs::path logs = FixturesDir() / "binlog/mysql-5.0.67-community-win-statement";
    if (!fs::exists(logs / "mysql-bin.index")) GTEST_SKIP() << "the MySQL 5.0.67 fixtures are absent";
    TestEngine t;
    ScanBinaryLogs(*t.engine, logs / "mysql-bin.index");
    t.app.binaryTablesFlag = 1;
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    {
        CRecoverThread job(t.app, *t.engine, services, dialogs);
        job.mainWindow = &t.frame;
        job.databaseName = "biz";
        job.tableName = "config";
        t.app.kindFlags = {0, 1, 0};
        job.Run();
    }
    std::size_t index = t.app.binaryTables.size();
    for (std::size_t i = 0; i < t.app.binaryTables.size(); ++i)
        if (t.app.binaryTables[i]->tableName == "config") index = i;
    ASSERT_LT(index, t.app.binaryTables.size());

    std::vector<std::string> verbs;
    std::vector<std::vector<std::string>> firstRows, beforeRows;
    auto texts = [](const output::OutputRow& row) {
        std::vector<std::string> out;
        for (const auto& cell : row.cells) out.push_back(cell.IsNull() ? "<null>" : cell.text);
        return out;
    };
    ASSERT_TRUE(output::WalkBinlogTable(
        *t.engine, index, output::WalkDepth::kRows, output::TransactionFilter{},
        [&](const output::OutputTable&, const output::OutputTransaction& tr) {
            verbs.push_back(tr.verb);
            firstRows.push_back(tr.rows.empty() ? std::vector<std::string>{} : texts(tr.rows[0]));
            beforeRows.push_back(tr.before.empty() ? std::vector<std::string>{} : texts(tr.before[0]));
            return true;
        }));
    ASSERT_EQ(verbs, (std::vector<std::string>{"create", "insert", "update", "insert", "insert", "insert"}));
    EXPECT_EQ(firstRows[1], (std::vector<std::string>{"1", "<null>", "4"}));
    EXPECT_EQ(beforeRows[2], (std::vector<std::string>{"1", "<null>", "4"}));
    EXPECT_EQ(firstRows[2], (std::vector<std::string>{"1", "通知", "4"}));
}

}  // namespace
