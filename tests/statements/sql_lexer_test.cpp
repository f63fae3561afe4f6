// The lexer over a statement read in pieces gives the tokens it gives over the
// whole text, wherever the pieces end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statements/sql_lexer.h"

namespace {

struct Seen {
    sql::TokenKind kind;
    std::string text;
    std::size_t offset;
    bool binary;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Tokens(sql::Lexer& lex) {
    std::vector<Seen> out;
    for (;;) {
        // Peek before Next, as the statement readers do.
        const sql::Token& peeked = lex.Peek();
        const Seen p{peeked.kind, peeked.text, peeked.offset, peeked.binary};
        const sql::Token t = lex.Next();
        const Seen s{t.kind, t.text, t.offset, t.binary};
        EXPECT_EQ(p, s);
        out.push_back(s);
        if (t.kind == sql::TokenKind::End || t.kind == sql::TokenKind::Error) return out;
    }
}

// A source handing `text` on `piece` bytes at a time.
sql::MoreText Pieces(const std::string& text, std::size_t piece) {
    return [text, piece, at = std::size_t{0}](std::string& out) mutable {
        if (at >= text.size()) return false;
        const std::size_t n = std::min(piece, text.size() - at);
        out.append(text, at, n);
        at += n;
        return true;
    };
}

TEST(SqlLexer, TokensReadInPiecesAreThoseOfTheWholeText) {
    // Each text puts a token kind whose reading looks past its first bytes
    // across every place a piece can end.
    const std::vector<std::string> texts = {
        "INSERT INTO t (a, `b``c`) VALUES (1, 'it''s', \"q\\\"d\", NULL), (-2.5e-3, 'x\\\\y', '', "
        "0x4142)",
        "insert into t values (_utf8mb4 'abc', _binary 0x00ff, X'4142', b'0101', N'nat', 0b11, "
        "1.e5)",
        "INSERT /* a comment, with 'quotes' */ INTO t VALUES -- a line comment\n (1) # another\n "
        ",(2)",
        "/*!40101 INSERT INTO t VALUES (1) */ ; /*M!100101 SELECT 2 */",
        "SELECT a<=>b, a->>'$.x', a<<2, a>=b, a<>b, a!=b, a||b, a&&b, @v := 1, @@global.x, ?, 1st, "
        "12abc",
        "UPDATE t SET s = 'caf\xc3\xa9 na\xc3\xafve', n = .5 WHERE id IN (1,2,3) AND s LIKE "
        "'a\\_b%'",
        "INSERT INTO t VALUES ('unterminated",
        "INSERT INTO t VALUES (1) /* unterminated comment",
    };
    for (const std::string& text : texts) {
        sql::Lexer whole(text);
        const std::vector<Seen> expected = Tokens(whole);
        for (std::size_t piece = 1; piece <= 9; ++piece) {
            for (std::size_t lookAhead : {16u, 40u}) {
                SCOPED_TRACE(text + " / piece " + std::to_string(piece) + " / look-ahead " +
                             std::to_string(lookAhead));
                sql::Lexer streamed(Pieces(text, piece), lookAhead);
                EXPECT_EQ(Tokens(streamed), expected);
            }
        }
    }
}

// A long statement read in pieces: the lexer lets go of what it has passed,
// and a literal longer than any piece comes whole.
TEST(SqlLexer, ALongStatementIsNotHeldWhole) {
    std::string text = "INSERT INTO t VALUES ";
    const std::string big(300000, 'z');
    for (int r = 0; r < 2000; ++r)
        text += (r ? ",(" : "(") + std::to_string(r) + ",'" + std::string(500, 'v') + "')";
    text += ",(2000,'" + big + "')";
    sql::Lexer whole(text);
    const std::vector<Seen> expected = Tokens(whole);
    std::size_t held = 0;
    sql::Lexer streamed(
        [&, source = Pieces(text, 4096)](std::string& out) mutable {
            const bool more = source(out);
            held = std::max(held, out.size());
            return more;
        },
        1024);
    EXPECT_EQ(Tokens(streamed), expected);
    EXPECT_LT(held, 2 * big.size() + 16 * 1024);
    EXPECT_GT(text.size(), 3 * big.size());
}

}  // namespace
