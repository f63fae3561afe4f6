// Reads export files back with independent readers: Python's csv module,
// html.parser and xlrd. The interpreter is found by probing (the first
// python3 on the search path may lack xlrd). Each reader prints one line per
// row, every cell as the hex of its UTF-8 bytes ("." for an empty cell).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace output_test {

using Rows = std::vector<std::vector<std::string>>;

// A Python 3 that can import `module`; empty (with the reason in `why`) when
// none is found.
std::string FindPython(const std::string& module, std::string& why);

struct ReadBack {
    bool ok = false;
    std::string error;  // the reader's own message when it failed
    Rows rows;
    std::vector<std::string> notes;  // reader lines that are not rows ("CAPTION ...", "BOLD ...")
};

ReadBack ReadCsv(const std::string& python, const std::string& path);
// Rows of th/td text per tr; notes: "CAPTION <hex>", "TAG <name>" per start
// tag, "BOM" when the file starts with FF FE.
ReadBack ReadHtml(const std::string& python, const std::string& path);
// Rows of sheet 0; notes: "SHEETS <n> <name>", "BOLD <col> <weight>",
// "WIDTH <col> <width>", "TEXT" when every cell is a text cell.
ReadBack ReadXls(const std::string& python, const std::string& path);

// The workbook's string index as stored: notes "DSST <n>" and, per bucket,
// "BUCKET <first string> <length read at the recorded position>", read from
// the compound file's Workbook stream by xlrd's own compound-file reader.
ReadBack ReadXlsStringIndex(const std::string& python, const std::string& path);

std::string Hex(const std::string& bytes);

}  // namespace output_test
