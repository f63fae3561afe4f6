/*
 * Turns the text of a CREATE TABLE statement into the structs of the header. FindCreateTable cuts
 * one statement out of a longer text, and ParseCreateTable reads such a statement in one forward
 * pass, pulling tokens from a Lexer. The helpers share that Lexer's position, so each has to stop
 * exactly where its caller goes on. The loops for keys and column attributes therefore peek at a
 * closing "," or ")" and leave it for the outer loop. Text that ends before the column list closes
 * gives nullopt.
 */
#include "create_table_text.h"

#include <cctype>

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 0x7F can have.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Quoted is kept apart from Word so that a back-quoted column named key is not taken for the
// keyword.
struct Token {
    enum Kind { Word, Quoted, String, Punct, End } kind;
    std::string text;
};

class Lexer {
  public:
    explicit Lexer(const std::string& s) : s_(s) {}
    // Each call reports End or moves forward by at least one character, so loops over it finish.
    // Numbers come out as Word: decimal(10,2) gives decimal, "(", 10, ",", 2 and ")".
    Token Next() {
        Skip();
        if (i_ >= s_.size()) return {Token::End, ""};
        const char c = s_[i_];
        if (c == '`') return Delimited('`', Token::Quoted);
        if (c == '\'') return Delimited('\'', Token::String);
        if (c == '(' || c == ')' || c == ',' || c == '=') {
            ++i_;
            return {Token::Punct, std::string(1, c)};
        }
        std::string w;
        while (i_ < s_.size()) {
            const char d = s_[i_];
            if (std::isspace(static_cast<unsigned char>(d)) || d == '(' || d == ')' || d == ',' ||
                d == '=' || d == '`' || d == '\'')
                break;
            w += d;
            ++i_;
        }
        return {Token::Word, w};
    }
    // Reads a token and puts the position back, so it can be called repeatedly before the token is
    // taken.
    Token Peek() {
        const std::size_t save = i_;
        Token t = Next();
        i_ = save;
        return t;
    }

  private:
    void Skip() {
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
            if (s_.compare(i_, 2, "/*") == 0) {
                const std::size_t end = s_.find("*/", i_ + 2);
                i_ = end == std::string::npos ? s_.size() : end + 2;
                continue;
            }
            return;
        }
    }
    Token Delimited(char q, Token::Kind kind) {
        ++i_;
        std::string out;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == q) {
                // A doubled delimiter stands for one character, so 'it''s' yields it's; a single
                // one ends the token.
                if (i_ < s_.size() && s_[i_] == q) {
                    out += q;
                    ++i_;
                    continue;
                }
                return {kind, out};
            }
            // Backslash escapes apply only to '...' strings; between back quotes a backslash is an
            // ordinary character.
            if (c == '\\' && q == '\'' && i_ < s_.size()) {
                const char e = s_[i_++];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
                continue;
            }
            out += c;
        }
        return {kind, out};
    }
    // Held by reference, so the text must outlive the Lexer.
    const std::string& s_;
    std::size_t i_ = 0;
};

bool IsWord(const Token& t, const char* w) {
    return t.kind == Token::Word && Lower(t.text) == Lower(w);
}

// Skips a balanced parenthesised group whose "(" was just read.
void SkipGroup(Lexer& lx) {
    // Only Punct tokens change the depth, so a ")" inside a string does not close the group.
    int depth = 1;
    while (depth > 0) {
        const Token t = lx.Next();
        if (t.kind == Token::End) return;
        if (t.kind == Token::Punct && t.text == "(") ++depth;
        if (t.kind == Token::Punct && t.text == ")") --depth;
    }
}

// Expects the "(" to be the next token and consumes the matching ")". Prefix lengths are dropped:
// (a(10), b) yields a and b.
std::vector<std::string> KeyColumns(Lexer& lx) {
    std::vector<std::string> cols;
    Token t = lx.Next();  // "("
    while (true) {
        t = lx.Next();
        if (t.kind == Token::End) break;
        if (t.kind == Token::Punct && t.text == ")") break;
        if (t.kind == Token::Quoted || t.kind == Token::Word) {
            cols.push_back(t.text);
            if (lx.Peek().kind == Token::Punct && lx.Peek().text == "(") {
                lx.Next();
                SkipGroup(lx);
            }
        }
    }
    return cols;
}

}  // namespace

