// What the benchmarks share: a main window that only counts what it is sent,
// wall-clock timing, and timing of a shell command over a quoted path.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/app_state.h"
#include "engine/frame_link.h"

namespace bench {

using Clock = std::chrono::steady_clock;

class CountingFrame : public FrameLink {
public:
    explicit CountingFrame(AppState& app) : app_(app) {}
    std::intptr_t Send(unsigned message, std::uintptr_t, std::intptr_t) override {
        ++sent;
        if (message == UWM_LOG_MESSAGE) std::fprintf(stderr, "  log: %s\n", app_.messageText.c_str());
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

}  // namespace bench
