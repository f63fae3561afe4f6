// MySQL services read from folders of unit files: copies of Debian's real
// MariaDB units with their aliases and template, instances, drop-ins and a
// unit of a hand-installed server; and systemctl run with an argument vector
// (through the test stand-in), so a hostile unit name reaches it whole and
// no shell ever sees it.
#include "platform/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "platform/file.h"
#include "platform/settings.h"
#include "server/mysql_services.h"
#include "platform/scratch.h"

namespace {

namespace fs = std::filesystem;
using platform::ServiceUnit;

// Missing parent folders are made first, so a test can name a nested path such as
// mysql-custom.service.d/override.conf in one call. An existing file is replaced, which lets a
// test rewrite machine.ini halfway through.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The result points into the caller's vector and is valid while that vector lives unchanged. It is
// null when no unit has the name, so tests assert on it before reading fields.
const ServiceUnit* Find(const std::vector<ServiceUnit>& units, const std::string& name) {
    for (const auto& u : units)
        if (u.name == name) return &u;
    return nullptr;
}

// The order is kept, so comparing the result with a list checks the sorting as well as the set of
// units.
std::vector<std::string> Names(const std::vector<ServiceUnit>& units) {
    std::vector<std::string> out;
    for (const auto& u : units) out.push_back(u.name);
    return out;
}

TEST(MySqlServiceUnits, DebianUnitsAliasesTemplatesAndOwnUnits) {
    const fs::path debian = "/lib/systemd/system";
    if (!fs::exists(debian / "mariadb.service") || !fs::exists(debian / "mariadb@.service"))
        GTEST_SKIP() << "Debian's MariaDB units are not installed";
    platform_test::ScratchFolder scratch;
    const fs::path lib = scratch / "lib";
    const fs::path etc = scratch / "etc";
    fs::create_directories(lib);
    // The units are copied to a scratch folder so that aliases, instances and drop-ins can be
    // added around them without touching the machine's own.
    fs::copy_file(debian / "mariadb.service", lib / "mariadb.service");
    fs::copy_file(debian / "mariadb@.service", lib / "mariadb@.service");
    fs::copy_file(debian / "mariadb.socket", lib / "mariadb.socket");
    // The link target is relative and resolves inside lib. Both aliases lead to mariadb.service,
    // so they must not appear as services of their own in the result.
    fs::create_symlink("mariadb.service", lib / "mysql.service");
    fs::create_symlink("mariadb.service", lib / "mysqld.service");
    // Enabled units and an instance of the template, as systemctl enable makes them.
    fs::create_directories(etc / "multi-user.target.wants");
    // The same unit is now reachable through etc and through lib, yet it has to be listed once.
    fs::create_symlink(lib / "mariadb.service", etc / "multi-user.target.wants/mariadb.service");
    // The instance name exists in the link's name alone: "shop-2" stands between "@" and
    // ".service", while the target is the bare template, which is itself no service to list.
    fs::create_symlink(lib / "mariadb@.service", etc / "multi-user.target.wants/mariadb@shop-2.service");
    // An administrator's own server, with its options passed through a drop-in.
    Write(etc / "mysql-custom.service",
          "[Unit]\nDescription=Custom MySQL %n\n[Service]\n"
          "Environment=\"PORT_OPT=--port=3307\" DATA=/srv/custom\n"
          "ExecStart=/usr/sbin/mysqld --defaults-file=/etc/mysql/old.cnf\n");
    // An empty ExecStart= clears the command of the main unit file, so old.cnf must not survive.
    // In the new command the leading "-" is a systemd prefix and not part of the path, and the
    // backslash joins the next line.
    Write(etc / "mysql-custom.service.d/override.conf",
          "[Service]\nExecStart=\nExecStart=-/usr/sbin/mysqld \\\n"
          "  --defaults-file=\"/etc/my custom.cnf\" $PORT_OPT --datadir=${DATA}/data\n");
    fs::create_symlink("/dev/null", etc / "mariadb-old.service");  // masked
    // An unrelated service in the same folder shows that units are chosen by what they are, not by
    // their suffix.
    Write(etc / "nginx.service", "[Service]\nExecStart=/usr/sbin/nginx\n");

    // The administrator's folder is passed before the packaged one. The names come back sorted,
    // with "mariadb.service" first because "." sorts before "@".
    const auto units = platform::ListMySqlServices({etc, lib});
    EXPECT_EQ(Names(units), (std::vector<std::string>{"mariadb.service", "mariadb@shop-2.service",
                                                      "mysql-custom.service"}));

    const ServiceUnit* plain = Find(units, "mariadb.service");
    ASSERT_NE(plain, nullptr);
    // The expected path is made canonical too, because the scratch folder may itself lie behind a
    // link.
    EXPECT_EQ(plain->unitFile, fs::canonical(lib / "mariadb.service"));
    ASSERT_GE(plain->argv.size(), 3u);
    EXPECT_EQ(plain->argv[0], "/bin/sh");
    EXPECT_EQ(plain->argv[1], "-c");
    // The whole shell script is one argument, so the server's call is searched for inside it, with
    // the variable name still unexpanded.
    EXPECT_NE(plain->argv[2].find("exec /usr/sbin/mariadbd $MYSQLD_OPTS"), std::string::npos);
    EXPECT_EQ(plain->defaultsFile, "");  // the server's own search list applies

    const ServiceUnit* instance = Find(units, "mariadb@shop-2.service");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->instance, "shop-2");
    EXPECT_EQ(instance->defaultsGroupSuffix, ".shop/2");  // %I unescapes "-" to "/"
    EXPECT_NE(instance->description.find("(multi-instance shop/2)"), std::string::npos);
    ASSERT_GE(instance->argv.size(), 2u);
    EXPECT_EQ(instance->argv[1], "--defaults-group-suffix=.shop/2");

