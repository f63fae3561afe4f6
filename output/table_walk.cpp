// The walks of output_rows.h: a table's transactions read once, in log order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "binlog/statement_names.h"
#include "binlog/value_format.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "engine/save_settings.h"
#include "genlog/general_log.h"
#include "output/output_rows.h"
#include "platform/file.h"
#include "platform/text.h"
#include "statements/interpreter.h"
#include "statements/sql_lexer.h"
#include "statements/sql_statements.h"

namespace output {
namespace {

// A table's failures past this many are counted and summed up in one line,
// so that a damaged log cannot flood the log pane.
constexpr int kMaxFailureLines = 20;

class FailureLog {
  public:
    FailureLog(CLogEngine& engine, std::string table) : engine_(engine), table_(std::move(table)) {}
    ~FailureLog() {
        if (hidden_ > 0)
            engine_.LogLine(platform::Format("%d more problem(s) of %s were counted but not listed.",
                                             hidden_, table_.c_str()));
    }
    void Fail(const std::string& line) {
        if (++shown_ <= kMaxFailureLines) {
            engine_.LogFailure(line);
        } else {
            ++hidden_;
            engine_.m_app.failureCount.fetch_add(1);
        }
    }

  private:
    CLogEngine& engine_;
    std::string table_;
    int shown_ = 0;
    int hidden_ = 0;
};

// The first word of a statement, lower case, after the blanks and comments
// before it (statements sent by dump tools often open with "-- " or "/* */"
// lines).
std::string Verb(std::string_view text) {
    return platform::MakeLower(StatementVerb(text));
}

bool NumericText(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    bool digits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, digits = true;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, digits = true;
    }
    if (!digits) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        bool exponent = false;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, exponent = true;
        if (!exponent) return false;
    }
    return i == t.size();
}

// A value of the interpreter's rows (its text as the server shows it, and its
// null flag) typed by its column.
OutputCell InterpreterCell(const sql::ColumnType& type, const std::string& text, bool isNull) {
    if (isNull) return OutputCell::Null();
    if (type.IsNumeric() && NumericText(text)) return {CellKind::kNumber, text};
    // A BIT value is held as its bytes, high byte first: written as X'..', it
    // sets the same bits again.
    if (type.family == sql::TypeFamily::Binary || type.family == sql::TypeFamily::VarBinary ||
        type.family == sql::TypeFamily::Bit)
        return {CellKind::kBinary, text};
    return {CellKind::kText, text};
}

void RowsFromLists(const InterpreterTable& table, const std::vector<std::string>& values,
                   const std::vector<std::uint8_t>& nulls, std::vector<OutputRow>& rows,
                   std::size_t& cut) {
    const std::size_t width = table.columns.size();
    if (width == 0) return;
    const std::size_t whole = values.size() / width;
    // A remainder shorter than a row is never padded with invented values.
    cut += values.size() % width;
    rows.reserve(rows.size() + whole);
    for (std::size_t r = 0; r < whole; ++r) {
        OutputRow row;
        row.cells.reserve(width);
        for (std::size_t c = 0; c < width; ++c) {
            const std::size_t i = r * width + c;
            const bool isNull = i < nulls.size() && nulls[i] != 0;
            row.cells.push_back(
                InterpreterCell(c < table.types.size() ? table.types[c] : sql::ColumnType{},
                                values[i], isNull));
        }
        rows.push_back(std::move(row));
    }
}

// Fills t.rows / t.before from what the interpreter left for the statement.
void TakeInterpreterRows(InterpreterLists& lists, const InterpreterTable& table,
                         OutputTransaction& t, std::size_t& cut) {
    if (t.verb == "update") {
        RowsFromLists(table, lists.newValues, lists.newNulls, t.rows, cut);
        RowsFromLists(table, lists.affectedValues, lists.affectedNulls, t.before, cut);
        if (t.before.size() != t.rows.size()) t.before.resize(t.rows.size());
    } else if (t.verb == "insert" || t.verb == "delete") {
        RowsFromLists(table, lists.affectedValues, lists.affectedNulls, t.rows, cut);
    }
    lists.ClearRows();
    lists.matchCounts.clear();
}

bool IsRowVerb(const std::string& verb) {
    return verb == "create" || verb == "insert" || verb == "update" || verb == "delete";
}

// YYYYMMDD of a log time ("YYYY-MM-DD ...") or of a range end (MM/DD/YYYY);
// empty when the text is neither.
std::string LogDateKey(std::string_view time) {
    if (time.size() < 10 || time[4] != '-' || time[7] != '-') return {};
    std::string key;
    key.append(time.substr(0, 4)).append(time.substr(5, 2)).append(time.substr(8, 2));
    return key;
}
std::string RangeDateKey(std::string_view date) {
    if (date.size() < 10 || date[2] != '/' || date[5] != '/') return {};
    std::string key;
    key.append(date.substr(6, 4)).append(date.substr(0, 2)).append(date.substr(3, 2));
    return key;
}

// Open binary logs of the walks, by path, kept with the decoder's state: the
// next walk (the next click on a table) reads from them without opening
// them again. A few at most stay open.
class LogFiles {
  public:
    using StatementLog = TableMapTracker::StatementLog;
    explicit LogFiles(std::unordered_map<std::string, StatementLog>& files) : files_(files) {}
    StatementLog* Get(const std::string& path, std::string& error) {
        auto found = files_.find(path);
        if (found != files_.end()) return &found->second;
        if (files_.size() >= kKept) files_.clear();
        StatementLog log;
        if (!log.file.Open(path)) {
            error = log.file.LastError();
            return nullptr;
        }
        return &files_.emplace(path, std::move(log)).first->second;
    }

