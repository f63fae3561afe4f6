// The row builders: one row of a rows event becomes an INSERT, a DELETE or an
// UPDATE statement, its row image (the values shown in the Data View) and its
// entries in the engine's result lists.
//
// Statements keep the spacing this program has always shown them with, and are
// safe to run on a server: identifiers in backquotes (backquotes doubled),
// strings quoted and escaped, binary data as hexadecimal literals. An UPDATE
// or DELETE is keyed by the table's primary key; a table without one (or a row
// image without it) is matched on every column of the before image with <=>
// and changes at most one row (LIMIT 1). An UPDATE sets the columns whose value
// changed, or every column of the after image when none did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binlog/value_format.h"

class CLogEngine;

struct RowContext {
    std::string tableName;
    std::vector<std::string> columnNames;
    // The names as SQL writes them, made once per event; where this is
    // shorter than columnNames, the names are quoted as they are used.
    std::vector<std::string> quotedNames;
    std::string quotedTable;  // the same for the table's name; empty: quoted as used
    // "insert into `t`( `a` , `b` )  values  ( ", the same for every row of a
    // write event (its columns-present bitmap holds for all of them); empty:
    // made for each row.
    std::string insertHead;
    std::vector<ValueColumn> columns;
    std::vector<bool> keyColumns;  // primary-key columns
    bool insertEvent = false;
    bool displayTexts = true;  // the Data View's texts of each row
    bool insertTexts = true;   // the INSERT statement of each inserted row
    bool rowCells = true;      // a walk's updated and deleted rows' typed cells (RowsEventRequest)
    std::uint8_t saveTarget = 0;
    std::string timeText;
    std::uint64_t eventPosition = 0;
    std::uint32_t eventSize = 0;
    // Set where the names were found to hold no NUL byte (once per
    // description): no row checks them again.
    bool namesWithoutNul = false;
};

// For a walk (neither text asked for) the row's texts move into its cells
// and the values are left to be read again for the next row.
void BuildInsertFromRow(CLogEngine& engine, const RowContext& context,
                        std::vector<BinlogValue>& row, std::int32_t rowIndex);
void BuildDeleteFromRow(CLogEngine& engine, const RowContext& context,
                        std::vector<BinlogValue>& row, std::int32_t rowIndex);
void BuildUpdateFromRow(CLogEngine& engine, const RowContext& context,
                        std::vector<BinlogValue>& before, std::vector<BinlogValue>& after,
                        std::int32_t rowIndex);

// "insert into `t`( names of the columns `row` holds )  values  ( ".
void AppendInsertHead(std::string& out, const RowContext& context,
                      const std::vector<BinlogValue>& row);

// The statement text alone (kind "insert", "delete" or "update"; "" otherwise,
// and "" when the table's name or a column's holds a NUL byte).
std::string ComposeRowStatement(const RowContext& context, const std::string& kind,
                                const std::vector<BinlogValue>& before,
                                const std::vector<BinlogValue>& after);
