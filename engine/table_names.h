// How the server of a data folder compares database and table names.
//
// A server on Linux keeps names as written and compares them exactly:
// `Orders` and `orders` are two tables. A server that stores names in lower
// case (`lower_case_table_names` above 0, the default of Windows and macOS
// servers) compares them without regard to case. The logs' readers identify
// tables with SameTableName under the folder's rule.
#pragma once

#include <filesystem>
#include <string_view>

// True when the server of `dataFolder` stored names in lower case: its option
// file (my.cnf or my.ini in the folder or the folder above it, groups
// [mysqld], [server], [mariadb], [mariadbd]) sets `lower_case_table_names`
// above 0; or it sets nothing and the folder is a Windows server's (a my.ini
// beside it) or a macOS one's (a .DS_Store in it). False for an empty path.
bool FolderStoresLowerCaseNames(const std::filesystem::path& dataFolder);

// Names equal exactly, or equal without regard to ASCII case when `ignoreCase`.
bool SameTableName(std::string_view a, std::string_view b, bool ignoreCase);
