// Byte forms of the redo and undo records that tests write with RedoLogWriter:
// InnoDB's compressed numbers and the MLOG_UNDO_INSERT records around undo
// records.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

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