// Ignores case and answers 1 for a name that is not listed, the empty one included.
int MaxBytesPerCharacter(const std::string& charset) {
    const std::string c = Lower(charset);
    if (c == "utf8" || c == "utf8mb3" || c == "ujis" || c == "eucjpms") return 3;
    if (c == "utf8mb4" || c == "utf16" || c == "utf32" || c == "utf16le" || c == "gb18030")
        return 4;
    if (c == "ucs2" || c == "gbk" || c == "big5" || c == "sjis" || c == "cp932" || c == "euckr" ||
        c == "gb2312")
        return 2;
    return 1;
}

std::optional<std::string> FindCreateTable(const std::string& text, const std::string& table,
                                           const std::string& marker) {
    std::size_t from = 0;
    if (!marker.empty()) {
        // The marker picks one statement when the text creates the same table several times.
        from = text.find(marker);
        if (from == std::string::npos) return std::nullopt;
    }
    // The closing back quote keeps a search for t1 from matching t10.
    const std::string head = "CREATE TABLE `" + table + "` (";
    const std::size_t start = text.find(head, from);
    if (start == std::string::npos) return std::nullopt;
    // The statement ends with the line that closes the column list.
    std::size_t p = text.find("\n)", start);
    if (p == std::string::npos) return std::nullopt;
    // Starts past the "\n)" to find the end of the options line; the newline is left out, and a
    // last line without one runs to the end of the text.
    const std::size_t end = text.find('\n', p + 2);
    return text.substr(start, (end == std::string::npos ? text.size() : end) - start);
}

