// The tokenizer for the SQL text that logs carry: general-log queries and the
// statements of statement-based binary logs. It knows MySQL's literals (single
// and double quoted strings with doubled quotes and backslash escapes, x'..',
// 0x.., b'..', charset introducers, numbers), quoted names, comments (including
// the executable /*! ... */ form, whose text counts as code) and operators.
//
// The lexer pulls one token at a time, so a statement of any size is read in
// bounded memory. It never reads outside its text and always ends: every call
// either consumes at least one byte or returns End or Error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sql {

enum class TokenKind : std::uint8_t {
    End,
    Word,         // unquoted name or keyword, as written
    QuotedName,   // `name`, with doubled back quotes undone
    String,       // text of a quoted literal, escapes resolved
    Number,       // decimal literal as written: 12, 1.5, .5, 3e-2
    HexString,    // x'4142' or 0x4142: the bytes
    BitString,    // b'0101' or 0b0101: the bytes
    Variable,     // @name, @@name
    Operator,     // punctuation: ( ) , . ; = <=> <> != < <= > >= + - * / % ...
    Placeholder,  // ?
    Error,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    std::size_t offset = 0;  // of the token's first byte in the statement
    // A string whose introducer makes it binary (_binary'..', x'..', b'..'):
    // compared byte by byte rather than by the text collation.
    bool binary = false;

    bool Is(TokenKind k) const { return kind == k; }
    bool IsOp(std::string_view op) const { return kind == TokenKind::Operator && text == op; }
    // An unquoted word equal to `keyword`, ignoring ASCII case.
    bool IsWord(std::string_view keyword) const;
};

// Appends the next piece of a statement's text to `text`; false (appending
// nothing) once the statement has ended.
using MoreText = std::function<bool(std::string& text)>;

class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}
    // A statement read in pieces as its tokens are reached: the lexer holds
    // the piece it is in (and a token longer than a piece, whole), never the
    // whole text. A token is taken once `lookAhead` bytes follow it (every
    // look past a token's end stays within them: an operator's second byte,
    // a number's exponent, the blanks between a character-set introducer and
    // its literal), so tokens are the same as over the whole text.
    explicit Lexer(MoreText more, std::size_t lookAhead = 64 * 1024);

    // The next token; End at the end of the text, Error (with a message in
    // the token's text) on an unterminated literal or comment.
    Token Next();
    // The token Next() would return, without consuming it.
    const Token& Peek();
    // Position just after the last consumed token.
    std::size_t Position() const { return peeked_ ? peekStart_ : pos_; }
    std::string_view Text() const { return text_; }

  private:
    Token Lex();
    Token LexToken();
    bool Fill(std::size_t atLeast);
    void SkipSpaceAndComments(Token& error);
    bool LexQuoted(char quote, Token& out);
    bool LexNumber(Token& out);
    static bool IsWordByte(unsigned char c);

    std::string_view text_;
    std::size_t pos_ = 0;
    bool inExecutableComment_ = false;
    bool peeked_ = false;
    std::size_t peekStart_ = 0;
    Token peek_;
    // Read in pieces: the source, the bytes held (text_ views them), the
    // statement offset of their first byte, and whether the source ended.
    MoreText more_;
    std::string held_;
    std::size_t base_ = 0;
    std::size_t lookAhead_ = 0;
    bool ended_ = true;
};

// The position of the first byte after `pos` that is neither a blank nor part
// of a comment, as the server reads comments: "#" to the end of the line, "--"
// followed by a blank, a control character or the end of the text, to the end
// of the line, and "/* ... */". The text of an executable comment ("/*!50001
// ..." or "/*M!100101 ...") is statement text: its opening is passed over and
// `inExecutableComment` set, and its closing "*/" is passed over as a blank
// while that is set. npos for a comment that is not closed. Every reader of
// logged statements finds a statement's words with this.
std::size_t SkipBlanksAndComments(std::string_view text, std::size_t pos,
                                  bool& inExecutableComment);

// ASCII case-insensitive equality.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace sql
