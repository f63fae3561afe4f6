#include "output/output_jobs.h"

#include <charconv>
#include <ctime>
#include <optional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/job_dialogs.h"
#include "engine/key_columns.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "output/export_files.h"
#include "output/output_rows.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "resources/strings.h"
#include "schema/table_info.h"
#include "server/server_save_job.h"

namespace {

using output::OutputRow;
using output::OutputTable;
using output::OutputTransaction;
using output::TransactionFilter;
using output::WalkDepth;

// Rows reach the window in batches of this many; the status bar's count
// follows each batch.
constexpr std::size_t kListBatch = 512;
constexpr std::int64_t kCountEvery = 1000;

std::string Str(unsigned id) { return resources::LoadString(id); }

std::uint8_t ListKind(const std::string& verb) {
    if (verb == "insert") return 1;
    if (verb == "delete") return 2;
    if (verb == "update") return 3;
    return 0;
}

void SendCount(CLogEngine& engine) { engine.SendToFrame(UWM_RECORD_COUNT, 0, 0); }

// The rows of the transaction list, sent a batch at a time. The rows stay
// with the engine from one sending and one listing to the next (the window
// only reads them), so their texts keep their room and a listing makes no
// strings for its rows.
class ListBatch {
  public:
    explicit ListBatch(CLogEngine& engine)
        : engine_(engine),
          rows_(engine.output.m_listBatchRows),
          spare_(engine.output.m_listBatchSpare) {}
    void Add(StructQueryListAll row) {
        Next() = std::move(row);
        Commit();
    }
    // The row to fill in place; Commit adds it.
    StructQueryListAll& Next() {
        if (used_ == rows_.size()) {
            if (spare_.empty()) {
                rows_.emplace_back();
            } else {
                rows_.push_back(std::move(spare_.back()));
                spare_.pop_back();
            }
        }
        return rows_[used_];
    }
    void Commit() {
        ++used_;
        ++count_;
        if (used_ >= kListBatch) Flush();
    }
    void Flush() {
        AppState& app = engine_.m_app;
        app.recordCount = count_;
        if (used_ > 0) {
            // Rows not filled this time are set aside, not dropped: later
            // batches and listings take them again before making new ones.
            while (rows_.size() > used_) {
                spare_.push_back(std::move(rows_.back()));
                rows_.pop_back();
            }
            app.resultList.clear();
            app.resultList.swap(rows_);
            engine_.SendToFrame(UWM_ADD_LIST_ROW, 0, 0);
            rows_.swap(app.resultList);
            app.resultList.clear();
            used_ = 0;
            // A row that held a long statement gives its room back: the rows
            // kept between listings hold a few MiB at most.
            for (StructQueryListAll& row : rows_)
                if (row.query.capacity() > kKeptRoom) std::string().swap(row.query);
        }
        SendCount(engine_);
    }

  private:
    static constexpr std::size_t kKeptRoom = 4 * 1024;
    CLogEngine& engine_;
    std::vector<StructQueryListAll>& rows_;
    std::vector<StructQueryListAll>& spare_;
    std::size_t used_ = 0;  // rows_ filled for the next sending
    std::int64_t count_ = 0;
};

void ResetListing(CLogEngine& engine, int kind, std::size_t index, const std::string& database,
                  const std::string& table) {
    OutputWork& w = engine.output;
    w.m_listedKind = kind;
    w.m_listedIndex = index;
    w.m_listedDatabase = database;
    w.m_listedTable = table;
    w.m_listedRows.clear();
}

// A table's listing begins: it becomes the current table, the list of the
// listed rows is emptied and the record count shows 0.
void StartTableListing(CLogEngine& engine, int kind, std::size_t index, const std::string& database,
                       const std::string& table) {
    engine.m_app.currentDatabaseName = database;
    engine.m_currentTableName = table;
    engine.m_currentDatabaseName = database;
    ResetListing(engine, kind, index, database, table);
    engine.m_app.recordCount = 0;
    SendCount(engine);
}

// Empties the application's binary-log tables; nothing keeps pointing at them.
void FreeBinaryTables(CLogEngine& engine) {
    engine.m_currentBinlogTable = nullptr;
    engine.m_app.binaryTables.clear();
}

// Loads the binary-log table (database, table) as the only one of the
// application's array; false (logged) when its definition cannot be read.
bool LoadBinaryTable(CLogEngine& engine, const std::string& database, const std::string& table) {
    FreeBinaryTables(engine);
    if (LoadBinlogTableColumns(engine, database, table) && !engine.m_app.binaryTables.empty())
        return true;
    FreeBinaryTables(engine);
    engine.LogFailure("The definition of binary-log table " + platform::DisplayText(database) + "." +
                      platform::DisplayText(table) +
                      " cannot be read from the scan's working files; its transactions are not shown.");
    return false;
}

// `shownTable`: the table's name as the list shows it, when the caller made it
// once for all its rows. Filled into `row` as it stands: its texts keep their room.
// With `statement` (the transaction's own statement text, which its walk
// reads no more once the row is handed on), a UTF-8 statement is swapped into
// the row rather than copied: each keeps the other's room.
void FillListRow(StructQueryListAll& row, const OutputTable& table, const OutputTransaction& t,
                 bool other, const std::string* shownTable = nullptr,
                 std::string* statement = nullptr) {
    row.kind = other ? 0 : ListKind(t.verb);
    // A kept row mostly holds the time, verb and table of the row before it.
    const auto keep = [](std::string& kept, const std::string& text) {
        if (kept != text) kept.assign(text);
    };
    keep(row.transactionTime, t.timeText);
    keep(row.transactionName, t.verb);
    if (other)
        row.tableName.clear();
    else if (shownTable != nullptr)
        keep(row.tableName, *shownTable);
    else
        row.tableName = platform::DisplayText(table.tableName);
    // A statement not known to be UTF-8 is shown as DisplayText shows it: as
    // it stands when it is UTF-8 after all (swapped in as well), converted
    // when not.
    const bool utf8 = t.statementUtf8 || (statement != nullptr && platform::IsValidUtf8(*statement));
    if (utf8 && statement != nullptr)
        row.query.swap(*statement);
    else if (utf8)
        row.query.assign(t.statement);
    else
        row.query = platform::DisplayText(t.statement);
    row.extra.clear();
    row.value = 0;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, t.recordId).ptr;
    row.recordId.assign(digits, static_cast<std::size_t>(end - digits));
}

