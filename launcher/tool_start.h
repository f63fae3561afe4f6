// Starting one of the toolkit's tools from the toolkit's installation folder.
//
// The folder is the "Path" value of the toolkit's key in the machine settings.
// A tool starts only from an absolute folder, and only when its file there is
// a regular file the user may execute; it is started by its path with an
// argument vector of that path alone, without a shell, in the launcher's own
// working folder and environment. Anything else starts nothing and says why,
// so the launcher can tell the user and stay open.
//
// Nothing here touches a window; the calls may run on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vantisco {

// The toolkit's key in the machine settings.
inline constexpr const char* kToolkitKey = "SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco";

// The three tools, by the id of the tile that starts each.
enum class Tool {
    kConverter = 1001,  // brevask
    kRepair = 1002,     // dunmoretk
    kAnalyzer = 1003,   // quandreltk, the analyser as installed in the toolkit
};

// The tool's file name in the installation folder ("brevask", "dunmoretk",
// "quandreltk"), and the name the user knows it by.
const char* ToolFileName(Tool tool);
const char* ToolDisplayName(Tool tool);

// The toolkit's installation folder as the settings hold it ("" when the key
// or the value is missing).
[[nodiscard]] std::string ToolkitFolder();

// Starts `program` without a shell; 0 when it started, else the errno of the
// failure (a program that cannot be executed fails here, not later).
using Spawner = std::function<int(const std::filesystem::path& program)>;
[[nodiscard]] int SpawnProgram(const std::filesystem::path& program);

struct StartResult {
    bool started = false;
    std::filesystem::path program;  // what was (or would have been) started
    std::string message;            // why nothing started, for the user
};

// Starts `tool` from `folder` with `spawn`.
[[nodiscard]] StartResult StartTool(Tool tool, const std::string& folder,
                                    const Spawner& spawn = SpawnProgram);

}  // namespace vantisco
