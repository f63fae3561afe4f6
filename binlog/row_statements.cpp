#include "binlog/row_statements.h"

#include <algorithm>

#include "binlog/rows_decode.h"
#include "engine/log_engine.h"
#include "platform/text.h"

namespace {

bool Present(const BinlogValue& v) {
    return v.form != ValueForm::kAbsent;
}

bool SameValue(const BinlogValue& a, const BinlogValue& b) {
    return a.form == b.form && a.text == b.text && a.bytes == b.bytes;
}

void AppendLiteral(std::string& out, const RowContext& c, std::size_t i, const BinlogValue& v) {
    AppendSqlLiteral(out, v, c.columns[i], c.insertEvent, c.saveTarget);
}

void AppendName(std::string& out, const RowContext& c, std::size_t i) {
    if (i < c.quotedNames.size()) {
        out += c.quotedNames[i];
        return;
    }
    out += QuoteIdentifier(i < c.columnNames.size() ? c.columnNames[i]
                                                    : platform::Format("@%zu", i + 1));
}

// " where ..." of a delete or an update, from the before image.
void AppendWherePart(std::string& out, const RowContext& c,
                     const std::vector<BinlogValue>& before) {
    const std::size_t start = out.size();
    out += " where ";
    bool keyed = false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i >= c.keyColumns.size() || !c.keyColumns[i]) continue;
        if (!Present(before[i]) || before[i].form == ValueForm::kNull) {
            keyed = false;
            break;
        }
        if (keyed) out += " and ";
        AppendName(out, c, i);
        out += " = ";
        AppendLiteral(out, c, i, before[i]);
        keyed = true;
    }
    if (keyed) return;
    out.resize(start);
    out += " where ";
    bool first = true;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!Present(before[i])) continue;
        if (!first) out += " and ";
        first = false;
        AppendName(out, c, i);
        out += " <=> ";
        AppendLiteral(out, c, i, before[i]);
    }
    out += " limit 1";
}

std::vector<std::string> Shown(const RowContext& c, const std::vector<BinlogValue>& row) {
    std::vector<std::string> shown;
    shown.reserve(row.size());
    for (std::size_t i = 0; i < row.size() && i < c.columns.size(); ++i)
        shown.push_back(DisplayValue(row[i], c.columns[i], c.insertEvent, c.saveTarget));
    return shown;
}

// The typed cells of a row image, as the output hands them on: values the
// image does not hold are NULL. Filled into `cells` as it stands, so that
// texts keep their room from row to row. With `take`, a value's longer text
// is swapped into its cell rather than copied (the value is read again for the
// next row); a text of more than 64 KiB is copied, and a cell's room that
// large is given back, so no row keeps such room for the rows after it.
void FillCells(std::vector<output::OutputCell>& cells, const RowContext& c,
               std::vector<BinlogValue>& row, bool take) {
    constexpr std::size_t kShort = 32;
    const auto put = [take](output::OutputCell& cell, output::CellKind kind, std::string& text) {
        cell.kind = kind;
        if (cell.text.capacity() > kCellKeptRoom) std::string().swap(cell.text);
        // Short texts sit inside the string itself: copying them is cheaper
        // than swapping.
        if (take && text.size() > kShort && text.capacity() <= kCellKeptRoom)
            cell.text.swap(text);
        else
            cell.text.assign(text);
    };
    const std::size_t n = std::min(row.size(), c.columns.size());
    cells.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        BinlogValue& v = row[i];
        output::OutputCell& cell = cells[i];
        const output::CellKind kind = CellKindOf(v.form);
        if (kind == output::CellKind::kNull) {
            if (cell.text.capacity() > kCellKeptRoom) std::string().swap(cell.text);
            cell.kind = kind;
            cell.text.clear();
        } else {
            // Numbers and times are held as text, texts and binary as bytes.
            const bool bytes = kind == output::CellKind::kText || kind == output::CellKind::kBinary;
            put(cell, kind, bytes ? v.bytes : v.text);
        }
    }
}

// Where a row's cells go: a new row image, or for a walk the tracker's next
// row. `node` is null for a walk.
struct CellTargets {
    RowImageNode* node = nullptr;
    std::vector<output::OutputCell>* after = nullptr;
    std::vector<output::OutputCell>* before = nullptr;
};

void Append(CLogEngine& engine, const RowContext& c, const std::string& kind, std::string statement,
            std::int32_t rowIndex) {
    BinlogWork& w = engine.binlog;
    w.m_kindText = kind;
    w.m_statements.push_back(std::move(statement));
    w.m_rowFlags.push_back(1);
    w.m_kinds.push_back(kind);
    w.m_positions.push_back(c.eventPosition);
    w.m_sizes.push_back(static_cast<std::int32_t>(c.eventSize));
    // A walk (neither text asked for) takes the event's time from the decoder
    // once for all its rows.
    w.m_times.push_back(c.displayTexts || c.insertTexts ? c.timeText : std::string());
    w.m_rowIndexes.push_back(rowIndex);
}

// A new row image at the end of the engine's list, its lists empty.
RowImageNode& NewRowImage(CLogEngine& engine) {
    engine.m_rowImage = RowImageNode{};
    return engine.AppendRowImageNode();
}

CellTargets Targets(CLogEngine& engine, const RowContext& c) {
    if (c.displayTexts || c.insertTexts || !engine.binlog.m_tableMaps) {
        RowImageNode& node = NewRowImage(engine);
        return {&node, &node.afterCells, &node.beforeCells};
    }
    TableMapTracker::WalkRow& row = NextWalkRow(engine);
    return {nullptr, &row.after, &row.before};
}

