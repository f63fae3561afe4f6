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

    // Scans `folder` (its ib_logfile0), with the folder as the data folder;
    // with Stop pressed before it begins when `stopAtOnce`.
    explicit RedoScanRun(const std::filesystem::path& folder, bool stopAtOnce = false);

    const TableInfo* Find(const std::string& database, const std::string& table) const;
    std::vector<std::string> Lines() const { return frame.LogLines(); }
    bool HasLineContaining(const std::string& text) const;
    // True when table `id` of database.table (as shown) is accounted for: a
    // listed table of that name, or of that name told apart by its id, or a
    // log-pane line that names it among the tables without a definition or
    // the versions without records.
    bool Accounts(const std::string& database, const std::string& table, std::uint64_t id,
                  bool ignoreCase = false) const;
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
