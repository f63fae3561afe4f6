// The undo records that the redo log carries. Every change a transaction
// makes to a row is first written to an undo page, and that write is logged
// as an MLOG_UNDO_INSERT record (type 20, or 148 when it is the only record
// of its mini-transaction):
//
//   type (1) | space id (compressed) | page no (compressed) | length L (2)
//   | L bytes: the undo record without its two link fields
//
// and the undo record begins
//
//   type_cmpl (1) | undo_no (much compressed) | table_id (much compressed)
//
// where type_cmpl is the record kind (low four bits: 11 insert, 12 update of
// an existing row, 13 update of a delete-marked row, 14 delete mark), the
// compiler info times 16 and 128 when the row has fields stored off-page.
// An insert goes on with its key fields (compressed length, bytes); the
// others with the info bits (1), DB_TRX_ID and DB_ROLL_PTR (compressed
// 64-bit), the key fields and, for updates, the old values of the changed
// fields (count, then field number, length and bytes each).
//
// Nothing in the log marks where a record begins apart from the block's
// first record group, so the scanner tests every data byte; these parsers
// decide whether the bytes at a place are such a record, reading nothing
// beyond the record's own L bytes.
#pragma once

#include <cstdint>
#include <string>

#include "redo/redo_log_stream.h"

// A bounded reader over the stream: reads fail past `end`.
class RedoStreamReader {
  public:
    RedoStreamReader(RedoLogStream& stream, std::uint64_t position, std::uint64_t end)
        : stream_(stream), position_(position), end_(end) {}

    std::uint64_t Position() const { return position_; }
    std::uint64_t End() const { return end_; }
    std::uint64_t Remaining() const { return position_ < end_ ? end_ - position_ : 0; }

    [[nodiscard]] bool ReadByte(std::uint8_t& out) {
        if (position_ >= end_) return false;
        const int v = stream_.Byte(position_);
        if (v < 0) return false;
        out = static_cast<std::uint8_t>(v);
        ++position_;
        return true;
    }
    // The next byte without moving past it; StepOver then moves past it.
    [[nodiscard]] bool PeekByte(std::uint8_t& out) const {
        if (position_ >= end_) return false;
        const int v = stream_.Byte(position_);
        if (v < 0) return false;
        out = static_cast<std::uint8_t>(v);
        return true;
    }
    void StepOver() { ++position_; }
    [[nodiscard]] bool ReadBigEndian(int n, std::uint64_t& out);
    [[nodiscard]] bool Skip(std::uint64_t n);
    [[nodiscard]] bool ReadBytes(std::size_t n, std::string& out);
    // InnoDB's compressed number (1 to 5 bytes by the leading bits).
    [[nodiscard]] bool ReadCompressed(std::uint32_t& out, std::uint8_t& length);
    // The "much compressed" 64-bit form of undo numbers and table ids.
    [[nodiscard]] bool ReadMuchCompressed(std::uint64_t& out, std::uint8_t& length);
    // The compressed 64-bit form of DB_TRX_ID and DB_ROLL_PTR in undo records.
    [[nodiscard]] bool ReadCompressed64(std::uint64_t& out);

  private:
    RedoLogStream& stream_;
    std::uint64_t position_;
    std::uint64_t end_;
};

enum UndoKind : std::uint8_t {
    kUndoInsert = 11,
    kUndoUpdateExisting = 12,
    kUndoUpdateDeleted = 13,
    kUndoDeleteMark = 14,
};

inline constexpr std::uint64_t kSysTablesId = 1;

struct UndoRecordHead {
    std::uint64_t start = 0;      // stream offset of the log record type byte
    std::uint8_t logType = 0;     // 148 or 20
    std::uint64_t bodyStart = 0;  // stream offset of type_cmpl
    std::uint32_t bodyLength = 0;
    std::uint8_t typeByte = 0;  // type_cmpl as stored
    std::uint8_t kind = 0;      // its low four bits
    std::uint64_t undoNumber = 0;
    std::uint8_t undoNumberLength = 0;
    std::uint64_t undoNumberStart = 0;  // stream offsets
    std::uint64_t tableId = 0;
    std::uint8_t tableIdLength = 0;
    std::uint64_t tableIdStart = 0;
    std::uint64_t afterTableId = 0;
    std::uint64_t End() const { return bodyStart + bodyLength; }
};

// Reads an MLOG_UNDO_INSERT record whose type byte lies at stream offset s.
// True when the bytes there have its form: space 0, a page number other than
// 0, a length that holds the undo record's head, a kind of 11 to 14, and (for
// an insert) key fields that fill the record exactly, (for the others) valid
// info bits and a first key field inside it. `kindKnown` is false, with the
// head read, for a type byte of kind 11 with flags that no insert carries:
// such a record is counted, not kept, and the walk does not step over it.
bool ParseUndoInsertRecord(RedoLogStream& stream, std::uint64_t s, UndoRecordHead& head,
                           bool& kindKnown);

// What an undo record of the dictionary's table of tables (SYS_TABLES) says:
// the row's name ('db/table' as stored), and the row's table id where the
// record holds it: the old id for an update that changed ID (a TRUNCATE), the
// id of a delete-marked row (a DROP, or the first half of a RENAME).
struct DictionaryRow {
    std::string name;
    bool haveOldId = false;
    std::uint64_t oldId = 0;
};
bool ReadDictionaryRow(RedoLogStream& stream, const UndoRecordHead& head, DictionaryRow& row);