void ListBinaryTable(CLogEngine& engine, std::size_t index) {
    AppState& app = engine.m_app;
    BinLogInfo& info = *app.binaryTables[index];
    StartTableListing(engine, kBinary, index, info.databaseName, info.tableName);
    if (info.columns.empty()) return;

    // The position file of the listing: one record per listed row.
    OutputWork& w = engine.output;
    if (w.m_positionFilePath.empty() || w.m_positionFileFolder != engine.m_workFolder.native() ||
        w.m_positionFileBase != engine.binlog.m_logBaseName) {
        w.m_positionFileFolder = engine.m_workFolder.native();
        w.m_positionFileBase = engine.binlog.m_logBaseName;
        w.m_positionFilePath = BinlogPositionFilePath(engine);
        w.m_positionFileLengthKnown = false;
    }
    const std::filesystem::path& positionPath = w.m_positionFilePath;
    // The last listing's file is written over and then cut to the new length,
    // never cut to nothing first: a file system writes a file cut to nothing
    // out to disk when it is closed, and every click would wait for that.
    platform::WriteFile positions;
    bool positionsOk = positions.Open(positionPath, platform::WriteFile::Mode::ReadWrite);
    if (!positionsOk)
        engine.LogFailure("Unable to write the position file \"" + positionPath.string() +
                          "\": " + positions.LastError());
    // Written out whenever it passes 64 KiB; its room is kept for the next
    // listing (freed and made again for each, it cost the heap a trim and a
    // growth every click).
    std::string& pending = engine.output.m_positionRecords;
    pending.clear();

    ListBatch batch(engine);
    const std::string shownTable = platform::DisplayText(info.tableName);
    PositionRecord record;  // its texts keep their room from row to row
    bool recorded = false;
    std::uint32_t recordedSource = 0;  // the transaction whose texts `record` holds
    (void)output::WalkBinlogTable(
        engine, index, WalkDepth::kList, TransactionFilter{},
        [&](const OutputTable& table, const OutputTransaction& t) {
            engine.output.m_listedRows.push_back({t.sourceIndex, t.rowIndex});
            // The walk makes each row's statement anew and reads it no more
            // once the row is handed on: the list row takes it.
            FillListRow(batch.Next(), table, t, false, &shownTable,
                        &const_cast<std::string&>(t.statement));
            batch.Commit();
            if (positionsOk) {
                // Texts most often the same as the row before's: copied
                // only when they differ, and looked at only when the row
                // comes from another logged transaction (the rows of one
                // rows event share them).
                const auto keep = [](std::string& kept, std::string_view text) {
                    if (kept != text) kept.assign(text);
                };
                record.number = static_cast<std::uint32_t>(t.recordId);
                if (!recorded || t.sourceIndex != recordedSource) {
                    keep(record.timeText, t.timeText);
                    keep(record.logFilePath, t.logFilePath);
                    keep(record.logFormat, t.rowEvent ? "ROW" : "STATEMENT");
                    recorded = true;
                    recordedSource = t.sourceIndex;
                }
                record.position = t.logPosition;
                record.size = t.logSize;
                AppendEncodedPositionRecord(pending, record);
                if (pending.size() > 64 * 1024) {
                    positionsOk = positions.Write(pending);
                    pending.clear();
                }
            }
            return true;
        });
    if (positionsOk && !pending.empty()) positionsOk = positions.Write(pending);
    if (positions.IsOpen()) {
        // What lies past the records is cut off. The file's length is the
        // one this program left it at when it wrote it last; else it is
        // asked for.
        const std::uint64_t written = positions.Position();
        std::uint64_t length = w.m_positionFileLength;
        bool ok = positionsOk && (w.m_positionFileLengthKnown || positions.Length(length));
        if (ok && length > written) ok = positions.CutAt(written);
        ok = positions.Close() && ok;
        w.m_positionFileLengthKnown = ok;
        w.m_positionFileLength = written;
        if (!ok)
            engine.LogFailure("Unable to write the position file \"" + positionPath.string() +
                              "\".");
    } else {
        w.m_positionFileLengthKnown = false;
    }
    batch.Flush();
}

