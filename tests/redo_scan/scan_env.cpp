#include "scan_env.h"

#include <fstream>

#include "redo/redo_scan_job.h"

RedoScanRun::RedoScanRun(const std::filesystem::path& folder) {
    app.dataFolder = folder;
    app.chosenKinds = {1, 0, 0};
    engine.m_mainWindow = &frame;
    ScanRedoLog(engine, folder / "ib_logfile0");
}

const TableInfo* RedoScanRun::Find(const std::string& database, const std::string& table) const {
    for (const auto& t : app.redoTables) {
        if (t->databaseName == database && t->tableName == table) return t.get();
    }
    return nullptr;
}

bool RedoScanRun::HasLineContaining(const std::string& text) const {
    for (const auto& line : frame.LogLines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

std::vector<UndoRecordHead> ReadHeads(const TableInfo& t, const std::filesystem::path& folder) {
    std::vector<UndoRecordHead> heads;
    RedoLogStream stream;
    std::string problem;
    if (!stream.Open(folder, problem)) return heads;
    for (const RedoRecordPlace& place : t.redoRecords) {
        UndoRecordHead h;
        std::uint64_t s = 0;
        bool known = false;
        if (!stream.Find(place.File(), place.Position(), s) ||
            !ParseUndoInsertRecord(stream, s, h, known))
            h = UndoRecordHead{};
        heads.push_back(h);
    }
    return heads;
}

KindCounts CountKinds(const TableInfo& t, const std::filesystem::path& folder) {
    KindCounts k;
    const std::vector<UndoRecordHead> heads = ReadHeads(t, folder);
    for (std::size_t i = 0; i < heads.size(); ++i) {
        // The kind kept with the place is the one the log holds there.
        const int type = heads[i].kind;
        if (type != t.redoRecords[i].Kind()) ++k.mismatched;
        if (type == 11)
            ++k.inserts;
        else if (type == 14)
            ++k.deletes;
        else
            ++k.updates;
    }
    return k;
}
