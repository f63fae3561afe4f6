// Literal normalisers and stored forms: a literal brought into the text the
// column keeps, which is what SELECT shows (checked against MariaDB 10.11 by
// the server workload test; these cases pin the rules).
#include <gtest/gtest.h>

#include "binlog/binlog_records.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "genlog/genlog_records.h"
#include "statements/literals.h"

namespace {

// Runs one table of cases through NormalizeGeneralValue on a single engine. Besides type, length
// and literal, the input they share is the fixed statement time. A literal that cannot be read for
// its column type is expected back as written, such as "abc" for int or "price+1" for
// decimal(10,2).
TEST(Literals, NormalisedByColumnType) {
    struct Case {
        const char* type;
        const char* length;
        const char* literal;
        const char* expected;
    };
    // Decimals round half away from zero: with scale 2, 1.005 gives 1.01 and -1.005 gives -1.01,
    // while -0.001 rounds to 0.00 and drops its sign. Fractional seconds are cut instead, so .1239
    // kept to three digits is .123. Two-digit years split: 69 becomes 2069 and 99 becomes 1999. A
    // leading day count in a time is folded into the hours: "2 10:00:00" is 2 * 24 + 10 = 58
    // hours.
    const Case cases[] = {
        {"date", "", "2020-1-5", "2020-01-05"},
        {"date", "", "20-1-5", "2020-01-05"},
        {"date", "", "99-12-31", "1999-12-31"},
        {"date", "", "69-1-1", "2069-01-01"},
        {"date", "", "2020/01/05", "2020-01-05"},
        {"date", "", "20200105", "2020-01-05"},
        {"date", "", "2020-01-05 10:20:30", "2020-01-05"},
        {"date", "", "2020-13-05", "2020-13-05"},  // no date: kept as written
        {"date", "", "tomorrow", "tomorrow"},
        {"datetime", "", "2020-1-5 1:2:3", "2020-01-05 01:02:03"},
        {"datetime", "", "2020-01-05T10:20", "2020-01-05 10:20:00"},
        {"datetime", "", "2020-01-05", "2020-01-05 00:00:00"},
        {"datetime", "3", "2020-01-05 10:20:30.1239", "2020-01-05 10:20:30.123"},
        {"timestamp", "", "now()", "2024-03-04 05:06:07"},
        {"timestamp", "", "CURRENT_TIMESTAMP", "2024-03-04 05:06:07"},
        {"datetime", "", "Now()", "2024-03-04 05:06:07"},
        {"date", "", "now()", "2024-03-04"},
        {"varchar", "20", "now()", "now()"},
        {"time", "", "1:2:3", "01:02:03"},
        {"time", "", "10:5", "10:05:00"},
        {"time", "", "102030", "10:20:30"},
        {"time", "", "-838:59:59", "-838:59:59"},
        {"time", "", "2 10:00:00", "58:00:00"},
        {"year", "", "5", "2005"},
        {"year", "", "99", "1999"},
        {"year", "", "2020", "2020"},
        {"decimal", "10,2", "1.005", "1.01"},
        {"decimal", "10,2", "-1.005", "-1.01"},
        {"decimal", "10,2", "7", "7.00"},
        {"decimal", "10,2", ".5", "0.50"},
        {"decimal", "10,2", "007.129", "7.13"},
        {"decimal", "10,2", "-0.001", "0.00"},
        {"decimal", "10,0", "12.5", "13"},
        {"numeric", "5, 3", "1.2", "1.200"},
        {"decimal", "10,2", "1e2", "100.00"},
        {"decimal", "10,2", "price+1", "price+1"},
        {"double", "", "1.50", "1.5"},
        {"double", "", "100", "100"},
        {"double", "", "1e20", "1e20"},
        {"float", "", "3.14159265", "3.14159"},
        {"double", "8,2", "1.239", "1.24"},
        {"int", "", "05", "5"},
        {"int", "", "2.5", "3"},
        {"int", "", "-2.5", "-3"},
        {"int", "", "abc", "abc"},
        {"bigint unsigned", "", "18446744073709551615", "18446744073709551615"},
        {"char", "10", "ab  ", "ab"},
        {"varchar", "10", "ab  ", "ab  "},
        {"varchar", "10", "MiXeD", "MiXeD"},
        {"enum", "", "Red", "Red"},
        {"int", "", "NULL", "NULL"},
        {"date", "", "NULL", "NULL"},
    };
    AppState app;
    CLogEngine engine(app);
    // The now() and CURRENT_TIMESTAMP cases resolve to this time and not to the clock, so their
    // expected texts can be constants. A date column keeps its first ten characters, and a varchar
    // column keeps the word itself.
    engine.interpreter.m_statementTime = "2024-03-04 05:06:07";
    for (const Case& c : cases) {
        // All cases share one assertion, so the trace is what tells which type and literal failed.
        SCOPED_TRACE(std::string(c.type) + " " + c.literal);
        EXPECT_EQ(NormalizeGeneralValue(engine, c.type, c.length, c.literal), c.expected);
    }
}

// The binary-log side describes a column with numeric length and scale, the general-log side with
// parallel text arrays. Both must lead to the same rules, so 3.456 at scale 2 is 3.46 through
// either binary-log call.
TEST(Literals, EntryPointsAgree) {
    AppState app;
    CLogEngine engine(app);
    engine.interpreter.m_statementTime = "2024-03-04 05:06:07";
    BinColumnInfo column;
    column.typeText = "decimal";
    column.length = 10;
    column.scale = 2;
    EXPECT_EQ(NormalizeBinlogValue(engine, column, "3.456"), "3.46");
    EXPECT_EQ(NormalizeBinlogInsertValue(engine, column, {"", "price", "3.456"}), "3.46");

    GeneralLogInfo table;
    table.columnNames = {"id", "d"};
    table.columnTypes = {"int", "date"};
    table.columnLengths = {"11", "10"};
    // The last argument picks the column by position in the three arrays: 1 selects "date", which
    // pads 2020-1-5 to 2020-01-05.
    EXPECT_EQ(NormalizeGeneralInsertValue(engine, table, {"", "d", "2020-1-5"}, 1), "2020-01-05");
    // An index past the column arrays leaves the literal as it is.
    EXPECT_EQ(NormalizeGeneralInsertValue(engine, table, {"", "d", "2020-1-5"}, 5), "2020-1-5");
    EXPECT_EQ(FindGeneralRowValue("Abc", "x"), "Abc");
    EXPECT_EQ(FindBinlogRowValue("", "x"), "");
}

// The last argument asks for a binary comparison. When it is false, case, accents and trailing
// spaces are ignored; when it is true, "abc" and "ABC" differ.
TEST(SqlValues, TextComparisonFollowsTheDefaultCollation) {
    EXPECT_EQ(sql::CompareText("abc", "ABC", false), 0);
    EXPECT_EQ(sql::CompareText("abc", "abc  ", false), 0);
    EXPECT_EQ(sql::CompareText("\xC3\xA9t\xC3\xA9", "ETE", false), 0);      // "été": accents fold
    EXPECT_EQ(sql::CompareText("\xC3\x84rger", "\xC3\xA4rger", false), 0);  // Ä / ä
    EXPECT_LT(sql::CompareText("abc", "abd", false), 0);
    EXPECT_NE(sql::CompareText("abc", "ABC", true), 0);
    // LIKE folds letters as CompareText does, and the third argument is the escape character of
    // the pattern.
    EXPECT_TRUE(sql::LikeMatch("\xC3\x84rger", "\xC3\xA4%", '\\', false));
    EXPECT_TRUE(sql::LikeMatch("ab", "a_", '\\', false));
    EXPECT_FALSE(sql::LikeMatch("\xC3\xA4", "__", '\\', false));  // one character, two bytes
}

}  // namespace
