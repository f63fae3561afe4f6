// The SQL reader of the interpreter: literals, precedence, typed comparison,
// NULL rules and LIKE, evaluated over one stored row.
#include <gtest/gtest.h>

#include "statements/sql_expression.h"
#include "statements/sql_lexer.h"
#include "statements/sql_values.h"

namespace {

// A row of the table (id int, name varchar(20), price decimal(10,2), d date,
// note text, bin varbinary(10)).
struct RowFixture {
    // Names, types and cells are parallel: position i in each describes the same column, so a new
    // column has to be added to all three.
    std::vector<std::string> names{"id", "name", "price", "d", "note", "bin"};
    std::vector<sql::ColumnType> types{
        sql::ParseColumnType("int", ""),         sql::ParseColumnType("varchar", "20"),
        sql::ParseColumnType("decimal", "10,2"), sql::ParseColumnType("date", ""),
        sql::ParseColumnType("text", ""),        sql::ParseColumnType("varbinary", "10")};
    // The flag of a cell makes it NULL, not its text; "note" is the one NULL column, and the cases
    // about unknown results rest on it.
    std::vector<sql::Cell> row{{"5", false},          {"O'Brien", false}, {"9.50", false},
                               {"2021-06-01", false}, {"NULL", true},     {"AbC", false}};
};

// Evaluates `text` as a condition: 1 true, 0 false, -1 NULL, -2 error.
int Eval(const std::string& text, std::string* error = nullptr) {
    // Each call builds its own row, so one condition cannot affect the next.
    RowFixture f;
    sql::Lexer lex(text);
    sql::Expression e;
    std::string err;
    // Names are bound only after compiling succeeded, and err holds the message of whichever step
    // failed. An unknown column is therefore an error even if its value would not matter.
    if (!sql::CompileExpression(lex, e, err) || !sql::BindColumns(e, f.names, err)) {
        if (error) *error = err;
        return -2;
    }
    // Compiling may succeed on the beginning of the text alone. Without this check, a condition
    // with a tail would be judged by its first part.
    if (lex.Peek().kind != sql::TokenKind::End) {
        if (error) *error = "trailing text";
        return -2;
    }
    // The environment holds pointers to the fixture, which has to outlive the Evaluate call.
    sql::EvalEnv env;
    env.types = &f.types;
    env.row = &f.row;
    env.statementTime = "2024-03-04 05:06:07";
    sql::Value v;
    if (!sql::Evaluate(e, env, v, err)) {
        if (error) *error = err;
        return -2;
    }
    // Truth has three outcomes: no value stands for NULL and becomes -1, so a test can tell
    // unknown from false.
    const auto t = sql::Truth(v);
    return t ? (*t ? 1 : 0) : -1;
}

// Division truncates toward zero and the remainder takes the sign of the dividend: -7 div 2 is -3,
// and -7 % 3 is -1. For price 9.50, div 2 gives 4 and % 2 leaves 1.50. A zero divisor gives NULL,
// not an error.
TEST(SqlExpression, IntegerDivisionAndRemainder) {
    struct Case {
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {"7 div 2 = 3", 1},         {"-7 div 2 = -3", 1},      {"price div 2 = 4", 1},
        {"7 % 3 = 1", 1},           {"-7 % 3 = -1", 1},        {"price % 2 = 1.50", 1},
        {"7.5 % 2 = 1.5", 1},       {"7 div 0 is null", 1},    {"7 % 0 is null", 1},
        {"note div 2 is null", 1},  {"1e1 div 3 = 3", 1},      {"1e1 % 3 = 1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Eval(c.text), c.expected);
    }
}

TEST(SqlExpression, ConditionsFollowSqlRules) {
    struct Case {
        const char* text;
        int expected;
    };
    // The row has id 5. In the first case AND binds first, so it reads false or (true and false),
    // which is 0. For "id in (1, null)" no item matches but one is unknown, giving -1; "id in (5,
    // null)" finds a match and is 1.
    const Case cases[] = {
        // Precedence: AND binds before OR, NOT before AND, comparison before NOT.
        {"id = 1 or id = 5 and name = 'x'", 0},
        {"id = 5 or id = 1 and name = 'x'", 1},
        {"(id = 1 or id = 5) and name = 'o''brien'", 1},
        {"not id = 4 and id = 5", 1},
        {"id = 2 + 3 * 1", 1},
        {"-id = -5", 1},
        {"id between 1 and 5 and name like 'o%'", 1},
        {"id not between 6 and 9", 1},
        {"id in (1, 2, 5)", 1},
        {"id not in (1, 2)", 1},
        {"(id, name) in ((5, 'x'), (5, 'O''BRIEN'))", 1},
        // Typed comparison: numbers as numbers, dates as dates, text without case.
        {"id = '05'", 1},
        {"id < 10", 1},
        {"price = 9.5", 1},
        {"price >= '9.49'", 1},
        {"price > 9.5", 0},
        {"d = '2021-6-1'", 1},
        {"d >= '2021-05-31 23:59:59'", 1},
        {"d < 20210602", 1},
        {"name = 'o''brien'", 1},
        {"name = 'O\\'Brien'", 1},
        {"name = 'o''brien   '", 1},
        {"bin = 'abc'", 0},
        {"bin = 'AbC'", 1},
        {"binary name = 'o''brien'", 0},
        // NULL: comparisons are unknown, IS NULL and <=> are not.
        {"note = 'x'", -1},
        {"note is null", 1},
        {"note is not null", 0},
        {"note <=> null", 1},
        {"not (note = 'x')", -1},
        {"note = 'x' or id = 5", 1},
        {"note = 'x' and id = 4", 0},
        {"id in (1, null)", -1},
        {"id in (5, null)", 1},
        // LIKE with %, _ and escapes; case-insensitive unless binary.
        {"name like 'o%'", 1},
        {"name like '_\\'b%'", 1},
        {"name like '%IEN'", 1},
        {"name like 'o_brien'", 1},
        {"name like 'o_b'", 0},
        {"'100%' like '100!%' escape '!'", 1},
        {"'1000' like '100!%' escape '!'", 0},
        {"'a%b' like 'a\\%b'", 1},
        {"'axb' like 'a\\%b'", 0},
        {"'a_b' like 'a|_b' escape '|'", 1},
        {"bin like 'a%'", 0},
        {"concat(name, '!') = 'o''brien!'", 1},
        {"d = curdate() or d < now()", 1},
        {"ifnull(note, 'z') = 'z'", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_EQ(Eval(c.text, &error), c.expected) << error;
    }
}

TEST(SqlExpression, RefusesWhatItCannotEvaluate) {
    // Refusal may come from compiling, binding, the check for trailing text or evaluation; the
    // cases require only that one of them reports it.
    const char* cases[] = {
        "id in (select id from t)",
        "id = @v",
        "foo(id) = 1",
        "id = ?",
        "(id = 1",
        "id = 1)",
        "id between 1",
        "name regexp 'a'",
        "exists (select 1)",
        "unknowncol = 1",
        "id = 'unterminated",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Eval(text), -2);
    }
}

TEST(SqlExpression, DeepNestingIsBoundedNotRecursive) {
    // Far deeper than any real statement: refused with a message, no crash.
    std::string deep(100000, '(');
    // The parentheses are balanced, so the depth alone is the reason to refuse this text.
    deep += "1";
    deep += std::string(100000, ')');
    std::string error;
    EXPECT_EQ(Eval(deep, &error), -2);
    EXPECT_NE(error.find("nested"), std::string::npos);
    // A long flat chain is fine.
    std::string chain = "id = 0";
    // The terms run from id = 0 to id = 19999 at one level of nesting, and the term id = 5 makes
    // the whole chain true.
    for (int i = 1; i < 20000; ++i) chain += " or id = " + std::to_string(i);
    EXPECT_EQ(Eval(chain), 1);
}

TEST(SqlLexer, LiteralsAndComments) {
    sql::Lexer lex(
        "/* c */ SELECT x'4142', 0x43, b'01000100', _binary'e', _utf8mb4 'f', N'g', 'it''s', "
        "\"q\\\"\", "
        "`we``ird`, 1.5e3, .5 -- tail\n /*!40101 ident */ # more");
    std::vector<sql::Token> tokens;
    for (sql::Token t = lex.Next(); t.kind != sql::TokenKind::End; t = lex.Next()) {
        ASSERT_NE(t.kind, sql::TokenKind::Error) << t.text;
        if (!t.IsOp(",")) tokens.push_back(t);
    }
    // Commas are dropped above, which leaves SELECT, eleven literals and names, and ident.
    ASSERT_EQ(tokens.size(), 13u);
    EXPECT_TRUE(tokens[0].IsWord("select"));
    // Hex and bit literals are decoded to bytes: 41 42 is "AB", 43 is "C" and 01000100 is "D".
    EXPECT_EQ(tokens[1].text, "AB");
    EXPECT_TRUE(tokens[1].binary);
    EXPECT_EQ(tokens[2].text, "C");
    EXPECT_EQ(tokens[3].text, "D");
    EXPECT_EQ(tokens[4].text, "e");
    EXPECT_TRUE(tokens[4].binary);
    EXPECT_EQ(tokens[5].text, "f");
    EXPECT_FALSE(tokens[5].binary);
    EXPECT_EQ(tokens[6].text, "g");
    EXPECT_EQ(tokens[7].text, "it's");
    EXPECT_EQ(tokens[8].text, "q\"");
    EXPECT_EQ(tokens[9].kind, sql::TokenKind::QuotedName);
    EXPECT_EQ(tokens[9].text, "we`ird");
    EXPECT_EQ(tokens[10].text, "1.5e3");
    EXPECT_EQ(tokens[11].text, ".5");
    EXPECT_TRUE(tokens[12].IsWord("ident"));

    // Three of these never close; the last has a digit that is not hexadecimal. The loop below
    // also stops at End, so a missed error fails the check and does not spin.
    for (const char* broken : {"'open", "`open", "/* open", "x'4g'"}) {
        SCOPED_TRACE(broken);
        sql::Lexer l(broken);
        sql::Token t = l.Next();
        while (t.kind != sql::TokenKind::End && t.kind != sql::TokenKind::Error) t = l.Next();
        EXPECT_EQ(t.kind, sql::TokenKind::Error);
    }
}

}  // namespace
