// The oracle for the redo scan's table ids: MariaDB started on a COPY of a
// genuine MySQL 5.x data folder (it upgrades the copy's redo log and serves
// the tables), asked for INFORMATION_SCHEMA.INNODB_SYS_TABLES. The copy lives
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
std::vector<std::pair<std::uint64_t, std::string>> OracleTableIds(
    const std::filesystem::path& dataFolder, bool lowerCaseNames, std::string& problem);
