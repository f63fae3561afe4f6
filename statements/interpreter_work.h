// Work records and stores of the statement interpreter, kept in the engine
// (member `interpreter`) while the transaction output walks one table's
// statements. See statements/interpreter.h for how a walk uses them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "statements/sql_expression.h"
#include "statements/sql_values.h"

// One column of the INSERT being read: which table column a value position
// fills.
struct StructColumnInfoTable {
    std::string columnName;
    std::string typeText;
    std::int32_t autoIncrement = 0;  // 1 for the auto-increment column
    std::int32_t notListed = 0;      // 1 when the INSERT's column list leaves the column out
};

// One value of the row being read by an INSERT.
struct StructColumnDataINfo {
    std::string keyText;  // stays empty
    std::string columnName;
    std::string valueText;  // "NULL" for SQL NULL
};

enum class InterpreterMode : std::uint8_t { None, Binlog, General };

// A column as the interpreter works with it, whichever log its table comes from.
struct InterpreterColumn {
    std::string name;
    std::string typeText;
    std::string lengthText;
    bool autoIncrement = false;
    bool notNull = false;
    std::uint8_t defaultKind = 0;  // GeneralDefaultKind
    std::string defaultText;
};

struct InterpreterTable {
    std::string databaseName;
    std::string tableName;
    std::vector<InterpreterColumn> columns;
    // Derived by Prepare(): per column, the name and the parsed type.
    std::vector<std::string> names;
    std::vector<sql::ColumnType> types;

    void Prepare();
};

// What one mode leaves for its caller after each statement.
struct InterpreterLists {
    // INSERT: the inserted rows; DELETE: the deleted rows; UPDATE: the matched
    // rows before the change. All columns, row after row, in table order.
    std::vector<std::string> affectedValues;
    std::vector<std::uint8_t> affectedNulls;  // 1 where the value is SQL NULL (its text is "NULL")
    // UPDATE: the same rows after the change, in the same order.
    std::vector<std::string> newValues;
    std::vector<std::uint8_t> newNulls;
    // Appended per statement: 1 per row of an INSERT, 1 for CREATE TABLE, the
    // number of rows an UPDATE or DELETE matched. A statement that could not be
    // interpreted appends nothing.
    std::vector<std::int32_t> matchCounts;

    void ClearRows() {
        affectedValues.clear();
        affectedNulls.clear();
        newValues.clear();
        newNulls.clear();
    }
};

// A row of the table as it stands after the statements replayed so far.
struct StoredRow {
    std::vector<sql::Cell> cells;
    std::int32_t node = -1;  // the statement node of the INSERT that added it
    bool live = true;        // false once a DELETE removed it
};

// Rows by the equality key of one column (sql::EqualityKey), so that a
// condition "col = literal" or "col IN (...)" looks its rows up instead of
// testing every row. Rows whose value has no key are always candidates.
struct ColumnIndex {
    std::unordered_multimap<std::string, std::size_t> byKey;
    std::unordered_set<std::size_t> unkeyed;
};

struct RowStore {
    // In insertion order. A deleted row stays, not live, until the rows are
    // compacted; LiveRows() gives the table as it stands.
    std::vector<StoredRow> rows;
    std::size_t deadRows = 0;
    std::size_t nodeCount = 0;  // length of the mode's node list after the last statement
    std::map<std::size_t, ColumnIndex> indexes;  // by column, built on first use
    // The walk's auto-increment counter: the caller's m_autoIncrement when the
    // walk starts, then past every generated and every explicit id.
    std::int64_t autoIncrement = 0;

    void Clear() {
        rows.clear();
        deadRows = 0;
        indexes.clear();
    }
    std::vector<const StoredRow*> LiveRows() const {
        std::vector<const StoredRow*> out;
        for (const StoredRow& r : rows) {
            if (r.live) out.push_back(&r);
        }
        return out;
    }
};

struct InterpreterWork {
    InterpreterLists m_binlog;
    InterpreterLists m_general;

    // Binary-log mode: per CREATE, INSERT, UPDATE and DELETE its text and verb;
    // per further row of a multi-row INSERT its time and a 0 marker.
    std::vector<std::string> m_statementTexts;
    std::vector<std::string> m_verbs;
    std::vector<std::string> m_statementTimes;
    std::vector<std::int32_t> m_rowGroupMarkers;

    // The INSERT being read: its column table and the row being built; empty
    // between statements.
    std::vector<StructColumnInfoTable> m_columnTable;
    std::vector<StructColumnDataINfo> m_rowScratch;

    // Set by the caller. The counter each table's walk starts from (the walk
    // keeps its own, in its row store, so one table's ids never carry over
    // to the next table walked); in binary-log mode
    // the INSERT_ID of the statement about to be interpreted (0: none), used
    // once and cleared; the save-filter flag (1 while saving a statement whose
    // verb the user chose to save), which decides the export row. The display
    // flag is the caller's own: the replay is the same for showing and saving.
    std::int64_t m_autoIncrement = 0;
    std::int64_t m_insertId = 0;
    std::int32_t m_displayFlag = 0;
    std::int32_t m_saveFilterFlag = 0;

    // Set by a caller that saves (general-log mode): an INSERT of 64 KiB or
    // more hands its rows on through this sink in parts of m_insertBatch
    // rows, as it reads them, instead of collecting them all. It reads the
    // whole statement once first, so a statement with a fault still changes
    // no row and hands nothing on. The lists then hold one part at a time
    // (the sink takes it out of them; false from it ends the handing on), the
    // last part stays in the lists as usual, and the statement's node holds
    // no copy of the rows.
    std::function<bool(InterpreterLists&)> m_insertRows;
    std::size_t m_insertBatch = 4096;
    // Set with m_insertRows by a caller that passed only the beginning of a
    // long INSERT (enough for its verb): makes a reader of the whole
    // statement's text from its first byte, in pieces. Each reading of the
    // rows takes a new one, so the text is never held whole.
    std::function<std::function<bool(std::string&)>()> m_insertText;
    // Set by a caller that knows no later statement of its walk reads the
    // table's rows (no UPDATE or DELETE follows): the rows of a long INSERT
    // handed on in parts are then not kept in the row store either; the
    // auto-increment counter still moves past them.
    bool m_insertRowsNotKept = false;

    // The export row of the save paths ("value row"): after an UPDATE the new
    // images, or with the save-filter flag set the old values (file save in
    // "Log Transaction" mode) or nothing; after a DELETE the deleted rows, or
    // nothing with the flag set; emptied at every statement.
    std::vector<std::string> m_exportRow;

    // About the last statement: its condition kind (0 to 13, see
    // interpreter.h), whether it was understood and, if not, why.
    std::uint8_t m_conditionKind = 0;
    bool m_understood = true;
    std::string m_problem;
    // "YYYY-MM-DD hh:mm:ss" of the statement being interpreted.
    std::string m_statementTime;

    // The live rows of the table being walked, per mode.
    RowStore m_binlogRows;
    RowStore m_generalRows;

    // Statements already reported as not interpretable: (mode, table, index).
    std::set<std::tuple<int, std::string, std::int32_t>> m_reported;
};
