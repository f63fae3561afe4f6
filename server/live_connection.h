// The one connection of a save into a live server: opened with the first of
// the four MySQL ODBC driver names that works, else with the MySQL or MariaDB
// drivers the driver manager has registered under other names (Debian's
// MariaDB Connector/ODBC is "MariaDB Unicode"), set to a known session, reopened
// after a lost connection, closed at the end or on Stop. Statements run here
// are retried once after a lost connection, with their parameters bound
// again.
//
// The password is read from the application only to build a connection
// string, which is wiped right after use; it never reaches a log line, a
// message or a file.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/odbc.h"

class CLogEngine;
class JobDialogs;

// The driver names by driver number 1..4, and the order they are tried in.
const char* OdbcDriverName(int driver);
inline constexpr std::array<int, 4> kDriverOrder = {1, 3, 2, 4};

// The drivers tried after the four: every registered driver whose name says
// MySQL or MariaDB, or whose library is MariaDB's or MySQL's connector, that
// is not one of the four names; in the order the driver manager lists them.
std::vector<std::string> OtherMySqlDriverNames(
    const std::vector<platform::OdbcDriverEntry>& installed);

// The package that brings the MariaDB ODBC driver on this system.
inline constexpr const char* kOdbcDriverPackage = "odbc-mariadb";

// The host as typed, split into host and port: "db1", "db1:3307",
// "[::1]:3307". Port 0 when none was typed; `valid` false for a port that is
// not a number from 1 to 65535.
struct HostAndPort {
    std::string host;
    unsigned port = 0;
    bool valid = true;
};
HostAndPort SplitHost(const std::string& typed);
// localhost, 127.x.x.x, ::1, or this machine's own name.
bool IsLocalHost(const std::string& host);

// The save into a live server: writes the start lines, finds and starts the
// local service (for a host of this machine), connects, sets the session,
// and runs the recovered-table creation and saves. 1 when it connected and
// the creation ran; 0 when it could not connect (the box was shown).
int SaveToServer(CLogEngine& engine, JobDialogs& dialogs);

// Opens the connection again with the driver that worked, sets the session
// and selects the current recovered database. Refused once Stop is pressed;
// a failure is written to the log pane and ends the save.
bool ReconnectServer(CLogEngine& engine);

// The four-line text of a failure; "File is password protected" when the
// driver's text says "not a valid password".
std::string FormatComError(const platform::OdbcError& error);

// Closes the connection; 1 when it closed an open one.
int CloseServerConnection(CLogEngine& engine);

// For the Stop command on the UI thread: asks the server to end the running
// statement and returns at once. The worker closes the connection itself.
void CancelServerStatement(CLogEngine& engine);

// One failed open: the driver name asked for and what came back.
struct ConnectionAttempt {
    std::string driver;
    platform::OdbcError error;
};

// The message after no driver opened a connection. It says which of these it
// was, with the server's native error number and SQLSTATE: the server
// refused the login; the server could not be reached at host:port; no driver
// could be loaded (naming every driver tried and the package to install);
// or another failure (the last attempt that reached a driver). The driver's
// own "Description : " line follows.
std::string ConnectionFailureMessage(const std::vector<ConnectionAttempt>& attemptsInOrder,
                                     const std::string& hostAndPort, const std::string& user);

// "host:port", with an IPv6 address in brackets.
std::string HostPortText(const std::string& host, unsigned port);

// Runs a statement on the connection; after a lost connection it reconnects
// and runs it once more, parameters and all. The failure (when it failed)
// goes to `error`.
bool ExecuteServerCommand(CLogEngine& engine, platform::OdbcCommand& command, platform::OdbcError* error = nullptr);
bool ExecuteServerText(CLogEngine& engine, const std::string& sql, platform::OdbcError* error = nullptr);