    const ServiceUnit* custom = Find(units, "mysql-custom.service");
    ASSERT_NE(custom, nullptr);
    // %n gives the full unit name, suffix included.
    EXPECT_EQ(custom->description, "Custom MySQL mysql-custom.service");
    // The quotes go but keep the space inside one argument. $PORT_OPT becomes --port=3307, and
    // ${DATA}/data becomes /srv/custom/data, both from the Environment line of the main file,
    // which the drop-in leaves in force.
    EXPECT_EQ(custom->argv, (std::vector<std::string>{"/usr/sbin/mysqld",
                                                      "--defaults-file=/etc/my custom.cnf",
                                                      "--port=3307", "--datadir=/srv/custom/data"}));
    EXPECT_EQ(custom->defaultsFile, "/etc/my custom.cnf");
}

class FakeSystemctl : public ::testing::Test {
  protected:
    void SetUp() override {
        stub_ = fs::path(QUANDREL_SOURCE_DIR) / "tests/support/fake-systemctl";
        ::setenv("QUANDREL_FAKE_SYSTEMCTL_DIR", scratch_.path().c_str(), 1);
        Write(scratch_ / "running", "#!/bin/sh\nexit 0\n");
        Write(scratch_ / "stopped", "#!/bin/sh\nexit 1\n");
        // A file written through a stream has no execute permission, and without it the script
        // could not be run.
        fs::permissions(scratch_ / "running", fs::perms::owner_all);
        fs::permissions(scratch_ / "stopped", fs::perms::owner_all);
    }
    // The environment belongs to the whole process, so the variable is removed before later tests
    // run.
    void TearDown() override { ::unsetenv("QUANDREL_FAKE_SYSTEMCTL_DIR"); }

    platform_test::ScratchFolder scratch_;
    fs::path stub_;
};

