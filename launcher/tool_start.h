// Starting one of the toolkit's tools from the toolkit's installation folder.
//
// The folder is the "Path" value of the toolkit's key in the machine settings.
// A tool starts only from an absolute folder, and only when its file there is
// a regular file the user may execute. The folder (wherever its path leads,
// through links and "..") and the file must belong to the user or to root and
// be writable by their owner alone, or anyone else could have planted the
// tool. The checks are made on the opened folder and file, and the tool runs
// from that same open file, so nothing swapped in after the checks runs. It
// gets an argument vector of its path alone, no shell, the launcher's own
// working folder and environment, and of the launcher's files only the
// standard streams (a script also gets the open file it is read from, as
// /dev/fd/3, which is then its $0). Anything else starts nothing and says why,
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

// Starts the program open as `fd` (a descriptor of the checked file), with
// `program` as its argument vector's only entry, without a shell; 0 when it
// started, else the errno of the failure (a program that cannot be executed
// fails here, not later).
[[nodiscard]] int SpawnProgram(int fd, const std::filesystem::path& program);

struct StartResult {
    bool started = false;
    std::filesystem::path program;  // what was (or would have been) started
    std::string message;            // why nothing started, for the user
};

// Called between the checks and the start with the checked file's path (a
// test's seam: it may swap the file or the folder there).
using CheckedHook = std::function<void(const std::filesystem::path& program)>;

// Starts `tool` from `folder`.
[[nodiscard]] StartResult StartTool(Tool tool, const std::string& folder,
                                    const CheckedHook& afterCheck = {});

}  // namespace vantisco
