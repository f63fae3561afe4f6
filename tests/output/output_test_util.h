// Shared pieces of the output tests: an engine wired to a recording main
// window with a work folder and a scratch folder of its own, both removed
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "job_fakes.h"

namespace output_test {

namespace fs = std::filesystem;

struct OutputEngine {
    OutputEngine();
    ~OutputEngine();
    AppState app;
    RecordingFrameLink frame{app};
    std::unique_ptr<CLogEngine> engine;
    fs::path scratch;  // removed afterwards
    std::vector<std::string> LogLines() const { return frame.LogLines(); }
    int Failures() const { return app.failureCount.load(); }
    bool Logged(const std::string& part) const;
};

}  // namespace output_test
