// Records that a genuine MySQL 5.6.17 server wrote (the library fixture's .ibd
// pages: CHAR columns in utf8 with their length entries, a utf8 CHAR key, a
// cp1251 CHAR without one), with the columns its own .frm files give, formatted
// as logged inserts and compared with what MariaDB, started on a copy of the
// same data folder, serves for those rows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compact_page.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "platform/odbc.h"
#include "redo/innodb_values.h"
#include "redo/redo_value_format.h"
#include "schema/character_sets.h"
#include "schema/redo_definition.h"
#include "schema/schema_work.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"
#include "support/redo_writer.h"

// POSIX leaves this declaration to the program; it hands the test's own environment on to the
// spawned server.
extern char** environ;

namespace {

using platform::OdbcConnection;
using platform::OdbcRow;

const char* const kArchive = "mysql-5.6.17-win-library-ru-s06_2014-05-26";

// Binding to port 0 makes the kernel choose a port, which getsockname reads back. The socket is
// closed before the return so that the server can bind the number itself. The result is 0 when
// either call fails.
unsigned FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    unsigned port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// MariaDB on a copy of a data folder, reachable on a loopback port without
// logins; killed with the test (the copy is thrown away).
class FolderServer {
  public:
    ~FolderServer() {
        // Start sets pid_ back to -1 when nothing was spawned or the child was already reaped. The
        // check matters because kill with -1 would signal every process the user may reach.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Returns an empty string once a connection is open, otherwise a short reason. Connection() is
    // of use only after an empty result. The data folder is written to by the server, so it has to
    // be a copy.
    std::string Start(const std::filesystem::path& data, const std::filesystem::path& scratch) {
        port_ = FreePort();
        std::vector<std::string> argv = {"/usr/sbin/mariadbd",
                                         "--no-defaults",
                                         "--datadir=" + data.string(),
                                         "--skip-grant-tables",
                                         "--bind-address=127.0.0.1",
                                         "--port=" + std::to_string(port_),
                                         "--socket=" + (scratch / "s.sock").string(),
                                         "--lower-case-table-names=1",
                                         "--skip-log-bin",
                                         "--innodb-buffer-pool-size=32M",
                                         "--log-error=" + (scratch / "server.err").string()};
        // The server refuses to run as root unless it is told to by name.
        if (::geteuid() == 0) argv.push_back("--user=root");
        // posix_spawn takes a null-terminated array of mutable pointers. They point into the
        // strings of argv, so argv must not grow or change after this loop.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (scratch / "server.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // Descriptor 2 becomes a duplicate of 1, so this has to follow the action that opens
        // server.out; in the other order errors would go to the test's own output.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            return "mariadbd did not start";
        }
        // Connecting is the readiness check: up to 600 attempts with 100 ms between them, so about
        // 60 seconds plus the time the attempts take.
        for (int i = 0; i < 600; ++i) {
            if (connection_.Open(platform::BuildConnectionString("MySQL ODBC 8.0 Unicode Driver",
                                                                 "127.0.0.1", port_, "root", "",
                                                                 "library", 16427)))
                return {};
            // WNOHANG returns 0 while the server runs and its pid once it has ended. That call
            // also reaps the child, so pid_ is cleared to keep the destructor away from a number
            // the system may reuse.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return "mariadbd ended at start";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "mariadbd did not answer in a minute";
    }
    OdbcConnection& Connection() { return connection_; }

  private:
    pid_t pid_ = -1;
    unsigned port_ = 0;
    OdbcConnection connection_;
};

// Cuts the first two characters off HexText's result so that the rest can be compared with the
// output of SQL's HEX(). An empty result stays empty.
std::string Hex(const std::string& bytes) {
    const std::string h = innodb::HexText(bytes);
    return h.empty() ? std::string() : h.substr(2);
}

TEST(GenuinePagesServerTest, Mysql56RecordsFormatAsTheServerServesThem) {
    const char* sysIni = std::getenv("QUANDREL_TEST_ODBCSYSINI");
    if (sysIni == nullptr || !std::filesystem::exists("/usr/sbin/mariadbd"))
        GTEST_SKIP() << "no MariaDB server programs or ODBC set-up (QUANDREL_TEST_ODBCSYSINI)";
    const std::filesystem::path original = RedoFixtures::DataFolder(kArchive);
    if (original.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    // Both variables are set before the server starts, because Start already makes ODBC
    // connections.
    setenv("ODBCSYSINI", sysIni, 1);
    setenv("ODBCINI", (std::string(sysIni) + "/odbc.ini").c_str(), 1);

    // The server recovers its copy; the pages read are the original ones.
    RedoTempFolder scratch;
    const std::filesystem::path copy = scratch.Path() / "data";
    std::filesystem::copy(original, copy, std::filesystem::copy_options::recursive);
    FolderServer server;
    const std::string problem = server.Start(copy, scratch.Path());
    ASSERT_EQ(problem, "");

    AppState app;
    app.dataFolder = original;
    CLogEngine engine(app);
    std::size_t formatted = 0;
    for (const char* name : {"genres", "groups", "users"}) {
        SCOPED_TRACE(name);
        TableInfo table;
        // The engine holds only a pointer to this table, which lives for one pass of the loop, so
        // it is set again for each name, and the column list is emptied to keep the previous
        // table's columns out.
        engine.m_currentTable = &table;
        engine.schema.m_redoColumns.clear();
        ASSERT_NE(LoadRedoTableDefinition(engine, "library", name), "");
        const std::vector<tempColInfo> columns = engine.schema.m_redoColumns;
        // The first keyCount entries of columns are taken as the primary key. Both the ORDER BY
        // list and the place where the system fields are skipped depend on that.
        const std::size_t keyCount = table.primaryKeyParts.size();
        ASSERT_GE(keyCount, 1u);

        std::string select = "SELECT ";
        std::string order;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // Character and blob columns are fetched as HEX so that no character set conversion on
            // the connection can alter them; the others are fetched as the server's own text.
            const innodb::StoredKind kind = innodb::KindOfTypeCode(columns[k].typeCode, false);
            const bool bytes = kind == innodb::StoredKind::kChar ||
                               kind == innodb::StoredKind::kVarString ||
                               kind == innodb::StoredKind::kTextBlob;
            select += (k ? ", " : "") + (bytes ? "HEX(`" + columns[k].name + "`)"
                                               : "CAST(`" + columns[k].name + "` AS CHAR)");
            if (k < keyCount) order += (k ? ", `" : "`") + columns[k].name + "`";
        }
        std::vector<OdbcRow> expected;
        ASSERT_TRUE(server.Connection().Execute(
            select + " FROM library.`" + name + "` ORDER BY " + order, &expected))
            << server.Connection().LastErrorText();

        std::ifstream in(original / "library" / (std::string(name) + ".ibd"), std::ios::binary);
        const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GE(file.size(), 4 * kInnodbPageSize);
        // Page 3 is the root of the clustered index. When the root is itself a leaf it holds all
        // rows of the table, so its records can be matched one to one with the SELECT, which is
        // ordered by the same key.
        const std::uint8_t* page = file.data() + 3 * kInnodbPageSize;
        ASSERT_EQ(CompactLeafProblem(page), "");
        const std::vector<std::size_t> origins = CompactRecordOrigins(page);
        ASSERT_EQ(origins.size(), expected.size());

        for (std::size_t row = 0; row < origins.size(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            const std::size_t origin = origins[row];
            const CompactHeader header = ReadCompactHeader(page, origin, columns);
            // The slice starts at the first key byte and runs to the end of the page, past the
            // record's own end. The column descriptors and length entries decide how much of it is
            // consumed.
            const std::vector<std::uint8_t> fields(page + origin, page + kInnodbPageSize);
            RedoLogWriter w(40);
            // The offset 300 has to equal the distance passed to SkipAcrossBlocks below, or
            // formatting would begin at the wrong byte.
            ASSERT_TRUE(w.Put(300, std::span<const std::uint8_t>(fields.data(), fields.size())));
            ASSERT_TRUE(w.Write(scratch.Path() / "log"));
            ASSERT_TRUE(engine.OpenRedoLog(scratch.Path() / "log", "ib_logfile0"));
            engine.SkipAcrossBlocks(300);
            engine.m_columnFlags = header.flags;
            RedoValueState state;
            // The state lives for one row: each column with a length entry takes its share in
            // column order, so the columns must be formatted in sequence and none left out.
            state.insertPath.lengthEntries = header.entries;
            state.insertPath.lengthEntriesRemaining =
                static_cast<std::int32_t>(header.entries.size());
            for (std::size_t k = 0; k < columns.size(); ++k) {
                SCOPED_TRACE(columns[k].name);
                // The transaction id and roll pointer stand behind the key.
                if (k == keyCount) engine.SkipAcrossBlocks(13);
                std::string text = FormatColumnValue(
                    engine, state,
                    MakeColumnValueRequest(columns[k], static_cast<std::int32_t>(k)));
                ASSERT_EQ(state.lastStatus, RedoValueStatus::kRead);
                // SQL NULL arrives as an empty optional and is compared with the word the
                // formatter gives for it.
                const std::string want = expected[row][k].value_or("NULL");
                const innodb::StoredKind kind = innodb::KindOfTypeCode(columns[k].typeCode, false);
                if (kind == innodb::StoredKind::kChar) {
                    // The record pads CHAR with blanks; the server drops them.
                    std::string bytes = state.lastBytes;
                    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
                    EXPECT_EQ(Hex(bytes), want);
                    // The text is checked against the unstripped bytes, since the formatter keeps
                    // the padding; only the comparison with the server drops it.
                    EXPECT_EQ(text,
                              CharacterSetTextToUtf8(columns[k].characterSet, state.lastBytes));
                } else {
                    // Quoted values lose their outer quotes, because the server's text has none.
                    if (text.size() >= 2 && text.front() == '\'')
                        text = text.substr(1, text.size() - 2);
                    EXPECT_EQ(text, want);
                }
                ++formatted;
            }
            // A remainder would mean that some column skipped its entry or was wrongly given one,
            // even if the values happened to match.
            EXPECT_EQ(state.insertPath.lengthEntriesRemaining, 0);
        }
    }
    // The sum is 4 + 6 + 7 = 17 values. It keeps the test from passing when the loops compared
    // fewer values than the fixture holds.
    EXPECT_EQ(formatted, 4u * 1 + 3 * 2 + 1 * 7) << "every column of every row";
}

}  // namespace
