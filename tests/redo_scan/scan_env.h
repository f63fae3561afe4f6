// An engine, an application object and a recording main window for running
// the redo scan in tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "redo/redo_undo_record.h"
#include "support/job_fakes.h"

struct RedoScanRun {
    AppState app;
    RecordingFrameLink frame{app};
    CLogEngine engine{app};

    // Scans `folder` (its ib_logfile0), with the folder as the data folder.
    explicit RedoScanRun(const std::filesystem::path& folder);

    const TableInfo* Find(const std::string& database, const std::string& table) const;
    std::vector<std::string> Lines() const { return frame.LogLines(); }
    bool HasLineContaining(const std::string& text) const;
};

// Counts of one table's stored records by kind.
struct KindCounts {
    int inserts = 0, updates = 0, deletes = 0;
    int mismatched = 0;  // kept with another kind than the log's
};
// The undo records at a table's kept places, read again from the log (an
// empty head where none is read).
std::vector<UndoRecordHead> ReadHeads(const TableInfo& t, const std::filesystem::path& folder);
KindCounts CountKinds(const TableInfo& t, const std::filesystem::path& folder);
