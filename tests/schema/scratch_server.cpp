/*
 * Runs a private MariaDB server and its client tools as child processes. The calls go in order:
 * Install makes the data folder, Start launches the server and waits until it answers, Execute and
 * Query send statements, and Shutdown stops it. Spawn starts a program with its output in a file,
 * and Run adds the wait for its exit code. server_ holds the server's process id, or -1 while
 * there is none, and a failing step leaves its reason in problem_.
 */
#include "scratch_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string FindProgram(const std::string& name) {
    // Fixed folders are searched instead of PATH, which often lacks the sbin folders for ordinary
    // users; the first executable match wins.
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::filesystem::path p = std::filesystem::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call; the list must end in a null
    // pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input keeps a client from waiting on the terminal. Descriptor 2 is
    // duplicated from 1 only after 1 has been opened on the file, so errors land in the same
    // output.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and does not search PATH, hence the full paths from
    // FindProgram.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

ScratchServer::ScratchServer(const std::filesystem::path& folder)
    : folder_(folder), data_(folder / "data"), socket_(folder / "s.sock") {}

ScratchServer::~ScratchServer() {
    // Still set when a test ended before Shutdown succeeded. The wait after the kill reaps the
    // child, so no zombie stays behind.
    if (server_ > 0) {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, nullptr, 0);
    }
}

std::string ScratchServer::Missing() {
    for (const char* p : {"mariadbd", "mariadb-install-db", "mariadb", "mariadb-admin"}) {
        if (FindProgram(p).empty()) return std::string(p) + " is not installed";
    }
    return {};
}

int ScratchServer::Run(const std::vector<std::string>& argv, const std::filesystem::path& output) {
    const pid_t pid = Spawn(argv, output);
    if (pid < 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code and counts as -1, like one that could not be
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ScratchServer::Install() {
    const auto log = folder_ / "install.log";
    std::vector<std::string> argv = {FindProgram("mariadb-install-db"), "--no-defaults",
                                     "--datadir=" + data_.string(),
                                     "--auth-root-authentication-method=normal", "--skip-test-db"};
    // As root, the server refuses to run unless the user is named outright; Start does the same.
    if (::geteuid() == 0) argv.push_back("--user=root");
    if (Run(argv, log) != 0) {
        problem_ = "mariadb-install-db failed: " + Slurp(log);
        return false;
    }
    return true;
}

bool ScratchServer::Start() {
    std::vector<std::string> argv = {FindProgram("mariadbd"),
                                     "--no-defaults",
                                     "--datadir=" + data_.string(),
                                     "--socket=" + socket_.string(),
                                     "--skip-networking",
                                     "--skip-log-bin",
                                     "--pid-file=" + (folder_ / "server.pid").string(),
                                     "--innodb-flush-log-at-trx-commit=0",
                                     "--log-error=" + (folder_ / "server.err").string()};
    if (::geteuid() == 0) argv.push_back("--user=root");
    // Spawn and not Run, since the server has to keep running while the statements are sent.
    server_ = Spawn(argv, folder_ / "server.out");
    if (server_ < 0) {
        problem_ = "mariadbd did not start";
        return false;
    }
    // The probe is a real query, so success means that logins work, not just that the socket
    // exists. The pauses alone add up to 300 times 100 ms, the 30 seconds named below.
    for (int i = 0; i < 300; ++i) {
        std::string out;
        if (Query("SELECT 1", out)) return true;
        int status = 0;
        // Notices a server that died early without blocking. The wait has reaped it, so server_
        // goes back to -1; otherwise the destructor could kill a foreign process that got the same
        // id.
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            problem_ = "mariadbd ended: " + Slurp(folder_ / "server.err");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    problem_ = "mariadbd did not answer in 30 seconds";
    return false;
}

bool ScratchServer::Execute(const std::string& sql) {
    std::string out;
    return Query(sql, out);
}

bool ScratchServer::Query(const std::string& sql, std::string& out) {
    const auto file = folder_ / "client.out";
    const int rc = Run({FindProgram("mariadb"), "--no-defaults", "--socket=" + socket_.string(),
                        "--user=root", "--batch", "--skip-column-names", "--execute=" + sql},
                       file);
    // The file holds error output too, so after a failure out carries the client's message instead
    // of rows.
    out = Slurp(file);
    if (rc != 0) problem_ = "mariadb failed: " + out;
    return rc == 0;
}

bool ScratchServer::Shutdown() {
    if (server_ < 0) return true;
    Run({FindProgram("mariadb-admin"), "--no-defaults", "--socket=" + socket_.string(),
         "--user=root", "shutdown"},
        folder_ / "admin.out");
    int status = 0;
    // The exit of the server process decides, not the result of mariadb-admin. After 600 pauses of
    // 100 ms, about a minute, server_ stays set and the destructor kills the process.
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    problem_ = "mariadbd did not stop";
    return false;
}
