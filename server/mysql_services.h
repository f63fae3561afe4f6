// The MySQL servers installed on this machine as systemd services: the list of
// them with their option files, the one to save into, its state, and its
// start. Also the reading of a server's option files into the data folder,
// port, system tablespace, binary-log base and general log it uses.
//
// Where the units are looked for and which systemctl is run come from the
// installed settings (key below, values "UnitFolders", a ":"-separated list,
// and "Systemctl"), so a machine or a test can point them elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "server/server_work.h"

struct AppState;
class CLogEngine;
class JobDialogs;

inline constexpr const char* kServiceSettingsKey = "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel";

// The unit folders and the systemctl the settings name (or the defaults).
std::vector<std::filesystem::path> ServiceUnitFolders();
std::filesystem::path SystemctlProgram();

// A server program's product and version, from what `program --version`
// prints ("mariadbd  Ver 10.11.6-MariaDB ...", "mysqld  Ver 8.0.36 for
// Linux ..."). Unknown (empty base) when it cannot be told.
struct ServerProgramVersion {
    bool mariadb = false;
    std::string base;  // "10.11", "8.0"
};
ServerProgramVersion ParseServerVersion(const std::string& versionText);
// Runs the program with --version (an argument vector, no shell; the answer
// is kept for the life of the process).
ServerProgramVersion ReadServerVersion(const std::string& program);

// The option groups the server reads, in the server's order, each also with
// `groupSuffix` appended when one is given:
//   MariaDB X.Y: mysqld, server, mysqld-X.Y, mariadb, mariadb-X.Y, mariadbd,
//                mariadbd-X.Y (10.4 on), client-server, galera;
//   MySQL X.Y:   mysqld, server, mysqld-X.Y;
//   unknown:     mysqld, server, mariadb, mariadbd, client-server, galera.
std::vector<std::string> ServerOptionGroups(const ServerProgramVersion& version,
                                            const std::string& groupSuffix);

// The option files a server reads without --defaults-file: the standard
// files, then the one in the server's home folder: $MARIADB_HOME/my.cnf for
// MariaDB (else $MYSQL_HOME/my.cnf), $MYSQL_HOME/my.cnf for MySQL, taken from
// the service's environment. The user's ~/.my.cnf is left out: it belongs
// to the account the service runs as.
std::vector<std::filesystem::path> ServerDefaultOptionFiles(
    const std::vector<std::filesystem::path>& standardFiles, const ServerProgramVersion& version,
    const std::vector<std::pair<std::string, std::string>>& environment);

// Lists the MySQL services of the unit folders, in name order, each with its
// option files: the unit's --defaults-file, else the server's own search list
// (`defaultOptionFiles` and its home folder's my.cnf), then any
// --defaults-extra-file; and the option groups its server reads.
std::vector<MYSQL_SERVICE> FindMySqlServices(
    const std::vector<std::filesystem::path>& defaultOptionFiles = {"/etc/my.cnf",
                                                                    "/etc/mysql/my.cnf"});

// What a server's option files set, with the server's defaults where they are
// silent. Paths are absolute (relative ones are taken from the data folder).
struct ServerConfig {
    std::string port = "3306";
    std::filesystem::path dataFolder = "/var/lib/mysql";
    std::filesystem::path ibdataPath;
    std::string binaryLogBase;  // empty when binary logging is off
    std::filesystem::path generalLogFile;
    std::vector<std::string> problems;  // files or includes that could not be read
};
ServerConfig ReadServerOptions(const std::vector<std::filesystem::path>& optionFiles,
                               const std::vector<std::string>& groups);

// The data folders of the services, one per service, for the refusal to
// analyse the logs of a running server in place.
std::vector<std::filesystem::path> ReadMySqlDataLocations(const std::vector<MYSQL_SERVICE>& services);

// The start-up survey: lists the services and keeps their data folders in
// app.serverDataFolders (the folders whose logs are in use) and whether any
// is installed in app.mysqlServiceFlag. Returns that flag.
int FindMySqlServicesAtStartUp(AppState& app);

// Reads the option files of the engine's current service into m_myIniPath,
// m_port, m_ibdataPath and the server work's data folder, binary-log base and
// general log. Unreadable files are written to the log pane.
void ReadServerConfig(CLogEngine& engine);

// Completes every listed service from its option files, then makes the first
// running one current (else the last, marked stopped). With no service listed
// it shows "MySQL data folder path is not found." and returns 0; else 1.
int FindServerInstance(CLogEngine& engine, JobDialogs& dialogs);

// For a port typed with a host of this machine: completes the listed
// services from their option files and makes the first one set up for that
// port current, with whether it runs. 0 (nothing current, nothing shown) when
// no listed service uses the port.
int FindServiceOfPort(CLogEngine& engine, unsigned port);

// Asks systemctl for the unit's state, polling while it is not running (the
// first wait and the polls of the timings; Stop ends the polls). Where systemd
// does not run, a connection to the service's port decides, and the log pane
// says so. 1 when it runs.
int CheckServiceRunning(CLogEngine& engine, const std::string& unitName);

// Starts the current service when it was found stopped and polls until it
// runs. 1 when it runs (or already ran). Failures are written to the log pane
// with systemctl's own words.
int StartMySqlService(CLogEngine& engine);
