/*
 * Finds the verb of a logged SQL statement and the table it names, by taking words and identifiers
 * off the front of the text. A Scanner runs over the caller's text; it keeps an offset, and
 * remembers where blanks were last passed and which word was last looked at, so trying several
 * keywords at one place costs little. FindStatementVerb can be run first and its StatementStart
 * handed to either parser, which then resumes at the verb. Both parsers write the database and
 * table once the whole pattern has matched.
 */
#include "binlog/statement_names.h"

#include <initializer_list>

#include "statements/sql_lexer.h"

namespace {

// Holds a view of the statement, so the text must outlive the scanner.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : s_(text) {}
    // Going on from where FindStatementVerb left a scanner.
    Scanner(std::string_view text, const StatementStart& start) : s_(text) {
        if (!start.found) return;
        i_ = start.at;
        // Marks the blanks before the verb as passed, so the first SkipSpace returns at once.
        skippedTo_ = start.at;
        inExecutableComment_ = start.inExecutableComment;
    }
    std::size_t Position() const { return i_; }
    bool InExecutableComment() const { return inExecutableComment_; }

    // Blanks and comments, as the server passes them over. Where they were
    // passed over already (a keyword looked for and not found there) nothing
    // is left to pass.
    void SkipSpace() {
        if (skippedTo_ == i_) return;
        const std::size_t next = sql::SkipBlanksAndComments(s_, i_, inExecutableComment_);
        // At the end of the text the readers below find no byte and report failure.
        i_ = next == std::string_view::npos ? s_.size() : next;
        skippedTo_ = i_;
    }

    static bool IsWordByte(char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up count, so an unquoted name with UTF-8 letters is taken whole.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$' || u >= 0x80;
    }

    // A bare word (keyword or unquoted name), without consuming it. The word
    // last found is kept: several keywords are mostly tried at one place.
    std::string_view PeekWord() {
        SkipSpace();
        // The kept word is good while the offset stands where it was found. Taking a word moves
        // the offset, which makes the kept one stale without a reset.
        if (peekedAt_ != i_) {
            std::size_t j = i_;
            while (j < s_.size() && IsWordByte(s_[j])) ++j;
            peeked_ = s_.substr(i_, j - i_);
            peekedAt_ = i_;
        }
        return peeked_;
    }

    // `keyword` in capitals; the word in any letter case.
    bool TakeKeyword(std::string_view keyword) {
        const std::string_view word = PeekWord();
        // On a miss the offset stays at the word, so the caller can try another keyword or read
        // the word as a name.
        if (word.empty() || !VerbIs(word, keyword)) return false;
        i_ += word.size();
        return true;
    }

    bool TakeAnyKeyword(std::initializer_list<std::string_view> keywords) {
        for (std::string_view k : keywords)
            if (TakeKeyword(k)) return true;
        return false;
    }

    // One identifier, quoted or bare.
    bool TakeIdentifier(std::string& out) {
        SkipSpace();
        out.clear();
        if (i_ >= s_.size()) return false;
        const char quote = s_[i_];
        if (quote == '`' || quote == '"') {
            ++i_;
            // Each turn copies up to the next quote. For `a``b` the first turn takes a, sees the
            // quote doubled, adds one quote and goes on behind both; the second takes b and stops
            // at the single quote, giving a`b.
            for (;;) {
                const std::size_t close = s_.find(quote, i_);
                if (close == std::string_view::npos) {
                    out.append(s_.substr(i_));
                    i_ = s_.size();
                    return false;  // no closing quote
                }
                out.append(s_.substr(i_, close - i_));
                if (close + 1 < s_.size() && s_[close + 1] == quote) {
                    out.push_back(quote);
                    i_ = close + 2;
                    continue;
                }
                i_ = close + 1;
                return !out.empty();
            }
        }
        const std::size_t start = i_;
        while (i_ < s_.size() && IsWordByte(s_[i_])) ++i_;
        out.assign(s_.substr(start, i_ - start));
        return !out.empty();
    }

    // name or database.name
    bool TakeQualifiedName(const std::string& defaultDatabase, std::string& database,
                           std::string& table) {
        std::string first;
        if (!TakeIdentifier(first)) return false;
        const std::size_t mark = i_;
        SkipSpace();
        if (i_ < s_.size() && s_[i_] == '.') {
            // TakeIdentifier passes blanks itself, so "db . t" is read like "db.t".
            ++i_;
            std::string second;
            if (!TakeIdentifier(second)) return false;
            database = first;
            table = second;
            return true;
        }
        i_ = mark;
        database = defaultDatabase;
        table = first;
        return true;
    }

