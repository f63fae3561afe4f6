// The undo records of changes to existing rows, read exactly: updates of a
// row (kind 12), updates of a delete-marked row that an insert re-uses (kind
// 13) and delete marks (kind 14). Behind the head that the scanner reads
// (type_cmpl, undo_no, table_id) such a record holds
//
//   info bits (1) | DB_TRX_ID, DB_ROLL_PTR (compressed 64-bit each)
//   | the key fields of the clustered index (compressed length, bytes each)
//   | updates only: the old values of the changed fields:
//       count (compressed), then per field: its number in the clustered
//       index (compressed), its length (compressed: 0xFFFFFFFF for NULL,
//       from 0xFFFFBFFF on an off-page value) and its bytes
//   | when the change may touch an ordering field (delete marks, and updates
//     without "no ordering change" in their compiler info): a 2-byte length
//     of this part, counting itself, then the ordering fields
//
// The field numbers are positions in the clustered index: the key fields
// (or the 6-byte row id of a table without a key), DB_TRX_ID, DB_ROLL_PTR,
// then the other columns in table order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "redo/redo_undo_record.h"

// An off-page old value's length mark: lengths from here on are off-page.
inline constexpr std::uint32_t kExternStorageField = 0xFFFFFFFFu - 16384;
inline constexpr std::uint32_t kUndoSqlNull = 0xFFFFFFFFu;

struct UpdateUndoField {
    std::uint32_t fieldNo = 0;
    bool null = false;
    bool external = false;  // kept off-page: bytes are the local part and the reference
    std::string bytes;
};

struct UpdateUndoRecord {
    std::uint8_t kind = 0;
    std::uint8_t compilerInfo = 0;  // bit 0: no ordering field changes; bit 1: no size changes
    bool offPageFields = false;     // the 128 flag of type_cmpl
    std::uint8_t infoBits = 0;
    std::uint64_t trxId = 0;
    std::uint64_t rollPointer = 0;
    std::vector<std::string> keys;
    std::vector<UpdateUndoField> fields;  // the update vector (empty for a delete mark)
};

// Reads the undo record behind `head` with `keyFields` key fields. True when
// its parts end exactly at the record's logged length; else false with why.
bool ParseUpdateUndo(RedoLogStream& stream, const UndoRecordHead& head, std::size_t keyFields,
                     UpdateUndoRecord& out, std::string& why);

// A field number of the clustered index as a column of the redo column list
// (key columns first, then the others in table order): -1 for the row id of a
// table without a key, -2 for DB_TRX_ID and DB_ROLL_PTR, -3 past the table.
int ColumnOfField(std::uint32_t fieldNo, std::size_t keyColumns, std::size_t columnCount);