    // Reads `out.size()` bytes of `log` at `position` into `out`; the count
    // read, short where the log ends. A read just past the piece read before
    // (the next statements of the log, in order) reads a large piece ahead;
    // one elsewhere reads a small one, so that a statement far from the last
    // does not cost the copy of a large piece it mostly does not need.
    static std::size_t Read(StatementLog& log, std::uint64_t position,
                            std::span<std::uint8_t> out) {
        const std::uint64_t end = log.pieceStart + log.pieceLength;
        if (position >= log.pieceStart && position <= end && out.size() <= end - position) {
            if (!out.empty())
                std::memcpy(out.data(), log.piece.data() + (position - log.pieceStart), out.size());
            return out.size();
        }
        std::string error;  // a failed read is told as a statement cut short
        if (out.size() > kAhead) {
            log.pieceLength = 0;
            return log.file.ReadAt(position, out, error);
        }
        const bool onward = position >= end && position - end < kAhead && log.pieceLength != 0;
        const std::size_t piece = onward ? kAhead : std::max(kNear, out.size());
        if (log.piece.size() < piece) log.piece.resize(kAhead);
        log.pieceStart = position;
        log.pieceLength =
            log.file.ReadAt(position, std::span<std::uint8_t>(log.piece.data(), piece), error);
        const std::size_t got = std::min(out.size(), log.pieceLength);
        if (got != 0) std::memcpy(out.data(), log.piece.data(), got);
        return got;
    }

  private:
    static constexpr std::size_t kKept = 8;
    static constexpr std::size_t kAhead = 64 * 1024;
    static constexpr std::size_t kNear = 32 * 1024;
    std::unordered_map<std::string, StatementLog>& files_;
};

}  // namespace

TransactionFilter FilterFromSettings(const SaveSettings& s) {
    TransactionFilter f;
    f.all = false;
    f.inserts = s.insertFilter != 0;
    f.deletes = s.deleteFilter != 0;
    f.updates = s.updateFilter != 0;
    f.creates = s.saveMode == 2;
    f.dateRange = s.dateRangeFlag != 0;
    f.dateFrom = s.dateFrom;
    f.dateTo = s.dateTo;
    f.rowBatch = 4096;
    return f;
}

bool Passes(const TransactionFilter& f, const OutputTransaction& t) {
    if (f.all) return true;
    const std::string verb = platform::MakeLower(t.verb);
    if (verb == "insert" && !f.inserts) return false;
    if (verb == "delete" && !f.deletes) return false;
    if (verb == "update" && !f.updates) return false;
    if (verb == "create" && !f.creates) return false;
    if (f.dateRange) {
        // A time that is not a date falls outside every range.
        const std::string day = LogDateKey(t.timeText);
        if (day.empty() || day < RangeDateKey(f.dateFrom) || day > RangeDateKey(f.dateTo))
            return false;
    }
    return true;
}

namespace {

// "( `a` , `b` ) " for the first `n` columns.
void AppendNames(std::string& out, const OutputTable& table, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += " , ";
        out += QuoteIdentifier(i < table.columnNames.size() ? table.columnNames[i]
                                                            : platform::Format("@%zu", i + 1));
    }
}

}  // namespace

void MakeInsertHead(OutputTable& table) {
    table.insertHead = "insert into " + QuoteIdentifier(table.tableName) + "( ";
    AppendNames(table.insertHead, table, table.columnNames.size());
    table.insertHead += " )  values  ( ";
}

namespace {

// The INSERT of `cells` after `head`, written into room made once for the
// longest text it can be: false (nothing written) when a text is not valid
// UTF-8, which the piece-by-piece writer converts.
bool WriteRowInsert(std::string& out, const std::string& head,
                    const std::vector<OutputCell>& cells) {
    std::size_t room = head.size() + 4;
    for (const OutputCell& cell : cells)
        room += 3 + SqlLiteralRoom(FormOfCell(cell.kind), cell.text.size());  // " , " and the value
    const std::size_t start = out.size();
    out.resize(start + room);
    char* p = out.data() + start;
    const auto put = [&p](std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    };
    put(head);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) put(" , ");
        p = WriteSqlLiteralIfUtf8(p, FormOfCell(cells[i].kind), cells[i].text);
        if (p == nullptr) {
            out.resize(start);
            return false;
        }
    }
    put(" ) ");
    out.resize(static_cast<std::size_t>(p - out.data()));
    return true;
}

}  // namespace

std::string BuildRowInsert(const OutputTable& table, const OutputRow& row) {
    std::string out;
    AppendRowInsert(out, table, row);
    return out;
}

void AppendRowInsert(std::string& out, const OutputTable& table, const OutputRow& row) {
    using namespace std::string_view_literals;
    constexpr std::string_view kComma = " , "sv;
    if (!row.absent.empty()) {
        // Only the columns the row's own definition had.
        out += "insert into "sv;
        out += QuoteIdentifier(table.tableName);
        out += "( "sv;
        std::string values;
        bool any = false;
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            if (i < row.absent.size() && row.absent[i] != 0) continue;
            if (any) {
                out += kComma;
                values += kComma;
            }
            any = true;
            out += QuoteIdentifier(i < table.columnNames.size() ? table.columnNames[i]
                                                                : platform::Format("@%zu", i + 1));
            AppendCellLiteral(values, row.cells[i]);
        }
        out += " )  values  ( "sv;
        out += values;
        out += " ) "sv;
        return;
    }
    if (!table.insertHead.empty() && row.cells.size() == table.columnNames.size()) {
        if (WriteRowInsert(out, table.insertHead, row.cells)) return;
        out += table.insertHead;
    } else {
        out += "insert into "sv;
        out += QuoteIdentifier(table.tableName);
        out += "( "sv;
        AppendNames(out, table, row.cells.size());
        out += " )  values  ( "sv;
    }
    for (std::size_t i = 0; i < row.cells.size(); ++i) {
        if (i > 0) out += kComma;
        AppendCellLiteral(out, row.cells[i]);
    }
    out += " ) "sv;
}

