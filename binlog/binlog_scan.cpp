#include "binlog/binlog_scan.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "binlog/binlog_index.h"
#include "binlog/binlog_time.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "binlog/statement_names.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxProblemLinesPerFile = 20;

bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}
bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool IsSystemDatabase(const std::string& database) {
    return platform::CompareNoCase(database, "mysql") == 0;
}

// The logs' base name: "mysql-bin" of "mysql-bin.index" or "mysql-bin.000001".
std::string BaseName(const fs::path& p) {
    return p.stem().string();
}

class FileScan {
  public:
    FileScan(CLogEngine& engine, const fs::path& path) : engine_(engine), path_(path) {}

    void Run() {
        std::string error;
        if (!reader_.Open(path_, error)) {
            engine_.LogFailure("Binary log: " + error);
            return;
        }
        BinlogWork& w = engine_.binlog;
        w.m_currentLogPath = path_;
        engine_.m_binaryTotalSize += static_cast<std::int64_t>(reader_.Length());
        const FormatDescription& fde = reader_.Description();
        engine_.m_serverVersion = fde.MajorMinor();
        w.m_serverVersionText = fde.serverVersion;

        while (!engine_.StopRequested()) {
            const BinlogFileReader::Step step = reader_.Next();
            if (step == BinlogFileReader::Step::kEnd) break;
            if (step == BinlogFileReader::Step::kTruncated) {
                engine_.LogLine("Binary log \"" + path_.string() + "\": " + reader_.Message() +
                                "; the scan of this file ends there.");
                break;
            }
            if (step == BinlogFileReader::Step::kDamaged) {
                Problem(reader_.Message() + "; the rest of this file cannot be read");
                break;
            }
            HandleEvent();
        }
        if (problems_ > kMaxProblemLinesPerFile)
            engine_.LogLine(
                platform::Format("Binary log \"%s\": %d further problems were not listed.",
                                 path_.string().c_str(), problems_ - kMaxProblemLinesPerFile));
    }

  private:
    void Problem(const std::string& what) {
        ++problems_;
        if (problems_ <= kMaxProblemLinesPerFile) {
            engine_.LogFailure("Binary log \"" + path_.string() + "\": " + what);
        } else {
            engine_.m_app.failureCount.fetch_add(1, std::memory_order_relaxed);
        }
    }

    void HandleEvent() {
        const EventHeader& h = reader_.Header();
        switch (h.type) {
            case kQueryEvent:
                HandleQuery();
                break;
            case kTableMapEvent:
                HandleTableMap();
                break;
            case kWriteRowsEvent:
            case kUpdateRowsEvent:
            case kDeleteRowsEvent:
                HandleRows();
                break;
            case kFormatDescriptionEvent:
            case kStartEventV3:
            case kXidEvent:
            case kIntvarEvent:
                Verify();
                break;
            default:
                ++engine_.binlog.m_passedOver[h.type];
                Verify();
                break;
        }
    }

    // Events the scan does not decode are still checked against their
    // checksum, so that damage which turned one kind into another is seen.
    // (Rows events are checked when their rows are read.)
    void Verify() {
        if (reader_.Description().checksum != ChecksumAlgorithm::kCrc32) return;
        ByteReader body;
        const BinlogStatus status = reader_.ReadEvent(body, true);
        if (!status.ok) Problem(status.message);
    }

    void FirstEventOfTransaction(bool tableMap) {
        if (!afterBegin_) return;
        afterBegin_ = false;
        engine_.m_app.rowFormatFlag = tableMap ? 1 : 0;
    }

