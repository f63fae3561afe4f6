/*
 * Builds tables, records and log bytes in memory and runs them through the engine's own decoder.
 * CompactRecord lays out a row from field words and values, and PageInsert wraps that row in a log
 * entry that repeats the same words, so both calls need the same list. A DecodeRun then takes the
 * calls in order: AddRecord for each record, Write once they are all placed, Decode by index in
 * the table's redoRecords.
 */
#include "decode_env.h"

#include <gtest/gtest.h>

std::unique_ptr<TableInfo> MakeTable(const std::vector<TestColumn>& columns, std::size_t keyColumns,
                                     std::uint64_t tableId) {
    auto t = std::make_unique<TableInfo>();
    t->databaseName = "shop";
    t->tableName = "orders";
    t->tableId = tableId;
    std::size_t position = 0;
    for (const TestColumn& c : columns) {
        ColumnInfo& col = t->AddColumnInfo();
        col.name = c.name;
        col.typeName = c.type;
        col.typeCode = c.code;
        col.length = c.length;
        col.scale = c.scale;
        col.nullText = c.nullable ? "NULL" : "NOT NULL";
        col.storedLength = c.storedLength;
        col.characterSet = 8;
        // Keeps the address of the column AddColumnInfo returned, so columns must stay in place
        // while later ones are added.
        t->columnArray.push_back(&col);
        if (c.nullable) ++t->nullableColumnCount;
        // Positions count from 1: with keyColumns 2, columns 1 and 2 each get a key entry with
        // partCount 2; with 0 the table has no key.
        if (++position <= keyColumns) {
            KeysInformation k;
            k.kind = "Primary Key";
            k.columnNumber = static_cast<std::uint8_t>(position);
            k.fieldNumber = static_cast<std::uint16_t>(position);
            k.partCount = static_cast<std::uint8_t>(keyColumns);
            t->keys.push_back(k);
        }
    }
    t->columnCount = static_cast<std::uint16_t>(columns.size());
    return t;
}

// Needs a word for each field, as words is indexed by field number. Value sizes are not checked
// against fixed-length words.
TestRecord CompactRecord(const std::vector<std::uint16_t>& words,
                         const std::vector<TestField>& fields) {
    // The extra bytes as read backwards from the header: null bits, then the
    // lengths of the variable fields in field order.
    std::vector<std::uint8_t> nullBits;
    std::vector<std::uint8_t> lengths;
    Bytes data;
    std::size_t nullable = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::uint16_t w = words[i];
        const TestField& f = fields[i];
        if ((w & kNotNull) == 0) {
            // Every eighth nullable field opens a new byte: the ninth, with nullable at 8, takes
            // bit 0 of the second.
            if (nullable % 8 == 0) nullBits.push_back(0);
            if (!f.value) nullBits.back() |= static_cast<std::uint8_t>(1u << (nullable % 8));
            ++nullable;
        }
        if (!f.value) continue;
        const std::size_t n = f.value->size();
        const std::uint16_t fixed = w & 0x7FFF;
        if (fixed == 0 || fixed == 0x7FFF) {
            // Two length bytes leave six bits for the high part, so n must stay below 16384. A
            // length of 300 gives 0x81, then 0x2C.
            if (fixed == 0x7FFF && (n > 127 || f.offPage)) {
                lengths.push_back(
                    static_cast<std::uint8_t>(0x80 | (f.offPage ? 0x40 : 0) | (n >> 8)));
                lengths.push_back(static_cast<std::uint8_t>(n));
            } else {
                lengths.push_back(static_cast<std::uint8_t>(n));
            }
        }
        data.insert(data.end(), f.value->begin(), f.value->end());
    }
    std::vector<std::uint8_t> backwards = nullBits;
    backwards.insert(backwards.end(), lengths.begin(), lengths.end());
    TestRecord r;
    // Reversing puts the null bits next to the header and the first field's length nearest to
    // them.
    r.bytes.assign(backwards.rbegin(), backwards.rend());
    const Bytes header = {0x00, 0x00, 0x10, 0x00, 0x00};
    r.bytes.insert(r.bytes.end(), header.begin(), header.end());
    r.extraSize = r.bytes.size();
    r.bytes.insert(r.bytes.end(), data.begin(), data.end());
    return r;
}

Bytes PageInsert(const std::vector<std::uint16_t>& words, std::uint16_t uniqueCount,
                 const TestRecord& record, bool extraInfo, std::size_t mismatch, std::uint8_t type,
                 std::uint32_t page) {
    Bytes out = Join({{type},
                      Compressed(0),
                      Compressed(page),
                      BigEndian(words.size(), 2),
                      BigEndian(uniqueCount, 2)});
    for (std::uint16_t w : words) out = Join({out, BigEndian(w, 2)});
    const std::size_t logged = record.bytes.size() - mismatch;
    // The low bit of the logged size flags the extra info: 40 bytes give 81 with it, 80 without. A
    // mismatch above the record's size would wrap the subtraction.
    out = Join({out, BigEndian(0x63, 2),
                Compressed(static_cast<std::uint32_t>(2 * logged + (extraInfo ? 1 : 0)))});
    if (extraInfo)
        out = Join({out,
                    {0x00},
                    Compressed(static_cast<std::uint32_t>(record.extraSize)),
                    Compressed(static_cast<std::uint32_t>(mismatch))});
    out.insert(out.end(), record.bytes.begin() + static_cast<std::ptrdiff_t>(mismatch),
               record.bytes.end());
    return out;
}

DecodeRun::DecodeRun(std::size_t blocks) : log(blocks) {
    engine.m_mainWindow = &frame;
    engine.redo.m_logFolder = folder_.Path();
}

// A failed ASSERT leaves only this function, so the record is not listed and later ones take lower
// indexes.
void DecodeRun::AddRecord(TableInfo& table, std::uint64_t at, const Bytes& bytes) {
    ASSERT_TRUE(log.Put(at, bytes));
    RedoLogWriter::Place place;
    ASSERT_TRUE(log.Locate(at, place));
    table.redoRecords.emplace_back(place.file, static_cast<std::uint64_t>(place.position), 0);
}

bool DecodeRun::Write() {
    // Dropped so that a decoder used before this call cannot carry state over to the new log.
    engine.redo.m_decoder.reset();
    return log.Write(folder_.Path());
}

DecodedRedoRecord DecodeRun::Decode(TableInfo& table, std::size_t index) {
    DecodedRedoRecord r;
    ReadLoggedRecord(engine, table, index, r);
    return r;
}