// The row of a redo transaction: no time; the verb in capitals; the Record
// Id "<log-file number>$<record index>".
StructQueryListAll RedoListRow(const OutputTable& table, const OutputTransaction& t) {
    StructQueryListAll row;
    // A table's drop is listed as a delete of kind 2 named "DROP".
    row.kind = t.verb == "drop" ? 2 : ListKind(t.verb);
    row.transactionName = platform::MakeUpper(t.verb);
    row.tableName = platform::DisplayText(table.tableName);
    row.query = platform::DisplayText(t.statement);
    row.recordId = output::RedoRecordIdText(t);
    return row;
}

// The redo-log table at `index`, when it is the one named (database and table
// compared exactly); else the table of exactly those names; else none.
std::optional<std::size_t> FindRedoTable(const AppState& app, std::size_t index, const std::string& database,
                                         const std::string& table) {
    auto named = [&](std::size_t k) {
        const auto& t = app.redoTables[k];
        return t && t->databaseName == database && t->tableName == table;
    };
    if (index < app.redoTables.size() && named(index)) return index;
    for (std::size_t k = 0; k < app.redoTables.size(); ++k)
        if (named(k)) return k;
    return std::nullopt;
}

// The redo-log table of a checked entry: of the tables of exactly its names,
// the one checked in the tree (its selected mark), else the first.
std::optional<std::size_t> FindSelectedRedoTable(const AppState& app, const StructTableSel& sel) {
    std::optional<std::size_t> first;
    for (std::size_t k = 0; k < app.redoTables.size(); ++k) {
        const auto& t = app.redoTables[k];
        if (!t || t->databaseName != sel.databaseName || t->tableName != sel.tableName) continue;
        if (t->selected != 0) return k;
        if (!first) first = k;
    }
    return first;
}

void ListRedoTable(CLogEngine& engine, std::size_t index) {
    AppState& app = engine.m_app;
    TableInfo& info = *app.redoTables[index];
    StartTableListing(engine, kRedo, index, info.databaseName, info.tableName);
    ListBatch batch(engine);
    (void)output::WalkRedoTable(engine, index, WalkDepth::kList, TransactionFilter{},
                                [&](const OutputTable& table, const OutputTransaction& t) {
                                    engine.output.m_listedRows.push_back({t.sourceIndex, -1});
                                    batch.Add(RedoListRow(table, t));
                                    return true;
                                });
    batch.Flush();
}

void ListGeneralTable(CLogEngine& engine, std::size_t index) {
    AppState& app = engine.m_app;
    if (index >= app.generalTables.size() || !app.generalTables[index]) {
        engine.LogFailure("The chosen general-log table is not among the scan's results.");
        return;
    }
    GeneralLogInfo& info = *app.generalTables[index];
    StartTableListing(engine, kGeneral, index, info.databaseName, info.tableName);
    ListBatch batch(engine);
    // A row of a general-log table is found again by its Record Id alone
    // (ShowTableTransactions): no per-row list is kept beside the window's.
    (void)output::WalkGeneralTable(engine, index, WalkDepth::kList, TransactionFilter{},
                                   [&](const OutputTable& table, const OutputTransaction& t) {
                                       FillListRow(batch.Next(), table, t, false);
                                       batch.Commit();
                                       return true;
                                   });
    batch.Flush();
}

void ListOtherStatements(CLogEngine& engine) {
    AppState& app = engine.m_app;
    ResetListing(engine, 3, 0, {}, {});
    app.recordCount = 0;
    SendCount(engine);
    ListBatch batch(engine);
    (void)output::WalkOtherStatements(engine, TransactionFilter{},
                                      [&](const OutputTable& table, const OutputTransaction& t) {
                                          FillListRow(batch.Next(), table, t, true);
                                          batch.Commit();
                                          return true;
                                      });
    batch.Flush();
}

std::vector<std::string> ShownRow(const OutputRow& row) {
    std::vector<std::string> out;
    for (const auto& cell : row.cells) out.push_back(output::CellExportText(cell));
    return out;
}

void SendDataRows(CLogEngine& engine, std::vector<std::vector<std::string>> rows) {
    if (rows.empty()) return;
    engine.m_app.dataViewRows = std::move(rows);
    engine.SendToFrame(UWM_ADD_DATA_ROW, 0, 0);
    engine.m_app.dataViewRows.clear();
}

// The Data View rows of a transaction worked out by a walk: an update's rows
// each followed by its row before the change.
std::vector<std::vector<std::string>> DataRows(const OutputTransaction& t) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t k = 0; k < t.rows.size(); ++k) {
        rows.push_back(ShownRow(t.rows[k]));
        if (t.verb == "update" && k < t.before.size()) rows.push_back(ShownRow(t.before[k]));
    }
    return rows;
}

