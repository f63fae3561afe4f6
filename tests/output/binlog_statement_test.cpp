// Statement-based binary logs of a genuine MySQL 5.5 server, with the tables'
// .frm files: the list holds every statement of the table as logged, and the
// saved "Log Transaction" queries are those statements (inserts rebuilt per
// row from the interpreted rows).
#include <gtest/gtest.h>

#include "../binlog/binlog_test_util.h"
#include "binlog/binlog_scan.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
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
        for (const char* verb : {"create", "insert", "update", "delete"})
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

}  // namespace
