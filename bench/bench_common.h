// What the benchmarks share: a main window that only counts what it is sent,
// wall-clock timing, and timing of a shell command over a quoted path.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "platform/paths.h"

namespace bench {

using Clock = std::chrono::steady_clock;

class CountingFrame : public FrameLink {
  public:
    explicit CountingFrame(AppState& app) : app_(app) {}
    std::intptr_t Send(unsigned message, std::uintptr_t, std::intptr_t) override {
        ++sent;
        if (message == UWM_LOG_MESSAGE)
            std::fprintf(stderr, "  log: %s\n", app_.messageText.c_str());
        return 0;
    }
    void Post(unsigned, std::uintptr_t, std::intptr_t) override { ++sent; }
    long sent = 0;

  private:
    AppState& app_;
};

inline double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A text as one shell word: in single quotes, each quote written as '\''.
inline std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its time in seconds, or -1 when it failed.
inline double TimeCommand(const std::string& command) {
    const auto a = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "  (\"%s\" failed)\n", command.c_str());
        return -1;
    }
    return Seconds(a, Clock::now());
}

// A work folder for one benchmark run under the program's cache folder: never
// beside the logs, which the scans refuse (a log copied to /tmp would
// otherwise get its work folder inside its own folder).
// One figure of this process's /proc/self/status in KiB ("VmRSS:" is its
// resident memory now, "VmHWM:" its peak); 0 when it is not there.
inline long ProcessStatusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    long value = 0;
    while (status >> word) {
        if (word == key) {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

inline std::filesystem::path BenchWorkFolder(const std::string& tag) {
    return platform::WorkFolder() / ("bench-" + tag + "-" + std::to_string(getpid()));
}

// What one scan cost, measured in a process of its own so that its peak memory
// is the scan's alone.
struct ScanFigures {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time, less disturbed by other load
    long peakKiB = 0;
    ScanCounters counters;
};

// Scans in this process on a fresh engine whose work folder is `workFolder`,
// with its time and the process's processor time and peak memory.
inline ScanFigures ScanHere(const std::filesystem::path& workFolder,
                            const std::function<void(AppState&, CLogEngine&)>& scan) {
    std::error_code ec;
    std::filesystem::create_directories(workFolder, ec);
    AppState app;
    CountingFrame frame(app);
    CLogEngine engine(app);
    engine.m_mainWindow = &frame;
    engine.m_workFolder = workFolder;
    const auto a = Clock::now();
    scan(app, engine);
    const auto b = Clock::now();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    ScanFigures f;
    f.seconds = Seconds(a, b);
    f.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.peakKiB = usage.ru_maxrss;
    f.counters = app.counters;
    return f;
}

// Runs `scan` in a child process on a fresh engine whose work folder is
// `workFolder` and whose main window only counts; the child's figures come back
// through a pipe. All zero when the child could not be run.
inline ScanFigures ScanInChild(const std::filesystem::path& workFolder,
                               const std::function<void(AppState&, CLogEngine&)>& scan) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const ScanFigures f = ScanHere(workFolder, scan);
        if (write(pipeFds[1], &f, sizeof f) != sizeof f) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    ScanFigures f;
    if (child < 0 || read(pipeFds[0], &f, sizeof f) != sizeof f) f = {};
    close(pipeFds[0]);
    if (child > 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return f;
}

}  // namespace bench
