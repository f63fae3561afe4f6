/*
 * Finds the services that run a MySQL or MariaDB server, works out from their option files the
 * port, data folder and logs in use, and checks or starts the chosen one. A service becomes a
 * record holding the option files and groups that are read later for its settings. Results travel
 * through engine.server: the find functions put a record in m_currentService and its state in
 * m_serviceStopped, and StartMySqlService acts on both. So a find must come before a start, and
 * m_currentService must be set before a state check, which without systemd probes that record's
 * port.
 */
#include "server/mysql_services.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/job_dialogs.h"
#include "engine/log_engine.h"
#include "platform/option_file.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "resources/strings.h"

namespace fs = std::filesystem;

namespace {

// The zeroed buffer is one byte longer than the size passed, so the name ends in a null even when
// it was cut short.
std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

// An absolute value stands as it is; a relative one hangs below the folder, so "data" under
// "/opt/db" gives "/opt/db/data".
fs::path FromFolder(const fs::path& folder, const std::string& value) {
    const fs::path p(value);
    return p.is_absolute() ? p : folder / p;
}

// Waits, in short slices so that Stop ends the wait at once. False on Stop.
bool WaitUnlessStopped(CLogEngine& engine, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    // Stop is tested before the deadline, so even a zero wait returns false once Stop is pressed.
    // The 50 ms slices bound how late a Stop is noticed.
    while (!engine.StopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(50)));
    }
    return false;
}

// Gives 0 for anything that is not a port from 1 to 65535. The limit of five digits also keeps
// std::stoul from throwing on overflow: "99999" converts and is then refused by the range,
// "123456" never gets that far.
unsigned PortNumber(const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const unsigned long v = std::stoul(text);
    return v >= 1 && v <= 65535 ? static_cast<unsigned>(v) : 0;
}

}  // namespace

