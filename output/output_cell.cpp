#include "output/output_cell.h"

#include "binlog/value_format.h"
#include "platform/text.h"

namespace output {
namespace {

std::string Hex(std::string_view bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// Binary data that reads as plain text is written as text.
bool PrintableText(std::string_view bytes) {
    for (unsigned char b : bytes)
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
    return platform::IsValidUtf8(bytes);
}

}  // namespace

std::string CellLiteral(const OutputCell& cell) {
    switch (cell.kind) {
        case CellKind::kNull:
            return "NULL";
        case CellKind::kNumber:
            return cell.text.empty() ? "NULL" : cell.text;
        case CellKind::kTemporal:
            if (cell.text.size() >= 2 && cell.text.front() == '\'' && cell.text.back() == '\'')
                return cell.text;
            return QuoteSqlString(cell.text);
        case CellKind::kText:
            return QuoteSqlString(cell.text);
        case CellKind::kBinary:
            return cell.text.empty() ? "''" : "X'" + Hex(cell.text) + "'";
    }
    return "NULL";
}

std::string CellExportText(const OutputCell& cell) {
    switch (cell.kind) {
        case CellKind::kNull:
            return "NULL";
        case CellKind::kText:
            return platform::DisplayText(cell.text);
        case CellKind::kBinary:
            if (cell.text.empty() || PrintableText(cell.text)) return cell.text;
            return "0x" + Hex(cell.text);
        default:
            return cell.text;
    }
}

std::string CellParameterBytes(const OutputCell& cell) {
    switch (cell.kind) {
        case CellKind::kNull:
            return {};
        case CellKind::kTemporal:
            if (cell.text.size() >= 2 && cell.text.front() == '\'' && cell.text.back() == '\'')
                return cell.text.substr(1, cell.text.size() - 2);
            return cell.text;
        default:
            return cell.text;
    }
}

}  // namespace output
