// An independent count of the undo records in a folder's redo logs, for
// checking the scanner: it shares no code with it. It reads both log files
// whole, orders their blocks by block number (lowest first, up to the first
// number that does not follow on), and looks at every data byte 148 or 20
// for an MLOG_UNDO_INSERT record: space 0, a page, a 2-byte length, then the
// undo record's type, undo number and table id, and a body of the form its
// kind has. A record that fits is counted by table id and kind and stepped
// over whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>

struct UndoCounts {
    int inserts = 0;  // kind 11
    int updates = 0;  // kinds 12 and 13, any flags
    int deletes = 0;  // kind 14
    bool operator==(const UndoCounts&) const = default;
};

// Counts per table id.
std::map<std::uint64_t, UndoCounts> CountUndoRecords(const std::filesystem::path& folder);
