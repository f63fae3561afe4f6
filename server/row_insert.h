// The rows of one statement of the table being saved, written into its
// recovered table: the rows an INSERT added or a DELETE removed, and for an
// UPDATE the rows as they became, then as they were. Each row is one INSERT
// whose every value is a bound parameter (bytes as they are, NULL as NULL),
// so nothing read from a log ever becomes SQL text.
#pragma once

#include <cstddef>
#include <string_view>

class CLogEngine;

namespace output {
struct OutputTable;
struct OutputTransaction;
}  // namespace output

// Writes the rows the interpreter left for the statement just read (the
// binary-log lists while that kind is saved, else the general-log lists),
// into the table engine.m_currentTableName of the recovered database, with
// the columns of the server work. Every row is executed here, none is left
// for the caller. Failed rows are counted in the server work; Stop ends the
// work before the next row. Returns the rows written.
std::size_t ExecuteRecoveredStatement(CLogEngine& engine, std::string_view verb, std::size_t columnCount);

// The same for one transaction of the output's walk of a table: its typed
// rows (for an update the rows after it, then the rows before it) into the
// table of the same name in the recovered database.
std::size_t WriteRecoveredTransaction(CLogEngine& engine, const output::OutputTable& table,
                                      const output::OutputTransaction& transaction);

// Saves the rows of one created table through the output's walk of it:
// kind 0 redo-log, 1 binary-log, 2 general-log table at `index` of the application's
// array of that kind. The save settings' filters apply.
void SaveTableRowsToServer(CLogEngine& engine, int kind, std::size_t index);
