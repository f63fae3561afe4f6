// Columns of a binary-log table taken from the CREATE TABLE statement the log
// holds, for a table whose definition cannot be read from the data folder (no
// folder chosen, or the table dropped since): names, types with their length
// and scale, sign, nullability, auto-increment, ENUM and SET members and the
// primary key, as the general-log path reads them from the same statements.
#pragma once

#include <string_view>
#include <vector>

#include "binlog/definition_file.h"

// The columns in definition order; empty for a statement without a column
// list (CREATE TABLE ... LIKE, ... SELECT alone) or one that does not parse.
std::vector<DefinitionColumn> ColumnsFromCreateStatement(std::string_view statement);