// The setting is a list separated by colons and replaces the default folders entirely. Empty parts
// are skipped, so "/a::/b" gives two folders.
std::vector<fs::path> ServiceUnitFolders() {
    const std::string setting =
        platform::Settings::ReadString(platform::Hive::LocalMachine, kServiceSettingsKey, "UnitFolders");
    if (setting.empty()) return platform::DefaultUnitFolders();
    std::vector<fs::path> folders;
    std::size_t start = 0;
    // start may equal the size after a trailing colon; that round finds an empty part, moves start
    // past the end and stops the loop.
    while (start <= setting.size()) {
        std::size_t end = setting.find(':', start);
        if (end == std::string::npos) end = setting.size();
        if (end > start) folders.emplace_back(setting.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

fs::path SystemctlProgram() {
    return platform::Settings::ReadString(platform::Hive::LocalMachine, kServiceSettingsKey, "Systemctl");
}

// Takes major and minor from the text after "Ver ": "Ver 10.11.6-MariaDB" gives base "10.11" with
// mariadb set, and the third number is ignored. Each early return leaves base empty, which the
// callers read as version unknown.
ServerProgramVersion ParseServerVersion(const std::string& text) {
    ServerProgramVersion v;
    const std::size_t ver = text.find("Ver ");
    if (ver == std::string::npos) return v;
    std::size_t i = ver + 4;
    auto digits = [&]() {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return text.substr(start, i - start);
    };
    const std::string major = digits();
    if (major.empty() || i >= text.size() || text[i] != '.') return v;
    ++i;
    const std::string minor = digits();
    if (minor.empty()) return v;
    v.base = major + "." + minor;
    v.mariadb = text.find("MariaDB") != std::string::npos;
    return v;
}

// Runs the program once with --version and remembers the answer by program path for the life of
// the process. Failures are remembered too, so a server replaced while this runs keeps its first
// answer.
ServerProgramVersion ReadServerVersion(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, ServerProgramVersion> known;
    if (program.empty()) return {};
    {
        std::lock_guard lock(mutex);
        if (const auto it = known.find(program); it != known.end()) return it->second;
    }
    // The mutex is not held here, so a slow program does not block lookups of others. Two threads
    // may then run the same program at once; the later one overwrites the entry.
    const platform::ProgramRun run =
        platform::RunProgram({program, "--version"}, std::chrono::seconds(10));
    const ServerProgramVersion v =
        run.started && run.exitCode == 0 ? ParseServerVersion(run.out) : ServerProgramVersion{};
    std::lock_guard lock(mutex);
    known[program] = v;
    return v;
}

// Builds the option file groups to read for a server of this version. With an unknown version the
// groups of both products are taken, but none that carries a version number.
std::vector<std::string> ServerOptionGroups(const ServerProgramVersion& v,
                                            const std::string& suffix) {
    std::vector<std::string> groups;
    if (v.base.empty()) {
        groups = {"mysqld", "server", "mariadb", "mariadbd", "client-server", "galera"};
    } else if (!v.mariadb) {
        groups = {"mysqld", "server", "mysqld-" + v.base};
    } else {
        const int major = std::atoi(v.base.c_str());
        // Relies on base having the form "major.minor", as ParseServerVersion builds it: for
        // "10.11" the text after the dot gives 11.
        const int minor = std::atoi(v.base.c_str() + v.base.find('.') + 1);
        groups = {"mysqld", "server", "mysqld-" + v.base, "mariadb", "mariadb-" + v.base};
        // The mariadbd groups are added from 10.4 on, so "10.3" goes without them and "11.2" gets
        // them.
        if (major > 10 || (major == 10 && minor >= 4)) {
            groups.push_back("mariadbd");
            groups.push_back("mariadbd-" + v.base);
        }
        groups.push_back("client-server");
        groups.push_back("galera");
    }
    if (!suffix.empty()) {
        // The count is taken before the loop because the loop appends to the same vector. A suffix
        // "-a" adds "mysqld-a" beside "mysqld", and the plain groups stay.
        const std::size_t n = groups.size();
        for (std::size_t i = 0; i < n; ++i) groups.push_back(groups[i] + suffix);
    }
    return groups;
}

// Appends the my.cnf of the home folder named in the unit's environment after the standard files.
// MARIADB_HOME is looked up for MariaDB or an unknown version, and MYSQL_HOME is used when that
// gives nothing; an empty value counts as not set.
std::vector<fs::path> ServerDefaultOptionFiles(
    const std::vector<fs::path>& standardFiles, const ServerProgramVersion& version,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    auto lookup = [&](const char* name) {
        std::string value;
        for (const auto& [k, v] : environment)
            if (k == name) value = v;  // the last one wins
        return value;
    };
    std::vector<fs::path> files = standardFiles;
    std::string home =
        version.mariadb || version.base.empty() ? lookup("MARIADB_HOME") : std::string();
    if (home.empty()) home = lookup("MYSQL_HOME");
    if (!home.empty()) files.push_back(fs::path(home) / "my.cnf");
    return files;
}

// Turns each listed unit into a record. The option files are only named here; their contents are
// read later by ReadServerOptions.
std::vector<MYSQL_SERVICE> FindMySqlServices(const std::vector<fs::path>& defaultOptionFiles) {
    std::vector<MYSQL_SERVICE> services;
    for (const platform::ServiceUnit& unit : platform::ListMySqlServices(ServiceUnitFolders())) {
        MYSQL_SERVICE s;
        s.commandLine = unit.execStart;
        s.serviceName = unit.name;
        s.description = unit.description;
        // An instance unit is named by its instance; otherwise the unit's ending is cut off, so
        // "mysql.service" becomes "mysql".
        s.serverFolderName = unit.instance.empty() ? unit.name.substr(0, unit.name.rfind('.')) : unit.instance;
        s.groupSuffix = unit.defaultsGroupSuffix;
        const ServerProgramVersion version = ReadServerVersion(unit.serverProgram);
        if (!version.base.empty())
            s.serverVersion = (version.mariadb ? "MariaDB " : "MySQL ") + version.base;
        s.optionGroups = ServerOptionGroups(version, s.groupSuffix);
        // A defaults file given to the server takes the place of the whole standard list, while an
        // extra file is added to whichever list was chosen.
        if (!unit.defaultsFile.empty()) {
            s.optionFiles.emplace_back(unit.defaultsFile);
        } else {
            s.optionFiles = ServerDefaultOptionFiles(defaultOptionFiles, version, unit.environment);
        }
        if (!unit.defaultsExtraFile.empty()) s.optionFiles.emplace_back(unit.defaultsExtraFile);
        if (!s.optionFiles.empty()) s.myIniPath = s.optionFiles.front().string();
        services.push_back(std::move(s));
    }
    return services;
}

// Derives the server's paths from its options. The order matters: basedir resolves datadir, and
// the data folder then resolves the InnoDB and log paths.
ServerConfig ReadServerOptions(const std::vector<fs::path>& optionFiles,
                               const std::vector<std::string>& groups) {
    const platform::OptionFileRead read = platform::ReadOptionFiles(optionFiles, groups);
    ServerConfig config;
    config.problems = read.problems;
    auto value = [&](const char* name) -> const platform::OptionEntry* {
        return platform::FindOption(read, name);
    };
    if (const auto* port = value("port"); port && port->hasValue) {
        // A bad port is reported as a problem and config.port keeps its initial value, so the read
        // goes on.
        if (PortNumber(port->value) != 0) {
            config.port = port->value;
        } else {
            config.problems.push_back("port \"" + port->value + "\" is not a port number; 3306 is used");
        }
    }
    fs::path basedir = "/usr";
    if (const auto* b = value("basedir"); b && !b->value.empty()) basedir = b->value;
    if (const auto* d = value("datadir"); d && !d->value.empty()) config.dataFolder = FromFolder(basedir, d->value);

    fs::path home = config.dataFolder;
    if (const auto* h = value("innodb_data_home_dir"); h && !h->value.empty())
        home = FromFolder(config.dataFolder, h->value);
    std::string first = "ibdata1";
    if (const auto* f = value("innodb_data_file_path"); f && !f->value.empty()) {
        // Keeps the name of the first data file: "ibdata1:12M;ibdata2:50M:autoextend" is cut at
        // the first colon to "ibdata1". The cut at the semicolon serves a first entry without a
        // size.
        first = f->value.substr(0, f->value.find(':'));
        first = first.substr(0, first.find(';'));
    }
    // An absolute file name replaces home in this join, so a full path in innodb_data_file_path is
    // kept.
    config.ibdataPath = home / first;

    // Shared by the defaults of both logs: on a host "db1" without log_basename they are "db1-bin"
    // and "db1.log".
    std::string base = HostName();
    if (const auto* b = value("log_basename"); b && !b->value.empty()) base = b->value;
    if (const auto* lb = value("log_bin"); lb) {
        // A bare log-bin names the logs after the host (or log_basename).
        const std::string name = lb->value.empty() ? base + "-bin" : lb->value;
        // The values "0" and "OFF" mean that binary logging is off, so no base is set for them.
        if (name != "0" && name != "OFF") config.binaryLogBase = FromFolder(config.dataFolder, name).string();
    }
    if (const auto* g = value("general_log_file"); g && !g->value.empty()) {
        config.generalLogFile = FromFolder(config.dataFolder, g->value);
    } else {
        config.generalLogFile = config.dataFolder / (base + ".log");
    }
    return config;
}

// Gives one folder per service, in the same order. Problems found in the option files are not
// passed on here.
std::vector<fs::path> ReadMySqlDataLocations(const std::vector<MYSQL_SERVICE>& services) {
    std::vector<fs::path> folders;
    for (const MYSQL_SERVICE& s : services)
        folders.push_back(ReadServerOptions(s.optionFiles, s.optionGroups).dataFolder);
    return folders;
}

int FindMySqlServicesAtStartUp(AppState& app) {
    const std::vector<MYSQL_SERVICE> services = FindMySqlServices();
    app.serverDataFolders = ReadMySqlDataLocations(services);
    app.mysqlServiceFlag = services.empty() ? 0 : 1;
    return app.mysqlServiceFlag;
}

// Works on m_currentService, which the caller must have set, and spreads the result over the
// engine and engine.server. A record without groups is read with those of an unknown version plus
// its suffix.
void ReadServerConfig(CLogEngine& engine) {
    ServerWork& w = engine.server;
    const MYSQL_SERVICE& s = w.m_currentService;
    engine.m_ibdataPath.clear();
    engine.m_port.clear();
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate, static_cast<std::intptr_t>(s.optionFiles.size()));
    const ServerConfig config = ReadServerOptions(
        s.optionFiles,
        s.optionGroups.empty() ? ServerOptionGroups({}, s.groupSuffix) : s.optionGroups);
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
    for (const std::string& problem : config.problems)
        engine.LogLine("Option files of " + s.serviceName + ": " + problem);
    engine.m_myIniPath = s.myIniPath;
    engine.m_port = config.port;
    engine.m_ibdataPath = config.ibdataPath;
    w.m_serverDataFolder = config.dataFolder;
    w.m_binaryLogBase = config.binaryLogBase;
    w.m_generalLogFile = config.generalLogFile;
}

namespace {

// The first pass over the listed services: each record gets what its option
// files say.
void CompleteServiceRecords(CLogEngine& engine) {
    ServerWork& w = engine.server;
    w.m_binaryLogBase.clear();
    w.m_generalLogFile.clear();
    for (MYSQL_SERVICE& record : w.m_services) {
        // ReadServerConfig takes its input from m_currentService, so each record is copied there
        // first.
        w.m_currentService = record;
        ReadServerConfig(engine);
        // A record is filled only when the path contains "ibdata"; otherwise it keeps the port and
        // folder it came with.
        if (engine.m_ibdataPath.string().find("ibdata") != std::string::npos) {
            record.dataFolder = w.m_serverDataFolder.string();
            record.ibdataPath = engine.m_ibdataPath.string();
            record.port = engine.m_port;
        }
    }
    // Cleared so that the last record read is not mistaken for a service that was found.
    w.m_currentService = MYSQL_SERVICE{};
}

}  // namespace

// Picks the first service whose options name this port. It returns 1 for a stopped service too;
// m_serviceStopped holds the difference.
int FindServiceOfPort(CLogEngine& engine, unsigned port) {
    ServerWork& w = engine.server;
    CompleteServiceRecords(engine);
    for (const MYSQL_SERVICE& record : w.m_services) {
        if (PortNumber(record.port) != port) continue;
        w.m_currentService = record;
        w.m_serverDataFolder = record.dataFolder;
        // A check ended by Stop also returns 0, so the service then counts as stopped.
        w.m_serviceStopped = CheckServiceRunning(engine, record.serviceName) == 1 ? 0 : 1;
        return 1;
    }
    // With no matching service there is nothing to start, and 0 makes StartMySqlService return 1
    // at once.
    w.m_serviceStopped = 0;
    return 0;
}

// Prefers the first running service. When none runs, the last one checked stays current with
// m_serviceStopped at 1, ready to be started. The result is 0 only for an empty list, after the
// box was shown.
int FindServerInstance(CLogEngine& engine, JobDialogs& dialogs) {
    ServerWork& w = engine.server;
    CompleteServiceRecords(engine);
    int result = 0;
    for (const MYSQL_SERVICE& record : w.m_services) {
        w.m_currentService = record;
        result = 1;
        w.m_serverDataFolder = record.dataFolder;
        if (CheckServiceRunning(engine, record.serviceName) == 1) {
            w.m_serviceStopped = 0;
            break;
        }
        w.m_serviceStopped = 1;
        if (engine.StopRequested()) break;
    }
    if (w.m_services.empty()) {
        engine.m_app.messageText = resources::LoadString(resources::IDS_DATA_FOLDER_NOT_FOUND);
        engine.m_app.resultTitle = "Error";
        dialogs.ShowResultBox(engine.m_app.messageText, engine.m_app.resultTitle);
    }
    return result;
}

namespace {

// The state of the unit, or where systemd does not run, whether its port
// answers. Says once in the log pane which of the two decided.
bool ServiceRuns(CLogEngine& engine, const platform::ServiceControl& control, const std::string& unit,
                 bool* starting) {
    ServerWork& w = engine.server;
    if (starting) *starting = false;
    // Once systemd was found missing, m_noSystemd stays set, so later checks go straight to the
    // port and the log line is not repeated.
    if (!w.m_noSystemd) {
        std::string detail;
        const platform::ServiceState state = control.QueryState(unit, &detail);
        if (state != platform::ServiceState::NoSystemd) {
            if (starting) *starting = state == platform::ServiceState::Starting;
            return state == platform::ServiceState::Running;
        }
        w.m_noSystemd = true;
        engine.LogLine("systemd is not running on this machine (" + detail + "); whether " + unit +
                       " runs is told by a connection to port " + w.m_currentService.port + ".");
    }
    // This probes the port of m_currentService, not one looked up from unit, so both must belong
    // to the same service.
    return platform::ProbeTcpPort("127.0.0.1", PortNumber(w.m_currentService.port));
}

}  // namespace

// Queries once after the first wait and then up to checkPolls times more, so 3 polls make at most
// four queries. Returns 0 both for a service that does not run and for a Stop.
int CheckServiceRunning(CLogEngine& engine, const std::string& unitName) {
    const ServerTimings& t = engine.server.m_timings;
    const platform::ServiceControl control(SystemctlProgram());
    if (!WaitUnlessStopped(engine, t.checkFirstWait)) return 0;
    bool starting = false;
    bool running = ServiceRuns(engine, control, unitName, &starting);
    for (int poll = 0; !running && poll < t.checkPolls && !engine.StopRequested(); ++poll) {
        // A unit that reports it is starting gets twice the wait before the next query.
        if (!WaitUnlessStopped(engine, starting ? t.checkPollWait * 2 : t.checkPollWait)) break;
        running = ServiceRuns(engine, control, unitName, &starting);
    }
    return running ? 1 : 0;
}

// Starts the current service if the last check found it stopped, and returns 1 only when it is
// running or was not marked as stopped. It blocks while polling, until the polls run out or Stop
// is pressed.
int StartMySqlService(CLogEngine& engine) {
    ServerWork& w = engine.server;
    if (w.m_serviceStopped == 0) return 1;
    const std::string& unit = w.m_currentService.serviceName;
    const platform::ServiceControl control(SystemctlProgram());
    if (w.m_noSystemd) {
        // The port is probed again because the server may have come up since the last check.
        if (platform::ProbeTcpPort("127.0.0.1", PortNumber(w.m_currentService.port))) return 1;
        engine.LogFailure("The service " + unit +
                          " cannot be started: systemd is not running on this machine. Start the "
                          "server by hand and save again.");
        return 0;
    }
    std::string detail;
    const bool started = control.Start(unit, &detail);
    if (!started) {
        std::string command;
        // Joins the arguments with spaces so that the log shows the command that failed.
        for (const std::string& a : control.LastArguments()) command += (command.empty() ? "" : " ") + a;
        engine.LogFailure("Starting the service failed: " + command + ": " + detail);
        return 0;
    }
    const ServerTimings& t = w.m_timings;
    // An accepted start does not yet mean a running server, so the state is polled up to
    // startPolls times more.
    bool running = ServiceRuns(engine, control, unit, nullptr);
    for (int poll = 0; !running && poll < t.startPolls && !engine.StopRequested(); ++poll) {
        if (!WaitUnlessStopped(engine, t.startPollWait)) break;
        running = ServiceRuns(engine, control, unit, nullptr);
    }
    if (running) {
        w.m_serviceStopped = 0;
    } else if (!engine.StopRequested()) {
        engine.LogFailure("The service " + unit + " was started but does not run.");
    }
    return running ? 1 : 0;
}
