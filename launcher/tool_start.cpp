#include "launcher/tool_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

namespace {

// Closes `fd` when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Why `info` may not be trusted to start a tool from ("" when it may): it
// must belong to this user or to root, and no one but its owner may write it.
std::string Untrusted(const struct stat& info) {
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return "belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "can be changed by other users than its owner";
    return {};
}

}  // namespace

int SpawnProgram(int fd, const fs::path& program) {
    // The child reports a failed start through a pipe that closes when the
    // start succeeds.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on. The program's file
        // becomes descriptor 3 (kept open: a script is read from it), the
        // report pipe 4 (closed by a successful start), and nothing else of
        // the launcher's goes along, in particular not the file that marks
        // the launcher as running.
        const int program3 = ::fcntl(fd, F_DUPFD, 5);
        const int report4 = ::fcntl(report[1], F_DUPFD_CLOEXEC, 5);
        int error = program3 < 0 || report4 < 0 ? errno : 0;
        if (error == 0 && (::dup2(program3, 3) != 3 || ::dup3(report4, 4, O_CLOEXEC) != 4))
            error = errno;
        if (error == 0) {
            ::close_range(5, ~0U, 0);
            ::syscall(SYS_execveat, 3, "", argv, environ, AT_EMPTY_PATH);
            error = errno;
        }
        const ssize_t written =
            ::write(error == 0 || report4 < 0 ? report[1] : 4, &error, sizeof error);
        (void)written;
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error) && error != 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return error;
    }
    return 0;
}

StartResult StartTool(Tool tool, const std::string& folder, const CheckedHook& afterCheck) {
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
    // The folder as it is opened is the folder checked and started from,
    // wherever links, ".." or a trailing "/" lead.
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0) {
        result.message = name + " is not installed in " + folder + ".";
        return result;
    }
    if (const std::string why = Untrusted(info); !why.empty()) {
        result.message = "The toolkit's installation folder " + folder + " " + why + ", so " +
                         name + " is not started from it.";
        return result;
    }
    const Descriptor file(::openat(dir.get(), ToolFileName(tool), O_PATH | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.message = name + " is not installed in " + folder + ".";
        return result;
    }
    if (const std::string why = Untrusted(info); !why.empty()) {
        result.message = result.program.string() + " " + why + ", so it is not started.";
        return result;
    }
    // Whether this user may execute it, asked of the opened file itself.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    if (::access(self.c_str(), X_OK) != 0 && errno != ENOENT) {
        result.message = result.program.string() + " is not a program this user may start.";
        return result;
    }
    if (afterCheck) afterCheck(result.program);
    if (const int error = SpawnProgram(file.get(), result.program); error != 0) {
        result.message = name + " could not be started: " + std::strerror(error) + ".";
        return result;
    }
    result.started = true;
    return result;
}

}  // namespace vantisco
