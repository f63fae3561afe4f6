/*
 * Carries out one job on a worker thread, choosing it from the application state and reporting
 * through the window link. Run resets the per-job results, ends early on a stop request or a
 * refused folder, and otherwise hands over to a save, row detail or table job when scan data
 * exists, or to a scan when it does not. A scan surveys the folder, lets the user pick log kinds
 * in a dialog, runs those scanners and then turns the shared counters into a report. Text reaches
 * the window through app_.messageText, which the next report line overwrites. Each return from Run
 * comes after Finish.
 */
#include "engine/recover_thread.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include "binlog/binlog_index.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/job_dialogs.h"
#include "engine/job_services.h"
#include "engine/log_engine.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "resources/strings.h"

namespace {

std::string Str(unsigned id) { return resources::LoadString(id); }

}  // namespace

std::string FormatReportTime(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::ostringstream out;
    // A new stream takes the global locale; the classic one keeps day and month names in English
    // whatever the program has set.
    out.imbue(std::locale::classic());
    out << std::put_time(&local, "%A, %B %d, %Y, %I:%M:%S %p");
    return out.str();
}

// The unit is picked by decimal thresholds but the figure is made with 1024 as divisor. For
// 1500000000 bytes the integer divisions give 1430 whole megabytes, and 1430 / 1024 is shown as
// "1.40 GB".
std::string BinaryLogSizeText(std::int64_t bytes) {
    if (bytes >= 1000000000) {
        float gib = static_cast<float>(bytes / 1024 / 1024) / 1024.0f;
        return platform::Format("%2.2f", static_cast<double>(gib)) + " GB";
    }
    if (bytes >= 1000000) return platform::Format("%d", static_cast<int>(bytes / 1024 / 1024)) + " MB";
    if (bytes >= 1000) {
        // Whole kilobytes, then the hundredths of the part left over.
        int whole = static_cast<int>(bytes / 1024);
        // Truncated, not rounded, so it stays within 0 to 99. 1080 bytes leave 56 over, 56 * 100 /
        // 1024 is 5, and the two-digit format makes that "1.05 KB", not "1.5 KB".
        int hundredths = static_cast<int>((bytes % 1024) * 100 / 1024);
        return platform::Format("%d.%02d", whole, hundredths) + " KB";
    }
    if (bytes >= 1) return platform::Format("%d", static_cast<int>(bytes)) + " BYTE";
    return "0 BYTE";
}

CRecoverThread::CRecoverThread(AppState& app, CLogEngine& engine, JobServices& services,
                               JobDialogs& dialogs)
    : app_(app), engine_(engine), services_(services), dialogs_(dialogs) {}

CRecoverThread::~CRecoverThread() { Join(); }

// The flags are cleared before the thread is made, so Run does not take a stop left from an
// earlier job for its own. Call it once per object: assigning to a std::thread that is still
// joinable ends the program.
void CRecoverThread::Start() {
    app_.stopFlag = 0;
    app_.idleFlag = 0;
    thread_ = std::thread([this] { Run(); });
}

void CRecoverThread::Join() {
    // A thread cannot join itself, so a call from the job's own thread returns at once.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CRecoverThread::Report(const std::string& line) {
    app_.messageText = line;
    if (mainWindow) mainWindow->Send(UWM_LOG_MESSAGE, 0, 0);
}

void CRecoverThread::Finish() {
    if (mainWindow) mainWindow->Post(UWM_JOB_FINISHED, 0, 0);
}

// Returns true when the folder was refused; the user has then been told and Run must start no job.
bool CRecoverThread::RefuseInstalledServerFolder() {
    // The logs of a running, installed server are its live files: analysing
    // them in place is refused. The data folder is refused when it is an
    // installed server's data folder or lies inside one, compared by whole path
    // components, so "/srv/mysql2" is not taken for "/srv/mysql".
    for (const auto& location : app_.serverDataFolders) {
        if (location.empty()) continue;
        if (!platform::IsInsideFolder(app_.dataFolder, location)) continue;
        app_.messageText = "\n\nSelected MySQL server logs are in use.";
        app_.resultTitle = "Log Files in Use";
        dialogs_.ShowResultBox(app_.messageText, app_.resultTitle);
        app_.idleFlag = 1;
        app_.resetViews = 1;
        // The refused choice is dropped with its log paths, so it does not linger in the state for
        // the next job. app_.dataFolder keeps its value.
        app_.chosenFolder.clear();
        for (auto& p : app_.redoLogPaths) p.clear();
        app_.binaryLogPath.clear();
        app_.generalLogPath.clear();
        return true;
    }
    return false;
}

