/*
 * Opens the ODBC connection that recovered tables are saved through and brings it back when it
 * drops. SaveToServer splits the typed host, settles the port (starting a local service where one
 * applies), tries drivers in turn, sets the session and then calls CreateRecoveredTables.
 * Statements sent through ExecuteServerCommand survive a lost connection: it is closed,
 * ReconnectServer opens it again, and the command runs once more. The functions share
 * engine.server, where SaveToServer stores the host, port and driver that a reconnect uses, so
 * SaveToServer has to come first. Once m_connectionLost is set, no further reconnect is tried
 * until the next SaveToServer clears it.
 */
#include "server/live_connection.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/job_dialogs.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "resources/strings.h"
#include "server/mysql_services.h"
#include "server/recovered_tables.h"

namespace {

// Passed for the opens made by SaveToServer; ReconnectServer passes kReconnectOption instead.
constexpr unsigned long kSaveOption = 16427;
constexpr unsigned long kReconnectOption = 3;
constexpr unsigned kDefaultPort = 3306;

// The characters are overwritten before the clear, because clear alone only sets the length to
// zero and leaves the old bytes in the buffer.
void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
    s.shrink_to_fit();
}

void ShowError(CLogEngine& engine, JobDialogs& dialogs, const std::string& text) {
    engine.m_app.messageText = text;
    engine.m_app.resultTitle = "Error";
    dialogs.ShowResultBox(engine.m_app.messageText, engine.m_app.resultTitle);
}

// The status bar's bar of a failed connection: made and ended at once.
void ProgressHandOff(CLogEngine& engine) {
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate, 500);
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
}

// Waits in slices of at most 50 ms, so a stop request is noticed soon even in a long wait: 120 ms
// is slept as about 50, 50 and 20. Returns true when the full time has passed and false on a stop,
// also one made before the call, which lets callers chain it with && in front of an open.
bool SleepUnlessStopped(CLogEngine& engine, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (!engine.StopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
    }
    return false;
}

// The client character set every connection asks the driver for, so that
// the driver's escaping and the server's reading of text agree.
constexpr const char* kClientCharacterSet = "utf8mb4";

// Reads the host and port from engine.server, so both must be set before the call. The connection
// starts in the "mysql" schema, which a server has from its installation, so opening does not
// depend on a recovered database being there already.
bool OpenWithDriver(CLogEngine& engine, const std::string& driver, unsigned long option) {
    ServerWork& w = engine.server;
    std::string text = platform::BuildConnectionString(
        driver, w.m_host, w.m_port, engine.m_app.connectionUser, engine.m_app.connectionPassword,
        "mysql", option, kClientCharacterSet);
    const bool opened = w.m_connection->Open(text);
    // The text holds the password, so it is wiped whether or not the open succeeded.
    Wipe(text);
    return opened;
}

// The name goes first: a driver without a number is stored as choice 0, which OdbcDriverName would
// turn into the 8.0 driver's name.
std::string DriverInUse(const ServerWork& w) {
    return w.m_driverName.empty() ? std::string(OdbcDriverName(w.m_driverChoice)) : w.m_driverName;
}

std::string Lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string CodeAndState(const platform::OdbcError& e) {
    return "native error " + std::to_string(e.code) + ", SQLSTATE " +
           (e.sqlState.empty() ? "none" : e.sqlState);
}

// Cuts the formatted error down to the part from "Description" on, since the callers print code
// and state themselves. A text without that word, such as the password message of FormatComError,
// is returned whole.
std::string DescriptionLine(const platform::OdbcError& e) {
    const std::string text = FormatComError(e);
    const std::size_t at = text.find("Description");
    return at == std::string::npos ? text : text.substr(at);
}

