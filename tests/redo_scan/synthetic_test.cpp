// The scan on logs written for cases no genuine folder has: a log that has
// gone round into ib_logfile0 again, wide ids and keys, renames, drops and
// truncations, every undo record kind, and positions past 4 GiB.
#include <gtest/gtest.h>

#include <fstream>

#include "scan_env.h"
#include "synthetic_log.h"

namespace {

// Appends records one after the other from a stream offset.
struct Placer {
    RedoLogWriter& log;
    std::uint64_t at;
    std::uint64_t Add(const Bytes& b) {
        const std::uint64_t start = at;
        EXPECT_TRUE(log.Put(at, b));
        at += b.size();
        return start;
    }
};

Bytes Insert(std::uint64_t undo, std::uint64_t id, const std::string& key = "k") {
    return UndoLogRecord(InsertUndo(undo, id, {key}));
}

const TableInfo* ById(const RedoScanRun& run, std::uint64_t id) {
    for (const auto& t : run.app.redoTables)
        if (t->tableId == id) return t.get();
    return nullptr;
}

// The undo numbers of a table's records, in stored order, read back from the
// stored positions (one-byte to three-byte forms).
std::vector<std::uint32_t> UndoNumbers(const TableInfo& t, const std::filesystem::path& folder) {
    std::vector<std::uint32_t> out;
    for (const UndoRecordHead& h : ReadHeads(t, folder))
        out.push_back(static_cast<std::uint32_t>(h.undoNumber));
    return out;
}

}  // namespace