int CRecoverThread::Run() {
    app_.resetViews = 0;
    app_.stoppedInSave = 0;
    // Counted afresh for each job, since ScanJob words its result from this number.
    app_.failureCount = 0;
    if (app_.StopRequested()) {
        Finish();
        return 0;
    }
    if (RefuseInstalledServerFolder()) {
        Finish();
        return 0;
    }
    // With scan data present the job works on those results: a save request goes before a row
    // detail request, and a table listing is what remains. A nonzero definitionNode starts none of
    // them, and the job just finishes.
    if (app_.HasScanData()) {
        if (app_.definitionNode == 0) {
            if (app_.saveRequested != 0) {
                services_.RunSaveJob(*this, engine_);
            } else if (rowDetailRequest == 1) {
                services_.RunRowDetailJob(*this, engine_);
            } else {
                services_.RunTableJob(*this, engine_);
            }
        }
    } else {
        ScanJob();
    }
    Finish();
    return 0;
}

void CRecoverThread::ScanJob() {
    // Emptied before the survey, because ReportBinaryLogSource takes the files found here as the
    // logs to be read.
    for (auto& list : app_.foundFiles) list.clear();
    engine_.m_mainWindow = mainWindow;

    // Stays false when neither branch below applies. No scanner runs then, but the report and the
    // progress finish at the end still do.
    bool surveyed = false;
    // A live folder wins over a hand-picked one, and its paths come from the engine's instance
    // fields instead of the user's choice.
    if (app_.liveFolder != 0) {
        app_.dataFolder = engine_.m_instanceDataFolder;
        services_.FindDataFolderLogs(engine_, engine_.m_instanceRedoLogPath);
        surveyed = true;
    } else if (app_.handPicked != 0 && app_.saveSettings.saveTarget == 0) {
        app_.dataFolder = app_.chosenFolder;
        services_.FindDataFolderLogs(engine_, app_.chosenFolder / "ib_logfile0");
        surveyed = true;
    }

    if (surveyed) {
        const bool mysql8 = app_.serverMajorVersion == 8;
        if (app_.StopRequested()) {
            // The backups and the temporary file are the program's own; the
            // removal refuses anything outside its work area.
            std::string error;
            // A removal that fails does not change the outcome of the job: the result and the
            // error text are both dropped.
            for (const auto& folder : app_.backupFolders) {
                if (!folder.empty()) (void)platform::RemoveWorkFolder(folder, error);
            }
            if (!engine_.m_tempFilePath.empty())
                (void)platform::RemoveWorkFolder(engine_.m_tempFilePath, error);
        } else if (dialogs_.ShowLogDetail(app_, mysql8) != 1) {
            // Any answer but 1 cancels the scan. Clearing the kinds also keeps WriteScanReport
            // from printing a section and the result box from appearing.
            app_.chosenKinds = {0, 0, 0};
        } else {
            Report("");
            Report(Str(446) + FormatReportTime(std::time(nullptr)));
            app_.recordCount = 0;
            if (mainWindow) mainWindow->Send(UWM_RECORD_COUNT, 0, 0);
            const std::filesystem::path redoLogPath = app_.liveFolder != 0
                                                          ? engine_.m_instanceRedoLogPath
                                                          : app_.chosenFolder / "ib_logfile0";
            if (app_.chosenKinds[kRedo] == 1) services_.ScanRedoLog(engine_, redoLogPath);
            if (app_.chosenKinds[kBinary] == 1) {
                // Must come before the scan, so the log pane shows the source of the logs ahead of
                // the lines the scan itself writes.
                ReportBinaryLogSource();
                services_.ScanBinaryLogs(engine_, app_.binaryLogPath);
            }
            if (app_.chosenKinds[kGeneral] == 1) services_.ScanGeneralLog(engine_);
        }
    }

    WriteScanReport();
    if (mainWindow) mainWindow->Send(UWM_PROGRESS, kProgressFinish, 0);

    const bool anyChosen = app_.chosenKinds[kRedo] == 1 || app_.chosenKinds[kBinary] == 1 ||
                           app_.chosenKinds[kGeneral] == 1;
    // No result box after a cancelled dialog or a stop. The failure count is read only here, after
    // the scanners have returned.
    if (anyChosen && !app_.StopRequested()) {
        const int failures = app_.failureCount.load();
        if (failures == 0) {
            app_.messageText = Str(380);
            app_.resultTitle = "Scan Complete";
        } else {
            // A scan that met unreadable input says so rather than reporting
            // plain success; the log pane holds the lines that explain it.
            Report("");
            Report(platform::Format("Scan completed with errors: %d problem(s) were written to the log.", failures));
            app_.messageText = platform::Format(
                "\n\nSelected MySQL database analyzed with errors (%d). See the log for details.", failures);
            app_.resultTitle = "Scan Complete with Errors";
        }
        dialogs_.ShowResultBox(app_.messageText, app_.resultTitle);
    }
}

