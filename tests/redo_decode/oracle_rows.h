// Decoded values in the form the oracle server prints them (see
// support/redo_oracle.h): the select expression per column, and our value of
// the column in the same form.
#pragma once

#include <string>
#include <vector>

#include "redo/redo_record_decoder.h"
#include "redo/temp_col_info.h"

// How a column's values are compared: strings by their bytes in hexadecimal
// (CHAR without its padding), ENUM and SET by their member texts, numbers
// and times as texts, FLOAT and DOUBLE as numbers (printed with other digits).
enum class CompareAs { kHex, kHexTrimmed, kTextHex, kText, kNumber };

CompareAs CompareForm(const tempColInfo& c);
std::string Hex(const std::string& bytes);
// Column i of the decoded row, in the oracle's form.
std::string OurForm(const tempColInfo& c, const DecodedRedoRecord& r, std::size_t i);
// The select expression that prints column c in that form.
std::string OracleExpression(const tempColInfo& c);
// One line of the client's batch output, split at its tabs.
std::vector<std::string> SplitTabs(const std::string& line);
// True when our value and the oracle's are the same value of column c.
bool SameAsOracle(const tempColInfo& c, const std::string& mine, const std::string& theirs);