std::optional<SqlTable> ParseCreateTable(const std::string& statement) {
    Lexer lx(statement);
    if (!IsWord(lx.Next(), "CREATE") || !IsWord(lx.Next(), "TABLE")) return std::nullopt;
    SqlTable table;
    table.name = lx.Next().text;
    if (lx.Next().text != "(") return std::nullopt;
    for (;;) {
        Token t = lx.Next();
        if (t.kind == Token::End) return std::nullopt;
        if (t.kind == Token::Punct && t.text == ")") break;
        if (t.kind == Token::Punct && t.text == ",") continue;
        if (IsWord(t, "CONSTRAINT") || IsWord(t, "FOREIGN") || IsWord(t, "CHECK")) {
            // Foreign keys and checks live in the engine's dictionary, not in the keys.
            int depth = 0;
            // Depth keeps the commas of FOREIGN KEY (a, b) from ending the clause. The final ","
            // or ")" is only peeked at, so the outer loop still sees it.
            while (lx.Peek().kind != Token::End) {
                const Token& p = lx.Peek();
                if (p.kind == Token::Punct && depth == 0 && (p.text == "," || p.text == ")")) break;
                const Token n = lx.Next();
                if (n.kind == Token::Punct && n.text == "(") ++depth;
                if (n.kind == Token::Punct && n.text == ")") --depth;
            }
            continue;
        }
        if (IsWord(t, "PRIMARY") || IsWord(t, "UNIQUE") || IsWord(t, "KEY") || IsWord(t, "INDEX") ||
            IsWord(t, "FULLTEXT") || IsWord(t, "SPATIAL")) {
            SqlKey key;
            key.kind = IsWord(t, "INDEX")            ? "KEY"
                       : Lower(t.text) == "primary"  ? "PRIMARY"
                       : Lower(t.text) == "unique"   ? "UNIQUE"
                       : Lower(t.text) == "fulltext" ? "FULLTEXT"
                       : Lower(t.text) == "spatial"  ? "SPATIAL"
                                                     : "KEY";
            // Up to the column list.
            while (!(lx.Peek().kind == Token::Punct && lx.Peek().text == "(")) {
                if (lx.Peek().kind == Token::End) return std::nullopt;
                lx.Next();
            }
            // The "(" was only peeked at above, because KeyColumns takes it itself.
            key.columns = KeyColumns(lx);
            // Key options up to the next "," or ")".
            while (!(lx.Peek().kind == Token::Punct &&
                     (lx.Peek().text == "," || lx.Peek().text == ")"))) {
                if (lx.Peek().kind == Token::End) return std::nullopt;
                lx.Next();
            }
            table.keys.push_back(key);
            continue;
        }
        SqlColumn c;
        c.name = t.text;
        c.type = Lower(lx.Next().text);
        if (lx.Peek().kind == Token::Punct && lx.Peek().text == "(") {
            lx.Next();
            // Gathers the tokens of one argument until "," or ")": decimal(10,2) stores 10 at the
            // comma and 2 at the parenthesis.
            std::string arg;
            for (;;) {
                Token a = lx.Next();
                if (a.kind == Token::End) return std::nullopt;
                if (a.kind == Token::Punct && a.text == ")") {
                    if (!arg.empty() || c.type == "enum" || c.type == "set") {
                        if (!arg.empty()) c.args.push_back(arg);
                    }
                    break;
                }
                if (a.kind == Token::Punct && a.text == ",") {
                    c.args.push_back(arg);
                    arg.clear();
                    continue;
                }
                arg += a.text;
            }
        }
        // Attributes up to the next "," or ")" at this level.
        for (;;) {
            Token a = lx.Peek();
            if (a.kind == Token::End) return std::nullopt;
            if (a.kind == Token::Punct && (a.text == "," || a.text == ")")) break;
            a = lx.Next();
            if (IsWord(a, "unsigned")) {
                c.isUnsigned = true;
            } else if (IsWord(a, "zerofill")) {
                c.zerofill = true;
                // In MySQL, ZEROFILL makes a column unsigned even when the statement does not say
                // so.
                c.isUnsigned = true;
            } else if (IsWord(a, "CHARACTER")) {
                lx.Next();  // SET
                c.charset = Lower(lx.Next().text);
            } else if (IsWord(a, "CHARSET")) {
                c.charset = Lower(lx.Next().text);
            } else if (IsWord(a, "COLLATE") || IsWord(a, "COMMENT")) {
                lx.Next();
            } else if (IsWord(a, "NOT")) {
                lx.Next();  // NULL
                c.notNull = true;
            } else if (IsWord(a, "NULL")) {
                c.notNull = false;
            } else if (IsWord(a, "DEFAULT")) {
                c.hasDefault = true;
                Token v = lx.Next();
                if (v.kind == Token::String) {
                    c.defaultValue = v.text;
                } else if (IsWord(v, "NULL")) {
                    c.defaultIsNull = true;
                } else {
                    c.defaultValue = v.text;
                    // Takes the precision of a default such as current_timestamp(6), whose
                    // parentheses are no part of the value.
                    if (lx.Peek().kind == Token::Punct && lx.Peek().text == "(") {
                        lx.Next();
                        SkipGroup(lx);
                        c.defaultIsFunction = true;
                    }
                    // Catches the functions written without parentheses, which the check above
                    // does not see.
                    const std::string lv = Lower(v.text);
                    if (lv == "current_timestamp" || lv == "now") c.defaultIsFunction = true;
                }
            } else if (IsWord(a, "AUTO_INCREMENT")) {
                c.autoIncrement = true;
            } else if (IsWord(a, "ON")) {
                lx.Next();  // UPDATE
                lx.Next();
                if (lx.Peek().kind == Token::Punct && lx.Peek().text == "(") {
                    lx.Next();
                    SkipGroup(lx);
                }
            } else if (IsWord(a, "GENERATED") || IsWord(a, "AS")) {
                c.generated = true;
            } else if (a.kind == Token::Punct && a.text == "(") {
                // Skips a whole expression, such as that of a generated column, so that a comma in
                // it does not end the column.
                SkipGroup(lx);
            }
        }
        table.columns.push_back(c);
    }
    // Table options.
    for (;;) {
        Token t = lx.Next();
        if (t.kind == Token::End) break;
        if ((IsWord(t, "CHARSET") || IsWord(t, "CHARACTER"))) {
            if (IsWord(t, "CHARACTER")) lx.Next();
            // The "=" is optional: CHARSET=utf8 and CHARACTER SET utf8 give the same result.
            if (lx.Peek().text == "=") lx.Next();
            table.defaultCharset = Lower(lx.Next().text);
        }
    }
    if (table.defaultCharset.empty()) table.defaultCharset = "latin1";
    return table;
}
