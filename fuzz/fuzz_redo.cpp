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
#include "redo/redo_scan_job.h"
#include "schema/table_info.h"

namespace fuzz {

namespace {

constexpr std::size_t kMostBlocks = 64;
constexpr std::uint64_t kTableId = 42;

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
    const std::size_t dataBytes = std::min(size - kProgram, kMostBlocks * kRedoBlockData);
    const std::size_t blocks =
        std::max<std::size_t>(1, (dataBytes + kRedoBlockData - 1) / kRedoBlockData);
    const std::vector<std::uint8_t> file = RedoLogFile(data + kProgram, dataBytes, blocks);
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
            ((std::size_t{data[2 * r]} << 8) | data[2 * r + 1]) % (blocks * kRedoBlockData);
        table.redoRecords.emplace_back(0, RedoFilePlace(s), 0);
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

namespace fuzz {

namespace {

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

bool SameMap(const RedoLogMap& a, const RedoLogMap& b) {
    if (a.blockCount != b.blockCount || a.firstNumber != b.firstNumber || a.size != b.size ||
        a.damaged != b.damaged || a.wrapsBack != b.wrapsBack ||
        a.segments.size() != b.segments.size())
        return false;
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
        const RedoLogSegment &x = a.segments[i], &y = b.segments[i];
        if (x.file != y.file || x.firstBlock != y.firstBlock || x.count != y.count ||
            x.firstInLog != y.firstInLog)
            return false;
    }
    return true;
}

}  // namespace

// Byte 0: the log's length (3 MB and up) and whether it is split over both
// files; bytes 1..32: eight changes to the blocks' numbers (4 bytes each: a
// kind, a block, a value); the rest: the blocks' data, over and over. The
// log measured from the ends of its stretches of blocks, read through and
// checked as the scan does it, must come out as measuring every block; a
// difference stops the run. Then the folder is scanned.
int FuzzRedoMeasure(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kProgram = 1 + 8 * 4;
    if (size < kProgram) return 0;
    const std::size_t blocks = 3 * 2048 + (std::size_t{data[0]} >> 1) * 16;
    std::vector<std::uint32_t> numbers(blocks);
    for (std::size_t k = 0; k < blocks; ++k) numbers[k] = static_cast<std::uint32_t>(k + 1);
    for (std::size_t e = 0; e < 8; ++e) {
        const std::uint8_t* c = data + 1 + 4 * e;
        const std::size_t at = ((std::size_t{c[1]} << 8) | c[2]) * 7 % blocks;
        switch (c[0] % 4) {
            case 0:  // one block unnumbered or out of place
                numbers[at] = c[3];
                break;
            case 1:  // an older run from here on
                for (std::size_t k = at; k < blocks; ++k)
                    numbers[k] = static_cast<std::uint32_t>(1000000 + c[3] * 4096 + k - at);
                break;
            case 2:  // a block of another place of the run
                numbers[at] = static_cast<std::uint32_t>(at + 1 + c[3] * 7);
                break;
            default:  // a stretch unnumbered
                for (std::size_t k = at; k < std::min(blocks, at + c[3]); ++k) numbers[k] = 0;
                break;
        }
    }
    const std::uint8_t* bytes = data + kProgram;
    const std::size_t byteCount = size - kProgram;
    const bool split = (data[0] & 1) != 0;
    const std::size_t inFirst = split ? blocks / 2 : blocks;
    const fs::path folder = ScratchFolder() / "redo_measure";
    ResetFolder(folder);
    for (int f = 0; f < 2; ++f) {
        const std::size_t from = f == 0 ? 0 : inFirst, to = f == 0 ? inFirst : blocks;
        std::vector<std::uint8_t> file(2048 + (to - from) * 512, 0);
        for (std::size_t k = from; k < to; ++k) {
            std::uint8_t* b = file.data() + 2048 + (k - from) * 512;
            Put32(b, numbers[k]);
            b[4] = 0x02;  // data length 512: a full block
            for (std::size_t i = 0; i < kRedoBlockData && byteCount > 0; ++i)
                b[12 + i] = bytes[(k * kRedoBlockData + i) % byteCount];
            Put32(b + 508, RedoBlockCrc32c(b, 508));
        }
        WriteFile(folder / ("ib_logfile" + std::to_string(f)), file.data(), file.size());
    }

    std::string problem;
    RedoLogStream every, taken;
    if (!every.Open(folder, problem)) return 0;
    if (!taken.OpenTakingRuns(folder, problem)) __builtin_trap();
    for (std::uint64_t s = 0, n = 0; s < taken.Size(); s += n)
        if (taken.Span(s, n) == nullptr) __builtin_trap();
    if (!taken.MeasureHolds() && !taken.Open(folder, problem)) __builtin_trap();
    if (!SameMap(taken.Measured(), every.Measured())) __builtin_trap();

    Engine e;
    e.app.dataFolder = folder;
    e.app.chosenKinds = {1, 0, 0};
    ScanRedoLog(*e.engine, folder / "ib_logfile0");
    if (e.engine->redo.m_logMap && !SameMap(*e.engine->redo.m_logMap, every.Measured()))
        __builtin_trap();
    return 0;
}

}  // namespace fuzz
