#include "genuine_env.h"

#include "redo/redo_scan_job.h"
#include "schema/table_info.h"

// MariaDB 10.11 recovers every folder but the 5.7.16 one, which its server did
// not shut down cleanly: "Upgrade after a crash is not supported" (only
// MariaDB 10.4 or earlier, or MySQL, could read it).
const GenuineFolder kGenuineFolders[7] = {
    {"mysql-5.5.50-debian-webistrano", false, true, 42},
    {"mysql-5.5.44-debian-unipub-wrapped", false, true, 1974},
    {"mysql-5.6.17-win-library-ru-s06_2014-05-26", true, true, 93},
    {"mysql-5.6.17-win-library-ru-s04_2014-05-09", true, true, 200},
    {"mysql-5.6.17-win-library-ru-s01_2014-04-21", true, true, 7},
    {"mysql-5.7.16-debian-portfolio-database", false, false, 569},
    {"mysql-5.7.30-win-avito-test", true, true, 51},
};

std::string JoinedKey(const std::vector<std::string>& keys) {
    std::string joined;
    for (const auto& k : keys) joined += std::to_string(k.size()) + ":" + k;
    return joined;
}

GenuineDecode::GenuineDecode(const std::filesystem::path& folder) {
    app.dataFolder = folder;
    app.chosenKinds = {1, 0, 0};
    engine.m_mainWindow = &frame;
    ScanRedoLog(engine, folder / "ib_logfile0");
    DecodeAll();
}

void GenuineDecode::DecodeAll() {
    names.clear();
    unreadable = 0;
    engine.redo.m_decoder.reset();
    for (auto& t : app.redoTables) {
        // Earlier versions of a table, listed as "name (id N)", are records
        // of the name; the one listed under the name itself gives the columns.
        const std::size_t tagged = t->tableName.find(" (id ");
        NameRecords& n = names[t->databaseName + "/" + t->tableName.substr(0, tagged)];
        if (n.latest == nullptr || tagged == std::string::npos) n.latest = t.get();
        for (std::size_t i = 0; i < t->redoRecords.size(); ++i) {
            DecodedRedoRecord r;
            ++n.records;
            if (!ReadLoggedRecord(engine, *t, i, r)) {
                ++unreadable;
                continue;
            }
            if (r.kind == RedoRecordKind::kInsert) {
                ++n.inserts;
                if (r.decoded) ++n.decoded;
                if (r.usedEarlierRecord) ++n.usedEarlier;
            }
            if (!r.decoded) ++n.notDecoded[r.reason];
            if (r.kind == RedoRecordKind::kDeleteMark) n.deleteMarks.emplace_back(t.get(), r);
            n.lastByKey[JoinedKey(r.keyBytes)] = std::move(r);
        }
    }
}
