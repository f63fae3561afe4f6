// Columns of tables known only from the CREATE TABLE statement a binary log
// holds: synonyms made the type names the definition files use, ENUM and SET
// members, the primary key however it is written, and statements without a
// column list.
#include <gtest/gtest.h>

#include "binlog/logged_definition.h"

namespace {

// name:type:attribute:null:length,scale:key:members, for one column.
std::string Describe(const DefinitionColumn& c) {
    // Members are joined with '|' rather than a comma, because a SET or ENUM member may hold a
    // comma itself: set('x','y,z') comes out as x|y,z and still reads as two members.
    std::string members;
    for (const std::string& m : c.members) members += (members.empty() ? "" : "|") + m;
    // Each field keeps its place even when empty, so an absent attribute shows as two adjacent
    // colons. A plain nullable n integer signed gives "n:int::NULL:0,0::".
    return c.name + ":" + c.typeText + ":" + c.attributeText + ":" + c.nullText + ":" +
           std::to_string(c.length) + "," + std::to_string(c.scale) + ":" +
           (c.primaryKey ? "key" : "") + (c.autoIncrement != 0 ? "+ai" : "") + ":" + members;
}

// The full list of described columns is compared, so a lost, extra or reordered column fails as
// surely as a wrong type. Index clauses must add no entry of their own.
TEST(BinlogLoggedDefinition, ColumnsOfALoggedCreateTable) {
    struct Case {
        const char* statement;
        std::vector<std::string> columns;
    };
    // The less obvious expectations: kind(2) in the key clause still marks kind as a key column,
    // the doubled quote in 'it''s' becomes one, a column declared primary key turns NOT NULL
    // without saying so, and the default text 'primary' must not make c a key.
    const Case cases[] = {
        {"CREATE TABLE IF NOT EXISTS `shop`.`t` (\n"
         "  id INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,\n"
         "  price DEC(10,2) DEFAULT '0.00', flag BOOL, n integer signed,\n"
         "  kind ENUM('a','it''s') NOT NULL DEFAULT 'a', tags set('x','y,z'),\n"
         "  PRIMARY KEY USING BTREE (`id`, kind(2)), KEY k (price)\n"
         ") ENGINE=InnoDB DEFAULT CHARSET=utf8",
         {"id:int:unsigned:NOT NULL:10,0:key+ai:", "price:decimal::NULL:10,2::",
          "flag:tinyint::NULL:0,0::", "n:int::NULL:0,0::", "kind:enum::NOT NULL:0,0:key:a|it's",
          "tags:set::NULL:0,0::x|y,z"}},
        {"create table t (`select` double precision, d datetime(3) primary key, "
         "c char(4) character set latin1 default 'primary', unique key (c))",
         {"select:double::NULL:0,0::", "d:datetime::NOT NULL:3,0:key:", "c:char::NULL:4,0::"}},
        {"CREATE TABLE t LIKE u", {}},
        {"CREATE TABLE t SELECT 1 AS a", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        std::vector<std::string> got;
        for (const DefinitionColumn& d : ColumnsFromCreateStatement(c.statement))
            got.push_back(Describe(d));
        EXPECT_EQ(got, c.columns);
    }
}

}  // namespace

namespace {

// Every ALTER TABLE form a logged definition follows, applied one after the
// other; and the statements it cannot follow leave the columns as they were.
TEST(BinlogLoggedDefinition, AlterTableChangesTheLoggedColumns) {
    // These three columns are only the start. Every followed step works on the result of the one
    // before, so the steps can't be reordered or removed singly.
    std::vector<DefinitionColumn> columns = ColumnsFromCreateStatement(
        "CREATE TABLE a (id INT NOT NULL PRIMARY KEY, name VARCHAR(20) NOT NULL, "
        "g ENUM('m','f') NOT NULL)");
    struct Step {
        const char* statement;
        std::vector<std::string> columns;  // empty: not followed
    };
    // FIRST and AFTER move columns, RENAME COLUMN keeps the type, and options such as algorithm or
    // ENGINE change nothing. After DROP PRIMARY KEY, id loses its key mark but stays NOT NULL. The
    // last three are refused for an unknown column or a name already taken.
    const Step steps[] = {
        {"ALTER TABLE a ADD COLUMN score INT NULL",
         {"id:int::NOT NULL:0,0:key:", "name:varchar::NOT NULL:20,0::", "g:enum::NOT NULL:0,0::m|f",
          "score:int::NULL:0,0::"}},
        {"/* tool */ ALTER TABLE `a` ADD first_col VARCHAR(5) FIRST, MODIFY name VARCHAR(30) NULL",
         {"first_col:varchar::NULL:5,0::", "id:int::NOT NULL:0,0:key:", "name:varchar::NULL:30,0::",
          "g:enum::NOT NULL:0,0::m|f", "score:int::NULL:0,0::"}},
        {"alter table a change column score points bigint unsigned after id, "
         "rename column first_col to tag, algorithm=inplace",
         {"tag:varchar::NULL:5,0::", "id:int::NOT NULL:0,0:key:",
          "points:bigint:unsigned:NULL:0,0::", "name:varchar::NULL:30,0::",
          "g:enum::NOT NULL:0,0::m|f"}},
        {"ALTER TABLE a DROP COLUMN tag, ADD s SET('x','y') NULL AFTER g, ADD INDEX (name), "
         "ENGINE=InnoDB",
         {"id:int::NOT NULL:0,0:key:", "points:bigint:unsigned:NULL:0,0::",
          "name:varchar::NULL:30,0::", "g:enum::NOT NULL:0,0::m|f", "s:set::NULL:0,0::x|y"}},
        {"ALTER TABLE a ADD (u INT, v TEXT), DROP PRIMARY KEY, ALTER COLUMN g SET DEFAULT 'f'",
         {"id:int::NOT NULL:0,0:key:", "points:bigint:unsigned:NULL:0,0::",
          "name:varchar::NULL:30,0::", "g:enum::NOT NULL:0,0::m|f", "s:set::NULL:0,0::x|y",
          "u:int::NULL:0,0::", "v:text::NULL:0,0::"}},
        {"ALTER TABLE a DROP COLUMN nosuch", {}},
        {"ALTER TABLE a ADD id INT", {}},
        {"ALTER TABLE a MODIFY x INT AFTER nosuch", {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.statement);
        sql::AlterTableStatement alter;
        std::string error;
        // Even the refused statements must parse: whether a column exists is only known once the
        // statement meets the columns, in ApplyAlterTable.
        ASSERT_TRUE(sql::ParseAlterTable(step.statement, alter, error)) << error;
        EXPECT_EQ(alter.table.table, "a");
        // The statement is applied to a copy that replaces columns only when it was followed, so a
        // refused step passes nothing on to the next.
        std::vector<DefinitionColumn> after = columns;
        const bool followed = ApplyAlterTable(alter, after, error);
        // An empty expected list doubles as the mark for a refusal, so no step can expect a table
        // without columns.
        EXPECT_EQ(followed, !step.columns.empty()) << error;
        if (!followed) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        std::vector<std::string> described;
        for (const DefinitionColumn& c : after) described.push_back(Describe(c));
        EXPECT_EQ(described, step.columns);
        columns = after;
    }

    sql::AlterTableStatement alter;
    std::string error;
    ASSERT_TRUE(sql::ParseAlterTable("ALTER TABLE shop.a RENAME TO `other`.b", alter, error));
    // A rename is only noted in the parsed statement: table keeps the old name and newTable holds
    // the new one, with its backquotes removed.
    EXPECT_TRUE(alter.renamed);
    EXPECT_EQ(alter.table.database, "shop");
    EXPECT_EQ(alter.newTable.database, "other");
    EXPECT_EQ(alter.newTable.table, "b");
    EXPECT_FALSE(sql::ParseAlterTable("ALTER DATABASE shop CHARACTER SET utf8", alter, error));
    std::vector<std::pair<sql::QualifiedName, sql::QualifiedName>> renames;
    ASSERT_TRUE(sql::ParseRenameTable("RENAME TABLE a TO b, shop.c TO shop.d", renames));
    // This has to stop the test on failure, since the second pair is indexed right below. Pairs
    // keep the order of the statement, old name first.
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[1].first.database, "shop");
    EXPECT_EQ(renames[1].second.table, "d");
    EXPECT_FALSE(sql::ParseRenameTable("RENAME USER a TO b", renames));
}

}  // namespace
