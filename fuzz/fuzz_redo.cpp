// The redo record decoder: the input is the data of a redo log's blocks,
// written as a whole log (numbered blocks with their checksums), and the
// records of a table of every kind of column are re-read at places the
// input's first bytes choose.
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

constexpr std::size_t kBlockData = 496;
constexpr std::size_t kMostBlocks = 64;
constexpr std::uint64_t kTableId = 42;

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// id INT primary key, name VARCHAR(300), n INT NULL, doc BLOB NULL, d DECIMAL(30,2).
void AddColumns(TableInfo& t) {
    struct Column {
        const char* name;
        const char* type;
        std::uint8_t code;
        std::uint16_t length, scale;
        bool nullable;
        std::uint32_t stored;
    };
    const Column columns[] = {{"id", "int", 3, 11, 0, false, 4},
                              {"name", "varchar", 15, 300, 0, false, 300},
                              {"n", "int", 3, 11, 0, true, 4},
                              {"doc", "blob", 252, 10, 0, true, 65535},
                              {"d", "decimal", 246, 30, 2, true, 14}};
    for (const Column& c : columns) {
        ColumnInfo& col = t.AddColumnInfo();
        col.name = c.name;
        col.typeName = c.type;
        col.typeCode = c.code;
        col.length = c.length;
        col.scale = c.scale;
        col.nullText = c.nullable ? "NULL" : "NOT NULL";
        col.storedLength = c.stored;
        t.columnArray.push_back(&col);
        if (c.nullable) ++t.nullableColumnCount;
    }
    KeysInformation k;
    k.kind = "Primary Key";
    k.columnNumber = 1;
    k.fieldNumber = 1;
    k.partCount = 1;
    t.keys.push_back(k);
    t.columnCount = 5;
}

}  // namespace

// Bytes 0..15: eight record places (2 bytes each, stream offsets); the rest:
// the log's data bytes.
int FuzzRedoDecode(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kProgram = 16;
    if (size < kProgram) return 0;
    const std::size_t dataBytes = std::min(size - kProgram, kMostBlocks * kBlockData);
    const std::size_t blocks = std::max<std::size_t>(1, (dataBytes + kBlockData - 1) / kBlockData);
    std::vector<std::uint8_t> file(2048 + blocks * 512, 0);
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t at = 2048 + k * 512;
        Put32(file, at, static_cast<std::uint32_t>(k + 1));
        file[at + 4] = 0x02;  // data length 512: a full block
        const std::size_t from = k * kBlockData;
        if (from < dataBytes)
            std::copy_n(data + kProgram + from, std::min(kBlockData, dataBytes - from),
                        file.begin() + static_cast<std::ptrdiff_t>(at + 12));
        Put32(file, at + 508, RedoBlockCrc32c(file.data() + at, 508));
    }
    Engine e;
    const fs::path folder = ScratchFolder() / "redo_decode";
    ResetFolder(folder);
    WriteFile(folder / "ib_logfile0", file.data(), file.size());
    TableInfo table;
    table.databaseName = "shop";
    table.tableName = "orders";
    table.tableId = kTableId;
    AddColumns(table);
    for (std::size_t r = 0; r < 8; ++r) {
        const std::size_t s =
            ((std::size_t{data[2 * r]} << 8) | data[2 * r + 1]) % (blocks * kBlockData);
        table.redoRecords.emplace_back(0, 2048 + (s / kBlockData) * 512 + 12 + s % kBlockData, 0);
    }
    e.engine->redo.m_logFolder = folder;
    for (std::size_t r = 0; r < 8; ++r) {
        DecodedRedoRecord out;
        (void)ReadLoggedRecord(*e.engine, table, r, out);
    }
    // Read again alone, in reverse.
    for (std::size_t r = 8; r-- > 0;) {
        if (e.engine->redo.m_decoder) e.engine->redo.m_decoder->Forget();
        DecodedRedoRecord out;
        (void)ReadLoggedRecord(*e.engine, table, r, out);
    }
    e.engine->m_currentTable = nullptr;
    return 0;
}

}  // namespace fuzz