// The definitions of a binary-log table as its records go: the table's
// columns (those of every version) for the output, and the version in force
// for the rows being read, with where each of its columns sits in the output.
class DefinitionInForce {
  public:
    explicit DefinitionInForce(const BinLogInfo& all) : all_(all) {
        positionNamed_ = !all.columns.empty();
        for (std::size_t i = 0; positionNamed_ && i < all.columns.size(); ++i)
            positionNamed_ = ColumnNamedByPosition(all.columns[i]->name, i);
    }

    // The table has no definition: its columns are those a table map
    // described, named by position.
    bool PositionNamed() const { return positionNamed_ && IsAll(); }

    // Follows a record that carries columns: a version of its own when they
    // are not the table's own columns. `rowsHeld`: whether the interpreter
    // holds rows at all (none to move: no columns to keep for them).
    // `stays`: the record lasts as long as the walk (one kept from loading
    // the table), so its columns are looked at where they are, not copied.
    void Follow(const DefinitionRecord& record, bool rowsHeld, bool stays) {
        // Columns a table map described stand for no definition.
        if (record.columns.empty() || ColumnsNamedByPosition(record.columns)) return;
        if (last_ != nullptr && SameVersion(*last_, record.columns)) return;
        if (stays) {
            last_ = &record.columns;
        } else {
            lastCopy_ = record.columns;
            last_ = &lastCopy_;
        }
        // The rows the interpreter holds go over to the new columns once the
        // statement that changed them is known (Reshape).
        if (!previous_ && rowsHeld) previous_ = std::make_unique<InterpreterTable>(Interpreter());
        bool all = all_.columns.size() == record.columns.size();
        for (std::size_t i = 0; all && i < record.columns.size(); ++i)
            all = all_.columns[i]->name == record.columns[i].name &&
                  all_.columns[i]->members == record.columns[i].members;
        if (all) {
            version_.reset();
        } else {
            version_ = MakeBinLogInfo(record);
        }
        interpreter_.reset();
    }

    // The interpreter's rows to the columns in force, after the ALTER TABLE
    // `statement` (read for the columns it renames) or a record whose
    // definition was found otherwise.
    void Reshape(CLogEngine& engine, std::string_view statement) {
        if (!previous_) return;
        ReshapeInterpreterRows(engine, InterpreterMode::Binlog, *previous_, Interpreter(), statement);
        previous_.reset();
    }

    const BinLogInfo& Current() const { return version_ ? *version_ : all_; }
    BinLogInfo* CurrentForDecoding(BinLogInfo& all) { return version_ ? version_.get() : &all; }
    bool IsAll() const { return !version_; }

    const InterpreterTable& Interpreter() {
        if (!interpreter_)
            interpreter_ = std::make_unique<InterpreterTable>(MakeInterpreterTable(Current()));
        return *interpreter_;
    }

    // A row whose values `names` names (`named`: 0 for a value named by its
    // position only) placed at the table's columns; a column the row has no
    // value for is NULL. Values no column names are left out and counted.
    void Place(OutputRow& row, const std::vector<std::string>& names,
               const std::vector<std::uint8_t>* named, std::size_t& unnamed) const {
        const std::size_t width = all_.columns.size();
        if (width == 0) return;
        if (IsAll() && row.cells.size() == width && named != nullptr &&
            std::all_of(named->begin(), named->end(), [](std::uint8_t v) { return v != 0; }))
            return;
        // The columns by name, made the first time a row needs placing.
        if (index_.empty())
            for (std::size_t i = 0; i < width; ++i)
                index_.emplace(platform::MakeLower(all_.columns[i]->name), i);
        std::vector<OutputCell> cells(width);
        std::vector<std::uint8_t> absent(width, 1);
        for (std::size_t k = 0; k < row.cells.size(); ++k) {
            const bool isNamed = k < names.size() && !names[k].empty() &&
                                 (named == nullptr || (k < named->size() && (*named)[k] != 0));
            const auto found = isNamed ? index_.find(platform::MakeLower(names[k])) : index_.end();
            if (found == index_.end()) {
                ++unnamed;
                continue;
            }
            cells[found->second] = std::move(row.cells[k]);
            absent[found->second] = 0;
        }
        row.cells = std::move(cells);
        if (std::any_of(absent.begin(), absent.end(), [](std::uint8_t a) { return a != 0; }))
            row.absent = std::move(absent);
    }

    std::vector<std::string> CurrentNames() const {
        std::vector<std::string> names;
        for (const BinColumnInfo* c : Current().columns) names.push_back(c->name);
        return names;
    }

