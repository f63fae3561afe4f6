// The statement literal normalisers: a literal of an SQL statement (without
// its quotes) brought into the text that a column of its type keeps, which is
// the form SELECT shows and the form the interpreter stores and compares:
//
//   date       "2020-1-5", "20-01-05", "2020/1/5", "20200105"  -> "2020-01-05"
//   datetime   "2020-1-5 1:2:3", "2020-01-05T10:20"            -> "2020-01-05 01:02:03",
//   "2020-01-05 10:20:00" time       "1:2:3", "10:5", "102030"                       -> "01:02:03",
//   "10:05:00", "10:20:30" year       "5", "99", "2020"                               -> "2005",
//   "1999", "2020" decimal    "1.005" in decimal(10,2)                        -> "1.01" (rounded as
//   the server rounds) float/double, integers: the number as the server prints it timestamp,
//   datetime, date, time: "now()", "current_timestamp" and their
//              synonyms -> the statement's own time
//
// "NULL" passes unchanged, and so does a literal of a shape its type does not
// recognise, and every literal of a text, binary, enum or set column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "statements/interpreter_work.h"
#include "statements/sql_values.h"

class CLogEngine;
struct BinColumnInfo;
struct GeneralLogInfo;

// The shared rule. `statementTime` ("YYYY-MM-DD hh:mm:ss") replaces the
// current-time keywords; when it is empty they stay as written.
std::string NormalizeLiteral(const sql::ColumnType& type, std::string_view literal,
                             std::string_view statementTime);

// The four entry points. They read the time of the statement being interpreted
// (engine.interpreter.m_statementTime), or the current local time outside one.
std::string NormalizeBinlogValue(CLogEngine& engine, const BinColumnInfo& column,
                                 std::string literal);
std::string NormalizeBinlogInsertValue(CLogEngine& engine, const BinColumnInfo& column,
                                       StructColumnDataINfo item);
// `lengthText`: the length, or the precision and scale as "10,2".
std::string NormalizeGeneralValue(CLogEngine& engine, std::string typeText, std::string lengthText,
                                  std::string literal);
// The type and length come from the record's column arrays at `columnIndex`;
// an index outside them leaves the literal unchanged.
std::string NormalizeGeneralInsertValue(CLogEngine& engine, const GeneralLogInfo& table,
                                        StructColumnDataINfo item, std::int32_t columnIndex);

// The value to match for a candidate value of a LIKE condition: the value
// itself. The column name has no influence.
std::string FindGeneralRowValue(std::string value, std::string columnName);
std::string FindBinlogRowValue(std::string value, std::string columnName);
