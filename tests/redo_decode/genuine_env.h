// The record decoder on the genuine data folders of fixtures/redo: each
// folder scanned, then every logged record of every table it lists re-read
// and decoded, in table order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "redo/redo_record_decoder.h"
#include "support/job_fakes.h"

struct GenuineFolder {
    const char* archive;
    bool windows;                // names without regard to case
    bool oracle;                 // MariaDB starts on a copy of it
    std::size_t decodedInserts;  // inserts decoded when this was written
};
extern const GenuineFolder kGenuineFolders[7];

// One table name's records (all the ids the scan gave that name).
struct NameRecords {
    std::size_t records = 0, inserts = 0, decoded = 0, usedEarlier = 0;
    std::map<std::string, std::size_t> notDecoded;  // by reason
    // The last record of each key (joined key bytes): its decoding.
    std::map<std::string, DecodedRedoRecord> lastByKey;
    TableInfo* latest = nullptr;  // the name's last table: its columns
    // Its delete marks: the table and the decoding of each.
    std::vector<std::pair<TableInfo*, DecodedRedoRecord>> deleteMarks;
};

struct GenuineDecode {
    AppState app;
    RecordingFrameLink frame{app};
    CLogEngine engine{app};
    std::map<std::string, NameRecords> names;  // 'db/table'
    std::size_t unreadable = 0;                // records ReadLoggedRecord refused

    // Scans the folder and decodes every record.
    explicit GenuineDecode(const std::filesystem::path& folder);
    // Decodes every record again from the logs of `logFolder`.
    void DecodeAll();
};

std::string JoinedKey(const std::vector<std::string>& keys);
