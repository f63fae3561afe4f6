// The update path on logged updates written for the purpose: the forms no
// genuine log here has (NULL set and cleared, a field number above 127, a key
// of more than 127 bytes, an off-page old value, the row inserted in the
// other log file, a re-insert of a delete-marked row, a changed key), the
// update whose new values are not in the log, and what a delete after
// updates gives.
#include <gtest/gtest.h>

#include <functional>

#include "decode_env.h"
#include "output/output_rows.h"
#include "redo/redo_value_format.h"

namespace {

constexpr std::uint64_t kTableId = 42;
const Bytes kTrxId = BigEndian(0x0501, 6);
// An insert's roll pointer: its undo record on page 5 (where UndoLogRecord puts it).
const Bytes kRollPtr = Join({{0x80}, BigEndian(5, 4), BigEndian(0x0110, 2)});
constexpr std::uint16_t kTrxWord = 6 | kNotNull;
constexpr std::uint16_t kRollWord = 7 | kNotNull;
// Update undo types: kind 12 with "no ordering change" (16) and "no size
// change" (32) as the server writes them for an in-place update, and for a
// change of size.
constexpr std::uint8_t kInPlaceType = 12 | 16 | 32;
constexpr std::uint8_t kSizeChangeType = 12 | 16;

Bytes Int4(std::int32_t v) {
    return BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4);
}
std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

using Texts = std::vector<std::string>;

// id INT key, name VARCHAR(20), n INT NULL: fields id, DB_TRX_ID,
// DB_ROLL_PTR, name (3), n (4).
struct Orders {
    std::unique_ptr<TableInfo> table = MakeTable({{"id", "int", 3, 11, 0, false, 4},
                                                  {"name", "varchar", 15, 20, 0, false, 20},
                                                  {"n", "int", 3, 11, 0, true, 4}},
                                                 1, kTableId);
    std::vector<std::uint16_t> words = {4 | kNotNull, kTrxWord, kRollWord, 0 | kNotNull, 4};
    TestRecord Row(std::int32_t id, const std::string& name, std::optional<std::int32_t> n) const {
        return CompactRecord(words, {{Int4(id)},
                                     {kTrxId},
                                     {kRollPtr},
                                     {Text(name)},
                                     n ? TestField{Int4(*n)} : TestField{}});
    }
    Bytes Insert(std::int32_t id, const std::string& name, std::optional<std::int32_t> n) const {
        return Join({UndoLogRecord(InsertUndo(3, kTableId, {Str(Int4(id))})),
                     PageInsert(words, 1, Row(id, name, n), true, 0)});
    }
    // The new version of a row as the page insert after its update's undo
    // record: its roll pointer names the update undo record.
    Bytes NewVersion(std::int32_t id, const std::string& name,
                     std::optional<std::int32_t> n) const {
        const Bytes roll = Join({{0x01}, BigEndian(5, 4), BigEndian(0x0200, 2)});
        return PageInsert(words, 1,
                          CompactRecord(words, {{Int4(id)},
                                                {kTrxId},
                                                {roll},
                                                {Text(name)},
                                                n ? TestField{Int4(*n)} : TestField{}}),
                          true, 0);
    }
    Bytes Update(std::uint8_t type, std::int32_t id, const std::vector<UpdateField>& old,
                 const Bytes& operation) const {
        return Join(
            {UndoLogRecord(UpdateUndo(type, 4, kTableId, {Str(Int4(id))}, old)), operation});
    }
    Bytes Delete(std::int32_t id) const {
        return UndoLogRecord(ModifyUndo(14, 6, kTableId, 0x502, Str(Int4(id)), {0x00, 0x02, 0x00}));
    }
};

// The values of a decoded record, NULL as "NULL", unknown values as "?".
Texts Shown(const std::vector<std::string>& values, const std::vector<bool>& known) {
    Texts out;
    for (std::size_t c = 0; c < values.size(); ++c)
        out.push_back(c < known.size() && !known[c] ? "?" : values[c]);
    return out;
}

