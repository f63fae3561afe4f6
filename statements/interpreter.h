// The statement interpreter: replays the SQL text of statement-based binary
// logs and of general query logs, one statement at a time and in log order,
// against the rows recorded so far for the table being walked, so that every
// INSERT, UPDATE and DELETE shows the rows it wrote, changed or removed.
//
// The rows live in a row store per mode that reflects what happened: INSERT
// adds rows, UPDATE changes them in place, DELETE removes them, so each
// statement sees the table as the server did (for the rows the logs created).
// Statements are read by a real SQL reader: conditions keep SQL's precedence,
// comparisons are typed (numbers as numbers, dates as dates, text by the
// default case-insensitive collation) and follow SQL's NULL rules. Values keep
// their case and bytes and are shown in the form the server shows them.
//
// A walk, as the transaction output does it:
//   1. engine.ClearGeneralStatementNodes() (or ClearBinlogStatementNodes());
//      set engine.interpreter.m_autoIncrement (0 for a table created in the
//      log) and engine.m_currentGeneralTable (or m_currentBinlogTable).
//   2. For each statement of the table, in order: read its text as the log
//      holds it (lower-casing it is not needed, and loses the values' case),
//      call InterpretStatement, then read the mode's InterpreterLists
//      (engine.interpreter.m_general / m_binlog) and m_exportRow.
// The row store empties itself when it sees that the node list was cleared.
//
// A statement the interpreter cannot evaluate (a subquery, a function it does
// not know, a multiple-table form, ON DUPLICATE KEY UPDATE, REPLACE, TRUNCATE,
// ALTER ...) changes no row, appends no match count, and is reported once in
// the log pane as not interpreted; m_understood and m_problem say so to the
// caller. Statements that change no rows (SELECT, SET ...) pass silently.
//
// Condition kinds (m_conditionKind) classify the WHERE clause of the last
// UPDATE or DELETE: 13 no WHERE, 1 "=", 2 "<=", 3 ">=", 11 ">", 12 "<", 4 OR of
// equalities, 8 OR and AND of equalities, 9 OR with range comparisons, 5 IN,
// 6 BETWEEN, 10 LIKE, 0 any other form (evaluated all the same).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>

#include "statements/interpreter_work.h"

class CLogEngine;
struct GeneralLogInfo;
struct BinLogInfo;

// The entry the transaction output calls. Chooses the mode from the
// application's current kind (binary-log tables when binary logs are current
// and there are binary-log tables, else general-log tables likewise), takes the
// table from engine.m_currentBinlogTable / m_currentGeneralTable, and returns
// the statement text as it was passed in. `verb` and `columnCount` are
// accepted for the callers' sake; the interpreter reads both from the
// statement and the table itself. The export row is emptied first.
std::string InterpretStatement(CLogEngine& engine, std::string statement, std::string verb,
                               std::int32_t columnCount, std::int32_t statementIndex,
                               std::string timeText);

struct InterpretOutcome {
    bool understood = true;
    std::string problem;
};

// After an ALTER TABLE `statement` (read for the columns it renames; any
// other text renames none): the rows the walk of `mode` holds, from the
// columns of `before` to those of `after` by name, a renamed column keeping
// its values and a column added taking its default or NULL.
void ReshapeInterpreterRows(CLogEngine& engine, InterpreterMode mode,
                            const InterpreterTable& before, const InterpreterTable& after,
                            std::string_view statement);

// The same for a caller that holds the table itself, such as the binary-log
// side with the columns of a Query event's table. `timeText` is the
// statement's time ("YYYY-MM-DD hh:mm:ss"; extra blanks are allowed), which
// NOW() and DEFAULT CURRENT_TIMESTAMP take.
InterpretOutcome InterpretStatementAs(CLogEngine& engine, InterpreterMode mode,
                                      const InterpreterTable& table, std::string_view statement,
                                      std::int32_t statementIndex, std::string_view timeText);

InterpreterTable MakeInterpreterTable(const GeneralLogInfo& table);
InterpreterTable MakeInterpreterTable(const BinLogInfo& table);
