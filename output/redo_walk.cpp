// The walk of a redo-log table: every logged record of the table re-read and
// decoded (redo/redo_record_decoder.h), in log order, as the transactions the
// output lists, shows and saves.
#include <map>
#include <string>

#include "binlog/value_format.h"
#include "engine/app_state.h"
#include "engine/key_columns.h"
#include "engine/log_engine.h"
#include "output/output_rows.h"
#include "platform/text.h"
#include "redo/innodb_values.h"
#include "redo/redo_record_decoder.h"
#include "redo/redo_value_format.h"
#include "schema/character_sets.h"
#include "schema/table_info.h"

namespace output {
namespace {

using innodb::StoredKind;

// A text the value formatter quoted as an SQL string (ENUM and SET texts while
// a save runs) back to its own characters.
std::string Unquoted(const std::string& text) {
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return text;
    std::string out;
    out.reserve(text.size() - 2);
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 2 < text.size()) {
            c = text[++i];
            switch (c) {
                case '0':
                    c = '\0';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 'Z':
                    c = '\x1A';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'b':
                    c = '\b';
                    break;
                default:
                    break;
            }
        } else if (c == '\'' && i + 2 < text.size() && text[i + 1] == '\'') {
            ++i;
        }
        out += c;
    }
    return out;
}

bool IsBlobTypeName(const std::string& lower) {
    return lower == "blob" || lower == "tinyblob" || lower == "mediumblob" || lower == "longblob";
}

// A decoded value typed by its column. Character and binary data come from
// the bytes the record stores, never from the formatter's screen text (which
// a save turns into placeholders); numbers and temporals are the formatter's
// texts.
OutputCell RedoCell(const tempColInfo& column, bool mysql8, const DecodedRedoRecord& r,
                    std::size_t i) {
    if (i >= r.values.size() || (i < r.nulls.size() && r.nulls[i])) return OutputCell::Null();
    if (i < r.offPage.size() && r.offPage[i])
        return {CellKind::kText, kLargeDataText};  // the data are not in the log
    const std::string& text = r.values[i];
    const std::string bytes = i < r.storedBytes.size() ? r.storedBytes[i] : std::string();
    const std::string type = platform::MakeLower(column.typeName);
    const StoredKind kind = innodb::KindOfTypeCode(column.typeCode, mysql8);
    switch (kind) {
        case StoredKind::kInteger:
        case StoredKind::kYear:
        case StoredKind::kFloat:
        case StoredKind::kDouble:
        case StoredKind::kDecimal:
            if (text == "NULL") return OutputCell::Null();
            if (kind == StoredKind::kYear && !text.empty() && text.front() == '\'')
                return {CellKind::kTemporal, Unquoted(text)};
            return {CellKind::kNumber, text};
        case StoredKind::kDate:
        case StoredKind::kOldTimestamp:
        case StoredKind::kTimestamp2:
        case StoredKind::kOldTime:
        case StoredKind::kTime2:
        case StoredKind::kOldDateTime:
        case StoredKind::kDateTime2:
            if (text == "NULL") return OutputCell::Null();
            // The formatter writes it as an SQL string; the cell holds the
            // value itself, as the other logs' cells do.
            return {CellKind::kTemporal, Unquoted(text)};
        case StoredKind::kBit:
            // Stored high byte first: written as X'..' it sets the same bits.
            return {CellKind::kBinary, bytes};
        case StoredKind::kEnum:
        case StoredKind::kSet:
            return {CellKind::kText, Unquoted(text)};
        case StoredKind::kBinary:
        case StoredKind::kSpatial:
        case StoredKind::kJson:
            return {CellKind::kBinary, bytes};
        case StoredKind::kVarString:
        case StoredKind::kTextBlob:
        case StoredKind::kChar: {
            if (column.characterSet == 63 || type == "varbinary" || type == "binary" ||
                IsBlobTypeName(type))
                return {CellKind::kBinary, bytes};
            // Text of any character set as UTF-8, as the server gives it to
            // a UTF-8 client (every byte kept, NUL bytes too).
            std::string value = CharacterSetTextToUtf8(column.characterSet, bytes);
            // A CHAR value is stored padded with blanks, which the server
            // does not give back.
            if (kind == StoredKind::kChar)
                while (!value.empty() && value.back() == ' ') value.pop_back();
            return {CellKind::kText, std::move(value)};
        }
        default:
            return {CellKind::kText, text};
    }
}

const char* VerbOf(RedoRecordKind kind) {
    switch (kind) {
        case RedoRecordKind::kInsert:
            return "insert";
        case RedoRecordKind::kUpdate:
            return "update";
        case RedoRecordKind::kDeleteMark:
            return "delete";
        default:
            return "";
    }
}

// The table's columns in the order of the engine's redo column list (key
// columns first), which is the order of a decoded record's values and of the
// table's column-name list that the views and the exports head their
// columns with.
struct ColumnOrder {
    std::vector<std::string> names;
    std::vector<const tempColInfo*> columns;  // a record's value k is column k's
};