// What a general-log table's walk replayed (the table's rows as its
// statements leave them, and a node per statement) serves that walk only: the
// next walk replays the table from its start again. A job that walked lets
// go of it when it ends, so that a listed table of a million statements does
// not keep hundreds of megabytes of it beside the list after a click or a
// save.
class GeneralReplayRelease {
  public:
    explicit GeneralReplayRelease(CLogEngine& engine) : engine_(engine) {}
    ~GeneralReplayRelease() {
        InterpreterWork& work = engine_.interpreter;
        const bool large =
            work.m_generalRows.rows.size() + engine_.m_generalStatements.Size() >= kLargeReplay;
        engine_.ClearGeneralStatementNodes();
        work.m_generalRows = RowStore{};
        work.m_general = InterpreterLists{};
#if defined(__GLIBC__)
        // Made of many small pieces on the worker's thread: given back to the
        // system rather than kept by a thread that may not need it again.
        if (large) (void)malloc_trim(0);
#else
        (void)large;
#endif
    }
    GeneralReplayRelease(const GeneralReplayRelease&) = delete;
    GeneralReplayRelease& operator=(const GeneralReplayRelease&) = delete;

  private:
    static constexpr std::size_t kLargeReplay = 65536;
    CLogEngine& engine_;
};

// The Data View rows of the listed row `id`, found by a walk of its table.
template <typename Walk>
void ShowWalkedRow(CLogEngine& engine, std::int32_t id, const Walk& walk) {
    bool shown = false;
    (void)walk([&](const OutputTable&, const OutputTransaction& t) {
        if (t.recordId != id) return true;
        SendDataRows(engine, DataRows(t));
        shown = true;
        return false;
    });
    if (!shown && !engine.StopRequested())
        engine.LogFailure(platform::Format("Row %d of the listed table was not found.", id));
}

// One row of a rows event, decoded again as the screen shows it.
void ShowBinlogRow(CLogEngine& engine, const ListedRow& listed) {
    BinLogInfo& info = *engine.m_app.binaryTables.front();
    FlushDefinitionFiles(engine);
    DefinitionFileReader reader;
    if (!reader.Open(DefinitionFilePath(engine, info.databaseName, info.tableName))) {
        engine.LogFailure("The transactions of " + platform::DisplayText(info.tableName) +
                          " cannot be read: its working file is missing.");
        return;
    }
    DefinitionRecord record;
    std::uint32_t ordinal = 0;
    // The definition in force at the row's event, as the listing read it.
    std::unique_ptr<BinLogInfo> version;
    while (reader.Next(record)) {
        if (!SameBinlogTable(engine, record.databaseName, info.databaseName) ||
            !SameBinlogTable(engine, record.tableName, info.tableName))
            continue;
        if (!record.columns.empty() && !ColumnsNamedByPosition(record.columns))
            version = MakeBinLogInfo(record);
        if (ordinal++ != listed.sourceIndex) continue;
        engine.m_currentBinlogTable = version ? version.get() : &info;
        engine.binlog.ClearRowResults();
        engine.ClearRowImageNodes();
        engine.output.m_rowDetail = 1;
        RowsEventRequest request;
        request.logPath = record.logFilePath;
        request.eventPosition = record.position;
        request.tableMapPosition = record.tableMapPosition;
        request.rowIndex = listed.rowIndex;
        std::string timeText;
        (void)DecodeRowsEvent(engine, request, timeText);
        engine.m_currentBinlogTable = &info;
        engine.output.m_rowDetail = 0;
        std::vector<std::vector<std::string>> rows;
        for (const RowImageNode& image : engine.m_rowImages) {
            rows.push_back(image.first);
            if (!image.third.empty()) rows.push_back(image.third);
        }
        engine.ClearRowImageNodes();
        engine.binlog.ClearRowResults();
        if (!rows.empty()) {
            // The values are headed as the row's statement names them: a row
            // may hold more columns than the table's logged definition (a
            // change the log did not record), or columns whose type does not
            // fit the definition's at their place ("@N").
            engine.m_app.dataViewColumns = engine.binlog.m_rowColumnNames;
            engine.SendToFrame(UWM_DATA_COLUMNS, 1, 0);
            engine.m_app.dataViewColumns.clear();
        }
        SendDataRows(engine, std::move(rows));
        return;
    }
    engine.LogFailure("The transaction of this row is no longer in the scan's working files.");
}

bool StopTest(CLogEngine& engine) {
    if (!engine.StopRequested()) return false;
    engine.m_app.stoppedInSave = 1;
    return true;
}

int ExportTarget(std::uint8_t target) { return target >= 2 && target <= 4 ? target : 0; }

// Saves one table's walk into its export; returns the rows written, or -1
// when Stop ended it.
struct TableSave {
    std::int64_t rows = 0;
    bool stopped = false;
};

TableSave SaveWalk(CLogEngine& engine, int mode, bool other,
                   const std::function<bool(const output::TransactionSink&)>& walk) {
    TableSave result;
    auto& exporter = engine.output.m_export;
    if (!exporter || !exporter->IsOpen()) return result;
    std::vector<std::vector<std::string>> rows;
    const bool finished = walk([&](const OutputTable& table, const OutputTransaction& t) {
        rows.clear();
        output::ExportRows(table, t, mode, other, rows);
        for (auto& values : rows) {
            if (engine.StopRequested()) return false;
            engine.output.m_exportRow = std::move(values);
            if (!output::WriteExportRow(engine)) return false;
            engine.m_app.recordCount = exporter->RowsWritten();
            if (engine.m_app.recordCount % kCountEvery == 0) SendCount(engine);
        }
        return true;
    });
    result.stopped = !finished && engine.StopRequested();
    result.rows = exporter->RowsWritten();
    return result;
}