  private:
    static bool SameVersion(const std::vector<DefinitionColumn>& a,
                            const std::vector<DefinitionColumn>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].typeText != b[i].typeText ||
                a[i].length != b[i].length || a[i].scale != b[i].scale ||
                a[i].nullText != b[i].nullText || a[i].members != b[i].members)
                return false;
        return true;
    }

    const BinLogInfo& all_;
    bool positionNamed_ = false;
    const std::vector<DefinitionColumn>* last_ = nullptr;  // the columns of the last version
    std::vector<DefinitionColumn> lastCopy_;  // ... when their record is read again
    mutable std::unordered_map<std::string, std::size_t> index_;
    std::unique_ptr<BinLogInfo> version_;
    std::unique_ptr<InterpreterTable> interpreter_;
    std::unique_ptr<InterpreterTable> previous_;  // the columns before a change
};

bool WalkBinlogTable(CLogEngine& engine, std::size_t index, WalkDepth depth,
                     const TransactionFilter& filter, const TransactionSink& sink) {
    AppState& app = engine.m_app;
    if (index >= app.binaryTables.size() || !app.binaryTables[index]) return false;
    BinLogInfo& info = *app.binaryTables[index];

    OutputTable table;
    table.kind = kBinary;
    table.databaseName = info.databaseName;
    table.tableName = info.tableName;
    // A listing's rows carry no cells: its table has no column types.
    table.columnNames.reserve(info.columns.size());
    for (const BinColumnInfo* c : info.columns) {
        table.columnNames.push_back(c->name);
        if (depth != WalkDepth::kList)
            table.columnTypes.push_back(platform::MakeLower(c->typeText));
    }
    // A listing hands on statements alone: the head of the table's INSERTs
    // is made when its first rows event comes (many tables have none).
    bool headMade = depth != WalkDepth::kList;
    if (headMade) MakeInsertHead(table);
    const std::string name =
        platform::DisplayText(info.databaseName) + "." + platform::DisplayText(info.tableName);
    FailureLog failures(engine, name);

    FlushDefinitionFiles(engine);
    DefinitionFileReader reader;
    // The records loading the table's columns kept, when the file is as it was
    // then; taken, so that a later walk reads the file.
    // Their path is the one loading made, when made of the table's names
    // (held here while the walk looks at it).
    const std::shared_ptr<KeptDefinitionRecords> kept = info.keptRecords;
    const bool keptNamed =
        kept && kept->databaseName == info.databaseName && kept->tableName == info.tableName;
    std::filesystem::path made;
    if (!keptNamed) made = DefinitionFilePath(engine, info.databaseName, info.tableName);
    if (!reader.Open(keptNamed ? kept->path : made, std::move(info.keptRecords))) {
        failures.Fail("The transactions of " + name + " cannot be read: its working file is missing.");
        return true;
    }

    engine.m_currentBinlogTable = &info;
    DefinitionInForce definition(info);
    // However the walk ends, the current table is not left on a version that
    // ends with it.
    struct RestoreTable {
        CLogEngine& engine;
        BinLogInfo* table;
        ~RestoreTable() { engine.m_currentBinlogTable = table; }
    } restore{engine, &info};
    std::size_t unnamedRows = 0;
    engine.ClearBinlogStatementNodes();
    engine.interpreter.m_binlog = InterpreterLists{};
    engine.interpreter.m_statementTexts.clear();
    engine.interpreter.m_verbs.clear();
    engine.interpreter.m_autoIncrement = 0;

    if (!engine.binlog.m_tableMaps) engine.binlog.m_tableMaps = std::make_unique<TableMapTracker>();
    LogFiles logs(engine.binlog.m_tableMaps->statementLogs);
    std::size_t cut = 0;
    std::int32_t recordId = 0;
    std::int32_t statementIndex = 0;
    std::uint32_t sourceIndex = 0;
    std::size_t widthMismatch = 0;
    DefinitionRecord room;  // a record read from the file
    OutputTransaction rowTransaction;
    RowsEventRequest rowsRequest;
    std::string rowsRequestLog;  // the log file of rowsRequest.logPath
    bool headUtf8 =
        headMade && !table.insertHead.empty() && platform::IsValidUtf8(table.insertHead);
    while (const DefinitionRecord* next = reader.NextRecord(room)) {
        const DefinitionRecord& record = *next;
        if (engine.StopRequested()) return false;
        if (!SameBinlogTable(engine, record.databaseName, info.databaseName) ||
            !SameBinlogTable(engine, record.tableName, info.tableName))
            continue;
        const std::uint32_t source = sourceIndex++;
        definition.Follow(record, !engine.interpreter.m_binlogRows.rows.empty(), next != &room);
        engine.m_currentBinlogTable = definition.CurrentForDecoding(info);
        if (platform::CompareNoCase(record.logFormat, "ROW") == 0) {
            if (!headMade) {
                MakeInsertHead(table);
                headUtf8 = !table.insertHead.empty() && platform::IsValidUtf8(table.insertHead);
                headMade = true;
            }
            definition.Reshape(engine, {});
            // One transaction per row of the event.
            engine.binlog.ClearRowResults();
            engine.ClearRowImageNodes();
            RowsEventRequest& request = rowsRequest;
            // The path is made again only when the log file changes.
            if (rowsRequestLog != record.logFilePath || request.logPath.empty()) {
                rowsRequestLog = record.logFilePath;
                request.logPath = record.logFilePath;
            }
            request.rowIndex = -1;
            request.eventPosition = record.position;
            request.tableMapPosition = record.tableMapPosition;
            request.eventSize = record.size;
            // The typed rows are all a walk hands on; inserts are rebuilt
            // from them below.
            request.displayTexts = false;
            request.insertTexts = false;
            // A listing reads the statements alone: an insert whose values
            // fill the table's columns as they stand is written as it is read.
            const bool listedOnly = depth == WalkDepth::kList && definition.IsAll();
            request.statementHead = listedOnly ? &table.insertHead : nullptr;
            request.statementWidth = table.columnNames.size();
            // A listing hands on each row's statement alone, never its cells.
            request.rowCells = depth != WalkDepth::kList;
            std::string timeText;
            const BinlogStatus status = DecodeRowsEvent(engine, request, timeText);
            (void)status;  // a failure is logged and counted by the decoder
            BinlogWork& w = engine.binlog;
            // The rows' cells: the decoder's walk rows, swapped with the
            // transaction's own lists so that neither gives its room back.
            if (!w.m_tableMaps) continue;  // nothing was decoded
            TableMapTracker& decoded = *w.m_tableMaps;
            // A walk's inserts are in the walk rows alone, row j the event's
            // row j; other rows are in the decoder's result lists too.
            const bool inserts = decoded.walkInserts;
            const std::size_t n =
                inserts ? decoded.walkRowCount : std::min(decoded.walkRowCount, w.m_kinds.size());
            static const std::string kInsert = "insert";
            // Every row of the event shares the event's time (the scan's when
            // the event gave none).
            const std::string& eventTime = timeText.empty() ? record.timeText : timeText;
            for (std::size_t j = 0; j < n; ++j) {
                TableMapTracker::WalkRow& cells = decoded.walkRows[j];
                // One transaction serves every row: its texts and cell lists
                // keep their room from row to row.
                OutputTransaction& t = rowTransaction;
                t.recordId = recordId++;
                t.sourceIndex = source;
                t.rowIndex = !inserts && j < w.m_rowIndexes.size() ? w.m_rowIndexes[j]
                                                                   : static_cast<std::int32_t>(j);
                t.logPosition = record.position;
                t.logSize = record.size;
                // The event's texts, the same for all its rows (an event's
                // rows are of one kind): set with the first (a sink takes no
                // more than the statement).
                if (j == 0) {
                    t.verb = inserts ? kInsert : w.m_kinds[j];
                    t.logFilePath = record.logFilePath;
                    t.timeText = eventTime;
                }
                t.rowEvent = true;
                t.complete = true;
                t.positionNamed = false;
                if (t.rows.size() != 1) t.rows.resize(1);
                t.rows[0].absent.clear();
                const bool insert = inserts || t.verb == kInsert;
                const bool update = !insert && t.verb != "delete";
                if (t.before.size() != (update ? 1u : 0u)) t.before.resize(update ? 1 : 0);
                if (insert && cells.statementMade) {
                    // Its INSERT is made, its values one for one in the
                    // table's named columns: nothing to place, no cells.
                    t.statement.assign(decoded.WalkStatement(cells));
                    t.rows[0].cells.clear();
                    t.positionNamed = definition.PositionNamed();
                    if (t.positionNamed) ++unnamedRows;
                    t.statementUtf8 = headUtf8;
                    if (!Passes(filter, t)) continue;
                    if (!sink(table, t)) return false;
                    continue;
                }
                if (insert) {
                    t.rows[0].cells.swap(cells.after);
                    t.statement.clear();
                } else if (!update) {
                    t.rows[0].cells.swap(cells.before);
                    t.statement.swap(w.m_statements[j]);
                } else {
                    t.rows[0].cells.swap(cells.after);
                    t.before[0].cells.swap(cells.before);
                    t.before[0].absent.clear();
                    t.statement.swap(w.m_statements[j]);
                }
                std::size_t unnamed = 0;
                definition.Place(t.rows.back(), w.m_rowColumnNames, &w.m_rowColumnNamed, unnamed);
                if (!t.before.empty())
                    definition.Place(t.before.back(), w.m_rowColumnNames, &w.m_rowColumnNamed,
                                     unnamed);
                if (unnamed > 0 || definition.PositionNamed()) {
                    // Named by position only: such a row goes to no live
                    // server, and its files keep the values a column names.
                    t.positionNamed = true;
                    ++unnamedRows;
                }
                // Rebuilt from the typed values: the real bytes, never a
                // placeholder of the screen.
                if (insert) AppendRowInsert(t.statement, table, t.rows.back());
                // On the table's own head, every part of an INSERT is UTF-8:
                // numbers, dates and hex digits are ASCII, and strings are
                // quoted as UTF-8.
                t.statementUtf8 = insert && headUtf8 && t.rows[0].absent.empty() &&
                                  t.rows[0].cells.size() == table.columnNames.size();
                if (!table.columnNames.empty() && t.rows.back().cells.size() != table.columnNames.size())
                    ++widthMismatch;
                if (!Passes(filter, t)) continue;
                if (!sink(table, t)) return false;
            }
            engine.binlog.ClearRowResults();
            engine.ClearRowImageNodes();
            continue;
        }

        OutputTransaction t;
        t.recordId = recordId++;
        t.sourceIndex = source;
        t.timeText = record.timeText;
        t.logFilePath = record.logFilePath;
        t.logPosition = record.position;
        t.logSize = record.size;
        std::string error;
        LogFiles::StatementLog* log = logs.Get(record.logFilePath, error);
        bool read = false;
        if (log == nullptr) {
            failures.Fail("Binary log \"" + record.logFilePath + "\" cannot be opened (" + error +
                          "); a statement of " + name + " is not read.");
        } else {
            // Read through the piece read ahead: a table's statements, and
            // the next tables' CREATE TABLE statements, mostly lie side by
            // side, and one read of the log serves many of them.
            t.statement.resize(record.size);
            const std::size_t got = LogFiles::Read(
                *log, record.position,
                std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(t.statement.data()),
                                        t.statement.size()));
            if (got == record.size) {
                read = true;
            } else {
                t.statement.resize(got);
                failures.Fail(platform::Format(
                    "Binary log \"%s\": the statement of %s at offset %llu is cut short "
                    "(%zu of %u bytes); it is not replayed.",
                    record.logFilePath.c_str(), name.c_str(),
                    static_cast<unsigned long long>(record.position), got, record.size));
            }
        }
        t.verb = read ? Verb(t.statement) : platform::MakeLower(platform::Trim(record.kind));
        definition.Reshape(engine, read ? std::string_view(t.statement) : std::string_view());
        t.complete = read;
        if (read && depth == WalkDepth::kRows && IsRowVerb(t.verb)) {
            const InterpreterTable& interpreterTable = definition.Interpreter();
            const InterpretOutcome outcome =
                InterpretStatementAs(engine, InterpreterMode::Binlog, interpreterTable,
                                     t.statement, statementIndex, t.timeText);
            if (engine.StopRequested()) return false;
            t.complete = outcome.understood;
            TakeInterpreterRows(engine.interpreter.m_binlog, interpreterTable, t, cut);
            if (!definition.IsAll()) {
                const std::vector<std::string> names = definition.CurrentNames();
                std::size_t unnamed = 0;
                for (OutputRow& row : t.rows) definition.Place(row, names, nullptr, unnamed);
                for (OutputRow& row : t.before) definition.Place(row, names, nullptr, unnamed);
            }
        }
        ++statementIndex;
        if (!Passes(filter, t)) continue;
        if (!sink(table, t)) return false;
    }
    // The decoder's rows give their room back with the walk.
    if (engine.binlog.m_tableMaps) {
        TableMapTracker& decoded = *engine.binlog.m_tableMaps;
        decoded.walkRows.clear();
        decoded.walkRowCount = 0;
        decoded.statementRoom = SqlWriter();
        std::string().swap(decoded.valueText);
    }
    if (cut > 0)
        engine.LogLine(platform::Format("%zu value(s) of %s that made no whole row were left out.",
                                        cut, name.c_str()));
    if (widthMismatch > 0)
        engine.LogLine(platform::Format(
            "%zu row(s) of %s have a different number of values than its definition has "
            "columns; they are written as they were logged.",
            widthMismatch, name.c_str()));
    if (unnamedRows > 0)
        engine.LogLine(platform::Format(
            "%zu row(s) of %s have values that no definition of the table names (they are "
            "listed by position, \"@N\"); files keep their named values only, and no live "
            "server is sent them.",
            unnamedRows, name.c_str()));
    return !engine.StopRequested();
}

