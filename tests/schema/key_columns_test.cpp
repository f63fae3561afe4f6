// The key-column choice over small tables built in memory.
#include <gtest/gtest.h>

#include "engine/key_columns.h"
#include "schema_test_env.h"

namespace {

// Builds a table from name, type and NULL texts plus key parts, makes it the engine's current
// table, runs the choice and reads the outcome from the engine's schema state. A redo table that
// is not stopped gets one descriptor per column, key parts first, and its own columnNames are put
// in the same order. Binary-log tables go through a second entry point with its own pointer and
// list. The table pointer has to be set before either call.
struct Col {
    const char* name;
    const char* type;
    const char* null;
};
// One entry per key part, not per key: a two-part key is two of these, each with parts 2, and
// their order in the list is the order within the key. Columns count from 1, so 3 means the third
// Col.
struct Part {
    std::uint16_t column;
    std::uint8_t parts;
    const char* kind;
};

// Each name goes into both the ColumnInfo and columnNames, because the choice reorders the latter.
// Key parts are not checked against the columns, which lets a case name column 9 of a one-column
// table.
TableInfo MakeTable(std::vector<Col> cols, std::vector<Part> keys) {
    TableInfo t;
    for (const Col& c : cols) {
        ColumnInfo& ci = t.AddColumnInfo();
        ci.name = c.name;
        ci.typeName = c.type;
        ci.nullText = c.null;
        t.columnNames.push_back(c.name);
    }
    for (const Part& p : keys) {
        KeysInformation k;
        k.columnNumber = static_cast<std::uint8_t>(p.column);
        k.fieldNumber = p.column;
        k.partCount = p.parts;
        k.kind = p.kind;
        t.keys.push_back(k);
    }
    return t;
}

// Parts {3, 2} and {1, 2} of a primary key over a, b, c put c first and a second, both flagged 1,
// and b follows with 0. A unique key counts only if its column is NOT NULL: with unique keys on p
// (NULL), r and q, in that order, p is passed over and r wins because its key is listed before
// q's.
TEST(KeyColumns, ChoiceOfTheRowKey) {
    struct Case {
        const char* note;
        std::vector<Col> cols;
        std::vector<Part> keys;
        std::vector<std::string> order;
        std::vector<int> flags;
    } cases[] = {
        {"primary key",
         {{"id", "int", "NOT NULL"}, {"name", "varchar", "NULL"}, {"price", "decimal", "NULL"}},
         {{1, 1, "Primary Key"}},
         {"id", "name", "price"},
         {1, 0, 0}},
        {"two-part primary key in key order",
         {{"a", "int", "NOT NULL"}, {"b", "int", "NULL"}, {"c", "int", "NOT NULL"}},
         {{3, 2, "Primary Key"}, {1, 2, "Primary Key"}},
         {"c", "a", "b"},
         {1, 1, 0}},
        {"no primary key, a unique key of a NOT NULL column",
         {{"a", "int", "NULL"}, {"b", "int", "not null"}},
         {{2, 1, "Unique Key"}},
         {"b", "a"},
         {1, 0}},
        {"the unique column may be NULL: no key",
         {{"a", "int", "NOT NULL"}, {"b", "int", "NULL"}},
         {{2, 1, "Unique Key"}},
         {"a", "b"},
         {0, 0}},
        {"a two-part unique key is taken whole",
         {{"x", "int", "NOT NULL"}, {"y", "int", "NOT NULL"}, {"z", "int", "NULL"}},
         {{1, 2, "Unique Key"}, {2, 2, "Unique Key"}},
         {"x", "y", "z"},
         {1, 1, 0}},
        {"several unique keys: the first usable one",
         {{"p", "int", "NULL"}, {"q", "int", "NOT NULL"}, {"r", "int", "NOT NULL"}},
         {{1, 1, "Unique Key"}, {3, 1, "Unique Key"}, {2, 1, "Unique Key"}},
         {"r", "p", "q"},
         {1, 0, 0}},
        {"primary key wins over unique keys",
         {{"p", "int", "NOT NULL"}, {"q", "int", "NOT NULL"}},
         {{2, 1, "Primary Key"}, {1, 1, "Unique Key"}},
         {"q", "p"},
         {1, 0}},
        {"plain keys are not row keys",
         {{"p", "int", "NOT NULL"}, {"q", "int", "NOT NULL"}},
         {{2, 1, "Key"}},
         {"p", "q"},
         {0, 0}},
        {"no key at all", {{"p", "int", "NULL"}}, {}, {"p"}, {0}},
        {"a key part naming no column",
         {{"p", "int", "NOT NULL"}},
         {{9, 1, "Primary Key"}},
         {"p"},
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        TempFolder folder;
        SchemaTestEngine env(folder.Path());
        TableInfo t = MakeTable(c.cols, c.keys);
        // The engine is given the address of a local, so t has to stay alive and in place through
        // the call, which also writes to it.
        env.engine->m_currentTable = &t;
        ChooseKeyColumns(*env.engine);
        const auto& list = env.engine->schema.m_redoColumns;
        std::vector<std::string> order;
        std::vector<int> flags;
        for (const auto& d : list) {
            order.push_back(d.name);
            flags.push_back(d.keyFlag);
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(flags, c.flags);
        // The names started in table order. They must move together with the descriptors, or the
        // same index would mean different columns in the two lists.
        EXPECT_EQ(t.columnNames, c.order);
        EXPECT_TRUE(env.engine->schema.m_redoColumnScratch.empty());
    }
}

// With no keys the descriptors keep the table order. The mixed spelling of VarChar, VARCHAR and
// null shows that letter case does not matter, and char is not counted as a varchar.
TEST(KeyColumns, NullIndexesAndVarcharCount) {
    TempFolder folder;
    SchemaTestEngine env(folder.Path());
    TableInfo t = MakeTable({{"a", "int", "NOT NULL"},
                             {"b", "VarChar", "NULL"},
                             {"c", "char", "NOT NULL"},
                             {"d", "VARCHAR", "null"},
                             {"e", "int", "NOT NULL"}},
                            {});
    env.engine->m_currentTable = &t;
    ChooseKeyColumns(*env.engine);
    const auto& list = env.engine->schema.m_redoColumns;
    ASSERT_EQ(list.size(), 5u);
    // Nullable columns at positions 2 and 4 get 0 and 1; a NOT NULL column
    // keeps the index of the nullable column before it.
    EXPECT_EQ(list[1].nullIndex, 0);
    EXPECT_EQ(list[3].nullIndex, 1);
    EXPECT_EQ(list[4].nullIndex, 1);
    // No nullable column stands before a, yet it gets 0 just like the nullable b, so an index of 0
    // does not by itself mark a column as nullable.
    EXPECT_EQ(list[0].nullIndex, 0);
    EXPECT_EQ(list[0].spareInt2, -1);
    EXPECT_EQ(env.engine->schema.m_varcharColumnCount, 2);
    // The counter ends at the number of nullable columns, one past the last index given out.
    EXPECT_EQ(env.engine->schema.m_nullIndexCounter, 2);
}

// Only b is NOT NULL, so a takes 0, b keeps 0 and c takes 1, the same numbering as for redo
// tables. No key is set up here, which is why the order stays that of appending and no keyFlag is
// raised.
TEST(KeyColumns, BinaryLogColumnsInTableOrder) {
    TempFolder folder;
    SchemaTestEngine env(folder.Path());
    BinLogInfo table;
    for (const char* name : {"a", "b", "c"}) {
        BinColumnInfo& c = table.AppendColumn();
        c.name = name;
        c.nullText = std::string(name) == "b" ? "NOT NULL" : "NULL";
        c.typeText = "int";
        c.attributeText = "unsigned";
        c.length = 11;
    }
    env.engine->m_currentBinlogTable = &table;
    ChooseBinlogKeyColumns(*env.engine);
    const auto& list = env.engine->schema.m_binlogColumnDescriptors;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].nullIndex, 0);
    EXPECT_EQ(list[1].nullIndex, 0);
    EXPECT_EQ(list[2].nullIndex, 1);
    EXPECT_EQ(list[2].signText, "unsigned");
    for (const auto& d : list) EXPECT_EQ(d.keyFlag, 0);
    EXPECT_TRUE(env.engine->schema.m_binlogColumnScratch.empty());
}

// The flag is up before the call, so not even the first column gets a descriptor. An empty list
// can therefore belong to a table that has columns.
TEST(KeyColumns, StopEndsTheWalk) {
    TempFolder folder;
    SchemaTestEngine env(folder.Path());
    TableInfo t = MakeTable({{"a", "int", "NULL"}, {"b", "int", "NULL"}}, {});
    env.engine->m_currentTable = &t;
    env.app.stopFlag = 1;
    ChooseKeyColumns(*env.engine);
    EXPECT_TRUE(env.engine->schema.m_redoColumns.empty());
}

}  // namespace