bool OpenTableExport(CLogEngine& engine, int kind, std::uint8_t target, int mode,
                     const std::string& database, const std::string& table,
                     const std::vector<std::string>& columns, std::size_t redoIndex) {
    // Every kind opens through its own opener; the record is all they read.
    switch (kind) {
        case kRedo: {
            const auto found = FindRedoTable(engine.m_app, redoIndex, database, table);
            if (!found) return false;
            const TableInfo& info = *engine.m_app.redoTables[*found];
            if (target == 2) return output::OpenRedoCsvExport(engine, info, mode);
            if (target == 3) return output::OpenRedoHtmlExport(engine, info, mode);
            return output::OpenRedoXlsExport(engine, info, mode);
        }
        case kBinary: {
            BinLogInfo& info = *engine.m_app.binaryTables.front();
            if (target == 2) return output::OpenBinlogCsvExport(engine, info, mode);
            if (target == 3) return output::OpenBinlogHtmlExport(engine, info, mode);
            return output::OpenBinlogXlsExport(engine, info, mode);
        }
        default: {
            GeneralLogInfo record;
            record.databaseName = database;
            record.tableName = table;
            record.columnNames = columns;
            if (target == 2) return output::OpenGeneralCsvExport(engine, record, mode);
            if (target == 3) return output::OpenGeneralHtmlExport(engine, record, mode);
            return output::OpenGeneralXlsExport(engine, record, mode);
        }
    }
}

bool CloseTableExport(CLogEngine& engine) {
    if (!engine.output.m_export) return true;
    const bool ok = engine.output.m_export->Close();
    engine.output.m_export.reset();
    return ok;
}

// The lines and the export of one checked table. Returns false when Stop
// ended the save.
bool SaveTable(CLogEngine& engine, int kind, std::size_t selection, int mode, std::uint8_t target,
               const std::string& database, const std::string& table, std::size_t columnCount,
               const std::vector<std::string>& columns,
               const std::function<bool(const output::TransactionSink&)>& walk, std::size_t redoIndex = 0) {
    AppState& app = engine.m_app;
    app.recordCount = 0;
    SendCount(engine);
    if (StopTest(engine)) return false;
    engine.LogLine(Str(resources::IDS_SAVING_TABLE) + platform::DisplayText(table));
    engine.LogLine(Str(resources::IDS_TOTAL_FIELDS) + platform::Format("%zu", columnCount));
    engine.m_currentTableName = table;
    engine.m_currentDatabaseName = database;
    TableSave saved;
    if (OpenTableExport(engine, kind, target, mode, database, table, columns, redoIndex)) {
        saved = SaveWalk(engine, mode, false, walk);
    }
    (void)CloseTableExport(engine);
    app.recordCount = saved.rows;
    SendCount(engine);
    engine.LogLine(Str(mode == 1 ? resources::IDS_TOTAL_RECORDS_SAVED : resources::IDS_TOTAL_ROWS_SAVED) +
                   platform::Format("  %lld", static_cast<long long>(saved.rows)));
    if (saved.stopped || StopTest(engine)) {
        engine.m_app.stoppedInSave = 1;
        return false;
    }
    engine.LogLine(Str(resources::IDS_SEPARATOR_LINE));
    app.currentDatabaseName = database;
    app.currentKind = static_cast<std::uint8_t>(kind + 1);
    engine.SendToFrame(UWM_UNCHECK_LOG_FILE, 0, static_cast<std::intptr_t>(selection));
    return true;
}

void NotInScan(CLogEngine& engine, const StructTableSel& sel) {
    engine.LogFailure("Table " + platform::DisplayText(sel.databaseName) + "." +
                      platform::DisplayText(sel.tableName) +
                      " is not among the scan's results; it is not saved.");
}

