// The CREATE TABLE statements of recovered tables, built from the table
// definitions the scans read (redo, binary-log and general-log tables), and
// the column fix-ups run after a table's rows are saved. The builders read
// the definition records and never change them.
//
// Every name goes between backquotes with backquotes doubled; the table is
// always qualified with its recovered database. Defaults are written bare
// only when they are a number, NULL, CURRENT_TIMESTAMP, b'...' or 0x...;
// every other default and every enum or set member is a quoted literal.
// Type names other than letters and blanks, and lengths other than digits,
// are refused: the statement is then empty and `error` says which column.
//
// Recovered databases and tables are utf8mb4, whatever the server's default
// character set, so that no text a log holds is refused for its characters;
// a redo column keeps the character set its definition names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/record_lists.h"

struct TableInfo;
struct BinLogInfo;
struct GeneralLogInfo;

struct CreateTableText {
    // "create table `db`.`t`(" and the column clauses, without the closing
    // parenthesis and engine clause (the engine attempts add those).
    std::string statement;
    std::string engineLead = "engine=";  // what comes before the engine name
    std::string error;                   // set when the definition cannot be written
    bool noColumns = false;
};

// The character set of every recovered database and table.
inline constexpr const char* kRecoveredCharacterSet = "utf8mb4";

// The server's name of the character set of collation `id` ("latin1",
// "gbk", "utf8mb4", ...); empty for binary and for numbers not known.
std::string CharacterSetNameOf(std::uint32_t collationId);

std::string QuoteName(const std::string& name);
// A quoted literal: "'" + text with "'" and "\" doubled + "'". Only for a
// session whose sql_mode has neither NO_BACKSLASH_ESCAPES nor ANSI_QUOTES.
std::string QuoteLiteral(const std::string& text);

CreateTableText BuildRedoCreateTable(const TableInfo& table, const std::string& database, int serverMajorVersion);
CreateTableText BuildBinlogCreateTable(const BinLogInfo& table, const std::string& database);
CreateTableText BuildGeneralCreateTable(const GeneralLogInfo& table, const std::string& database,
                                        const RecordList<TableDefinitionNode>& definitions,
                                        int serverMajorVersion);

// The ALTER TABLE statements for the binary, varbinary and tinyblob columns.
std::vector<std::string> RedoColumnFixups(const TableInfo& table, const std::string& database, int serverMajorVersion);
std::vector<std::string> BinlogColumnFixups(const BinLogInfo& table, const std::string& database);
std::vector<std::string> GeneralColumnFixups(const GeneralLogInfo& table, const std::string& database);
