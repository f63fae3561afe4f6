// The local HTTPS server that stands in for the update server in tests
// (update_server.py): started with an argument vector on 127.0.0.1 and a port
// of its own, with a self-signed certificate made for the run; stopped and its
// folder removed when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

class LocalUpdateServer {
  public:
    LocalUpdateServer() = default;
    ~LocalUpdateServer();
    LocalUpdateServer(const LocalUpdateServer&) = delete;
    LocalUpdateServer& operator=(const LocalUpdateServer&) = delete;

    // Starts the server; false with `error` when it did not come up.
    [[nodiscard]] bool Start(std::string& error);

    // "https://127.0.0.1:<port>/" + path.
    std::string Url(const std::string& path) const;
    int Port() const { return port_; }
    // The certificate to trust (the server's own, self-signed).
    std::filesystem::path CaFile() const { return state_ / "cert.pem"; }
    // Puts a file below the served folder.
    void Put(const std::string& relative, const std::string& bytes) const;
    // "GET /path" per request so far.
    std::vector<std::string> Requests() const;

  private:
    std::filesystem::path folder_, root_, state_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port where nothing listens.
int ClosedLoopbackPort();