// The file road in mode `mode`. Returns false when Stop ended it.
bool SaveToFiles(CLogEngine& engine, int mode) {
    AppState& app = engine.m_app;
    const std::uint8_t target = app.saveSettings.saveTarget;
    engine.LogLine("");
    engine.LogLine(Str(resources::IDS_SAVE_STARTED_ON) + FormatReportTime(std::time(nullptr)));
    engine.LogLine("");

    if (app.kindFlags[kRedo] != 0) {
        for (std::size_t i = 0; i < app.selections[kRedo].size(); ++i) {
            if (StopTest(engine)) return false;
            const StructTableSel sel = app.selections[kRedo][i];
            // Names compare exactly: `T` and `t` are two tables.
            const auto index = FindSelectedRedoTable(app, sel);
            if (!index) {
                NotInScan(engine, sel);
                continue;
            }
            TableInfo& info = *app.redoTables[*index];
            // The header takes the column order the walk gives its values in.
            engine.m_currentTable = &info;
            ChooseKeyColumns(engine);
            const TransactionFilter filter = output::FilterFromSettings(app.saveSettings);
            if (!SaveTable(engine, kRedo, i, mode, target, info.databaseName, info.tableName,
                           info.columnNames.size(), info.columnNames, [&](const output::TransactionSink& sink) {
                               return output::WalkDecodedRedoRows(engine, *index, filter, sink);
                           }, *index))
                return false;
        }
    }

    if (app.kindFlags[kBinary] != 0) {
        app.kindFlags[kRedo] = 0;
        for (std::size_t i = 0; i < app.selections[kBinary].size(); ++i) {
            if (StopTest(engine)) return false;
            const StructTableSel sel = app.selections[kBinary][i];
            FreeBinaryTables(engine);
            bool found = LoadBinlogTableColumns(engine, sel.databaseName, sel.tableName) &&
                         !app.binaryTables.empty() &&
                         app.binaryTables.front()->databaseName == sel.databaseName &&
                         app.binaryTables.front()->tableName == sel.tableName;
            if (!found) {
                NotInScan(engine, sel);
                FreeBinaryTables(engine);
                continue;
            }
            const BinLogInfo& info = *app.binaryTables.front();
            std::vector<std::string> columns;
            for (const BinColumnInfo* c : info.columns) columns.push_back(c->name);
            const TransactionFilter filter = output::FilterFromSettings(app.saveSettings);
            const bool go = SaveTable(engine, kBinary, i, mode, target, sel.databaseName, sel.tableName,
                                      columns.size(), columns, [&](const output::TransactionSink& sink) {
                                          return output::WalkBinlogTable(engine, 0, WalkDepth::kRows,
                                                                         filter, sink);
                                      });
            FreeBinaryTables(engine);
            if (!go) return false;
        }
    }

    if (app.kindFlags[kGeneral] != 0) {
        app.kindFlags[kRedo] = 0;
        app.kindFlags[kBinary] = 0;
        for (std::size_t i = 0; i < app.selections[kGeneral].size(); ++i) {
            if (StopTest(engine)) return false;
            const StructTableSel sel = app.selections[kGeneral][i];
            std::size_t index = app.generalTables.size();
            for (std::size_t k = 0; k < app.generalTables.size(); ++k) {
                const auto& g = app.generalTables[k];
                if (g && g->tableName == sel.tableName && g->databaseName == sel.databaseName) {
                    index = k;
                    break;
                }
            }
            if (index == app.generalTables.size()) {
                NotInScan(engine, sel);
                continue;
            }
            const GeneralLogInfo& info = *app.generalTables[index];
            const TransactionFilter filter = output::FilterFromSettings(app.saveSettings);
            if (!SaveTable(engine, kGeneral, i, mode, target, info.databaseName, info.tableName,
                           info.columnNames.size(), info.columnNames,
                           [&](const output::TransactionSink& sink) {
                               return output::WalkGeneralTable(engine, index, WalkDepth::kRows,
                                                               filter, sink);
                           }))
                return false;
        }
        if (!app.otherTransactionsSelection.empty()) {
            engine.LogLine(Str(resources::IDS_OTHER_TRANSACTIONS));
            app.currentKind = 4;
            std::int64_t saved = 0;
            bool stopped = false;
            if (mode != 2) {
                engine.LogLine("Other transactions are saved in Log Transaction mode only; none were saved.");
            } else {
                app.otherTransactionsMode = 1;
                GeneralLogInfo record;
                bool opened = target == 2   ? output::OpenGeneralCsvExport(engine, record, mode)
                              : target == 3 ? output::OpenGeneralHtmlExport(engine, record, mode)
                                            : output::OpenGeneralXlsExport(engine, record, mode);
                app.recordCount = 0;
                if (opened) {
                    const TransactionFilter filter = output::FilterFromSettings(app.saveSettings);
                    const TableSave result =
                        SaveWalk(engine, mode, true, [&](const output::TransactionSink& sink) {
                            return output::WalkOtherStatements(engine, filter, sink);
                        });
                    saved = result.rows;
                    stopped = result.stopped;
                }
                (void)CloseTableExport(engine);
                app.otherTransactionsMode = 0;
            }
            app.recordCount = saved;
            SendCount(engine);
            engine.LogLine(Str(resources::IDS_TOTAL_OTHERS) +
                           platform::Format("  %lld", static_cast<long long>(saved)));
            if (stopped || StopTest(engine)) return false;
            engine.SendToFrame(UWM_UNCHECK_LOG_FILE, 0, 0);
        }
    }
    return true;
}

void EndSave(CLogEngine& engine, CRecoverThread& job, unsigned completedId) {
    AppState& app = engine.m_app;
    const int failures = app.failureCount.load();
    engine.LogLine(Str(completedId) + FormatReportTime(std::time(nullptr)));
    if (failures == 0) {
        app.messageText = "\n\nSaving process completed.";
        app.resultTitle = "Save Complete";
    } else {
        // The lines above say what was not saved; the end says so too.
        engine.LogLine(platform::Format(
            "Saving process completed with errors: %d problem(s) were written to the log.", failures));
        app.messageText = platform::Format(
            "\n\nSaving process completed with errors (%d). See the log for details.", failures);
        app.resultTitle = "Save Complete with Errors";
    }
    job.dialogs().ShowResultBox(app.messageText, app.resultTitle);
}

