// The definition loader of the redo path: where it looks for a table's .frm
// (recovered databases mapped back to their source), what it fills in, and its
// search of the redo log for a table's new name, with the scanner's
// dictionary-record readers played by a fake.
#include <gtest/gtest.h>

#include "frm_builder.h"
#include "schema/redo_definition.h"
#include "schema/redo_scanner_services.h"
#include "schema_test_env.h"
#include "support/redo_writer.h"

namespace {

// Writes .frm files and, for the searches, a small redo log into a temporary folder, loads one
// table through the fixture and checks the returned path, the filled TableInfo and where the log
// cursor ends. When a table's own .frm is absent, the loader can read the log forward from the
// cursor for a new name: the log's bytes steer the search, and the scripted scanner supplies the
// names its readers return. Such a test writes the log, opens it, scripts the names and only then
// loads. The default table has columns a and b and an ENUM e.
FrmBuilder TwoColumnTable() {
    FrmBuilder b;
    b.fields = {{"a", 11, 27, 0x00, 0, 0, 3, 8, 0},
                {"b", 11, 27, 0x00, 0, 0, 3, 8, 0},
                {"e", 1, 8, 0x81, 0, 1, 247, 8, 0}};
    b.intervals = {{"x", "y"}};
    // Key parts name columns from 1, so 2 and then 1 make the primary key (b, a). Being out of
    // table order, it makes the later reordering visible.
    b.keys = {{0, {{2, 0, 4}, {1, 0, 4}}}};
    b.nullFields = 1;
    // A leading byte of NULL flags, then 1 for a and 2 for b as four little-endian bytes each,
    // then the ENUM's number 2. ENUM values count from 1, so the default of e is y.
    b.defaultRecord = {0x00, 1, 0, 0, 0, 2, 0, 0, 0, 2};
    return b;
}

// Names the scanner's dictionary readers would have read.
class ScriptedScanner : public RedoScannerServices {
  public:
    std::vector<std::string> chainNames;  // 'db/table', one per chain read
    std::string deletedName;
    int chainsRead = 0;
    bool ScanUndoInsertUpdate(CLogEngine&) override { return false; }
    bool ScanUndoDeleteMark(CLogEngine&) override { return false; }
    void ReadDictionaryRecordChain1(CLogEngine& e) override { Chain(e); }
    void ReadDictionaryRecordChain0(CLogEngine& e) override { Chain(e); }
    std::string ReadDictionaryTableName(CLogEngine&) override { return deletedName; }

  private:
    // Serves both chain readers: the next scripted name is split at its slash into the two schema
    // fields. The list wraps round, so two names give b, a, b and so on. With no names scripted
    // both fields become empty and chainsRead does not move, so a test that expects zero reads
    // still has to script a name.
    void Chain(CLogEngine& e) {
        const std::string name =
            chainNames.empty() ? "" : chainNames[chainsRead++ % chainNames.size()];
        const auto slash = name.find('/');
        e.schema.m_newDatabaseName = name.substr(0, slash);
        e.schema.m_newTableName = slash == std::string::npos ? "" : name.substr(slash + 1);
        e.schema.m_newNameListed = 1;
    }
};

class RedoDefinition : public ::testing::Test {
  protected:
    void Frm(const std::string& db, const std::string& table,
             const FrmBuilder& b = TwoColumnTable()) {
        WriteBytes(folder_.Path() / db / (table + ".frm"), b.Build());
    }
    // Each load gets a new TableInfo, so columns of an earlier load cannot pass for this one's.
    // The tables are held by pointer because the engine keeps a bare address, which must stay
    // valid when the vector grows.
    std::string Load(const std::string& db, const std::string& table) {
        tables_.push_back(std::make_unique<TableInfo>());
        env_.engine->m_currentTable = tables_.back().get();
        return LoadRedoTableDefinition(*env_.engine, db, table);
    }
    TableInfo& Current() { return *tables_.back(); }
    // A redo log in the data folder, the cursor on stream byte `offset`.
    void OpenLog(const RedoLogWriter& log, std::uint64_t offset) {
        ASSERT_TRUE(log.Write(folder_.Path()));
        ASSERT_TRUE(env_.engine->OpenRedoLog(folder_.Path(), "ib_logfile0"));
        env_.engine->SkipAcrossBlocks(static_cast<std::int64_t>(offset));
        env_.engine->schema.m_redoScanner = &scanner_;
    }

