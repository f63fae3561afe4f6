// SQL tokens as the server reads them. See sql_lexer.h.
#include "statements/sql_lexer.h"

#include <algorithm>

namespace sql {

namespace {

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Returns -1 for a byte that is no hex digit, so callers can use the sign of the result as the
// test, as the 0x scan in LexToken does.
int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Hex digits to bytes; an odd count is padded with a leading zero digit, as the
// server does for 0x literals.
bool DecodeHex(std::string_view digits, std::string& out) {
    out.clear();
    std::size_t i = 0;
    // With an odd count the first digit makes a byte of its own and pairing starts at index 1:
    // "ABC" gives the bytes 0x0A 0xBC. On a bad digit the function returns false and may leave
    // part of the result in `out`.
    if (digits.size() % 2 == 1) {
        const int v = HexDigit(static_cast<unsigned char>(digits[0]));
        if (v < 0) return false;
        out.push_back(static_cast<char>(v));
        i = 1;
    }
    for (; i + 1 < digits.size(); i += 2) {
        const int hi = HexDigit(static_cast<unsigned char>(digits[i]));
        const int lo = HexDigit(static_cast<unsigned char>(digits[i + 1]));
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// Packs bits into bytes with the highest bit first. Leftover bits go into the first byte, so the
// value stays right-aligned: "101" gives 0x05, and "100000001" gives 0x01 0x01. Empty input gives
// an empty string and succeeds.
bool DecodeBits(std::string_view bits, std::string& out) {
    out.clear();
    if (bits.empty()) return true;
    std::size_t lead = bits.size() % 8;
    unsigned value = 0;
    std::size_t count = 0;
    // `want` is the number of bits the current byte takes: the remainder for the first byte, then
    // 8 for the rest. When the length divides evenly the first byte is a full one too.
    std::size_t want = lead == 0 ? 8 : lead;
    for (char c : bits) {
        if (c != '0' && c != '1') return false;
        value = value * 2 + static_cast<unsigned>(c - '0');
        if (++count == want) {
            out.push_back(static_cast<char>(value));
            value = 0;
            count = 0;
            want = 8;
        }
    }
    return true;
}

}  // namespace

// Folds only the ASCII letters; bytes from 0x80 up must match exactly, so accented letters that
// differ in case compare as different.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// Only a bare word can be a keyword. A name in backticks has the kind QuotedName and never
// matches, even when its text spells one.
bool Token::IsWord(std::string_view keyword) const {
    return kind == TokenKind::Word && EqualsNoCase(text, keyword);
}

// Bytes from 0x80 up count as name bytes, which keeps the multi-byte characters of UTF-8 names in
// one piece. Digits count too, so LexToken has to try numbers before words.
bool Lexer::IsWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '$' ||
           c >= 0x80;
}

namespace {
// Bytes kept before the token being read, for the look back at the byte
// before a number.
constexpr std::size_t kLookBack = 16;
}  // namespace

// Lexer over text that arrives in pieces from `more`. The look-ahead is at least 1 because a token
// that touches the end of the held bytes cannot be known to be complete.
Lexer::Lexer(MoreText more, std::size_t lookAhead)
    : more_(std::move(more)), lookAhead_(std::max<std::size_t>(lookAhead, 1)), ended_(false) {
    (void)Fill(1);
}

// Appends until at least `atLeast` new bytes are held or the source ends. A call that returns
// false or adds nothing ends the source for good, though bytes added by that last call are kept.
// Returns whether anything was added.
bool Lexer::Fill(std::size_t atLeast) {
    const std::size_t before = held_.size();
    while (!ended_ && held_.size() - before < atLeast) {
        const std::size_t had = held_.size();
        if (!more_(held_) || held_.size() == had) ended_ = true;
    }
    // Appending can move the string's buffer, so the view has to be taken again before anyone
    // reads through it.
    text_ = held_;
    return held_.size() > before;
}

// Reads one token, fetching more text where needed. LexToken works only on the bytes held, so its
// result is a guess until enough bytes follow it or the source has ended; until then the position
// is put back and the token is read again. Without a source the text is already whole and one pass
// is enough.
Token Lexer::Lex() {
    if (!more_) return LexToken();
    text_ = held_;  // the lexer may have moved since
    for (;;) {
        // The bytes before the token are let go once they are most of what
        // is held.
        if (pos_ > kLookBack && pos_ - kLookBack > held_.size() / 2) {
            // With 100 bytes held and pos_ at 70, 54 bytes go and pos_ becomes 16. Dropping only
            // when more than half can go keeps the cost of moving the rest in proportion to the
            // text read.
            const std::size_t drop = pos_ - kLookBack;
            held_.erase(0, drop);
            text_ = held_;
            // base_ counts the bytes dropped so far. It is added to a token's offset on return, so
            // offsets stay relative to the start of the whole input.
            base_ += drop;
            pos_ -= drop;
            // Peek sets peekStart_ before it calls Lex, so the mark must shift with the buffer as
            // well.
            peekStart_ = peekStart_ > drop ? peekStart_ - drop : 0;
        }
        const std::size_t start = pos_;
        const bool inComment = inExecutableComment_;
        Token t = LexToken();
        // End and Error are not final while more text may come: the next piece may hold further
        // tokens or the missing closing quote. A finished string also needs a byte after it, since
        // a held 'it' may turn out to be the start of 'it''s'.
        const bool whole = t.kind != TokenKind::End && t.kind != TokenKind::Error &&
                           text_.size() - pos_ >= lookAhead_;
        if (ended_ || whole) {
            t.offset += base_;
            return t;
        }
        // The token may go on past the bytes held: read it again with at
        // least as many more bytes as it has seen, so that a long token costs
        // time in proportion to its length.
        pos_ = start;
        // LexToken may have passed the start or end of an executable comment on its way to the
        // token, so the flag has to go back together with the position.
        inExecutableComment_ = inComment;
        (void)Fill(std::max(lookAhead_, text_.size() - start));
    }
}

// Hands out the peeked token if there is one. It is moved out of peek_, so a reference obtained
// from Peek must not be used after this call.
Token Lexer::Next() {
    if (peeked_) {
        peeked_ = false;
        return std::move(peek_);
    }
    return Lex();
}

// Reads ahead by one token and keeps it; repeated calls return the same one. pos_ then already
// stands behind that token, while peekStart_ remembers where the lexer stood before it.
const Token& Lexer::Peek() {
    if (!peeked_) {
        peekStart_ = pos_;
        peek_ = Lex();
        peeked_ = true;
    }
    return peek_;
}

// Returns the position of the first byte that belongs to a token, the text's size if there is
// none, or npos when a comment is not closed. The flag is both input and output, because an
// executable comment usually spans many tokens and so many calls.
std::size_t SkipBlanksAndComments(std::string_view text, std::size_t pos,
                                  bool& inExecutableComment) {
    const std::size_t n = text.size();
    while (pos < n) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        if (IsSpace(c)) {
            ++pos;
            continue;
        }
        // "--" starts a comment only when a blank or a control character (or
        // the end of the text) follows it; "#" always does. Both end at the
        // line's end.
        if (c == '#' ||
            (c == '-' && pos + 1 < n && text[pos + 1] == '-' &&
             (pos + 2 >= n || IsSpace(static_cast<unsigned char>(text[pos + 2])) ||
              static_cast<unsigned char>(text[pos + 2]) < 0x20 || text[pos + 2] == 0x7F))) {
            while (pos < n && text[pos] != '\n') ++pos;
            continue;
        }
        // Inside an executable comment the closing mark is skipped like a blank. Outside one, the
        // same two bytes are left for the lexer to read as operators.
        if (c == '*' && inExecutableComment && pos + 1 < n && text[pos + 1] == '/') {
            inExecutableComment = false;
            pos += 2;
            continue;
        }
        if (c == '/' && pos + 1 < n && text[pos + 1] == '*') {
            // "/*!50001 ..." and "/*M!100101 ..." hold code the server runs: their
            // text is read as SQL. A nested one cannot occur in server output.
            std::size_t p = pos + 2;
            // Steps over the M so that both forms meet at the exclamation mark, and the version
            // digits after it are then skipped in one place.
            if (p < n && text[p] == 'M' && p + 1 < n && text[p + 1] == '!') ++p;
            if (p < n && text[p] == '!' && !inExecutableComment) {
                ++p;
                while (p < n && IsDigit(static_cast<unsigned char>(text[p]))) ++p;
                inExecutableComment = true;
                pos = p;
                continue;
            }
            const std::size_t close = text.find("*/", pos + 2);
            if (close == std::string_view::npos) return std::string_view::npos;
            pos = close + 2;
            continue;
        }
        break;
    }
    return pos;
}

void Lexer::SkipSpaceAndComments(Token& error) {
    const std::size_t next = SkipBlanksAndComments(text_, pos_, inExecutableComment_);
    if (next == std::string_view::npos) {
        error.kind = TokenKind::Error;
        error.text = "unterminated comment";
        error.offset = pos_;
        // Moving to the end makes the next read return End instead of the same error again.
        pos_ = text_.size();
        return;
    }
    pos_ = next;
}

// Reads a quoted string or name into out.text with doubled quotes and escapes resolved, and leaves
// pos_ behind the closing quote. If the text ends first it returns false with pos_ at the end; the
// caller sets the token's kind and error text.
bool Lexer::LexQuoted(char quote, Token& out) {
    // pos_ stands on the opening quote.
    const std::size_t n = text_.size();
    std::size_t p = pos_ + 1;
    out.text.clear();
    while (p < n) {
        const char c = text_[p];
        if (c == quote) {
            // A doubled quote stands for one quote character: 'it''s' gives it's.
            if (p + 1 < n && text_[p + 1] == quote) {
                out.text.push_back(quote);
                p += 2;
                continue;
            }
            pos_ = p + 1;
            return true;
        }
        // Backslash is an ordinary character inside backticks. In the other quotes it takes the
        // next byte with it, so \' does not end the string.
        if (c == '\\' && quote != '`' && p + 1 < n) {
            const char e = text_[p + 1];
            switch (e) {
                case '0':
                    out.text.push_back('\0');
                    break;
                case 'b':
                    out.text.push_back('\b');
                    break;
                case 'n':
                    out.text.push_back('\n');
                    break;
                case 'r':
                    out.text.push_back('\r');
                    break;
                case 't':
                    out.text.push_back('\t');
                    break;
                case 'Z':
                    out.text.push_back('\x1a');
                    break;
                // The server keeps the backslash of \% and \_ so that a LIKE
                // pattern still sees an escaped wildcard.
                case '%':
                case '_':
                    out.text.push_back('\\');
                    out.text.push_back(e);
                    break;
                default:
                    out.text.push_back(e);
                    break;
            }
            p += 2;
            continue;
        }
        out.text.push_back(c);
        ++p;
    }
    pos_ = n;
    return false;
}

// pos_ moves only on success, so after false LexToken can read the same bytes again as a word.
bool Lexer::LexNumber(Token& out) {
    // Digits with an optional fraction and exponent; false when the bytes turn
    // out to be a name that begins with digits (as "1st" or "123abc").
    const std::size_t n = text_.size();
    std::size_t p = pos_;
    while (p < n && IsDigit(static_cast<unsigned char>(text_[p]))) ++p;
    if (p < n && text_[p] == '.') {
        ++p;
        while (p < n && IsDigit(static_cast<unsigned char>(text_[p]))) ++p;
    }
    if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
        std::size_t q = p + 1;
        if (q < n && (text_[q] == '+' || text_[q] == '-')) ++q;
        // The exponent is taken only when a digit follows the e and its optional sign. Thus "1e5"
        // is a number, while in "1e" the scan stops before the e, which then makes it a name.
        if (q < n && IsDigit(static_cast<unsigned char>(text_[q]))) {
            while (q < n && IsDigit(static_cast<unsigned char>(text_[q]))) ++q;
            p = q;
        }
    }
    // A name byte right after the digits makes this a name, except directly after the point: "1.x"
    // gives the number "1." and leaves x for the next token.
    if (p < n && IsWordByte(static_cast<unsigned char>(text_[p])) && text_[p - 1] != '.')
        return false;
    out.kind = TokenKind::Number;
    out.text.assign(text_.substr(pos_, p - pos_));
    pos_ = p;
    return true;
}

