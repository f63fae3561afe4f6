// Work state of the live-server writer and the MySQL environment: the
// services found on this machine and the one in use, what its option files
// said, the connection of a save into a live server and its counters.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/odbc.h"

class CLogEngine;

// One MySQL service of this machine. The first eight fields are those every
// service record carries; the rest is what its systemd unit says.
struct MYSQL_SERVICE {
    std::string commandLine;       // the unit's ExecStart, expanded
    std::string serviceName;       // the unit name handed to systemctl
    std::string myIniPath;         // the first option file the server reads
    std::string port;              // from the option files; "3306" when none sets it
    std::string ibdataPath;        // the system tablespace's first file
    std::string dataFolder;        // the server's data folder
    std::string serverFolderName;  // the unit or instance name
    std::string unused;

    std::string description;                     // the unit's Description=
    std::vector<std::filesystem::path> optionFiles;  // read in this order
    std::string groupSuffix;                     // --defaults-group-suffix=
    // The server program's product and version as it says ("MariaDB 10.11",
    // "MySQL 8.0"; empty when it could not be asked), and the option groups
    // that server reads, its version's own groups included.
    std::string serverVersion;
    std::vector<std::string> optionGroups;
};

// The waits of the service check and start, and of opening a connection. The
// program keeps the values below; tests shorten them.
struct ServerTimings {
    std::chrono::milliseconds checkFirstWait{400};
    int checkPolls = 5;
    std::chrono::milliseconds checkPollWait{400};
    int startPolls = 41;
    std::chrono::milliseconds startPollWait{400};
    std::chrono::milliseconds beforeOpen{300};
    std::chrono::milliseconds afterOpen{500};
    std::chrono::milliseconds beforeReopen{100};
};

// Saves the rows of one table of a pass into the open connection: the kind
// (0 redo, 1 binary, 2 general) and the table's index in the application's
// array of that kind. The transaction output provides it.
using TableRowSaver = std::function<void(CLogEngine& engine, int kind, std::size_t index)>;

struct ServerWork {
    // ODBC driver of the live connection: 0 none yet, 1 "MySQL ODBC 5.1",
    // 2 "5.2 Unicode", 3 "5.3 Unicode", 4 "8.0 Unicode".
    std::int32_t m_driverChoice = 0;
    // The driver name the connection was opened with when it was none of the
    // four (a driver registered under a name of its own); reconnects use it.
    std::string m_driverName;

    // The connection of a save into a live server. The object is made with the
    // engine and stays for its life (Open and Close are called on it again on
    // reconnects), so commands made on it stay valid and the Stop command may
    // reach it from the window's thread at any time.
    std::unique_ptr<platform::OdbcConnection> m_connection = std::make_unique<platform::OdbcConnection>();
    std::atomic<int> m_serverConnected{0};
    std::string m_host;       // the host part of what the user typed
    unsigned m_port = 0;      // the port the connection uses
    bool m_localHost = true;  // the server runs on this machine

    // Services: the list, the one in use, and whether it was found stopped.
    std::vector<MYSQL_SERVICE> m_services;
    MYSQL_SERVICE m_currentService;
    int m_serviceStopped = 0;
    // Set once systemctl said that systemd does not run here.
    bool m_noSystemd = false;

    // What the option files of the service being examined gave.
    std::filesystem::path m_serverDataFolder;
    std::string m_binaryLogBase;
    std::filesystem::path m_generalLogFile;
    // Option files read when a service names none (the server's own list).
    std::vector<std::filesystem::path> m_defaultOptionFiles = {"/etc/my.cnf", "/etc/mysql/my.cnf"};

    // The recovered database of the table being saved; every statement is
    // qualified with it, so nothing lands in the connection's own database.
    std::string m_recoveredDatabase;

    // Rows of the current recovered table: written, retried after a lost
    // connection, failed; and the first failure's text.
    std::int64_t m_recordsSaved = 0;
    std::int64_t m_rowsRetried = 0;
    std::int64_t m_rowsFailed = 0;
    std::string m_firstRowError;
    // The connection could not be brought back: the save ends.
    bool m_connectionLost = false;

    // The columns of the table whose rows are being written: names and type
    // names in table order (set by the transaction output before each table).
    std::vector<std::string> m_columnNames;
    std::vector<std::string> m_columnTypes;

    TableRowSaver m_saveTableRows;
    ServerTimings m_timings;
};
