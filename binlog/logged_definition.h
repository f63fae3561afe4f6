// Columns of a binary-log table taken from the CREATE TABLE statement the log
// holds, for a table whose definition cannot be read from the data folder (no
// folder chosen, or the table dropped since): names, types with their length
// and scale, sign, nullability, auto-increment, ENUM and SET members and the
// primary key, as the general-log path reads them from the same statements.
#pragma once

#include <string_view>
#include <vector>

#include "binlog/definition_file.h"
#include "statements/sql_statements.h"

// The columns in definition order; empty for a statement without a column
// list (CREATE TABLE ... LIKE, ... SELECT alone) or one that does not parse.
std::vector<DefinitionColumn> ColumnsFromCreateStatement(std::string_view statement);

// The columns after an ALTER TABLE: added, dropped, redefined, renamed and
// moved (FIRST, AFTER) as the statement says. False, with `columns` as they
// were, when it names a column the definition does not have (or adds one it
// has): the definition is then not known.
bool ApplyAlterTable(const sql::AlterTableStatement& alter, std::vector<DefinitionColumn>& columns,
                     std::string& error);