struct UpdateCase {
    const char* name;
    std::function<std::vector<Bytes>(const Orders&)> records;  // in log order
    std::size_t update;                                        // the record checked
    bool decoded;
    Texts after, before;
    std::vector<std::size_t> changed;
    // The delete at the end (the last record), when there is one.
    Texts deleted;
};

std::vector<UpdateCase> UpdateCases() {
    const UpdateField oldN50{4, Int4(50)};
    return {
        {"in place",
         [=](const Orders& o) {
             return std::vector<Bytes>{
                 o.Insert(5, "echo", 50),
                 o.Update(kInPlaceType, 5, {oldN50}, InPlaceUpdate(o.words, 1, {{4, Int4(60)}})),
                 o.Delete(5)};
         },
         1,
         true,
         {"5", "echo", "60"},
         {"5", "echo", "50"},
         {2},
         {"5", "echo", "60"}},
        {"NULL set by a new version of the record",
         [=](const Orders& o) {
             return std::vector<Bytes>{
                 o.Insert(5, "echo", 50),
                 o.Update(kSizeChangeType, 5, {oldN50}, o.NewVersion(5, "echo", std::nullopt)),
                 o.Delete(5)};
         },
         1,
         true,
         {"5", "echo", "NULL"},
         {"5", "echo", "50"},
         {2},
         {"5", "echo", "NULL"}},
        {"NULL cleared in place, a longer name in a new version",
         [=](const Orders& o) {
             return std::vector<Bytes>{
                 o.Insert(5, "echo", std::nullopt),
                 o.Update(kInPlaceType, 5, {{4, std::nullopt}},
                          InPlaceUpdate(o.words, 1, {{4, Int4(7)}})),
                 o.Update(kSizeChangeType, 5, {{3, Text("echo")}}, o.NewVersion(5, "foxtrot", 7)),
                 o.Delete(5)};
         },
         1,
         true,
         {"5", "echo", "7"},
         {"5", "echo", "NULL"},
         {2},
         {"5", "foxtrot", "7"}},
        {"chained in place, the row inserted before the log",
         [=](const Orders& o) {
             return std::vector<Bytes>{
                 o.Update(kInPlaceType, 5, {oldN50}, InPlaceUpdate(o.words, 1, {{4, Int4(51)}})),
                 o.Update(kInPlaceType, 5, {{4, Int4(51)}},
                          InPlaceUpdate(o.words, 1, {{4, Int4(52)}})),
                 o.Delete(5)};
         },
         1,
         true,
         {"5", "?", "52"},
         {"5", "?", "51"},
         {2},
         {}},
        {"new values not in the log",
         [=](const Orders& o) {
             return std::vector<Bytes>{o.Insert(5, "echo", 50),
                                       o.Update(kInPlaceType, 5, {oldN50}, {}), o.Delete(5)};
         },
         1,
         false,
         {"5", "echo", "?"},
         {"5", "echo", "50"},
         {2},
         {}},
        {"an in-place update of other fields is not taken",
         [=](const Orders& o) {
             return std::vector<Bytes>{o.Insert(5, "echo", 50),
                                       o.Update(kInPlaceType, 5, {oldN50},
                                                InPlaceUpdate(o.words, 1, {{3, Text("golf")}})),
                                       o.Delete(5)};
         },
         1,
         false,
         {"5", "echo", "?"},
         {"5", "echo", "50"},
         {2},
         {}},
        {"an in-place update of another undo page is not taken",
         [=](const Orders& o) {
             return std::vector<Bytes>{
                 o.Insert(5, "echo", 50),
                 o.Update(kInPlaceType, 5, {oldN50}, InPlaceUpdate(o.words, 1, {{4, Int4(60)}}, 6)),
                 o.Delete(5)};
         },
         1,
         false,
         {"5", "echo", "?"},
         {"5", "echo", "50"},
         {2},
         {}},
        {"a re-insert of a delete-marked row",
         [=](const Orders& o) {
             return std::vector<Bytes>{
                 o.Insert(5, "echo", 50), o.Delete(5),
                 o.Update(13 | 16 | 32, 5, {{3, Text("echo")}, oldN50},
                          InPlaceUpdate(o.words, 1, {{3, Text("golf")}, {4, Int4(51)}}))};
         },
         2,
         true,
         {"5", "golf", "51"},
         {"5", "echo", "50"},
         {1, 2},
         {}},
        {"a re-insert of a delete-marked row as it was (the server's statistics tables)",
         [=](const Orders& o) {
             return std::vector<Bytes>{o.Insert(5, "echo", 50), o.Delete(5),
                                       o.Update(13 | 16 | 32, 5, {}, {})};
         },
         2,
         true,
         {"5", "echo", "50"},
         {"5", "echo", "50"},
         {},
         {}},
        {"a changed key: the old row deleted, the new one inserted",
         [=](const Orders& o) {
             return std::vector<Bytes>{o.Insert(5, "echo", 50), o.Insert(6, "echo", 50),
                                       o.Delete(5)};
         },
         1,
         true,
         {"6", "echo", "50"},
         {},
         {},
         {"5", "echo", "50"}},
    };
}

