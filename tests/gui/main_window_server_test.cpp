// Saving checked tables from the window into the private MariaDB server, as a
// user would: the save-options answer names the server, the program finds
// the server's service (through a systemctl stand-in), connects, creates the
// recovered database and tables and inserts the rows; they are read back.
#include <fstream>

#include "engine/log_engine.h"
#include "main_window_fixture.h"
#include "platform/odbc.h"
#include "platform/settings.h"
#include "server/mysql_services.h"

using namespace mw_test;

namespace {

const char* Env(const char* name) { return std::getenv(name); }

void Write(const fs::path& path, const std::string& text, bool program = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (program) fs::permissions(path, fs::perms::owner_all);
}

struct MainWindowServer : WindowFixture {
    platform::OdbcConnection admin;
    void SetUp() override {
        for (const char* name : {"QUANDREL_TEST_MYSQL_HOST", "QUANDREL_TEST_MYSQL_PORT", "QUANDREL_TEST_MYSQL_USER",
                                 "QUANDREL_TEST_MYSQL_PASSWORD", "QUANDREL_TEST_ODBCSYSINI",
                                 "QUANDREL_TEST_MYSQL_DEFAULTS_FILE", "QUANDREL_TEST_SERVER_SCRIPT",
                                 "QUANDREL_TEST_SERVER_ENV"})
            if (!Env(name)) GTEST_SKIP() << "no private MariaDB test server (" << name << " unset)";
        WindowFixture::SetUp();
        ::setenv("ODBCSYSINI", Env("QUANDREL_TEST_ODBCSYSINI"), 1);
        ::setenv("ODBCINI", (std::string(Env("QUANDREL_TEST_ODBCSYSINI")) + "/odbc.ini").c_str(), 1);
        // The private server as the machine's one MySQL service.
        const std::string script = std::string("bash '") + Env("QUANDREL_TEST_SERVER_SCRIPT") + "' ";
        const std::string envFile = std::string(" '") + Env("QUANDREL_TEST_SERVER_ENV") + "'";
        Write(root / "units/mariadb-quandrel-test.service",
              std::string("[Service]\nExecStart=/usr/sbin/mariadbd --defaults-file=") +
                  Env("QUANDREL_TEST_MYSQL_DEFAULTS_FILE") + "\n");
        Write(root / "status", "#!/bin/sh\n" + script + "status" + envFile + " >/dev/null 2>&1\n", true);
        Write(root / "start", "#!/bin/sh\n" + script + "status" + envFile + " >/dev/null 2>&1 || " + script +
                                  "restart" + envFile + " >/dev/null 2>&1\n", true);
        Write(root / "fake/units", "mariadb-quandrel-test.service\t" + (root / "status").string() + "\t" +
                                       (root / "start").string() + "\n");
        ::setenv("QUANDREL_FAKE_SYSTEMCTL_DIR", (root / "fake").c_str(), 1);
        Write(root / "machine.ini", std::string("[") + kServiceSettingsKey + "]\nUnitFolders=" +
                                        (root / "units").string() + "\nSystemctl=" + QUANDREL_SOURCE_DIR +
                                        "/tests/support/fake-systemctl\n");
        ASSERT_TRUE(admin.Open(platform::BuildConnectionString(
            "MySQL ODBC 8.0 Unicode Driver", Env("QUANDREL_TEST_MYSQL_HOST"),
            static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT"))), Env("QUANDREL_TEST_MYSQL_USER"),
            Env("QUANDREL_TEST_MYSQL_PASSWORD"), "mysql")))
            << admin.LastErrorText();
    }
    void TearDown() override {
        if (admin.IsOpen()) {
            std::vector<platform::OdbcRow> rows;
            (void)admin.Execute("SELECT schema_name FROM information_schema.schemata WHERE schema_name LIKE "
                                "'Binary\\_recovered%'",
                                &rows);
            for (const auto& r : rows) (void)admin.Execute("DROP DATABASE `" + r.at(0).value_or("") + "`");
        }
        ::unsetenv("QUANDREL_FAKE_SYSTEMCTL_DIR");
        WindowFixture::TearDown();
    }
    std::vector<platform::OdbcRow> Query(const std::string& sql) {
        std::vector<platform::OdbcRow> rows;
        EXPECT_TRUE(admin.Execute(sql, &rows)) << sql << "\n" << admin.LastErrorText();
        return rows;
    }
};

}  // namespace

TEST_F(MainWindowServer, SaveWritesTheCheckedTablesIntoTheLiveServer) {
    QUANDREL_NEEDS_FIXTURES();
    const fs::path folder = MakeDataFolder(root / "data", "binlog/mysql-5.0.67-community-win-statement", "",
                                           "frm/mysql-5.0.67-win", "biz");
    prompts.kinds = {0, 1, 0};
    Scan(folder);
    const auto kind = Children(Tree().m_hRoot).at(0);
    const auto tables = Child(Child(Child(kind, "DataBase"), "biz"), "Tables");
    Tree().OnStateIconClick(tables);  // every table unchecked
    Tree().OnStateIconClick(Child(tables, "config"));
    Tree().OnStateIconClick(Child(tables, "member"));

    // The engine does not wait between connection attempts here.
    ServerTimings& t = frame->Engine()->server.m_timings;
    t.checkFirstWait = t.beforeOpen = t.afterOpen = t.beforeReopen = std::chrono::milliseconds(0);
    t.checkPollWait = std::chrono::milliseconds(20);
    t.startPollWait = std::chrono::milliseconds(100);
    frame->Engine()->server.m_defaultOptionFiles = {};

    prompts.saveAs = [](AppState& a) {
        a.saveSettings.saveTarget = 1;
        a.saveSettings.saveMode = 1;
        a.saveSettings.insertFilter = a.saveSettings.deleteFilter = a.saveSettings.updateFilter = 1;
        a.connectionHost = Env("QUANDREL_TEST_MYSQL_HOST");
        a.connectionUser = Env("QUANDREL_TEST_MYSQL_USER");
        a.connectionPassword = Env("QUANDREL_TEST_MYSQL_PASSWORD");
        return 1;
    };
    frame->RunCommand(quandrel::ID_FILE_REPAIR);
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(120000)));
    const auto lines = frame->Output().Lines();
    std::string log;
    for (const auto& l : lines) log += l + "\n";
    for (const auto& [message, title] : prompts.resultBoxes) log += "[" + title + "] " + message + "\n";

    const auto made = Query("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                            "'Binary_recovered_biz' ORDER BY table_name");
    ASSERT_EQ(made.size(), 2u) << log;
    EXPECT_EQ(made[0].at(0).value_or(""), "config");
    EXPECT_EQ(made[1].at(0).value_or(""), "member");
    // member: the logs' own insert of 'asdfasdf' is there.
    const auto rows = Query("SELECT money FROM `Binary_recovered_biz`.`member` WHERE name = 'asdfasdf'");
    EXPECT_FALSE(rows.empty()) << log;
    EXPECT_NE(log.find("Saving Table: member"), std::string::npos) << log;
    EXPECT_EQ(Tree().GetCheck(Child(tables, "member")), quandrel::kUnchecked);
    EXPECT_EQ(Tree().GetCheck(Child(tables, "config")), quandrel::kUnchecked);
    // The password is nowhere in what the window shows.
    EXPECT_EQ(log.find(Env("QUANDREL_TEST_MYSQL_PASSWORD")), std::string::npos);
}