// The definitions of a general-log table as its statements go: the version
// in force for the interpreter, and where each of its columns sits among the
// table's columns (those of every version).
class GeneralDefinitionInForce {
  public:
    explicit GeneralDefinitionInForce(const GeneralLogInfo& all)
        : all_(all), current_(MakeInterpreterTable(all)) {}

    const InterpreterTable& Interpreter() const { return current_; }

    // Follows a statement: a CREATE or ALTER TABLE that carries the columns
    // in force from it on (`columns`, empty for any other statement). The
    // rows the interpreter holds go over to them (renamed columns keep their
    // values).
    void Follow(CLogEngine& engine, const std::vector<GeneralColumn>& columns,
                std::string_view statement) {
        if (columns.empty()) return;
        GeneralLogInfo version;
        version.databaseName = all_.databaseName;
        version.tableName = all_.tableName;
        for (const GeneralColumn& c : columns) {
            version.columnNames.push_back(c.name);
            version.columnTypes.push_back(c.type);
            version.columnLengths.push_back(c.length);
            version.columnNullTexts.push_back(c.nullText);
            version.columnAutoIncrement.push_back(c.autoIncrement);
            version.columnDefaults.push_back(c.defaultText);
            version.columnDefaultKinds.push_back(static_cast<std::uint8_t>(c.defaultKind));
        }
        InterpreterTable next = MakeInterpreterTable(version);
        ReshapeInterpreterRows(engine, InterpreterMode::General, current_, next, statement);
        current_ = std::move(next);
        at_.clear();
        whole_ = current_.columns.size() == all_.columnNames.size();
        for (std::size_t k = 0; k < current_.columns.size(); ++k) {
            std::size_t at = all_.columnNames.size();
            for (std::size_t j = 0; j < all_.columnNames.size(); ++j)
                if (sql::EqualsNoCase(all_.columnNames[j], current_.columns[k].name)) at = j;
            whole_ = whole_ && at == k;
            at_.push_back(at);
        }
    }