TEST(RedoDecodeUpdates, UpdatesGiveTheirPreviousAndNewValues) {
    for (const UpdateCase& c : UpdateCases()) {
        SCOPED_TRACE(c.name);
        Orders o;
        DecodeRun run(32);
        std::uint64_t at = 40;
        for (const Bytes& b : c.records(o)) {
            run.AddRecord(*o.table, at, b);
            at += b.size() + 37;  // another mini-transaction's bytes between
        }
        ASSERT_TRUE(run.Write());
        const std::size_t n = o.table->redoRecords.size();
        // Walked in order, then each record alone on a fresh decoder.
        std::vector<DecodedRedoRecord> walked;
        for (std::size_t i = 0; i < n; ++i) walked.push_back(run.Decode(*o.table, i));
        for (std::size_t i = 0; i < n; ++i) {
            run.engine.redo.m_decoder->Forget();
            const DecodedRedoRecord alone = run.Decode(*o.table, i);
            EXPECT_EQ(alone.values, walked[i].values) << i;
            EXPECT_EQ(alone.beforeValues, walked[i].beforeValues) << i;
            EXPECT_EQ(alone.reason, walked[i].reason) << i;
        }
        const DecodedRedoRecord& u = walked[c.update];
        EXPECT_EQ(u.decoded, c.decoded) << u.reason;
        EXPECT_EQ(Shown(u.values, u.known), c.after);
        if (!c.before.empty()) {
            EXPECT_EQ(Shown(u.beforeValues, u.beforeKnown), c.before);
        }
        EXPECT_EQ(u.changedColumns, c.changed);
        EXPECT_FALSE(u.previousDiffers);
        if (!c.decoded && u.kind == RedoRecordKind::kUpdate) {
            EXPECT_EQ(u.reason, "the new values are not in the log");
        }
        const DecodedRedoRecord& last = walked.back();
        if (last.kind == RedoRecordKind::kDeleteMark) {
            EXPECT_EQ(last.decoded, !c.deleted.empty()) << last.reason;
            if (!c.deleted.empty()) {
                EXPECT_EQ(last.values, c.deleted);
            }
        }
    }
}

