// Values of a logged insert written for the purpose, through the redo walk
// and the CSV export: text is the stored bytes in UTF-8 with NUL bytes kept,
// a CHAR value loses its padding, binary data stay bytes, and a value kept
// off the record's page is marked and counted, never shown as its reference.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "output/output_rows.h"
#include "output_test_util.h"
#include "python_reader.h"
#include "redo/redo_value_format.h"
// The synthetic log builder of the record decoder's tests.
#include "redo_decode/decode_env.cpp"

namespace output_test {
namespace {

// The table id is shared by the table definition and the undo records built below, so both refer
// to the same table.
constexpr std::uint64_t kTableId = 42;
const Bytes kTrxId = BigEndian(0x0501, 6);
const Bytes kRollPtr = Join({{0x80}, BigEndian(0x0110, 6)});
// A word is a field's fixed length, with a flag when the column cannot be null. The lengths 6 and
// 7 match kTrxId's six bytes and kRollPtr's 0x80 plus six.
constexpr std::uint16_t kTrxWord = 6 | kNotNull;
constexpr std::uint16_t kRollWord = 7 | kNotNull;

// One handmade insert is checked in three forms: the cells the walk gives, the SQL statement, and
// the exported CSV file.
TEST(RedoValues, CellsKeepEveryByteAndMarkOffPageData) {
    DecodeRun run(16);
    auto table = MakeTable({{"id", "int", 3, 11, 0, false, 4},
                            {"name", "varchar", 15, 20, 0, true, 20},
                            {"code", "char", 254, 6, 0, false, 6},
                            {"data", "varbinary", 15, 10, 0, true, 10},
                            {"doc", "blob", 252, 10, 0, true, 65535}},
                           1, kTableId);
    table->columnArray[3]->characterSet = 63;  // binary
    // The length is given because a plain literal would end at the NUL byte.
    const std::string name("a\0b\xE9", 4);     // latin1: NUL kept, e-acute
    // Words follow the stored order, not the column order: the key, the two system fields, then
    // the remaining columns. A zero stands for a variable length, as for name and data, and lacks
    // the flag because those columns may be null.
    const std::vector<std::uint16_t> words = {4 | kNotNull, kTrxWord, kRollWord, 0,
                                              6 | kNotNull, 0,        kBig};
    // The fields must match the words one for one. The id is stored with its sign bit flipped, so
    // 0x80000007 is 7. The last field is a 20-byte reference marked as kept off the page, so its
    // bytes must not appear as the value of doc.
    const TestRecord record = CompactRecord(words, {{BigEndian(0x80000007u, 4)},
                                                    {kTrxId},
                                                    {kRollPtr},
                                                    {Text(name)},
                                                    {Text("xy    ")},
                                                    {Bytes{0x00, 0xFF, 0x41}},
                                                    {Bytes(20, 0x11), true}});
    // The undo part carries only the key and the page part the whole row. Both hold the same id
    // bytes, 80 00 00 07.
    run.AddRecord(
        *table, 100,
        Join({UndoLogRecord(InsertUndo(3, kTableId, {std::string("\x80\x00\x00\x07", 4)})),
              PageInsert(words, 1, record, true, 0)}));
    ASSERT_TRUE(run.Write());
    // Moving the table leaves the local pointer null, so records that need it are added before
    // this. The walk below finds the table at index 0.
    run.app.redoTables.push_back(std::move(table));

    std::vector<output::OutputTransaction> seen;
    output::OutputTable shape;
    ASSERT_TRUE(output::WalkRedoTable(
        run.engine, 0, output::WalkDepth::kRows, output::TransactionFilter{},
        [&](const output::OutputTable& t, const output::OutputTransaction& x) {
            shape = t;
            // The transactions are copied so that they can be examined after the walk has ended.
            seen.push_back(x);
            return true;
        }));
    ASSERT_EQ(seen.size(), 1u);
    // A value kept off the page does not make the row incomplete; the marker text takes its place.
    ASSERT_TRUE(seen[0].complete) << seen[0].statement;
    ASSERT_EQ(seen[0].rows.size(), 1u);
    const auto& cells = seen[0].rows[0].cells;
    using output::CellKind;
    // The name grows from four bytes to five because latin1 E9 becomes C3 A9 in UTF-8, and the
    // six-byte CHAR value shrinks to "xy".
    const std::vector<output::OutputCell> expected = {
        {CellKind::kNumber, "7"},
        {CellKind::kText, std::string("a\0b\xC3\xA9", 5)},
        {CellKind::kText, "xy"},
        {CellKind::kBinary, std::string("\x00\xFF\x41", 3)},
        {CellKind::kText, kLargeDataText}};
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
        EXPECT_EQ(cells[c].kind, expected[c].kind) << c;
        EXPECT_EQ(cells[c].text, expected[c].text) << c;
    }
    // The statement runs as it stands: the NUL byte escaped, binary as hex.
    EXPECT_EQ(seen[0].statement,
              "insert into `orders`( `id` , `name` , `code` , `data` , `doc` )  values  ( 7 , "
              "'a\\0b\xC3\xA9' , "
              "'xy' , X'00FF41' , '" +
                  std::string(kLargeDataText) + "' ) ");
    bool counted = false;
    for (const auto& line : run.frame.LogLines())
        counted = counted ||
                  line.find("1 value(s) of shop.orders are kept outside the logged record") == 0;
    EXPECT_TRUE(counted) << ::testing::PrintToString(run.frame.LogLines());

