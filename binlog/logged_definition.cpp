/*
 * Turns the SQL text of a CREATE TABLE or ALTER TABLE into the column records that the
 * definition-file code uses. A CREATE is read twice: the statement parser yields the column
 * definitions, then a token pass over the same text gathers ENUM and SET members and the primary
 * key, and the two results are joined by column name without regard to case. An ALTER edits an
 * existing column list in place through the same per-column conversion. Parsed CREATE statements
 * are remembered by their text in a cache that takes no lock, so one thread at a time may use it.
 */
#include "binlog/logged_definition.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "binlog/binlog_events.h"
#include "platform/text.h"
#include "statements/alter_columns.h"
#include "statements/sql_lexer.h"
#include "statements/sql_statements.h"

namespace {

// The type names the .frm reader gives, for the synonyms a statement may use.
std::string CanonicalType(const std::string& type) {
    static const struct {
        const char* written;
        const char* canonical;
    } kSynonyms[] = {
        {"integer", "int"},      {"int4", "int"},
        {"int1", "tinyint"},     {"int2", "smallint"},
        {"int3", "mediumint"},   {"middleint", "mediumint"},
        {"int8", "bigint"},      {"bool", "tinyint"},
        {"boolean", "tinyint"},  {"dec", "decimal"},
        {"numeric", "decimal"},  {"fixed", "decimal"},
        {"real", "double"},      {"double precision", "double"},
        {"float4", "float"},     {"float8", "double"},
        {"character", "char"},   {"nchar", "char"},
        {"nvarchar", "varchar"}, {"long varchar", "mediumtext"},
        {"long", "mediumtext"},  {"long varbinary", "mediumblob"},
    };
    // The comparison is exact, so the name must come in lower case and without a sign: "int4"
    // becomes "int", while "int4 unsigned" would pass through unchanged.
    for (const auto& s : kSynonyms)
        if (type == s.written) return s.canonical;
    return type;
}

// The type code the rest of the program keys on, MySQL's own.
std::uint8_t TypeCodeOf(const std::string& type) {
    static const struct {
        const char* name;
        std::uint8_t code;
    } kCodes[] = {
        {"tinyint", kTypeTiny},
        {"smallint", kTypeShort},
        {"mediumint", kTypeInt24},
        {"int", kTypeLong},
        {"bigint", kTypeLongLong},
        {"float", kTypeFloat},
        {"double", kTypeDouble},
        {"decimal", kTypeNewDecimal},
        {"date", kTypeDate},
        {"time", kTypeTime},
        {"datetime", kTypeDateTime},
        {"timestamp", kTypeTimestamp},
        {"year", kTypeYear},
        {"bit", kTypeBit},
        {"char", kTypeString},
        {"binary", kTypeString},
        {"varchar", kTypeVarchar},
        {"varbinary", kTypeVarchar},
        {"tinytext", kTypeTinyBlob},
        {"tinyblob", kTypeTinyBlob},
        {"text", kTypeBlob},
        {"blob", kTypeBlob},
        {"mediumtext", kTypeMediumBlob},
        {"mediumblob", kTypeMediumBlob},
        {"longtext", kTypeLongBlob},
        {"longblob", kTypeLongBlob},
        {"enum", kTypeEnum},
        {"set", kTypeSet},
        {"json", kTypeJson},
        {"geometry", kTypeGeometry},
    };
    // Only canonical names are listed, so CanonicalType has to run first: "integer" would miss
    // here and end up with the geometry code.
    for (const auto& c : kCodes)
        if (type == c.name) return c.code;
    return kTypeGeometry;  // the spatial types, and whatever else is stored as a blob
}

// What the statement parser leaves out: ENUM and SET members, and the columns
// of the primary key (named with the column, or in a PRIMARY KEY clause). One
// pass over the column list; `members` and `key` are by column name.
void ReadMembersAndKey(std::string_view statement,
                       std::vector<std::pair<std::string, std::vector<std::string>>>& members,
                       std::vector<std::string>& key) {
    // Every return below keeps what was gathered so far, so a statement that breaks off leaves
    // partial lists and no error.
    sql::Lexer lex(statement);
    // Up to the column list: the first "(" after the table name.
    for (;;) {
        const sql::Token t = lex.Next();
        if (t.kind == sql::TokenKind::End || t.kind == sql::TokenKind::Error) return;
        if (t.IsOp("(")) break;
    }
    // True when the next token opens an item of the column list. Items are split only by commas at
    // depth 0, the list's own level, so the comma in decimal(10,2) does not start one.
    bool itemStart = true;
    std::string column;  // of the item being read; empty for a key or constraint
    std::size_t depth = 0;
    for (;;) {
        sql::Token t = lex.Next();
        if (t.kind == sql::TokenKind::End || t.kind == sql::TokenKind::Error) return;
        if (depth == 0 && t.IsOp(")")) return;
        if (depth == 0 && t.IsOp(",")) {
            itemStart = true;
            continue;
        }
        if (itemStart) {
            itemStart = false;
            column.clear();
            if (t.IsWord("primary")) {
                // PRIMARY KEY [name] [USING ...] (a, b(10), ...)
                while (!lex.Peek().IsOp("(")) {
                    const sql::Token& p = lex.Peek();
                    if (p.kind == sql::TokenKind::End || p.kind == sql::TokenKind::Error ||
                        p.IsOp(",") || p.IsOp(")"))
                        break;
                    lex.Next();
                }
                // The loop above only peeks at a comma or closing parenthesis, leaving it for the
                // outer loop to end the item or the list.
                if (!lex.Peek().IsOp("(")) continue;
                lex.Next();
                std::size_t inner = 1;
                // A name counts only right after the opening parenthesis or a comma at the first
                // level. For (a, b(10), c DESC) that gives a, b and c: the 10 lies at level 2, and
                // DESC follows a name rather than a comma.
                bool expectName = true;
                while (inner > 0) {
                    const sql::Token k = lex.Next();
                    if (k.kind == sql::TokenKind::End || k.kind == sql::TokenKind::Error) return;
                    if (k.IsOp("(")) ++inner;
                    if (k.IsOp(")")) --inner;
                    if (inner == 1 && expectName &&
                        (k.kind == sql::TokenKind::Word || k.kind == sql::TokenKind::QuotedName))
                        key.push_back(k.text);
                    expectName = inner == 1 && k.IsOp(",");
                }
                continue;
            }
            // The test for an unquoted word lets a column whose quoted name is `key` or `index` go
            // on to the column branch.
            if (t.kind == sql::TokenKind::Word &&
                (t.IsWord("key") || t.IsWord("index") || t.IsWord("unique") ||
                 t.IsWord("fulltext") || t.IsWord("spatial") || t.IsWord("constraint") ||
                 t.IsWord("foreign") || t.IsWord("check") || t.IsWord("period") ||
                 t.IsWord("vector")))
                continue;
            if (t.kind == sql::TokenKind::Word || t.kind == sql::TokenKind::QuotedName) {
                column = t.text;
                const sql::Token type = lex.Next();
                // The member list is consumed here up to its closing parenthesis, so depth stays
                // 0. A parenthesis inside a quoted member is part of a string token and does not
                // end the list.
                if ((type.IsWord("enum") || type.IsWord("set")) && lex.Peek().IsOp("(")) {
                    lex.Next();
                    std::vector<std::string> values;
                    for (;;) {
                        const sql::Token v = lex.Next();
                        if (v.kind == sql::TokenKind::End || v.kind == sql::TokenKind::Error)
                            return;
                        if (v.IsOp(")")) break;
                        if (v.kind == sql::TokenKind::String || v.kind == sql::TokenKind::HexString)
                            values.push_back(v.text);
                    }
                    members.emplace_back(column, std::move(values));
                } else if (type.IsOp("(")) {
                    // This parenthesis is already taken from the lexer, so it must be counted
                    // here, or its closing partner would pass for the end of the column list.
                    ++depth;
                } else if (type.IsOp(")") || type.IsOp(",")) {
                    return;  // not a column definition this pass understands
                }
            }
            continue;
        }
        if (t.IsOp("(")) ++depth;
        // Cannot go below zero: a closing parenthesis at depth 0 has already returned above.
        if (t.IsOp(")")) --depth;
        if (depth == 0 && !column.empty() && t.IsWord("primary") && lex.Peek().IsWord("key"))
            key.push_back(column);
    }
}

}  // namespace