    // A row of the version in force placed at the table's columns; the
    // columns its version lacks are NULL and marked absent.
    void Place(OutputRow& row) const {
        if (whole_) return;
        const std::size_t width = all_.columnNames.size();
        std::vector<OutputCell> cells(width);
        std::vector<std::uint8_t> absent(width, 1);
        for (std::size_t k = 0; k < row.cells.size() && k < at_.size(); ++k) {
            if (at_[k] >= width) continue;
            cells[at_[k]] = std::move(row.cells[k]);
            absent[at_[k]] = 0;
        }
        row.cells = std::move(cells);
        if (std::any_of(absent.begin(), absent.end(), [](std::uint8_t a) { return a != 0; }))
            row.absent = std::move(absent);
    }

  private:
    const GeneralLogInfo& all_;
    InterpreterTable current_;
    std::vector<std::size_t> at_;  // per column of current_: its index in all_
    bool whole_ = true;            // current_ has the table's columns, in order
};

namespace {

// A general-log statement at least this long is read in pieces by a save that
// hands an INSERT's rows on in parts; the first kStatementHeadBytes give its
// verb, and the rest comes kStatementPieceBytes at a time.
constexpr std::int32_t kStreamedStatementBytes = 1 << 20;
constexpr std::int32_t kStatementHeadBytes = 4096;
constexpr std::uint64_t kStatementPieceBytes = 1 << 20;
// How much of a statement the look for later UPDATE and DELETE statements
// reads: enough for the verb after the usual comments.
constexpr std::int32_t kVerbBytes = 512;

// A reader of one statement's text in pieces, from its first byte.
sql::MoreText StatementPieces(CLogEngine& engine, std::uint32_t log, std::uint64_t position,
                              std::uint64_t length) {
    return [&engine, log, position, length, done = std::uint64_t{0},
            piece = std::string()](std::string& text) mutable {
        if (done >= length) return false;
        const std::uint64_t n = std::min(kStatementPieceBytes, length - done);
        if (!ReadGeneralStatement(engine, log, position + done, static_cast<std::int32_t>(n),
                                  piece))
            return false;
        text += piece;
        done += n;
        return true;
    };
}

// Whether a statement of a table's walk is followed by one that reads the
// rows the earlier ones left (an UPDATE or a DELETE, or one whose verb cannot
// be told). Asked only when a long INSERT is saved, with statement numbers
// that never go back: a reader of its own goes ahead of the walk's, up to the
// first such statement past the one asked about, so the table's statements
// are looked at once at most.
class RowReaders {
  public:
    RowReaders(CLogEngine& engine, const GeneralLogInfo& info) : engine_(engine), info_(info) {}

