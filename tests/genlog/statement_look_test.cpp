// The scan's first look at a statement: the names of the commonest table
// statements, found without the SQL reader, must be the reader's, whatever
// their length and whatever byte ends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genlog/statement_look.h"

namespace {

using genlog_look::FirstLook;

// Runs each text through LookAtStatement and compares the outcome with the row's. Where a row
// expects Table, the names, the kind and the table's hash are checked too, and ReadStatementHead
// is run on the same text as a second judge.
TEST(StatementLook, NamesOfEveryLengthEndWhereTheReaderEndsThem) {
    // Lengths 15, 16, 17 and 40 put the end of a name just before, at, just after and well past 16
    // bytes. The capital A in n16 makes the comparison fail if a name comes back in lower case.
    const std::string n15 = "abcdefghijklm_1";
    const std::string n16 = "Abcdefghijklm_12";
    const std::string n17 = "abcdefghijklm_123";
    const std::string n40 = "a" + std::string(39, 'b');
    struct Case {
        std::string text;
        FirstLook look;
        std::string database, table;
    };
    // The names in a row count only when its look is Table, so the Other and Reader rows leave
    // them empty. Small differences in a text move it between outcomes: "commi" is Other but
    // "commit;" is Reader, and "update\tshop.t set a = 1" gives "shop" and "t" while blanks around
    // the dot give Reader.
    const std::vector<Case> cases = {
        {"INSERT INTO " + n15 + " (a) VALUES (1)", FirstLook::Table, "", n15},
        {"INSERT INTO " + n16 + "(a) VALUES (1)", FirstLook::Table, "", n16},
        {"insert into " + n17 + " values (1)", FirstLook::Table, "", n17},
        {"insert into " + n40 + " values (1)", FirstLook::Table, "", n40},
        {"update " + n16 + "." + n16 + " set a = 1", FirstLook::Table, n16, n16},
        {"update " + n15 + "." + n17 + " set a = 1", FirstLook::Table, n15, n17},
        {"delete from " + n16 + ";", FirstLook::Table, "", n16},
        {"delete from " + n16, FirstLook::Table, "", n16},
        {"delete  from\t\t" + n16 + "  where a = 1", FirstLook::Table, "", n16},
        {"insert into t values (1)", FirstLook::Table, "", "t"},
        {"iNsErT iNtO  t values (1)", FirstLook::Table, "", "t"},
        {"insert into\tt values (1)", FirstLook::Table, "", "t"},
        {"DELETE FROM t WHERE a = 1", FirstLook::Table, "", "t"},
        {"update\tshop.t set a = 1", FirstLook::Table, "shop", "t"},
        {"insertinto t values (1)", FirstLook::Other, "", ""},
        {"insert intox t values (1)", FirstLook::Reader, "", ""},
        {"delete from\n", FirstLook::Reader, "", ""},
        {"SELECT\ta FROM t WHERE b", FirstLook::Other, "", ""},
        {"select_into t values (1)", FirstLook::Reader, "", ""},
        // A byte the reader reads on through, or a name qualified with
        // blanks: left to the reader.
        {"insert into " + n16 + "$x values (1)", FirstLook::Reader, "", ""},
        {"insert into " + n15 + "\xc3\xa9 values (1)", FirstLook::Reader, "", ""},
        {"insert into " + n17 + "`x` values (1)", FirstLook::Reader, "", ""},
        {"update " + n16 + " . t set a = 1", FirstLook::Reader, "", ""},
        {"insert into 1" + n16 + " values (1)", FirstLook::Reader, "", ""},
        {"insert into" + n16 + " values (1)", FirstLook::Reader, "", ""},
        {"update ignore " + n16 + " set a = 1", FirstLook::Reader, "", ""},
        {"select * from " + n16, FirstLook::Other, "", ""},
        // Texts shorter than a word of eight bytes.
        {"COMMIT", FirstLook::Other, "", ""},
        {"begin", FirstLook::Other, "", ""},
        {"use", FirstLook::Reader, "", ""},
        {" drop\n", FirstLook::Reader, "", ""},
        {"commit;", FirstLook::Reader, "", ""},
        {"commi", FirstLook::Other, "", ""},
        {"SET autocommit=1", FirstLook::Other, "", ""},
        {"show tables from shop", FirstLook::Other, "", ""},
        {"showx tables from shop", FirstLook::Other, "", ""},
        {"set\tautocommit=1", FirstLook::Other, "", ""},
        {"", FirstLook::Reader, "", ""},
    };
    // The checks in the loop are EXPECTs, so a row that fails is reported with its text and the
    // remaining rows still run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An exact copy, so a read past the text's end shows.
        const std::vector<char> bytes(c.text.begin(), c.text.end());
        sql::StatementKind kind = sql::StatementKind::Other;
        // These views are declared after bytes and used only within this pass of the loop, so they
        // stay valid if they point into that copy.
        std::string_view database, table;
        std::uint64_t databaseHash = 0, tableHash = 0;
        // For the empty text, data() may be null, which a string_view accepts with size 0.
        const FirstLook look =
            genlog_look::LookAtStatement(std::string_view(bytes.data(), bytes.size()), true, kind,
                                         database, table, databaseHash, tableHash);
        EXPECT_EQ(look, c.look);
        // A wrong outcome has already been reported by the line above. Names and hashes are
        // compared only when both sides say Table, so nothing here relies on what the other
        // outcomes leave in them.
        if (look != FirstLook::Table || c.look != FirstLook::Table) continue;
        EXPECT_EQ(database, c.database);
        EXPECT_EQ(table, c.table);
        // The literals above fix the expected names independently, so the look and the reader
        // agreeing on a wrong name would still fail.
        const sql::StatementHead head = sql::ReadStatementHead(c.text);
        EXPECT_EQ(kind, head.kind);
        EXPECT_EQ(database, head.table.database);
        EXPECT_EQ(table, head.table.table);
        // The hash handed out must equal one computed afresh from the finished name, whatever its
        // length.
        EXPECT_EQ(tableHash, genlog_look::NameHash(table, true));
    }
}

}  // namespace