namespace {

// A column as the definition files keep it, from its definition in a
// statement.
DefinitionColumn ColumnFromDefinition(const sql::ColumnDefinition& d) {
    DefinitionColumn c;
    c.name = d.name;
    std::string type = d.typeText;
    // The sign is cut out before the synonym lookup, which needs the bare name: "integer unsigned"
    // becomes "integer", then "int". The leading space keeps " signed" from matching inside
    // "unsigned".
    for (const char* sign : {" unsigned", " signed"}) {
        const std::size_t at = type.find(sign);
        if (at == std::string::npos) continue;
        if (std::string_view(sign) == " unsigned") c.attributeText = "unsigned";
        type.erase(at, std::string_view(sign).size());
    }
    c.typeText = CanonicalType(type);
    c.typeCode = TypeCodeOf(c.typeText);
    // "10,2" or "20"; a fraction-digit count for temporal types.
    const std::string& length = d.lengthText;
    const std::size_t comma = length.find(',');
    const auto number = [](const std::string& text) {
        const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
        // Capped rather than cut to 16 bits: 70000 gives 65535, not 4464. Empty text gives 0.
        return static_cast<std::uint16_t>(std::min<unsigned long>(v, 0xFFFF));
    };
    // Without a comma the substring is the whole text, so "20" sets length 20 and leaves the scale
    // at its default; "10,2" sets 10 and 2.
    c.length = number(length.substr(0, comma));
    if (comma != std::string::npos) c.scale = number(length.substr(comma + 1));
    c.nullText = d.notNull ? "NOT NULL" : "NULL";
    c.autoIncrement = d.autoIncrement ? 1 : 0;
    // For a CREATE, ColumnsFromCreateStatement replaces these with the members its own token pass
    // found.
    c.members = d.members;
    return c;
}

}  // namespace

