// A short-lived MariaDB server of a test's own, in a temporary data folder,
// reached over a socket only: made with mariadb-install-db, started, given
// statements through the mariadb client, and shut down so that its files can
// be read at rest. Programs are started with argument vectors, never through
// a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

class ScratchServer {
  public:
    explicit ScratchServer(const std::filesystem::path& folder);
    ~ScratchServer();
    ScratchServer(const ScratchServer&) = delete;
    ScratchServer& operator=(const ScratchServer&) = delete;

    // Empty when the server programs are installed, else why not.
    static std::string Missing();

    const std::filesystem::path& DataFolder() const { return data_; }
    bool Install();
    bool Start();
    // Runs the statements; false (with Problem()) when the client fails.
    bool Execute(const std::string& sql);
    // Rows of a query, tab-separated, one per line.
    bool Query(const std::string& sql, std::string& out);
    bool Shutdown();
    const std::string& Problem() const { return problem_; }

  private:
    int Run(const std::vector<std::string>& argv, const std::filesystem::path& output);
    std::filesystem::path folder_, data_, socket_;
    pid_t server_ = -1;
    std::string problem_;
};
