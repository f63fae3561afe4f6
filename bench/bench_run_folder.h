// The work folder of one benchmark run, owned for the run's length: made
// under the program's cache folder as "bench-TAG-PID" (BenchWorkFolder) and
// removed when the run ends, whether it ends normally or by an error that
// unwinds (a benchmark's main catches what it throws, so that it does). A run
// that was killed cannot clean up after itself: the next run of the same
// benchmark removes the folders of earlier runs whose process is gone.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_common.h"
#include "platform/paths.h"

namespace bench {

class RunFolder {
  public:
    explicit RunFolder(const std::string& tag) : path_(BenchWorkFolder(tag)), owner_(getpid()) {
        RemoveLeftovers(tag);
    }
    ~RunFolder() {
        // A forked child that unwinds holds a copy of this object: only the
        // process that made the folder removes it.
        if (getpid() != owner_) return;
        std::string error;
        if (std::filesystem::exists(path_) && !platform::RemoveWorkFolder(path_, error))
            std::fprintf(stderr, "the work folder %s is left: %s\n", path_.c_str(), error.c_str());
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    // A thread's id answers kill() too, but a run's folder is named after a
    // process: the id of another process's thread is no run.
    static bool ProcessExists(pid_t pid) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return false;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string word;
        while (status >> word) {
            if (word == "Tgid:") {
                long group = 0;
                status >> group;
                return group == pid;
            }
            status.ignore(1 << 12, '\n');
        }
        return true;  // cannot tell: kept
    }

    // Folders "bench-TAG-PID" of runs whose process no longer exists. A PID
    // taken again by another process keeps its folder: it is left, never
    // removed while a run may still use it.
    static void RemoveLeftovers(const std::string& tag) {
        const std::filesystem::path parent = platform::WorkFolder();
        if (parent.empty()) return;
        const std::string prefix = "bench-" + tag + "-";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string digits = name.substr(prefix.size());
            if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const auto pid = static_cast<pid_t>(std::stol(digits));
            if (pid <= 0 || pid == getpid() || ProcessExists(pid)) continue;
            std::string error;
            if (platform::RemoveWorkFolder(entry.path(), error))
                std::fprintf(stderr, "removed %s, left by a run that did not end\n",
                             entry.path().c_str());
            else
                std::fprintf(stderr, "%s, left by a run that did not end, cannot be removed: %s\n",
                             entry.path().c_str(), error.c_str());
        }
    }

    std::filesystem::path path_;
    pid_t owner_;
};

}  // namespace bench
