// The transactions of one recovered table, as the output hands them to whoever
// writes them: the export files, the transaction list and Data View, and the
// live-server writer.
//
// A walk reads a table's transactions once, in log order, and calls the sink
// once per output transaction:
//   - a statement of a statement-based binary log or of a general log is one
//     transaction: its text as logged (bytes and case kept), its verb, and the
//     rows it wrote (inserted rows; the rows after an UPDATE with the matched
//     rows before it; the deleted rows), worked out by the statement
//     interpreter from every earlier statement of the table;
//   - a row of a rows event is one transaction of one row: its statement is
//     the one rebuilt from the row, and the row image is typed as decoded.
// Values are typed cells: a NULL is a NULL (never the text "NULL"), text and
// binary values are their bytes as logged, never a placeholder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "output/output_cell.h"

class CLogEngine;
struct SaveSettings;

namespace output {

struct OutputRow {
    std::vector<OutputCell> cells;  // one per column, in the table's column order
    // Per cell, 1 for a column the row's own definition did not have (a
    // binary-log table whose definition changed): the cell is NULL, and an
    // INSERT rebuilt from the row leaves the column out. Empty: none.
    std::vector<std::uint8_t> absent = {};
};

// The table a walk reads, as its output needs it.
struct OutputTable {
    int kind = 0;  // LogKind
    std::string databaseName;
    std::string tableName;
    std::vector<std::string> columnNames;
    std::vector<std::string> columnTypes;  // lower-case type names ("int", "varchar", ...)
    // "insert into `t`( `a` , `b` )  values  ( " for rows of every column,
    // made once by MakeInsertHead; empty: made for each row.
    std::string insertHead;
};
// Fills table.insertHead from its name and column names.
void MakeInsertHead(OutputTable& table);

struct OutputTransaction {
    std::int32_t recordId = 0;  // the row's number in the table's transaction list, from 0
    // Where it came from: its number among the table's logged transactions
    // (statements and rows events, from 0), and for a row of a rows event the
    // row's number within the event (-1 otherwise).
    std::uint32_t sourceIndex = 0;
    std::int32_t rowIndex = -1;
    // Binary logs: the log file, and the offset and size of the statement
    // text or rows event.
    std::string logFilePath;
    std::uint64_t logPosition = 0;
    std::uint32_t logSize = 0;
    std::string verb;           // lower-case first word: "create", "insert", "update", "delete", ...
    std::string timeText;       // as the log gives it
    // The statement as logged (statement transactions) or rebuilt from the
    // row (rows events); runs on a server as it stands.
    std::string statement;
    bool rowEvent = false;  // one row of a rows event
    // insert: the inserted rows; update: the rows after the change;
    // delete: the deleted rows.
    std::vector<OutputRow> rows;
    // update only: the same rows before the change, parallel to `rows`.
    std::vector<OutputRow> before;
    // False when the statement could not be read back from its log or could
    // not be interpreted: the rows are then unknown (empty), the text may be.
    bool complete = true;
    // A row of a rows event with values no definition of the table names:
    // never sent to a live server.
    bool positionNamed = false;
    // The statement is known to be valid UTF-8 (built here from parts that
    // are), so the list shows it without checking it again.
    bool statementUtf8 = false;
};

// Which transactions a save wants: the save settings' verb filters and date
// range. Create statements pass in "Log Transaction" mode only.
struct TransactionFilter {
    bool all = true;  // the listing and the row detail: everything
    bool inserts = true, deletes = true, updates = true, creates = true;
    bool dateRange = false;
    std::string dateFrom, dateTo;  // MM/DD/YYYY, both ends inclusive
    // When not 0 (the saves), the rows of a long general-log INSERT reach the
    // sink in parts of at most this many rows: the sink is called once per
    // part with the same transaction, so a huge statement's rows are never
    // all held at once.
    std::size_t rowBatch = 0;
};
TransactionFilter FilterFromSettings(const SaveSettings& settings);
// True when `t` passes the filter (verb compared ignoring case, time tested
// by its date against the range).
bool Passes(const TransactionFilter& filter, const OutputTransaction& t);

// Called once per transaction that passes the filter; returning false ends
// the walk (Stop is tested by the walk itself).
using TransactionSink = std::function<bool(const OutputTable&, const OutputTransaction&)>;

enum class WalkDepth {
    // texts and verbs only: statements are not interpreted, the row of a
    // binary-log insert whose values fill the table's columns as they stand
    // comes with its statement alone (no cells), and a binary-log updated or
    // deleted row with its statement and NULL cells; a binary-log table's
    // column types are not given
    kList,
    kRows,  // every transaction with its rows (interpreted / decoded)
};

// Walks the binary-log table at `index` of the application's binaryTables
// (the record must carry its columns) or the general-log table at `index` of
// generalTables. Failures (a log that cannot be opened, a statement cut short,
// a rows event that cannot be decoded) are written to the log pane, counted,
// and the walk goes on. Returns false when the table is not there or Stop
// ended the walk. A transaction's statement text is made anew for each one
// and read no more once it is handed to the sink, which may take it.
bool WalkBinlogTable(CLogEngine& engine, std::size_t index, WalkDepth depth,
                     const TransactionFilter& filter, const TransactionSink& sink);
bool WalkGeneralTable(CLogEngine& engine, std::size_t index, WalkDepth depth,
                      const TransactionFilter& filter, const TransactionSink& sink);

// Walks the redo-log table at `index` of the application's redoTables: every
// logged record of it, in log order, re-read and decoded. An insert whose row
// was decoded is an "insert" transaction of that one row (columns in the
// order of the table's column names, key columns first). A delete mark is a
// "delete" transaction whose statement deletes the row by its key, with the
// deleted row as its row when the log holds it (no rows when not; counted by
// reason in the log pane). An update whose new values are in the log is an
// "update" transaction whose statement sets the changed columns by the row's
// key, with the row after it in `rows` and the row before in `before` when
// the log gives them whole (none when it gives only the key and the changed
// columns; counted in the log pane). Any other record is a transaction of its
// verb with no rows (complete false) whose statement is a comment that says
// why. Redo records carry no time: a date range in the filter keeps them all.
// recordId is the record's index in the table's per-record lists, logFilePath
// "ib_logfile" and its file number. The records not decoded are counted by
// reason and written to the log pane once at the end. Returns false when the
// table is not there or Stop (or the sink) ended the walk.
bool WalkRedoTable(CLogEngine& engine, std::size_t index, WalkDepth depth,
                   const TransactionFilter& filter, const TransactionSink& sink);
// The same walk for a save: only transactions whose rows were decoded reach
// the sink; the others are counted and said in one line for the table.
bool WalkDecodedRedoRows(CLogEngine& engine, std::size_t index, const TransactionFilter& filter,
                         const TransactionSink& sink);
// Record `record` of the redo-log table at `index`, re-read alone, as the
// walk gives it. False when there is no such table or record.
bool ReadRedoTransaction(CLogEngine& engine, std::size_t index, std::size_t record,
                         OutputTable& table, OutputTransaction& t);
// The list's Record Id of a redo transaction: the log-file number, "$" and
// the record index.
std::string RedoRecordIdText(const OutputTransaction& t);

// The statements of no table (general logs), in log order: verb and text
// only. Returns false when Stop ended the walk.
bool WalkOtherStatements(CLogEngine& engine, const TransactionFilter& filter,
                         const TransactionSink& sink);

// "insert into `t`( `a` , `b` )  values  ( 1 , 'x' ) ": a single-row insert
// of `row`, identifiers quoted with backquotes doubled, values as literals.
std::string BuildRowInsert(const OutputTable& table, const OutputRow& row);
// The same appended to `out`, for a caller that keeps the string's room from
// row to row.
void AppendRowInsert(std::string& out, const OutputTable& table, const OutputRow& row);

}  // namespace output
