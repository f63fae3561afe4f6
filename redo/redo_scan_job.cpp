// The redo scan as a job of the worker: opens the logs of the chosen folder,
// reports their size, runs the scanner and lets the main window build its
// tree.
#include "redo/redo_scan_job.h"

#include <ctime>
#include <memory>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "platform/text.h"
#include "redo/redo_scanner.h"

std::string RedoLogSizeText(std::uint64_t bytes) {
    const std::uint64_t megabytes = bytes / 1024 / 1024;
    if (megabytes <= 900) return platform::Format("%d", static_cast<int>(megabytes)) + " MB";
    const float gigabytes = static_cast<float>(megabytes) / 1024.0f;
    return platform::Format("%2.2f", static_cast<double>(gigabytes)) + " GB";
}

void ScanRedoLog(CLogEngine& engine, const std::filesystem::path& redoLogPath) {
    AppState& app = engine.m_app;
    // Only the logs beside the chosen ib_logfile0 are read: a copy of a
    // running server's logs is never mixed with the live files.
    const std::filesystem::path folder = redoLogPath.parent_path();
    if (!engine.redo.m_scanner) engine.redo.m_scanner = std::make_shared<RedoScanner>();
    engine.schema.m_redoScanner = engine.redo.m_scanner.get();
    engine.redo.m_logFolder = folder;
    engine.redo.m_decoder.reset();
    engine.redo.m_logMap.reset();
    app.counters.redoInserts = app.counters.redoUpdates = app.counters.redoDeletes = 0;
    app.redoLogPaths[0] = redoLogPath;
    app.redoLogPaths[1] = redoLogPath;
    engine.m_redoLogName = redoLogPath.string();

    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(redoLogPath, ec);
    engine.m_redoSizeText = RedoLogSizeText(ec ? 0 : static_cast<std::uint64_t>(length));

    (void)ScanRedoFolder(engine, folder);

    app.scanEndTimes[kRedo] = std::time(nullptr);
    engine.SendToFrame(UWM_PROGRESS, kProgressFinish, 0);
    if (app.chosenKinds[kBinary] != 1 && app.chosenKinds[kGeneral] != 1)
        engine.SendToFrame(UWM_FILL_TREE, 0, 0);
}
