// A small reader of CREATE TABLE statements as the server's SHOW CREATE TABLE
// prints them (and as people write them), for checking the .frm readers
// against the statements in the test suites' .result files.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SqlColumn {
    std::string name;
    std::string type;               // lower case: "int", "varchar", ...
    std::vector<std::string> args;  // inside the type's parentheses; ENUM/SET members unquoted
    bool isUnsigned = false;
    bool zerofill = false;
    std::string charset;  // lower case; "" when the table's default applies
    bool notNull = false;
    bool hasDefault = false;
    bool defaultIsNull = false;
    bool defaultIsFunction = false;  // current_timestamp() and the like
    std::string defaultValue;        // unquoted literal
    bool autoIncrement = false;
    bool generated = false;
};

struct SqlKey {
    std::string kind;  // "PRIMARY", "UNIQUE", "KEY", "FULLTEXT"
    std::vector<std::string> columns;
};

struct SqlTable {
    std::string name;
    std::vector<SqlColumn> columns;
    std::vector<SqlKey> keys;
    std::string defaultCharset;  // lower case
};

// Parses one CREATE TABLE statement; nothing when it cannot.
std::optional<SqlTable> ParseCreateTable(const std::string& statement);

// The CREATE TABLE statement of `table` in a .result file's text: the first
// one after `marker` (from the start when empty), up to the end of its table
// options.
std::optional<std::string> FindCreateTable(const std::string& text, const std::string& table,
                                           const std::string& marker = {});

// Largest bytes per character of a character set named in a statement.
int MaxBytesPerCharacter(const std::string& charset);