// The ring's oldest block is block 2 of ib_logfile0: the log runs on through
// ib_logfile1 and back into blocks 0 and 1 of ib_logfile0, whose last block
// is filled to its data length. Each record is found once, in log order; one
// that runs from ib_logfile0 into ib_logfile1 is counted and left out.
TEST(SyntheticRedoLogs, LogThatWentRoundIsReadInBlockOrderOnce) {
    SyntheticFolder data;
    if (!data.Ready()) GTEST_SKIP() << RedoFixtures::Problem();
    RedoLogWriter log(4, 2);
    const std::uint32_t numbers[6] = {104, 105, 100, 101, 102, 103};
    for (std::size_t k = 0; k < 4; ++k) log.BlockNumber(0, k, numbers[k]);
    for (std::size_t k = 0; k < 2; ++k) log.BlockNumber(1, k, numbers[4 + k]);
    log.DataLength(0, 1, 12 + 60);
    const auto at = [](int file, std::uint64_t block, std::uint64_t d) {
        return (file == 0 ? block : 4 + block) * 496 + d;
    };
    const std::uint64_t id = 0x4001;  // three bytes in compressed form
    Placer p{log, at(0, 2, 0)};
    p.Add(CreateTable("shop/orders", id));
    p.at = at(0, 2, 100);
    p.Add(Insert(1, id));
    p.at = at(0, 2, 490);
    p.Add(Insert(2, id));  // runs into the next block
    p.at = at(0, 3, 490);
    p.Add(Insert(3, id));  // runs from ib_logfile0 into ib_logfile1
    p.at = at(1, 1, 10);
    p.Add(Insert(4, id));
    p.Add(Insert(0x5000, id, std::string(200, 'x')));  // a key of 200 bytes
    p.at = at(0, 0, 10);
    p.Add(Insert(5, id));
    p.at = at(0, 1, 10);
    p.Add(Insert(6, id));
    p.at = at(0, 1, 100);
    p.Add(Insert(7, id));  // past the end of the log
    ASSERT_TRUE(log.Write(data.Path()));

    RedoScanRun run(data.Path());
    const TableInfo* t = ById(run, id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->databaseName, "shop");
    EXPECT_EQ(t->tableName, "orders");
    EXPECT_EQ(UndoNumbers(*t, data.Path()), (std::vector<std::uint32_t>{1, 2, 4, 0x5000, 5, 6}));
    std::vector<int> files;
    for (const RedoRecordPlace& r : t->redoRecords) files.push_back(r.File());
    EXPECT_EQ(files, (std::vector<int>{0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(run.engine.redo.m_recordsAcrossFiles, 1u);
    EXPECT_TRUE(run.engine.redo.m_logWrapsBack);
    EXPECT_EQ(run.app.counters.redoInserts, 6);
}

// Names a table gets in the log: created as "#sql-..." by ALTER TABLE and
// renamed (it takes the final name), renamed away to "#sql2-..." and dropped
// (it keeps its earlier name), dropped with a transaction id past 131,071,
// truncated (the new id comes from the dictionary row's page update), and an
// id past 2^32.
TEST(SyntheticRedoLogs, TablesAreNamedByWhatTheDictionaryRecordsSay) {
    SyntheticFolder data;
    if (!data.Ready()) GTEST_SKIP() << RedoFixtures::Problem();
    RedoLogWriter log(8);
    Placer p{log, 0};
    // id 29: shop/orders, renamed away and dropped by an ALTER TABLE.
    p.Add(CreateTable("shop/orders", 29));
    p.Add(Insert(0, 29));
    // id 30: the ALTER's copy, renamed to shop/orders.
    p.Add(CreateTable("shop/#sql-1_4", 30));
    p.Add(Insert(0, 30));
    p.Add(DeleteDictionaryRow("shop/orders", 29, 0x700));
    p.Add(CreateTable("shop/#sql2-1-4", 29, 1));
    p.Add(DeleteDictionaryRow("shop/#sql-1_4", 30, 0x700));
    p.Add(CreateTable("shop/orders", 30, 1));
    p.Add(DeleteDictionaryRow("shop/#sql2-1-4", 29, 0x700));
    // id 77: older than the log, named only by its DROP.
    p.Add(Insert(3, 77));
    p.Add(DeleteDictionaryRow("shop/orders", 77, 0x30000));
    // id 30 truncated: its rows go on under id 42.
    p.Add(TruncateTable("shop/orders", 30, 42));
    p.Add(Insert(0, 42));
    // An id of 2^32 and more.
    const std::uint64_t wide = (1ull << 32) + 7;
    p.Add(CreateTable("shop/orders", wide));
    p.Add(Insert(0, wide));
    // An id nothing names.
    p.Add(Insert(0, 500));
    ASSERT_TRUE(log.Write(data.Path()));

    RedoScanRun run(data.Path());
    // Five versions of shop.orders, each listed: the newest (the highest id)
    // under the name, the others told apart by their ids.
    for (const std::uint64_t id : std::vector<std::uint64_t>{29, 30, 77, 42, wide}) {
        SCOPED_TRACE(id);
        const TableInfo* t = ById(run, id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->databaseName + "/" + t->tableName,
                  id == wide ? std::string("shop/orders")
                             : "shop/orders (id " + std::to_string(id) + ")");
        EXPECT_EQ(t->redoRecords.size(), 1u);
        EXPECT_FALSE(t->columnNames.empty());
    }
    EXPECT_EQ(run.app.redoTables.size(), 5u);
    EXPECT_TRUE(run.HasLineContaining(
        "Table shop.orders has 5 versions with logged records (ids 29 (1 records), 30 (1 "
        "records), 42 (1 records), 77 (1 records), 4294967303 (1 records)): the newest is listed "
        "as orders, the earlier ones as orders (id 29), orders (id 30), orders (id 42), orders "
        "(id 77)."));
    EXPECT_TRUE(
        run.HasLineContaining("1 logged records of 1 table ids that neither the redo log "
                              "nor ibdata1 names are not listed."));
}

// Every kind of undo record is kept with its kind: updates of types 12, 28,
// 44, 60 and their +128 forms and type 13 count as updates, 14 and 142 as
// delete marks; an insert type byte with flags, which no server writes, is
// counted and named, not kept.
TEST(SyntheticRedoLogs, UndoRecordKindsAreReadWithTheirFlags) {
    SyntheticFolder data;
    if (!data.Ready()) GTEST_SKIP() << RedoFixtures::Problem();
    RedoLogWriter log(4);
    Placer p{log, 0};
    p.Add(CreateTable("shop/orders", 40));
    p.Add(Insert(0, 40));
    p.Add(UndoLogRecord(InsertUndo(1, 40, {"k"}), 20));  // in a mini-transaction of several records
    for (const std::uint8_t type : {12, 28, 44, 60, 140, 156, 13})
        p.Add(UndoLogRecord(ModifyUndo(type, 2, 40, 0x1234, "k", {0x00})));
    p.Add(UndoLogRecord(ModifyUndo(14, 3, 40, 0x1234, "k")));
    p.Add(UndoLogRecord(ModifyUndo(142, 4, 40, 0x1234, "k")));
    p.Add(UndoLogRecord(InsertUndo(5, 40, {"k"}, 27)));
    ASSERT_TRUE(log.Write(data.Path()));

    RedoScanRun run(data.Path());
    const TableInfo* t = ById(run, 40);
    ASSERT_NE(t, nullptr);
    const KindCounts k = CountKinds(*t, data.Path());
    EXPECT_EQ(k.inserts, 2);
    EXPECT_EQ(k.updates, 7);
    EXPECT_EQ(k.deletes, 2);
    EXPECT_EQ(run.app.counters.redoInserts, 2);
    EXPECT_EQ(run.app.counters.redoUpdates, 7);
    EXPECT_EQ(run.app.counters.redoDeletes, 2);
    EXPECT_TRUE(run.HasLineContaining(
        "Undo records of table shop.orders (id 40) of kinds that are not read: 1 of type 27."));
}

// A log of more than 4 GiB (sparse): positions keep all their bits.
TEST(SyntheticRedoLogs, PositionsPastFourGigabytes) {
    SyntheticFolder data;
    if (!data.Ready()) GTEST_SKIP() << RedoFixtures::Problem();
    constexpr std::uint64_t kFirstBlock = 9'000'000;  // about 4.3 GiB in
    RedoLogWriter log(2);
    log.FirstBlockNumber(static_cast<std::uint32_t>(kFirstBlock + 1));
    Placer p{log, 0};
    p.Add(CreateTable("shop/orders", 50));
    const std::uint64_t record = p.Add(Insert(0, 50));
    const Bytes bytes = log.FileBytes(0);
    const auto path = data.Path() / "ib_logfile0";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), 2048);
        out.seekp(static_cast<std::streamoff>(2048 + kFirstBlock * 512));
        out.write(reinterpret_cast<const char*>(bytes.data() + 2048),
                  static_cast<std::streamsize>(bytes.size() - 2048));
        ASSERT_TRUE(out.good());
    }
    RedoScanRun run(data.Path());
    const TableInfo* t = ById(run, 50);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->redoRecords.size(), 1u);
    const std::uint64_t expected = 2048 + kFirstBlock * 512 + 12 + record;
    EXPECT_EQ(t->redoRecords[0].Position(), expected);
    EXPECT_GT(t->redoRecords[0].Position(), 1ull << 32);
}

