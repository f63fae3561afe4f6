// The redo log scanner: finds the tables of a data folder's redo log and the
// place of every logged undo record of them.
//
// One walk goes through the log in log order (RedoLogStream). At every data
// byte that may start an MLOG_UNDO_INSERT record it reads the record
// (ParseUndoInsertRecord); a record that fits is taken whole and the walk
// goes on after it. Records are kept by the table id they carry, so a record
// always reaches the table that id belongs to, whenever that table was named.
// Undo records of the dictionary's table of tables (SYS_TABLES, id 1) name
// the tables:
// - an insert is a CREATE TABLE, or the second half of a RENAME: the new
//   table's id is read from the SYS_TABLES row that the same change inserts
//   just after it (the row holds NAME, DB_TRX_ID, DB_ROLL_PTR, ID, N_COLS);
// - an update that changes ID is a TRUNCATE: the new id is read from the
//   page update that follows it, and the table lives on under it;
// - a delete mark is a DROP, or the first half of a RENAME.
// Every search for an id is bounded to a few kilobytes after its undo record.
// Tables that existed before the log began are taken from ibdata1's
// SYS_TABLES, and so are the ids the log does not give.
//
// After the walk every table gets its definition (LoadRedoTableDefinition,
// under its latest name with a definition file), and its records in log
// order. Tables without a definition, records of tables named nowhere and
// undo records of kinds that are not read are reported in the log pane.
// Tables of the database "mysql" and InnoDB's own (no "/" in the name, ids
// below 10) are not listed.
//
// Tables are named exactly as the log and ibdata1 give them, and their .frm
// files found by the exact name; only a server that stored names in lower
// case (lower_case_table_names above 0 in its my.ini or my.cnf, or a my.ini
// without it) has them matched ignoring case. Tables of one name with
// different ids are versions of one table (before and after a DROP and
// CREATE, a TRUNCATE or an ALTER): each version with records is listed, the
// newest under the name and the others as "name (id N)"; the log pane says
// which.
//
// A table keeps its records as RedoRecordPlace entries (table_info.h): the
// file of the log record's type byte and its position there (148 or 20), and
// the undo record's kind. A record whose undo number or table id lies in the
// other file is left out (counted in RedoWork::m_recordsAcrossFiles).
#pragma once

#include <filesystem>
#include <string>

#include "schema/redo_scanner_services.h"

class CLogEngine;

// The handlers that the definition readers and the undo-insert search call at
// the engine's log cursor.
class RedoScanner : public RedoScannerServices {
  public:
    // Reads the undo record at the cursor (just after its type byte) and keeps
    // its place in the list of the table its id names among the application's
    // redo tables. Never asks for a following record: false.
    bool ScanUndoInsertUpdate(CLogEngine& engine) override;
    bool ScanUndoDeleteMark(CLogEngine& engine) override;
    // From just after the 4-byte value that follows a SYS_TABLES delete mark's
    // table id (its info bits and the first bytes of DB_TRX_ID): read the
    // deleted row's name, then look, within the next two kilobytes of log, for
    // the SYS_TABLES insert that gives its new name. Chain 1 stops when the
    // deleted name is a listed table and marks m_newNameListed when the new
    // one is. Without a new name the cursor goes back to just after the
    // deleted name.
    void ReadDictionaryRecordChain1(CLogEngine& engine) override;
    void ReadDictionaryRecordChain0(CLogEngine& engine) override;
    // From just after a SYS_TABLES delete mark's table id: the deleted row's
    // name as stored, read across block ends.
    std::string ReadDictionaryTableName(CLogEngine& engine) override;
};

// The scan itself: walks the log of `folder` and fills the application's redo
// tables. False when ib_logfile0 cannot be read (a failure line is written).
bool ScanRedoFolder(CLogEngine& engine, const std::filesystem::path& folder);
