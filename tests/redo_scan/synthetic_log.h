// Redo logs for the cases no genuine folder has, written with RedoLogWriter:
// the byte forms of the undo records and dictionary rows the scanner reads,
// and a data folder whose definition of shop.orders is a genuine .frm file
// written by MySQL 5.7 (Debian's server test data) or 5.5.50 (webistrano).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/redo_fixtures.h"
#include "support/redo_writer.h"

using Bytes = std::vector<std::uint8_t>;

// mach_write_compressed.
Bytes Compressed(std::uint32_t n);
// The much-compressed 64-bit form of undo numbers and table ids.
Bytes MuchCompressed(std::uint64_t n);
// Compressed high 32 bits, then the low 4 bytes (DB_TRX_ID, DB_ROLL_PTR).
Bytes Compressed64(std::uint64_t n);
Bytes BigEndian(std::uint64_t n, int width);
Bytes Join(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);

// An MLOG_UNDO_INSERT log record (type 148, space 0, page 5) around `undo`.
Bytes UndoLogRecord(const Bytes& undo, std::uint8_t logType = 148);
// An insert undo record with one key field per text.
Bytes InsertUndo(std::uint64_t undoNumber, std::uint64_t tableId,
                 const std::vector<std::string>& keys, std::uint8_t type = 11);
// A modify undo record (update or delete mark) with one key field and `tail`.
Bytes ModifyUndo(std::uint8_t type, std::uint64_t undoNumber, std::uint64_t tableId,
                 std::uint64_t trxId, const std::string& key, const Bytes& tail = {});

// CREATE TABLE: the SYS_TABLES insert undo record, then the page insert of
// the row (NAME, DB_TRX_ID, DB_ROLL_PTR, ID, N_COLS) behind another record head.
Bytes CreateTable(const std::string& name, std::uint64_t id, std::uint64_t undoNumber = 0);
// DROP TABLE or the first half of RENAME: a SYS_TABLES delete mark with the
// row's NAME and ID among its ordering fields.
Bytes DeleteDictionaryRow(const std::string& name, std::uint64_t id, std::uint64_t trxId);
// TRUNCATE: the SYS_TABLES update of ID (old value in the undo record) and,
// when newId is not 0, the page update that writes the new one.
Bytes TruncateTable(const std::string& name, std::uint64_t oldId, std::uint64_t newId);

// A data folder with shop/orders.frm (a genuine definition); empty when the
// fixture is missing.
class SyntheticFolder {
  public:
    SyntheticFolder();
    bool Ready() const { return ready_; }
    const std::filesystem::path& Path() const { return folder_.Path(); }

  private:
    RedoTempFolder folder_;
    bool ready_ = false;
};