void AppendTable(std::string& out, const RowContext& c) {
    if (c.quotedTable.empty()) {
        out += QuoteIdentifier(c.tableName);
    } else {
        out += c.quotedTable;
    }
}

bool HoldsNul(const std::string& name) {
    return name.find('\0') != std::string::npos;
}

}  // namespace

TableMapTracker::WalkRow& NextWalkRow(CLogEngine& engine) {
    auto& tracker = engine.binlog.m_tableMaps;
    if (!tracker) tracker = std::make_unique<TableMapTracker>();
    TableMapTracker& t = *tracker;
    if (t.walkRowCount == t.walkRows.size()) t.walkRows.emplace_back();
    TableMapTracker::WalkRow& row = t.walkRows[t.walkRowCount++];
    row.statementMade = false;
    return row;
}

void AppendInsertHead(std::string& out, const RowContext& c, const std::vector<BinlogValue>& row) {
    out += "insert into ";
    AppendTable(out, c);
    out += "( ";
    bool first = true;
    for (std::size_t i = 0; i < row.size() && i < c.columns.size(); ++i) {
        if (!Present(row[i])) continue;
        if (!first) out += " , ";
        first = false;
        AppendName(out, c, i);
    }
    out += " )  values  ( ";
}

std::string ComposeRowStatement(const RowContext& c, const std::string& kind,
                                const std::vector<BinlogValue>& before,
                                const std::vector<BinlogValue>& after) {
    // A name with a NUL byte cannot be written in SQL (the server allows none):
    // no statement is made rather than one that names another table.
    if (!c.namesWithoutNul) {
        if (HoldsNul(c.tableName)) return {};
        for (const std::string& name : c.columnNames)
            if (HoldsNul(name)) return {};
    }
    std::string out;
    out.reserve(64 + 48 * std::max(before.size(), after.size()));
    if (kind == "insert") {
        if (c.insertHead.empty()) {
            AppendInsertHead(out, c, after);
        } else {
            out += c.insertHead;
        }
        bool first = true;
        for (std::size_t i = 0; i < after.size() && i < c.columns.size(); ++i) {
            if (!Present(after[i])) continue;
            if (!first) out += " , ";
            first = false;
            AppendLiteral(out, c, i, after[i]);
        }
        out += " ) ";
        return out;
    }
    if (kind == "delete") {
        out += "delete from ";
        AppendTable(out, c);
        AppendWherePart(out, c, before);
        out += " ; ";
        return out;
    }
    if (kind == "update") {
        out += "update ";
        AppendTable(out, c);
        out += " set ";
        const std::size_t setStart = out.size();
        for (int pass = 0; pass < 2 && out.size() == setStart; ++pass) {
            for (std::size_t i = 0; i < after.size() && i < c.columns.size(); ++i) {
                if (!Present(after[i])) continue;
                const bool changed =
                    i >= before.size() || !Present(before[i]) || !SameValue(before[i], after[i]);
                if (pass == 0 && !changed) continue;
                if (out.size() != setStart) out += " , ";
                AppendName(out, c, i);
                out += " = ";
                AppendLiteral(out, c, i, after[i]);
            }
        }
        AppendWherePart(out, c, before);
        out += " ; ";
        return out;
    }
    return {};
}

void BuildInsertFromRow(CLogEngine& engine, const RowContext& c, std::vector<BinlogValue>& row,
                        std::int32_t rowIndex) {
    const CellTargets to = Targets(engine, c);
    if (to.node != nullptr && c.displayTexts) to.node->first = Shown(c, row);
    std::string statement =
        c.insertTexts ? ComposeRowStatement(c, "insert", {}, row) : std::string();
    FillCells(*to.after, c, row, to.node == nullptr);
    Append(engine, c, "insert", std::move(statement), rowIndex);
}

// FillCells, or for a walk whose rows are only listed, as many cells, NULL.
void FillRowCells(std::vector<output::OutputCell>& cells, const RowContext& c,
                  std::vector<BinlogValue>& row, bool walk) {
    if (walk && !c.rowCells) {
        cells.resize(std::min(row.size(), c.columns.size()));
        for (output::OutputCell& cell : cells) {
            if (cell.text.capacity() > kCellKeptRoom) std::string().swap(cell.text);
            cell.kind = output::CellKind::kNull;
            cell.text.clear();
        }
        return;
    }
    FillCells(cells, c, row, walk);
}

void BuildDeleteFromRow(CLogEngine& engine, const RowContext& c, std::vector<BinlogValue>& row,
                        std::int32_t rowIndex) {
    const CellTargets to = Targets(engine, c);
    if (to.node != nullptr && c.displayTexts) to.node->first = Shown(c, row);
    std::string statement = ComposeRowStatement(c, "delete", row, {});
    FillRowCells(*to.before, c, row, to.node == nullptr);
    Append(engine, c, "delete", std::move(statement), rowIndex);
}

void BuildUpdateFromRow(CLogEngine& engine, const RowContext& c, std::vector<BinlogValue>& before,
                        std::vector<BinlogValue>& after, std::int32_t rowIndex) {
    const CellTargets to = Targets(engine, c);
    if (to.node != nullptr && c.displayTexts) {
        to.node->first = Shown(c, after);
        to.node->third = Shown(c, before);
    }
    std::string statement = ComposeRowStatement(c, "update", before, after);
    FillRowCells(*to.after, c, after, to.node == nullptr);
    FillRowCells(*to.before, c, before, to.node == nullptr);
    Append(engine, c, "update", std::move(statement), rowIndex);
}