    // The CSV file holds the NUL byte and the bytes of the binary value.
    std::string why;
    const std::string python = FindPython("csv", why);
    // The cell, statement and log checks have already run by now; only the CSV part is left out
    // when Python is missing.
    if (python.empty()) GTEST_SKIP() << why;
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    RedoTempFolder saved;
    // This is a reference, so the redoFolder read after the job is the one in the application's
    // own settings; the test itself sets only the destination.
    SaveSettings& s = run.app.saveSettings;
    s.saveTarget = 2;
    s.saveMode = 1;
    s.insertFilter = s.deleteFilter = s.updateFilter = 1;
    s.destinationFolder = saved.Path();
    run.app.kindFlags = {1, 0, 0};
    // A selection names the table first and the database second, while the saved path has the
    // database first: shop/orders_0.csv.
    run.app.selections[kRedo] = {{"orders", "shop"}};
    run.app.saveRequested = 1;
    CRecoverThread job(run.app, run.engine, services, dialogs);
    job.mainWindow = &run.frame;
    job.Run();
    const ReadBack back = ReadCsv(python, (s.redoFolder / "shop" / "orders_0.csv").string());
    ASSERT_TRUE(back.ok) << back.error;
    // The two rows are the column header and the one insert.
    ASSERT_EQ(back.rows.size(), 2u);
    // Binary data is written as 0x00FF41 here, not as the X'00FF41' of the statement. The sixth,
    // empty field comes from the comma after the last value.
    EXPECT_EQ(back.rows[1], (std::vector<std::string>{"7", std::string("a\0b\xC3\xA9", 5), "xy",
                                                      "0x00FF41", kLargeDataText, ""}));
}

// A delete mark names its row by every key column, or, in a table without a
// key, by every value its row's insert logged (deleting one such row); the
// names and values are quoted so that they cannot change the statement.
TEST(RedoValues, DeletesNameTheirRowByKeyOrByEveryLoggedValue) {
    // Builds the undo record of a delete mark. Each key field is its length followed by its bytes,
    // so the id 5 adds a length of 4 and then 80 00 00 05.
    const auto modify = [](const std::vector<std::string>& keys) {
        Bytes undo = Join({{14}, MuchCompressed(5), MuchCompressed(kTableId), {0x00},
                           Compressed64(0x501), Compressed64(0x0100000120010110ull)});
        for (const std::string& k : keys) {
            const Bytes length = Compressed(static_cast<std::uint32_t>(k.size()));
            undo.insert(undo.end(), length.begin(), length.end());
            undo.insert(undo.end(), k.begin(), k.end());
        }
        return UndoLogRecord(undo);
    };
    const std::string five("\x80\x00\x00\x05", 4), six("\x80\x00\x00\x06", 4);
    const std::string rowId("\x00\x00\x00\x00\x02\x01", 6), otherId("\x00\x00\x00\x00\x02\x02", 6);
    // The keys belong to the row the log inserts, otherKeys to a row with no insert in the log.
    // Each of the two statements is the one expected for deleting that row.
    struct Case {
        const char* name;
        std::vector<TestColumn> columns;
        std::size_t keyColumns;
        std::vector<std::uint16_t> words;
        std::vector<TestField> fields;
        std::vector<std::string> keys, otherKeys;
        std::string statement, otherStatement;
    };
    // With key columns, a delete can be written even without the insert. Without a key, the undo
    // record holds only a row id, which is no column, so the unmatched delete becomes an SQL
    // comment. The matched one ends in "limit 1" because identical rows may exist.
    const std::vector<Case> cases = {
        {"two key columns",
         {{"id", "int", 3, 11, 0, false, 4},
          {"na`me", "varchar", 15, 20, 0, false, 20},
          {"n", "int", 3, 11, 0, true, 4}},
         2,
         {4 | kNotNull, 0 | kNotNull, kTrxWord, kRollWord, 4},
         {{Text(five)}, {Text("o'x")}, {kTrxId}, {kRollPtr}, {BigEndian(0x80000009u, 4)}},
         {five, "o'x"},
         {six, "o'x"},
         "Delete from `ord``ers` where `id` = 5 and `na``me` = 'o''x' ; ",
         "Delete from `ord``ers` where `id` = 6 and `na``me` = 'o''x' ; "},
        {"no key",
         {{"a", "int", 3, 11, 0, true, 4}, {"b", "varchar", 15, 20, 0, false, 20}},
         0,
         {6 | kNotNull, kTrxWord, kRollWord, 4, 0 | kNotNull},
         {{Text(rowId)}, {kTrxId}, {kRollPtr}, {}, {Text("x")}},
         {rowId},
         {otherId},
         "Delete from `ord``ers` where `a` is NULL and `b` = 'x' limit 1 ; ",
         "-- DELETE of record 2: row id 0x000000000202 of a table without a key; its values are "
         "not in the log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeRun run(16);
        auto table = MakeTable(c.columns, c.keyColumns, kTableId);
        table->tableName = "ord`ers";
        // The second PageInsert argument works out as the number of leading key fields: 5 - 2 - (3
        // - 2) = 2 for the two key columns, and 5 - 2 - (2 - 0) = 1 for the row id.
        run.AddRecord(*table, 100,
                      Join({UndoLogRecord(InsertUndo(3, kTableId, c.keys)),
                            PageInsert(c.words, static_cast<std::uint16_t>(c.words.size() - 2 -
                                                                           (c.columns.size() -
                                                                            c.keyColumns)),
                                       CompactRecord(c.words, c.fields), true, 0)}));
        run.AddRecord(*table, 600, modify(c.keys));
        run.AddRecord(*table, 900, modify(c.otherKeys));
        // A delete mark cut short after all but its last key field.
        const bool cut = c.keys.size() > 1;
        // This becomes record 3, after the insert and two deletes. A single-field key is left out,
        // since cutting it would leave no key field at all.
        if (cut) run.AddRecord(*table, 1200, modify({c.keys.begin(), c.keys.end() - 1}));
        ASSERT_TRUE(run.Write());
        run.app.redoTables.push_back(std::move(table));
        std::vector<output::OutputTransaction> seen;
        ASSERT_TRUE(output::WalkRedoTable(
            run.engine, 0, output::WalkDepth::kRows, output::TransactionFilter{},
            [&](const output::OutputTable&, const output::OutputTransaction& x) {
                seen.push_back(x);
                return true;
            }));
        // A record that cannot be decoded still reaches the callback, so the cut delete is counted
        // too.
        ASSERT_EQ(seen.size(), cut ? 4u : 3u);
        if (cut) {
            EXPECT_FALSE(seen[3].complete);
            EXPECT_EQ(seen[3].statement,
                      "-- DELETE of record 3 not decoded: the undo record's key fields cannot be "
                      "read");
        }
        ASSERT_EQ(seen[0].rows.size(), 1u) << seen[0].statement;
        EXPECT_EQ(seen[1].verb, "delete");
        EXPECT_EQ(seen[1].statement, c.statement);
        ASSERT_EQ(seen[1].rows.size(), 1u);
        const auto& row = seen[1].rows[0].cells;
        ASSERT_EQ(row.size(), seen[0].rows[0].cells.size());
        // The delete mark logs only the key, so equal cells, such as the 9 in column n, show that
        // the row was taken from the earlier insert.
        for (std::size_t k = 0; k < row.size(); ++k) EXPECT_EQ(row[k].text, seen[0].rows[0].cells[k].text);
        EXPECT_EQ(seen[2].verb, "delete");
        // Unlike the cut record, this delete was read in full; it has no row only because the log
        // holds no insert for it.
        EXPECT_TRUE(seen[2].complete);
        EXPECT_TRUE(seen[2].rows.empty());
        EXPECT_EQ(seen[2].statement, c.otherStatement);
        const auto lines = run.frame.LogLines();
        // The count is 1 because the first delete found its insert and the cut one is not counted
        // under this reason. The log line keeps the single backtick that the statements double.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Redo deletes of shop.ord`ers whose deleted row is not recovered: 1 "
                            "(no earlier insert of the row in the log)"),
                  lines.end())
            << ::testing::PrintToString(lines);
    }
}

}  // namespace
}  // namespace output_test