    void HandleQuery() {
        const EventHeader h = reader_.Header();
        const std::uint64_t start = reader_.EventStart();
        ByteReader body;
        QueryEvent& q = query_;  // reused, so its texts keep their room
        BinlogStatus status = reader_.ReadEvent(body, true);
        if (status.ok) status = DecodeQueryEvent(reader_.Description(), h, body, start, q);
        if (!status.ok) {
            Problem(status.message);
            return;
        }
        const std::string verb = StatementVerb(q.statement);
        if (platform::CompareNoCase(verb, "BEGIN") == 0) {
            afterBegin_ = true;
            return;
        }
        FirstEventOfTransaction(false);
        std::string database, table, kind;
        if (platform::CompareNoCase(verb, "CREATE") == 0) {
            if (!ParseCreateTableName(q.statement, q.database, database, table)) return;
            if (IsSystemDatabase(database)) return;
            const StructBinTableInfo* known = FindBinlogTable(engine_, database, table);
            if (known != nullptr && known->created) return;  // already defined in this scan
            ResolveBinlogTable(engine_, database, table, TimeText(h.timestamp), q.statementOffset,
                               static_cast<std::uint32_t>(q.statement.size()), "STATEMENT",
                               "CREATE");
            return;
        }
        if (!ParseStatementTarget(q.statement, q.database, kind, database, table)) return;
        if (IsSystemDatabase(database)) return;
        ResolveBinlogTable(engine_, database, table, TimeText(h.timestamp), q.statementOffset,
                           static_cast<std::uint32_t>(q.statement.size()), "STATEMENT", kind);
        BinlogWork& w = engine_.binlog;
        if (kind == "insert")
            ++w.m_insertCount;
        else if (kind == "delete")
            ++w.m_deleteCount;
        else
            ++w.m_updateCount;
    }

    void HandleTableMap() {
        FirstEventOfTransaction(true);
        const std::uint64_t start = reader_.EventStart();
        ByteReader body;
        TableMap& map = scratchMap_;
        BinlogStatus status = reader_.ReadEvent(body, true);
        if (status.ok)
            status = DecodeTableMapEvent(reader_.Description(), reader_.Header(), body, start, map);
        if (!status.ok) {
            Problem(status.message);
            return;
        }
        MappedTable& mapped = maps_[map.tableId];
        // A table id is mapped again before every statement; the same names
        // keep the table found the first time.
        const bool same =
            mapped.known && mapped.map.database == map.database && mapped.map.table == map.table;
        if (!same) {
            mapped.system = IsSystemDatabase(map.database);
            if (!mapped.system)
                mapped.index = FindOrAddBinlogTable(engine_, map.database, map.table);
            mapped.known = true;
        }
        // Swapped rather than moved: both keep their room for the next map.
        std::swap(mapped.map, map);
        mapped.position = start;
    }

    const std::string& TimeText(std::uint32_t timestamp) { return times_.Text(timestamp); }

    void HandleRows() {
        const EventHeader h = reader_.Header();
        const std::uint64_t start = reader_.EventStart();
        ByteReader prefix;
        std::uint64_t tableId = 0;
        // Only the table id is needed now; the rows are read when the table is opened.
        BinlogStatus status = reader_.ReadBodyPrefix(8, prefix);
        if (status.ok) status = DecodeRowsTableId(reader_.Description(), h, prefix, start, tableId);
        if (!status.ok) {
            Problem(status.message);
            return;
        }
        const auto found = maps_.find(tableId);
        if (found == maps_.end()) {
            Problem(
                EventError(h.type, start, "no table map for table id " + std::to_string(tableId)));
            return;
        }
        const MappedTable& mapped = found->second;
        if (mapped.system) return;
        ResolveBinlogTableAt(engine_, mapped.index, TimeText(h.timestamp), start, h.eventSize,
                             "ROW", RowsEventKind(h.type), &mapped.map, mapped.position);
    }

    struct MappedTable {
        TableMap map;
        bool known = false;
        bool system = false;
        std::uint64_t position = 0;  // of the table-map event
        std::size_t index = 0;       // in the scan's list of tables
    };

    CLogEngine& engine_;
    fs::path path_;
    BinlogFileReader reader_;
    std::unordered_map<std::uint64_t, MappedTable> maps_;
    QueryEvent query_;
    TableMap scratchMap_;
    EventTimeTexts times_;
    bool afterBegin_ = false;
    int problems_ = 0;
};

void ReportPassedOver(CLogEngine& engine) {
    std::uint64_t total = 0;
    std::string detail;
    for (const auto& [type, count] : engine.binlog.m_passedOver) {
        total += count;
        detail += (detail.empty() ? "" : ", ") + EventTypeName(type) + " " + std::to_string(count);
    }
    if (total == 0) return;
    engine.LogLine("Binary logs: " + std::to_string(total) +
                   " events of kinds not read were passed over (" + detail + ").");
}

}  // namespace

