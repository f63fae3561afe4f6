// The test programs' own home folder: see private_home.h.
#include "private_home.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string& HomeFolder() {
    static std::string folder;
    return folder;
}

pid_t& HomeOwner() {
    static pid_t owner = 0;
    return owner;
}

void RemoveHome() {
    // A child that leaves through exit() without exec must not remove the
    // folder its parent is still using.
    if (HomeOwner() != getpid() || HomeFolder().empty()) return;
    // The error_code overload reports failure without throwing a filesystem error, which would
    // terminate the program if it left an exit handler.
    std::error_code ignored;
    std::filesystem::remove_all(HomeFolder(), ignored);
}

}  // namespace

void UsePrivateHome() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. With TMPDIR=/var/tmp the pattern is
    // /var/tmp/quandrel-test-home.XXXXXX; mkdtemp replaces the six X's in place, so afterwards the
    // string holds the real path.
    std::string pattern =
        (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/quandrel-test-home.XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror(("cannot make the tests' home folder " + pattern).c_str());
        std::exit(1);
    }
    const std::filesystem::path home = pattern;
    struct Variable {
        const char* name;
        std::filesystem::path value;
    };
    const Variable variables[] = {{"HOME", home},
                                  {"XDG_CACHE_HOME", home / ".cache"},
                                  {"XDG_CONFIG_HOME", home / ".config"},
                                  {"XDG_DATA_HOME", home / ".local/share"},
                                  {"XDG_STATE_HOME", home / ".local/state"}};
    for (const Variable& v : variables) {
        std::error_code ignored;
        // Creates missing parents too, such as .local for .local/share. A failure is ignored and
        // the variable is still set.
        std::filesystem::create_directories(v.value, ignored);
        setenv(v.name, v.value.c_str(), 1);
    }
    unsetenv("XDG_DOCUMENTS_DIR");
    HomeFolder() = pattern;
    HomeOwner() = getpid();
    // Registered after HomeFolder() has built its static string: exit runs in reverse order, so
    // RemoveHome still finds the string alive.
    std::atexit(RemoveHome);
}
