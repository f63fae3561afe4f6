// Columns of a binary-log table taken from the CREATE TABLE statement the log
// holds, for a table whose definition cannot be read from the data folder (no
// folder chosen, or the table dropped since): names, types with their length
// and scale, sign, nullability, auto-increment, ENUM and SET members and the
// primary key, as the general-log path reads them from the same statements.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binlog/definition_file.h"
#include "statements/sql_statements.h"

// Texts kept by their bytes in a map that may be searched with a hash made
// beforehand (by the threads that read ahead): HashedText finds an entry
// without hashing its bytes again. The hash is std::hash of the bytes.
struct HashedText {
    std::string_view bytes;
    std::size_t hash = 0;
};
struct HashedTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const {
        return std::hash<std::string_view>{}(bytes);
    }
    std::size_t operator()(const HashedText& key) const { return key.hash; }
};
struct HashedTextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    bool operator()(const HashedText& a, std::string_view b) const { return a.bytes == b; }
    bool operator()(std::string_view a, const HashedText& b) const { return a == b.bytes; }
};

// The columns in definition order; empty for a statement without a column
// list (CREATE TABLE ... LIKE, ... SELECT alone) or one that does not parse.
std::vector<DefinitionColumn> ColumnsFromCreateStatement(std::string_view statement);

// ColumnsFromCreateStatement, read once per statement text: a log that creates
// tables of one definition in many databases, or creates a table again and
// again, has its statements parsed once each. The texts are kept, up to
// kMaxBytes of them; past that the kept ones are dropped and the next texts
// parsed afresh, so a log of ever new statements costs no more memory.
class CreateStatementColumns {
  public:
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

    // Never null.
    std::shared_ptr<const std::vector<DefinitionColumn>> Columns(std::string_view statement);
    // The same, with the statement's hash made beforehand (StatementHash,
    // std::hash of the text), as the threads reading ahead make it.
    std::shared_ptr<const std::vector<DefinitionColumn>> Columns(std::string_view statement,
                                                                 std::size_t hash);
    void Clear();

  private:
    std::unordered_map<std::string, std::shared_ptr<const std::vector<DefinitionColumn>>,
                       HashedTextHash, HashedTextEqual>
        byText_;
    std::size_t bytes_ = 0;
};

// The columns after an ALTER TABLE: added, dropped, redefined, renamed and
// moved (FIRST, AFTER) as the statement says. False, with `columns` as they
// were, when it names a column the definition does not have (or adds one it
// has): the definition is then not known.
bool ApplyAlterTable(const sql::AlterTableStatement& alter, std::vector<DefinitionColumn>& columns,
                     std::string& error);
