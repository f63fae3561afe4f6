// CREATE TABLE texts of recovered tables, built from hand-made definition
// records: the exact clauses for each type rule, and the sound forms where a
// stored text could have changed the statement.
#include "server/create_table.h"

#include <gtest/gtest.h>

#include <string>

#include "binlog/binlog_records.h"
#include "genlog/genlog_records.h"
#include "schema/table_info.h"

namespace {

// One column's definition as the redo log gives it, next to the clause expected from it.
struct ColumnCase {
    const char* name;
    const char* type;
    std::uint16_t length, scale;
    const char* nullText;
    const char* defaultText;
    std::uint8_t typeCode;
    const char* expected;  // the column's clause
};

// Clauses are compared whole, spaces included: a nullable column drops its null text but keeps the
// blanks around it. A scale of 31 or 0 gives a plain float, while double keeps its (10,2). The
// stored default is not always used: the NOT NULL varchar gets '' in place of x, and the timestamp
// gets CURRENT_TIMESTAMP in place of its date. In the last row the backtick of the name, the quote
// and the backslash are each doubled, so none of them can end its quoting early.
TEST(RecoveredTableText, RedoColumnClauses) {
    const ColumnCase cases[] = {
        {"id", "int", 11, 0, "not null", "0", 3, "`id` int(11) not null  default 0"},
        {"name", "varchar", 20, 0, "null", "", 15, "`name` varchar(20)  "},
        {"v", "varchar", 20, 0, "NOT NULL", "x", 15, "`v` varchar(20) NOT NULL  default ''"},
        {"f", "float", 12, 31, "NULL", "", 4, "`f` float  "},
        // No decimals: (12,0) would round every saved value.
        {"f0", "float", 12, 0, "NULL", "", 4, "`f0` float  "},
        {"g", "double", 10, 2, "NULL", "", 5, "`g` double(10,2)  "},
        {"ts", "timestamp", 0, 0, "NOT NULL", "2001-01-01 00:00:00", 7,
         "`ts` timestamp NOT NULL  default CURRENT_TIMESTAMP"},
        // A stored default that is no plain value stays a literal.
        {"q", "int", 11, 0, "NOT NULL", "1); drop table x; --", 3,
         "`q` int(11) NOT NULL  default '1); drop table x; --'"},
        {"b`q", "varchar", 5, 0, "NULL", "a'b\\c", 15, "`b``q` varchar(5)   default 'a''b\\\\c'"},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, so the clause stands alone and no comma or earlier column
        // comes before it.
        TableInfo t;
        t.tableName = "t";
        ColumnInfo& col = t.AddColumnInfo();
        col.name = c.name;
        col.typeName = c.type;
        col.length = c.length;
        col.scale = c.scale;
        col.nullText = c.nullText;
        col.defaultText = c.defaultText;
        col.typeCode = c.typeCode;
        const CreateTableText text = BuildRedoCreateTable(t, "Redo_recovered_db", 5);
        EXPECT_EQ(text.statement, std::string("create table `Redo_recovered_db`.`t`(") + c.expected);
        EXPECT_EQ(col.defaultText, c.defaultText);  // the record itself is left as it was
    }
}

// The characterSet field holds a collation number, from which the set's name is derived: 8 gives
// latin1 and 28 gives gbk. No clause is written for 0, for the binary 63, or for a column that is
// no character type, even if it carries a number, as the int does.
TEST(RecoveredTableText, ARedoCharacterColumnKeepsTheCharacterSetItsDefinitionNames) {
    TableInfo t;
    t.tableName = "t";
    auto add = [&](const char* name, const char* type, std::uint8_t collation) {
        ColumnInfo& c = t.AddColumnInfo();
        c.name = name;
        c.typeName = type;
        c.length = 10;
        c.nullText = "NULL";
        c.characterSet = collation;
        // The same code for all five columns, int and varbinary included, so the differences
        // between their clauses come from the type name and the collation.
        c.typeCode = 15;
    };
    add("a", "varchar", 8);     // latin1_swedish_ci
    add("b", "varchar", 28);    // gbk_chinese_ci
    add("c", "varchar", 0);     // none named: the table's utf8mb4
    add("d", "varbinary", 63);  // binary
    add("e", "int", 8);         // not a character column
    EXPECT_EQ(BuildRedoCreateTable(t, "db", 5).statement,
              "create table `db`.`t`(`a` varchar(10)  character set latin1  ,`b` varchar(10)  "
              "character set gbk  ,"
              "`c` varchar(10)  ,`d` varbinary(10)  ,`e` int(10)  ");
    EXPECT_EQ(CharacterSetNameOf(255), "utf8mb4");
    EXPECT_EQ(CharacterSetNameOf(63), "");
}

// A char length of 300 comes out as 100, a third of it, and 1020 as 255, the most CHAR allows,
// where a third would be 340. An enum without members becomes enum('') because an empty list is no
// valid SQL. Set members may arrive quoted or bare: 'x' is taken as it is, y'z is quoted and its
// quote doubled. The nameless column leaves no stray comma.
TEST(RecoveredTableText, BinlogRulesAndRefusals) {
    BinLogInfo t;
    t.tableName = "t";
    auto add = [&](const char* name, const char* type, std::uint16_t length, std::uint16_t scale) -> BinColumnInfo& {
        BinColumnInfo& c = t.AppendColumn();
        c.name = name;
        c.typeText = type;
        c.length = length;
        c.scale = scale;
        c.nullText = "NULL";
        c.typeCode = 246;
        // The table lists its columns by pointer, so the records must stay where they are while
        // more are appended; columns[0] is read again below.
        t.columns.push_back(&c);
        return c;
    };
    add("c1", "char", 300, 0);
    add("", "int", 11, 0);  // a column without a name is passed over
    add("c2", "char", 1020, 0);
    add("d", "decimal", 10, 2);
    add("e", "enum", 1, 0);
    BinColumnInfo& m = add("m", "set", 2, 0);
    m.members = {"'x'", "y'z"};
    EXPECT_EQ(BuildBinlogCreateTable(t, "Binary_recovered_db").statement,
              "create table `Binary_recovered_db`.`t`(`c1` char(100) NULL ,`c2` char(255) NULL ,"
              "`d` decimal(20,2) NULL  default 0.0,`e` enum('') NULL ,`m` set('x','y''z') NULL ");
    // The shortened length goes only into the text; the record keeps its 300.
    EXPECT_EQ(t.columns[0]->length, 300);

    // A default can be made harmless as a quoted literal, but a type name cannot be quoted. One
    // bad type therefore refuses the whole table, good columns included: the statement is empty
    // and the error names the column.
    add("bad", "int) engine=x; drop table y; -- ", 1, 0);
    const CreateTableText refused = BuildBinlogCreateTable(t, "db");
    EXPECT_TRUE(refused.statement.empty());
    EXPECT_NE(refused.error.find("bad"), std::string::npos);
}

// The column vectors run in parallel, one entry per column at the same index. Default texts are
// empty for both id and price, so only the kind tells no clause from "default null"; a real value
// such as it's is quoted with its quote doubled.
TEST(RecoveredTableText, GeneralColumnsRebuildTheirExtras) {
    GeneralLogInfo t;
    t.databaseName = "shop";
    t.tableName = "orders";
    t.columnNames = {"id", "price", "kind", "note"};
    t.columnTypes = {"int", "double", "enum", "varchar"};
    t.columnLengths = {"11", "10", "", "30"};
    t.columnNullTexts = {"NOT NULL", "NULL", "NULL", "NULL"};
    t.columnAutoIncrement = {1, 0, 0, 0};
    t.columnDefaults = {"", "", "", "it's"};
    t.columnDefaultKinds = {kDefaultNone, kDefaultNull, kDefaultNone, kDefaultValue};
    RecordList<TableDefinitionNode> definitions;
    TableDefinitionNode& n = definitions.Append();
    // Written in capitals against "shop" above: the enum's members must be found although the case
    // of the database name differs.
    n.databaseName = "SHOP";
    n.tableName = "orders";
    n.columnName = "kind";
    n.members = {"a", "b"};
    const CreateTableText text = BuildGeneralCreateTable(t, "General_recovered_shop", definitions, 8);
    EXPECT_EQ(text.statement,
              "create table `General_recovered_shop`.`orders`(`id` int(11) NOT NULL ,"
              "`price` double(10,0) NULL default null ,`kind` enum('a','b') NULL ,"
              "`note` varchar(30) NULL default 'it''s' ");
    // Kept apart from the statement and ending in the equals sign, ready for an engine name to
    // follow.
    EXPECT_EQ(text.engineLead, " engine=");
}

}  // namespace
