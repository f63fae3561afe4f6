// The option-file reader against the server's own option printer
// (my_print_defaults) on the same files: the installer's my.ini fixture,
// Debian's /etc/mysql tree, and small trees with includes, quoting and
// comments built here.
#include "platform/option_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/scratch.h"
#include "server/mysql_services.h"

namespace {

namespace fs = std::filesystem;
using platform::OptionFileRead;

// Groups asked for in the Debian and built-tree tests. [client] is left out, so the user and
// password set there must not turn up in the results.
const std::vector<std::string> kServerGroups = {"client-server", "mysqld", "server", "mariadb",
                                                "mariadbd", "galera"};

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and opens it again. For example, it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The options my_print_defaults prints for one file (or, with an empty file,
// for its own search list), or nothing when it is not installed. `lead`
// goes before the command (environment settings), `options` after it.
std::optional<std::vector<std::string>> PrintDefaults(const fs::path& file,
                                                      const std::vector<std::string>& groups,
                                                      const std::string& lead = "",
                                                      const std::string& options = "") {
    // Nothing returned means there is no printer to compare with. An empty list is different: the
    // printer ran and printed no options, which is a valid expectation.
    if (!fs::exists("/usr/bin/my_print_defaults")) return std::nullopt;
    std::string command = lead + " /usr/bin/my_print_defaults";
    // This has to come before the other options, because the MySQL tools accept --defaults-file
    // only as the first argument.
    if (!file.empty()) command += " --defaults-file=" + ShellQuote(file.string());
    // Added without quoting, so that one string can carry several arguments, such as
    // "--defaults-group-suffix=.a --mysqld". Group names are quoted one by one instead.
    command += " " + options;
    for (const auto& g : groups) command += " " + ShellQuote(g);
    command += " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
    ::pclose(pipe);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // One entry per line, in printed order. A final newline adds no empty entry, since start then
    // equals the size; a last line without a newline is still kept. "a\nb" gives "a" (start 0, end
    // 1) and "b" (start 2, end 3).
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Puts the reader's result in the printer's form. Order and repeats are kept, so comparing the two
// lists also checks the sequence in which files and groups were read.
std::vector<std::string> Arguments(const OptionFileRead& read) {
    std::vector<std::string> out;
    for (const auto& e : read.options) out.push_back(platform::OptionArgument(e));
    return out;
}

// Creates the parent folders first, so callers can name nested paths at once. Binary mode keeps
// "\r\n" exactly as given, and the temporary stream closes at the end of the statement, so the
// file is complete before it is read.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The skip returns from this helper alone: the calling test goes on with its own checks after it.
// A mismatch is not fatal either, so a caller in a loop still tries its remaining cases.
void ExpectSameAsPrinter(const fs::path& file, const std::vector<std::string>& groups) {
    SCOPED_TRACE(file.string());
    const auto expected = PrintDefaults(file, groups);
    if (!expected) GTEST_SKIP() << "my_print_defaults is not installed";
    EXPECT_EQ(Arguments(platform::ReadOptionFiles({file}, groups)), *expected);
}

TEST(OptionFile, InstallerMyIniReadsAsThePrinterReadsIt) {
    const fs::path file = fs::path(QUANDREL_FIXTURES_DIR) / "my_ini/mysql-5.7-installer/my.ini";
    if (!fs::exists(file)) GTEST_SKIP() << "fixture missing: " << file;
    ExpectSameAsPrinter(file, {"mysqld", "client", "mysql"});
    // Read again with mysqld alone, so that the values checked below cannot come from the client
    // groups used in the comparison above.
    const OptionFileRead read = platform::ReadOptionFiles({file}, {"mysqld"});
    // The commented "# log-bin" of this file is a comment, not a setting.
    EXPECT_EQ(platform::FindOption(read, "log_bin"), nullptr);
    // FindOption gives null for an option that was not read, so the test must stop here before the
    // value is dereferenced.
    ASSERT_NE(platform::FindOption(read, "port"), nullptr);
    EXPECT_EQ(platform::FindOption(read, "port")->value, "3306");
    ASSERT_NE(platform::FindOption(read, "datadir"), nullptr);
    EXPECT_EQ(platform::FindOption(read, "datadir")->value, "C:/ProgramData/MySQL/MySQL Server 5.7/Data");
}

TEST(OptionFile, DebianTreeReadsAsThePrinterReadsIt) {
    if (!fs::exists("/etc/mysql/my.cnf")) GTEST_SKIP() << "no /etc/mysql/my.cnf";
    // What this tree holds depends on the machine, so no fixed values are expected, just agreement
    // with the printer. The second call reads the same file for client programs.
    ExpectSameAsPrinter("/etc/mysql/my.cnf", kServerGroups);
    ExpectSameAsPrinter("/etc/mysql/my.cnf", {"client", "mysql", "mysqldump"});
}

TEST(OptionFile, BuiltTreesReadAsThePrinterReadsThem) {
    platform_test::ScratchFolder scratch;
    const fs::path conf = scratch / "conf.d";
    // Written before 10-first.cnf, so the order of creation differs from the order of names. The
    // port=1 in skipped.ini must not be read, as its name does not end in .cnf.
    Write(conf / "20-second.cnf", "[mysqld]\nport = 3310\n");
    Write(conf / "10-first.cnf", "[mysqld]\nport=3309\n# not read: no .cnf\n");
    Write(conf / "skipped.ini", "[mysqld]\nport=1\n");
    Write(scratch / "extra.cnf", "[mysqld]\ngeneral_log_file = /var/log/g.log\n[client]\nuser=x\n");
    // The C++ literal halves the backslashes: the file holds two between x and y, and one before
    // each of t, s and q. The other lines cover a # inside quotes against one starting a comment,
    // an option without a value, an empty value, a CRLF ending and spaces inside a group header.
    // The !include stands under [client], but extra.cnf opens its own groups.
    const std::string mainText =
        "# comment line\n"
        "; another comment\n"
        "[mysqld]\n"
        "  datadir   =   \"/srv/my data\"   # end comment\n"
        "log-bin\n"
        "loose-innodb_file_per_table = 1\n"
        "socket='/run/a#b.sock'\n"
        "init_connect = \"SET a='x\\\\y'\"\n"
        "escapes = a\\tb\\sc\\qd\n"
        "empty =\n"
        "port=3306\r\n"
        "[ MySQLd ]\n"
        "bind-address=127.0.0.1\n"
        "[client]\n"
        "password = secret\n"
        "!include " + (scratch / "extra.cnf").string() + "\n"
        "[mariadb]\n"
        "log_basename = host1\n"
        "!includedir " + conf.string() + "\n";
    Write(scratch / "my.cnf", mainText);
    ExpectSameAsPrinter(scratch / "my.cnf", kServerGroups);

    const OptionFileRead read = platform::ReadOptionFiles({scratch / "my.cnf"}, kServerGroups);
    // The port is set three times for the groups asked for: 3306 in my.cnf, then 3309 and 3310
    // from conf.d in name order.
    EXPECT_EQ(platform::FindOption(read, "port")->value, "3310");  // the last one wins
    EXPECT_EQ(platform::FindOption(read, "datadir")->value, "/srv/my data");
    // log-bin stands without "=", which is told apart from an empty value by hasValue. Looking it
    // up as log_bin also shows that dash and underscore match.
    EXPECT_FALSE(platform::FindOption(read, "log_bin")->hasValue);
    // Written in the file as loose-innodb_file_per_table: the lookup must work without the loose-
    // prefix and with dashes for underscores.
    EXPECT_EQ(platform::FindOption(read, "innodb-file-per-table")->value, "1");
    EXPECT_EQ(platform::FindOption(read, "password"), nullptr);  // [client] is not asked for
}

TEST(OptionFile, MissingFilesCyclesAndStrayOptionsAreNotedAndPassedOver) {
    platform_test::ScratchFolder scratch;
    // The first port stands before any group header, so it belongs to no group. The file then
    // includes itself and a file that does not exist.
    Write(scratch / "a.cnf", "port=1\n[mysqld]\nport=3307\n!include " + (scratch / "a.cnf").string() +
                                 "\n!include " + (scratch / "gone.cnf").string() + "\n");
    const OptionFileRead read =
        platform::ReadOptionFiles({scratch / "none.cnf", scratch / "a.cnf"}, {"mysqld"});
    // Exactly one option shows that the file's inclusion of itself did not read 3307 a second
    // time. It is an ASSERT because the next line indexes the first entry.
    ASSERT_EQ(read.options.size(), 1u);
    EXPECT_EQ(read.options[0].value, "3307");
    // none.cnf, named directly in the list, is missing too but is not counted: just a missing
    // include is a problem.
    EXPECT_EQ(read.problems.size(), 3u);  // the stray option, the cycle, the missing include
}

TEST(OptionFile, CutAndDamagedFilesEndCleanly) {
    const fs::path fixture = fs::path(QUANDREL_FIXTURES_DIR) / "my_ini/mysql-5.7-installer/my.ini";
    std::string text;
    if (!platform::ReadWholeFile(fixture, text)) GTEST_SKIP() << "fixture missing: " << fixture;
    platform_test::ScratchFolder scratch;
    const fs::path cut = scratch / "cut.cnf";
    // A fixed seed makes the damage the same on each run, so a failure can be repeated. It is
    // carried on from one length to the next, which varies the damage.
    std::uint32_t seed = 12345;
    for (std::size_t length = 0; length < text.size(); length += 97) {
        std::string damaged = text.substr(0, length);
        // One byte is overwritten per 50 bytes of text: 1 at length 97, 19 at length 970. At
        // length 0 the loop does not run, which also keeps the modulo below from dividing by zero.
        for (std::size_t i = 0; i < damaged.size() / 50; ++i) {
            seed = seed * 1103515245u + 12345u;
            damaged[(seed >> 8) % damaged.size()] = static_cast<char>(seed >> 24);
        }
        Write(cut, damaged);
        const OptionFileRead read = platform::ReadOptionFiles({cut}, {"mysqld", "client"});
        // Damaged text has no known right answer, so the test asks that reading returns and that
        // no option comes out without a name.
        for (const auto& e : read.options) EXPECT_FALSE(e.key.empty());
    }
}

// Groups of a server version ([mysqld-8.0], [mariadb-10.11], ...) and the
// server's home folder ($MYSQL_HOME, $MARIADB_HOME): what the program reads
// for each server is what the option printer prints for the same groups and
// files; for the installed MariaDB server its --mysqld list (the groups that
// server itself reads) is the oracle for the group list too.
TEST(OptionFile, VersionGroupsAndTheServersHomeReadAsThePrinterReadsThem) {
    if (!fs::exists("/usr/bin/my_print_defaults"))
        GTEST_SKIP() << "my_print_defaults is not installed";
    platform_test::ScratchFolder scratch;
    // The values differ from group to group almost throughout, so a group wrongly read or left out
    // changes the list: 4002, for instance, can come only from [mariadb-10.11.a].
    const std::string tree =
        "[mysqld]\nport=3306\n[server]\nskip-name-resolve\n[mysqld-8.0]\nport=3380\n[mysqld-5.7]"
        "\nport=3357\n"
        "[mysqld-10.11]\ndatadir=/srv/"
        "mysqld-10.11\n[mariadb]\nlog_basename=m\n[mariadb-10.11]\nport=3311\n"
        "[mariadb-10.6]\nport=3306\n[mariadbd]\ngeneral_log_file=/g\n[mariadbd-10.11]\nlog-bin\n"
        "[server-10.11]\nport=1\n[client-server]\nsocket=/"
        "s\n[galera]\nwsrep_on=0\n[client]\nuser=u\n"
        "[mysqld.a]\nport=4001\n[mariadb-10.11.a]\nport=4002\n[mysqld-8.0.a]\nport=4003\n";
    Write(scratch / "my.cnf", tree);
    // Besides versions with a group of their own in the tree, there is one without (10.3) and a
    // default, unknown version at the end.
    const struct {
        ServerProgramVersion version;
        const char* suffix;
    } servers[] = {{{false, "8.0"}, ""},    {{false, "8.0"}, ".a"},
                   {{false, "5.7"}, ""},    {{true, "10.11"}, ""},
                   {{true, "10.11"}, ".a"}, {{true, "10.6"}, ""},
                   {{true, "10.3"}, ""},    {{}, ""}};
    for (const auto& server : servers) {
        // The same groups go to the reader and the printer, so this loop checks the reading of
        // them; the choice of groups is checked further down against --mysqld.
        const auto groups = ServerOptionGroups(server.version, server.suffix);
        SCOPED_TRACE(::testing::PrintToString(groups));
        ExpectSameAsPrinter(scratch / "my.cnf", groups);
    }

    // The installed server's own group list, with and without a suffix.
    const ServerProgramVersion installed = ReadServerVersion("/usr/sbin/mariadbd");
    // An empty base means that no version could be read. The rest of the test needs the installed
    // server, so it is skipped as well.
    if (installed.base.empty()) GTEST_SKIP() << "no MariaDB server program to ask for its version";
    ASSERT_TRUE(installed.mariadb);
    for (const std::string suffix : {"", ".a"}) {
        SCOPED_TRACE(suffix);
        // No groups are passed, since --mysqld makes the printer supply its own list. A mistake in
        // ServerOptionGroups therefore shows up here.
        const auto expected = PrintDefaults(
            scratch / "my.cnf", {}, "",
            (suffix.empty() ? "" : "--defaults-group-suffix=" + suffix + " ") + "--mysqld");
        ASSERT_TRUE(expected);
        EXPECT_EQ(Arguments(platform::ReadOptionFiles({scratch / "my.cnf"},
                                                      ServerOptionGroups(installed, suffix))),
                  *expected);
    }

    // Without --defaults-file the server reads the standard files, then
    // my.cnf in its home folder ($MARIADB_HOME before $MYSQL_HOME for
    // MariaDB). The printer is run with a HOME of no .my.cnf, which the
    // program leaves out.
    const fs::path mysqlHome = scratch / "mysql-home", mariadbHome = scratch / "mariadb-home";
    // The two homes set different ports, 5001 and 5002, so the result shows which of them was
    // read.
    Write(mysqlHome / "my.cnf",
          "[mysqld]\nport=5001\n[mariadb-" + installed.base + "]\ndatadir=/srv/home\n");
    Write(mariadbHome / "my.cnf", "[mariadb]\nport=5002\n");
    const std::vector<fs::path> standard = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
    const std::string noUserFile = "HOME=" + ShellQuote(scratch.path().string());
    for (const auto& env : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"MYSQL_HOME", mysqlHome.string()}},
             {{"MYSQL_HOME", mysqlHome.string()}, {"MARIADB_HOME", mariadbHome.string()}}}) {
        std::string lead = noUserFile;
        for (const auto& [k, v] : env) lead += " " + k + "=" + ShellQuote(v);
        SCOPED_TRACE(lead);
        const auto files = ServerDefaultOptionFiles(standard, installed, env);
        // The home folder's file must come last, so that its settings win over the standard files.
        // Two entries in env mean that MARIADB_HOME is set and takes precedence.
        EXPECT_EQ(files.back(), (env.size() == 2 ? mariadbHome : mysqlHome) / "my.cnf");
        // The empty path leaves out --defaults-file, so the printer uses its own search list. Both
        // home variables are first removed from the inherited environment; otherwise a
        // MARIADB_HOME set on the machine would win in the round that sets just MYSQL_HOME.
        const auto expected =
            PrintDefaults({}, {}, "env -u MYSQL_HOME -u MARIADB_HOME " + lead, "--mysqld");
        ASSERT_TRUE(expected);
        EXPECT_EQ(Arguments(platform::ReadOptionFiles(files, ServerOptionGroups(installed, ""))),
                  *expected);
    }
    // A MySQL server reads $MYSQL_HOME only.
    EXPECT_EQ(ServerDefaultOptionFiles(standard, {false, "8.0"},
                                       {{"MYSQL_HOME", "/a"}, {"MARIADB_HOME", "/b"}})
                  .back(),
              fs::path("/a/my.cnf"));
}