// A field number above 127 and a key of more than 127 bytes take two
// compressed bytes; an off-page old value is kept as such; the row's insert
// may lie in the other log file.
TEST(RedoDecodeUpdates, LongFormsAndTheOtherLogFile) {
    // 200 nullable TINYINT columns after a 200-byte VARCHAR key, and a BLOB.
    std::vector<TestColumn> columns = {{"code", "varchar", 15, 255, 0, false, 255}};
    std::vector<std::uint16_t> words = {0 | kNotNull, kTrxWord, kRollWord};
    const std::string key(200, 'k');
    std::vector<TestField> fields = {{Text(key)}, {kTrxId}, {kRollPtr}};
    for (int c = 0; c < 200; ++c) {
        columns.push_back({"c" + std::to_string(c), "tinyint", 1, 4, 0, true, 1});
        words.push_back(1);
        fields.push_back({Bytes{static_cast<std::uint8_t>(0x80 + c % 100)}});
    }
    columns.push_back({"doc", "blob", 252, 10, 0, true, 65535});
    words.push_back(kBig);
    fields.push_back({Bytes(20, 0x11), true});
    auto table = MakeTable(columns, 1, kTableId);
    const TestRecord row = CompactRecord(words, fields);
    // ib_logfile0 of 4 blocks: the insert at its start, the update in
    // ib_logfile1.
    DecodeRun run(4, 8);
    run.AddRecord(
        *table, 30,
        Join({UndoLogRecord(InsertUndo(3, kTableId, {key})), PageInsert(words, 1, row, true, 0)}));
    // Column c150 is field 3 + 150 = 153; the BLOB is field 203.
    const Bytes offPage = Join({Bytes(768, 'd'), Bytes(20, 0x11)});
    const Bytes update =
        Join({UndoLogRecord(UpdateUndo(kInPlaceType, 4, kTableId, {key},
                                       {{153, Bytes{0x80 + 50}}, {203, offPage, true}})),
              InPlaceUpdate(words, 1, {{153, Bytes{0x80 + 99}}, {203, std::nullopt}})});
    run.AddRecord(*table, 4 * 496 + 100, update);
    ASSERT_TRUE(run.Write());
    ASSERT_EQ(table->redoRecords.back().File(), 1);
    (void)run.Decode(*table, 0);
    const DecodedRedoRecord u = run.Decode(*table, 1);
    ASSERT_TRUE(u.decoded) << u.reason;
    EXPECT_EQ(u.changedColumns, (std::vector<std::size_t>{151, 201}));
    EXPECT_EQ(u.keyBytes, (std::vector<std::string>{key}));
    EXPECT_EQ(u.values[151], "99");
    EXPECT_EQ(u.beforeValues[151], "50");
    EXPECT_EQ(u.values[201], "NULL");
    EXPECT_EQ(u.beforeValues[201], kLargeDataText);
    EXPECT_TRUE(u.beforeOffPage[201]);
    EXPECT_EQ(u.values[1], "0");  // carried from the insert
    EXPECT_FALSE(u.previousDiffers);
}

// A damaged update undo record (cut short, or longer than its fields) names
// no row and says why; its bytes never run into the next record.
TEST(RedoDecodeUpdates, DamagedUndoRecordsSaySo) {
    Orders o;
    DecodeRun run(16);
    Bytes cut = UpdateUndo(kInPlaceType, 4, kTableId, {Str(Int4(5))}, {{4, Int4(50)}});
    cut.pop_back();
    Bytes longer = UpdateUndo(kInPlaceType, 4, kTableId, {Str(Int4(5))}, {{4, Int4(50)}});
    longer.push_back(0x00);
    Bytes beyond = UpdateUndo(kInPlaceType, 4, kTableId, {Str(Int4(5))}, {{60, Int4(50)}});
    run.AddRecord(*o.table, 40, UndoLogRecord(cut));
    run.AddRecord(*o.table, 240, UndoLogRecord(longer));
    run.AddRecord(*o.table, 440, UndoLogRecord(beyond));
    ASSERT_TRUE(run.Write());
    for (std::size_t i = 0; i < 3; ++i) {
        const DecodedRedoRecord r = run.Decode(*o.table, i);
        EXPECT_EQ(r.kind, RedoRecordKind::kUpdate) << i;
        EXPECT_FALSE(r.decoded) << i;
        EXPECT_FALSE(r.reason.empty()) << i;
    }
    EXPECT_EQ(run.Decode(*o.table, 2).reason,
              "the undo record names a field the table does not have");
}