// Every connection gets the session the statements are written for: string
// literals with backslash escapes and backquoted names (neither
// NO_BACKSLASH_ESCAPES nor ANSI_QUOTES), strict, so that a value the
// recovered column cannot hold fails and is counted instead of being cut
// silently, times in UTC, and UTF-8 text.
bool SetSession(CLogEngine& engine) {
    // Session settings belong to one server connection and are gone when it closes, so this has to
    // run after a reopen as well as after the first open.
    platform::OdbcConnection& c = *engine.server.m_connection;
    for (const char* sql : {"SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'",
                            "SET SESSION time_zone = '+00:00'",
                            "SET SESSION character_set_client = utf8mb4, character_set_connection = utf8mb4, "
                            "character_set_results = utf8mb4"}) {
        // Stops at the first refusal, with the earlier settings already in force. Both callers
        // close the connection on false, so no rows are written under a half-set session.
        if (!c.Execute(sql)) {
            engine.LogFailure(std::string("The session of the server connection could not be set (") + sql +
                              "): " + c.LastError().description);
            return false;
        }
    }
    return true;
}

std::string LocalDateText() { return FormatReportTime(std::time(nullptr)); }

}  // namespace

const char* OdbcDriverName(int driver) {
    switch (driver) {
        case 1: return "MySQL ODBC 5.1 Driver";
        case 2: return "MySQL ODBC 5.2 Unicode Driver";
        case 3: return "MySQL ODBC 5.3 Unicode Driver";
        default: return "MySQL ODBC 8.0 Unicode Driver";
    }
}

// Picks the registered drivers that belong to MySQL or MariaDB by their own name or by their
// library file, ignoring case, so a driver registered under an unrelated name is still found
// through "maodbc" or "myodbc". The order of the input is kept.
std::vector<std::string> OtherMySqlDriverNames(
    const std::vector<platform::OdbcDriverEntry>& installed) {
    std::vector<std::string> names;
    for (const platform::OdbcDriverEntry& d : installed) {
        const std::string name = Lower(d.name);
        const std::string library = Lower(d.Attribute("Driver") + " " + d.Attribute("Setup"));
        const bool family = name.find("mysql") != std::string::npos ||
                            name.find("mariadb") != std::string::npos ||
                            library.find("maodbc") != std::string::npos ||
                            library.find("myodbc") != std::string::npos;
        if (!family || d.name.empty()) continue;
        // Names already collected and those OdbcDriverName gives for kDriverOrder are left out,
        // because SaveToServer tries the latter first and would otherwise try them twice. This
        // comparison is case-sensitive.
        bool known = std::find(names.begin(), names.end(), d.name) != names.end();
        for (int driver : kDriverOrder) known = known || d.name == OdbcDriverName(driver);
        if (!known) names.push_back(d.name);
    }
    return names;
}

// An IPv6 address is bracketed so its own colons cannot be taken for the port's: "::1" and 3306
// give "[::1]:3306".
std::string HostPortText(const std::string& host, unsigned port) {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// Three forms are told apart. "[::1]:3307" gives host "::1" and port 3307; "db1:3307", with
// exactly one colon, gives "db1" and 3307; anything else, such as a bare "::1", is a host as a
// whole. With no port text, as in "db1" or "db1:", port and valid keep their defaults.
HostAndPort SplitHost(const std::string& typed) {
    HostAndPort out;
    std::string portText;
    if (!typed.empty() && typed.front() == '[') {
        const std::size_t close = typed.find(']');
        out.host = typed.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < typed.size() && typed[close + 1] == ':')
            portText = typed.substr(close + 2);
    } else if (std::count(typed.begin(), typed.end(), ':') == 1) {
        const std::size_t colon = typed.find(':');
        out.host = typed.substr(0, colon);
        portText = typed.substr(colon + 1);
    } else {
        out.host = typed;
    }
    if (!portText.empty()) {
        // Five digits at most keep stoul from overflowing, and the digit check keeps it from
        // throwing. Text that fails becomes 0, so "abc", "0" and "70000" all end up outside 1 to
        // 65535 and make the result invalid.
        const bool digits = portText.size() <= 5 &&
                            std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
        const unsigned long v = digits ? std::stoul(portText) : 0;
        out.valid = v >= 1 && v <= 65535;
        out.port = out.valid ? static_cast<unsigned>(v) : 0;
    }
    return out;
}