TEST_F(FakeSystemctl, HostileUnitNameIsOneArgumentAndNeverReachesAShell) {
    // The name mixes both kinds of quotes, a semicolon, a command substitution and backticks. A
    // shell that saw it would create pwned, pwned2 or pwned3, depending on how it was quoted.
    const std::string hostile = "mysql\";touch pwned;'$(touch pwned2)`touch pwned3`.service";
    const std::string running = (scratch_ / "running").string();
    Write(scratch_ / "units", hostile + "\t" + running + "\t" + running + "\n");
    platform::ServiceControl control(stub_);

    EXPECT_EQ(control.QueryState(hostile), platform::ServiceState::Running);
    std::string detail;
    EXPECT_TRUE(control.Start(hostile, &detail)) << detail;
    // The "--" ends the options, so a unit name that begins with a dash is still read as a name.
    EXPECT_EQ(control.LastArguments(),
              (std::vector<std::string>{stub_.string(), "--no-ask-password", "start", "--", hostile}));

    std::string calls;
    ASSERT_TRUE(platform::ReadWholeFile(scratch_ / "calls.log", calls));
    // The log holds one argument per line and a blank line after a call. The hostile name fills a
    // single line in both calls, which proves that it was not split.
    EXPECT_EQ(calls, "show\n-p\nActiveState\n--value\n--\n" + hostile + "\n\n" +
                         "--no-ask-password\nstart\n--\n" + hostile + "\n\n");
    // A stray command would write to its working folder, so both the scratch folder and the
    // current one are looked at.
    for (const char* name : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(scratch_ / name));
        EXPECT_FALSE(fs::exists(fs::current_path() / name));
    }
}

TEST_F(FakeSystemctl, StatesAndFailuresComeBackWithSystemctlsWords) {
    const std::string stopped = (scratch_ / "stopped").string();
    Write(scratch_ / "units", "mariadb.service\t" + stopped + "\t" + stopped + "\n");
    platform::ServiceControl control(stub_);
    EXPECT_EQ(control.QueryState("mariadb.service"), platform::ServiceState::Stopped);
    std::string detail;
    EXPECT_FALSE(control.Start("mariadb.service", &detail));
    // The text joins the exit code with what systemctl itself printed.
    EXPECT_EQ(detail, "exit code 1: Job for mariadb.service failed.");

    // Here the program cannot be started at all, so there is no exit code to report. The string
    // still holds the previous message and has to be replaced.
    platform::ServiceControl missing(scratch_ / "no-such-systemctl");
    EXPECT_FALSE(missing.Start("mariadb.service", &detail));
    EXPECT_NE(detail.find("cannot run"), std::string::npos) << detail;
}

TEST(ServiceControl, AMachineWithoutSystemdIsToldApart) {
    // That folder exists when systemd is the running init. The case wanted here is a container
    // with systemctl installed but not booted with systemd, which must not be mistaken for a
    // stopped service.
    if (fs::exists("/run/systemd/system")) GTEST_SKIP() << "this machine runs systemd";
    if (!fs::exists("/usr/bin/systemctl")) GTEST_SKIP() << "no systemctl installed";
    platform::ServiceControl control;
    std::string detail;
    EXPECT_EQ(control.QueryState("mariadb.service", &detail), platform::ServiceState::NoSystemd);
    EXPECT_NE(detail.find("not been booted with systemd"), std::string::npos) << detail;
}

TEST(ServiceControl, PortProbe) {
    // A port without a listener and the unusable port 0 both have to give a plain false.
    EXPECT_FALSE(platform::ProbeTcpPort("127.0.0.1", 1));
    EXPECT_FALSE(platform::ProbeTcpPort("127.0.0.1", 0));
}

