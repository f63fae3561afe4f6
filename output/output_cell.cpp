/*
 * Renders one typed cell in three forms, each by a switch on its kind: an SQL literal, export text
 * and bare parameter bytes. CellLiteral only wraps AppendCellLiteral, so both give the same
 * literal.
 */
#include "output/output_cell.h"

#include "binlog/value_format.h"
#include "platform/text.h"

namespace output {

std::string CellLiteral(const OutputCell& cell) {
    std::string out;
    AppendCellLiteral(out, cell);
    return out;
}

void AppendCellLiteral(std::string& out, const OutputCell& cell) {
    switch (cell.kind) {
        case CellKind::kNull:
            break;
        case CellKind::kNumber:
            // An empty number has no literal form; it leaves the switch and becomes NULL, which
            // keeps the statement well formed.
            if (cell.text.empty()) break;
            out += cell.text;
            return;
        case CellKind::kTemporal:
            // The size test keeps a lone apostrophe, both front and back, from passing as a quoted
            // value.
            if (cell.text.size() >= 2 && cell.text.front() == '\'' && cell.text.back() == '\'') {
                out += cell.text;
                return;
            }
            AppendSqlString(out, cell.text);
            return;
        case CellKind::kText:
            AppendSqlString(out, cell.text);
            return;
        case CellKind::kBinary:
            if (cell.text.empty()) {
                out += "''";
                return;
            }
            out += "X'";
            AppendHexDigits(out, cell.text);
            out += '\'';
            return;
    }
    // Reached only through a break; the other cases return.
    out += "NULL";
}

std::string CellExportText(const OutputCell& cell) {
    switch (cell.kind) {
        case CellKind::kNull:
            return "NULL";
        case CellKind::kText:
            return platform::DisplayText(cell.text);
        case CellKind::kBinary:
            // Empty data stays empty here, with no bare "0x".
            if (cell.text.empty() || platform::IsPrintableText(cell.text)) return cell.text;
            return "0x" + platform::HexUpper(cell.text);
        default:
            return cell.text;
    }
}

std::string CellParameterBytes(const OutputCell& cell) {
    switch (cell.kind) {
        case CellKind::kNull:
            // Same result as for empty text, so callers need IsNull to tell them apart.
            return {};
        case CellKind::kTemporal:
            // '2023-05-07' has 12 characters; substr(1, 10) leaves 2023-05-07.
            if (cell.text.size() >= 2 && cell.text.front() == '\'' && cell.text.back() == '\'')
                return cell.text.substr(1, cell.text.size() - 2);
            return cell.text;
        default:
            return cell.text;
    }
}

}  // namespace output