    // Has to be declared before env_, whose initializer asks it for the path; members are built in
    // order of declaration.
    TempFolder folder_;
    SchemaTestEngine env_{folder_.Path()};
    ScriptedScanner scanner_;
    std::vector<std::unique_ptr<TableInfo>> tables_;
};

TEST_F(RedoDefinition, FillsColumnsKeysAndKeyOrder) {
    Frm("sales", "t");
    const std::string path = Load("sales", "t");
    EXPECT_EQ(path, (folder_.Path() / "sales" / "t.frm").string());
    TableInfo& t = Current();
    EXPECT_EQ(t.columnCount, 3);
    EXPECT_EQ(t.nullableColumnCount, 1);
    EXPECT_EQ(t.frmVersion, 10);
    ASSERT_EQ(t.columnArray.size(), 3u);
    EXPECT_EQ(t.columnArray[2]->members, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t.columnArray[2]->length, 1);  // the ENUM's storage size
    EXPECT_EQ(t.columnArray[2]->defaultText, "y");
    EXPECT_EQ(t.columnArray[0]->defaultText, "1");
    EXPECT_EQ(t.primaryKeyParts.size(), 2u);
    // There is one entry per key part, so the single two-part primary key gives two, and each
    // carries the part count of the whole key.
    ASSERT_EQ(t.keys.size(), 2u);
    EXPECT_EQ(t.keys[0].kind, "Primary Key");
    EXPECT_EQ(t.keys[0].partCount, 2);
    // The key-column choice ran: b, a first, then e.
    EXPECT_EQ(t.columnNames, (std::vector<std::string>{"b", "a", "e"}));
    EXPECT_EQ(env_.engine->schema.m_redoColumns.size(), 3u);
}

// Both folders hold the same table, so only the returned path tells which one was read. If the 11
// were dropped like the 3 of general_recovered_3_sales, the path would name sales instead of
// 11_sales.
TEST_F(RedoDefinition, WhereTheFrmIsLookedFor) {
    Frm("sales", "t");
    Frm("11_sales", "t");
    struct Case {
        const char* database;
        const char* folder;  // "" for an empty result
        int recoveredFlag;
    } cases[] = {
        {"sales", "sales", 0},
        {"Binary_recovered_sales", "sales", 0},
        {"general_recovered_3_sales", "sales", 0},
        {"binary_recovered_11_sales", "11_sales", 0},
        {"recovered_2_sales", "sales", 1},
        {"Redo_recovered_sales", "", 1},  // looked for in redo_recovered_sales
        {"data", "", 0},
        {"mysql", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        const std::string path = Load(c.database, "t");
        if (*c.folder == 0) {
            EXPECT_EQ(path, "");
            EXPECT_EQ(Current().firstColumn, nullptr);
        } else {
            EXPECT_EQ(path, (folder_.Path() / c.folder / "t.frm").string());
        }
        // All cases share one engine, so the 0 expected for data, right after a case that leaves
        // 1, also shows that each load sets the flag anew.
        EXPECT_EQ(env_.engine->schema.m_recoveredDatabaseFlag, c.recoveredFlag);
    }
}

TEST_F(RedoDefinition, ShortAndMariaDbFilesGiveThePathAndALogLine) {
    WriteBytes(folder_.Path() / "sales" / "small.frm", std::vector<std::uint8_t>(4000, 0));
    // A path comes back although nothing was parsed: it says that the file was found, not that the
    // definition was filled in. That has to be read from firstColumn.
    EXPECT_FALSE(Load("sales", "small").empty());
    EXPECT_EQ(Current().firstColumn, nullptr);
    EXPECT_TRUE(Current().keys.empty());
    ASSERT_EQ(env_.LogLines().size(), 1u);
}

TEST_F(RedoDefinition, NewNameFromTheDictionaryRecords) {
    Frm("shop", "orders_new");
    RedoLogWriter log(3);
    ASSERT_TRUE(log.Put(300, {148, 0x00, 0x05, 0x00, 0x1F, 0x0E, 0x00, 0x01, 0, 0, 0, 0}));
    OpenLog(log, 100);
    scanner_.chainNames = {"shop/orders_new"};
    const auto start = env_.engine->m_logFile.Position();
    // The result stays empty even though the definition is then taken from orders_new.frm, so an
    // empty path does not mean an empty table.
    EXPECT_EQ(Load("shop", "orders"), "");
    EXPECT_EQ(Current().columnNames.size(), 3u);          // orders_new's columns
    EXPECT_EQ(env_.engine->m_logFile.Position(), start);  // back where the search began
    // A 512-byte log block carries 496 bytes of data between header and trailer. The search began
    // 100 bytes into the first block, so the count of 396 must be restored along with the file
    // position.
    EXPECT_EQ(env_.engine->m_bytesLeft, 496 - 100);
    EXPECT_EQ(env_.engine->schema.m_newNameFound, 1);
}

// The .frm named by the record does exist, so it is the differing database, other instead of shop,
// that keeps the columns from being filled.
TEST_F(RedoDefinition, NewNameOfAnotherDatabaseIsNotTaken) {
    Frm("other", "orders_new");
    RedoLogWriter log(3);
    ASSERT_TRUE(log.Put(300, {148, 0x00, 0x05, 0x00, 0x1F, 0x0E, 0x00, 0x01, 0, 0, 0, 0}));
    OpenLog(log, 100);
    scanner_.chainNames = {"other/orders_new"};
    EXPECT_EQ(Load("shop", "orders"), "");
    EXPECT_EQ(Current().firstColumn, nullptr);
}

TEST_F(RedoDefinition, AnInsertRecordOfTheTableEndsTheSearch) {
    Frm("shop", "orders_new");
    RedoLogWriter log(3);
    // Stands before the record at 300 and differs from it in the sixth byte, 0x0B instead of 0x0E.
    // The search meets it first and never gets to the chain read that would have supplied
    // orders_new.
    ASSERT_TRUE(log.Put(200, {148, 0x00, 0x05, 0x00, 0x1F, 0x0B, 0x00, 0x01}));
    ASSERT_TRUE(log.Put(300, {148, 0x00, 0x05, 0x00, 0x1F, 0x0E, 0x00, 0x01, 0, 0, 0, 0}));
    OpenLog(log, 100);
    scanner_.chainNames = {"shop/orders_new"};
    const auto start = env_.engine->m_logFile.Position();
    EXPECT_EQ(Load("shop", "orders"), "");
    EXPECT_EQ(Current().firstColumn, nullptr);
    EXPECT_EQ(env_.engine->m_logFile.Position(), start);
    EXPECT_EQ(scanner_.chainsRead, 0);
}

TEST_F(RedoDefinition, TheLogDroppingTheTableEndsTheSearch) {
    Frm("shop", "other");
    RedoLogWriter log(3);
    ASSERT_TRUE(log.Put(300, {148, 0x00, 0x05, 0x00, 0x1F, 0x0E, 0x05, 0x01}));
    OpenLog(log, 100);
    scanner_.deletedName = "shop/orders";
    // Set to the wanted table beforehand, so that the empty value checked below can only come from
    // the search clearing it.
    env_.engine->schema.m_dictionaryTableName = "shop/orders";
    const auto start = env_.engine->m_logFile.Position();
    EXPECT_EQ(Load("shop", "orders"), "");
    EXPECT_EQ(env_.engine->schema.m_dictionaryTableName, "");
    EXPECT_EQ(env_.engine->m_logFile.Position(), start);
}

// The deleted name is not the wanted one, so the search reads on in the bytes behind that record.
// No chain name is scripted here: orders_v2 comes from the log itself.
TEST_F(RedoDefinition, NewNameFoundInTheWindowAfterADeletedName) {
    Frm("shop", "orders_v2");
    RedoLogWriter log(3);
    std::vector<std::uint8_t> bytes = {148, 0x00, 0x05, 0x00, 0x1F, 0x0E, 0x05, 0x01};
    bytes.insert(bytes.end(), 10, 0x33);                       // passed over by the window
    bytes.insert(bytes.end(), {148, 0x00, 0x05, 0x00, 0x1F});  // an insert of the dictionary
    bytes.insert(bytes.end(), {13, 0x77, 0x01});
    bytes.insert(bytes.end(), {1, 2, 3, 4});              // four bytes
    bytes.insert(bytes.end(), {0, 0, 0, 0x00, 0, 0, 0});  // a flagged field of 7
    bytes.insert(bytes.end(), {9, 9});
    const std::string name = "shop/orders_v2";
    // The name follows its length in one byte, here 14 for shop/orders_v2.
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
    ASSERT_TRUE(log.Put(300, bytes));
    OpenLog(log, 100);
    scanner_.deletedName = "shop/orders_old";
    EXPECT_EQ(Load("shop", "orders"), "");
    EXPECT_EQ(Current().columnNames.size(), 3u);
    // The window does not bring the cursor back.
    RedoLogWriter::Place end;
    // The bytes add up to 8 + 10 + 5 + 3 + 4 + 7 + 2 + 1 + 14 = 54, so the cursor is expected at
    // stream offset 354, just behind the name's last character.
    ASSERT_TRUE(log.Locate(300 + bytes.size(), end));
    EXPECT_EQ(static_cast<std::int64_t>(env_.engine->m_logFile.Position()), end.position);
}

// Neither a nor b has a .frm. The first read turns a into b and the second leads back to a, where
// the search gives up after two reads although 40 records are there to follow.
TEST_F(RedoDefinition, ARenameCycleEnds) {
    Frm("shop", "other");
    RedoLogWriter log(6);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(
            log.Put(100 + 60 * i, {148, 0x00, 0x05, 0x00, 0x1F, 0x0E, 0x00, 0x01, 0, 0, 0, 0}));
    }
    OpenLog(log, 10);
    scanner_.chainNames = {"shop/b", "shop/a"};
    EXPECT_EQ(Load("shop", "a"), "");
    EXPECT_EQ(scanner_.chainsRead, 2);
    EXPECT_EQ(Current().firstColumn, nullptr);
}

TEST_F(RedoDefinition, NoSearchForTheIbdataDictionary) {
    Frm("shop", "other");
    RedoLogWriter log(3);
    ASSERT_TRUE(log.Put(300, {148, 0x00, 0x05, 0x00, 0x1F, 0x0E, 0x00, 0x01, 0, 0, 0, 0}));
    OpenLog(log, 100);
    scanner_.chainNames = {"shop/orders_new"};
    // The log and the scripted name are the kind that lead to a chain read in the tests above;
    // this flag alone keeps the loader from searching.
    env_.engine->schema.m_ibdataDictionaryPass = 1;
    EXPECT_EQ(Load("shop", "orders"), "");
    EXPECT_EQ(scanner_.chainsRead, 0);
}

}  // namespace