// Compares text only and resolves nothing: a machine's own network address counts as remote, and
// then no service is looked for. The last byte of the buffer is kept out of gethostname's reach so
// the name stays terminated.
bool IsLocalHost(const std::string& host) {
    if (host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0) return true;
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && host == name;
}

std::string FormatComError(const platform::OdbcError& error) {
    const std::string text = platform::FormatOdbcError(error);
    if (text.find("not a valid password") != std::string::npos) return "File is password protected";
    return text;
}

// Reports the most telling failure rather than the latest: a refused login first, then an
// unreachable server, then an error from a driver that did load, and only if there is none of
// these, the list of drivers that could not be opened.
std::string ConnectionFailureMessage(const std::vector<ConnectionAttempt>& attempts,
                                     const std::string& hostAndPort, const std::string& user) {
    using platform::OdbcErrorClass;
    const std::string lead = "Unable to establish the connection.\n\n";
    auto first = [&](OdbcErrorClass kind) -> const ConnectionAttempt* {
        for (const ConnectionAttempt& a : attempts)
            if (platform::ClassifyOdbcError(a.error) == kind) return &a;
        return nullptr;
    };
    if (const ConnectionAttempt* a = first(OdbcErrorClass::AccessDenied))
        return lead + "The server at " + hostAndPort + " refused the login of user \"" + user +
               "\" (" + CodeAndState(a->error) + ").\n\n" + DescriptionLine(a->error);
    if (const ConnectionAttempt* a = first(OdbcErrorClass::CannotConnect))
        return lead + "The server could not be reached at " + hostAndPort + " (" +
               CodeAndState(a->error) + ").\n\n" + DescriptionLine(a->error);
    // The last attempt that reached a driver says what the server or the
    // driver objected to.
    const ConnectionAttempt* reached = nullptr;
    // There is no break, so the last match stays in `reached`.
    for (const ConnectionAttempt& a : attempts)
        if (platform::ClassifyOdbcError(a.error) != OdbcErrorClass::DriverMissing) reached = &a;
    if (reached)
        return lead + "The connection to " + hostAndPort + " failed with the driver \"" +
               reached->driver + "\" (" + CodeAndState(reached->error) + ").\n\n" +
               DescriptionLine(reached->error);
    std::string tried;
    for (const ConnectionAttempt& a : attempts)
        tried += (tried.empty() ? "\"" : ", \"") + a.driver + "\"";
    std::string text = lead +
                       "No MySQL or MariaDB ODBC driver could be opened. Drivers tried: " + tried +
                       ". Install the package " + kOdbcDriverPackage + " (MariaDB Connector/ODBC).";
    // The list can be empty, and back() on an empty vector is undefined.
    if (!attempts.empty()) text += "\n\n" + DescriptionLine(attempts.back().error);
    return text;
}

// Closes the connection but keeps its object, because commands hold a reference to it and
// ReconnectServer opens the same object again. Returns 1 only when there was a connection and its
// Close succeeded.
int CloseServerConnection(CLogEngine& engine) {
    ServerWork& w = engine.server;
    w.m_serverConnected = 0;
    return w.m_connection && w.m_connection->Close() ? 1 : 0;
}

void CancelServerStatement(CLogEngine& engine) {
    if (engine.server.m_connection) (void)engine.server.m_connection->Cancel();
}