// Makes `table` current with its key columns chosen and fills `out`.
ColumnOrder PrepareTable(CLogEngine& engine, TableInfo& table, OutputTable& out) {
    engine.m_currentTable = &table;
    ChooseKeyColumns(engine);
    ColumnOrder order;
    const auto& redo = engine.schema.m_redoColumns;
    for (std::size_t k = 0; k < redo.size(); ++k) {
        order.names.push_back(redo[k].name);
        order.columns.push_back(&redo[k]);
    }
    out = OutputTable{};
    out.kind = kRedo;
    out.databaseName = table.databaseName;
    out.tableName = table.tableName;
    out.columnNames = order.names;
    for (const tempColInfo* c : order.columns)
        out.columnTypes.push_back(platform::MakeLower(c->typeName));
    MakeInsertHead(out);
    return order;
}

// "Delete from `t` where `k1` = v1 and `k2` = v2 ; ": the row by its key
// columns, which lead the column order, with their values from the undo
// record. A table without a key is keyed by its hidden row id, which no
// statement can name: its row is then matched on every column whose value
// the log gives, and only one such row is deleted.
std::string DeleteStatement(bool mysql8, const OutputTable& out, const ColumnOrder& order,
                            std::size_t index, const DecodedRedoRecord& r, const OutputRow* row) {
    std::size_t keyColumns = 0;
    while (keyColumns < order.columns.size() && order.columns[keyColumns]->keyFlag != 0)
        ++keyColumns;
    std::string where;
    const auto add = [&](std::size_t c, const OutputCell& cell) {
        where += where.empty() ? "" : " and ";
        where += QuoteIdentifier(order.names[c]);
        where += cell.kind == CellKind::kNull ? std::string(" is NULL") : " = " + CellLiteral(cell);
    };
    if (keyColumns > 0 && r.keyBytes.size() >= keyColumns && r.keyTexts.size() >= keyColumns) {
        // The key's cells, typed as the row's are.
        DecodedRedoRecord key;
        key.values = r.keyTexts;
        key.storedBytes = r.keyBytes;
        for (std::size_t k = 0; k < keyColumns; ++k)
            add(k, RedoCell(*order.columns[k], mysql8, key, k));
        return "Delete from " + QuoteIdentifier(out.tableName) + " where " + where + " ; ";
    }
    if (row != nullptr) {
        for (std::size_t c = 0; c < order.columns.size() && c < row->cells.size(); ++c) {
            if (c < r.offPage.size() && r.offPage[c] && !(c < r.nulls.size() && r.nulls[c]))
                continue;  // not in the log
            add(c, row->cells[c]);
        }
        if (!where.empty())
            return "Delete from " + QuoteIdentifier(out.tableName) + " where " + where +
                   " limit 1 ; ";
    }
    const std::string rowId = r.keyTexts.empty() ? std::string("?") : r.keyTexts.front();
    return platform::Format("-- DELETE of record %zu: row id ", index) +
           platform::DisplayText(rowId) + " of a table without a key; its values are not in the log";
}

// One logged record as a transaction: an insert whose row was decoded gives
// its row and its insert; a delete mark gives its delete and, when the log
// holds the row it deleted, that row; anything else gives no rows and a
// statement that says why (a comment, so it changes nothing when run).
void MakeTransaction(CLogEngine& engine, const TableInfo& table, const OutputTable& out,
                     const ColumnOrder& order, std::size_t index, bool read,
                     const DecodedRedoRecord& r, OutputTransaction& t, std::size_t& offPage) {
    t = OutputTransaction{};
    t.recordId = static_cast<std::int32_t>(index);
    t.sourceIndex = static_cast<std::uint32_t>(index);
    const std::string file =
        index < table.redoRecords.size() ? table.redoRecords[index].FileNumber() : "";
    t.logFilePath = "ib_logfile" + file;
    t.logPosition = index < table.redoRecords.size() ? table.redoRecords[index].Position() : 0;
    t.verb = read ? VerbOf(r.kind) : "";
    const bool mysql8 = engine.m_app.serverMajorVersion == 8;
    const bool rowDecoded = read && r.decoded && r.values.size() == order.columns.size();
    if (rowDecoded &&
        (r.kind == RedoRecordKind::kInsert || r.kind == RedoRecordKind::kDeleteMark)) {
        OutputRow row;
        row.cells.reserve(order.columns.size());
        for (std::size_t c = 0; c < order.columns.size(); ++c) {
            if (c < r.offPage.size() && r.offPage[c] && !(c < r.nulls.size() && r.nulls[c]))
                ++offPage;
            row.cells.push_back(RedoCell(*order.columns[c], mysql8, r, c));
        }
        t.rows.push_back(std::move(row));
        t.statement = r.kind == RedoRecordKind::kInsert
                          ? BuildRowInsert(out, t.rows.back())
                          : DeleteStatement(mysql8, out, order, index, r, &t.rows.back());
        return;
    }
    if (read && r.kind == RedoRecordKind::kDeleteMark && !r.keyBytes.empty()) {
        // The delete is known by its key; the row it deleted is not in the log.
        t.statement = DeleteStatement(mysql8, out, order, index, r, nullptr);
        return;
    }
    t.complete = false;
    const std::string what = t.verb.empty() ? std::string("record") : platform::MakeUpper(t.verb);
    std::string reason = r.reason.empty() ? std::string("its row was not decoded") : r.reason;
    if (read && r.decoded) reason = "its values do not match the table's columns";
    t.statement = platform::Format("-- %s of record %zu not decoded: ", what.c_str(), index) +
                  platform::DisplayText(reason);
}

}  // namespace

