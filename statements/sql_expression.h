// SQL expressions of the statements the interpreter replays: WHERE clauses,
// SET values and VALUES rows. An expression is compiled from the token stream
// with the server's operator precedence (OR < XOR < AND < NOT < BETWEEN <
// comparison, IS, LIKE, IN < | < & < shifts < + - < * / DIV % MOD < unary
// minus < ! < BINARY) into a postfix program, and evaluated over one stored
// row with SQL's NULL rules.
//
// Neither the compiler nor the evaluator recurses: both work on explicit
// stacks, so deeply nested input costs memory, not the call stack, and the
// compiler refuses nesting deeper than kMaxNesting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "statements/sql_lexer.h"
#include "statements/sql_values.h"

namespace sql {

enum class OpCode : std::uint8_t {
    Literal,   // push literals[arg]
    Column,    // push the row's value of names[arg]
    Default,   // DEFAULT: only meaningful as a whole VALUES or SET item
    Function,  // arg: function, arg2: argument count
    Negate,
    Not,
    MakeBinary,
    Add,
    Subtract,
    Multiply,
    Divide,
    IntegerDivide,
    Modulo,
    Equal,
    NullSafeEqual,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    And,
    Or,
    Xor,
    IsNull,
    IsNotNull,
    IsTrue,
    IsNotTrue,
    IsFalse,
    IsNotFalse,
    In,  // arg: list length (the tested value lies below the list)
    NotIn,
    Between,
    NotBetween,
    Like,  // arg: 1 when an ESCAPE operand follows the pattern
    NotLike,
    Row,  // arg: member count
};

enum class FunctionId : std::uint8_t {
    Now,
    CurDate,
    CurTime,
    Concat,
    Lower,
    Upper,
    Coalesce,
    IfNull,
    Abs,
};

struct Instruction {
    OpCode op;
    std::int32_t arg = 0;
    std::int32_t arg2 = 0;
};

struct Expression {
    std::vector<Instruction> code;
    std::vector<Value> literals;
    std::vector<std::string> names;      // column names referenced, as written
    std::vector<std::int32_t> columnOf;  // per name: table column index, after Bind

    bool IsDefault() const { return code.size() == 1 && code[0].op == OpCode::Default; }
    bool IsEmpty() const { return code.empty(); }
};

inline constexpr std::size_t kMaxNesting = 256;

// Reads one expression from `lex`, stopping before the first token that cannot
// continue it outside parentheses ("," ")" ";" the end, or a word that is no
// operator, such as WHERE, ORDER or LIMIT). False with `error` set when the
// text is no expression the interpreter can evaluate (subqueries, variables,
// functions it does not know, unbalanced parentheses).
bool CompileExpression(Lexer& lex, Expression& out, std::string& error);

// Ties the expression's column names to the table's columns (compared without
// regard to case; a qualifier "t." or "db.t." was dropped when compiling).
// False with `error` naming the first unknown column.
bool BindColumns(Expression& e, const std::vector<std::string>& columnNames, std::string& error);

// One stored value of a row.
struct Cell {
    std::string text;
    bool isNull = false;
};

struct EvalEnv {
    const std::vector<ColumnType>* types = nullptr;  // per table column
    const std::vector<Cell>* row = nullptr;          // the row the columns are read from
    std::string_view statementTime;                  // "YYYY-MM-DD hh:mm:ss"; NOW() and friends
};

bool Evaluate(const Expression& e, const EvalEnv& env, Value& out, std::string& error);

// How many values an instruction takes from the stack.
std::size_t OperandCount(const Instruction& in);

// SQL truth of a value: nullopt for NULL.
std::optional<bool> Truth(const Value& v);

}  // namespace sql
