// The general-log records: a table met in the general logs, a (database, table)
// pair of a table created there, and the statements that belong to no table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GeneralLogInfo {
    std::string databaseName;
    std::string tableName;
    std::vector<std::string> columnNames;
};

struct GenTableInfo {
    std::string databaseName;
    std::string tableName;
};

struct OtherTransactionGeneral {
};
