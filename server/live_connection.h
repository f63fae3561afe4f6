// The one connection of a save into a live server: opened with the first of
// the four ODBC driver names that works, set to a known session, reopened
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

#include "platform/odbc.h"

class CLogEngine;
class JobDialogs;

// The driver names by driver number 1..4, and the order they are tried in.
const char* OdbcDriverName(int driver);
inline constexpr std::array<int, 4> kDriverOrder = {1, 3, 2, 4};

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

// The message after every driver failed: the text of the first attempt that
// could not reach the server or was refused the login, else the last one's.
std::string ConnectionFailureMessage(const std::array<platform::OdbcError, 4>& attemptsInOrder);

// Runs a statement on the connection; after a lost connection it reconnects
// and runs it once more, parameters and all. The failure (when it failed)
// goes to `error`.
bool ExecuteServerCommand(CLogEngine& engine, platform::OdbcCommand& command, platform::OdbcError* error = nullptr);
bool ExecuteServerText(CLogEngine& engine, const std::string& sql, platform::OdbcError* error = nullptr);