std::string RedoRecordIdText(const OutputTransaction& t) {
    const std::string prefix = "ib_logfile";
    const std::string file = t.logFilePath.compare(0, prefix.size(), prefix) == 0
                                 ? t.logFilePath.substr(prefix.size())
                                 : "";
    return file + "$" + platform::Format("%d", t.recordId);
}

bool WalkRedoTable(CLogEngine& engine, std::size_t index, WalkDepth /*depth*/,
                   const TransactionFilter& filter, const TransactionSink& sink) {
    AppState& app = engine.m_app;
    if (index >= app.redoTables.size() || !app.redoTables[index]) return false;
    TableInfo& info = *app.redoTables[index];
    OutputTable table;
    const ColumnOrder order = PrepareTable(engine, info, table);
    const std::string name =
        platform::DisplayText(info.databaseName) + "." + platform::DisplayText(info.tableName);

    std::map<std::string, std::size_t> notDecoded;  // by reason
    std::map<std::string, std::size_t> keyOnly;     // deletes without their row, by reason
    std::size_t offPage = 0;
    bool finished = true;
    const std::size_t n = info.redoRecords.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (engine.StopRequested()) {
            finished = false;
            break;
        }
        DecodedRedoRecord r;
        const bool read = ReadLoggedRecord(engine, info, i, r);
        if (engine.StopRequested()) {
            finished = false;
            break;
        }
        OutputTransaction t;
        MakeTransaction(engine, info, table, order, i, read, r, t, offPage);
        if (!t.complete) ++notDecoded[r.reason.empty() ? std::string("not read") : r.reason];
        if (t.complete && t.verb == "delete" && t.rows.empty()) ++keyOnly[r.reason];
        if (!Passes(filter, t)) continue;
        if (!sink(table, t)) {
            finished = false;
            break;
        }
    }
    // What was not decoded, once per table and reason.
    for (const auto& [reason, count] : notDecoded)
        engine.LogLine(
            platform::Format("Redo records of %s not decoded: %zu (", name.c_str(), count) +
            platform::DisplayText(reason) + ")");
    for (const auto& [reason, count] : keyOnly)
        engine.LogLine(platform::Format("Redo deletes of %s whose deleted row is not recovered: "
                                        "%zu (",
                                        name.c_str(), count) +
                       platform::DisplayText(reason) + ")");
    if (offPage > 0)
        engine.LogLine(
            platform::Format("%zu value(s) of %s are kept outside the logged record; they are "
                             "given as \"%s\".",
                             offPage, name.c_str(), kLargeDataText));
    return finished && !engine.StopRequested();
}

bool WalkDecodedRedoRows(CLogEngine& engine, std::size_t index, const TransactionFilter& filter,
                         const TransactionSink& sink) {
    std::size_t skipped = 0;
    std::string name;
    const bool finished = WalkRedoTable(engine, index, WalkDepth::kRows, filter,
                                        [&](const OutputTable& table, const OutputTransaction& t) {
                                            if (name.empty())
                                                name = platform::DisplayText(table.databaseName) +
                                                       "." + platform::DisplayText(table.tableName);
                                            if (!t.complete) {
                                                ++skipped;
                                                return true;
                                            }
                                            return sink(table, t);
                                        });
    if (skipped > 0)
        engine.LogLine(
            platform::Format("%zu transaction(s) of %s were not decoded; they are not saved.",
                             skipped, name.c_str()));
    return finished;
}

bool ReadRedoTransaction(CLogEngine& engine, std::size_t index, std::size_t record,
                         OutputTable& table, OutputTransaction& t) {
    AppState& app = engine.m_app;
    if (index >= app.redoTables.size() || !app.redoTables[index]) return false;
    TableInfo& info = *app.redoTables[index];
    if (record >= info.redoRecords.size()) return false;
    const ColumnOrder order = PrepareTable(engine, info, table);
    DecodedRedoRecord r;
    const bool read = ReadLoggedRecord(engine, info, record, r);
    std::size_t offPage = 0;
    MakeTransaction(engine, info, table, order, record, read, r, t, offPage);
    return true;
}

}  // namespace output
