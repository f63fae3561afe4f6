/*
 * Starts mariadbd as a child process on a scratch copy of a data folder, puts SQL to it through
 * the mariadb command line client and returns the printed lines. OracleQueries goes in a fixed
 * order: copy, fork, wait for the socket file, run the queries, shut down, wait for the child to
 * end. The child has its data, socket and logs in the temporary folder, so it must be gone before
 * that folder is removed on return. OracleTableIds is a single query on top of this, with each
 * line split into id and name.
 */
#include "redo_oracle.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "redo_fixtures.h"

namespace {

namespace fs = std::filesystem;

// The client runs through the shell, and the table id query itself contains single quotes, so each
// argument has to be quoted.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::vector<std::vector<std::string>> OracleQueries(const fs::path& dataFolder,
                                                   bool lowerCaseNames,
                                                   const std::vector<std::string>& queries,
                                                   std::string& problem) {
    std::vector<std::vector<std::string>> out;
    const fs::path server = "/usr/sbin/mariadbd";
    if (!fs::exists(server)) {
        problem = "no mariadbd";
        return out;
    }
    RedoTempFolder work;
    const fs::path copy = work / "data";
    std::error_code ec;
    // The server writes to its data folder, so it gets a copy and the unpacked fixture stays as it
    // was for other tests.
    fs::copy(dataFolder, copy, fs::copy_options::recursive, ec);
    if (ec) {
        problem = "cannot copy " + dataFolder.string() + ": " + ec.message();
        return out;
    }
    const fs::path socket = work / "sock";
    std::vector<std::string> args = {
        server.string(),
        "--no-defaults",
        "--datadir=" + copy.string(),
        "--skip-grant-tables",
        "--skip-networking",
        "--socket=" + socket.string(),
        "--pid-file=" + (work / "pid").string(),
        "--log-error=" + (work / "error.log").string(),
        "--innodb-buffer-pool-size=32M",
        "--default-time-zone=+00:00",
        std::string("--lower-case-table-names=") + (lowerCaseNames ? "1" : "0")};
    // The server refuses to run as root unless told to.
    if (geteuid() == 0) args.push_back("--user=root");
    const pid_t pid = fork();
    if (pid == 0) {
        // The pointers borrow from args, which stays alive until execv replaces the process; execv
        // needs the null pointer at the end.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and static destructors
        // inherited from the test program, which could delete temporary folders the parent still
        // uses.
        _exit(127);
    }
    if (pid < 0) {
        problem = "cannot start mariadbd";
        return out;
    }
    // The socket file appearing is the sign that the server is up. Waits at most 300 x 100 ms,
    // about 30 seconds, and stops early if the child has already ended.
    for (int i = 0; i < 300 && !fs::exists(socket, ec); ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    bool asked = fs::exists(socket, ec);
    for (std::size_t q = 0; q < queries.size() && asked; ++q) {
        const fs::path result = work / ("result" + std::to_string(q) + ".txt");
        const std::string client = "mariadb --no-defaults --socket=" + Quote(socket.string()) +
                                   " -N --batch -e " + Quote(queries[q]) + " > " +
                                   Quote(result.string()) + " 2>/dev/null";
        // A failed query ends the loop, and the results gathered so far are dropped below.
        asked = std::system(client.c_str()) == 0;
        std::vector<std::string> lines;
        std::ifstream in(result);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        out.push_back(std::move(lines));
    }
    const std::string stop = "mariadb-admin --no-defaults --socket=" + Quote(socket.string()) +
                             " shutdown > /dev/null 2>&1";
    if (!fs::exists(socket, ec) || std::system(stop.c_str()) != 0) kill(pid, SIGTERM);
    int status = 0;
    // Another 30 seconds at most for the server to finish. waitpid gives 0 only while the child
    // still runs; a child already collected gives -1, which also ends the wait.
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        // SIGKILL cannot be ignored, so the blocking waitpid that follows does return.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    if (!asked) {
        problem = "mariadbd did not answer on a copy of " + dataFolder.string();
        // The caller gets the output of every query or of none, never a partial list.
        out.clear();
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> OracleTableIds(const fs::path& dataFolder,
                                                                  bool lowerCaseNames,
                                                                  std::string& problem) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    const auto results = OracleQueries(
        dataFolder, lowerCaseNames,
        {"select TABLE_ID, NAME from information_schema.INNODB_SYS_TABLES "
         "where NAME like '%/%' and NAME not like 'mysql/%'"},
        problem);
    if (results.empty()) return out;
    for (const std::string& line : results.front()) {
        // A line "45<tab>shop/orders" becomes the pair (45, "shop/orders").
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        out.emplace_back(std::stoull(line.substr(0, tab)), line.substr(tab + 1));
    }
    return out;
}
