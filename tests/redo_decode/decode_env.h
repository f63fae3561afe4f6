// Logged inserts for the record decoder's tests: a table definition made by
// hand, compact records built field by field, and the two log records an
// insert leaves (the undo record, then the page insert), written with
// RedoLogWriter into a folder the decoder reads again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "redo/redo_record_decoder.h"
#include "schema/table_info.h"
#include "support/job_fakes.h"
#include "support/redo_fixtures.h"
#include "support/redo_records.h"
#include "support/redo_writer.h"

struct TestColumn {
    std::string name;
    std::string type;  // "int", "varchar", ...
    std::uint8_t code = 3;
    std::uint16_t length = 11;
    std::uint16_t scale = 0;
    bool nullable = false;
    std::uint32_t storedLength = 0;
};

// A table whose first `keyColumns` columns are its primary key.
std::unique_ptr<TableInfo> MakeTable(const std::vector<TestColumn>& columns, std::size_t keyColumns,
                                     std::uint64_t tableId);

// One field of a compact record: its bytes, or NULL; off-page when its bytes
// are the local part and the 20-byte reference.
struct TestField {
    std::optional<Bytes> value;
    bool offPage = false;
};

// The field words a page insert logs (see LoggedIndex).
inline constexpr std::uint16_t kNotNull = 0x8000;
inline constexpr std::uint16_t kBig = 0x7FFF;

struct TestRecord {
    Bytes bytes;  // from the first extra byte
    std::size_t extraSize = 0;
};
TestRecord CompactRecord(const std::vector<std::uint16_t>& words,
                         const std::vector<TestField>& fields);

// The page insert: record bytes from `mismatch` on are logged; with
// extraInfo the extra size and mismatch index are logged too.
Bytes PageInsert(const std::vector<std::uint16_t>& words, std::uint16_t uniqueCount,
                 const TestRecord& record, bool extraInfo, std::size_t mismatch,
                 std::uint8_t type = 166, std::uint32_t page = 7);

// One field of an update: its number in the clustered index and its value
// (NULL when none); external: an off-page value (its local part and the
// reference).
struct UpdateField {
    std::uint32_t fieldNo = 0;
    std::optional<Bytes> value;
    bool external = false;
};
// An update undo record of kind 12 or 13 (`type` carries the compiler info
// and flags) with its key fields and the old values of the changed fields;
// the ordering-field part is written when the compiler info asks for it.
Bytes UpdateUndo(std::uint8_t type, std::uint64_t undoNumber, std::uint64_t tableId,
                 const std::vector<std::string>& keys, const std::vector<UpdateField>& fields);
// An in-place update of a compact record (MLOG_COMP_REC_UPDATE_IN_PLACE) of
// a clustered index with these field words, whose roll pointer names an
// update undo record on `undoPage` (5: where UndoLogRecord puts it).
Bytes InPlaceUpdate(const std::vector<std::uint16_t>& words, std::uint16_t uniqueCount,
                    const std::vector<UpdateField>& fields, std::uint32_t undoPage = 5,
                    std::uint8_t type = 41 | 0x80);

// A log in a temporary folder with an engine that decodes from it.
class DecodeRun {
  public:
    explicit DecodeRun(std::size_t blocks = 8, std::size_t blocks1 = 0);

    RedoLogWriter log;
    AppState app;
    RecordingFrameLink frame{app};
    CLogEngine engine{app};

    // Puts the bytes at stream offset `at` and lists them as the table's next
    // record (its type byte at `at`).
    void AddRecord(TableInfo& table, std::uint64_t at, const Bytes& bytes);
    // Writes the log; the engine reads it from then on.
    [[nodiscard]] bool Write();
    DecodedRedoRecord Decode(TableInfo& table, std::size_t index);

  private:
    RedoTempFolder folder_;
};