std::vector<fs::path> BinaryLogFileList(CLogEngine& engine, const fs::path& binaryLogPath) {
    const auto& found = engine.m_app.foundFiles[kBinary];
    if (!found.empty()) return found;
    fs::path index;
    if (IsFile(binaryLogPath)) {
        if (binaryLogPath.extension() != ".index") return {binaryLogPath};
        index = binaryLogPath;
    } else if (!engine.m_app.binaryIndexPath.empty()) {
        index = engine.m_app.binaryIndexPath;
    } else if (IsFolder(binaryLogPath)) {
        std::vector<fs::path> indexes;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(binaryLogPath, ec))
            if (entry.path().extension() == ".index" && IsFile(entry.path()))
                indexes.push_back(entry.path());
        std::sort(indexes.begin(), indexes.end());
        if (indexes.empty()) return {};
        index = indexes.front();
    }
    if (index.empty()) return {};
    return ListBinaryLogFiles(index);
}

void ScanBinaryLogs(CLogEngine& engine, const fs::path& binaryLogPath) {
    AppState& app = engine.m_app;
    BinlogWork& w = engine.binlog;
    w.m_lastResolvedDatabase.clear();
    w.m_lastResolvedTable.clear();
    w.m_insertCount = w.m_deleteCount = w.m_updateCount = 0;
    w.m_passedOver.clear();
    // The logs may have grown or changed since rows were last decoded.
    w.m_tableMaps.reset();
    app.binaryTablesFlag = 0;
    app.counters.binaryCreates = 0;
    app.rowFormatFlag = 0;

    const std::vector<fs::path> files = BinaryLogFileList(engine, binaryLogPath);
    engine.SendToFrame(UWM_PROGRESS, kProgressCreate, static_cast<std::intptr_t>(files.size()));
    if (!files.empty()) {
        w.m_logBaseName = BaseName(files.front());
        if (engine.m_binaryLogName.empty())
            engine.m_binaryLogName =
                (files.front().parent_path() / w.m_logBaseName).string() + ".00000(BINARY LOGS)";
    }

    // Working files go into the analysis's own folder, never beside the logs.
    bool ready = true;
    if (engine.m_workFolder.empty()) {
        std::string error;
        if (!platform::MakeAnalysisWorkFolder(engine.m_workFolder, error)) {
            engine.LogFailure("Cannot make a work folder for the binary-log scan: " + error);
            ready = false;
        }
    }
    const fs::path tmp = engine.m_workFolder / "tmp";
    for (const fs::path& file : files) {
        if (ready && platform::IsInsideFolder(tmp, file.parent_path())) {
            engine.LogFailure(
                "The work folder \"" + engine.m_workFolder.string() +
                "\" lies inside the folder of the binary logs; nothing is written there.");
            ready = false;
            break;
        }
    }
    if (ready) {
        std::error_code ec;
        fs::remove_all(tmp, ec);
        fs::create_directories(tmp, ec);
        if (ec) {
            engine.LogFailure("Cannot make the folder \"" + tmp.string() + "\": " + ec.message());
            ready = false;
        }
    }
    w.m_tmpFolder = tmp;
    w.m_binlogTables.clear();
    w.m_binlogTableIndex.clear();
    engine.m_binaryTotalSize = 0;

    for (std::size_t i = 0; ready && i < files.size() && !engine.StopRequested(); ++i) {
        FileScan(engine, files[i]).Run();
        engine.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
        app.scanEndTimes[kBinary] = std::time(nullptr);
    }

    FlushDefinitionFiles(engine);
    app.binaryTables.clear();
    engine.m_currentBinlogTable = nullptr;
    engine.schema.m_binlogColumns.clear();
    w.m_binlogTables.clear();
    w.m_binlogTableIndex.clear();
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
    app.counters.binaryInserts = static_cast<std::int32_t>(w.m_insertCount);
    app.counters.binaryDeletes = static_cast<std::int32_t>(w.m_deleteCount);
    app.counters.binaryUpdates = static_cast<std::int32_t>(w.m_updateCount);
    ReportPassedOver(engine);
}
