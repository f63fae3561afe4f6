// The statements the interpreter and the general-log scanner take apart: the
// head of any statement (its verb and the table it names), CREATE TABLE with
// its column definitions, INSERT (read row by row, so a statement of any size
// is read in bounded memory), UPDATE and DELETE. Only single-table forms are
// read; anything else is refused with a reason rather than guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "statements/sql_expression.h"
#include "statements/sql_lexer.h"

namespace sql {

struct QualifiedName {
    std::string database;  // empty when the statement did not name one
    std::string table;
};

enum class StatementKind : std::uint8_t {
    Other,
    Use,
    CreateTable,
    Insert,
    Update,
    Delete,
    DropTable,
    DropDatabase,
};

struct StatementHead {
    StatementKind kind = StatementKind::Other;
    std::string verb;     // first keyword, lower-case; empty when there is none
    QualifiedName table;  // CREATE TABLE, INSERT, UPDATE, DELETE
    bool ifNotExists = false;
    bool orReplace = false;
    std::string database;               // USE, DROP DATABASE
    std::vector<QualifiedName> tables;  // DROP TABLE
};

// Reads as much of a statement as tells what it is. Works on a statement cut
// short (the scanner only keeps the first bytes of long ones).
StatementHead ReadStatementHead(std::string_view text);

struct ColumnDefinition {
    std::string name;
    std::string typeText;    // bare lower-case type word: "int", "varchar", "double precision"
    std::string lengthText;  // "20", "10,2", "3" (fraction digits of a temporal type), or ""
    bool notNull = false;
    bool autoIncrement = false;
    enum class Default : std::uint8_t { None, Null, Value, CurrentTime };
    Default defaultKind = Default::None;
    std::string defaultText;           // Value: the literal's text
    bool onUpdateCurrentTime = false;  // ON UPDATE CURRENT_TIMESTAMP
    std::vector<std::string> members;  // of an ENUM or SET, in order
};

// Where ALTER TABLE puts a column it adds or redefines.
struct ColumnPlace {
    enum class Kind : std::uint8_t { Keep, First, After };
    Kind kind = Kind::Keep;
    std::string column;  // After: the column it follows
};

// What an ALTER TABLE (or RENAME TABLE) does to a table's columns and name;
// indexes, options and constraints are passed over.
struct AlterItem {
    enum class Kind : std::uint8_t {
        Add,           // definition, place
        Drop,          // column
        Modify,        // definition (its name is the column), place
        Change,        // column (old name), definition, place
        RenameColumn,  // column, newName
    };
    Kind kind = Kind::Add;
    std::string column;
    std::string newName;
    ColumnDefinition definition;
    ColumnPlace place;
};

struct AlterTableStatement {
    QualifiedName table;
    std::vector<AlterItem> items;
    bool renamed = false;  // ALTER TABLE ... RENAME [TO] name, or RENAME TABLE
    QualifiedName newTable;
};

// ALTER [ONLINE] [IGNORE] TABLE [IF EXISTS] name item, ... False for other
// statements and for an item this reader cannot follow (with `error`).
bool ParseAlterTable(std::string_view text, AlterTableStatement& out, std::string& error);

// RENAME TABLE a TO b[, c TO d ...]: the pairs in order. False for other text.
bool ParseRenameTable(std::string_view text,
                      std::vector<std::pair<QualifiedName, QualifiedName>>& out);

struct CreateTableStatement {
    QualifiedName table;
    bool ifNotExists = false;
    bool orReplace = false;
    std::vector<ColumnDefinition> columns;
};

// False for CREATE TABLE ... LIKE / ... SELECT and text that is no CREATE TABLE.
bool ParseCreateTable(std::string_view text, CreateTableStatement& out, std::string& error);

struct OrderItem {
    Expression expression;
    bool descending = false;
};

struct Assignment {
    std::string column;
    Expression value;
};

struct UpdateStatement {
    QualifiedName table;
    std::vector<Assignment> assignments;
    bool hasWhere = false;
    Expression where;
    std::vector<OrderItem> orderBy;
    std::optional<std::uint64_t> limit;
};

struct DeleteStatement {
    QualifiedName table;
    bool hasWhere = false;
    Expression where;
    std::vector<OrderItem> orderBy;
    std::optional<std::uint64_t> limit;
};

bool ParseUpdate(std::string_view text, UpdateStatement& out, std::string& error);
bool ParseDelete(std::string_view text, DeleteStatement& out, std::string& error);

// INSERT ... VALUES (...), (...) and INSERT ... SET a = 1, b = 2, read one row
// at a time. The text must outlive the reader.
class InsertReader {
  public:
    explicit InsertReader(std::string_view text) : lex_(text) {}
    // The statement read in pieces (see Lexer): its rows are read as their
    // text comes, and the text is never held whole.
    explicit InsertReader(MoreText more) : lex_(std::move(more)) {}

    // Reads up to the first row. False with `error` for INSERT ... SELECT,
    // ON DUPLICATE KEY UPDATE and text that is no INSERT.
    bool Begin(std::string& error);
    // The next row's value expressions (as many as the row has); false at the
    // end of the rows, with `error` set when the text is broken.
    bool NextRow(std::vector<Expression>& row, std::string& error);

    QualifiedName table;
    std::vector<std::string> columns;  // the column list; empty: every column in table order

  private:
    bool End(std::string& error);

    Lexer lex_;
    bool setForm_ = false;
    bool done_ = false;
    std::size_t rows_ = 0;
};

}  // namespace sql
