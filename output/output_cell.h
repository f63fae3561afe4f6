// One recovered value, typed: what the row images of the binary-log decoder
// and the statement interpreter hand to the output, the exports and the
// live-server writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace output {

enum class CellKind : std::uint8_t {
    kNull,      // SQL NULL
    kNumber,    // text: a numeric literal as it stands ("12", "-3.50", "1e3")
    kTemporal,  // text: a date or time in apostrophes, as shown ('2023-05-07')
    kText,      // text: character data, the bytes as logged
    kBinary,    // text: binary data, the bytes as logged
};

struct OutputCell {
    CellKind kind = CellKind::kNull;
    std::string text;

    static OutputCell Null() { return {}; }
    static OutputCell Make(CellKind kind, std::string text) { return {kind, std::move(text)}; }
    bool IsNull() const { return kind == CellKind::kNull; }
};

// The value as an SQL literal: NULL, a number as it stands, a date in
// apostrophes, a string quoted and escaped, binary data as X'hex'.
std::string CellLiteral(const OutputCell& cell);
// CellLiteral appended to `out`, for statements built piece by piece.
void AppendCellLiteral(std::string& out, const OutputCell& cell);
// The value as the export files write it: "NULL" for NULL (the exports have
// no other way to say it), text as UTF-8 (Windows-1252 bytes shown as such),
// binary as its text when that is printable UTF-8, else "0x" and hex digits.
std::string CellExportText(const OutputCell& cell);
// The value's own bytes for a bound parameter: text and binary as logged,
// numbers as their text, dates without their apostrophes; empty for NULL.
std::string CellParameterBytes(const OutputCell& cell);

}  // namespace output
