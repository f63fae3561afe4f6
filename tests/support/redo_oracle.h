// The oracle for the redo scan's table ids and the decoded rows: MariaDB
// started on a COPY of a genuine MySQL 5.x data folder (it upgrades the
// copy's redo log and serves the tables), asked for
// INFORMATION_SCHEMA.INNODB_SYS_TABLES or the tables' rows. The copy lives
// in a temporary folder removed afterwards; the server listens on a socket
// there only, and is shut down (or, failing that, ended by its own process
// id) before the call returns. Takes a few seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// (table id, 'db/table' as the server lists it) of every user table outside
// the database "mysql". Empty with `problem` set when the server could not
// be started or asked (no mariadbd, the folder refused).
// Runs each query on one server started on a copy of the folder (time zone
// UTC) and gives each query's output lines: fields separated by tabs, as the
// client's batch mode prints them (NULL as "NULL", tab, newline and backslash
// escaped). Empty with `problem` set when the server could not be started or
// a query failed.
std::vector<std::vector<std::string>> OracleQueries(const std::filesystem::path& dataFolder,
                                                   bool lowerCaseNames,
                                                   const std::vector<std::string>& queries,
                                                   std::string& problem);
std::vector<std::pair<std::uint64_t, std::string>> OracleTableIds(
    const std::filesystem::path& dataFolder, bool lowerCaseNames, std::string& problem);