// The save's folders: made by the dialog's OK, or here when it did not.
bool PrepareSaveFolders(CLogEngine& engine, CRecoverThread& job) {
    AppState& app = engine.m_app;
    SaveSettings& s = app.saveSettings;
    std::error_code ec;
    const bool made = !s.redoFolder.empty() && !s.binaryFolder.empty() && !s.generalFolder.empty() &&
                      std::filesystem::is_directory(s.binaryFolder, ec) &&
                      std::filesystem::is_directory(s.generalFolder, ec);
    std::string error;
    if (made) {
        // Folders made earlier are checked again: nothing is written among
        // the analysed files (the data folder, the logs' folders, however
        // they were chosen) or into a server's data folder.
        error = RefusedSaveDestination(s.destinationFolder, app);
        if (error.empty()) return true;
    } else {
        if (s.destinationFolder.empty()) s.destinationFolder = DefaultSaveDestination();
        const auto now = std::chrono::system_clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        if (MakeSaveFolders(s, app, std::chrono::system_clock::to_time_t(now),
                            static_cast<unsigned>(ms), error))
            return true;
    }
    engine.LogFailure(error);
    app.messageText = "\n\n" + error;
    app.resultTitle = "Save";
    job.dialogs().ShowResultBox(app.messageText, app.resultTitle);
    return false;
}

void RestoreKindFlags(AppState& app) {
    if (app.viewKind[kRedo] != 0) {
        app.kindFlags = {1, 0, 0};
    } else if (app.viewKind[kBinary] != 0) {
        app.kindFlags = {0, 1, 0};
    } else if (app.viewKind[kGeneral] != 0) {
        app.kindFlags = {0, 0, 1};
        if (app.otherTransactionsView != 0) app.otherTransactionsMode = 1;
    }
}

}  // namespace

void RunTableJob(CRecoverThread& job, CLogEngine& engine) {
    AppState& app = engine.m_app;
    engine.m_mainWindow = job.mainWindow;
    app.viewKind = {0, 0, 0};
    app.otherTransactionsView = 0;
    for (int k : {kRedo, kBinary, kGeneral}) {
        if (app.kindFlags[k] != 0) {
            app.viewKind[k] = 1;
            break;
        }
    }
    if (app.kindFlags[kRedo] != 0) {
        // The clicked table by its index, checked against its names.
        const std::size_t clicked = static_cast<std::size_t>(std::max(job.tableIndex, 0));
        std::optional<std::size_t> index;
        if (job.databaseName.empty() && job.tableName.empty()) {
            if (clicked < app.redoTables.size() && app.redoTables[clicked]) index = clicked;
        } else {
            index = FindRedoTable(app, clicked, job.databaseName, job.tableName);
        }
        if (!index) {
            ResetListing(engine, kRedo, clicked, job.databaseName, job.tableName);
            engine.LogFailure("Redo-log table " + platform::DisplayText(job.databaseName) + "." +
                              platform::DisplayText(job.tableName) + " is not among the scan's results.");
        } else {
            app.currentEntryIndex = static_cast<std::int32_t>(*index);
            SaveSelection(engine, static_cast<std::int32_t>(*index));
        }
    } else if (app.kindFlags[kBinary] != 0) {
        if (!job.databaseName.empty() && !job.tableName.empty() &&
            LoadBinaryTable(engine, job.databaseName, job.tableName)) {
            engine.SendToFrame(UWM_DATA_COLUMNS, 0, 0);
            app.currentEntryIndex = 0;
            SaveSelection(engine, 0);
        }
    } else if (app.kindFlags[kGeneral] != 0) {
        if (app.otherTransactionsMode != 0) app.otherTransactionsView = 1;
        app.currentEntryIndex = job.tableIndex;
        SaveSelection(engine, job.tableIndex);
    }
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
}

void RunRowDetailJob(CRecoverThread& job, CLogEngine& engine) {
    engine.m_mainWindow = job.mainWindow;
    const std::int32_t id = job.recordId;
    job.rowDetailRequest = 0;
    if (id >= 0) ShowTableTransactions(engine, id);
}