// Sets the name the report uses and lists how the index and the files differ. The name is built
// from the first file: "/data/binlog.000001" gives "/data/binlog.00000(BINARY LOGS)". Without an
// index or without files, nothing is written to the log pane.
void CRecoverThread::ReportBinaryLogSource() {
    const auto& files = app_.foundFiles[kBinary];
    // The kind's node and the report name the folder the logs are read from,
    // which for an index picked by hand is not the data folder.
    if (!files.empty())
        engine_.m_binaryLogName =
            (files.front().parent_path() / files.front().stem()).string() + ".00000(BINARY LOGS)";
    const std::filesystem::path& index = app_.binaryIndexPath;
    if (index.empty() || files.empty()) return;
    Report(platform::Format("Binary logs to read: %zu, listed in the index \"", files.size()) +
           index.string() + "\".");
    const BinaryLogSeries series = FindBinaryLogSeries(index);
    // Goes on counting past the ten entries that are printed, so the rest can be summed up: 13
    // missing logs give ten lines and then "... and 3 further listed logs not there."
    std::size_t shown = 0;
    for (const std::string& entry : series.missing)
        if (++shown <= 10)
            Report("Listed in the index but not there: \"" + platform::DisplayText(entry) + "\".");
    if (shown > 10)
        Report(platform::Format("... and %zu further listed logs not there.", shown - 10));
    for (const auto& log : series.unlisted) {
        // A log outside the index can still be among the files to read, so the found list decides
        // which wording applies.
        const bool read = std::find(files.begin(), files.end(), log) != files.end();
        Report("Not in the index: \"" + log.filename().string() +
               (read ? "\", read as chosen." : "\", not read."));
    }
}

void CRecoverThread::WriteScanReport() {
    auto& c = app_.counters;
    struct KindReport {
        int kind;
        const char* name;
        // Points at the engine's own string, which outlives this table; the size text is held by
        // value because the binary one is a temporary.
        const std::string* fileName;
        std::string sizeText;
        int tables, total, creates, inserts, updates, deletes;
        bool others;
    };
    // The totals are made here, and kept: every kind's transactions are its
    // inserts, updates and deletes, and a general log's other statements; the
    // tables are those the tree shows.
    c.redoTransactions = c.redoInserts + c.redoUpdates + c.redoDeletes;
    c.binaryTransactions = c.binaryInserts + c.binaryUpdates + c.binaryDeletes;
    c.generalTransactions =
        c.generalInserts + c.generalUpdates + c.generalDeletes + c.generalOthers;
    // The rows copy the counters, so the totals above have to be made first. Redo logs have no
    // count of created tables and show 0.
    const KindReport reports[] = {
        {kRedo, "Redo Logs ", &engine_.m_redoLogName, engine_.m_redoSizeText, c.redoTables,
         c.redoTransactions, 0, c.redoInserts, c.redoUpdates, c.redoDeletes, false},
        {kBinary, "Binary Logs ", &engine_.m_binaryLogName,
         BinaryLogSizeText(engine_.m_binaryTotalSize), c.binaryTables, c.binaryTransactions,
         c.binaryCreates, c.binaryInserts, c.binaryUpdates, c.binaryDeletes, false},
        {kGeneral, "General Logs ", &engine_.m_generalLogName, engine_.m_generalSizeText,
         c.generalTables, c.generalTransactions, c.generalCreates, c.generalInserts,
         c.generalUpdates, c.generalDeletes, true},
    };
    for (const auto& r : reports) {
        if (app_.chosenKinds[r.kind] != 1) continue;
        auto figure = [](int n) { return platform::Format("  %d", n); };
        Report("");
        Report(Str(392) + *r.fileName);
        Report("");
        Report(Str(491) + r.sizeText);
        Report("");
        Report(Str(118));
        Report(Str(451) + figure(r.tables));
        Report(Str(347) + figure(r.total));
        Report(Str(61487) + figure(r.creates));
        Report(Str(345) + figure(r.inserts));
        Report(Str(346) + figure(r.updates));
        Report(Str(344) + figure(r.deletes));
        if (r.others) Report(Str(61489) + figure(c.generalOthers));
        Report("");
        // A stopped scan still prints the figures reached so far, but not the closing lines with
        // the end time.
        if (!app_.StopRequested()) {
            Report(std::string(r.name) + Str(445) + FormatReportTime(app_.scanEndTimes[r.kind]));
            Report(Str(429));
        }
    }
}