// Makes up to two tries with the driver, host and port already chosen. A true result means the
// connection is open with its session set; callers may then repeat their statement.
bool ReconnectServer(CLogEngine& engine) {
    ServerWork& w = engine.server;
    if (engine.StopRequested() || w.m_connectionLost || !w.m_connection) return false;
    bool opened = SleepUnlessStopped(engine, w.m_timings.beforeReopen) &&
                  OpenWithDriver(engine, DriverInUse(w), kReconnectOption);
    if (!opened && !engine.StopRequested()) {
        // The server may be restarting: a local one is started (or waited
        // for) through its service before the last try.
        if (w.m_localHost && !w.m_currentService.serviceName.empty()) {
            w.m_serviceStopped = 1;
            (void)StartMySqlService(engine);
        }
        // Tried whatever StartMySqlService returned, since the server may have come back by other
        // means.
        opened = SleepUnlessStopped(engine, w.m_timings.beforeReopen) &&
                 OpenWithDriver(engine, DriverInUse(w), kReconnectOption);
    }
    if (!opened) {
        // A stop is not a loss: m_connectionLost stays false and nothing is logged when the user
        // ended the wait.
        if (!engine.StopRequested()) {
            w.m_connectionLost = true;
            engine.LogFailure("The connection to the server was lost and could not be opened again: " +
                              w.m_connection->LastError().description);
        }
        return false;
    }
    if (!SetSession(engine)) {
        w.m_connectionLost = true;
        w.m_connection->Close();
        return false;
    }
    w.m_serverConnected = 1;
    // The reopened connection is back in the "mysql" schema, so the recovered database has to be
    // selected again before statements that rely on it.
    if (!engine.m_useStatement.empty() && !w.m_connection->Execute(engine.m_useStatement))
        engine.LogFailure("The recovered database could not be selected again: " +
                          w.m_connection->LastError().description);
    return true;
}

// Repeats a command at most once, and only after a lost connection; a refused value or a syntax
// error is handed back at once. ReconnectServer sends its statements straight through the
// connection, not through here, so a second loss during reopening does not recurse.
bool ExecuteServerCommand(CLogEngine& engine, platform::OdbcCommand& command, platform::OdbcError* error) {
    ServerWork& w = engine.server;
    if (command.Execute()) return true;
    // Copied now, because closing and reopening the connection can replace its last error.
    platform::OdbcError failure = w.m_connection->LastError();
    if (platform::ClassifyOdbcError(failure) == platform::OdbcErrorClass::LostConnection &&
        !engine.StopRequested() && !w.m_connectionLost) {
        CloseServerConnection(engine);
        if (ReconnectServer(engine)) {
            // Counts commands sent a second time, including those that fail again.
            ++w.m_rowsRetried;
            if (command.Execute()) return true;
            // The caller gets the error of the second run; if reconnecting failed, it gets the
            // original one.
            failure = w.m_connection->LastError();
        }
    }
    if (error) *error = failure;
    return false;
}

// Needs engine.server.m_connection to exist, since it is dereferenced without a check.
bool ExecuteServerText(CLogEngine& engine, const std::string& sql, platform::OdbcError* error) {
    platform::OdbcCommand command(*engine.server.m_connection);
    command.SetText(sql);
    return ExecuteServerCommand(engine, command, error);
}

