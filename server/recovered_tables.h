// The recovered databases and tables of a save into a live server: one
// recovered database per source database and log kind ("Redo_recovered_",
// "Binary_recovered_", "General_recovered_" and the source name, numbered
// when the server already has that name), the checked tables created in it,
// and each created table's rows saved by the transaction output.
//
// Nothing is written into the server's own `mysql` schema: every statement
// names the recovered database, and the tables of a database that could not
// be created are skipped with a line in the log pane. Every failure is
// written to the log pane and counted.
#pragma once

#include <optional>
#include <string>

class CLogEngine;

// Runs the redo, binary-log and general-log passes over the checked tables,
// then closes the connection.
void CreateRecoveredTables(CLogEngine& engine);

// Creates the recovered database for `source` with `prefix` (the first free
// name of prefix+source, prefix+"1_"+source, ...) and selects it. None when
// it could not be created (the failure is logged).
std::optional<std::string> CreateRecoveredDatabase(CLogEngine& engine, const std::string& prefix,
                                                   const std::string& source);
