#include "scan_env.h"

#include <fstream>

#include "platform/text.h"
#include "redo/redo_scan_job.h"

RedoScanRun::RedoScanRun(const std::filesystem::path& folder, bool stopAtOnce) {
    app.dataFolder = folder;
    if (stopAtOnce) app.stopFlag = 1;
    app.chosenKinds = {1, 0, 0};
    engine.m_mainWindow = &frame;
    ScanRedoLog(engine, folder / "ib_logfile0");
}

// Compares names exactly, case included, and returns the first match. The pointer is into the
// run's own tables, so it must not outlive the run.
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
        // A place that can't be read still gets a head, so that heads[i] stays paired with
        // redoRecords[i], as CountKinds needs.
        if (!stream.Find(place.File(), place.Position(), s) ||
            !ParseUndoInsertRecord(stream, s, h, known))
            h = UndoRecordHead{};
        heads.push_back(h);
    }
    return heads;
}

bool RedoScanRun::Accounts(const std::string& database, const std::string& table, std::uint64_t id,
                           bool ignoreCase) const {
    // Older versions of a table are listed with their id in the name, such as "orders (id 29)".
    const std::string tagged = table + " (id " + std::to_string(id) + ")";
    const auto same = [&](const std::string& a, const std::string& b) {
        return ignoreCase ? platform::CompareNoCase(a, b) == 0 : a == b;
    };
    for (const auto& t : app.redoTables) {
        if (t->tableId == id && same(t->databaseName, database) &&
            (same(t->tableName, table) || same(t->tableName, tagged)))
            return true;
    }
    const std::string shown = database + "." + table;
    const std::string number = std::to_string(id);
    for (const auto& line : frame.LogLines()) {
        // The list of ids after either opening: "(id 41)" or "(ids 23, 41)".
        for (const std::string& opening :
             {"No definition was found for table " + shown + " (",
              "Table " + shown + ": versions without logged records (",
              "have no logged records: " + shown + " (", ", " + shown + " ("}) {
            const std::size_t open = line.find(opening);
            if (open == std::string::npos) continue;
            const std::size_t from = open + opening.size();
            // The closing bracket is kept so that the last id has an end mark too: in "ids 23,
            // 41)", 23 matches as " 23," and 41 as " 41)", while 4 matches neither.
            const std::string ids = line.substr(from, line.find(')', from) - from + 1);
            if (ids.find(" " + number + ",") != std::string::npos ||
                ids.find(" " + number + ")") != std::string::npos)
                return true;
        }
    }
    return false;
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
