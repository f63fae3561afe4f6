// The table a logged SQL statement works on: the CREATE TABLE statements that
// start a table's definition file, and the INSERT, UPDATE and DELETE
// statements of statement-based logging. Names are read as the server reads
// identifiers (backquoted names may hold blanks, dots and doubled backquotes;
// "db.table" names the database too) and kept in their own letter case.
// Comments are passed over as the server passes them (sql::SkipBlanksAndComments),
// and the text of an executable comment is read as statement text. Nothing
// here changes the statement.
#pragma once

#include <string>
#include <string_view>

// The statement's first word (its verb), after leading blanks and comments; "".
std::string StatementVerb(std::string_view statement);

// Where the statement's verb lies: the word (StatementVerb's), its offset, and
// whether it stands inside an executable comment ("/*!40000 ALTER ..."). The
// parsers below go on from there rather than pass over the leading comments
// again; a default StatementStart has them start at the statement's start.
struct StatementStart {
    std::string_view verb;
    std::size_t at = 0;
    bool inExecutableComment = false;
    bool found = false;  // at is past the leading blanks and comments
};
StatementStart FindStatementVerb(std::string_view statement);
// The verb is `word` (in capitals), in any letter case.
bool VerbIs(std::string_view verb, std::string_view word);

// CREATE [OR REPLACE] [TEMPORARY] TABLE [IF NOT EXISTS] name ( ...
// Only a CREATE TABLE with a column list counts (not ... LIKE, not a bare
// ... SELECT). The database is the statement's own, else `defaultDatabase`.
bool ParseCreateTableName(std::string_view statement, const std::string& defaultDatabase,
                          std::string& database, std::string& table);
bool ParseCreateTableName(std::string_view statement, const StatementStart& start,
                          const std::string& defaultDatabase, std::string& database,
                          std::string& table);

// The table of an INSERT (or INSERT ... INTO), UPDATE or DELETE ... FROM
// statement. `verb` is set to the lower-case verb ("insert", "update",
// "delete"); false for other statements or when no name follows.
bool ParseStatementTarget(std::string_view statement, const std::string& defaultDatabase,
                          std::string& verb, std::string& database, std::string& table);
bool ParseStatementTarget(std::string_view statement, const StatementStart& start,
                          const std::string& defaultDatabase, std::string& verb,
                          std::string& database, std::string& table);
