// The record decoder on logged inserts written for the purpose: the forms no
// genuine log here has (long key values, wide DECIMAL keys, two-byte lengths,
// off-page fields, hundreds of nullable columns, an extra size past 127), rows
// that share their first bytes with the row before them, records across a
// block end at every offset, and records it must refuse.
#include <gtest/gtest.h>

#include "decode_env.h"
#include "redo/redo_value_format.h"

namespace {

constexpr std::uint64_t kTableId = 42;
const Bytes kTrxId = BigEndian(0x0501, 6);
// An insert's roll pointer: its undo record on page 5 (where UndoLogRecord puts it).
const Bytes kRollPtr = Join({{0x80}, BigEndian(5, 4), BigEndian(0x0110, 2)});
constexpr std::uint16_t kTrxWord = 6 | kNotNull;
constexpr std::uint16_t kRollWord = 7 | kNotNull;

Bytes Int4(std::int32_t v) {
    return BigEndian(static_cast<std::uint32_t>(v) ^ 0x80000000u, 4);
}

std::string Str(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

TestColumn IntColumn(const std::string& name, bool nullable = false) {
    return {name, "int", 3, 11, 0, nullable, 4};
}
TestColumn VarcharColumn(const std::string& name, std::uint16_t length, bool nullable = false) {
    return {name, "varchar", 15, length, 0, nullable, length};
}

// One logged insert: the table, the record's fields and words in record
// order, and the texts expected per column (key columns first).
struct FullCase {
    const char* name;
    std::vector<TestColumn> columns;
    std::size_t keyColumns;
    std::vector<std::uint16_t> words;
    std::vector<TestField> fields;
    std::vector<std::string> expected;
};

std::vector<FullCase> FullCases() {
    std::vector<FullCase> cases;
    cases.push_back({"plain row with a NULL",
                     {IntColumn("id"), VarcharColumn("name", 20, true), IntColumn("n", true)},
                     1,
                     {4 | kNotNull, kTrxWord, kRollWord, 0, 4},
                     {{Int4(7)}, {kTrxId}, {kRollPtr}, {Text("seven")}, {}},
                     {"7", "seven", "NULL"}});
    // A value over 127 bytes in a column of more than 255 takes two length bytes.
    const std::string longText(300, 'x');
    cases.push_back({"two-byte length",
                     {IntColumn("id"), VarcharColumn("body", 1000), IntColumn("n")},
                     1,
                     {4 | kNotNull, kTrxWord, kRollWord, kBig | kNotNull, 4 | kNotNull},
                     {{Int4(1)}, {kTrxId}, {kRollPtr}, {Text(longText)}, {Int4(-5)}},
                     {"1", longText, "-5"}});
    // An off-page value: its local bytes and the 20-byte reference.
    cases.push_back({"off-page field",
                     {IntColumn("id"), {"doc", "blob", 252, 10, 0, false, 65535}, IntColumn("n")},
                     1,
                     {4 | kNotNull, kTrxWord, kRollWord, kBig | kNotNull, 4 | kNotNull},
                     {{Int4(2)}, {kTrxId}, {kRollPtr}, {Bytes(20, 0x11), true}, {Int4(3)}},
                     {"2", kLargeDataText, "3"}});
    // A key value of 200 bytes: its length in the undo record takes two bytes.
    const std::string longKey(200, 'k');
    cases.push_back({"key of 200 bytes",
                     {VarcharColumn("code", 255), IntColumn("n")},
                     1,
                     {0 | kNotNull, kTrxWord, kRollWord, 4 | kNotNull},
                     {{Text(longKey)}, {kTrxId}, {kRollPtr}, {Int4(9)}},
                     {longKey, "9"}});
    // A DECIMAL(30,2) key: 14 bytes, more than any integer.
    const Bytes decimalOne =
        Join({{0x80}, BigEndian(0, 4), BigEndian(0, 4), BigEndian(1, 4), {0x00}});
    cases.push_back({"DECIMAL key",
                     {{"amount", "decimal", 246, 30, 2, false, 14}, IntColumn("n")},
                     1,
                     {14 | kNotNull, kTrxWord, kRollWord, 4 | kNotNull},
                     {{decimalOne}, {kTrxId}, {kRollPtr}, {Int4(4)}},
                     {"1.00", "4"}});
    // 1000 nullable columns: a null bitmap of 125 bytes, an extra size of 130
    // (two bytes compressed), null indexes past 255.
    FullCase wide{"1000 nullable columns",
                  {IntColumn("id")},
                  1,
                  {4 | kNotNull, kTrxWord, kRollWord},
                  {{Int4(1)}, {kTrxId}, {kRollPtr}},
                  {"1"}};
    for (int c = 0; c < 1000; ++c) {
        wide.columns.push_back({"c" + std::to_string(c), "tinyint", 1, 4, 0, true, 1});
        wide.words.push_back(1);
        const bool null = c % 3 == 0 || c == 999;
        wide.fields.push_back(null ? TestField{}
                                   : TestField{Bytes{static_cast<std::uint8_t>(0x80 + c % 100)}});
        wide.expected.push_back(null ? "NULL" : std::to_string(c % 100));
    }
    cases.push_back(wide);
    return cases;
}

TEST(RedoDecodeSynthetic, WholeRecordsDecodeByTheirLoggedDescription) {
    for (const FullCase& c : FullCases()) {
        SCOPED_TRACE(c.name);
        DecodeRun run(16);
        auto table = MakeTable(c.columns, c.keyColumns, kTableId);
        const TestRecord record = CompactRecord(c.words, c.fields);
        std::vector<std::string> keys;
        for (std::size_t k = 0; k < c.keyColumns; ++k) keys.push_back(Str(*c.fields[k].value));
        run.AddRecord(
            *table, 100,
            Join({UndoLogRecord(InsertUndo(3, kTableId, keys)),
                  PageInsert(c.words, static_cast<std::uint16_t>(c.keyColumns), record, true, 0)}));
        ASSERT_TRUE(run.Write());
        const DecodedRedoRecord r = run.Decode(*table, 0);
        EXPECT_EQ(r.kind, RedoRecordKind::kInsert);
        ASSERT_TRUE(r.decoded) << r.reason;
        EXPECT_EQ(r.values, c.expected);
        ASSERT_EQ(r.keyBytes.size(), c.keyColumns);
        for (std::size_t k = 0; k < c.keyColumns; ++k) {
            EXPECT_EQ(r.keyBytes[k], keys[k]);
            EXPECT_EQ(r.keyTexts[k], c.expected[k]);
        }
    }
}

// A table of (id INT, name VARCHAR(20), n INT NULL) and its record words.
struct SmallTable {
    std::unique_ptr<TableInfo> table =
        MakeTable({IntColumn("id"), VarcharColumn("name", 20), IntColumn("n", true)}, 1, kTableId);
    std::vector<std::uint16_t> words = {4 | kNotNull, kTrxWord, kRollWord, 0 | kNotNull, 4};
    TestRecord Row(std::int32_t id, const std::string& name, std::int32_t n) const {
        return CompactRecord(words, {{Int4(id)}, {kTrxId}, {kRollPtr}, {Text(name)}, {Int4(n)}});
    }
    Bytes Insert(const TestRecord& r, std::int32_t id, bool extraInfo, std::size_t mismatch,
                 std::uint32_t page = 7) const {
        return Join({UndoLogRecord(InsertUndo(3, kTableId, {Str(Int4(id))})),
                     PageInsert(words, 1, r, extraInfo, mismatch, 166, page)});
    }
};

std::size_t SharedPrefix(const TestRecord& a, const TestRecord& b) {
    std::size_t i = 0;
    while (i < a.bytes.size() && i < b.bytes.size() && a.bytes[i] == b.bytes[i]) ++i;
    return i;
}

TEST(RedoDecodeSynthetic, SharedBytesComeFromTheEarlierInsertThatFits) {
    SmallTable s;
    DecodeRun run(16);
    const TestRecord first = s.Row(1, "alpha", 10);
    const TestRecord second = s.Row(2, "bravo", 20);  // same sizes: logged without extra info
    // The same sizes, logged with extra info (as when the info bits differ):
    // it shares the extra bytes and the key's first bytes.
    const TestRecord third = s.Row(3, "bravx", 30);
    // Its key lies in the shared bytes, and no logged row has that key.
    const TestRecord other = s.Row(4, "delta", 40);
    run.AddRecord(*s.table, 40, s.Insert(first, 1, true, 0));
    run.AddRecord(*s.table, 300, s.Insert(second, 2, false, SharedPrefix(first, second)));
    run.AddRecord(*s.table, 700, s.Insert(third, 3, true, SharedPrefix(second, third)));
    run.AddRecord(*s.table, 1100, s.Insert(other, 4, true, other.extraSize + 4));
    ASSERT_TRUE(run.Write());

    const std::vector<std::vector<std::string>> expected = {
        {"1", "alpha", "10"}, {"2", "bravo", "20"}, {"3", "bravx", "30"}};
    // Walked in order, then each record alone on a fresh decoder.
    std::vector<DecodedRedoRecord> walked;
    for (std::size_t i = 0; i < 4; ++i) walked.push_back(run.Decode(*s.table, i));
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(walked[i].decoded) << i << ": " << walked[i].reason;
        EXPECT_EQ(walked[i].values, expected[i]);
    }
    EXPECT_FALSE(walked[0].usedEarlierRecord);
    EXPECT_TRUE(walked[1].usedEarlierRecord);
    EXPECT_TRUE(walked[2].usedEarlierRecord);
    EXPECT_FALSE(walked[3].decoded);
    EXPECT_EQ(walked[3].reason,
              "the row shares its first bytes with a record that is not in the log");
    for (std::size_t i = 4; i-- > 0;) {
        run.engine.redo.m_decoder.reset();
        const DecodedRedoRecord alone = run.Decode(*s.table, i);
        EXPECT_EQ(alone.decoded, walked[i].decoded) << i;
        EXPECT_EQ(alone.values, walked[i].values) << i;
        EXPECT_EQ(alone.reason, walked[i].reason) << i;
    }
}

TEST(RedoDecodeSynthetic, ARecordAcrossABlockEndDecodesAtEveryOffset) {
    const Bytes bytes = SmallTable().Insert(SmallTable().Row(-8, "across", 77), -8, true, 0);
    for (std::size_t before = 1; before < bytes.size(); ++before) {
        SmallTable s;
        DecodeRun run(4);
        run.AddRecord(*s.table, 496 - before, bytes);
        ASSERT_TRUE(run.Write());
        const DecodedRedoRecord r = run.Decode(*s.table, 0);
        ASSERT_TRUE(r.decoded) << before << ": " << r.reason;
        EXPECT_EQ(r.values, (std::vector<std::string>{"-8", "across", "77"})) << before;
    }
}

TEST(RedoDecodeSynthetic, RecordsThatCannotBeDecodedSaySo) {
    SmallTable s;
    DecodeRun run(16);
    const TestRecord row = s.Row(5, "echo", 50);
    // 0: an update and 1: a delete mark of a row inserted before the log;
    // 2: an insert with no page insert behind it; 3: a page insert whose
    // field count is not the table's; 4: a page insert whose key is another;
    // 5: a position where no undo record lies; 6: a record of another table.
    run.AddRecord(*s.table, 20,
                  UndoLogRecord(ModifyUndo(12, 4, kTableId, 0x501, Str(Int4(5)), {0x00})));
    run.AddRecord(*s.table, 120, UndoLogRecord(ModifyUndo(14, 5, kTableId, 0x501, Str(Int4(5)))));
    run.AddRecord(*s.table, 220,
                  Join({UndoLogRecord(InsertUndo(3, kTableId, {Str(Int4(5))})), {0x00, 0x00}}));
    std::vector<std::uint16_t> fewer = s.words;
    fewer.pop_back();
    run.AddRecord(
        *s.table, 420,
        Join({UndoLogRecord(InsertUndo(3, kTableId, {Str(Int4(5))})),
              PageInsert(fewer, 1,
                         CompactRecord(fewer, {{Int4(5)}, {kTrxId}, {kRollPtr}, {Text("e")}}), true,
                         0)}));
    run.AddRecord(*s.table, 620,
                  Join({UndoLogRecord(InsertUndo(3, kTableId, {Str(Int4(6))})),
                        PageInsert(s.words, 1, row, true, 0)}));
    run.AddRecord(*s.table, 820, Bytes{0x94, 0x94, 0x94});
    run.AddRecord(*s.table, 1000, UndoLogRecord(InsertUndo(3, kTableId + 1, {Str(Int4(5))})));
    ASSERT_TRUE(run.Write());

    const std::vector<std::pair<bool, std::string>> expected = {
        {true, "the update changes no column of the table"},
        {true, "no earlier insert of the row in the log"},
        {true, "no page insert follows the undo record"},
        {true, "the logged record's fields differ from the table's definition"},
        {true, "the logged record's key differs from the undo record's"},
        {false, "the log holds no undo record at the record's place"},
        {false, "the undo record belongs to another table"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        DecodedRedoRecord r;
        EXPECT_EQ(ReadLoggedRecord(run.engine, *s.table, i, r), expected[i].first) << i;
        EXPECT_FALSE(r.decoded) << i;
        EXPECT_EQ(r.reason, expected[i].second) << i;
    }
    DecodedRedoRecord update;
    ASSERT_TRUE(ReadLoggedRecord(run.engine, *s.table, 0, update));
    EXPECT_EQ(update.kind, RedoRecordKind::kUpdate);
    EXPECT_EQ(update.keyBytes, (std::vector<std::string>{Str(Int4(5))}));
    run.engine.redo.m_decoder->ReportNotDecoded(run.engine);
    EXPECT_EQ(
        run.frame.LogLines().front(),
        "Redo records of shop/orders not decoded: 1 (no earlier insert of the row in the log)");
}

// A delete mark takes its row from the last earlier insert of the same key,
// compared byte for byte; a key of 128 bytes or more (two length bytes in
// the undo record) and a BIGINT key are read exactly, and a table id of
// 0x4000 and more is matched.
TEST(RedoDecodeSynthetic, DeleteMarksRecoverTheRowOfTheLastEarlierInsert) {
    const Bytes bigKey = BigEndian(0x8000000100000002ull, 8);  // 4294967298
    struct Case {
        const char* name;
        std::vector<TestColumn> columns;
        std::vector<std::uint16_t> words;
        std::string key, otherKey;  // stored key bytes; otherKey differs in its last byte
        std::string keyText;
        std::uint64_t tableId = kTableId;
    };
    const std::string longKey(130, 'k'), longerKey(300, 'm');
    const std::vector<Case> cases = {
        {"INT key",
         {IntColumn("id"), VarcharColumn("name", 20), IntColumn("n", true)},
         {4 | kNotNull, kTrxWord, kRollWord, 0 | kNotNull, 4},
         Str(Int4(5)),
         Str(Int4(4)),
         "5"},
        {"BIGINT key",
         {{"id", "bigint", 8, 20, 0, false, 8}, VarcharColumn("name", 20), IntColumn("n", true)},
         {8 | kNotNull, kTrxWord, kRollWord, 0 | kNotNull, 4},
         Str(bigKey),
         Str(BigEndian(0x8000000100000001ull, 8)),
         "4294967298",
         0x4000},  // a table id whose compressed form takes three bytes
        {"key of 130 bytes",
         {VarcharColumn("code", 255), VarcharColumn("name", 20), IntColumn("n", true)},
         {0 | kNotNull, kTrxWord, kRollWord, 0 | kNotNull, 4},
         longKey,
         longKey.substr(0, 129) + 'j',
         longKey},
        {"key of 300 bytes",
         {VarcharColumn("code", 400), VarcharColumn("name", 20), IntColumn("n", true)},
         {kBig | kNotNull, kTrxWord, kRollWord, 0 | kNotNull, 4},
         longerKey,
         longerKey.substr(0, 299) + 'l',
         longerKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = MakeTable(c.columns, 1, c.tableId);
        const auto row = [&](const std::string& key, const std::string& name, std::int32_t n) {
            const Bytes k(key.begin(), key.end());
            return Join(
                {UndoLogRecord(InsertUndo(3, c.tableId, {key})),
                 PageInsert(
                     c.words, 1,
                     CompactRecord(c.words, {{k}, {kTrxId}, {kRollPtr}, {Text(name)}, {Int4(n)}}),
                     true, 0)});
        };
        const auto deleteMark = [&](const std::string& key) {
            return UndoLogRecord(ModifyUndo(14, 5, c.tableId, 0x501, key));
        };
        DecodeRun run(24);
        // 0: insert "first"; 1: insert of a key one byte apart; 2: delete;
        // 3: insert "again" of the same key; 4: delete; 5: delete of a key
        // the log never inserted.
        run.AddRecord(*table, 20, row(c.key, "first", 1));
        run.AddRecord(*table, 1000, row(c.otherKey, "other", 2));
        run.AddRecord(*table, 2000, deleteMark(c.key));
        run.AddRecord(*table, 3000, row(c.key, "again", 3));
        run.AddRecord(*table, 4000, deleteMark(c.key));
        run.AddRecord(*table, 5000, deleteMark(c.key + "z"));
        ASSERT_TRUE(run.Write());
        std::vector<DecodedRedoRecord> walked;
        for (std::size_t i = 0; i < 6; ++i) walked.push_back(run.Decode(*table, i));
        const auto expectDelete = [&](const DecodedRedoRecord& r, const std::string& name,
                                      const std::string& n, std::size_t from) {
            EXPECT_EQ(r.kind, RedoRecordKind::kDeleteMark);
            ASSERT_TRUE(r.decoded) << r.reason;
            EXPECT_EQ(r.keyBytes, (std::vector<std::string>{c.key}));
            EXPECT_EQ(r.keyTexts, (std::vector<std::string>{c.keyText}));
            EXPECT_EQ(r.values, (std::vector<std::string>{c.keyText, name, n}));
            EXPECT_EQ(r.imageFrom, from);
        };
        expectDelete(walked[2], "first", "1", 0);
        expectDelete(walked[4], "again", "3", 3);
        EXPECT_FALSE(walked[5].decoded);
        EXPECT_EQ(walked[5].keyBytes, (std::vector<std::string>{c.key + "z"}));
        EXPECT_EQ(walked[5].reason, "no earlier insert of the row in the log");
        run.engine.redo.m_decoder->ReportNotDecoded(run.engine);
        ASSERT_FALSE(run.frame.LogLines().empty());
        EXPECT_EQ(run.frame.LogLines().back(),
                  "Redo records of shop/orders not decoded: 1 (no earlier insert of the row in "
                  "the log)");
        // Read alone on a fresh decoder, a delete gives what the walk gave.
        run.engine.redo.m_decoder.reset();
        expectDelete(run.Decode(*table, 4), "again", "3", 3);
    }
}

}  // namespace

namespace {

// Rows logged from inside their key, with no earlier insert that fits: the
// key comes from the undo record and the header from the data's size, when
// only one field can vary and the roll pointer names the undo record's page.
TEST(RedoDecodeSynthetic, AHeaderIsWorkedOutOnlyWhenOneFieldCanVary) {
    struct Case {
        const char* name;
        bool twoVarying;    // the table has a second variable field
        Bytes rollPointer;  // the row's DB_ROLL_PTR
        bool decoded;
    };
    const Bytes ownPage =
        Join({{0x80}, BigEndian(5, 4), BigEndian(0x0110, 2)});  // the undo page is 5
    const Bytes otherPage = Join({{0x80}, BigEndian(6, 4), BigEndian(0x0110, 2)});
    const Case cases[] = {
        {"one variable field", false, ownPage, true},
        {"two variable fields", true, ownPage, false},
        {"a roll pointer to another page", false, otherPage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestColumn> columns = {IntColumn("id"), VarcharColumn("name", 20)};
        std::vector<std::uint16_t> words = {4 | kNotNull, kTrxWord, kRollWord, 0 | kNotNull};
        std::vector<TestField> fields = {{Int4(9)}, {kTrxId}, {c.rollPointer}, {Text("india")}};
        if (c.twoVarying) {
            columns.push_back(VarcharColumn("note", 20));
            words.push_back(0 | kNotNull);
            fields.push_back({Text("x")});
        }
        auto table = MakeTable(columns, 1, 43);
        const TestRecord row = CompactRecord(words, fields);
        DecodeRun run(4);
        // Logged from the key's last byte on, without extra info, after an
        // unrelated five-byte record of another mini-transaction.
        run.AddRecord(*table, 30,
                      Join({UndoLogRecord(InsertUndo(3, 43, {Str(Int4(9))})),
                            {0x8e, 0x00, 0x81, 0xc8, 0x18},
                            PageInsert(words, 1, row, false, row.extraSize + 3)}));
        ASSERT_TRUE(run.Write());
        const DecodedRedoRecord r = run.Decode(*table, 0);
        EXPECT_EQ(r.decoded, c.decoded) << r.reason;
        if (c.decoded) {
            EXPECT_TRUE(r.headerInferred);
            EXPECT_EQ(r.values, (std::vector<std::string>{"9", "india"}));
        } else {
            EXPECT_EQ(r.reason,
                      "the row shares its first bytes with a record that is not in the log");
        }
    }
}

}  // namespace

namespace {

// A mismatch index past 127 (two bytes compressed): the second row shares its
// extra bytes and most of a 150-byte key with the first.
TEST(RedoDecodeSynthetic, ALongSharedPrefixIsTakenFromTheEarlierRow) {
    auto table = MakeTable({VarcharColumn("code", 255), IntColumn("n")}, 1, 44);
    const std::vector<std::uint16_t> words = {0 | kNotNull, kTrxWord, kRollWord, 4 | kNotNull};
    const std::string stem(149, 's');
    const auto row = [&](char last, std::int32_t n) {
        return CompactRecord(words, {{Text(stem + last)}, {kTrxId}, {kRollPtr}, {Int4(n)}});
    };
    const TestRecord first = row('a', 1), second = row('b', 2);
    std::size_t shared = 0;
    while (first.bytes[shared] == second.bytes[shared]) ++shared;
    ASSERT_GE(shared, 128u);
    DecodeRun run(8);
    run.AddRecord(*table, 10,
                  Join({UndoLogRecord(InsertUndo(3, 44, {stem + 'a'})),
                        PageInsert(words, 1, first, true, 0)}));
    run.AddRecord(*table, 600,
                  Join({UndoLogRecord(InsertUndo(4, 44, {stem + 'b'})),
                        PageInsert(words, 1, second, true, shared)}));
    ASSERT_TRUE(run.Write());
    EXPECT_TRUE(run.Decode(*table, 0).decoded);
    const DecodedRedoRecord r = run.Decode(*table, 1);
    ASSERT_TRUE(r.decoded) << r.reason;
    EXPECT_TRUE(r.usedEarlierRecord);
    EXPECT_EQ(r.values, (std::vector<std::string>{stem + 'b', "2"}));
}

}  // namespace
