/*
 * Checks that the path names a startable program, then spawns it in its own session; the return
 * value and `error` tell the caller how it went.
 */
#include "updater/installer_start.h"

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace quandrel {

bool StartInstaller(const std::filesystem::path& installer, std::string& error) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link at this path is refused even when it points
    // to a program.
    if (!installer.is_absolute() || ::lstat(installer.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(installer.c_str(), X_OK) != 0) {
        error = "The installer " + installer.string() + " is not a program that can be started.";
        return false;
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::string program = installer.string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        error = "The installer " + program + " could not be started: " + std::strerror(rc);
        return false;
    }
    return true;
}

}  // namespace quandrel
