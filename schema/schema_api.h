// What the log scans call of the table-definition readers. The redo path's
// readers have headers of their own: schema/redo_definition.h
// (LoadRedoTableDefinition), schema/ibdata_dictionary.h (ReadIbdataDictionary),
// schema/compressed_id.h (the compressed table ids undo records carry) and
// schema/redo_scanner_services.h (what the redo scanner provides to them).
#pragma once

#include <string>

class CLogEngine;

// Reads <data folder>/<database>/<table>.frm for the binary-log path: appends
// one tempBinColumnInfo per column to engine.schema.m_binlogColumns and sets
// engine.schema.m_binlogKeys to the table's key parts. Returns the path of the
// file it opened (a view's too, which adds no column), empty when it opened
// none (and always for the database "mysql"). Names are looked up as given,
// then in the server's file-name form, then ignoring letter case.
std::string ReadBinlogFrmDefinition(CLogEngine& engine, std::string databaseName,
                                    std::string tableName);

// Reads the same file for the general-log path: appends to the five general
// column arrays of engine.schema (names, types, length texts, NULL texts,
// auto-increment flags) and one TableDefinitionNode per column. Returns the
// path of the file it opened, empty when none; a view adds nothing.
std::string ReadFrmDefinition(CLogEngine& engine, std::string databaseName, std::string tableName);

// Loads the MySQL 8 dictionary from the application's dictionary file path
// (mysql.ibd, opened read-only and closed again) into
// engine.schema.m_schemaNames and m_dictionarySchemas, and sets the
// application's dictionary-loaded flag (also when the file cannot be read or
// its server version is not supported; a line in the log says so). Does
// nothing when Stop is requested.
void LoadDictionary80(CLogEngine& engine);