// The statement of an update: the changed columns by every key column, or in
// a table without a key by every value the log gives and one row only.
TEST(RedoDecodeUpdates, TheUpdateStatementNamesTheChangedColumnsAndTheRow) {
    Orders o;
    DecodeRun run(16);
    run.AddRecord(*o.table, 40, o.Insert(5, "it's", 50));
    run.AddRecord(
        *o.table, 400,
        o.Update(kInPlaceType, 5, {{4, Int4(50)}}, InPlaceUpdate(o.words, 1, {{4, std::nullopt}})));
    ASSERT_TRUE(run.Write());
    run.app.redoTables.push_back(std::move(o.table));
    output::OutputTable table;
    output::OutputTransaction t;
    ASSERT_TRUE(output::ReadRedoTransaction(run.engine, 0, 1, table, t));
    EXPECT_EQ(t.verb, "update");
    EXPECT_EQ(t.statement, "update `orders` set `n` = NULL where `id` = 5 ; ");
    ASSERT_EQ(t.rows.size(), 1u);
    ASSERT_EQ(t.before.size(), 1u);
    EXPECT_TRUE(t.rows[0].cells[2].IsNull());
    EXPECT_EQ(t.before[0].cells[2].text, "50");
    EXPECT_EQ(t.before[0].cells[1].text, "it's");

    // Without a key: the row id is the key field; the row is named by its values.
    auto keyless =
        MakeTable({{"name", "varchar", 15, 20, 0, false, 20}, {"n", "int", 3, 11, 0, true, 4}}, 0,
                  kTableId + 1);
    const std::vector<std::uint16_t> words = {6 | kNotNull, kTrxWord, kRollWord, 0 | kNotNull, 4};
    const Bytes rowId = BigEndian(0x201, 6);
    DecodeRun run2(16);
    run2.AddRecord(
        *keyless, 40,
        Join({UndoLogRecord(InsertUndo(3, kTableId + 1, {Str(rowId)})),
              PageInsert(
                  words, 1,
                  CompactRecord(words, {{rowId}, {kTrxId}, {kRollPtr}, {Text("a`b")}, {Int4(1)}}),
                  true, 0)}));
    run2.AddRecord(*keyless, 400,
                   Join({UndoLogRecord(UpdateUndo(kInPlaceType, 4, kTableId + 1, {Str(rowId)},
                                                  {{4, Int4(1)}})),
                         InPlaceUpdate(words, 1, {{4, Int4(2)}})}));
    ASSERT_TRUE(run2.Write());
    run2.app.redoTables.push_back(std::move(keyless));
    ASSERT_TRUE(output::ReadRedoTransaction(run2.engine, 0, 1, table, t));
    EXPECT_EQ(t.statement,
              "update `orders` set `n` = 2 where `name` = 'a`b' and `n` = 1 limit 1 ; ");
}

// Redo records carry no time: a save with a date range keeps every one of
// them, updates and inserts alike.
TEST(RedoDecodeUpdates, ADateRangeKeepsEveryRedoRecord) {
    Orders o;
    DecodeRun run(16);
    run.AddRecord(*o.table, 40, o.Insert(5, "echo", 50));
    run.AddRecord(
        *o.table, 400,
        o.Update(kInPlaceType, 5, {{4, Int4(50)}}, InPlaceUpdate(o.words, 1, {{4, Int4(60)}})));
    ASSERT_TRUE(run.Write());
    run.app.redoTables.push_back(std::move(o.table));
    output::TransactionFilter filter;
    filter.all = false;
    filter.dateRange = true;
    filter.dateFrom = "01/01/2030";
    filter.dateTo = "01/02/2030";
    std::vector<std::string> verbs;
    ASSERT_TRUE(output::WalkDecodedRedoRows(
        run.engine, 0, filter, [&](const output::OutputTable&, const output::OutputTransaction& t) {
            verbs.push_back(t.verb);
            return true;
        }));
    EXPECT_EQ(verbs, (std::vector<std::string>{"insert", "update"}));
}

}  // namespace