// Returns 1 once the connection stood and CreateRecoveredTables was called, whatever came of the
// tables, and 0 when it ended earlier. Failure boxes shown here are held back when the user asked
// to stop, except for bad input and a failed session.
int SaveToServer(CLogEngine& engine, JobDialogs& dialogs) {
    AppState& app = engine.m_app;
    ServerWork& w = engine.server;
    engine.LogLine("");
    engine.LogLine(resources::LoadString(resources::IDS_SAVE_STARTED_ON) + LocalDateText());
    engine.LogLine("");

    const HostAndPort typed = SplitHost(app.connectionHost);
    if (typed.host.empty() || app.connectionUser.empty() || !typed.valid) {
        ShowError(engine, dialogs, resources::LoadString(resources::IDS_CONNECTION_FAILED));
        return 0;
    }
    app.handPicked = 1;
    w.m_host = typed.host;
    w.m_localHost = IsLocalHost(typed.host);
    w.m_connectionLost = false;
    // Cleared so that ReconnectServer does not start a service remembered from an earlier save to
    // another server.
    w.m_currentService = MYSQL_SERVICE{};
    w.m_serviceStopped = 0;

    if (w.m_localHost && typed.port != 0) {
        // A typed port is used as typed. Only a service of this machine set
        // up for that very port is checked (and started when stopped); a
        // server on another port is none of its business.
        w.m_port = typed.port;
        w.m_services = FindMySqlServices(w.m_defaultOptionFiles);
        if (FindServiceOfPort(engine, typed.port) == 1) {
            if (StartMySqlService(engine) == 0) {
                if (!engine.StopRequested())
                    ShowError(engine, dialogs,
                              resources::LoadString(resources::IDS_CONNECTION_FAILED));
                ProgressHandOff(engine);
                return 0;
            }
        } else {
            engine.LogLine("No service of this machine is set up for port " +
                           std::to_string(typed.port) + "; the server at " +
                           HostPortText(typed.host, typed.port) +
                           " is used as it runs, and no service is started.");
        }
    } else if (w.m_localHost) {
        w.m_services = FindMySqlServices(w.m_defaultOptionFiles);
        if (FindServerInstance(engine, dialogs) == 0) return 0;
        if (StartMySqlService(engine) == 0) {
            if (!engine.StopRequested())
                ShowError(engine, dialogs, resources::LoadString(resources::IDS_CONNECTION_FAILED));
            ProgressHandOff(engine);
            return 0;
        }
        // The leading "0" keeps stoul from throwing on an empty port: "" becomes "0" and so the
        // default 3306, while "3307" becomes "03307", read as decimal 3307.
        w.m_port = static_cast<unsigned>(std::stoul("0" + w.m_currentService.port));
        if (w.m_port == 0) w.m_port = kDefaultPort;
    } else {
        w.m_port = typed.port != 0 ? typed.port : kDefaultPort;
        engine.LogLine("The server on " + typed.host + " is used at port " + std::to_string(w.m_port) +
                       "; no service of this machine is looked for.");
    }

    if (!w.m_connection) w.m_connection = std::make_unique<platform::OdbcConnection>();
    // The four MySQL names first, then the MySQL and MariaDB drivers the
    // driver manager has registered under names of their own.
    std::vector<std::pair<int, std::string>> drivers;
    // The number is stored with the name, and 0 marks a driver known only by its name.
    for (int d : kDriverOrder) drivers.emplace_back(d, OdbcDriverName(d));
    for (const std::string& name : OtherMySqlDriverNames(platform::InstalledOdbcDrivers()))
        drivers.emplace_back(0, name);
    std::vector<ConnectionAttempt> failures;
    bool opened = false;
    for (const auto& [number, name] : drivers) {
        // A stop leaves `opened` false, so the code below ends without an error box.
        if (!SleepUnlessStopped(engine, w.m_timings.beforeOpen)) break;
        if (OpenWithDriver(engine, name, kSaveOption)) {
            opened = true;
            // A driver registered under a name of its own has no number:
            // reconnects use its name.
            w.m_driverChoice = number;
            w.m_driverName = number == 0 ? name : std::string();
            SleepUnlessStopped(engine, w.m_timings.afterOpen);
            break;
        }
        failures.push_back({name, w.m_connection->LastError()});
        // The server itself answered (or could not be reached): another
        // driver would meet the same answer, and another refused login.
        const platform::OdbcErrorClass kind = platform::ClassifyOdbcError(failures.back().error);
        if (kind == platform::OdbcErrorClass::AccessDenied ||
            kind == platform::OdbcErrorClass::CannotConnect)
            break;
    }
    if (!opened) {
        if (!engine.StopRequested())
            ShowError(engine, dialogs,
                      ConnectionFailureMessage(failures, HostPortText(w.m_host, w.m_port),
                                               app.connectionUser));
        ProgressHandOff(engine);
        return 0;
    }
    // Comes before m_serverConnected is set, so the connection is not marked usable until its
    // session is in place.
    if (!SetSession(engine)) {
        CloseServerConnection(engine);
        ShowError(engine, dialogs, resources::LoadString(resources::IDS_CONNECTION_FAILED));
        ProgressHandOff(engine);
        return 0;
    }
    engine.SendToFrame(UWM_COLLECT_SELECTION, 0, 0);
    w.m_serverConnected = 1;
    CreateRecoveredTables(engine);
    return 1;
}
