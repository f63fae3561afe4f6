// The live-server writer against the private MariaDB test server
// (scripts/test-server.sh), reached as the program reaches it: the service is
// found in a folder of unit files, its state and start go through the
// systemctl stand-in, its port comes from its option file, and the save runs
// over ODBC. Rows are read back with SELECT.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "job_fakes.h"
#include "platform/file.h"
#include "platform/odbc.h"
#include "platform/scratch.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "server/create_table.h"
#include "server/live_connection.h"
#include "server/mysql_services.h"
#include "server/recovered_tables.h"
#include "server/row_insert.h"
#include "server/data_folder_logs.h"
#include "binlog/binlog_index.h"
#include <algorithm>
#include "genlog/general_log.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "output/output_rows.h"
#include <unistd.h>
#include "server/server_save_job.h"
#include "engine/recover_thread.h"
#include "genlog/genlog_records.h"
#include "schema/table_info.h"

namespace {

namespace fs = std::filesystem;
using platform::OdbcConnection;
using platform::OdbcRow;

// An empty variable counts as unset, so callers need a single null test. The pointer belongs to
// the environment and is not to be freed.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Creates missing parent folders, then replaces the file's contents. The temporary stream is
// closed at the end of the statement, so a program started right afterwards finds the whole text.
// ServerSave has a static Write of its own that hides this one within its tests.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void WriteProgram(const fs::path& path, const std::string& body) {
    Write(path, "#!/usr/bin/env bash\n" + body + "\n");
    // A new file has no execute bit; this sets read, write and execute for the owner and clears
    // the rest.
    fs::permissions(path, fs::perms::owner_all);
}

constexpr const char* kUnit = "quandrel-mariadb.service";
constexpr const char* kStuckUnit = "quandrel-stuck-mariadb.service";