bool ApplyAlterTable(const sql::AlterTableStatement& alter, std::vector<DefinitionColumn>& columns,
                     std::string& error) {
    return sql::ApplyAlterColumns(
        alter, columns,
        [](const sql::ColumnDefinition& d, const DefinitionColumn* old) {
            DefinitionColumn c = ColumnFromDefinition(d);
            // ColumnFromDefinition does not set the key flag, so a redefined column takes it from
            // its old record. A key column cannot hold NULL, even when its new definition does not
            // say NOT NULL.
            if (old != nullptr) {
                c.primaryKey = old->primaryKey;
                if (c.primaryKey) c.nullText = "NOT NULL";
            }
            return c;
        },
        error);
}

std::vector<DefinitionColumn> ColumnsFromCreateStatement(std::string_view statement) {
    std::vector<DefinitionColumn> columns;
    sql::CreateTableStatement create;
    std::string error;
    // The parser's message is dropped; callers see only an empty list.
    if (!sql::ParseCreateTable(statement, create, error)) return columns;
    std::vector<std::pair<std::string, std::vector<std::string>>> members;
    std::vector<std::string> key;
    ReadMembersAndKey(statement, members, key);
    for (const sql::ColumnDefinition& d : create.columns) {
        DefinitionColumn c = ColumnFromDefinition(d);
        for (const auto& [name, values] : members)
            if (sql::EqualsNoCase(name, d.name)) c.members = values;
        c.primaryKey = std::any_of(key.begin(), key.end(), [&](const std::string& k) {
            return sql::EqualsNoCase(k, d.name);
        });
        columns.push_back(std::move(c));
    }
    return columns;
}

std::shared_ptr<const std::vector<DefinitionColumn>> CreateStatementColumns::Columns(
    std::string_view statement) {
    return Columns(statement, std::hash<std::string_view>{}(statement));
}

std::shared_ptr<const std::vector<DefinitionColumn>> CreateStatementColumns::Columns(
    std::string_view statement, std::size_t hash) {
    // The given hash must equal std::hash of the text, because emplace below files entries under
    // that; another hash would miss them. A hit still compares the whole text.
    if (const auto found = byText_.find(HashedText{statement, hash}); found != byText_.end())
        return found->second;
    // Checked before adding: with 3 MB held, a 2 MB text empties the cache and leaves 2 MB
    // counted. A single text above the limit is still kept, until the next new one. Only statement
    // bytes count, not the columns.
    if (bytes_ + statement.size() > kMaxBytes) Clear();
    bytes_ += statement.size();
    // A statement that does not parse is stored too, as an empty list, so it is not parsed again
    // while it stays cached.
    auto columns = std::make_shared<const std::vector<DefinitionColumn>>(
        ColumnsFromCreateStatement(statement));
    byText_.emplace(std::string(statement), columns);
    return columns;
}

void CreateStatementColumns::Clear() {
    // Lists already handed out live on through their shared pointers. The byte count must be reset
    // along with the map, or later additions would keep clearing it.
    byText_.clear();
    bytes_ = 0;
}
