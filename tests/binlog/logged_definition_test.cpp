// Columns of tables known only from the CREATE TABLE statement a binary log
// holds: synonyms made the type names the definition files use, ENUM and SET
// members, the primary key however it is written, and statements without a
// column list.
#include <gtest/gtest.h>

#include "binlog/logged_definition.h"

namespace {

// name:type:attribute:null:length,scale:key:members, for one column.
std::string Describe(const DefinitionColumn& c) {
    std::string members;
    for (const std::string& m : c.members) members += (members.empty() ? "" : "|") + m;
    return c.name + ":" + c.typeText + ":" + c.attributeText + ":" + c.nullText + ":" +
           std::to_string(c.length) + "," + std::to_string(c.scale) + ":" +
           (c.primaryKey ? "key" : "") + (c.autoIncrement != 0 ? "+ai" : "") + ":" + members;
}

TEST(BinlogLoggedDefinition, ColumnsOfALoggedCreateTable) {
    struct Case {
        const char* statement;
        std::vector<std::string> columns;
    };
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