// Names, sizes, modes, times and contents of everything below the folder.
std::string FolderDigest(const fs::path& folder) {
    std::vector<std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string line = e.path().string() + " " + std::to_string(static_cast<int>(e.status().permissions()));
        if (e.is_regular_file()) {
            std::string bytes;
            EXPECT_TRUE(platform::ReadWholeFile(e.path(), bytes));
            // The time of the last write is part of the line, so a file rewritten with the very
            // same bytes still changes the digest.
            line += " " + std::to_string(std::hash<std::string>{}(bytes)) + " " +
                    std::to_string(fs::last_write_time(e.path()).time_since_epoch().count());
        }
        lines.push_back(line);
    }
    // The iterator's order is unspecified, so the lines are sorted to make two digests comparable.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class ServerEnvironment : public ::testing::Test {
  protected:
    void SetUp() override {
        // The names listed here are used below without another check, and building a std::string
        // from a null pointer is undefined, so the test has to be skipped before any of them is
        // read. The message gives the first one that is missing.
        for (const char* name : {"QUANDREL_TEST_MYSQL_HOST", "QUANDREL_TEST_MYSQL_PORT", "QUANDREL_TEST_MYSQL_USER",
                                 "QUANDREL_TEST_MYSQL_PASSWORD", "QUANDREL_TEST_ODBCSYSINI",
                                 "QUANDREL_TEST_MYSQL_DEFAULTS_FILE", "QUANDREL_TEST_SERVER_SCRIPT",
                                 "QUANDREL_TEST_SERVER_ENV"})
            if (!Env(name))
                GTEST_SKIP() << "no private MariaDB test server (" << name
                             << " unset; ./test.sh starts one, or scripts/test-server.sh start)";
        password_ = Env("QUANDREL_TEST_MYSQL_PASSWORD");
        // A derived suite that wants other drivers sets odbcFolder_ before calling this SetUp. The
        // three variables must be exported before the first ODBC call, which is admin_.Open at the
        // end, because the driver manager reads the folder's name once per process.
        const fs::path odbcFolder =
            odbcFolder_.empty() ? fs::path(Env("QUANDREL_TEST_ODBCSYSINI")) : odbcFolder_;
        ::setenv("ODBCSYSINI", odbcFolder.c_str(), 1);
        ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
        ::setenv("ODBCINI", (odbcFolder / "odbc.ini").c_str(), 1);

        // The server as a systemd unit, and a unit that never comes up.
        const fs::path units = scratch_ / "units";
        // The unit carries neither port nor data folder, just the option file on its ExecStart
        // line; the tests that expect a port or a data folder rely on that file being followed.
        Write(units / kUnit, std::string("[Unit]\nDescription=private test server\n[Service]\nExecStart=/usr/sbin/mariadbd "
                                         "--defaults-file=") + Env("QUANDREL_TEST_MYSQL_DEFAULTS_FILE") + "\n");
        // The stuck unit lies in a folder of its own, so a search of "units" finds one service and
        // a test has to ask for "stuck-units" by name.
        Write(scratch_ / "stuck-units" / kStuckUnit, "[Service]\nExecStart=/usr/sbin/mariadbd --defaults-file=" +
                                                         (scratch_ / "stuck.cnf").string() + "\n");
        Write(scratch_ / "stuck.cnf", "[mysqld]\nport=1\n");
        // Both paths are put in single quotes so that a space in them does not split the command.
        // The status program then reads: bash 'script' status 'env file', with its output thrown
        // away so that just the exit code counts.
        const std::string script = std::string("bash '") + Env("QUANDREL_TEST_SERVER_SCRIPT") + "' ";
        const std::string envFile = std::string(" '") + Env("QUANDREL_TEST_SERVER_ENV") + "'";
        WriteProgram(scratch_ / "status", script + "status" + envFile + " >/dev/null 2>&1");
        // Asks for the state first and restarts when that fails, so a start request for a running
        // server leaves it and its connections alone.
        WriteProgram(scratch_ / "start", script + "status" + envFile + " >/dev/null 2>&1 || " + script + "restart" +
                                             envFile + " >/dev/null 2>&1");
        // Two programs with a fixed answer. The stuck unit uses "no" for its state and "yes" for
        // its start: the start is reported as done, yet the service is not seen running.
        WriteProgram(scratch_ / "no", "exit 1");
        WriteProgram(scratch_ / "yes", "exit 0");
        // One line for each unit, with three fields parted by tabs: the unit's name, the program
        // that tells its state and the program that starts it.
        Write(scratch_ / "units.tsv", std::string(kUnit) + "\t" + (scratch_ / "status").string() + "\t" +
                                          (scratch_ / "start").string() + "\n" + kStuckUnit + "\t" +
                                          (scratch_ / "no").string() + "\t" + (scratch_ / "yes").string() + "\n");
        fs::create_directories(scratch_ / "fake");
        fs::copy_file(scratch_ / "units.tsv", scratch_ / "fake/units");
        ::setenv("QUANDREL_FAKE_SYSTEMCTL_DIR", (scratch_ / "fake").c_str(), 1);
        // This writes the machine settings, so it comes after the unit folders exist. Tests that
        // need another systemctl or unit folder call it again.
        UseSystemctl(fs::path(QUANDREL_SOURCE_DIR) / "tests/support/fake-systemctl");
        // Settings of the user go to a file in the scratch folder, so a run neither reads nor
        // changes the profile of whoever runs the tests.
        platform::Settings::SetUserIniPath(scratch_ / "profile.ini");

        // The host is given without a port here; tests of a typed port put "host:port" in its
        // place.
        app_.connectionHost = Env("QUANDREL_TEST_MYSQL_HOST");
        app_.connectionUser = Env("QUANDREL_TEST_MYSQL_USER");
        app_.connectionPassword = password_;
        // The engine reports through this frame, and LogText reads the collected lines back from
        // it.
        engine_.m_mainWindow = &frame_;
        ServerTimings& t = engine_.server.m_timings;
        // The fixed pauses around the check and the connection drop to zero and the two poll
        // intervals to 20 and 100 ms. Polls keep a short wait so that a server which is just
        // starting is given time between two looks.
        t.checkFirstWait = t.beforeOpen = t.afterOpen = t.beforeReopen = std::chrono::milliseconds(0);
        t.checkPollWait = std::chrono::milliseconds(20);
        t.startPollWait = std::chrono::milliseconds(100);
        // The list of default option files is emptied, so options of the machine that runs the
        // tests do not mix with those of the file the unit names.
        engine_.server.m_defaultOptionFiles = {};
        // A failed assertion here is fatal: it leaves SetUp and the test body is not run. Derived
        // SetUps have to ask for that themselves before they go on, because the return leaves this
        // function alone.
        ASSERT_TRUE(admin_.Open(platform::BuildConnectionString(
            adminDriver_, Env("QUANDREL_TEST_MYSQL_HOST"),
            static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT"))),
            Env("QUANDREL_TEST_MYSQL_USER"), password_, "mysql")))
            << admin_.LastErrorText();
    }

    // Runs after a skipped SetUp as well, so the port variable is checked before it is used. The
    // probe comes before the restart, which is therefore paid for only by tests that left the
    // server down.
    void TearDown() override {
        // A test that stopped the server leaves it running again.
        if (Env("QUANDREL_TEST_MYSQL_PORT") &&
            !platform::ProbeTcpPort("127.0.0.1", static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT")))))
            (void)std::system(Env("QUANDREL_TEST_MYSQL_RESTART_CMD"));
        // The settings paths are static and outlive the fixture. Left as they are, they would
        // point the next test of the process at a scratch folder of this one.
        platform::Settings::SetMachineIniPath({});
        platform::Settings::SetUserIniPath({});
        ::unsetenv("QUANDREL_FAKE_SYSTEMCTL_DIR");
    }

    // Rewrites machine.ini as a whole, so a second call replaces both the unit folder and the
    // systemctl of the first. The units argument is a folder name below the scratch folder, not a
    // full path.
    void UseSystemctl(const fs::path& systemctl, const char* units = "units") {
        Write(scratch_ / "machine.ini", std::string("[") + kServiceSettingsKey + "]\nUnitFolders=" +
                                            (scratch_ / units).string() + "\nSystemctl=" + systemctl.string() + "\n");
        platform::Settings::SetMachineIniPath(scratch_ / "machine.ini");
    }

    // A failed statement is recorded but does not end the test, and the caller gets what rows
    // there are. Callers that index into the result therefore check its size first or use at(),
    // unless the statement is sure to give a row.
    std::vector<OdbcRow> Query(const std::string& sql) {
        std::vector<OdbcRow> rows;
        EXPECT_TRUE(admin_.Execute(sql, &rows)) << sql << "\n" << admin_.LastErrorText();
        return rows;
    }

    // Puts a line end after each log line, so an expected text that ends in "\n" also checks where
    // the line stops, and one with "\n" inside checks that two lines follow each other. The log
    // covers the whole test, not just the last save.
    std::string LogText() const {
        std::string out;
        for (const auto& l : frame_.LogLines()) out += l + "\n";
        return out;
    }

    // Every text the run left where a user or another program could read it.
    void ExpectPasswordNowhere() {
        // Gathers the log, the message text, the texts and titles of the result boxes and the
        // contents of the files in the scratch folder, then searches them in one go. Files that
        // cannot be read are passed over.
        std::string everything = LogText() + app_.messageText;
        for (const auto& box : dialogs_.resultBoxes) everything += box.first + box.second;
        for (const auto& e : fs::recursive_directory_iterator(scratch_.path())) {
            std::string bytes;
            if (e.is_regular_file() && platform::ReadWholeFile(e.path(), bytes)) everything += bytes;
        }
        // The search means something because Env refuses an empty password: an empty text would be
        // found at position 0 in anything.
        EXPECT_EQ(everything.find(password_), std::string::npos);
    }

    platform_test::ScratchFolder scratch_;
    // The driver manager's folder (ODBCSYSINI): the test server's own unless
    // a suite sets another before SetUp.
    fs::path odbcFolder_;
    // The driver of the test's own connection, not of the save. A suite that sets another
    // odbcFolder_ must name a driver which that folder registers.
    std::string adminDriver_ = "MySQL ODBC 8.0 Unicode Driver";
    std::string password_;
    // Members are built in the order of their declaration, so app_ has to stand before engine_ and
    // frame_, which are constructed from it.
    AppState app_;
    CLogEngine engine_{app_};
    RecordingFrameLink frame_{app_};
    ScriptedDialogs dialogs_;
    OdbcConnection admin_;
};

// Follows the search from unit file to option file: the unit gives the name, and the option file
// it points to gives port and data folder. The start at the end is asked for a service already
// running and must report success.
TEST_F(ServerEnvironment, ServiceIsFoundByItsUnitAndItsPortComesFromItsOptionFile) {
    engine_.server.m_services = FindMySqlServices({});
    // A second service would make the choice below ambiguous, so the test stops here if the folder
    // gives more or fewer than one.
    ASSERT_EQ(engine_.server.m_services.size(), 1u);
    ASSERT_EQ(FindServerInstance(engine_, dialogs_), 1);
    EXPECT_EQ(engine_.server.m_currentService.serviceName, kUnit);
    EXPECT_EQ(engine_.server.m_serviceStopped, 0);
    EXPECT_EQ(engine_.server.m_currentService.port, Env("QUANDREL_TEST_MYSQL_PORT"));
    EXPECT_EQ(engine_.server.m_currentService.dataFolder, fs::path(Env("QUANDREL_TEST_MYSQL_DATADIR")).string());
    EXPECT_EQ(StartMySqlService(engine_), 1);
    EXPECT_EQ(ReadMySqlDataLocations(engine_.server.m_services).front(), Env("QUANDREL_TEST_MYSQL_DATADIR"));
}

TEST_F(ServerEnvironment, StopEndsThePollOfAServiceThatNeverRuns) {
    UseSystemctl(fs::path(QUANDREL_SOURCE_DIR) / "tests/support/fake-systemctl", "stuck-units");
    engine_.server.m_services = FindMySqlServices({});
    engine_.server.m_currentService = engine_.server.m_services.back();
    ASSERT_EQ(engine_.server.m_currentService.serviceName, kStuckUnit);
    engine_.server.m_currentService.port = "1";
    engine_.server.m_serviceStopped = 1;
    // The wait is one second and the flag is raised after 600 ms, so the stop is meant to arrive
    // while a wait is under way and not between two of them.
    engine_.server.m_timings.startPollWait = std::chrono::seconds(1);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        app_.stopFlag = 1;
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(StartMySqlService(engine_), 0);
    // The thread uses app_ through a reference, so it is joined before the test can end. Its 600
    // ms are part of the time measured below.
    stopper.join();
    // A wide bound for slow machines: it tells a poll that was ended by the flag from one that ran
    // on.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(ServerEnvironment, WithoutSystemdThePortDecidesAndTheLogSaysSo) {
    // That folder exists only where systemd is the running init system. The test uses the real
    // systemctl, so on such a machine it would ask about real services.
    if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "this machine runs systemd";
    UseSystemctl("/usr/bin/systemctl");
    engine_.server.m_services = FindMySqlServices({});
    ASSERT_EQ(FindServerInstance(engine_, dialogs_), 1);
    // With no systemctl answer to go by, the state comes from the server's port, which answers
    // here, so the service counts as running.
    EXPECT_EQ(engine_.server.m_serviceStopped, 0);
    EXPECT_NE(LogText().find("systemd is not running on this machine"), std::string::npos) << LogText();
}

TEST_F(ServerEnvironment, AStoppedServiceIsStartedThroughSystemctlAndTheSaveConnects) {
    ASSERT_EQ(std::system(Env("QUANDREL_TEST_MYSQL_SHUTDOWN_CMD")), 0);
    // The shutdown has cut this connection off. The rest of the test needs no query, so it is not
    // opened again.
    admin_.Close();

    // Its data folder at rest is surveyed as a scan would, and left as it was.
    const fs::path data = Env("QUANDREL_TEST_MYSQL_DATADIR");
    // Taken while the server is down; a running server writes to these files by itself and the two
    // digests could differ without the survey's doing.
    const std::string before = FolderDigest(data);
    {
        // The survey gets a state and an engine of its own, so the files it finds do not become
        // input of the save that follows on app_ and engine_.
        AppState app;
        app.dataFolder = data;
        CLogEngine engine(app);
        FindDataFolderLogs(engine, data / "ib_logfile0");
        EXPECT_EQ(app.foundFiles[kRedo], (std::vector<fs::path>{data / "ib_logfile0"}));
        EXPECT_EQ(app.foundFiles[kBinary], ListBinaryLogFiles(data / "mysql-bin.index"));
        // Two empty lists would satisfy the comparison above, so the list is also required to hold
        // something.
        EXPECT_FALSE(app.foundFiles[kBinary].empty());
        EXPECT_EQ(engine.m_binaryLogName, (data / "mysql-bin").string() + ".00000(BINARY LOGS)");
        EXPECT_EQ(app.serverMajorVersion, 5);
        EXPECT_TRUE(app.foundFiles[kGeneral].empty());  // the test server keeps it outside
    }
    EXPECT_EQ(FolderDigest(data), before);

    // One check is enough to learn that the server is down; more would add waiting before the
    // start.
    engine_.server.m_timings.checkPolls = 1;
    EXPECT_EQ(SaveToServer(engine_, dialogs_), 1) << LogText();
    EXPECT_EQ(engine_.server.m_driverChoice, 1);
    EXPECT_EQ(engine_.server.m_port, static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT"))));
    EXPECT_TRUE(dialogs_.resultBoxes.empty());
    std::string calls;
    ASSERT_TRUE(platform::ReadWholeFile(scratch_ / "fake/calls.log", calls));
    EXPECT_NE(calls.find(std::string("--no-ask-password\nstart\n--\n") + kUnit + "\n"), std::string::npos) << calls;
    ExpectPasswordNowhere();
}

// A loopback port nothing listens on.
unsigned ClosedPort() {
    // Goes down from 39999 to 30001 and takes the first port that does not answer within 200 ms.
    // The result 0 means that none was free, so callers that depend on the port test for it.
    for (unsigned port = 39999; port > 30000; --port)
        if (!platform::ProbeTcpPort("127.0.0.1", port, std::chrono::milliseconds(200))) return port;
    return 0;
}

// The driver manager as Debian's odbc-mariadb package leaves it: only the
// entries that package registers ("MariaDB Unicode"), none of the four MySQL
// names. The driver manager reads the folder's name once per process, so
// each test runs where no other test of the process used ODBC before (ctest
// runs every test on its own) and is skipped otherwise.
fs::path WriteDebianOdbcinst(const fs::path& folder) {
    // The package's own template is used when this machine has it; otherwise the text below stands
    // in, with the same driver name. The empty odbc.ini means that no data source is defined. The
    // folder is returned so that it can be assigned straight to odbcFolder_.
    std::string text;
    if (!platform::ReadWholeFile("/usr/share/odbc-mariadb/odbcinst.ini.template", text))
        text =
            "[MariaDB Unicode]\nDriver      = libmaodbc.so\nDescription = MariaDB "
            "Connector/ODBC(Unicode)\n"
            "Threading   = 0\n";
    Write(folder / "odbcinst.ini", text);
    Write(folder / "odbc.ini", "");
    return folder;
}

// Compares the whole list, so one more driver, or another one, gives false. That is how a test
// notices that the driver manager had already read a different folder in this process.
bool DriverManagerReadsDebianOdbcinst() {
    std::vector<std::string> names;
    for (const auto& d : platform::InstalledOdbcDrivers()) names.push_back(d.name);
    return names == std::vector<std::string>{"MariaDB Unicode"};
}

constexpr const char* kReadAnotherOdbcinst =
    "this process read another odbcinst.ini first; run the test on its own (as ctest does)";

// The server tests again with the one driver Debian registers. The folder and the driver name are
// set before the base SetUp, which exports the folder to the environment and opens admin_ with
// that name.
class DebianOdbcServer : public ServerEnvironment {
  protected:
    void SetUp() override {
        odbcFolder_ = WriteDebianOdbcinst(scratch_ / "debian-odbc");
        adminDriver_ = "MariaDB Unicode";
        ServerEnvironment::SetUp();
        // A skip or fatal failure in the base SetUp returns to this point and not to the test
        // runner; going on would use a fixture that is half set up.
        if (IsSkipped() || HasFatalFailure()) return;
        if (!DriverManagerReadsDebianOdbcinst()) GTEST_SKIP() << kReadAnotherOdbcinst;
    }
};

// Three saves in a row with one engine: the right password, a wrong one, and a port nobody listens
// on. The result boxes add up, so the second save is checked at index 0 and the third at index 1.
TEST_F(DebianOdbcServer, ATypedPortIsUsedAsTypedAndFailuresSayWhatHappened) {
    // No unit of this machine is set up for the test server's port; the
    // stuck unit must not be started for it.
    UseSystemctl(fs::path(QUANDREL_SOURCE_DIR) / "tests/support/fake-systemctl", "stuck-units");
    const std::string typed =
        std::string(Env("QUANDREL_TEST_MYSQL_HOST")) + ":" + Env("QUANDREL_TEST_MYSQL_PORT");
    app_.connectionHost = typed;
    // Succeeds although the stuck unit could never come up, because the typed port belongs to no
    // unit in the folder and so no service is waited for.
    EXPECT_EQ(SaveToServer(engine_, dialogs_), 1) << LogText();
    EXPECT_TRUE(dialogs_.resultBoxes.empty());
    EXPECT_EQ(engine_.server.m_driverName, "MariaDB Unicode");
    EXPECT_EQ(engine_.server.m_port,
              static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT"))));
    EXPECT_NE(LogText().find("No service of this machine is set up for port " +
                             std::string(Env("QUANDREL_TEST_MYSQL_PORT")) + "; the server at " +
                             typed + " is used as it runs, and no service is started."),
              std::string::npos)
        << LogText();

    // A wrong password and a closed port each say what happened.
    app_.connectionPassword = password_ + "-wrong";
    EXPECT_EQ(SaveToServer(engine_, dialogs_), 0);
    ASSERT_EQ(dialogs_.resultBoxes.size(), 1u);
    // rfind with position 0 can match at the start only, so a result of 0 means "begins with". The
    // text after "Description : " comes from the driver and is left open.
    EXPECT_EQ(dialogs_.resultBoxes[0].first.rfind(
                  "Unable to establish the connection.\n\nThe server at " + typed +
                      " refused the login of user \"" + app_.connectionUser +
                      "\" (native error 1045, SQLSTATE 28000).\n\nDescription : ",
                  0),
              0u)
        << dialogs_.resultBoxes[0].first;
    EXPECT_EQ(dialogs_.resultBoxes[0].second, "Error");

    const unsigned closed = ClosedPort();
    // Port 0 would say that no closed port was found, and the message checked below would then
    // mean nothing.
    ASSERT_NE(closed, 0u);
    // The right password is put back so that the closed port is the one thing wrong in this save.
    app_.connectionPassword = password_;
    app_.connectionHost = "127.0.0.1:" + std::to_string(closed);
    EXPECT_EQ(SaveToServer(engine_, dialogs_), 0);
    ASSERT_EQ(dialogs_.resultBoxes.size(), 2u);
    EXPECT_EQ(dialogs_.resultBoxes[1].first.rfind(
                  "Unable to establish the connection.\n\nThe server could not be "
                  "reached at 127.0.0.1:" +
                      std::to_string(closed) + " (native error 2002, SQLSTATE HY000).",
                  0),
              0u)
        << dialogs_.resultBoxes[1].first;
    std::string calls;
    (void)platform::ReadWholeFile(scratch_ / "fake/calls.log", calls);
    EXPECT_EQ(calls.find("start"), std::string::npos) << calls;
    ExpectPasswordNowhere();
}

// Uses no fixture because it needs no server: an empty odbcinst.ini leaves the driver manager
// without a driver, so the save has to end before a connection is made.
TEST(NoOdbcDriver, TheBoxNamesTheDriversTriedAndThePackageToInstall) {
    platform_test::ScratchFolder scratch;
    Write(scratch / "odbcinst.ini", "");
    ::setenv("ODBCSYSINI", scratch.path().c_str(), 1);
    ::setenv("ODBCINSTINI", "odbcinst.ini", 1);
    // The driver manager may have read another folder earlier in this process. Drivers would then
    // be present and the case tested here would not arise.
    if (!platform::InstalledOdbcDrivers().empty())
        GTEST_SKIP() << "this process read another odbcinst.ini first; run the test on its own (as "
                        "ctest does)";
    // No unit folder: nothing of this machine is looked at.
    Write(scratch / "machine.ini", std::string("[") + kServiceSettingsKey +
                                       "]\nUnitFolders=" + (scratch / "units").string() + "\n");
    platform::Settings::SetMachineIniPath(scratch / "machine.ini");
    AppState app;
    CLogEngine engine(app);
    RecordingFrameLink frame(app);
    ScriptedDialogs dialogs;
    engine.m_mainWindow = &frame;
    engine.server.m_timings.beforeOpen = engine.server.m_timings.afterOpen =
        std::chrono::milliseconds(0);
    // A closed port makes sure that no real server answers, even on a machine that has one.
    app.connectionHost = "127.0.0.1:" + std::to_string(ClosedPort());
    app.connectionUser = "root";
    app.connectionPassword = "unused-password";
    EXPECT_EQ(SaveToServer(engine, dialogs), 0);
    ASSERT_EQ(dialogs.resultBoxes.size(), 1u);
    // Names the four drivers in the order the message gives them, followed by the package to
    // install, so the user learns both what was tried and what is lacking.
    EXPECT_NE(dialogs.resultBoxes[0].first.find(
                  "No MySQL or MariaDB ODBC driver could be opened. Drivers tried: "
                  "\"MySQL ODBC 5.1 Driver\", \"MySQL ODBC 5.3 Unicode Driver\", "
                  "\"MySQL ODBC 5.2 Unicode Driver\", \"MySQL ODBC 8.0 Unicode "
                  "Driver\". Install the package odbc-mariadb"),
              std::string::npos)
        << dialogs.resultBoxes[0].first;
    // There is no TearDown to do this for a plain TEST, and the path is shared by the whole
    // process.
    platform::Settings::SetMachineIniPath({});
}

// The counterpart of a typed port that no unit uses: here the port is the one in the option file
// of kUnit, so typing it selects that service, and the stopped server is started before the save
// connects.
TEST_F(ServerEnvironment, ATypedPortOfAnInstalledServiceStartsThatService) {
    ASSERT_EQ(std::system(Env("QUANDREL_TEST_MYSQL_SHUTDOWN_CMD")), 0);
    admin_.Close();
    engine_.server.m_timings.checkPolls = 1;
    app_.connectionHost = std::string("localhost:") + Env("QUANDREL_TEST_MYSQL_PORT");
    EXPECT_EQ(SaveToServer(engine_, dialogs_), 1) << LogText();
    EXPECT_EQ(engine_.server.m_currentService.serviceName, kUnit);
    std::string calls;
    ASSERT_TRUE(platform::ReadWholeFile(scratch_ / "fake/calls.log", calls));
    EXPECT_NE(calls.find(std::string("--no-ask-password\nstart\n--\n") + kUnit + "\n"),
              std::string::npos)
        << calls;
}

TEST_F(ServerEnvironment, AnEmptyHostOrUserIsRefusedBeforeAnyConnection) {
    // The host and password are left valid, so the refusal can be put down to the empty user name.
    app_.connectionUser.clear();
    EXPECT_EQ(SaveToServer(engine_, dialogs_), 0);
    ASSERT_EQ(dialogs_.resultBoxes.size(), 1u);
    EXPECT_EQ(dialogs_.resultBoxes.back().first, "Unable to create connection. Please verify login information.");
}

// Saves of recovered tables, read back with SELECT.
class ServerSave : public ServerEnvironment {
  protected:
    // Adds two things to the running server: a clean start without recovered databases, and a hook
    // in place of the output's own walk. For each table the save gives the hook its kind and
    // index; a general table goes on to onGeneralTable, while tables of other kinds are created
    // but get no rows.
    void SetUp() override {
        ServerEnvironment::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        DropRecovered();
        engine_.server.m_saveTableRows = [this](CLogEngine& e, int kind, std::size_t index) {
            if (kind == kGeneral && onGeneralTable) onGeneralTable(e, *app_.generalTables[index]);
        };
    }
    // A test may have closed admin_, and a skipped one has not opened it, so the cleanup is tied
    // to an open connection. It runs before the base TearDown because that one drops the settings
    // and may restart the server.
    void TearDown() override {
        if (admin_.IsOpen()) {
            (void)admin_.Execute("SET GLOBAL sql_mode = DEFAULT");
            DropRecovered();
        }
        ServerEnvironment::TearDown();
    }

    // An underscore in LIKE stands for any one character, so it is escaped to mean itself. The
    // names are read in full before the first DROP runs on the same connection.
    void DropRecovered() {
        for (const OdbcRow& row : Query("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
                                        "'%\\_recovered\\_%'"))
            EXPECT_TRUE(admin_.Execute("DROP DATABASE " + QuoteName(*row[0]))) << admin_.LastErrorText();
    }

    // Describes a table of six columns as a scan of the general log would. The lists run in
    // parallel: index 1 is title, varchar, 200, NULL, default NULL. The returned reference stays
    // good when more tables are added, because the vector holds pointers, and ends when
    // generalTables is cleared.
    GeneralLogInfo& AddGeneralTable(const std::string& database, const std::string& table) {
        auto t = std::make_unique<GeneralLogInfo>();
        t->databaseName = database;
        t->tableName = table;
        t->columnNames = {"id", "title", "body", "note", "at", "kind"};
        t->columnTypes = {"int", "varchar", "longblob", "text", "datetime", "enum"};
        t->columnLengths = {"11", "200", "", "", "", ""};
        t->columnNullTexts = {"NOT NULL", "NULL", "NULL", "NULL", "NULL", "NULL"};
        t->columnDefaultKinds = {kDefaultNone, kDefaultNull, kDefaultNone, kDefaultNone, kDefaultNone, kDefaultNone};
        // The members of the enum are kept apart from the column lists and are tied to the column
        // by database, table and column name. One of them holds a quote, so the CREATE TABLE text
        // has to escape it.
        TableDefinitionNode& members = engine_.m_tableDefinitions.Append();
        members.databaseName = database;
        members.tableName = table;
        members.columnName = "kind";
        members.members = {"a", "b'c"};
        app_.generalTables.push_back(std::move(t));
        // A selection is written as table first, then database, the reverse of this function's
        // parameters.
        app_.selections[kGeneral].push_back({table, database});
        app_.kindFlags[kGeneral] = 1;
        return *app_.generalTables.back();
    }

    // Hands the rows of one statement to the writer as the interpreter leaves them.
    static std::size_t Write(CLogEngine& e, const GeneralLogInfo& t, const char* verb,
                             const std::vector<std::optional<std::string>>& before,
                             const std::vector<std::optional<std::string>>& after = {}) {
        // Values come in one flat list, cut into rows by the number of columns: twelve values for
        // six columns are two rows. The return value is the number of rows that reached the
        // server, so an update with one row before and one after gives 2.
        e.server.m_columnNames = t.columnNames;
        e.server.m_columnTypes = t.columnTypes;
        InterpreterLists& lists = e.interpreter.m_general;
        // The lists belong to the engine and keep their contents between calls, so the rows of the
        // statement before are removed first.
        lists.ClearRows();
        for (const auto& v : before) {
            // A null is stored as the text NULL with its flag set to 1. A real text "NULL" looks
            // the same in the values and has the flag 0, so the flag decides.
            lists.affectedValues.push_back(v.value_or("NULL"));
            lists.affectedNulls.push_back(v ? 0 : 1);
        }
        for (const auto& v : after) {
            lists.newValues.push_back(v.value_or("NULL"));
            lists.newNulls.push_back(v ? 0 : 1);
        }
        return ExecuteRecoveredStatement(e, verb, t.columnNames.size());
    }

    // Names and row counts of the server's own schema. Taken before and after a save, they show a
    // table or row that was written there by mistake; a missing count is shown as empty text.
    std::vector<std::string> MysqlSchemaTables() {
        std::vector<std::string> out;
        for (const OdbcRow& r : Query("SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE "
                                      "TABLE_SCHEMA = 'mysql' ORDER BY TABLE_NAME"))
            out.push_back(r[0].value_or("") + ":" + r[1].value_or(""));
        return out;
    }

    // Scans the server's general log and saves its table `source`.items into
    // the server in "Log Transaction" mode, through the output's own walk.
    bool SaveGeneralItems(const std::string& source) {
        // Puts the program's state as a save from the window would need it: one log, one selected
        // table, the server as target and the three row filters on. The scan comes first because
        // it finds the tables, and the selection is set afterwards.
        app_.foundFiles[kGeneral] = {Env("QUANDREL_TEST_MYSQL_GENERAL_LOG")};
        ScanGeneralLog(engine_);
        app_.selections[kGeneral] = {{"items", source}};
        app_.kindFlags[kGeneral] = 1;
        app_.saveSettings.saveTarget = 1;
        app_.saveSettings.saveMode = 1;
        app_.saveSettings.insertFilter = app_.saveSettings.updateFilter =
            app_.saveSettings.deleteFilter = 1;
        app_.savingFlag = 1;
        app_.failureCount = 0;
        RecordingServices services;
        CRecoverThread job(app_, engine_, services, dialogs_);
        // Takes away the hook that SetUp installed, so the rows come from the general log itself
        // and not from onGeneralTable.
        engine_.server.m_saveTableRows = nullptr;  // the program's own: the output's walk
        return SaveToServerRoad(job, engine_);
    }

    // Empty unless a test sets it; the hook checks for that, and the tables are then created
    // without rows.
    std::function<void(CLogEngine&, const GeneralLogInfo&)> onGeneralTable;
};

using Row = std::vector<std::optional<std::string>>;

// The hard case for quoting: table, column and enum names with quote marks and a backslash, and a
// blob of each possible byte, saved once under each of two SQL modes. Recovered databases already
// in the server also force the save to find a free name.
TEST_F(ServerSave, RowsAndHostileNamesRoundTripInEitherSqlMode) {
    std::string allBytes;
    // Holds the 256 byte values from 0 to 255, so the zero byte, both quotes and the backslash are
    // among them.
    for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
    const Row first = {"1", "O'Brien \\ \"q\" \xc3\xa9\xe2\x82\xac", allBytes, std::nullopt, "2001-02-03 04:05:06", "b'c"};
    // Sets things that are easily mixed up side by side: an empty text, an empty blob, the word
    // NULL as text, and true nulls.
    const Row second = {"2", "", "", "NULL", std::nullopt, std::nullopt};
    Row secondAfter = second;
    secondAfter[1] = "after";
    const std::string hostileTable = "o`r'd\"er\\s \xc3\xa9";
    // Exactly 64 characters, the longest table name the server takes.
    const std::string longTable(64, 't');

    // In the second mode a backslash is an ordinary character and double quotes enclose names, so
    // escaping written for the default mode would change values or break statements there.
    for (const char* mode : {"DEFAULT", "'NO_BACKSLASH_ESCAPES,ANSI_QUOTES'"}) {
        SCOPED_TRACE(mode);
        DropRecovered();
        ASSERT_TRUE(admin_.Execute(std::string("SET GLOBAL sql_mode = ") + mode)) << admin_.LastErrorText();
        // These two take the first names the save would choose for shop. With Redo_recovered_shop
        // and Redo_recovered_1_shop in use, the tables must land in Redo_recovered_2_shop.
        ASSERT_TRUE(admin_.Execute("CREATE DATABASE Redo_recovered_shop"));
        ASSERT_TRUE(admin_.Execute("CREATE DATABASE Redo_recovered_1_shop"));
        const std::vector<std::string> mysqlBefore = MysqlSchemaTables();
        app_.redoTables.clear();
        app_.generalTables.clear();
        app_.selections = {};
        // The third entry belongs to SYS, and the checks below expect it neither in the server nor
        // in the log.
        for (const auto& [database, table] : std::vector<std::pair<std::string, std::string>>{
                 {"shop", hostileTable}, {"shop", longTable}, {"SYS", "skipped"}}) {
            auto t = std::make_unique<TableInfo>();
            t->databaseName = database;
            t->tableName = table;
            t->selected = 1;
            ColumnInfo& c = t->AddColumnInfo();
            // The column name has a backtick, a quote and a backslash, so the quoting of column
            // names is tested along with that of tables.
            c.name = "c`ol'\\";
            c.typeName = "int";
            c.length = 11;
            c.nullText = "NOT NULL";
            c.defaultText = "0";
            c.typeCode = 3;
            t->columnCount = 1;
            app_.redoTables.push_back(std::move(t));
        }
        AddGeneralTable("blog", "posts");
        onGeneralTable = [&](CLogEngine& e, const GeneralLogInfo& t) {
            // Joins two rows of six values into one list, so a single insert call carries both.
            Row both = first;
            both.insert(both.end(), second.begin(), second.end());
            EXPECT_EQ(Write(e, t, "insert", both), 2u);
            EXPECT_EQ(Write(e, t, "update", second, secondAfter), 2u);  // after, then before
            EXPECT_EQ(Write(e, t, "delete", first), 1u);
        };
        // Set anew for each pass, so that a pass does not depend on what the save before left in
        // the field.
        app_.connectionPassword = password_;
        app_.failureCount = 0;

        ASSERT_EQ(SaveToServer(engine_, dialogs_), 1) << LogText();
        EXPECT_EQ(app_.failureCount.load(), 0) << LogText();

        // Two databases in the order of their names: one for the general table and one shared by
        // both shop tables. The two empty databases made above do not show, as they hold no table.
        EXPECT_EQ(Query("SELECT TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA LIKE "
                        "'%\\_recovered\\_%' ORDER BY TABLE_SCHEMA, TABLE_NAME"),
                  (std::vector<OdbcRow>{{"General_recovered_blog", "posts"},
                                        {"Redo_recovered_2_shop", hostileTable},
                                        {"Redo_recovered_2_shop", longTable}}));
        EXPECT_EQ(Query("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                        "'Redo_recovered_2_shop' AND TABLE_NAME = 't" + std::string(63, 't') + "'"),
                  (std::vector<OdbcRow>{{"c`ol'\\"}}));
        // Five rows in the order they were written: two from the insert, the update's row after
        // and before, and the deleted row. They also make up the total of 5 in the log.
        EXPECT_EQ(Query("SELECT id, title, body, note, DATE_FORMAT(at, '%Y-%m-%d %H:%i:%s'), kind "
                        "FROM `General_recovered_blog`.`posts`"),
                  (std::vector<OdbcRow>{first, second, secondAfter, second, first}));
        const std::string log = LogText();
        EXPECT_NE(log.find("Database:  blog\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Saving Table: posts\nTotal columns present: 6\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Total records Saved:  5\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("SYS"), std::string::npos) << log;
        EXPECT_EQ(MysqlSchemaTables(), mysqlBefore);
        // The save has to close its connection itself; the next pass starts from there.
        EXPECT_EQ(engine_.server.m_serverConnected.load(), 0);
    }
}

// Two tables, the first in a database the server refuses. The save must pass over that table, go
// on to the second and still end normally.
TEST_F(ServerSave, ADatabaseThatCannotBeMadeSkipsItsTablesAndTheSaveSaysSo) {
    const std::string refused = "blog ";  // the server takes no database name that ends in a space
    AddGeneralTable(refused, "posts");
    AddGeneralTable("blog", "posts");
    int tablesSaved = 0;
    onGeneralTable = [&](CLogEngine& e, const GeneralLogInfo& t) {
        // Counts the calls of the hook. The expected value 1 shows that no rows were offered for
        // the table without a database.
        ++tablesSaved;
        EXPECT_EQ(Write(e, t, "insert", {"1", "x", "y", "z", "2001-01-01 00:00:00", "a"}), 1u);
    };
    RecordingServices services;
    CRecoverThread job(app_, engine_, services, dialogs_);
    const std::vector<std::string> mysqlBefore = MysqlSchemaTables();

    EXPECT_TRUE(SaveToServerRoad(job, engine_));
    EXPECT_EQ(tablesSaved, 1);
    const std::string log = LogText();
    EXPECT_NE(log.find("could not be created"), std::string::npos) << log;
    EXPECT_NE(log.find("is not saved: its recovered database could not be made"), std::string::npos) << log;
    // Two failures, in line with the two messages checked above: the database that was not created
    // and its table that was not saved.
    EXPECT_EQ(app_.failureCount.load(), 2) << log;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM `General_recovered_blog`.`posts`"), (std::vector<OdbcRow>{{"1"}}));
    EXPECT_EQ(MysqlSchemaTables(), mysqlBefore);
    // The password is wiped from the state when the save is over, so a further save has to be
    // given it again.
    EXPECT_TRUE(app_.connectionPassword.empty());
    ExpectPasswordNowhere();
}

// A source database of 100 characters: with its prefix the name passes the
// 64 characters a database name may have. It is shortened with a mark of its
// own (two such sources alike in their first 60 characters stay apart), its
// rows reach the server, and the log pane names the mapping.
TEST_F(ServerSave, ADatabaseWithALongNameIsSavedUnderAShortenedName) {
    const std::string longName = std::string(60, 'd') + std::string(40, 'x');
    const std::string twin = std::string(60, 'd') + std::string(40, 'y');
    AddGeneralTable(longName, "posts");
    AddGeneralTable(twin, "posts");
    onGeneralTable = [&](CLogEngine& e, const GeneralLogInfo& t) {
        // Character 99 is the last of the hundred, x for one source and y for the other, so the
        // title tells later which source a row came from.
        EXPECT_EQ(Write(e, t, "insert",
                        {"1", t.databaseName.substr(99), "y", "z", "2001-01-01 00:00:00", "a"}),
                  1u);
    };
    RecordingServices services;
    CRecoverThread job(app_, engine_, services, dialogs_);

    EXPECT_TRUE(SaveToServerRoad(job, engine_));
    const std::string log = LogText();
    EXPECT_EQ(app_.failureCount.load(), 0) << log;
    const std::vector<OdbcRow> schemas = Query(
        "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
        "'General\\_recovered\\_%' "
        "ORDER BY SCHEMA_NAME");
    // Two databases and not one: the shortened names did not collide although they start alike.
    ASSERT_EQ(schemas.size(), 2u) << log;
    for (const OdbcRow& row : schemas) {
        const std::string name = row[0].value_or("");
        SCOPED_TRACE(name);
        EXPECT_EQ(name.size(), 64u);
        // The prefix General_recovered_ has 18 characters and 37 of the source's name follow,
        // which makes 55. The mark begins at index 55 with "~", and 8 more characters fill the
        // name up to 64.
        EXPECT_EQ(name.substr(0, 18 + 37), "General_recovered_" + std::string(37, 'd'));
        EXPECT_EQ(name[55], '~');
        EXPECT_NE(log.find("The recovered database of " + std::string(60, 'd')), std::string::npos)
            << log;
        EXPECT_NE(log.find("is " + QuoteName(name) + ": General_recovered_"), std::string::npos)
            << log;
    }
    std::vector<std::string> saved;
    for (const OdbcRow& row : schemas)
        saved.push_back(
            Query("SELECT title FROM " + QuoteName(*row[0]) + ".`posts`").at(0).at(0).value_or(""));
    // The order of the two databases depends on their marks, so the titles are sorted before they
    // are compared.
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{"x", "y"}));
}

// One call hands over two rows of six values. The first title is too long for the column and is
// refused; the second row must still be written, so the call returns 1. A shortened title would
// show as a second row in the query.
TEST_F(ServerSave, AValueTheColumnCannotHoldFailsAndIsCountedNotCut) {
    AddGeneralTable("blog", "posts");
    onGeneralTable = [&](CLogEngine& e, const GeneralLogInfo& t) {
        const std::string tooLong(300, 'x');  // the column holds 200
        EXPECT_EQ(Write(e, t, "insert", {"1", tooLong, "b", "c", std::nullopt, "a", "2", "fits", "b", "c",
                                          std::nullopt, "a"}),
                  1u);
    };
    ASSERT_EQ(SaveToServer(engine_, dialogs_), 1) << LogText();
    EXPECT_EQ(Query("SELECT id, title FROM `General_recovered_blog`.`posts`"), (std::vector<OdbcRow>{{"2", "fits"}}));
    const std::string log = LogText();
    // The log gives the server's own words with the table, and further down the count of lost rows
    // with the first reason, so a user can see which column was at fault.
    EXPECT_NE(log.find("Table `General_recovered_blog`.`posts`: the server refused a row: Data too "
                       "long for column "
                       "'title' at row 1 (native error 1406, SQLSTATE 22001)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("1 row(s) could not be saved; the first failure: "), std::string::npos) << log;
    EXPECT_NE(log.find("Total records Saved:  1\n"), std::string::npos) << log;
    EXPECT_EQ(app_.failureCount.load(), 1) << log;
}

// Breaks the connection of the save twice, once by a kill from outside and once by stopping the
// server, and expects three rows: none lost and none written twice.
TEST_F(ServerSave, AKilledConnectionAndARestartedServerCostNoRow) {
    AddGeneralTable("blog", "posts");
    onGeneralTable = [&](CLogEngine& e, const GeneralLogInfo& t) {
        std::vector<OdbcRow> id;
        // Asked over the engine's own connection, so the id is that of the connection to be
        // killed. The kill itself has to come from admin_.
        ASSERT_TRUE(e.server.m_connection->Execute("SELECT CONNECTION_ID()", &id));
        ASSERT_TRUE(admin_.Execute("KILL CONNECTION " + *id[0][0])) << admin_.LastErrorText();
        EXPECT_EQ(Write(e, t, "insert", {"1", "a", "b", "c", std::nullopt, "a"}), 1u);
        EXPECT_EQ(Write(e, t, "insert", {"2", "a", "b", "c", std::nullopt, "a"}), 1u);
        // The server goes down and comes back through its service.
        admin_.Close();
        ASSERT_EQ(std::system(Env("QUANDREL_TEST_MYSQL_SHUTDOWN_CMD")), 0);
        // The server is down at this point, so this one insert needs the service started, a new
        // connection and the statement run again.
        EXPECT_EQ(Write(e, t, "insert", {"3", "a", "b", "c", std::nullopt, "a"}), 1u);
    };
    ASSERT_EQ(SaveToServer(engine_, dialogs_), 1) << LogText();
    // admin_ was closed inside the hook before the shutdown, so the checks need a new connection.
    ASSERT_TRUE(admin_.Open(platform::BuildConnectionString(
        "MySQL ODBC 8.0 Unicode Driver", Env("QUANDREL_TEST_MYSQL_HOST"),
        static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT"))), Env("QUANDREL_TEST_MYSQL_USER"), password_,
        "mysql")));
    EXPECT_EQ(Query("SELECT id FROM `General_recovered_blog`.`posts` ORDER BY id"),
              (std::vector<OdbcRow>{{"1"}, {"2"}, {"3"}}));
    const std::string log = LogText();
    EXPECT_NE(log.find("Total records Saved:  3\n"), std::string::npos) << log;
    // One repeat for the insert after the kill and one for the insert after the shutdown. The
    // insert of row 2 went through the connection already renewed and needed none.
    EXPECT_NE(log.find("2 statement(s) were run again"), std::string::npos) << log;
    EXPECT_EQ(app_.failureCount.load(), 0) << log;
}

// Opens the connection by hand and runs a sleep of 30 seconds on it, so the time until the worker
// ends tells whether the statement was cancelled.
TEST_F(ServerSave, StopCancelsARunningStatementWithoutWaitingForIt) {
    engine_.server.m_connection = std::make_unique<OdbcConnection>();
    ASSERT_TRUE(engine_.server.m_connection->Open(platform::BuildConnectionString(
        "MySQL ODBC 8.0 Unicode Driver", Env("QUANDREL_TEST_MYSQL_HOST"),
        static_cast<unsigned>(std::atoi(Env("QUANDREL_TEST_MYSQL_PORT"))), Env("QUANDREL_TEST_MYSQL_USER"), password_,
        "mysql")));
    const auto started = std::chrono::steady_clock::now();
    std::thread worker([&] { (void)ExecuteServerText(engine_, "SELECT SLEEP(30)"); });
    // Half a second lets the statement reach the server; a cancel sent earlier would find nothing
    // to cancel.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The flag is raised before the cancel, so it is already set when the cancelled statement
    // returns to the worker.
    app_.stopFlag = 1;
    const auto pressed = std::chrono::steady_clock::now();
    CancelServerStatement(engine_);
    // Measures the cancel call alone: it must come back without waiting for the statement to end.
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(1));
    // The worker uses the connection, so it has to be finished before the connection is closed
    // below.
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(CloseServerConnection(engine_), 1);
}

// The expected rows of the workload below: the inserts, the update's row as
// it became and as it was, the deleted row.
std::vector<OdbcRow> WorkloadRows() {
    // The blob column is given in hex, where "" is an empty blob and a missing value is NULL. Row
    // 2 comes three times: inserted, after its update and before it.
    return {{"1", "it's a \\ back", "00FF41", "2020-01-02"}, {"2", "caf\xc3\xa9", std::nullopt, std::nullopt},
            {"3", "three", "", "1999-12-31"},                {"2", "changed", std::nullopt, std::nullopt},
            {"2", "caf\xc3\xa9", std::nullopt, std::nullopt}, {"3", "three", "", "1999-12-31"}};
}

TEST_F(ServerSave, AWorkloadOfTheServersGeneralLogIsSavedAsItsRowsWere) {
    if (!Env("QUANDREL_TEST_MYSQL_GENERAL_LOG")) GTEST_SKIP() << "the server's general log is not named";
    // The process number keeps the database name apart from those that other runs may have left in
    // the same general log.
    const std::string source = "qsrc_" + std::to_string(::getpid());
    // The source database is dropped at the end, so the saved rows can come from the log alone.
    // The four backslashes in the C++ text are two in SQL and one in the stored value.
    const std::vector<std::string> workload = {
        "DROP DATABASE IF EXISTS " + source,
        "CREATE DATABASE " + source,
        "USE " + source,
        "CREATE TABLE items (id INT NOT NULL, s VARCHAR(50) NULL, b BLOB NULL, d DATE NULL)",
        "INSERT INTO items VALUES (1, 'it''s a \\\\ back', x'00FF41', '2020-01-02'), "
        "(2, 'caf\xc3\xa9', NULL, NULL), (3, 'three', '', '1999-12-31')",
        "UPDATE items SET s = 'changed' WHERE id = 2",
        "DELETE FROM items WHERE id = 3",
        "USE mysql",
        "DROP DATABASE " + source,
    };
    for (const std::string& sql : workload) ASSERT_TRUE(admin_.Execute(sql)) << sql << "\n" << admin_.LastErrorText();

    ASSERT_TRUE(SaveGeneralItems(source)) << LogText();
    EXPECT_EQ(app_.failureCount.load(), 0) << LogText();
    // No ORDER BY: the rows are expected in the order in which the log's statements were saved.
    EXPECT_EQ(Query("SELECT id, s, HEX(b), d FROM `General_recovered_" + source + "`.`items`"), WorkloadRows());
    EXPECT_NE(LogText().find("Total records Saved:  6\n"), std::string::npos) << LogText();
}

// A long INSERT of the server's general log (1.5 MB, more than a save holds
// of a statement's text at once) reaches the server row for row as its text
// is read in pieces, and the UPDATE and DELETE after it still find its rows.
TEST_F(ServerSave, ALongInsertOfTheServersGeneralLogIsSavedRowForRow) {
    if (!Env("QUANDREL_TEST_MYSQL_GENERAL_LOG"))
        GTEST_SKIP() << "the server's general log is not named";
    const std::string source = "qlong_" + std::to_string(::getpid());
    constexpr int kRows = 10000;
    const std::string note(140, 'n');
    // Builds one INSERT of ten thousand rows, each with a doubled quote that must become a single
    // one, so a piece of the text may end inside a value, between two rows or next to a quote.
    std::string insert = "INSERT INTO items VALUES ";
    for (int r = 1; r <= kRows; ++r)
        insert +=
            (r > 1 ? ",(" : "(") + std::to_string(r) + ",'it''s " + std::to_string(r) + note + "')";
    // The test has its point only for a statement of more than 1 MiB, so this fails if the row
    // count or the note is ever made too small.
    ASSERT_GT(insert.size(), std::size_t{1} << 20);
    const std::vector<std::string> workload = {
        "DROP DATABASE IF EXISTS " + source,
        "CREATE DATABASE " + source,
        "USE " + source,
        "CREATE TABLE items (id INT NOT NULL, s VARCHAR(200) NULL)",
        insert,
        "UPDATE items SET s = 'changed' WHERE id = 7000",
        "DELETE FROM items WHERE id > 9998",
        "USE mysql",
        "DROP DATABASE " + source,
    };
    for (const std::string& sql : workload)
        ASSERT_TRUE(admin_.Execute(sql)) << sql.substr(0, 200) << "\n" << admin_.LastErrorText();

    ASSERT_TRUE(SaveGeneralItems(source)) << LogText();
    EXPECT_EQ(app_.failureCount.load(), 0) << LogText();
    // Every inserted row, the updated row after and before the UPDATE, and
    // the two deleted rows (the rows of a save are added, as the log's
    // transactions, not replayed).
    const std::string table = "`General_recovered_" + source + "`.`items`";
    // The inserted ids give 10000 * 10001 / 2 = 50005000. The update adds 7000 twice and the
    // delete adds 9999 and 10000, which makes 50038999. A lost or doubled row would change the
    // count or the sum.
    const long long sum = static_cast<long long>(kRows) * (kRows + 1) / 2 + 7000 * 2 + 9999 + 10000;
    EXPECT_EQ(Query("SELECT COUNT(*), SUM(id) FROM " + table),
              (std::vector<OdbcRow>{{std::to_string(kRows + 4), std::to_string(sum)}}));
    // Three rows carry this id: as inserted, and after and before the update. "changed" sorts
    // before "it's".
    EXPECT_EQ(Query("SELECT s FROM " + table + " WHERE id = 7000 ORDER BY s"),
              (std::vector<OdbcRow>{{"changed"}, {"it's 7000" + note}, {"it's 7000" + note}}));
    // Rebuilds each text from its own id, so values that slipped to a neighbouring row would not
    // match. Only the row "changed" falls out, which leaves 10000 + 4 - 1 = 10003.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM " + table +
                    " WHERE s = CONCAT('it''s ', id, REPEAT('n', 140))"),
              (std::vector<OdbcRow>{{std::to_string(kRows + 3)}}));
}

// Binary-log tables of a real MySQL 5.0.67 data folder (statement-based logs
// and the tables' .frm files): what the output's walk gives is what lands in
// the server, and one source database makes one recovered database.
TEST_F(ServerSave, RealBinaryLogTablesAreSavedRowForRow) {
    const fs::path fixtures = QUANDREL_FIXTURES_DIR;
    const fs::path logs = fixtures / "binlog/mysql-5.0.67-community-win-statement";
    const fs::path frms = fixtures / "frm/mysql-5.0.67-win";
    if (!fs::exists(logs / "mysql-bin.index") || !fs::exists(frms)) GTEST_SKIP() << "fixtures missing";
    const fs::path data = scratch_ / "data";
    // The .frm files go into a folder named after the database, the way a data folder keeps them,
    // so the column definitions are found under "biz".
    fs::create_directories(data / "biz");
    for (const auto& e : fs::directory_iterator(logs))
        if (e.path().extension() != ".txt") fs::copy_file(e.path(), data / e.path().filename());
    for (const auto& e : fs::directory_iterator(frms)) fs::copy_file(e.path(), data / "biz" / e.path().filename());
    app_.dataFolder = data;
    app_.binaryIndexPath = data / "mysql-bin.index";
    ScanBinaryLogs(engine_, app_.binaryIndexPath);
    app_.binaryTablesFlag = 1;  // as the Save command leaves it when binary-log tables are checked
    app_.kindFlags = {0, 1, 0};
    app_.saveSettings.saveTarget = 1;
    app_.saveSettings.saveMode = 1;
    app_.saveSettings.insertFilter = app_.saveSettings.updateFilter = app_.saveSettings.deleteFilter = 1;
    app_.savingFlag = 1;

    const std::vector<std::string> tables = {"member", "ssc_a", "notices"};
    std::vector<std::int64_t> expected;
    for (const std::string& table : tables) {
        // The selections add up over the loop for the save that follows, while binaryTables is
        // cleared each time so that the table just loaded is at index 0, which is the one walked
        // below.
        app_.selections[kBinary].push_back({table, "biz"});
        app_.binaryTables.clear();
        ASSERT_TRUE(LoadBinlogTableColumns(engine_, "biz", table)) << table << "\n" << LogText();
        std::int64_t rows = 0;
        ASSERT_TRUE(output::WalkBinlogTable(engine_, 0, output::WalkDepth::kRows,
                                            output::FilterFromSettings(app_.saveSettings),
                                            [&](const output::OutputTable&, const output::OutputTransaction& t) {
                                                // Counts what the save will write: an update adds
                                                // its rows after and before, and statements with
                                                // other verbs add nothing.
                                                if (t.verb == "insert" || t.verb == "update" || t.verb == "delete")
                                                    rows += static_cast<std::int64_t>(t.rows.size() + t.before.size());
                                                return true;
                                            }));
        expected.push_back(rows);
    }
    // The tables loaded for counting are removed, so the save starts from the selections and not
    // from them.
    app_.binaryTables.clear();
    ASSERT_GT(expected[0], 0);
    ASSERT_GT(expected[1], 0);
    RecordingServices services;
    CRecoverThread job(app_, engine_, services, dialogs_);
    // The installed hook writes nothing for binary tables; without it the save walks the logs as
    // the program does.
    engine_.server.m_saveTableRows = nullptr;

    ASSERT_TRUE(SaveToServerRoad(job, engine_)) << LogText();
    const std::string log = LogText();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(tables[i]);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM `Binary_recovered_biz`.`" + tables[i] + "`"),
                  (std::vector<OdbcRow>{{std::to_string(expected[i])}}));
        EXPECT_NE(log.find("Saving Table: " + tables[i] + "\n"), std::string::npos) << log;
    }
    EXPECT_EQ(Query("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE '%\\_recovered\\_%'"),
              (std::vector<OdbcRow>{{"Binary_recovered_biz"}}));
    EXPECT_EQ(engine_.server.m_rowsFailed, 0) << engine_.server.m_firstRowError;
}

}  // namespace

