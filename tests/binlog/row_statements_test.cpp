// Statements built from rows events: keyed by the primary key or by the whole
// before image, quoted for a server, one per row or update pair, and a single
// row taken again from its event when the user clicks it.
#include <gtest/gtest.h>

#include <cstring>

#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/row_statements.h"
#include "binlog/rows_decode.h"
#include "binlog_test_util.h"
#include "event_builder.h"

namespace {

using namespace binlog_test;

std::string Field(int type, const std::string& value) {
    return std::string(1, static_cast<char>(type)) + Packed(value.size()) + value;
}

// Table `shop`.`it``ems` (id INT primary key, name VARCHAR(20), note VARCHAR(20)).
struct ItemsLog {
    LogBuilder log;
    std::uint64_t insertAt = 0, updateAt = 0, deleteAt = 0, otherAt = 0;
    explicit ItemsLog(bool withPrimaryKey) {
        const std::vector<BuiltColumn> columns = {{kTypeLong, "", false},
                                                  {kTypeVarchar, std::string("\x14\x00", 2), true},
                                                  {kTypeVarchar, std::string("\x14\x00", 2), true}};
        std::string names = Packed(2) + "id" + Packed(4) + "name" + Packed(4) + "note";
        std::string meta = Field(4, names);
        if (withPrimaryKey) meta += Field(8, Packed(0));
        auto row = [](int id, const std::string& name, const char* note) {
            std::string r(1, note == nullptr ? '\x04' : '\0');
            r += LE(static_cast<std::uint64_t>(id), 4) + LE(name.size(), 1) + name;
            if (note != nullptr) r += LE(std::strlen(note), 1) + note;
            return r;
        };
        log.Query("shop", "BEGIN");
        log.TableMap(7, "shop", "it`ems", columns, meta);
        log.Rows(kWriteRowsEvent, 7, 3, row(1, "apple", "o'k") + row(2, "pear", nullptr));
        insertAt = log.LastEventStart();
        log.Rows(kUpdateRowsEvent, 7, 3,
                 row(1, "apple", "o'k") + row(1, "apple", "ripe") + row(2, "pear", nullptr) +
                     row(2, "pear", nullptr));
        updateAt = log.LastEventStart();
        log.Rows(kDeleteRowsEvent, 7, 3, row(2, "pear", nullptr));
        deleteAt = log.LastEventStart();
        log.TableMap(8, "shop", "other", columns, meta);
        log.Rows(kWriteRowsEvent, 8, 3, row(9, "plum", nullptr));
        otherAt = log.LastEventStart();
        log.Xid();
    }
};

std::vector<std::string> Statements(TestEngine& t, const fs::path& path, std::uint64_t at,
                                    int row = -1) {
    CLogEngine& e = *t.engine;
    e.binlog.ClearRowResults();
    e.ClearRowImageNodes();
    std::string time;
    EXPECT_TRUE(DecodeRowsEvent(e, {path, at, row}, time).ok)
        << ::testing::PrintToString(t.LogLines());
    return e.binlog.m_statements;
}

TEST(BinlogRowStatements, KeyedByThePrimaryKeyAndQuotedForAServer) {
    TempFolder folder;
    ItemsLog items(true);
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(items.log.Write(path));
    TestEngine t;
    t.app.saveSettings.saveTarget = 1;
    ScanBinaryLogs(*t.engine, path);
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "shop", "it`ems"));
    EXPECT_EQ(
        Statements(t, path, items.insertAt),
        (std::vector<std::string>{
            "insert into `it``ems`( `id` , `name` , `note` )  values  ( 1 , 'apple' , 'o''k' ) ",
            "insert into `it``ems`( `id` , `name` , `note` )  values  ( 2 , 'pear' , NULL ) "}));
    // The second pair changes nothing: it sets every column again rather than
    // leaving an empty SET.
    EXPECT_EQ(
        Statements(t, path, items.updateAt),
        (std::vector<std::string>{
            "update `it``ems` set `note` = 'ripe' where `id` = 1 ; ",
            "update `it``ems` set `id` = 2 , `name` = 'pear' , `note` = NULL where `id` = 2 ; "}));
    EXPECT_EQ(Statements(t, path, items.deleteAt),
              (std::vector<std::string>{"delete from `it``ems` where `id` = 2 ; "}));
    const CLogEngine& e = *t.engine;
    EXPECT_EQ(e.binlog.m_kinds, std::vector<std::string>{"delete"});
    EXPECT_EQ(e.binlog.m_positions, std::vector<std::uint64_t>{items.deleteAt});
    // The row images behind the Data View: after image first, before image third.
    Statements(t, path, items.updateAt);
    ASSERT_EQ(e.m_rowImages.Size(), 2u);
    EXPECT_EQ(e.m_rowImages[0].first, (std::vector<std::string>{"1", "apple", "ripe"}));
    EXPECT_EQ(e.m_rowImages[0].third, (std::vector<std::string>{"1", "apple", "o'k"}));
    EXPECT_TRUE(e.m_rowImages[0].second.empty());
    EXPECT_EQ(e.binlog.m_rowIndexes, (std::vector<std::int32_t>{0, 1}));
    // A click on the second listed row of the event takes that row alone.
    EXPECT_EQ(
        Statements(t, path, items.insertAt, 1),
        std::vector<std::string>{
            "insert into `it``ems`( `id` , `name` , `note` )  values  ( 2 , 'pear' , NULL ) "});
    // Going back to an earlier event of the same file works too.
    EXPECT_EQ(Statements(t, path, items.insertAt, 0).size(), 1u);
    // A rows event of another table builds nothing for this one.
    EXPECT_TRUE(Statements(t, path, items.otherAt).empty());
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
}

