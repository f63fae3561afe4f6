// The differential test of the general-log scan and the statement
// interpreter against a real server.
//
// A short-lived private MariaDB server (general log and a statement-based
// binary log on) runs a scripted workload in two interleaved sessions; a third
// session snapshots the tables before and after every statement. The logs are
// then read back: for every statement, the rows the interpreter shows (inserted
// rows, previous values and new images of updated rows, deleted rows) and the
// rows it keeps must be exactly what the server's snapshots say, in
// general-log mode (statements found by the scan) and in binary-log mode
// (statements taken from the binary log's Query events).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "genlog/general_log.h"
#include "job_fakes.h"
#include "statements/interpreter.h"
#include "statements/sql_lexer.h"
#include "statements/sql_statements.h"

// Handed to posix_spawn so that the server and the clients run with the environment of the test,
// its time zone setting included.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Returns the full path of the first executable match, or an empty string when there is none.
// Spawn does no search of its own, so its callers need this path.
std::string FindProgram(const std::string& name) {
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The system folders come after PATH, so a program found through PATH wins; they help where a
    // user's PATH leaves out the sbin folders.
    path += ":/usr/sbin:/usr/bin:/usr/local/sbin:/usr/local/bin";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

// Starts a program with an argument vector (no shell); optional pipes.
pid_t Spawn(const Strings& args, int* stdinFd, int* stdoutFd, const std::string& stderrPath) {
    // A pipe is made only for a descriptor the caller asks for. The file actions run in the child,
    // in the order in which they are added here.
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd) {
        if (::pipe(in) != 0) return -1;
        // The child reads from the pipe as descriptor 0 and drops its copy of the writing end. If
        // it kept that copy, it would hold its own input open and never see the end of it.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (stdoutFd) {
        if (::pipe(out) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // Error output is appended, so a message file gathers everything its process wrote, and an
    // empty path discards it.
    posix_spawn_file_actions_addopen(&actions, 2,
                                     stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv;
    // posix_spawn wants mutable pointers but does not write to the strings. They point into args,
    // which lives until the call returns, and the list must end with a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The result is zero or an error number, unlike calls that return -1 and set errno. argv[0] is
    // taken as a path, without a PATH search.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only its own end of each pipe. This happens after a failed start too, so
    // the caller receives descriptors that it has to close even when the returned pid is -1.
    if (stdinFd) {
        ::close(in[0]);
        *stdinFd = in[1];
    }
    // If the parent kept the writing end open, reading the child's output would never reach end of
    // file after the child exits.
    if (stdoutFd) {
        ::close(out[1]);
        *stdoutFd = out[0];
    }
    return rc == 0 ? pid : -1;
}

// Waits for a child; false after `seconds` without an exit.
bool WaitFor(pid_t pid, int seconds, int* status = nullptr) {
    // Polls every 50 ms, which is 20 times a second: a limit of 10 seconds gives 200 tries.
    for (int i = 0; i < seconds * 20; ++i) {
        int st = 0;
        // WNOHANG returns at once, with 0 while the child still runs. A match also reaps the
        // child, so the pid must not be waited for or signalled afterwards.
        const pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (status) *status = st;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string ReadFile(const fs::path& p) {
    // Binary mode keeps the bytes as they are, which the binary log needs. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One session of the command-line client, kept open so that statements of
// several sessions interleave in the logs.
class Client {
  public:
    bool Start(const std::string& program, const std::string& socket, const std::string& database,
               const fs::path& errors) {
        // Kept because Run quotes this file when the server reports an error.
        errors_ = errors;
        // With --force the client goes on after a failed statement, so the marker query that Run
        // sends behind it is still answered. Batch output without column names gives one line per
        // row, with tabs between the values.
        Strings args{program,
                     "--no-defaults",
                     "-uroot",
                     "--socket=" + socket,
                     "--batch",
                     "--skip-column-names",
                     "--force",
                     "--unbuffered",
                     "--default-character-set=utf8mb4"};
        // Session B starts without a database, so its first "use" statement is what sets one.
        if (!database.empty()) args.push_back("--database=" + database);
        pid_ = Spawn(args, &in_, &out_, errors.string());
        return pid_ > 0;
    }
    ~Client() {
        // Closing its input makes the client reach end of file and leave by itself; the kill below
        // is for one that has not gone after ten seconds.
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !WaitFor(pid_, 10)) {
            ::kill(pid_, SIGKILL);
            // A killed child still has to be reaped, or it stays behind as a zombie.
            WaitFor(pid_, 5);
        }
    }
    // Runs one statement (or a client command such as "use db"); its output
    // lines. Fails when the server reported an error for it.
    bool Run(const std::string& statement, Strings& lines, std::string& error) {
        lines.clear();
        // The client does not mark where one answer ends, so a second query follows each statement
        // and prints a marker with the error count of the statement before it. A line "@@END@@",
        // tab, "0" means success.
        const std::string text = statement + ";\nSELECT '@@END@@', @@error_count;\n";
        std::size_t done = 0;
        // A write to a pipe may take only part of the text, so the loop continues from the bytes
        // already accepted.
        while (done < text.size()) {
            const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
            if (n <= 0) {
                error = "client input closed";
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        std::string line;
        // Lines before the marker are the output of the statement. Reading on up to the marker
        // also leaves nothing of this answer for the next call to mistake for its own.
        while (ReadLine(line)) {
            if (line.rfind("@@END@@\t", 0) == 0) {
                if (line != "@@END@@\t0") {
                    error = "server error for: " + statement + "\n" + ReadFile(errors_);
                    return false;
                }
                return true;
            }
            lines.push_back(line);
        }
        // Reached when ReadLine gives up, because the client closed its output or sent nothing for
        // a minute.
        error = "no answer from the client for: " + statement;
        return false;
    }

  private:
    bool ReadLine(std::string& line) {
        for (;;) {
            // Buffered text is used before anything is read: one read can bring several lines, and
            // waiting for more while a full line is at hand could block until the timeout.
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            pollfd p{out_, POLLIN, 0};
            // The limit is 60 seconds for each wait, not for the whole answer. A timeout returns 0
            // and an error -1; both end the reading.
            if (::poll(&p, 1, 60000) <= 0) return false;
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // -1 marks what was never opened, so destroying a client that did not start does nothing.
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    fs::path errors_;
};

// Owns a server process and its temporary folder. Start returns an empty string or a reason to
// skip; Stop has to come before the logs are read, and the folder with those logs stays until the
// object is destroyed.
class PrivateServer {
  public:
    fs::path dir, data, socket, generalLog, binlogIndex;
    std::string client;

    // Empty on success; otherwise why the server is not available.
    std::string Start() {
        const std::string daemon = FindProgram("mariadbd");
        const std::string install = FindProgram("mariadb-install-db");
        const std::string admin = FindProgram("mariadb-admin");
        client = FindProgram("mariadb");
        if (daemon.empty() || install.empty() || admin.empty() || client.empty())
            return "mariadbd, mariadb-install-db, mariadb-admin or mariadb is not installed";
        admin_ = admin;
        // mkdtemp writes the chosen name over the X characters, so this has to be an array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/quandrel-workload-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return "cannot make a temporary folder";
        // Set only once the folder exists, so that the destructor removes nothing but a folder
        // made here.
        dir = pattern;
        data = dir / "data";
        // The length of a Unix socket path is limited to roughly a hundred bytes, which the short
        // folder name leaves room for.
        socket = dir / "mysqld.sock";
        generalLog = dir / "general.log";
        binlogIndex = dir / "binlog.index";
        // The server refuses to run as root unless it is told to with --user=root, as happens in
        // many containers.
        const bool root = ::geteuid() == 0;
        // Normal authentication lets root in without a password over the socket; the clients and
        // the shutdown command pass none.
        Strings installArgs{install, "--no-defaults", "--datadir=" + data.string(),
                            "--auth-root-authentication-method=normal", "--skip-test-db"};
        if (root) installArgs.push_back("--user=root");
        const pid_t installer =
            Spawn(installArgs, nullptr, nullptr, (dir / "install.log").string());
        int status = 0;
        // The raw wait status is zero only for a normal exit with code 0, so one comparison covers
        // both a failure code and a signal.
        if (installer <= 0 || !WaitFor(installer, 120, &status) || status != 0)
            return "mariadb-install-db failed: " + ReadFile(dir / "install.log");
        // --no-defaults has to be the first option and keeps the machine's own configuration out.
        // The STATEMENT format makes the binary log hold the text of the changes as Query events,
        // which the second half of the test replays.
        Strings serverArgs{daemon,
                           "--no-defaults",
                           "--datadir=" + data.string(),
                           "--socket=" + socket.string(),
                           "--skip-networking",
                           "--general-log",
                           "--general-log-file=" + generalLog.string(),
                           "--log-output=FILE",
                           "--log-bin=" + (dir / "binlog").string(),
                           "--binlog-format=STATEMENT",
                           "--server-id=1",
                           "--pid-file=" + (dir / "mysqld.pid").string(),
                           "--log-error=" + (dir / "error.log").string(),
                           "--innodb-buffer-pool-size=32M",
                           "--explicit-defaults-for-timestamp=ON"};
        if (root) serverArgs.push_back("--user=root");
        pid_ = Spawn(serverArgs, nullptr, nullptr, (dir / "server.out").string());
        if (pid_ <= 0) return "cannot start mariadbd";
        // Up to 300 rounds with pauses of 200 ms, so about a minute plus the time taken by the
        // probes.
        for (int i = 0; i < 300; ++i) {
            // A running process or an existing socket does not prove that the server answers, so
            // each round runs a real query and looks at the client's exit code.
            const pid_t probe = Spawn({client, "--no-defaults", "-uroot",
                                       "--socket=" + socket.string(), "-e", "select 1"},
                                      nullptr, nullptr, "");
            int st = 0;
            if (probe > 0 && WaitFor(probe, 10, &st) && WIFEXITED(st) && WEXITSTATUS(st) == 0)
                return {};
            // The server ending during startup is noticed here, so the test need not wait out the
            // remaining rounds. The call has reaped it, hence pid_ is reset and Stop will not
            // signal a number that may belong to another process.
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return "mariadbd stopped at start: " + ReadFile(dir / "error.log");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return "mariadbd did not answer: " + ReadFile(dir / "error.log");
    }
    // Shuts the server down so that its logs are complete.
    void Stop() {
        // Makes a second call harmless: the test stops the server itself, and the destructor calls
        // this again.
        if (pid_ <= 0) return;
        const pid_t a =
            Spawn({admin_, "--no-defaults", "-uroot", "--socket=" + socket.string(), "shutdown"},
                  nullptr, nullptr, "");
        if (a > 0) WaitFor(a, 60);
        // The shutdown command only asks; the logs are complete once the server process has gone.
        // Killing is the last resort.
        if (!WaitFor(pid_, 60)) {
            ::kill(pid_, SIGKILL);
            WaitFor(pid_, 10);
        }
        pid_ = -1;
    }
    ~PrivateServer() {
        // The server has to be gone before its folder is removed, since it keeps files open and
        // writes to them there.
        Stop();
        if (!dir.empty()) {
            // The overload with an error code does not report failure by throwing, which would end
            // the program from a destructor.
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    }

  private:
    pid_t pid_ = -1;
    std::string admin_;
};

// ---- the workload ----------------------------------------------------------------

struct TableCase {
    std::string database;
    std::string name;      // as created
    std::string recorded;  // as the scan records it ("tmp_1" for the second tmp)
    // In the order of the CREATE TABLE statement. The first column must be the key, because old
    // and new images of a row are paired by it.
    Strings columns;
    Strings textColumns;  // compared by their bytes; the others by their text form
};

// Steps refer to these entries by position, so an entry put in the middle would shift the workload
// onto wrong tables. The two tmp tables never exist at the same time; a snapshot by name reads
// whichever is there at that step.
const TableCase kTables[] = {
    {"shop", "items", "items", {"id", "name", "price", "qty", "added", "note"}, {"name", "note"}},
    {"inv",
     "stock",
     "stock",
     {"sku", "location", "amount", "checked", "seen"},
     {"sku", "location"}},
    {"shop", "tmp", "tmp", {"id", "label"}, {"label"}},
    {"shop", "tmp", "tmp_1", {"id", "label", "score"}, {"label"}},
    {"shop", "people", "people", {"id", "name", "city", "born", "code"}, {"name", "city", "code"}},
};

struct Step {
    int session;  // 0: A (connected to shop), 1: B (no database at first)
    // A step with -1 is run but has no expectation, which suits "use" and the DROP TABLE.
    int table;    // index into kTables, -1 for none
    std::string sql;
};

// Interleaved statements of sessions A and B, covering the forms the
// interpreter reads.
const Step kWorkload[] = {
    {0, 0,
     "CREATE TABLE items (\n  id int NOT NULL AUTO_INCREMENT,\n  name varchar(40) NOT NULL,\n"
     "  price decimal(10,2) DEFAULT NULL,\n  qty int DEFAULT 0,\n  added date,\n  note text,\n"
     "  PRIMARY KEY (id)\n) ENGINE=InnoDB"},
    {1, -1, "use inv"},
    {1, 1,
     "create table stock (sku varchar(20) primary key, location char(10), amount decimal(8,3) not "
     "null "
     "default 0, checked time, seen datetime)"},
    {0, 0,
     "INSERT INTO items (name, price, qty, added) VALUES ('Apple', 1.5, 10, '2024-1-5'), "
     "('Banana', .25, 100, "
     "'2024-01-06'),\n  ('Cherry', NULL, NULL, NULL), ('under_score', 2, 1, 20240107)"},
    {1, 1,
     "insert into stock values ('SKU-1', 'A1', 10.5, '10:00', '2024-01-01 10:00:00'), ('sku-2', "
     "'b2  ', "
     "0.0005, '1:2:3', '2024-01-02')"},
    {0, 0,
     "INSERT INTO items VALUES (10, 'O''Brien \\\\ \"quoted\"', 9.99, 5, '2023-12-31', "
     "'\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC')"},
    {0, 0, "insert into items (name, note) values ('tab\\there', NULL), ('multi\\nline', 'x')"},
    {0, 1, "INSERT INTO inv.stock (sku, amount) VALUES ('SKU-3', 7)"},
    {1, 1, "UPDATE stock SET amount = amount + 1 WHERE sku = 'sku-1'"},
    {0, 0, "UPDATE items\n   SET price = price * 2\n WHERE qty >= 10"},
    {0, 0, "update items set qty = qty - 1 where price <= 3"},
    {0, 0, "update items set note = 'cheap' where price < 1 or qty > 50"},
    {1, 1,
     "update stock set location = 'Z9' where amount between 1 and 11 and checked is not null"},
    {0, 0, "update items set note = concat(note, '!') where note <> 'x'"},
    {0, 0, "UPDATE items SET qty = 0 WHERE id IN (1, 3, 99)"},
    {0, 0, "update items set name = upper(name) where name like 'b%'"},
    {0, 0, "update items set note = 'underscore' where name like '_pple'"},
    {0, 0, "UPDATE items SET qty = 7 WHERE name LIKE 'O''Brien \\\\\\\\ %'"},
    {0, 0, "update items set qty = 8 where name like 'under!_%' escape '!'"},
    {0, 0, "update items set price = 0.125 where name like 'under\\_s%'"},
    {0, 0,
     "update items set qty = qty + 100 where (qty > 1 and price is not null) or name = 'cherry'"},
    {0, 0, "update items set added = '2024-2-29' where added < '2024-01-06' and added > 20231231"},
    {0, 0, "delete from items where id = 11"},
    {1, -1, "use shop"},
    {1, 2, "CREATE TABLE tmp (id int primary key, label varchar(10))"},
    {1, 2, "insert into tmp values (1, 'one'), (2, 'two'), (3, 'three')"},
    {0, 2, "update tmp set label = 'ONE' where id = 1"},
    {1, 2, "update tmp set label = concat(label, '+')"},
    {1, 2, "delete from tmp where label like '%o+'"},
    {1, -1, "DROP TABLE tmp"},
    {1, 3, "create table tmp (id int primary key, label varchar(10), score double)"},
    {1, 3, "insert into tmp values (1, 'x', 1.5), (2, 'y', 1e20), (3, 'z', NULL)"},
    {0, 3, "update shop.tmp set score = score / 4 where score is not null"},
    {1, 3, "delete from tmp where id between 1 and 1"},
    {0, 4,
     "create table people (id int primary key, name varchar(50), city varchar(30), born year, code "
     "varbinary(8))"},
    {0, 4,
     "insert into people values (1, 'Ann', 'Paris', 1990, 'AbC'), (2, 'ann', 'paris', '85', "
     "'abc'), (3, "
     "'Zo\xC3\xAB', NULL, 2000, NULL)"},
    {0, 4, "update people set city = 'Rome' where name = 'ANN'"},
    {0, 4, "update people set born = 1999 where code = 'abc'"},
    {0, 4, "update people set city = 'Oslo' where name like 'zo%'"},
    {0, 4, "delete from people where born between 1985 and 1990 and city = 'rome'"},
    {1, 1, "update inv.stock set checked = '23:59:59', seen = now() where location like 'z%'"},
    {0, 0, "delete from items where note is null"},
    {0, 0, "DELETE FROM items ORDER BY id DESC LIMIT 1"},
    {1, 3, "delete from tmp"},
    {0, 0, "delete from items"},
};

// A row as "hex|hex|NULL": the bytes of each value, whatever they hold.
std::string Hex(const std::string& bytes) {
    // Upper case, to match the output of the server's HEX function.
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte above 127 in a signed char would give a negative index.
    // The byte 0x4F becomes "4F".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Builds the query for one table, with the selector as its tail; an empty selector reads all rows.
// The database is named in full because the snapshot session never selects one.
std::string SnapshotQuery(const TableCase& t, const std::string& selector) {
    std::string q = "SELECT ";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const std::string& c = t.columns[i];
        const bool text =
            std::find(t.textColumns.begin(), t.textColumns.end(), c) != t.textColumns.end();
        // HEX of a number gives the number in base 16, so 10 would come out as "A". Casting first
        // gives the hex of its text, "3130", which is what Hex makes of the interpreter's value.
        q += (i ? ", " : "") + (text ? "HEX(`" + c + "`)" : "HEX(CAST(`" + c + "` AS CHAR))");
    }
    return q + " FROM `" + t.database + "`.`" + t.name + "` " + selector;
}

Strings ToRows(const Strings& lines) {
    Strings rows;
    for (std::string line : lines) {
        // The values are hex digits or the word NULL, so neither a tab nor a bar can occur inside
        // one.
        std::replace(line.begin(), line.end(), '\t', '|');
        rows.push_back(line);
    }
    // Neither side promises an order of rows. Sorting makes lists comparable and is also what the
    // set difference in the test requires.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The WHERE / ORDER BY / LIMIT tail of an UPDATE or DELETE, to select the rows
// it is about to change.
std::string Selector(const std::string& sql) {
    // The lexer is used and not a text search, so that a word such as "where" inside a string or
    // comment is not taken for the clause.
    sql::Lexer lex(sql);
    for (sql::Token t = lex.Next();
         t.kind != sql::TokenKind::End && t.kind != sql::TokenKind::Error; t = lex.Next()) {
        // The text from the first of these words to the end is returned. "DELETE FROM items ORDER
        // BY id DESC LIMIT 1" gives "ORDER BY id DESC LIMIT 1", which picks the same row in a
        // SELECT.
        if (t.IsWord("where") || t.IsWord("order") || t.IsWord("limit"))
            return sql.substr(t.offset);
    }
    // A statement without such a tail changes the whole table, and an empty selector selects just
    // that.
    return {};
}

// What the server's snapshots say about one step. For an insert, affected holds the added rows,
// for an update the old rows and for a delete the removed ones; newImages is filled for updates
// alone.
struct Expectation {
    std::string verb;
    Strings affected;   // sorted rows
    Strings newImages;  // sorted rows
    Strings after;      // sorted rows of the whole table
};

// Rows of an interpreter list, hex-encoded and sorted.
Strings ListRows(const Strings& values, const std::vector<std::uint8_t>& nulls, std::size_t width) {
    Strings rows;
    // The list is flat, with width values to a row: 12 values at width 6 are two rows. Values left
    // over at the end that do not fill a row are not turned into one.
    for (std::size_t i = 0; i + width <= values.size(); i += width) {
        std::string row;
        for (std::size_t k = 0; k < width; ++k) {
            // NULL is written as the word, as the client prints it. A text holding those four
            // letters becomes 4E554C4C, so the two stay apart.
            row += (k ? "|" : "") + (nulls[i + k] ? std::string("NULL") : Hex(values[i + k]));
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

Strings StoreRows(const RowStore& store) {
    Strings rows;
    // Gives the rows the interpreter still holds in the format of ListRows and ToRows, so all
    // three can be compared directly.
    for (const StoredRow* r : store.LiveRows()) {
        std::string row;
        for (std::size_t k = 0; k < r->cells.size(); ++k)
            row +=
                (k ? "|" : "") + (r->cells[k].isNull ? std::string("NULL") : Hex(r->cells[k].text));
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- the binary log's Query events ------------------------------------------------

struct QueryEvent {
    std::string database;
    std::string text;
    std::time_t when = 0;
    // Taken from an Intvar event in front of the query; 0 when there was none.
    std::int64_t insertId = 0;
};

std::uint32_t Le32(const std::string& b, std::size_t at) {
    // Each byte goes through unsigned char, since a negative char would spread its sign over the
    // higher bits. The bytes 01 02 00 00 give 1 + 2 * 256 = 513. The caller makes sure that four
    // bytes are there.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A minimal reading of the binary logs the private server wrote (format
// description, Intvar and Query events; the rest is stepped over).
std::vector<QueryEvent> ReadBinlogQueries(const fs::path& index) {
    std::vector<QueryEvent> events;
    std::istringstream names(ReadFile(index));
    std::string name;
    while (std::getline(names, name)) {
        if (name.empty()) continue;
        fs::path file = name;
        // Names in the index may be relative, and are then taken from the folder of the index, not
        // from the working directory.
        if (file.is_relative()) file = index.parent_path() / file;
        const std::string b = ReadFile(file);
        // The four bytes that open a binary log. The literal is in two parts because the b of
        // "bin" would otherwise be read as another hex digit of the escape.
        if (b.size() < 4 || b.compare(0, 4,
                                      "\xfe"
                                      "bin") != 0) {
            ADD_FAILURE() << file << " is no binary log";
            continue;
        }
        // Starts afresh for each file, as each has its own format description.
        bool checksum = false;
        std::int64_t insertId = 0;
        // Begins behind the four opening bytes and goes on while a full 19-byte header fits.
        for (std::size_t pos = 4; pos + 19 <= b.size();) {
            const std::uint32_t when = Le32(b, pos);
            const int type = static_cast<unsigned char>(b[pos + 4]);
            const std::uint32_t size = Le32(b, pos + 9);
            // A size below the header length could keep the loop from advancing, and one past the
            // end would lead to reads outside the file; either ends the reading of this file.
            if (size < 19 || pos + size > b.size()) break;
            const std::size_t body = pos + 19;
            std::size_t end = pos + size;
            if (type == 15) {
                // The format description says whether events carry a checksum. The flag stands
                // just before its own last four bytes, hence end - 5.
                checksum = b[end - 5] == 1;
            } else if (checksum) {
                // The checksum follows the body and would otherwise be appended to the text of the
                // statement.
                end -= 4;
            }
            if (type == 5 && end - body >= 9 && b[body] == 2) {
                // An eight-byte number, low half first, behind the one byte that tells the kind of
                // value; together that is the minimum of nine checked above.
                insertId = static_cast<std::int64_t>(Le32(b, body + 1)) |
                           static_cast<std::int64_t>(Le32(b, body + 5)) << 32;
            } else if (type == 2 && end - body >= 13) {
                const std::size_t dbLength = static_cast<unsigned char>(b[body + 8]);
                const std::size_t statusLength =
                    static_cast<unsigned char>(b[body + 11]) |
                    static_cast<std::size_t>(static_cast<unsigned char>(b[body + 12])) << 8;
                // Behind 13 fixed bytes come the status block, the database name, a zero byte and
                // the statement. With 20 status bytes and "shop", the name starts at body + 33 and
                // the text at body + 38.
                const std::size_t dbAt = body + 13 + statusLength;
                if (dbAt + dbLength + 1 <= end) {
                    QueryEvent e;
                    e.database = b.substr(dbAt, dbLength);
                    e.text = b.substr(dbAt + dbLength + 1, end - dbAt - dbLength - 1);
                    e.when = static_cast<std::time_t>(when);
                    e.insertId = insertId;
                    events.push_back(std::move(e));
                }
                // An insert id belongs to the next query alone; kept longer, it would be given to
                // later statements that have none.
                insertId = 0;
            }
            // Moves on by the recorded size and not to end, which may have been shortened by the
            // checksum.
            pos += size;
        }
    }
    return events;
}

std::string LocalTime(std::time_t t) {
    // The binary log stores seconds since the epoch, while now() gave the server's local time. The
    // server inherited this process's environment, so the same conversion gives the same text.
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// ---- the test ---------------------------------------------------------------------

class WorkloadServerTest : public ::testing::Test {
  protected:
    // Compares one replayed statement with the server's view: first the rows shown, then the rows
    // kept. A failed ASSERT leaves only this function, so the caller goes on with the next
    // statement.
    void CheckStatement(const InterpreterWork& w, const InterpreterLists& l, const RowStore& store,
                        const Expectation& e, std::size_t width, const std::string& sql) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(w.m_understood) << w.m_problem;
        if (e.verb == "create") {
            EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{1}));
        } else if (e.verb == "insert") {
            // An insert is expected to give one count per row, so only the number of counts is
            // compared; update and delete give a single count that holds the number of matched
            // rows.
            EXPECT_EQ(l.matchCounts.size(), e.affected.size());
            EXPECT_EQ(ListRows(l.affectedValues, l.affectedNulls, width), e.affected);
        } else {
            EXPECT_EQ(l.matchCounts,
                      (std::vector<std::int32_t>{static_cast<std::int32_t>(e.affected.size())}));
            EXPECT_EQ(ListRows(l.affectedValues, l.affectedNulls, width), e.affected);
            // A delete has no new images, so for it this checks that the list is empty.
            EXPECT_EQ(ListRows(l.newValues, l.newNulls, width), e.newImages);
            if (e.verb == "update") {
                // Each new image belongs to the row it replaces (same key).
                ASSERT_EQ(l.newValues.size(), l.affectedValues.size());
                // Steps from row to row and compares the first column, the key. The sorted
                // comparison above would not notice images attached to the wrong rows.
                for (std::size_t i = 0; i < l.newValues.size(); i += width)
                    EXPECT_EQ(l.newValues[i], l.affectedValues[i]);
            }
        }
        // Checked for every verb, because the next statement on the table is interpreted over
        // these rows and an error here would carry on.
        EXPECT_EQ(StoreRows(store), e.after);
    }
};

TEST_F(WorkloadServerTest, InterpreterShowsWhatTheServerDid) {
    PrivateServer server;
    const std::string why = server.Start();
    // A machine without the MariaDB programs skips the test and does not fail it.
    if (!why.empty()) GTEST_SKIP() << "no private MariaDB server: " << why;

    // ---- run the workload, keeping the server's view of every statement ----
    std::vector<Expectation> expected(std::size(kWorkload));
    {
        // A client started later inherits the pipe ends of the earlier ones. They are started in
        // this order and destroyed in reverse, so each is the last holder of its input pipe when
        // that is closed, and sees end of file.
        Client snap, a, b;
        ASSERT_TRUE(snap.Start(server.client, server.socket.string(), "", server.dir / "snap.err"));
        Strings out;
        std::string error;
        // Both databases have to exist before session A connects with shop as its database.
        ASSERT_TRUE(snap.Run("CREATE DATABASE shop CHARACTER SET utf8mb4", out, error)) << error;
        ASSERT_TRUE(snap.Run("CREATE DATABASE inv CHARACTER SET utf8mb4", out, error)) << error;
        ASSERT_TRUE(a.Start(server.client, server.socket.string(), "shop", server.dir / "a.err"));
        ASSERT_TRUE(b.Start(server.client, server.socket.string(), "", server.dir / "b.err"));
        Client* sessions[] = {&a, &b};
        for (std::size_t k = 0; k < std::size(kWorkload); ++k) {
            const Step& s = kWorkload[k];
            Expectation& e = expected[k];
            e.verb = sql::ReadStatementHead(s.sql).verb;
            Strings before, matched;
            if (s.table >= 0 && (e.verb == "update" || e.verb == "delete" || e.verb == "insert")) {
                ASSERT_TRUE(snap.Run(SnapshotQuery(kTables[s.table], ""), before, error)) << error;
                if (e.verb != "insert") {
                    // The rows have to be selected before the statement runs: afterwards a deleted
                    // row is gone, and an updated one may no longer meet the condition.
                    ASSERT_TRUE(
                        snap.Run(SnapshotQuery(kTables[s.table], Selector(s.sql)), matched, error))
                        << error;
                }
            }
            ASSERT_TRUE(sessions[s.session]->Run(s.sql, out, error)) << error;
            if (s.table < 0) continue;
            Strings after;
            ASSERT_TRUE(snap.Run(SnapshotQuery(kTables[s.table], ""), after, error)) << error;
            e.after = ToRows(after);
            const Strings beforeRows = ToRows(before);
            if (e.verb == "insert") {
                // The added rows are those present after but not before. Both ranges come sorted
                // from ToRows, as set_difference requires.
                std::set_difference(e.after.begin(), e.after.end(), beforeRows.begin(),
                                    beforeRows.end(), std::back_inserter(e.affected));
            } else if (e.verb == "update" || e.verb == "delete") {
                e.affected = ToRows(matched);
                if (e.verb == "update") {
                    for (const std::string& row : e.after) {
                        // The key is the text before the first bar. No update in the workload sets
                        // a key column, so a row keeps its key and its new image can be found by
                        // it.
                        const std::string key = row.substr(0, row.find('|'));
                        for (const std::string& m : e.affected) {
                            if (m.substr(0, m.find('|')) == key) e.newImages.push_back(row);
                        }
                    }
                    std::sort(e.newImages.begin(), e.newImages.end());
                }
            }
        }
    }
    // Comes after the block that closes the clients, and before anything reads the logs.
    server.Stop();

    // ---- general-log mode: the scan finds the statements, the interpreter replays them ----
    AppState app;
    CLogEngine engine(app);
    RecordingFrameLink frame(app);
    engine.m_mainWindow = &frame;
    engine.m_workFolder = server.dir / "work";
    fs::create_directories(engine.m_workFolder);
    app.dataFolder = server.data;
    app.serverMajorVersion = 10;
    app.foundFiles[kGeneral] = {server.generalLog};
    ScanGeneralLog(engine);
    // The definition reader may report the server's own .frm files; the scan
    // itself must report nothing.
    for (const std::string& line : frame.LogLines())
        EXPECT_EQ(line.find("eneral log"), std::string::npos) << line;
    // The second tmp counts as a table of its own, so five records are expected though only four
    // names are used.
    EXPECT_EQ(app.generalTables.size(), std::size(kTables));
    app.kindFlags[kGeneral] = 1;

    for (std::size_t t = 0; t < std::size(kTables); ++t) {
        const TableCase& shape = kTables[t];
        SCOPED_TRACE("general log, table " + shape.database + "." + shape.recorded);
        std::int32_t index = -1;
        for (std::size_t i = 0; i < app.generalTables.size(); ++i) {
            if (app.generalTables[i]->databaseName == shape.database &&
                app.generalTables[i]->tableName == shape.recorded)
                index = static_cast<std::int32_t>(i);
        }
        ASSERT_GE(index, 0);
        ReloadGeneralTableInfo(engine, index);
        GeneralLogInfo& record = *app.generalTables[static_cast<std::size_t>(index)];
        EXPECT_EQ(record.columnNames, shape.columns);
        // The steps of this table in the order in which they ran, so that the n-th recorded
        // statement belongs to steps[n]. Statements on other tables between them are left out.
        std::vector<std::size_t> steps;
        for (std::size_t k = 0; k < std::size(kWorkload); ++k) {
            if (kWorkload[k].table == static_cast<int>(t)) steps.push_back(k);
        }
        // Has to hold before the loop, which indexes both lists with the same n.
        ASSERT_EQ(record.statementPositions.size(), steps.size());
        engine.m_currentGeneralTable = &record;
        // Each table starts from cleared nodes and a zero auto-increment. Within a table nothing
        // more is reset, because later statements work on the rows left by earlier ones.
        engine.ClearGeneralStatementNodes();
        engine.interpreter.m_autoIncrement = 0;
        for (std::size_t n = 0; n < steps.size(); ++n) {
            std::string text;
            ASSERT_TRUE(ReadGeneralStatement(engine, record.statementLogs[n],
                                             record.statementPositions[n],
                                             record.statementLengths[n], text));
            // The scan must return the text to the byte, line breaks and escapes included.
            ASSERT_EQ(text, kWorkload[steps[n]].sql);
            // The check expects the counts of this statement alone, so those of the one before are
            // removed.
            engine.interpreter.m_general.matchCounts.clear();
            InterpretStatement(engine, text, "", static_cast<std::int32_t>(shape.columns.size()),
                               static_cast<std::int32_t>(n), record.statementTimes[n]);
            CheckStatement(engine.interpreter, engine.interpreter.m_general,
                           engine.interpreter.m_generalRows, expected[steps[n]],
                           shape.columns.size(), text);
        }
    }

    // ---- binary-log mode: the same statements from the Query events ----
    const std::vector<QueryEvent> events = ReadBinlogQueries(server.binlogIndex);
    ASSERT_FALSE(events.empty());
    std::map<std::string, int> instances;  // creates seen per db.table
    // Holds pointers into events, which is const and outlives them.
    std::vector<std::vector<const QueryEvent*>> perTable(std::size(kTables));
    for (const QueryEvent& e : events) {
        const sql::StatementHead h = sql::ReadStatementHead(e.text);
        // Drops what is not replayed, such as CREATE DATABASE and DROP TABLE.
        if (h.kind != sql::StatementKind::CreateTable && h.kind != sql::StatementKind::Insert &&
            h.kind != sql::StatementKind::Update && h.kind != sql::StatementKind::Delete)
            continue;
        // A database written in the statement wins over that of the session: session A works in
        // shop, yet its insert into inv.stock belongs to inv.
        const std::string db = h.table.database.empty() ? e.database : h.table.database;
        const std::string key = db + "." + h.table.table;
        // Counted before the comparison below, so that a CREATE TABLE already belongs to the table
        // it makes.
        if (h.kind == sql::StatementKind::CreateTable) ++instances[key];
        for (std::size_t t = 0; t < std::size(kTables); ++t) {
            const TableCase& shape = kTables[t];
            // "tmp_1" is cut behind "tmp_" to 1, and 1 + 1 = 2 means the second creation of tmp. A
            // table recorded under its own name is the first.
            const int instance = shape.recorded == shape.name
                                     ? 1
                                     : std::stoi(shape.recorded.substr(shape.name.size() + 1)) + 1;
            if (shape.database + "." + shape.name == key && instances[key] == instance)
                perTable[t].push_back(&e);
        }
    }
    for (std::size_t t = 0; t < std::size(kTables); ++t) {
        const TableCase& shape = kTables[t];
        SCOPED_TRACE("binary log, table " + shape.database + "." + shape.recorded);
        std::vector<std::size_t> steps;
        for (std::size_t k = 0; k < std::size(kWorkload); ++k) {
            if (kWorkload[k].table == static_cast<int>(t)) steps.push_back(k);
        }
        ASSERT_EQ(perTable[t].size(), steps.size());
        // The column definitions come from the general-log scan above, so this half depends on
        // that one having run.
        const GeneralLogInfo* record = nullptr;
        for (const auto& r : app.generalTables) {
            if (r->databaseName == shape.database && r->tableName == shape.recorded)
                record = r.get();
        }
        ASSERT_TRUE(record);
        const InterpreterTable table = MakeInterpreterTable(*record);
        engine.ClearBinlogStatementNodes();
        engine.interpreter.m_autoIncrement = 0;
        for (std::size_t n = 0; n < steps.size(); ++n) {
            const QueryEvent& e = *perTable[t][n];
            ASSERT_EQ(e.text, kWorkload[steps[n]].sql);
            engine.interpreter.m_binlog.matchCounts.clear();
            // Set anew for each event, 0 included, so that an insert id does not carry over to the
            // next statement.
            engine.interpreter.m_insertId = e.insertId;
            InterpretStatementAs(engine, InterpreterMode::Binlog, table, e.text,
                                 static_cast<std::int32_t>(n), LocalTime(e.when));
            // The expectations are those of the general-log half: both modes have to show the same
            // rows for the same statement.
            CheckStatement(engine.interpreter, engine.interpreter.m_binlog,
                           engine.interpreter.m_binlogRows, expected[steps[n]],
                           shape.columns.size(), e.text);
        }
    }
}

}  // namespace
