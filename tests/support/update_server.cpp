/*
 * Runs a Python server as a child process for the lifetime of one object. Start makes a temporary
 * folder, spawns the script with its root and state subfolders as arguments, and learns the port
 * from the child's standard output. Put and Requests then work through those folders, not over the
 * network, so they need a successful Start first.
 */
#include "update_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

LocalUpdateServer::~LocalUpdateServer() {
    // pid_ must be positive, as kill with -1 would signal every process it may reach. Waiting
    // reaps the child and makes sure it has ended before its folder is removed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

bool LocalUpdateServer::Start(std::string& error) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X in place, so pattern then holds the real folder name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quandrel-update-server.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = "no temporary folder";
        return false;
    }
    folder_ = pattern;
    root_ = folder_ / "root";
    state_ = folder_ / "state";
    fs::create_directories(root_);
    fs::create_directories(state_);

    // Debian's own interpreter starts fastest; any python3 on the path will do.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string script = std::string(QUANDREL_SOURCE_DIR) + "/tests/support/update_server.py";
    std::vector<std::string> args = {python, script, root_.string(), state_.string()};
    std::vector<char*> argv;
    // argv points into the strings of args, which must not change until the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) {
        error = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = ::posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's write end closed, a child that exits early shows up as end of file below.
    if (rc != 0) {
        pid_ = -1;
        ::close(out[0]);
        error = "python3 could not be started";
        return false;
    }
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // A read may bring only part of the line, so pieces are gathered up to the newline. The 15
    // seconds apply to each wait, not to the total.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 15000) > 0) {
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("PORT ", 0) != 0) {
        error = "the update server did not start: '" + line + "'";
        return false;
    }
    // "PORT 43210" gives 43210, the digits after the five-character prefix.
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
}

std::string LocalUpdateServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

void LocalUpdateServer::Put(const std::string& relative, const std::string& bytes) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before Put returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> LocalUpdateServer::Requests() const {
    std::vector<std::string> lines;
    std::ifstream file(state_ / "requests.log");
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// Binding to port 0 makes the system pick a free port, which getsockname reads back. listen is not
// called, and a failure gives 0.
int ClosedLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}
