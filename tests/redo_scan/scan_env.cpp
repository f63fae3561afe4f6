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

KindCounts CountKinds(const TableInfo& t, const std::filesystem::path& folder) {
    // The undo record's type byte lies just before its undo number.
    KindCounts k;
    std::ifstream files[2] = {std::ifstream(folder / "ib_logfile0", std::ios::binary),
                              std::ifstream(folder / "ib_logfile1", std::ios::binary)};
    for (std::size_t i = 0; i < t.undoRecordPositions.size(); ++i) {
        std::ifstream& in = files[t.recordLogFileNumbers[i] == "1" ? 1 : 0];
        std::uint64_t at = t.undoRecordPositions[i] - 1;
        // Behind a block's first data byte the type byte ends the previous block.
        if ((t.undoRecordPositions[i] - 2048) % 512 == 12) at -= 16;
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        const int type = in.get() & 0x0F;
        if (type == 11)
            ++k.inserts;
        else if (type == 14)
            ++k.deletes;
        else
            ++k.updates;
    }
    return k;
}