void ShowTableTransactions(CLogEngine& engine, std::int32_t id) {
    AppState& app = engine.m_app;
    if (id < 0) return;
    OutputWork& w = engine.output;
    if (w.m_listedKind == kBinary) {
        if (static_cast<std::size_t>(id) >= w.m_listedRows.size()) {
            engine.LogFailure(platform::Format("Row %d is not in the listed table; list it again.", id));
            return;
        }
        // A save frees the binary-log tables: the listed one is read again.
        if (app.binaryTables.empty() || !app.binaryTables.front() ||
            app.binaryTables.front()->databaseName != w.m_listedDatabase ||
            app.binaryTables.front()->tableName != w.m_listedTable) {
            if (!LoadBinaryTable(engine, w.m_listedDatabase, w.m_listedTable)) return;
        }
        const ListedRow listed = w.m_listedRows[static_cast<std::size_t>(id)];
        if (listed.rowIndex >= 0) {
            ShowBinlogRow(engine, listed);
            return;
        }
        ShowWalkedRow(engine, id, [&](const output::TransactionSink& sink) {
            return output::WalkBinlogTable(engine, 0, WalkDepth::kRows, TransactionFilter{}, sink);
        });
    } else if (w.m_listedKind == kGeneral) {
        const GeneralReplayRelease release(engine);
        ShowWalkedRow(engine, id, [&](const output::TransactionSink& sink) {
            return output::WalkGeneralTable(engine, w.m_listedIndex, WalkDepth::kRows, TransactionFilter{},
                                            sink);
        });
    } else if (w.m_listedKind == kRedo) {
        // One record, read again alone on the worker: the table is the listed
        // one, found by its index and checked by its exact names.
        const auto index = FindRedoTable(app, w.m_listedIndex, w.m_listedDatabase, w.m_listedTable);
        OutputTable table;
        OutputTransaction t;
        if (!index || !output::ReadRedoTransaction(engine, *index, static_cast<std::size_t>(id), table, t)) {
            engine.LogFailure(platform::Format("Row %d is not in the listed table; list it again.", id));
            return;
        }
        if (!t.complete) {
            engine.LogLine(platform::DisplayText(t.statement.substr(t.statement.rfind("-- ", 0) == 0 ? 3 : 0)));
            return;
        }
        if (t.verb == "delete" && t.rows.empty())
            engine.LogLine(platform::Format(
                "The row that record %d deleted is not in the log: only its key is known.", id));
        if (t.verb == "update" && t.rows.empty())
            engine.LogLine(platform::Format("The row that record %d updated is not in the log: only "
                                            "its key and the columns it changed are known.",
                                            id));
        std::vector<std::vector<std::string>> rows = DataRows(t);
        app.recordCount = static_cast<std::int64_t>(rows.size());
        SendDataRows(engine, std::move(rows));
        SendCount(engine);
    }
}

void SaveSelection(CLogEngine& engine, std::int32_t index) {
    AppState& app = engine.m_app;
    const std::size_t at = static_cast<std::size_t>(std::max(index, 0));
    if (app.savingFlag == 0) {
        if (app.kindFlags[kRedo] != 0) {
            if (at < app.redoTables.size() && app.redoTables[at]) ListRedoTable(engine, at);
        } else if (app.kindFlags[kBinary] != 0) {
            if (at < app.binaryTables.size() && app.binaryTables[at]) ListBinaryTable(engine, at);
        } else if (app.kindFlags[kGeneral] != 0) {
            if (app.otherTransactionsMode != 0)
                ListOtherStatements(engine);
            else
                ListGeneralTable(engine, at);
        }
        return;
    }
    // Saving: the open export of the table takes its rows.
    const int mode = app.saveSettings.saveMode == 2 ? 2 : 1;
    const TransactionFilter filter = output::FilterFromSettings(app.saveSettings);
    if (app.kindFlags[kRedo] != 0) {
        (void)SaveWalk(engine, mode, false, [&](const output::TransactionSink& sink) {
            return output::WalkDecodedRedoRows(engine, at, filter, sink);
        });
    } else if (app.kindFlags[kBinary] != 0) {
        (void)SaveWalk(engine, mode, false, [&](const output::TransactionSink& sink) {
            return output::WalkBinlogTable(engine, at, WalkDepth::kRows, filter, sink);
        });
    } else if (app.kindFlags[kGeneral] != 0) {
        const bool other = app.otherTransactionsMode != 0;
        (void)SaveWalk(engine, mode, other, [&](const output::TransactionSink& sink) {
            return other ? output::WalkOtherStatements(engine, filter, sink)
                         : output::WalkGeneralTable(engine, at, WalkDepth::kRows, filter, sink);
        });
    }
}

void RunSaveJob(CRecoverThread& job, CLogEngine& engine) {
    const GeneralReplayRelease release(engine);
    AppState& app = engine.m_app;
    engine.m_mainWindow = job.mainWindow;
    if (job.dialogs().ShowSaveAs(app) == 1) {
        app.recordCount = 0;
        SendCount(engine);
        const std::uint8_t target = app.saveSettings.saveTarget;
        const std::uint8_t mode = app.saveSettings.saveMode;
        app.savingFlag = 1;
        if (target == 1 && mode == 1) {
            const bool ok = SaveToServerRoad(job, engine);
            app.savingFlag = 0;
            if (!ok) {
                app.messageText = Str(resources::IDS_CONNECTION_FAILED);
                engine.LogFailure(app.messageText);
            } else if (StopTest(engine)) {
                app.saveDone = 0;
                engine.LogLine("");
                return;
            } else {
                engine.LogLine("");
                if (!app.otherTransactionsSelection.empty())
                    engine.LogLine("Other transactions are not saved into a server; they stay checked.");
                EndSave(engine, job, resources::IDS_SERVER_SAVE_COMPLETED_ON);
            }
        } else if (ExportTarget(target) != 0 && (mode == 1 || mode == 2)) {
            if (PrepareSaveFolders(engine, job)) {
                const bool finished = SaveToFiles(engine, mode);
                app.savingFlag = 0;
                if (!finished) return;  // Stop: the job ends here
                app.saveDone = 1;
                EndSave(engine, job, resources::IDS_FILE_SAVE_COMPLETED_ON);
            }
        }
        app.savingFlag = 0;
    }
    RestoreKindFlags(app);
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
    app.saveRequested = 0;
}