    bool RowsReadAfter(std::size_t i) {
        if (!opened_) {
            opened_ = true;
            // Its failures are the walk's own, said once by the walk's reader.
            more_ = statements_.Open(engine_, info_, true);
        }
        while (more_ && (found_ == kNone || found_ <= i)) {
            if (!statements_.Next(statement_)) {
                more_ = false;
                break;
            }
            const std::size_t k = passed_++;
            if (k > i && IsReader(statement_)) found_ = k;
        }
        return found_ != kNone && found_ > i;
    }

  private:
    bool IsReader(const GeneralStatement& s) {
        if (!ReadGeneralStatement(engine_, s.logNumber, s.position, std::min(s.length, kVerbBytes),
                                  head_))
            return true;
        const std::string verb = Verb(head_);
        if (verb.empty() && s.length <= kVerbBytes) return false;  // no statement at all
        return verb != "insert" && verb != "create" && verb != "alter" && verb != "replace";
    }

    CLogEngine& engine_;
    const GeneralLogInfo& info_;
    static constexpr std::size_t kNone = SIZE_MAX;
    GeneralStatementReader statements_;
    GeneralStatement statement_;
    std::string head_;
    bool opened_ = false;
    bool more_ = false;
    std::size_t passed_ = 0;  // statements its reader has given
    std::size_t found_ = kNone;
};

}  // namespace

