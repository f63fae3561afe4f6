// Table definitions for redo analysis. The redo scanner, and the ibdata1
// dictionary reader, make a TableInfo for each table they meet, make it the
// engine's m_currentTable and call LoadRedoTableDefinition, which gives it its
// columns, keys and key-column order from the table's .frm file.
//
// Databases the program made itself when it saved recovered rows
// ("Binary_recovered_sales" and the like) are mapped back to the database they
// came from. When the .frm file is missing, the redo log is searched forward
// from the cursor for dictionary records that renamed the table, and the
// definition is loaded under the new name; a chain of renames is followed in a
// loop, at most kMaxRenames deep and never twice through the same name.
#pragma once

#include <string>

class CLogEngine;

inline constexpr int kMaxRenames = 16;

// Loads the definition of `database`.`table` into engine.m_currentTable. The
// result is the path of the .frm file that was opened for these names, or
// empty when none was (the database "mysql", no such file; a definition found
// under a new name still leaves this call's result empty, as its own file
// does not exist).
std::string LoadRedoTableDefinition(CLogEngine& engine, std::string database, std::string table);