TEST(BinlogRowStatements, WithoutAKeyTheWholeBeforeImageMatchesOneRow) {
    TempFolder folder;
    ItemsLog items(false);
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(items.log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "shop", "it`ems"));
    EXPECT_EQ(Statements(t, path, items.deleteAt),
              (std::vector<std::string>{"delete from `it``ems` where `id` <=> 2 and `name` <=> "
                                        "'pear' and `note` <=> NULL limit 1 ; "}));
    EXPECT_EQ(Statements(t, path, items.updateAt)[0],
              "update `it``ems` set `note` = 'ripe' where `id` <=> 1 and `name` <=> 'apple' and "
              "`note` <=> 'o''k' limit 1 ; ");
}

// The description of a table's columns is kept from one event to the next:
// a definition changed in between is described again.
TEST(BinlogRowStatements, AChangedDefinitionIsDescribedAgain) {
    TempFolder folder;
    ItemsLog items(true);
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(items.log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "shop", "it`ems"));
    EXPECT_EQ(Statements(t, path, items.deleteAt),
              (std::vector<std::string>{"delete from `it``ems` where `id` = 2 ; "}));
    t.engine->m_currentBinlogTable->columns[0]->name = "code";
    EXPECT_EQ(Statements(t, path, items.deleteAt),
              (std::vector<std::string>{"delete from `it``ems` where `code` = 2 ; "}));
    EXPECT_EQ(t.engine->binlog.m_rowColumnNames,
              (std::vector<std::string>{"code", "name", "note"}));
}

TEST(BinlogRowStatements, AnOffsetThatIsNoRowsEventIsReported) {
    TempFolder folder;
    ItemsLog items(true);
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(items.log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "shop", "it`ems"));
    std::string time;
    for (std::uint64_t at :
         {items.insertAt + 1, items.insertAt - 1, std::uint64_t{4}, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(at);
        const int before = t.Failures();
        EXPECT_FALSE(DecodeRowsEvent(*t.engine, {path, at, -1}, time).ok);
        EXPECT_EQ(t.Failures(), before + 1);
    }
    // And afterwards a real event still decodes.
    EXPECT_EQ(Statements(t, path, items.deleteAt).size(), 1u);
}

}  // namespace

namespace {

// Hand-made damage: rows events whose bitmaps name no column, whose column
// count differs from their table map, and of a table whose name holds a NUL
// byte; each is refused with a line, none hangs, and no SQL text is made.
TEST(BinlogRowStatements, RowsEventsThatCannotBeReadOrNamedAreRefused) {
    TempFolder folder;
    LogBuilder log;
    const std::vector<BuiltColumn> columns = {{kTypeLong, "", false}};
    log.TableMap(5, "db", "t", columns);
    const std::string noColumn =
        LE(5, 6) + LE(1, 2) + LE(2, 2) + Packed(1) + std::string(1, '\0') + "rest";
    log.Raw(kWriteRowsEvent, noColumn);
    const std::uint64_t emptyAt = log.LastEventStart();
    log.Rows(kWriteRowsEvent, 5, 2, std::string(1, '\0') + LE(1, 4) + LE(2, 4));
    const std::uint64_t wideAt = log.LastEventStart();
    const std::string nulName("t\0x", 3);
    log.TableMap(6, "db", nulName, columns);
    log.Rows(kWriteRowsEvent, 6, 1, std::string(1, '\0') + LE(1, 4));
    const std::uint64_t nulAt = log.LastEventStart();
    const fs::path path = folder.path / "bin.000001";
    ASSERT_TRUE(log.Write(path));
    TestEngine t;
    ScanBinaryLogs(*t.engine, path);
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "db", "t"));
    std::string time;
    EXPECT_FALSE(DecodeRowsEvent(*t.engine, {path, emptyAt, -1}, time).ok);
    EXPECT_FALSE(DecodeRowsEvent(*t.engine, {path, wideAt, -1}, time).ok);
    EXPECT_EQ(t.Failures(), 2);
    EXPECT_NE(t.LogLines().back().find("has 2 columns but its table map has 1"), std::string::npos)
        << t.LogLines().back();

    t.engine->m_app.binaryTables.clear();
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "db", nulName));
    t.engine->binlog.ClearRowResults();
    EXPECT_FALSE(DecodeRowsEvent(*t.engine, {path, nulAt, -1}, time).ok);
    EXPECT_TRUE(t.engine->binlog.m_statements.empty());
    EXPECT_NE(t.LogLines().back().find("the name of db.t\\0x or of one of its columns holds a NUL"),
              std::string::npos)
        << t.LogLines().back();
    RowContext c;
    c.tableName = "t";
    c.columnNames = {nulName};
    c.columns.resize(1);
    const std::vector<BinlogValue> row(1);
    EXPECT_EQ(ComposeRowStatement(c, "insert", {}, row), "");
}

}  // namespace