    bool NextIs(char c) {
        SkipSpace();
        return i_ < s_.size() && s_[i_] == c;
    }

  private:
    std::string_view s_;
    std::size_t i_ = 0;
    // No offset equals npos, so the first SkipSpace does its work.
    std::size_t skippedTo_ = std::string_view::npos;  // where SkipSpace last ended
    std::size_t peekedAt_ = std::string_view::npos;   // where the word `peeked_` starts
    std::string_view peeked_;
    bool inExecutableComment_ = false;
};

}  // namespace

std::string StatementVerb(std::string_view statement) {
    Scanner scan(statement);
    return std::string(scan.PeekWord());
}

StatementStart FindStatementVerb(std::string_view statement) {
    Scanner scan(statement);
    StatementStart start;
    // PeekWord has to run before the two reads below: it moves the scanner past the leading blanks
    // and comments. The verb is a view into the statement and lives no longer than its text.
    start.verb = scan.PeekWord();
    start.at = scan.Position();
    start.inExecutableComment = scan.InExecutableComment();
    start.found = true;
    return start;
}

// Only the letters of `verb` are raised to capitals, so a `word` with a lower-case letter matches
// nothing.
bool VerbIs(std::string_view verb, std::string_view word) {
    if (verb.size() != word.size()) return false;
    for (std::size_t k = 0; k < verb.size(); ++k) {
        const char c = verb[k];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != word[k]) return false;
    }
    return true;
}

bool ParseCreateTableName(std::string_view statement, const std::string& defaultDatabase,
                          std::string& database, std::string& table) {
    return ParseCreateTableName(statement, StatementStart{}, defaultDatabase, database, table);
}

bool ParseCreateTableName(std::string_view statement, const StatementStart& start,
                          const std::string& defaultDatabase, std::string& database,
                          std::string& table) {
    Scanner scan(statement, start);
    if (!scan.TakeKeyword("CREATE")) return false;
    if (scan.TakeKeyword("OR") && !scan.TakeKeyword("REPLACE")) return false;
    (void)scan.TakeKeyword("TEMPORARY");
    if (!scan.TakeKeyword("TABLE")) return false;
    if (scan.TakeKeyword("IF")) {
        if (!scan.TakeKeyword("NOT") || !scan.TakeKeyword("EXISTS")) return false;
    }
    std::string db, name;
    if (!scan.TakeQualifiedName(defaultDatabase, db, name)) return false;
    // Turns away CREATE TABLE t LIKE ... and CREATE TABLE t SELECT ...: a word follows their name,
    // not a parenthesis.
    if (!scan.NextIs('(')) return false;
    database = db;
    table = name;
    return true;
}

bool ParseStatementTarget(std::string_view statement, const std::string& defaultDatabase,
                          std::string& verb, std::string& database, std::string& table) {
    return ParseStatementTarget(statement, StatementStart{}, defaultDatabase, verb, database,
                                table);
}

// `verb` is set as soon as it is known, so it may have changed though the call returns false;
// `database` and `table` change on success alone.
bool ParseStatementTarget(std::string_view statement, const StatementStart& start,
                          const std::string& defaultDatabase, std::string& verb,
                          std::string& database, std::string& table) {
    Scanner scan(statement, start);
    std::string db, name;
    if (scan.TakeKeyword("INSERT")) {
        verb = "insert";
        // The modifiers are taken in whatever order and number they come; the loop ends at the
        // first other word, which is INTO or the name.
        while (scan.TakeAnyKeyword({"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE"})) {
        }
        (void)scan.TakeKeyword("INTO");
    } else if (scan.TakeKeyword("UPDATE")) {
        verb = "update";
        while (scan.TakeAnyKeyword({"LOW_PRIORITY", "IGNORE"})) {
        }
    } else if (scan.TakeKeyword("DELETE")) {
        verb = "delete";
        while (scan.TakeAnyKeyword({"LOW_PRIORITY", "QUICK", "IGNORE"})) {
        }
        // DELETE FROM t ...; a multi-table DELETE t1 FROM ... names its first
        // target before FROM.
        (void)scan.TakeKeyword("FROM");
    } else {
        return false;
    }
    if (!scan.TakeQualifiedName(defaultDatabase, db, name)) return false;
    database = db;
    table = name;
    return true;
}
