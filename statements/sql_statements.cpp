// Statement readers. See sql_statements.h.
#include "statements/sql_statements.h"

#include "platform/text.h"

namespace sql {

namespace {

// Turns the text of logged SQL into structures, either a short head (verb, kind, tables) or a full
// parse of CREATE TABLE, UPDATE, DELETE, INSERT, ALTER TABLE or RENAME TABLE. The readers pull
// tokens from one Lexer and decide by looking one token ahead, so the helpers share its position
// and must run in the order the grammar gives. Expressions go to CompileExpression, which leaves
// the token that ends them for the caller to check. INSERT is read in steps: Begin takes
// everything up to the rows, then NextRow is called until it returns false. A parse that fails may
// leave its output partly filled, so the result counts only when the call returned true.
bool IsName(const Token& t) {
    return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName;
}

// "name" or "db.name".
bool ReadQualifiedName(Lexer& lex, QualifiedName& out) {
    // The name is consumed even when it turns out not to be one, so a caller cannot retry from the
    // same place. If the part after the dot is missing, `out` keeps the first part as the table
    // and an empty database.
    Token first = lex.Next();
    if (!IsName(first)) return false;
    out.database.clear();
    out.table = std::move(first.text);
    if (lex.Peek().IsOp(".")) {
        lex.Next();
        Token second = lex.Next();
        if (!IsName(second)) return false;
        // The first part was stored as the table and becomes the database only now that a second
        // part exists: for db.t the table goes from "db" to "t", and the database from empty to
        // "db".
        out.database = std::move(out.table);
        out.table = std::move(second.text);
    }
    return true;
}

// Consumes the next token only if it is this word, which makes it fit for optional keywords and
// for chains joined with ||. IsWord matches unquoted words only, so a table written as `ignore` in
// back quotes is still read as a name.
bool SkipWord(Lexer& lex, std::string_view word) {
    if (lex.Peek().IsWord(word)) {
        lex.Next();
        return true;
    }
    return false;
}

// End of a statement: nothing, or ";" and nothing.
bool AtStatementEnd(Lexer& lex) {
    // The ";" is consumed even when more text follows. A caller that then describes the next token
    // names what comes after the semicolon: for "DELETE FROM t; x" that is "x".
    if (lex.Peek().IsOp(";")) lex.Next();
    return lex.Peek().kind == TokenKind::End;
}

std::string Describe(const Token& t) {
    if (t.kind == TokenKind::End) return "the end of the statement";
    // An Error token carries the lexer's message as its text, so it is passed on without the
    // quotes that mark statement text.
    if (t.kind == TokenKind::Error) return t.text;
    return "\"" + t.text + "\"";
}

// Skips a parenthesised group whose "(" was just read.
bool SkipGroup(Lexer& lex) {
    // The depth starts at 1 for the "(" the caller has consumed. For "(a, (b))" it goes 1, 2, 1, 0
    // and the group ends at the last ")". Brackets inside string literals do not count, since
    // those arrive as String tokens.
    std::size_t depth = 1;
    for (;;) {
        const Token t = lex.Next();
        if (t.kind == TokenKind::End || t.kind == TokenKind::Error) return false;
        if (t.IsOp("(")) ++depth;
        if (t.IsOp(")") && --depth == 0) return true;
    }
}

// Both clauses are optional, but the order is fixed: in "LIMIT 1 ORDER BY a" the ORDER is left
// unread, and the check for the end of the statement refuses it. Sort items are appended, so
// `orderBy` should come in empty.
bool ReadOrderAndLimit(Lexer& lex, std::vector<OrderItem>& orderBy,
                       std::optional<std::uint64_t>& limit, std::string& error) {
    if (lex.Peek().IsWord("order")) {
        lex.Next();
        if (!SkipWord(lex, "by")) {
            error = "ORDER without BY";
            return false;
        }
        for (;;) {
            OrderItem item;
            if (!CompileExpression(lex, item.expression, error)) return false;
            if (SkipWord(lex, "desc")) {
                item.descending = true;
            } else {
                // ASC is the default direction, so it is passed over without being recorded.
                SkipWord(lex, "asc");
            }
            orderBy.push_back(std::move(item));
            if (!lex.Peek().IsOp(",")) break;
            lex.Next();
        }
    }
    if (lex.Peek().IsWord("limit")) {
        lex.Next();
        const Token n = lex.Next();
        Value v;
        // Only a plain non-negative integer is taken, because the limit is stored as an unsigned
        // count. In "LIMIT 5, 10" the 5 is accepted here, and the comma left behind makes
        // ReadStatementTail fail, so the offset form is never mistaken for a limit of 5.
        if (n.kind != TokenKind::Number || !ParseNumberLiteral(n.text, v) || !v.exact ||
            v.scale != 0 || v.mantissa < 0) {
            error = "LIMIT needs a whole number";
            return false;
        }
        limit = static_cast<std::uint64_t>(v.mantissa);
    }
    return true;
}

// These words can follow a table name directly. SkipAlias must not take them as an alias, and the
// UPDATE and DELETE parsers use them to recognise statements over several tables.
bool IsJoinWord(const Token& t) {
    return t.IsWord("join") || t.IsWord("inner") || t.IsWord("left") || t.IsWord("right") ||
           t.IsWord("cross") || t.IsWord("straight_join") || t.IsWord("natural") ||
           t.IsWord("outer");
}

// An optional "[AS] alias" after a table name.
void SkipAlias(Lexer& lex, std::initializer_list<std::string_view> notAliases) {
    // After AS, the next token is taken as the alias whatever it is. Without AS, a bare word is an
    // alias only if it does not start the next clause, which is why callers pass the words that
    // may follow the table.
    if (lex.Peek().IsWord("as")) {
        lex.Next();
        lex.Next();
        return;
    }
    const Token& t = lex.Peek();
    // A quoted name cannot be a keyword, so it needs no check against `notAliases`.
    if (t.kind == TokenKind::QuotedName) {
        lex.Next();
        return;
    }
    if (t.kind != TokenKind::Word || IsJoinWord(t)) return;
    for (std::string_view w : notAliases) {
        if (t.IsWord(w)) return;
    }
    lex.Next();
}

}  // namespace

// Reads only as far as the tables or database the statement is about; the rest of the text is not
// checked. The kind is set last, once the names have been read, so a broken statement keeps its
// verb but not a kind. A verb without a branch here, such as ALTER, likewise yields just the verb.
// Callers should test the kind before using the names, because a failed read can leave part of one
// in `table`.
StatementHead ReadStatementHead(std::string_view text) {
    StatementHead h;
    Lexer lex(text);
    const Token first = lex.Next();
    if (first.kind != TokenKind::Word) return h;
    h.verb = platform::MakeLower(first.text);
    if (first.IsWord("use")) {
        const Token db = lex.Next();
        if (IsName(db)) {
            h.kind = StatementKind::Use;
            h.database = db.text;
        }
        return h;
    }
    if (first.IsWord("create")) {
        // OR must be followed by REPLACE, and both come before TEMPORARY. CREATE of anything but a
        // table, such as a view or an index, returns with just the verb and flags filled.
        if (SkipWord(lex, "or")) {
            if (!SkipWord(lex, "replace")) return h;
            h.orReplace = true;
        }
        SkipWord(lex, "temporary");
        if (!SkipWord(lex, "table")) return h;
        if (lex.Peek().IsWord("if")) {
            lex.Next();
            if (!SkipWord(lex, "not") || !SkipWord(lex, "exists")) return h;
            h.ifNotExists = true;
        }
        if (!ReadQualifiedName(lex, h.table)) return h;
        h.kind = StatementKind::CreateTable;
        return h;
    }
    if (first.IsWord("insert")) {
        // The loop accepts the modifiers in any order and number, since each pass consumes one and
        // the first other word ends it.
        while (SkipWord(lex, "low_priority") || SkipWord(lex, "delayed") ||
               SkipWord(lex, "high_priority") || SkipWord(lex, "ignore")) {
        }
        SkipWord(lex, "into");
        if (ReadQualifiedName(lex, h.table)) h.kind = StatementKind::Insert;
        return h;
    }
    if (first.IsWord("update")) {
        while (SkipWord(lex, "low_priority") || SkipWord(lex, "ignore")) {
        }
        if (ReadQualifiedName(lex, h.table)) h.kind = StatementKind::Update;
        return h;
    }
    if (first.IsWord("delete")) {
        while (SkipWord(lex, "low_priority") || SkipWord(lex, "quick") || SkipWord(lex, "ignore")) {
        }
        // DELETE FROM t ..., or the multi-table DELETE t1, t2 FROM ...: the first
        // table named is the one the statement is filed under.
        SkipWord(lex, "from");
        if (ReadQualifiedName(lex, h.table)) h.kind = StatementKind::Delete;
        return h;
    }
    if (first.IsWord("drop")) {
        SkipWord(lex, "temporary");
        // DROP TABLE may name several tables, so they go to the `tables` list rather than to
        // `table`.
        if (SkipWord(lex, "table") || SkipWord(lex, "tables")) {
            if (lex.Peek().IsWord("if")) {
                lex.Next();
                if (!SkipWord(lex, "exists")) return h;
            }
            for (;;) {
                QualifiedName n;
                // A broken name ends the list but keeps the names before it, so "DROP TABLE a, 5"
                // still counts as dropping a.
                if (!ReadQualifiedName(lex, n)) break;
                h.tables.push_back(std::move(n));
                if (!lex.Peek().IsOp(",")) break;
                lex.Next();
            }
            if (!h.tables.empty()) h.kind = StatementKind::DropTable;
            return h;
        }
        if (SkipWord(lex, "database") || SkipWord(lex, "schema")) {
            if (lex.Peek().IsWord("if")) {
                lex.Next();
                if (!SkipWord(lex, "exists")) return h;
            }
            const Token db = lex.Next();
            if (IsName(db)) {
                h.kind = StatementKind::DropDatabase;
                h.database = db.text;
            }
        }
        return h;
    }
    return h;
}

namespace {

// One column definition: name, type and attributes up to the "," or ")" that
// ends it. `place`, when given, takes an ALTER TABLE's FIRST or AFTER.
bool ReadColumnDefinition(Lexer& lex, ColumnDefinition& c, std::string& error, ColumnPlace* place) {
    // Leaves the "," or ")" that ends the definition unread, because the caller needs it to tell
    // another item from the end of the list. The end of the text or a lexer error also stops the
    // attributes and is left for the caller: in ALTER TABLE the end of the text is a normal
    // ending, while in CREATE TABLE it means an unclosed list.
    Token name = lex.Next();
    if (!IsName(name)) {
        error = "column name expected, found " + Describe(name);
        return false;
    }
    c.name = std::move(name.text);
    Token type = lex.Next();
    if (type.kind != TokenKind::Word) {
        error = "type of column " + c.name + " expected";
        return false;
    }
    c.typeText = platform::MakeLower(type.text);
    // Type names of two words are joined or reduced before the length is looked for, since the "("
    // follows the last word. CHARACTER VARYING(20) becomes "varchar" with length "20", DOUBLE
    // PRECISION stays "double precision", and NATIONAL is dropped in favour of the type after it.
    if ((c.typeText == "double" && lex.Peek().IsWord("precision")) ||
        (c.typeText == "long" &&
         (lex.Peek().IsWord("varchar") || lex.Peek().IsWord("varbinary")))) {
        c.typeText += " " + platform::MakeLower(lex.Next().text);
    } else if ((c.typeText == "character" || c.typeText == "char") &&
               lex.Peek().IsWord("varying")) {
        lex.Next();
        c.typeText = "varchar";
    } else if (c.typeText == "national") {
        c.typeText = platform::MakeLower(lex.Next().text);
        if (lex.Peek().IsWord("varying")) {
            lex.Next();
            c.typeText = "varchar";
        }
    }
    if (lex.Peek().IsOp("(")) {
        lex.Next();
        std::string args;
        // For ENUM and SET the brackets hold the member strings, which are kept in order because
        // their position matters for the stored value. For other types the token texts are joined
        // without blanks, so DECIMAL(10, 2) gives "10,2".
        const bool members = c.typeText == "enum" || c.typeText == "set";
        std::size_t depth = 1;
        for (;;) {
            const Token t = lex.Next();
            if (t.kind == TokenKind::End || t.kind == TokenKind::Error) {
                error = "type of column " + c.name + " is not closed";
                return false;
            }
            if (t.IsOp("(")) ++depth;
            if (t.IsOp(")") && --depth == 0) break;
            if (!members) {
                args += t.text;
            } else if (t.kind == TokenKind::String || t.kind == TokenKind::HexString) {
                c.members.push_back(t.text);
            }
        }
        c.lengthText = args;
    }
    // Fills in the defaults so that later code finds both precision and scale: DECIMAL gives
    // "10,0" and DECIMAL(8) gives "8,0". This must run before the attributes are read, because
    // UNSIGNED is appended to the type text and "decimal unsigned" would no longer match.
    if (c.typeText == "decimal" || c.typeText == "numeric" || c.typeText == "dec" ||
        c.typeText == "fixed") {
        if (c.lengthText.empty()) c.lengthText = "10,0";
        if (c.lengthText.find(',') == std::string::npos) c.lengthText += ",0";
    }
    // Attributes up to the next item.
    std::size_t depth = 0;
    for (;;) {
        // `q` refers to the token held by the lexer, so each branch is done with it before calling
        // Next and then goes back for a new one.
        const Token& q = lex.Peek();
        if (q.kind == TokenKind::End || q.kind == TokenKind::Error) break;
        // Only a "," or ")" outside inner brackets ends the column. In "b INT AS (f(a, 1)), c INT"
        // the comma after the 1 is at depth 2 and is passed over, while the one before c stops the
        // loop.
        if (depth == 0 && (q.IsOp(",") || q.IsOp(")"))) break;
        // FIRST and AFTER are looked for only if the caller can store a position. Otherwise they
        // are passed over like other unknown attributes.
        if (depth == 0 && place != nullptr && q.IsWord("first")) {
            lex.Next();
            place->kind = ColumnPlace::Kind::First;
            continue;
        }
        if (depth == 0 && place != nullptr && q.IsWord("after")) {
            lex.Next();
            const Token after = lex.Next();
            if (!IsName(after)) {
                error = "column name expected after AFTER, found " + Describe(after);
                return false;
            }
            place->kind = ColumnPlace::Kind::After;
            place->column = after.text;
            continue;
        }
        // NOT is consumed first, so a lone NULL attribute, which the end of the loop skips, is
        // never taken for NOT NULL.
        if (depth == 0 && q.IsWord("not")) {
            lex.Next();
            if (SkipWord(lex, "null")) c.notNull = true;
            continue;
        }
        if (depth == 0 && q.IsWord("auto_increment")) {
            lex.Next();
            // An AUTO_INCREMENT column cannot hold NULL in MySQL, even if the definition does not
            // say so; the same goes for PRIMARY KEY below.
            c.autoIncrement = true;
            c.notNull = true;
            continue;
        }
        if (depth == 0 && q.IsWord("primary")) {
            lex.Next();
            SkipWord(lex, "key");
            c.notNull = true;
            continue;
        }
        if (depth == 0 && q.IsWord("unsigned")) {
            lex.Next();
            // Signedness becomes part of the type text, so INT(10) UNSIGNED ends as type "int
            // unsigned" with length "10".
            c.typeText += " unsigned";
            continue;
        }
        if (depth == 0 && q.IsWord("on")) {
            lex.Next();
            // ON also begins foreign key actions. ON DELETE CASCADE fails this test and its other
            // words are skipped one by one; ON UPDATE CASCADE gets past it, but CASCADE is not a
            // time function, so no flag is set.
            if (SkipWord(lex, "update")) {
                const Token w = lex.Next();
                if (w.IsWord("current_timestamp") || w.IsWord("now") || w.IsWord("localtime") ||
                    w.IsWord("localtimestamp")) {
                    c.onUpdateCurrentTime = true;
                    // The brackets hold an optional precision, as in CURRENT_TIMESTAMP(6), which
                    // is skipped.
                    if (lex.Peek().IsOp("(")) {
                        lex.Next();
                        if (!SkipGroup(lex)) break;
                    }
                }
            }
            continue;
        }
        if (depth == 0 && q.IsWord("default")) {
            lex.Next();
            Token d = lex.Next();
            bool negative = false;
            // The lexer gives a sign as a separate operator, so it is read first and put back in
            // front of the number: DEFAULT -1 is stored as "-1" and DEFAULT +5 as "5".
            if (d.IsOp("-") || d.IsOp("+")) {
                negative = d.IsOp("-");
                d = lex.Next();
            }
            if (d.IsWord("null")) {
                c.defaultKind = ColumnDefinition::Default::Null;
            } else if (d.kind == TokenKind::Number) {
                c.defaultKind = ColumnDefinition::Default::Value;
                c.defaultText = (negative ? "-" : "") + d.text;
            } else if (d.kind == TokenKind::String || d.kind == TokenKind::HexString ||
                       d.kind == TokenKind::BitString) {
                c.defaultKind = ColumnDefinition::Default::Value;
                c.defaultText = d.text;
            } else if (d.IsWord("true") || d.IsWord("false")) {
                c.defaultKind = ColumnDefinition::Default::Value;
                // TRUE and FALSE are the numbers 1 and 0 in MySQL, so they are stored in that
                // form.
                c.defaultText = d.IsWord("true") ? "1" : "0";
            } else if (d.IsWord("current_timestamp") || d.IsWord("now") || d.IsWord("localtime") ||
                       d.IsWord("localtimestamp")) {
                c.defaultKind = ColumnDefinition::Default::CurrentTime;
                if (lex.Peek().IsOp("(")) {
                    lex.Next();
                    if (!SkipGroup(lex)) break;
                }
            } else if (d.IsOp("(")) {
                // An expression default: not known here.
                if (!SkipGroup(lex)) break;
            }
            continue;
        }
        if (q.IsOp("(")) ++depth;
        // The depth cannot drop below zero: a ")" at depth 0 has already ended the loop above.
        if (q.IsOp(")")) --depth;
        lex.Next();
    }
    return true;
}

}  // namespace

// Goes over the text twice. ReadStatementHead checks the opening and gives the name and flags,
// then a second lexer walks past the same words to reach the column list. Parsing stops at the ")"
// that closes the list, so table options after it are neither read nor checked.
bool ParseCreateTable(std::string_view text, CreateTableStatement& out, std::string& error) {
    out = CreateTableStatement{};
    const StatementHead head = ReadStatementHead(text);
    if (head.kind != StatementKind::CreateTable) {
        error = "not a CREATE TABLE statement";
        return false;
    }
    out.table = head.table;
    out.ifNotExists = head.ifNotExists;
    out.orReplace = head.orReplace;
    Lexer lex(text);
    // Step to the token after the table name.
    for (;;) {
        const Token t = lex.Next();
        if (t.kind == TokenKind::End || t.kind == TokenKind::Error) {
            error = "CREATE TABLE without a column list";
            return false;
        }
        // The head has already shown that TABLE is there and that only the OR REPLACE and
        // TEMPORARY words can precede it, so the first match is the keyword itself.
        if (t.IsWord("table")) break;
    }
    // The three calls consume IF, NOT and EXISTS, whose presence the head has verified.
    if (lex.Peek().IsWord("if")) {
        lex.Next();
        lex.Next();
        lex.Next();
    }
    QualifiedName ignored;
    // Read again only to move past the name; the value kept is the one from the head.
    ReadQualifiedName(lex, ignored);
    if (!lex.Peek().IsOp("(")) {
        error = "CREATE TABLE without a column list (LIKE or SELECT)";
        return false;
    }
    lex.Next();
    for (;;) {
        const Token& p = lex.Peek();
        if (p.kind == TokenKind::End || p.kind == TokenKind::Error) {
            error = "CREATE TABLE column list is not closed";
            return false;
        }
        // These words start an item that is not a column. The test works on unquoted words, so a
        // column written as `key` in back quotes goes to the column branch.
        if (p.IsWord("primary") || p.IsWord("key") || p.IsWord("index") || p.IsWord("unique") ||
            p.IsWord("fulltext") || p.IsWord("spatial") || p.IsWord("constraint") ||
            p.IsWord("foreign") || p.IsWord("check") || p.IsWord("period") || p.IsWord("vector")) {
            // A key or constraint: skip to the next item.
            std::size_t depth = 0;
            for (;;) {
                const Token& q = lex.Peek();
                if (q.kind == TokenKind::End || q.kind == TokenKind::Error) break;
                // Stops before the separator, as ReadColumnDefinition does, so that the check
                // below serves both branches. In "KEY k (a, b), c INT" the comma between a and b
                // is at depth 1 and does not end the item.
                if (depth == 0 && (q.IsOp(",") || q.IsOp(")"))) break;
                if (q.IsOp("(")) ++depth;
                if (q.IsOp(")")) --depth;
                lex.Next();
            }
        } else {
            ColumnDefinition c;
            if (!ReadColumnDefinition(lex, c, error, nullptr)) return false;
            out.columns.push_back(std::move(c));
        }
        const Token sep = lex.Next();
        if (sep.IsOp(")")) break;
        if (!sep.IsOp(",")) {
            error = "unexpected " + Describe(sep) + " in the column list";
            return false;
        }
    }
    return true;
}

// The end of an UPDATE or DELETE: an optional WHERE, ORDER BY and LIMIT, then
// nothing more.
template <class Statement>
bool ReadStatementTail(Lexer& lex, Statement& out, const char* verb, std::string& error) {
    // The clauses must come in this order, and whatever is left after them is an error. A clause
    // that is not understood therefore fails the parse instead of being dropped, which would
    // change the rows the statement applies to. `verb` is used only in the message.
    if (lex.Peek().IsWord("where")) {
        lex.Next();
        out.hasWhere = true;
        if (!CompileExpression(lex, out.where, error)) return false;
    }
    if (!ReadOrderAndLimit(lex, out.orderBy, out.limit, error)) return false;
    if (!AtStatementEnd(lex)) {
        error = "unexpected " + Describe(lex.Peek()) + " after the " + verb;
        return false;
    }
    return true;
}

// Accepts updates of a single table. Joins and table lists are refused with a message, so a true
// result means the assignments and the tail describe the whole statement.
bool ParseUpdate(std::string_view text, UpdateStatement& out, std::string& error) {
    out = UpdateStatement{};
    Lexer lex(text);
    if (!lex.Next().IsWord("update")) {
        error = "not an UPDATE statement";
        return false;
    }
    while (SkipWord(lex, "low_priority") || SkipWord(lex, "ignore")) {
    }
    if (!ReadQualifiedName(lex, out.table)) {
        error = "UPDATE without a table name";
        return false;
    }
    // SET is passed as a word that is no alias; without that, "UPDATE t SET a = 1" would lose its
    // SET here. The alias has to be skipped before the next check, because in "UPDATE t1 x, t2 y"
    // the comma comes after it.
    SkipAlias(lex, {"set"});
    if (lex.Peek().IsOp(",") || IsJoinWord(lex.Peek())) {
        error = "multiple-table UPDATE is not interpreted";
        return false;
    }
    if (!SkipWord(lex, "set")) {
        error = "UPDATE without SET";
        return false;
    }
    for (;;) {
        Assignment a;
        QualifiedName column;
        // SET t.col = ... and SET db.t.col = ...: the last part names the column.
        Token name = lex.Next();
        if (!IsName(name)) {
            error = "column name expected in SET, found " + Describe(name);
            return false;
        }
        a.column = std::move(name.text);
        // Each further part replaces the one before, up to three in total: db.t.col gives "db",
        // then "t", then "col". A fourth part is left unread, and the test for "=" then refuses
        // it.
        for (int parts = 1; parts < 3 && lex.Peek().IsOp("."); ++parts) {
            lex.Next();
            Token next = lex.Next();
            if (!IsName(next)) {
                error = "column name expected in SET";
                return false;
            }
            a.column = std::move(next.text);
        }
        // The "=" is consumed here so that the expression starts at the new value and does not
        // read it as a comparison.
        if (!lex.Next().IsOp("=")) {
            error = "\"=\" expected after SET " + a.column;
            return false;
        }
        if (!CompileExpression(lex, a.value, error)) return false;
        out.assignments.push_back(std::move(a));
        // A comma means another assignment follows; anything else belongs to the tail.
        if (!lex.Peek().IsOp(",")) break;
        lex.Next();
    }
    return ReadStatementTail(lex, out, "UPDATE", error);
}

bool ParseDelete(std::string_view text, DeleteStatement& out, std::string& error) {
    out = DeleteStatement{};
    Lexer lex(text);
    if (!lex.Next().IsWord("delete")) {
        error = "not a DELETE statement";
        return false;
    }
    while (SkipWord(lex, "low_priority") || SkipWord(lex, "quick") || SkipWord(lex, "ignore")) {
    }
    // FROM is required right after the modifiers, because "DELETE t1 FROM t1 JOIN t2" names its
    // targets first.
    if (!SkipWord(lex, "from")) {
        error = "multiple-table DELETE is not interpreted";
        return false;
    }
    if (!ReadQualifiedName(lex, out.table)) {
        error = "DELETE without a table name";
        return false;
    }
    // ReadQualifiedName takes at most two parts, so a dot still waiting means a form such as
    // db.t.*, which belongs to the multiple-table syntax.
    if (lex.Peek().IsOp(".")) {
        error = "multiple-table DELETE is not interpreted";
        return false;
    }
    // PARTITION and RETURNING are kept from being read as aliases, so that they reach
    // ReadStatementTail and are reported as unexpected.
    SkipAlias(lex, {"where", "order", "limit", "using", "partition", "returning"});
    if (lex.Peek().IsOp(",") || lex.Peek().IsWord("using") || IsJoinWord(lex.Peek())) {
        error = "multiple-table DELETE is not interpreted";
        return false;
    }
    return ReadStatementTail(lex, out, "DELETE", error);
}

// Must be called once, before NextRow. On success the lexer stands just after VALUES or SET, and
// `columns` holds the listed names, or is empty if the statement gave no list.
bool InsertReader::Begin(std::string& error) {
    if (!lex_.Next().IsWord("insert")) {
        error = "not an INSERT statement";
        return false;
    }
    while (SkipWord(lex_, "low_priority") || SkipWord(lex_, "delayed") ||
           SkipWord(lex_, "high_priority") || SkipWord(lex_, "ignore")) {
    }
    SkipWord(lex_, "into");
    if (!ReadQualifiedName(lex_, table)) {
        error = "INSERT without a table name";
        return false;
    }
    if (lex_.Peek().IsWord("partition")) {
        lex_.Next();
        // Partition names do not affect the row values, so the group is skipped, but it has to be
        // closed.
        if (!lex_.Next().IsOp("(") || !SkipGroup(lex_)) {
            error = "broken PARTITION clause";
            return false;
        }
    }
    if (lex_.Peek().IsOp("(")) {
        lex_.Next();
        // A "(" after the table can open a column list or a bracketed query, and the word after it
        // tells them apart.
        if (lex_.Peek().IsWord("select") || lex_.Peek().IsWord("with")) {
            error = "INSERT ... SELECT is not interpreted";
            return false;
        }
        // An empty list, as in "INSERT INTO t () VALUES ()", is valid and leaves `columns` empty.
        if (lex_.Peek().IsOp(")")) {
            lex_.Next();
        } else {
            for (;;) {
                Token name = lex_.Next();
                if (!IsName(name)) {
                    error = "column name expected in the column list, found " + Describe(name);
                    return false;
                }
                std::string column = std::move(name.text);
                // Qualified names are reduced to their last part, as ParseUpdate does: t.a is
                // stored as "a".
                for (int parts = 1; parts < 3 && lex_.Peek().IsOp("."); ++parts) {
                    lex_.Next();
                    Token next = lex_.Next();
                    if (!IsName(next)) {
                        error = "column name expected in the column list";
                        return false;
                    }
                    column = std::move(next.text);
                }
                columns.push_back(std::move(column));
                const Token sep = lex_.Next();
                if (sep.IsOp(")")) break;
                if (!sep.IsOp(",")) {
                    error = "unexpected " + Describe(sep) + " in the column list";
                    return false;
                }
            }
        }
    }
    const Token& k = lex_.Peek();
    if (k.IsWord("values") || k.IsWord("value")) {
        lex_.Next();
        return true;
    }
    if (k.IsWord("set")) {
        lex_.Next();
        // NextRow reads this flag to choose between the assignment form and bracketed rows. In the
        // SET form the column names are known only after NextRow has read them.
        setForm_ = true;
        if (!columns.empty()) {
            error = "INSERT ... SET with a column list";
            return false;
        }
        return true;
    }
    if (k.IsWord("select") || k.IsWord("with") || k.IsWord("table") || k.IsOp("(")) {
        error = "INSERT ... SELECT is not interpreted";
        return false;
    }
    error = "VALUES expected, found " + Describe(k);
    return false;
}

// Returns false on every path, since there is no further row either way. The error text carries
// the outcome: empty for a proper end, filled when something unsupported or unexpected follows.
// `done_` is set first, so later calls to NextRow stop at once.
bool InsertReader::End(std::string& error) {
    done_ = true;
    if (lex_.Peek().IsWord("on")) {
        error = "INSERT ... ON DUPLICATE KEY UPDATE is not interpreted";
        return false;
    }
    if (lex_.Peek().IsWord("returning")) {
        error = "INSERT ... RETURNING is not interpreted";
        return false;
    }
    if (!AtStatementEnd(lex_)) {
        error = "unexpected " + Describe(lex_.Peek()) + " after the rows";
        return false;
    }
    return false;
}

// True means `row` holds one more row. False with an empty `error` means the rows ended properly,
// and false with a message means the statement could not be read. Once it has returned false, it
// keeps returning false, and since `error` is cleared on each call, the message must be taken from
// the call that failed.
bool InsertReader::NextRow(std::vector<Expression>& row, std::string& error) {
    row.clear();
    error.clear();
    if (done_) return false;
    if (setForm_) {
        // INSERT ... SET: one row, its columns named by the assignments.
        for (;;) {
            Token name = lex_.Next();
            if (!IsName(name)) {
                error = "column name expected in SET, found " + Describe(name);
                done_ = true;
                return false;
            }
            // The names are added in step with the values, so columns[i] belongs to row[i]. Begin
            // has refused a separate column list in this form, so the two start out level.
            columns.push_back(std::move(name.text));
            if (!lex_.Next().IsOp("=")) {
                error = "\"=\" expected in SET";
                done_ = true;
                return false;
            }
            Expression e;
            if (!CompileExpression(lex_, e, error)) {
                done_ = true;
                return false;
            }
            row.push_back(std::move(e));
            if (!lex_.Peek().IsOp(",")) break;
            lex_.Next();
        }
        setForm_ = false;
        ++rows_;
        std::string endError;
        // With SET the tail is checked before the only row is handed out, so an ON DUPLICATE KEY
        // UPDATE stops the row from being returned. With VALUES the tail is reached only after the
        // last row, so earlier rows have already been returned when the error appears.
        if (!End(endError) && !endError.empty()) {
            error = endError;
            return false;
        }
        return true;
    }
    // From the second row on, a comma must come first, and its absence means the rows are over.
    // For "VALUES (1),(2)" the third call finds no comma and End decides the result. A comma with
    // nothing after it fails at the "(" check below.
    if (rows_ > 0) {
        if (!lex_.Peek().IsOp(",")) {
            End(error);
            return false;
        }
        lex_.Next();
    }
    const Token open = lex_.Next();
    if (!open.IsOp("(")) {
        // VALUES ROW(...) and the like.
        error = "\"(\" expected for a row, found " + Describe(open);
        done_ = true;
        return false;
    }
    if (lex_.Peek().IsOp(")")) {
        lex_.Next();  // VALUES (): every column takes its default
        // An empty row still counts; otherwise the next call would look for "(" instead of the
        // comma.
        ++rows_;
        return true;
    }
    for (;;) {
        Expression e;
        if (!CompileExpression(lex_, e, error)) {
            done_ = true;
            return false;
        }
        row.push_back(std::move(e));
        // Each value must be followed by "," or ")". For "(1, 2)" the loop reads 1 and the comma,
        // then 2 and the bracket, and stops with two expressions in `row`.
        const Token sep = lex_.Next();
        if (sep.IsOp(")")) break;
        if (!sep.IsOp(",")) {
            error = "unexpected " + Describe(sep) + " in a row";
            done_ = true;
            return false;
        }
    }
    ++rows_;
    return true;
}

}  // namespace sql