// A service's server program tells which version's groups it reads; a unit
// without --defaults-file reads the standard files and the my.cnf of the
// home folder its environment names.
TEST(MySqlServiceUnits, VersionGroupsAndTheHomeFolderOfAService) {
    const fs::path debian = "/lib/systemd/system/mariadb.service";
    platform_test::ScratchFolder scratch;
    const fs::path units = scratch / "units";
    if (fs::exists(debian)) {
        fs::create_directories(units);
        fs::copy_file(debian, units / "mariadb.service");
    }
    Write(units / "mariadb-home.service",
          "[Service]\nEnvironment=MYSQL_HOME=" + (scratch / "home").string() +
              "\nExecStart=/usr/sbin/mariadbd --port=1\n");
    Write(scratch / "machine.ini",
          std::string("[") + kServiceSettingsKey + "]\nUnitFolders=" + units.string() + "\n");
    // This path is shared by the whole process, so every way out of the test resets it, the skip
    // below included.
    platform::Settings::SetMachineIniPath(scratch / "machine.ini");
    // The version is asked of the installed program, so the group name written below fits
    // whichever release the machine has.
    const ServerProgramVersion installed = ReadServerVersion("/usr/sbin/mariadbd");
    if (installed.base.empty()) {
        platform::Settings::SetMachineIniPath({});
        GTEST_SKIP() << "no MariaDB server program to ask for its version";
    }
    // With base 10.11 the second group would be [mariadb-10.11]. It overrides the plain group
    // before it, while the last group belongs to another server and must be ignored although it
    // comes later.
    Write(scratch / "home/my.cnf",
          "[mysqld]\ndatadir=/srv/plain\n[mariadb-" + installed.base +
              "]\ndatadir=/srv/versioned\n[mysqld-8.0]\ndatadir=/srv/other\n");
    const std::vector<MYSQL_SERVICE> services = FindMySqlServices({});
    // The path is reset before the assertions, since a failing ASSERT leaves the test at once.
    platform::Settings::SetMachineIniPath({});
    const MYSQL_SERVICE* home = nullptr;
    for (const auto& s : services) {
        EXPECT_EQ(s.serverVersion, "MariaDB " + installed.base) << s.serviceName;
        if (s.serviceName == "mariadb-home.service") home = &s;
    }
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->optionFiles, (std::vector<fs::path>{scratch / "home/my.cnf"}));
    EXPECT_EQ(ReadMySqlDataLocations({*home}), (std::vector<fs::path>{"/srv/versioned"}));
    // Debian's unit starts the server through a shell wrapper.
    EXPECT_EQ(
        platform::FindServerProgram("/bin/sh -c \"set -f; exec /usr/sbin/mariadbd $MYSQLD_OPTS\""),
        "/usr/sbin/mariadbd");
    // The wrapper script is not the server, and a bare name in its option gives no path, so the
    // answer is empty.
    EXPECT_EQ(platform::FindServerProgram("/usr/bin/mysqld_safe --mysqld=mysqld"), "");
}

TEST(MySqlServiceUnits, StartUpSurveyKeepsEachServicesDataFolder) {
    platform_test::ScratchFolder scratch;
    const fs::path units = scratch / "units";
    Write(units / "mysql-a.service", "[Service]\nExecStart=/usr/sbin/mysqld --defaults-file=" +
                                         (scratch / "a.cnf").string() + "\n");
    Write(units / "mariadb-b.service", "[Service]\nExecStart=/usr/sbin/mariadbd --defaults-file=" +
                                           (scratch / "b.cnf").string() + " --defaults-group-suffix=.b\n");
    Write(scratch / "a.cnf", "[mysqld]\ndatadir = /srv/a\n");
    // The suffix .b makes the server read [mysqld.b] as well as [mysqld], so /srv/b replaces
    // /srv/wrong.
    Write(scratch / "b.cnf", "[mysqld]\ndatadir=/srv/wrong\n[mysqld.b]\ndatadir=/srv/b\n");
    Write(scratch / "machine.ini", std::string("[") + kServiceSettingsKey + "]\nUnitFolders=" + units.string() + "\n");
    platform::Settings::SetMachineIniPath(scratch / "machine.ini");
    AppState app;
    // Two services are found but the result is 1: it tells whether there were any, not how many.
    EXPECT_EQ(FindMySqlServicesAtStartUp(app), 1);
    EXPECT_EQ(app.serverDataFolders, (std::vector<fs::path>{"/srv/b", "/srv/a"}));  // by unit name

    // The folder does not exist. The second survey must empty the list, not leave the folders of
    // the first in it.
    Write(scratch / "machine.ini", std::string("[") + kServiceSettingsKey + "]\nUnitFolders=" + (scratch / "none").string() + "\n");
    EXPECT_EQ(FindMySqlServicesAtStartUp(app), 0);
    EXPECT_TRUE(app.serverDataFolders.empty());
    platform::Settings::SetMachineIniPath({});
}

}  // namespace