bool WalkGeneralTable(CLogEngine& engine, std::size_t index, WalkDepth depth,
                      const TransactionFilter& filter, const TransactionSink& sink) {
    AppState& app = engine.m_app;
    if (index >= app.generalTables.size() || !app.generalTables[index]) return false;
    GeneralLogInfo& info = *app.generalTables[index];
    // The table's statements are read from the scan's working files as the
    // walk goes: a table of millions of them costs one at a time, not lists
    // of them all beside the window's rows. A failure to read them is said
    // by the reader; the walk then has nothing to give.
    GeneralStatementReader statements;
    (void)statements.Open(engine, info);

    OutputTable table;
    table.kind = kGeneral;
    table.databaseName = info.databaseName;
    table.tableName = info.tableName;
    table.columnNames = info.columnNames;
    for (const auto& type : info.columnTypes) table.columnTypes.push_back(platform::MakeLower(type));
    MakeInsertHead(table);
    const std::string name =
        platform::DisplayText(info.databaseName) + "." + platform::DisplayText(info.tableName);
    FailureLog failures(engine, name);

    engine.m_currentGeneralTable = &info;
    engine.ClearGeneralStatementNodes();
    engine.interpreter.m_general = InterpreterLists{};
    engine.interpreter.m_autoIncrement = 0;
    GeneralDefinitionInForce definition(info);

    std::size_t cut = 0;
    RowReaders readers(engine, info);
    GeneralStatement s;
    for (std::size_t i = 0; statements.Next(s); ++i) {
        if (engine.StopRequested()) return false;
        OutputTransaction t;
        t.recordId = static_cast<std::int32_t>(i);
        t.sourceIndex = static_cast<std::uint32_t>(i);
        t.timeText = s.time;
        const std::uint32_t log = s.logNumber;
        const std::int32_t length = s.length;
        const std::uint64_t position = s.position;
        // A long INSERT of a save is read in pieces as its rows are replayed:
        // here only its beginning, which gives its verb.
        bool headOnly = false;
        bool read = false;
        if (depth == WalkDepth::kRows && filter.rowBatch > 0 && length >= kStreamedStatementBytes) {
            read = ReadGeneralStatement(engine, log, position, kStatementHeadBytes, t.statement);
            t.verb = Verb(t.statement);
            headOnly = read && t.verb == "insert" && Passes(filter, t);
        }
        if (!headOnly) read = ReadGeneralStatement(engine, log, position, length, t.statement);
        if (!read) {
            // Nothing is replayed for it: the rows of an earlier statement are
            // never applied twice.
            t.statement.clear();
            failures.Fail(platform::Format(
                "Statement %zu of %s cannot be read back from its general log; it is not replayed.",
                i + 1, name.c_str()));
        }
        t.complete = read;
        t.verb = Verb(t.statement);
        definition.Follow(engine, s.columns,
                          read ? std::string_view(t.statement) : std::string_view());
        const InterpreterTable& interpreterTable = definition.Interpreter();
        std::size_t parts = 0;
        if (read && depth == WalkDepth::kRows && IsRowVerb(t.verb)) {
            // A saved INSERT's rows go on in parts while it is read.
            bool ended = false;
            if (filter.rowBatch > 0 && t.verb == "insert" && Passes(filter, t)) {
                if (headOnly) {
                    engine.interpreter.m_insertText = [&engine, log, position, length] {
                        return StatementPieces(engine, log, position,
                                               static_cast<std::uint64_t>(length));
                    };
                    engine.interpreter.m_insertRowsNotKept = !readers.RowsReadAfter(i);
                }
                engine.interpreter.m_insertBatch = filter.rowBatch;
                engine.interpreter.m_insertRows = [&](InterpreterLists& lists) {
                    t.rows.clear();
                    TakeInterpreterRows(lists, interpreterTable, t, cut);
                    for (OutputRow& row : t.rows) definition.Place(row);
                    ++parts;
                    ended = !sink(table, t);
                    return !ended;
                };
            }
            const InterpretOutcome outcome =
                InterpretStatementAs(engine, InterpreterMode::General, interpreterTable,
                                     t.statement, static_cast<std::int32_t>(i), t.timeText);
            engine.interpreter.m_insertRows = nullptr;
            engine.interpreter.m_insertText = nullptr;
            engine.interpreter.m_insertRowsNotKept = false;
            if (engine.StopRequested() || ended) return false;
            t.complete = outcome.understood;
            if (headOnly && !outcome.understood &&
                !ReadGeneralStatement(engine, log, position, length, t.statement)) {
                // Its text is what its files would show: said when it cannot be had.
                t.statement.clear();
                failures.Fail(platform::Format(
                    "Statement %zu of %s cannot be read back from its general log.", i + 1,
                    name.c_str()));
            }
            t.rows.clear();
            TakeInterpreterRows(engine.interpreter.m_general, interpreterTable, t, cut);
            for (OutputRow& row : t.rows) definition.Place(row);
            for (OutputRow& row : t.before) definition.Place(row);
        }
        // Every row went on in parts: nothing is left to hand on.
        if (parts > 0 && t.rows.empty()) continue;
        if (!Passes(filter, t)) continue;
        if (!sink(table, t)) return false;
    }
    // The reader ends at Stop too: what the walk gave is not all of the table.
    if (engine.StopRequested()) return false;
    if (cut > 0)
        engine.LogLine(platform::Format("%zu value(s) of %s that made no whole row were left out.",
                                        cut, name.c_str()));
    return true;
}

bool WalkOtherStatements(CLogEngine& engine, const TransactionFilter& filter,
                         const TransactionSink& sink) {
    AppState& app = engine.m_app;
    OutputTable table;
    table.kind = kGeneral;
    FailureLog failures(engine, "the other transactions");
    constexpr std::uint64_t kStretch = 4096;
    std::int32_t recordId = 0;
    for (auto& holder : app.otherTransactions) {
        if (!holder) continue;
        OtherTransactionGeneral& record = *holder;
        for (std::uint64_t first = 0; first < record.m_statementCount; first += kStretch) {
            if (engine.StopRequested()) return false;
            std::string error;
            if (!LoadOtherStatements(record, first, kStretch, error)) {
                failures.Fail("The other transactions cannot all be read: " + error);
                if (record.statementPositions.empty()) break;
            }
            const std::size_t n = record.statementPositions.size();
            for (std::size_t i = 0; i < n; ++i) {
                if (engine.StopRequested()) return false;
                OutputTransaction t;
                t.sourceIndex = static_cast<std::uint32_t>(recordId);
                t.recordId = recordId++;
                t.timeText = i < record.statementTimes.size() ? record.statementTimes[i] : std::string();
                const std::uint32_t log = i < record.statementLogs.size() ? record.statementLogs[i] : 0;
                const std::int32_t length =
                    i < record.statementLengths.size() ? record.statementLengths[i] : 0;
                if (!ReadGeneralStatement(engine, log, record.statementPositions[i], length,
                                          t.statement)) {
                    t.statement.clear();
                    t.complete = false;
                    failures.Fail(platform::Format(
                        "Other transaction %d cannot be read back from its general log.", t.recordId + 1));
                }
                t.verb = Verb(t.statement);
                if (!filter.all && filter.dateRange) {
                    const std::string day = LogDateKey(t.timeText);
                    if (day.empty() || day < RangeDateKey(filter.dateFrom) ||
                        day > RangeDateKey(filter.dateTo))
                        continue;
                }
                if (!sink(table, t)) return false;
            }
            if (n < kStretch) break;
        }
    }
    return !engine.StopRequested();
}

}  // namespace output
