// A workload on the private MariaDB test server, read back through its general
// log: the table saved in "Log Transaction"
// mode and its queries replayed into a fresh database give the source table;
// the "PREVIOUS VALUE" rows give the rows before each update.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "binlog/binlog_scan.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "genlog/general_log.h"
#include "output_test_util.h"
#include "platform/paths.h"
#include "python_reader.h"

extern char** environ;

namespace output_test {
namespace {

const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

// Runs `sql` through the command-line client (an argument vector, the SQL on
// its standard input); the result rows come back tab-separated.
bool Client(const fs::path& scratch, const std::string& sql, std::string& out) {
    const fs::path input = scratch / "input.sql", output = scratch / "output.txt";
    std::ofstream(input, std::ios::binary) << sql;
    const std::string cnf = std::string("--defaults-file=") + Env("QUANDREL_TEST_MYSQL_CLIENT_CNF");
    std::vector<std::string> args = {"mariadb", cnf, "--batch", "-N"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch / "errors.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "mariadb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) ::waitpid(pid, &status, 0);
    std::string errors;
    (void)platform::ReadWholeFile(output, out);
    (void)platform::ReadWholeFile(scratch / "errors.txt", errors);
    EXPECT_TRUE(errors.empty()) << errors;
    return rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char kWorkload[] =
    "CREATE TABLE w (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40), "
    "note VARCHAR(60) NULL, amount DECIMAL(10,2));\n"
    "INSERT INTO w (name, note, amount) VALUES ('Alice', 'it''s', 1.50), ('bob', NULL, 2), "
    "('C\\\\D', 'say \"hi\"', -3.25), ('Ünïcode 漢字', 'x,y', 0);\n"
    "INSERT INTO w VALUES (10, 'Ten', 'NULL', 10.10);\n"
    "UPDATE w SET note = 'Changed', amount = amount + 1 WHERE id <= 3;\n"
    "DELETE FROM w WHERE name = 'BOB';\n"
    "insert into w (name) values ('after');\n";

const char kDump[] = "SELECT id, name, IFNULL(note, '<null>'), amount FROM w ORDER BY id;\n";

struct Saved {
    std::vector<std::string> queries;   // every Query but "PREVIOUS VALUE", in file order
    std::vector<std::string> previous;  // the "PREVIOUS VALUE" inserts
};

Saved SaveTransactions(OutputEngine& t, int kind, const std::string& db, const std::string& table) {
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    SaveSettings& s = t.app.saveSettings;
    s = SaveSettings{};
    s.saveTarget = 2;
    s.saveMode = 2;
    s.insertFilter = s.deleteFilter = s.updateFilter = 1;
    s.destinationFolder = t.scratch / "saved";
    t.app.kindFlags = {0, 0, 0};
    t.app.kindFlags[kind] = 1;
    t.app.selections[kind] = {{table, db}};
    t.app.saveRequested = 1;
    CRecoverThread job(t.app, *t.engine, services, dialogs);
    job.mainWindow = &t.frame;
    job.Run();
    const fs::path folder = kind == kBinary ? s.binaryFolder : s.generalFolder;
    std::string why;
    const std::string python = FindPython("csv", why);
    Saved saved;
    if (python.empty()) return saved;
    const ReadBack back =
        ReadCsv(python, (folder / platform::SafeName(db) / (platform::SafeName(table) + "_0.csv")).string());
    EXPECT_TRUE(back.ok) << back.error;
    for (std::size_t r = 1; r < back.rows.size(); ++r) {
        const auto& row = back.rows[r];
        EXPECT_EQ(row.size(), 6u);
        if (row.size() < 5) continue;
        (row[0] == "PREVIOUS VALUE" ? saved.previous : saved.queries).push_back(row[4]);
    }
    return saved;
}

TEST(OutputServer, SavedTransactionsReplayIntoTheSourceTable) {
    if (!Env("QUANDREL_TEST_MYSQL_CLIENT_CNF") || !Env("QUANDREL_TEST_MYSQL_GENERAL_LOG") ||
        !Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX") || !Env("QUANDREL_TEST_MYSQL_DATADIR"))
        GTEST_SKIP() << "the private MariaDB test server is not running (start it with test.sh)";
    std::string why;
    if (FindPython("csv", why).empty()) GTEST_SKIP() << why;
    OutputEngine t;
    const std::string db = "quandrel_output_" + std::to_string(::getpid());
    std::string source, ignored;
    ASSERT_TRUE(Client(t.scratch, "DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db +
                                      "; USE " + db + ";\n" + kWorkload + "FLUSH BINARY LOGS;\n" + kDump,
                       source));
    ASSERT_NE(source.find("Changed"), std::string::npos);

    // The rows of the three rows the update changed, as they were before it.
    const std::vector<std::string> before = {
        "insert into `w`( `id` , `name` , `note` , `amount` )  values  ( 1 , 'Alice' , 'it''s' , 1.50 ) ",
        "insert into `w`( `id` , `name` , `note` , `amount` )  values  ( 2 , 'bob' , NULL , 2.00 ) ",
        "insert into `w`( `id` , `name` , `note` , `amount` )  values  ( 3 , 'C\\\\D' , 'say \"hi\"' , -3.25 ) ",
    };

    struct Road {
        const char* name;
        int kind;
    };
    // The server's binary log needs the table's .frm, which MariaDB writes in a
    // form of its own: the statement road of binary logs is proven on MySQL's
    // files elsewhere.
    for (const Road road : {Road{"general log", kGeneral}}) {
        SCOPED_TRACE(road.name);
        OutputEngine scan;
        if (road.kind == kGeneral) {
            scan.app.foundFiles[kGeneral] = {Env("QUANDREL_TEST_MYSQL_GENERAL_LOG")};
            ScanGeneralLog(*scan.engine);
        } else {
            // The table's definition comes from its .frm file in the data folder.
            scan.app.dataFolder = Env("QUANDREL_TEST_MYSQL_DATADIR");
            ScanBinaryLogs(*scan.engine, Env("QUANDREL_TEST_MYSQL_BINLOG_INDEX"));
            scan.app.binaryTablesFlag = 1;
        }
        const Saved saved = SaveTransactions(scan, road.kind, db, "w");
        ASSERT_EQ(saved.queries.size(), 9u) << ::testing::PrintToString(scan.LogLines());
        EXPECT_EQ(saved.previous, before);

        std::string script = "DROP DATABASE IF EXISTS " + db + "_r; CREATE DATABASE " + db + "_r; USE " + db + "_r;\n";
        for (const auto& q : saved.queries) script += q + ";\n";
        std::string replayed;
        ASSERT_TRUE(Client(t.scratch, script + kDump + "DROP DATABASE " + db + "_r;\n", replayed));
        EXPECT_EQ(replayed, source);
    }
    (void)Client(t.scratch, "DROP DATABASE " + db + ";\n", ignored);
}

}  // namespace
}  // namespace output_test