namespace {

// Row-based binary logs of a real MySQL 5.7.18 server whose tables hold
// Chinese text, saved into a server whose default character set is latin1:
// the recovered databases and tables are utf8mb4, so every row is written.
class DebianOdbcServerSave : public ServerSave {
  protected:
    // Does for the save tests what DebianOdbcServer does for the others: folder and driver are
    // named first, then the base SetUp connects and clears old recovered databases. The driver
    // list is checked last, once the driver manager has been used.
    void SetUp() override {
        odbcFolder_ = WriteDebianOdbcinst(scratch_ / "debian-odbc");
        adminDriver_ = "MariaDB Unicode";
        ServerSave::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!DriverManagerReadsDebianOdbcinst()) GTEST_SKIP() << kReadAnotherOdbcinst;
    }
};

// Saved with the driver Debian registers, to the host and port as typed.
TEST_F(DebianOdbcServerSave, ChineseTextOfRealRowLogsIsSavedIntoALatin1Server) {
    const fs::path logs = fs::path(QUANDREL_FIXTURES_DIR) / "binlog/mysql-5.7.18-row";
    if (!fs::exists(logs / "mysql-bin.index")) GTEST_SKIP() << "fixture missing: " << logs;
    const std::vector<OdbcRow> charset =
        Query("SELECT @@GLOBAL.character_set_server, @@GLOBAL.collation_server");
    // The old values are needed to undo the change below, so nothing is changed before they have
    // been read.
    ASSERT_EQ(charset.size(), 1u);
    ASSERT_TRUE(admin_.Execute(
        "SET GLOBAL character_set_server = latin1, collation_server = latin1_swedish_ci"));
    // Puts the old character set back when the test's scope ends, also when an assertion leaves
    // early. The settings are global to the server and would otherwise reach later tests.
    struct Restore {
        OdbcConnection& admin;
        OdbcRow was;
        ~Restore() {
            (void)admin.Execute("SET GLOBAL character_set_server = " + *was[0] +
                                ", collation_server = " + *was[1]);
        }
    } restore{admin_, charset[0]};

    const fs::path data = scratch_ / "data";
    fs::create_directories(data);
    for (const auto& e : fs::directory_iterator(logs))
        if (e.path().extension() != ".txt" && e.path().filename() != "my.cnf")
            fs::copy_file(e.path(), data / e.path().filename());
    app_.dataFolder = data;
    app_.binaryIndexPath = data / "mysql-bin.index";
    ScanBinaryLogs(engine_, app_.binaryIndexPath);
    app_.binaryTablesFlag = 1;
    app_.kindFlags = {0, 1, 0};
    app_.saveSettings.saveTarget = 1;
    app_.saveSettings.saveMode = 1;
    app_.saveSettings.insertFilter = app_.saveSettings.updateFilter =
        app_.saveSettings.deleteFilter = 1;
    app_.savingFlag = 1;

    // Every table of these logs whose rows hold Chinese text, but three whose
    // rows events carry values no definition of the table names (their
    // definitions changed in ways the logs do not show): those rows are
    // never sent to a server.
    const std::vector<std::string> tables = {"tp_goods_category",
                                             "tp_ad_position",
                                             "tp_cart_batch_fail",
                                             "tp_goods",
                                             "tp_cart",
                                             "tp_plugin",
                                             "tp_order",
                                             "tp_goods_attribute",
                                             "tp_erp_logistics",
                                             "tp_order_action",
                                             "tp_delivery_doc",
                                             "tp_purchase",
                                             "tp_purchase_action",
                                             "tp_order_goods",
                                             "tp_purchase_goods",
                                             "tp_goods_attr",
                                             "tp_config",
                                             "tp_admin_role",
                                             "tp_ad",
                                             "tp_goods_type",
                                             "tp_admin_log"};
    std::vector<std::int64_t> expected;
    for (const std::string& table : tables) {
        // As in the other binary-log test, the selections collect while the loaded table is kept
        // alone at index 0 for the walk.
        app_.selections[kBinary].push_back({table, "b2b"});
        app_.binaryTables.clear();
        ASSERT_TRUE(LoadBinlogTableColumns(engine_, "b2b", table)) << table << "\n" << LogText();
        std::int64_t rows = 0;
        ASSERT_TRUE(output::WalkBinlogTable(
            engine_, 0, output::WalkDepth::kRows, output::FilterFromSettings(app_.saveSettings),
            [&](const output::OutputTable&, const output::OutputTransaction& t) {
                if (t.verb == "insert" || t.verb == "update" || t.verb == "delete")
                    rows += static_cast<std::int64_t>(t.rows.size() + t.before.size());
                return true;
            }));
        expected.push_back(rows);
    }
    app_.binaryTables.clear();
    // Loading and walking the tables may have counted failures of their own, so the counter
    // restarts and speaks for the save alone.
    app_.failureCount = 0;
    app_.connectionHost =
        std::string(Env("QUANDREL_TEST_MYSQL_HOST")) + ":" + Env("QUANDREL_TEST_MYSQL_PORT");
    RecordingServices services;
    CRecoverThread job(app_, engine_, services, dialogs_);
    engine_.server.m_saveTableRows = nullptr;

    ASSERT_TRUE(SaveToServerRoad(job, engine_)) << LogText();
    EXPECT_EQ(engine_.server.m_driverName, "MariaDB Unicode");
    const std::string log = LogText();
    // This is how the server complains about text that a column's character set cannot hold, as
    // latin1 could not hold Chinese.
    EXPECT_EQ(log.find("Incorrect string value"), std::string::npos) << log;
    EXPECT_EQ(app_.failureCount.load(), 0) << log;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(tables[i]);
        // An expected count of zero would be met by an empty table, so each table must have had
        // rows to save.
        EXPECT_GT(expected[i], 0);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM `Binary_recovered_b2b`.`" + tables[i] + "`"),
                  (std::vector<OdbcRow>{{std::to_string(expected[i])}}));
    }
    EXPECT_EQ(Query("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE "
                    "SCHEMA_NAME = "
                    "'Binary_recovered_b2b'"),
              (std::vector<OdbcRow>{{"utf8mb4"}}));
    // The text reads back as the logs hold it: the first category name
    // holds Chinese characters.
    const std::vector<OdbcRow> names = Query(
        "SELECT COUNT(*) FROM `Binary_recovered_b2b`.`tp_goods_category` WHERE HEX(CONVERT(`name` "
        "USING "
        "utf8mb4)) REGEXP '^(..)*E[4-9]'");
    // In the pattern above, the pairs of hex digits keep the match on whole bytes: without them,
    // the bytes 4E 41 would match through the E4 in their middle. In UTF-8, E4 to E9 begin the
    // characters from U+4000 to U+9FFF, where the common Chinese ones lie.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0][0], std::optional<std::string>("0")) << log;
}

}  // namespace
