// What the log scans call of the table-definition readers.
#pragma once

#include <string>

class CLogEngine;

// Reads <data folder>/<database>/<table>.frm for the binary-log path: appends
// one tempBinColumnInfo per column to engine.schema.m_binlogColumns and the
// table's key parts to engine.schema.m_binlogKeys. Returns a non-empty text
// when it read the file, empty otherwise (and always for the database "mysql").
std::string ReadBinlogFrmDefinition(CLogEngine& engine, std::string databaseName,
                                    std::string tableName);

// Reads the same file for the general-log path: fills the five general column
// arrays of engine.schema and appends one TableDefinitionNode per column.
// Returns the path it tried; a missing file or a view leaves the arrays empty.
std::string ReadFrmDefinition(CLogEngine& engine, std::string databaseName, std::string tableName);

// Loads the MySQL 8 dictionary from the data folder's mysql.ibd (read-only)
// into engine.schema.m_schemaNames and m_dictionarySchemas, once per engine, and
// sets the application's dictionary-loaded flag.
void LoadDictionary80(CLogEngine& engine);