// Reads one token from the held bytes, choosing the kind by the first byte. The order of the tests
// matters: 0x and 0b literals come before numbers, numbers before words, and operators take what
// is left.
Token Lexer::LexToken() {
    Token t;
    SkipSpaceAndComments(t);
    if (t.kind == TokenKind::Error) return t;
    const std::size_t n = text_.size();
    t.offset = pos_;
    if (pos_ >= n) {
        t.kind = TokenKind::End;
        return t;
    }
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);

    if (c == '\'' || c == '"') {
        t.kind = TokenKind::String;
        if (!LexQuoted(static_cast<char>(c), t)) {
            t.kind = TokenKind::Error;
            t.text = "unterminated string";
        }
        return t;
    }
    if (c == '`') {
        t.kind = TokenKind::QuotedName;
        if (!LexQuoted('`', t)) {
            t.kind = TokenKind::Error;
            t.text = "unterminated quoted name";
        }
        return t;
    }
    if (c == '0' && pos_ + 1 < n && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'b')) {
        // 0x4142 and 0b0101, unless more name bytes follow (then it is a name).
        const bool hex = text_[pos_ + 1] == 'x';
        std::size_t p = pos_ + 2;
        while (p < n && (hex ? HexDigit(static_cast<unsigned char>(text_[p])) >= 0
                             : (text_[p] == '0' || text_[p] == '1')))
            ++p;
        // Needs at least one digit and no name byte behind the last one. "0b12" stops at the 2,
        // fails here, and ends up as a word.
        if (p > pos_ + 2 && (p >= n || !IsWordByte(static_cast<unsigned char>(text_[p])))) {
            const std::string_view digits = text_.substr(pos_ + 2, p - pos_ - 2);
            t.kind = hex ? TokenKind::HexString : TokenKind::BitString;
            t.binary = true;
            if (!(hex ? DecodeHex(digits, t.text) : DecodeBits(digits, t.text))) {
                t.kind = TokenKind::Error;
                t.text = "bad hexadecimal or bit literal";
            }
            pos_ = p;
            return t;
        }
    }
    if (IsDigit(c) ||
        (c == '.' && pos_ + 1 < n && IsDigit(static_cast<unsigned char>(text_[pos_ + 1])) &&
         (pos_ == 0 || !IsWordByte(static_cast<unsigned char>(text_[pos_ - 1])) ||
          text_[pos_ - 1] == '$'))) {
        // The empty branch skips LexNumber; a point is no word byte either, so it goes on to
        // become a one-byte operator and the name is read by the next call.
        if (c == '.' && pos_ > 0 && text_[pos_ - 1] == '`') {
            // `t`.5col: a qualified name, not a number.
        } else if (LexNumber(t)) {
            return t;
        }
    }
    if (IsWordByte(c)) {
        std::size_t p = pos_;
        while (p < n && IsWordByte(static_cast<unsigned char>(text_[p]))) ++p;
        const std::string_view word = text_.substr(pos_, p - pos_);
        // x'..', b'..', n'..' and the charset introducers _utf8mb4'..' / _binary 0x..
        if (p < n && text_[p] == '\'' && word.size() == 1) {
            const char w = LowerAscii(word[0]);
            if (w == 'x' || w == 'b' || w == 'n') {
                pos_ = p;
                // The quoted text goes into a token of its own because the decoders clear their
                // output before they read the digits; decoding t.text into itself would lose them.
                Token s;
                if (!LexQuoted('\'', s)) {
                    t.kind = TokenKind::Error;
                    t.text = "unterminated string";
                    return t;
                }
                if (w == 'n') {
                    t.kind = TokenKind::String;
                    t.text = std::move(s.text);
                    return t;
                }
                t.kind = w == 'x' ? TokenKind::HexString : TokenKind::BitString;
                t.binary = true;
                if (!(w == 'x' ? DecodeHex(s.text, t.text) : DecodeBits(s.text, t.text))) {
                    t.kind = TokenKind::Error;
                    t.text = "bad hexadecimal or bit literal";
                }
                return t;
            }
        }
        // An introducer counts only when a literal follows, with blanks allowed between; otherwise
        // a word such as _id stays a plain word. The literal is returned in place of the
        // introducer, as one token.
        if (word.size() > 1 && word[0] == '_') {
            std::size_t q = p;
            while (q < n && IsSpace(static_cast<unsigned char>(text_[q]))) ++q;
            const bool quoteNext = q < n && (text_[q] == '\'' || text_[q] == '"');
            const bool hexNext =
                q + 1 < n && ((text_[q] == '0' && text_[q + 1] == 'x') ||
                              ((text_[q] == 'x' || text_[q] == 'X') && text_[q + 1] == '\''));
            if (quoteNext || hexNext) {
                pos_ = q;
                Token literal = LexToken();
                if (literal.kind == TokenKind::String || literal.kind == TokenKind::HexString) {
                    // The token begins at the introducer, not at the literal, so its offset covers
                    // the whole source text.
                    literal.offset = t.offset;
                    literal.binary = literal.binary || EqualsNoCase(word, "_binary");
                    if (literal.kind == TokenKind::HexString && !EqualsNoCase(word, "_binary")) {
                        // _utf8mb4 0x41 is the text "A".
                        literal.kind = TokenKind::String;
                        literal.binary = false;
                    }
                    return literal;
                }
                return literal;  // an error token
            }
        }
        t.kind = TokenKind::Word;
        t.text.assign(word);
        pos_ = p;
        return t;
    }
    // User variables (@a) and system variables (@@global.b) are kept as written, including the @
    // signs and any quotes, so the name is not unescaped.
    if (c == '@') {
        std::size_t p = pos_ + 1;
        if (p < n && text_[p] == '@') ++p;
        if (p < n && (text_[p] == '`' || text_[p] == '\'' || text_[p] == '"')) {
            const std::size_t start = pos_;
            pos_ = p;
            Token name;
            // LexQuoted serves here only to find the closing quote; its unescaped result in `name`
            // is not used.
            if (!LexQuoted(text_[p], name)) {
                t.kind = TokenKind::Error;
                t.text = "unterminated variable name";
                return t;
            }
            t.kind = TokenKind::Variable;
            t.text.assign(text_.substr(start, pos_ - start));
            return t;
        }
        while (p < n && (IsWordByte(static_cast<unsigned char>(text_[p])) || text_[p] == '.')) ++p;
        t.kind = TokenKind::Variable;
        t.text.assign(text_.substr(pos_, p - pos_));
        pos_ = p;
        return t;
    }
    if (c == '?') {
        t.kind = TokenKind::Placeholder;
        t.text.assign(1, '?');
        ++pos_;
        return t;
    }
    // A longer operator must come before its own prefix, since the first match wins: "<=>" stands
    // before "<=", and "->>" before "->".
    static constexpr std::string_view kLong[] = {
        "<=>", "->>", "<<", ">>", "<=", ">=", "<>", "!=", "||", "&&", ":=", "->"};
    for (std::string_view op : kLong) {
        // substr shortens itself near the end of the text, so an operator that does not fit
        // compares unequal without reading past the end.
        if (text_.substr(pos_, op.size()) == op) {
            t.kind = TokenKind::Operator;
            t.text.assign(op);
            pos_ += op.size();
            return t;
        }
    }
    // Any byte not handled above becomes a one-byte operator, so the lexer always moves forward
    // and leaves it to its caller to refuse bytes that mean nothing.
    t.kind = TokenKind::Operator;
    t.text.assign(1, static_cast<char>(c));
    ++pos_;
    return t;
}

}  // namespace sql