// Table names are compared exactly on a server that keeps them as given:
// T1 and t1 are two tables, each with its own records and definition file,
// and a name whose .frm differs in case has no definition. Where the option
// file says the server stored names in lower case, the .frm is found
// ignoring case.
TEST(SyntheticRedoLogs, NamesDifferingInCaseAreTwoTablesUnlessTheServerLowersThem) {
    SyntheticFolder data;
    if (!data.Ready()) GTEST_SKIP() << RedoFixtures::Problem();
    const std::filesystem::path shop = data.Path() / "shop";
    std::filesystem::copy_file(shop / "orders.frm", shop / "T1.frm");
    std::filesystem::copy_file(shop / "orders.frm", shop / "t1.frm");
    RedoLogWriter log(8);
    Placer p{log, 0};
    p.Add(CreateTable("shop/T1", 40));
    p.Add(Insert(0, 40, "a"));
    p.Add(CreateTable("shop/t1", 41));
    p.Add(Insert(0, 41, "b"));
    p.Add(Insert(1, 41, "c"));
    p.Add(CreateTable("shop/ORDERS", 42));
    p.Add(Insert(0, 42, "d"));
    ASSERT_TRUE(log.Write(data.Path()));

    {
        RedoScanRun run(data.Path());
        const TableInfo* upper = run.Find("shop", "T1");
        const TableInfo* lower = run.Find("shop", "t1");
        ASSERT_NE(upper, nullptr);
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(upper->tableId, 40u);
        EXPECT_EQ(upper->redoRecords.size(), 1u);
        EXPECT_EQ(lower->tableId, 41u);
        EXPECT_EQ(lower->redoRecords.size(), 2u);
        EXPECT_EQ(run.Find("shop", "ORDERS"), nullptr);
        EXPECT_TRUE(run.HasLineContaining(
            "No definition was found for table shop.ORDERS (id 42); its 1 logged records"));
    }

    std::ofstream(data.Path() / "my.cnf") << "[mysqld]\nlower_case_table_names = 1\n";
    RedoScanRun run(data.Path());
    const TableInfo* orders = ById(run, 42);
    ASSERT_NE(orders, nullptr);
    EXPECT_FALSE(orders->columnNames.empty());
}

// Dictionary records packed denser than a log can hold them (each is
// followed by a search of the log after it): past the eighth in a block they
// are damage, said once.
TEST(SyntheticRedoLogs, DictionaryRecordsPackedTooDenseAreDamage) {
    RedoTempFolder data;
    RedoLogWriter log(4);
    Placer p{log, 0};
    std::size_t inFirstBlock = 0;
    for (std::uint64_t id = 100; p.at + CreateTable("s/t", id).size() <= 496; ++id) {
        p.Add(CreateTable("s/t", id));
        ++inFirstBlock;
    }
    ASSERT_GT(inFirstBlock, 8u);
    ASSERT_TRUE(log.Write(data.Path()));
    RedoScanRun run(data.Path());
    int lines = 0;
    for (const auto& line : run.Lines())
        lines += line.find("1 stretches of it") != std::string::npos &&
                 line.find("their " + std::to_string(inFirstBlock - 8) + " records are left out") !=
                     std::string::npos;
    EXPECT_EQ(lines, 1);
}
