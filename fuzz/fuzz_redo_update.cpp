// The update path of the redo record decoder: a log of one insert, an update
// undo record whose body after its head comes from the input, the page
// operation after it (an in-place update or a page insert, its bytes from the
// input), and a delete of the row; the three records are decoded in order,
// then each alone.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "redo/redo_log_stream.h"
#include "redo/redo_record_decoder.h"
#include "schema/table_info.h"

namespace fuzz {

namespace {

constexpr std::uint64_t kTableId = 42;
using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& b, std::initializer_list<std::uint8_t> bytes) {
    b.insert(b.end(), bytes);
}

// id INT key, name VARCHAR(300), n INT NULL: fields id, DB_TRX_ID,
// DB_ROLL_PTR, name, n.
void AddColumns(TableInfo& t) {
    const char* names[] = {"id", "name", "n"};
    for (int c = 0; c < 3; ++c) {
        ColumnInfo& col = t.AddColumnInfo();
        col.name = names[c];
        col.typeName = c == 1 ? "varchar" : "int";
        col.typeCode = c == 1 ? 15 : 3;
        col.length = c == 1 ? 300 : 11;
        col.nullText = c == 2 ? "NULL" : "NOT NULL";
        col.storedLength = c == 1 ? 300 : 4;
        t.columnArray.push_back(&col);
    }
    t.nullableColumnCount = 1;
    KeysInformation k;
    k.kind = "Primary Key";
    k.columnNumber = 1;
    k.fieldNumber = 1;
    k.partCount = 1;
    t.keys.push_back(k);
    t.columnCount = 3;
}

// An MLOG_UNDO_INSERT record on undo page 5 around `undo`.
void UndoRecord(Bytes& log, const Bytes& undo) {
    Append(log, {0x94, 0x00, 0x05, static_cast<std::uint8_t>(undo.size() >> 8),
                 static_cast<std::uint8_t>(undo.size())});
    log.insert(log.end(), undo.begin(), undo.end());
}

}  // namespace

// Byte 0: the update's type (low bits 12 or 13 kept, with its flags); byte 1:
// the length of its body from the input; byte 2: the page operation's type
// (odd: in place, even: page insert); then the body, then the page
// operation's bytes.
int FuzzRedoUpdate(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t bodyLength = std::min<std::size_t>(data[1], size - 3);
    const std::uint8_t* body = data + 3;
    const std::uint8_t* operation = body + bodyLength;
    const std::size_t operationLength =
        std::min<std::size_t>(size - 3 - bodyLength, 8 * kRedoBlockData);

    Bytes log(40, 0);
    std::vector<std::uint64_t> places;
    // The insert of row 5: undo record, then the whole record.
    places.push_back(log.size());
    UndoRecord(log, {11, 0x01, kTableId, 0x04, 0x80, 0x00, 0x00, 0x05});
    const Bytes record = {0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00,  // length, null bits, header
                          0x80, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01,  // id, trx
                          0x80, 0x00, 0x00, 0x00, 0x05, 0x01, 0x10,  // roll pointer
                          'e',  'c',  'h',  'o',  0x80, 0x00, 0x00, 0x32};
    Append(log, {0xA6, 0x00, 0x07, 0x00, 0x05,
                 0x00, 0x01, 0x80, 0x04, 0x80,
                 0x06, 0x80, 0x07, 0xFF, 0xFF,
                 0x00, 0x04, 0x00, 0x63, static_cast<std::uint8_t>(2 * record.size() + 1),
                 0x00, 0x07, 0x00});
    log.insert(log.end(), record.begin(), record.end());
    Append(log, {0, 0, 0, 0, 0});
    // The update: its head, then the input's body; then its page operation.
    places.push_back(log.size());
    Bytes undo = {static_cast<std::uint8_t>((data[0] & 0xF0) | (12 + (data[0] & 1))), 0x02,
                  kTableId};
    undo.insert(undo.end(), body, body + bodyLength);
    UndoRecord(log, undo);
    log.push_back((data[2] & 1) != 0 ? 0xA9 : 0xA6);
    log.insert(log.end(), operation, operation + operationLength);
    // The delete of row 5.
    places.push_back(log.size());
    UndoRecord(log, {14,   0x03, kTableId, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x00, 0x00,
                     0x00, 0x02, 0x00,     0x04, 0x80, 0x00, 0x00, 0x05, 0x00, 0x02});

    const std::size_t blocks = (log.size() + kRedoBlockData - 1) / kRedoBlockData + 1;
    const Bytes file = RedoLogFile(log.data(), log.size(), blocks);
    Engine e;
    const fs::path folder = ScratchFolder() / "redo_update";
    ResetFolder(folder);
    WriteFile(folder / "ib_logfile0", file.data(), file.size());
    TableInfo table;
    table.databaseName = "shop";
    table.tableName = "orders";
    table.tableId = kTableId;
    AddColumns(table);
    for (const std::uint64_t s : places) {
        table.redoRecords.emplace_back(0, RedoFilePlace(s), 0);
    }
    e.engine->redo.m_logFolder = folder;
    for (std::size_t r = 0; r < places.size(); ++r) {
        DecodedRedoRecord out;
        (void)ReadLoggedRecord(*e.engine, table, r, out);
    }
    for (std::size_t r = places.size(); r-- > 0;) {
        if (e.engine->redo.m_decoder) e.engine->redo.m_decoder->Forget();
        DecodedRedoRecord out;
        (void)ReadLoggedRecord(*e.engine, table, r, out);
    }
    e.engine->m_currentTable = nullptr;
    return 0;
}

}  // namespace fuzz