// The base is the first two numbers of the version: 10.11.19 gives 10.11. The program's name does
// not settle the kind of server, as the 10.3 case is a mysqld that is MariaDB. Text without a
// readable version gives an empty base.
TEST(OptionFile, ServerVersionsAreReadFromWhatTheProgramSays) {
    const struct {
        const char* text;
        bool mariadb;
        const char* base;
    } cases[] = {
        {"mariadbd  Ver 10.11.19-MariaDB-0+deb12u1 for debian-linux-gnu on x86_64 (Debian 12)",
         true, "10.11"},
        {"/usr/sbin/mysqld  Ver 10.3.39-MariaDB-0+deb10u1 for debian-linux-gnu on x86_64", true,
         "10.3"},
        {"/usr/sbin/mysqld  Ver 8.0.36-0ubuntu0.22.04.1 for Linux on x86_64 ((Ubuntu))", false,
         "8.0"},
        {"mysqld  Ver 5.7.44 for Linux on x86_64 (MySQL Community Server (GPL))", false, "5.7"},
        {"mysqld  Ver x.y", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ServerProgramVersion v = ParseServerVersion(c.text);
        EXPECT_EQ(v.base, c.base);
        // Without a version the mariadb flag is left open, so it is compared just for the cases
        // that expect a base.
        if (*c.base != '\0') {
            EXPECT_EQ(v.mariadb, c.mariadb);
        }
    }
}

}  // namespace