namespace sql {

namespace {

// Up to the "," that ends an ALTER TABLE item at its own level, or the end.
void SkipAlterItem(Lexer& lex) {
    // The comma itself stays unread, because ParseAlterTable uses it to go on to the next item. In
    // "ADD INDEX i (a, b), DROP c" the comma inside the brackets is at depth 1, so the skip ends
    // at the one before DROP. A ";" is no stop and is passed over on the way to the end.
    std::size_t depth = 0;
    for (;;) {
        const Token& t = lex.Peek();
        if (t.kind == TokenKind::End || t.kind == TokenKind::Error) return;
        if (depth == 0 && t.IsOp(",")) return;
        if (t.IsOp("(")) ++depth;
        // Here a ")" at depth 0 does not end the item, so the test keeps the unsigned depth from
        // wrapping below zero.
        if (t.IsOp(")") && depth > 0) --depth;
        lex.Next();
    }
}

// IF EXISTS, or IF NOT EXISTS.
void SkipIfExists(Lexer& lex) {
    // Reads both forms alike and reports neither, so callers cannot tell whether the clause was
    // present.
    if (!lex.Peek().IsWord("if")) return;
    lex.Next();
    SkipWord(lex, "not");
    SkipWord(lex, "exists");
}

// Tells a key, constraint or partition item from a column after ADD or DROP. Only unquoted words
// count, so a back-quoted `index` is a column name.
bool IsKeyItem(const Token& t) {
    for (const char* w : {"index", "key", "primary", "unique", "fulltext", "spatial", "constraint",
                          "foreign", "check", "period", "system", "partition", "vector"})
        if (t.IsWord(w)) return true;
    return false;
}

}  // namespace

// Collects the changes to columns, in the order the statement gives them, and a new table name if
// there is one. Keys, partitions and table options are passed over without an item. An empty item
// list with a true result is therefore normal, for example for "ALTER TABLE t ADD INDEX (a)".
bool ParseAlterTable(std::string_view text, AlterTableStatement& out, std::string& error) {
    out = AlterTableStatement{};
    Lexer lex(text);
    if (!lex.Next().IsWord("alter")) {
        error = "not an ALTER TABLE statement";
        return false;
    }
    while (lex.Peek().IsWord("online") || lex.Peek().IsWord("offline") ||
           lex.Peek().IsWord("ignore"))
        lex.Next();
    if (!SkipWord(lex, "table")) {
        error = "not an ALTER TABLE statement";
        return false;
    }
    SkipIfExists(lex);
    if (!ReadQualifiedName(lex, out.table)) {
        error = "ALTER TABLE without a table name";
        return false;
    }
    if (lex.Peek().IsWord("wait")) {
        // WAIT is followed by a number of seconds, so two tokens are consumed; NOWAIT stands
        // alone.
        lex.Next();
        lex.Next();
    } else if (lex.Peek().IsWord("nowait")) {
        lex.Next();
    }
    for (;;) {
        const Token& p = lex.Peek();
        if (p.kind == TokenKind::End || p.IsOp(";")) break;
        // The skipping helpers and the column reader stop at a lexer error without reporting it.
        // This is where it becomes a failure, with the lexer's message.
        if (p.kind == TokenKind::Error) {
            error = p.text;
            return false;
        }
        const Token verb = lex.Next();
        if (verb.IsWord("add")) {
            SkipWord(lex, "column");
            SkipIfExists(lex);
            if (IsKeyItem(lex.Peek())) {
                SkipAlterItem(lex);
            } else if (lex.Peek().IsOp("(")) {
                // ADD (a INT, b INT): every one at the end, in order.
                lex.Next();
                for (;;) {
                    if (IsKeyItem(lex.Peek())) {
                        // SkipAlterItem cannot be used inside the brackets: it would run past the
                        // ")" that closes the ADD list. This loop stops at that bracket and leaves
                        // it for the separator check.
                        std::size_t depth = 0;
                        for (;;) {
                            const Token& q = lex.Peek();
                            if (q.kind == TokenKind::End || q.kind == TokenKind::Error) break;
                            if (depth == 0 && (q.IsOp(",") || q.IsOp(")"))) break;
                            if (q.IsOp("(")) ++depth;
                            if (q.IsOp(")")) --depth;
                            lex.Next();
                        }
                    } else {
                        AlterItem item;
                        item.kind = AlterItem::Kind::Add;
                        // No place is passed, so these columns are recorded without a position.
                        if (!ReadColumnDefinition(lex, item.definition, error, nullptr))
                            return false;
                        out.items.push_back(std::move(item));
                    }
                    const Token sep = lex.Next();
                    if (sep.IsOp(")")) break;
                    if (!sep.IsOp(",")) {
                        error = "unexpected " + Describe(sep) + " in ADD ( ... )";
                        return false;
                    }
                }
            } else {
                AlterItem item;
                item.kind = AlterItem::Kind::Add;
                // The item's own place is passed, so FIRST or AFTER col is stored with the added
                // column.
                if (!ReadColumnDefinition(lex, item.definition, error, &item.place)) return false;
                out.items.push_back(std::move(item));
            }
        } else if (verb.IsWord("drop")) {
            if (IsKeyItem(lex.Peek())) {
                SkipAlterItem(lex);
            } else {
                SkipWord(lex, "column");
                SkipIfExists(lex);
                const Token name = lex.Next();
                if (!IsName(name)) {
                    error = "column name expected after DROP, found " + Describe(name);
                    return false;
                }
                AlterItem item;
                item.kind = AlterItem::Kind::Drop;
                item.column = name.text;
                out.items.push_back(std::move(item));
                SkipAlterItem(lex);  // RESTRICT, CASCADE
            }
        } else if (verb.IsWord("modify") || verb.IsWord("change")) {
            SkipWord(lex, "column");
            SkipIfExists(lex);
            AlterItem item;
            if (verb.IsWord("change")) {
                // CHANGE names the column twice: "CHANGE a b INT" puts a in `column` and b, with
                // its type, in the definition. The old name has to be consumed before the
                // definition is read.
                const Token old = lex.Next();
                if (!IsName(old)) {
                    error = "column name expected after CHANGE, found " + Describe(old);
                    return false;
                }
                item.kind = AlterItem::Kind::Change;
                item.column = old.text;
            } else {
                item.kind = AlterItem::Kind::Modify;
            }
            if (!ReadColumnDefinition(lex, item.definition, error, &item.place)) return false;
            // MODIFY names the column once, so the name is copied from the definition. Users of
            // the item can then find the existing column in `column` for both forms.
            if (item.kind == AlterItem::Kind::Modify) item.column = item.definition.name;
            out.items.push_back(std::move(item));
        } else if (verb.IsWord("rename")) {
            // RENAME has three meanings, told apart by the next word: COLUMN renames a column,
            // INDEX or KEY does not concern columns and is skipped, and anything else is a new
            // name for the table.
            if (lex.Peek().IsWord("column")) {
                lex.Next();
                const Token old = lex.Next();
                if (!IsName(old) || !SkipWord(lex, "to")) {
                    error = "RENAME COLUMN old TO new expected";
                    return false;
                }
                const Token name = lex.Next();
                if (!IsName(name)) {
                    error = "new column name expected, found " + Describe(name);
                    return false;
                }
                AlterItem item;
                item.kind = AlterItem::Kind::RenameColumn;
                item.column = old.text;
                item.newName = name.text;
                out.items.push_back(std::move(item));
            } else if (lex.Peek().IsWord("index") || lex.Peek().IsWord("key")) {
                SkipAlterItem(lex);
            } else {
                // TO and AS are both optional, so "RENAME TO t2", "RENAME AS t2" and "RENAME t2"
                // read the same. Without a database in the new name, `newTable.database` stays
                // empty.
                if (!SkipWord(lex, "to")) SkipWord(lex, "as");
                if (!ReadQualifiedName(lex, out.newTable)) {
                    error = "new table name expected after RENAME";
                    return false;
                }
                out.renamed = true;
            }
        } else {
            // ALTER COLUMN ... SET DEFAULT, table options, ORDER BY, FORCE ...:
            // nothing a row's columns depend on.
            SkipAlterItem(lex);
        }
        const Token& next = lex.Peek();
        if (next.IsOp(",")) {
            lex.Next();
            continue;
        }
        if (next.kind == TokenKind::End || next.IsOp(";")) break;
        // Options after the last item (ALGORITHM=..., LOCK=...) without a comma.
        SkipAlterItem(lex);
    }
    return true;
}

// Gives the pairs in statement order, and they have to be applied in that order: "a TO tmp, b TO
// a, tmp TO b" swaps two tables only when done from left to right. There is no error text, and on
// false `out` may still hold the pairs read before the failure.
bool ParseRenameTable(std::string_view text,
                      std::vector<std::pair<QualifiedName, QualifiedName>>& out) {
    out.clear();
    Lexer lex(text);
    if (!lex.Next().IsWord("rename")) return false;
    if (!SkipWord(lex, "table") && !SkipWord(lex, "tables")) return false;
    SkipIfExists(lex);
    for (;;) {
        QualifiedName from, to;
        if (!ReadQualifiedName(lex, from)) return false;
        // A wait clause is accepted after the old name of each pair, with the same token counts as
        // in ParseAlterTable.
        if (lex.Peek().IsWord("wait")) {
            lex.Next();
            lex.Next();
        } else if (lex.Peek().IsWord("nowait")) {
            lex.Next();
        }
        if (!SkipWord(lex, "to") || !ReadQualifiedName(lex, to)) return false;
        out.emplace_back(std::move(from), std::move(to));
        if (!lex.Peek().IsOp(",")) break;
        lex.Next();
    }
    return !out.empty();
}

}  // namespace sql
