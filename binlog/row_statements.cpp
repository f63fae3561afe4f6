#include "binlog/row_statements.h"

#include "engine/log_engine.h"
#include "platform/text.h"

namespace {

bool Present(const BinlogValue& v) {
    return v.form != ValueForm::kAbsent;
}

bool SameValue(const BinlogValue& a, const BinlogValue& b) {
    return a.form == b.form && a.text == b.text && a.bytes == b.bytes;
}

std::string Literal(const RowContext& c, std::size_t i, const BinlogValue& v) {
    return SqlLiteral(v, c.columns[i], c.insertEvent, c.saveTarget);
}

std::string Name(const RowContext& c, std::size_t i) {
    return QuoteIdentifier(i < c.columnNames.size() ? c.columnNames[i]
                                                    : platform::Format("@%zu", i + 1));
}

// " where ..." of a delete or an update, from the before image.
std::string WherePart(const RowContext& c, const std::vector<BinlogValue>& before) {
    std::string where;
    bool keyed = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i >= c.keyColumns.size() || !c.keyColumns[i]) continue;
        if (!Present(before[i]) || before[i].form == ValueForm::kNull) {
            keyed = false;
            where.clear();
            break;
        }
        where += (keyed ? " and " : "") + Name(c, i) + " = " + Literal(c, i, before[i]);
        keyed = true;
    }
    if (keyed) return " where " + where;
    where.clear();
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!Present(before[i])) continue;
        where += (where.empty() ? "" : " and ") + Name(c, i) + " <=> " + Literal(c, i, before[i]);
    }
    return " where " + where + " limit 1";
}

std::vector<std::string> Shown(const RowContext& c, const std::vector<BinlogValue>& row) {
    std::vector<std::string> shown;
    shown.reserve(row.size());
    for (std::size_t i = 0; i < row.size() && i < c.columns.size(); ++i)
        shown.push_back(DisplayValue(row[i], c.columns[i], c.insertEvent, c.saveTarget));
    return shown;
}

// The typed cells of a row image, as the output hands them on: values the
// image does not hold are NULL.
std::vector<output::OutputCell> Cells(const RowContext& c, const std::vector<BinlogValue>& row) {
    std::vector<output::OutputCell> cells;
    cells.reserve(row.size());
    for (std::size_t i = 0; i < row.size() && i < c.columns.size(); ++i) {
        const BinlogValue& v = row[i];
        switch (v.form) {
            case ValueForm::kNumber:
                cells.push_back({output::CellKind::kNumber, v.text});
                break;
            case ValueForm::kTemporal:
                cells.push_back({output::CellKind::kTemporal, v.text});
                break;
            case ValueForm::kText:
                cells.push_back({output::CellKind::kText, v.bytes});
                break;
            case ValueForm::kBinary:
                cells.push_back({output::CellKind::kBinary, v.bytes});
                break;
            default:
                cells.push_back(output::OutputCell::Null());
        }
    }
    return cells;
}

void Append(CLogEngine& engine, const RowContext& c, const std::string& kind,
            const std::string& statement, std::int32_t rowIndex) {
    BinlogWork& w = engine.binlog;
    w.m_kindText = kind;
    w.m_statements.push_back(statement);
    w.m_rowFlags.push_back(1);
    w.m_kinds.push_back(kind);
    w.m_positions.push_back(c.eventPosition);
    w.m_sizes.push_back(static_cast<std::int32_t>(c.eventSize));
    w.m_times.push_back(c.timeText);
    w.m_rowIndexes.push_back(rowIndex);
}

}  // namespace

std::string ComposeRowStatement(const RowContext& c, const std::string& kind,
                                const std::vector<BinlogValue>& before,
                                const std::vector<BinlogValue>& after) {
    // A name with a NUL byte cannot be written in SQL (the server allows none):
    // no statement is made rather than one that names another table.
    if (c.tableName.find('\0') != std::string::npos) return {};
    for (const std::string& name : c.columnNames)
        if (name.find('\0') != std::string::npos) return {};
    const std::string table = QuoteIdentifier(c.tableName);
    if (kind == "insert") {
        std::string names, values;
        for (std::size_t i = 0; i < after.size() && i < c.columns.size(); ++i) {
            if (!Present(after[i])) continue;
            if (!names.empty()) {
                names += " , ";
                values += " , ";
            }
            names += Name(c, i);
            values += Literal(c, i, after[i]);
        }
        return "insert into " + table + "( " + names + " ) " + " values " + " ( " + values + " ) ";
    }
    if (kind == "delete") return "delete from " + table + WherePart(c, before) + " ; ";
    if (kind == "update") {
        std::string set;
        for (int pass = 0; pass < 2 && set.empty(); ++pass) {
            for (std::size_t i = 0; i < after.size() && i < c.columns.size(); ++i) {
                if (!Present(after[i])) continue;
                const bool changed =
                    i >= before.size() || !Present(before[i]) || !SameValue(before[i], after[i]);
                if (pass == 0 && !changed) continue;
                set += (set.empty() ? "" : " , ") + Name(c, i) + " = " + Literal(c, i, after[i]);
            }
        }
        return "update " + table + " set " + set + WherePart(c, before) + " ; ";
    }
    return {};
}

void BuildInsertFromRow(CLogEngine& engine, const RowContext& c,
                        const std::vector<BinlogValue>& row, std::int32_t rowIndex) {
    engine.m_rowImage = RowImageNode{};
    engine.m_rowImage.first = Shown(c, row);
    engine.m_rowImage.afterCells = Cells(c, row);
    engine.AppendRowImageNode();
    Append(engine, c, "insert", ComposeRowStatement(c, "insert", {}, row), rowIndex);
}

void BuildDeleteFromRow(CLogEngine& engine, const RowContext& c,
                        const std::vector<BinlogValue>& row, std::int32_t rowIndex) {
    engine.m_rowImage = RowImageNode{};
    engine.m_rowImage.first = Shown(c, row);
    engine.m_rowImage.beforeCells = Cells(c, row);
    engine.AppendRowImageNode();
    Append(engine, c, "delete", ComposeRowStatement(c, "delete", row, {}), rowIndex);
}

void BuildUpdateFromRow(CLogEngine& engine, const RowContext& c,
                        const std::vector<BinlogValue>& before,
                        const std::vector<BinlogValue>& after, std::int32_t rowIndex) {
    engine.m_rowImage = RowImageNode{};
    engine.m_rowImage.first = Shown(c, after);
    engine.m_rowImage.third = Shown(c, before);
    engine.m_rowImage.afterCells = Cells(c, after);
    engine.m_rowImage.beforeCells = Cells(c, before);
    engine.AppendRowImageNode();
    Append(engine, c, "update", ComposeRowStatement(c, "update", before, after), rowIndex);
}
