#include "launcher/tool_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/settings.h"

extern char** environ;

namespace vantisco {

namespace fs = std::filesystem;

const char* ToolFileName(Tool tool) {
    switch (tool) {
        case Tool::kConverter:
            return "brevask";
        case Tool::kRepair:
            return "dunmoretk";
        case Tool::kAnalyzer:
            return "quandreltk";
    }
    return "";
}

const char* ToolDisplayName(Tool tool) {
    switch (tool) {
        case Tool::kConverter:
            return "Brevask";
        case Tool::kRepair:
            return "Dunmore";
        case Tool::kAnalyzer:
            return "Quandrel";
    }
    return "";
}

std::string ToolkitFolder() {
    return platform::Settings::ReadString(platform::Hive::LocalMachine, kToolkitKey, "Path");
}

int SpawnProgram(const fs::path& program) {
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions)) return error;
    // The tool gets the standard streams and nothing else of the launcher's,
    // in particular not the file that marks the launcher as running.
    int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (error == 0) error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

StartResult StartTool(Tool tool, const std::string& folder, const Spawner& spawn) {
    StartResult result;
    const std::string name = ToolDisplayName(tool);
    // An empty or relative folder would name a file wherever the launcher
    // happens to run, which anyone could have put there.
    if (folder.empty()) {
        result.message =
            "The toolkit's installation folder is not set, so " + name + " cannot be started.";
        return result;
    }
    if (!fs::path(folder).is_absolute()) {
        result.message = "The toolkit's installation folder \"" + folder +
                         "\" is not an absolute path, so " + name + " cannot be started.";
        return result;
    }
    result.program = fs::path(folder) / ToolFileName(tool);
    struct stat info {};
    if (::stat(result.program.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.message = name + " is not installed in " + folder + ".";
        return result;
    }
    if (::access(result.program.c_str(), X_OK) != 0) {
        result.message = result.program.string() + " is not a program this user may start.";
        return result;
    }
    if (const int error = spawn(result.program); error != 0) {
        result.message = name + " could not be started: " + std::strerror(error) + ".";
        return result;
    }
    result.started = true;
    return result;
}

}  // namespace vantisco
