// The machine's MySQL services as systemd knows them: the unit files of the
// standard unit folders whose names mention mysql or mariadb (aliases counted
// once under the unit they name, template instances with their instance
// name), each with its command line read from ExecStart; and their state and
// start through systemctl.
//
// systemctl is always run with an argument vector, never through a shell, so
// a unit name is passed to it as one argument whatever it holds. A machine
// that was not booted with systemd gets a state that says so, for the caller
// to report and to fall back on a probe of the server's port.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct ServiceUnit {
    std::string name;         // the unit name given to systemctl: "mariadb.service", "mariadb@a.service"
    std::string instance;     // the instance of a template unit, else empty
    std::string description;  // Description=, specifiers expanded
    std::filesystem::path unitFile;
    std::string execStart;                  // the command line, specifiers and variables expanded
    std::vector<std::string> argv;          // execStart split as systemd splits it
    std::string defaultsFile;               // --defaults-file= found in the command line
    std::string defaultsExtraFile;          // --defaults-extra-file=
    std::string defaultsGroupSuffix;        // --defaults-group-suffix=
    // The unit's environment (Environment=, EnvironmentFile=), in order; a
    // later entry of a name wins.
    std::vector<std::pair<std::string, std::string>> environment;
    // The server program the command line starts (an absolute path whose
    // name is mysqld or mariadbd), also inside a shell wrapper; else empty.
    std::string serverProgram;
};

// /etc/systemd/system, /run/systemd/system, /usr/lib/systemd/system and
// /lib/systemd/system: the folders systemd reads units from, first wins.
[[nodiscard]] std::vector<std::filesystem::path> DefaultUnitFolders();

// The MySQL-family services of the folders, sorted by name. Bare templates
// ("x@.service") are left out; instances enabled in a ".wants" folder or
// written as their own files are listed.
[[nodiscard]] std::vector<ServiceUnit> ListMySqlServices(
    const std::vector<std::filesystem::path>& unitFolders);

// A command line split as systemd splits ExecStart: blanks separate words,
// double and single quotes group them, backslash escapes; "$NAME" as a word of
// its own becomes the words of the variable's value, "${NAME}" inside a word
// its value as it stands. Unknown variables are empty.
[[nodiscard]] std::vector<std::string> SplitUnitCommandLine(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& environment);

// The server program named in a command line: the first word that is an
// absolute path to a file called mysqld or mariadbd (or their -debug forms).
[[nodiscard]] std::string FindServerProgram(std::string_view commandLine);

// The outcome of running a program.
struct ProgramRun {
    bool started = false;  // false: it could not be run at all (see `error`)
    int exitCode = -1;     // -1 when it was ended by a signal or the time ran out
    std::string out;
    std::string err;
    std::string error;
};

// Runs argv[0] (a path) with the given arguments, no shell, standard input
// closed, and collects its output. It is killed after `timeout`.
[[nodiscard]] ProgramRun RunProgram(const std::vector<std::string>& argv,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(120));

// What systemctl says of a unit.
enum class ServiceState { Running, Starting, Stopped, Failed, Unknown, NoSystemd };

// Text for the log pane: "active", "activating", ...
[[nodiscard]] const char* ServiceStateText(ServiceState state);

class ServiceControl {
  public:
    // The systemctl to run; empty means /usr/bin/systemctl (or /bin/systemctl).
    explicit ServiceControl(std::filesystem::path systemctl = {});

    // `systemctl show -p ActiveState --value -- unit`. `detail` receives
    // systemctl's own words when it could not answer.
    [[nodiscard]] ServiceState QueryState(const std::string& unit, std::string* detail = nullptr) const;
    // `systemctl --no-ask-password start -- unit`; true when systemctl
    // reported success. `detail` receives its exit code and error output.
    [[nodiscard]] bool Start(const std::string& unit, std::string* detail = nullptr) const;

    // The argument vector of the last call, for the log.
    [[nodiscard]] const std::vector<std::string>& LastArguments() const { return lastArguments_; }
    [[nodiscard]] const std::filesystem::path& Program() const { return systemctl_; }

  private:
    std::filesystem::path systemctl_;
    mutable std::vector<std::string> lastArguments_;
};

// True when something accepts a TCP connection on host:port within the time.
[[nodiscard]] bool ProbeTcpPort(const std::string& host, unsigned port,
                                std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

}  // namespace platform
