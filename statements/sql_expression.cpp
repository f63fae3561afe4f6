// Expression compiler (operator precedence over an explicit stack) and
// evaluator (postfix over a value stack). See sql_expression.h.
#include "statements/sql_expression.h"

#include <cmath>
#include <limits>

#include "platform/text.h"

namespace sql {

namespace {

// Binding strength, weakest first, as the server's precedence table gives it.
enum Precedence : int {
    // Weakest of the operators compiled here, so a OR b AND c groups as a OR (b AND c).
    kOr = 2,
    kXor = 3,
    kAnd = 4,
    // Weaker than the comparisons, so NOT a = 1 means NOT (a = 1).
    kNot = 5,
    // One step below kCompare: a comparison inside a bound stays part of that bound, while a
    // following AND, OR or XOR ends the whole BETWEEN.
    kBetween = 6,
    kCompare = 7,
    kBitOr = 8,
    kBitAnd = 9,
    kShift = 10,
    kAdditive = 11,
    kMultiplicative = 12,
    // Stronger than the arithmetic operators: -2 * 3 negates 2 first and multiplies afterwards.
    kUnaryMinus = 14,
    // The same opcode as NOT but a much stronger binding: !a = b means (!a) = b.
    kBang = 15,
    kBinary = 16,
};

// One pending item of the compiler's stack: either an operator whose right operand is still being
// read, or an open parenthesis.
struct StackEntry {
    // Group, Call and InList each stand for an open parenthesis. PopFor stops at them, which keeps
    // operators outside a parenthesis from being emitted while its contents are compiled.
    enum class Kind : std::uint8_t { Operator, Group, Call, InList };
    Kind kind = Kind::Operator;
    // Read for Operator and InList entries; an InList holds In or NotIn here until its closing
    // parenthesis.
    OpCode op = OpCode::Add;
    int precedence = 0;
    bool rightAssoc = false;
    // Group, Call, InList: items separated so far; Call: the function.
    std::int32_t count = 0;
    // Read for Call entries only; the default has no meaning for the other kinds.
    FunctionId function = FunctionId::Now;
    // Between: true once its AND was read. Like: true once ESCAPE was read.
    bool second = false;
};

// A callable name with the range of argument counts it accepts, both ends included.
struct FunctionEntry {
    const char* name;
    FunctionId id;
    int minArgs;
    int maxArgs;
};

// Several names may share one id. The check at a closing parenthesis finds its limits by id, not
// by name, so all entries of an id must carry the same minArgs and maxArgs. The bound 1 << 20
// (1048576) stands for "any number".
constexpr FunctionEntry kFunctions[] = {
    {"now", FunctionId::Now, 0, 1},
    {"current_timestamp", FunctionId::Now, 0, 1},
    {"localtime", FunctionId::Now, 0, 1},
    {"localtimestamp", FunctionId::Now, 0, 1},
    {"sysdate", FunctionId::Now, 0, 1},
    {"curdate", FunctionId::CurDate, 0, 0},
    {"current_date", FunctionId::CurDate, 0, 0},
    {"curtime", FunctionId::CurTime, 0, 1},
    {"current_time", FunctionId::CurTime, 0, 1},
    {"concat", FunctionId::Concat, 1, 1 << 20},
    {"lower", FunctionId::Lower, 1, 1},
    {"lcase", FunctionId::Lower, 1, 1},
    {"upper", FunctionId::Upper, 1, 1},
    {"ucase", FunctionId::Upper, 1, 1},
    {"coalesce", FunctionId::Coalesce, 1, 1 << 20},
    {"ifnull", FunctionId::IfNull, 2, 2},
    {"abs", FunctionId::Abs, 1, 1},
};

// Returns null for a name the table lacks; the pointer otherwise refers to the static table and
// stays valid.
const FunctionEntry* FindFunction(std::string_view name) {
    for (const FunctionEntry& f : kFunctions) {
        if (EqualsNoCase(name, f.name)) return &f;
    }
    return nullptr;
}

// Keywords that read as a value or a function without parentheses.
bool IsNiladicTimeWord(const Token& t) {
    // Each of these words must also be in kFunctions, because Operand dereferences the
    // FindFunction result for them without a null test.
    return t.IsWord("current_timestamp") || t.IsWord("current_date") || t.IsWord("current_time") ||
           t.IsWord("localtime") || t.IsWord("localtimestamp");
}

// Translates infix tokens to postfix code in one pass. Operands are emitted at once; operators
// wait on stack_ until a weaker operator, a comma, a closing parenthesis or the end shows that
// their right operand is complete. For 1 + 2 * 3 the "+" waits, "*" is stacked above it, and the
// code becomes 1 2 3 * +. The expectOperand_ flag chooses between Operand and Operator, which is
// how "-" is told apart as sign or subtraction.
class Compiler {
  public:
    Compiler(Lexer& lex, Expression& out, std::string& error)
        : lex_(lex), out_(out), error_(error) {}

    bool Run();

  private:
    // Always returns false, so a caller can store the message and leave in one statement.
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }
    // The meaning of arg depends on the opcode: an index into literals or names, an item count for
    // In, NotIn and Row, a flag for ESCAPE on Like, or the function id, with its argument count in
    // arg2. OperandCount and Evaluate must read them the same way.
    void Emit(OpCode op, std::int32_t arg = 0, std::int32_t arg2 = 0) {
        out_.code.push_back({op, arg, arg2});
    }
    void EmitLiteral(Value v) {
        out_.literals.push_back(std::move(v));
        Emit(OpCode::Literal, static_cast<std::int32_t>(out_.literals.size() - 1));
    }
    bool Push(StackEntry e) {
        // depth_ counts parentheses only. A long run of prefix operators, such as many minus
        // signs, grows the stack without any, so the stack has its own limit.
        if (stack_.size() >= kMaxNesting * 4) return Fail("expression nested too deeply");
        stack_.push_back(e);
        return true;
    }
    void EmitEntry(const StackEntry& e) {
        switch (e.op) {
            case OpCode::Between:
            case OpCode::NotBetween:
                Emit(e.op);
                break;
            case OpCode::Like:
            case OpCode::NotLike:
                // The flag tells Evaluate that a third operand, the escape text, lies on top of
                // the pattern.
                Emit(e.op, e.second ? 1 : 0);
                break;
            default:
                Emit(e.op);
                break;
        }
    }
    // Pops operators that bind at least as strongly as an operator of
    // `precedence` (or more strongly, for a right-associative one).
    void PopFor(int precedence, bool rightAssoc) {
        // An open parenthesis ends the loop as well as an empty stack, so nothing outside the
        // current parenthesis is touched.
        while (!stack_.empty() && stack_.back().kind == StackEntry::Kind::Operator) {
            const StackEntry& top = stack_.back();
            // Emitting on equal strength makes operators group to the left: in 8 - 3 - 2 the first
            // "-" is emitted when the second arrives, giving (8 - 3) - 2.
            if (top.precedence > precedence || (top.precedence == precedence && !rightAssoc)) {
                EmitEntry(top);
                stack_.pop_back();
            } else {
                break;
            }
        }
    }
    bool Binary(OpCode op, int precedence) {
        // Must run before the push: whatever binds at least as strongly belongs to the left
        // operand and has to stand earlier in the code.
        PopFor(precedence, false);
        if (!Push({StackEntry::Kind::Operator, op, precedence, false})) return false;
        expectOperand_ = true;
        return true;
    }
    // Tells whether a ")" or "," belongs to this expression or to the text around it.
    bool OpenParenOnStack() const {
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if (it->kind != StackEntry::Kind::Operator) return true;
        }
        return false;
    }
    bool Operand();
    bool Operator(bool& done);
    bool ColumnReference(Token first);

    // The lexer, the output and the error text belong to the caller, and they must outlive the
    // compiler.
    Lexer& lex_;
    Expression& out_;
    std::string& error_;
    std::vector<StackEntry> stack_;
    // True at the start and after each infix operator, comma or opening parenthesis. Prefix
    // operators leave it true because their operand is still to come.
    bool expectOperand_ = true;
    // Number of open Group, Call and InList entries: raised just before each is pushed, lowered
    // when its ")" is handled.
    std::size_t depth_ = 0;
};

bool Compiler::ColumnReference(Token first) {
    // name, qualifier.name or db.table.name: the last part names the column.
    std::string name = first.text;
    // At most two dots are followed. For db.t.c the name becomes t and then c, so the qualifiers
    // are dropped and a column is later looked up by its last part alone.
    for (int parts = 1; parts < 3 && lex_.Peek().IsOp("."); ++parts) {
        lex_.Next();
        Token next = lex_.Next();
        if (next.kind == TokenKind::Word || next.kind == TokenKind::QuotedName) {
            name = next.text;
        } else if (next.IsOp("*")) {
            return Fail("a column list with * is not a value");
        } else {
            return Fail("a qualified name ends after its dot");
        }
    }
    // Every reference adds its own entry, even for a name seen before; the instruction carries the
    // index, which BindColumns later resolves.
    out_.names.push_back(name);
    Emit(OpCode::Column, static_cast<std::int32_t>(out_.names.size() - 1));
    expectOperand_ = false;
    return true;
}

// Reads what may stand where a value is expected. A complete value clears expectOperand_; a prefix
// operator or an opening parenthesis leaves it set, so Run calls this method again.
bool Compiler::Operand() {
    Token t = lex_.Next();
    switch (t.kind) {
        case TokenKind::Number: {
            Value v;
            if (!ParseNumberLiteral(t.text, v)) return Fail("bad number " + t.text);
            // The server refuses a literal no double can hold.
            if (!v.exact && std::fabs(v.approx) > std::numeric_limits<double>::max())
                return Fail("the number " + t.text + " is beyond the range of DOUBLE");
            EmitLiteral(std::move(v));
            expectOperand_ = false;
            return true;
        }
        case TokenKind::String:
        case TokenKind::HexString:
        case TokenKind::BitString: {
            Value v = Value::MakeString(std::move(t.text), t.binary);
            // 'a' 'b' is one literal 'ab'.
            while (lex_.Peek().kind == TokenKind::String) v.text += lex_.Next().text;
            EmitLiteral(std::move(v));
            expectOperand_ = false;
            return true;
        }
        // A quoted name skips the keyword tests below, so a column called null or date can be
        // reached by quoting it.
        case TokenKind::QuotedName:
            return ColumnReference(std::move(t));
        case TokenKind::Word: {
            if (t.IsWord("null")) {
                EmitLiteral(Value::MakeNull());
                expectOperand_ = false;
                return true;
            }
            if (t.IsWord("true") || t.IsWord("false")) {
                EmitLiteral(Value::MakeInteger(t.IsWord("true") ? 1 : 0));
                expectOperand_ = false;
                return true;
            }
            // Prefix operators are pushed without PopFor. They have no left operand, and popping
            // would emit a waiting operator before its right operand: 2 * -3 must become 2 3
            // Negate *.
            if (t.IsWord("not")) return Push({StackEntry::Kind::Operator, OpCode::Not, kNot, true});
            if (t.IsWord("binary"))
                return Push({StackEntry::Kind::Operator, OpCode::MakeBinary, kBinary, true});
            // The keyword compiles to an instruction that Evaluate refuses to run. With a
            // parenthesis after it, the word goes on to the function lookup and is rejected there.
            if (t.IsWord("default") && !lex_.Peek().IsOp("(")) {
                Emit(OpCode::Default);
                expectOperand_ = false;
                return true;
            }
            // The keyword is dropped and the text kept as a plain string, without a check of its
            // form. Without a string after it, the word can still be a function or a column name.
            if ((t.IsWord("date") || t.IsWord("time") || t.IsWord("timestamp")) &&
                lex_.Peek().kind == TokenKind::String) {
                EmitLiteral(Value::MakeString(lex_.Next().text));
                expectOperand_ = false;
                return true;
            }
            if (t.IsWord("select") || t.IsWord("exists") || t.IsWord("case") ||
                t.IsWord("interval") || t.IsWord("row") || t.IsWord("match")) {
                std::string message(1, '"');
                message += platform::MakeLower(t.text);
                message += "\" expressions are not evaluated";
                return Fail(std::move(message));
            }
            if (lex_.Peek().IsOp("(")) {
                const FunctionEntry* f = FindFunction(t.text);
                if (f == nullptr)
                    return Fail("function " + platform::MakeLower(t.text) + "() is not evaluated");
                lex_.Next();
                // An empty argument list is finished here, because the general path assumes that a
                // first argument follows. No Call entry is pushed and depth_ stays as it was.
                if (lex_.Peek().IsOp(")")) {
                    lex_.Next();
                    if (f->minArgs > 0) return Fail(std::string(f->name) + "() needs an argument");
                    Emit(OpCode::Function, static_cast<std::int32_t>(f->id), 0);
                    expectOperand_ = false;
                    return true;
                }
                if (++depth_ > kMaxNesting) return Fail("expression nested too deeply");
                StackEntry call{StackEntry::Kind::Call};
                call.function = f->id;
                // Starts at 1 because an argument is known to follow; each comma adds one, so f(a,
                // b, c) ends with 3.
                call.count = 1;
                return Push(call);
            }
            // Tested after the parenthesis check, so current_timestamp(3) takes the ordinary call
            // path and only the bare word ends here.
            if (IsNiladicTimeWord(t)) {
                const FunctionEntry* f = FindFunction(t.text);
                Emit(OpCode::Function, static_cast<std::int32_t>(f->id), 0);
                expectOperand_ = false;
                return true;
            }
            return ColumnReference(std::move(t));
        }
        case TokenKind::Operator:
            if (t.text == "(") {
                // Looked at before the group is pushed, so a subquery gets its own message instead
                // of failing later on some inner token.
                if (lex_.Peek().IsWord("select") || lex_.Peek().IsWord("with"))
                    return Fail("subqueries are not evaluated");
                if (++depth_ > kMaxNesting) return Fail("expression nested too deeply");
                StackEntry g{StackEntry::Kind::Group};
                // Counts items as a call does: (a) ends with 1 and adds no code, (a, b) ends with
                // 2 and becomes a Row.
                g.count = 1;
                return Push(g);
            }
            if (t.text == "-")
                return Push({StackEntry::Kind::Operator, OpCode::Negate, kUnaryMinus, true});
            // A leading plus changes nothing and emits nothing; expectOperand_ is still true, so
            // the next token is read as the operand.
            if (t.text == "+") return true;
            if (t.text == "!") return Push({StackEntry::Kind::Operator, OpCode::Not, kBang, true});
            return Fail("unexpected \"" + t.text + "\"");
        case TokenKind::Variable:
            return Fail("variables (" + t.text + ") are not evaluated");
        case TokenKind::Placeholder:
            return Fail("placeholders are not evaluated");
        case TokenKind::Error:
            // For an error token the lexer's text is itself the message.
            return Fail(t.text);
        case TokenKind::End:
            return Fail("the statement ends inside an expression");
    }
    return Fail("unexpected token");
}

// Reads what may follow a complete value. It sets done and leaves the token unread when that token
// does not continue the expression, so the caller of the compiler finds it next in the lexer.
bool Compiler::Operator(bool& done) {
    const Token& p = lex_.Peek();
    done = false;
    if (p.kind == TokenKind::Operator) {
        // A copy, because the text is still compared after lex_.Next() has moved past the token.
        const std::string op = p.text;
        if (op == ")" || op == ",") {
            // With no parenthesis of its own open, the expression ends here: in the text 1, 2 the
            // compiler stops after 1 and leaves the comma unread.
            if (!OpenParenOnStack()) {
                done = true;
                return true;
            }
            lex_.Next();
            // OpenParenOnStack has shown that a non-operator entry exists, so the loop ends there
            // and cannot empty the stack.
            while (stack_.back().kind == StackEntry::Kind::Operator) {
                EmitEntry(stack_.back());
                stack_.pop_back();
            }
            StackEntry& paren = stack_.back();
            if (op == ",") {
                // Keeps the count well inside the 32-bit argument of an instruction.
                if (paren.count >= (1 << 24)) return Fail("list too long");
                ++paren.count;
                expectOperand_ = true;
                return true;
            }
            switch (paren.kind) {
                case StackEntry::Kind::Group:
                    // A single item in parentheses is just that value, and its code is already in
                    // place.
                    if (paren.count > 1) Emit(OpCode::Row, paren.count);
                    break;
                case StackEntry::Kind::Call: {
                    const FunctionEntry* f = nullptr;
                    for (const FunctionEntry& e : kFunctions) {
                        // Ends at the last entry with this id, which serves as well as the first
                        // because entries of one id share their limits.
                        if (e.id == paren.function) f = &e;
                    }
                    // NOW(3) and CURTIME(3): the precision argument is read and dropped.
                    if (f && (paren.count < f->minArgs || paren.count > f->maxArgs))
                        return Fail(std::string(f->name) +
                                    "() takes a different number of arguments");
                    Emit(OpCode::Function, static_cast<std::int32_t>(paren.function), paren.count);
                    break;
                }
                case StackEntry::Kind::InList:
                    // The value to be tested was emitted before the list, so at run time it lies
                    // below the paren.count items.
                    Emit(paren.op, paren.count);
                    break;
                case StackEntry::Kind::Operator:
                    break;
            }
            stack_.pop_back();
            --depth_;
            expectOperand_ = false;
            return true;
        }
        struct BinaryOp {
            const char* text;
            OpCode op;
            int precedence;
        };
        static constexpr BinaryOp kOps[] = {
            {"=", OpCode::Equal, kCompare},
            {"<=>", OpCode::NullSafeEqual, kCompare},
            {"<>", OpCode::NotEqual, kCompare},
            {"!=", OpCode::NotEqual, kCompare},
            {"<", OpCode::Less, kCompare},
            {"<=", OpCode::LessEqual, kCompare},
            {">", OpCode::Greater, kCompare},
            {">=", OpCode::GreaterEqual, kCompare},
            {"+", OpCode::Add, kAdditive},
            {"-", OpCode::Subtract, kAdditive},
            {"*", OpCode::Multiply, kMultiplicative},
            {"/", OpCode::Divide, kMultiplicative},
            {"%", OpCode::Modulo, kMultiplicative},
            {"||", OpCode::Or, kOr},
            {"&&", OpCode::And, kAnd},
        };
        for (const BinaryOp& b : kOps) {
            if (op == b.text) {
                lex_.Next();
                return Binary(b.op, b.precedence);
            }
        }
        if (op == "|" || op == "&" || op == "^" || op == "<<" || op == ">>" || op == "~" ||
            op == "->" || op == "->>" || op == ":=")
            return Fail("operator " + op + " is not evaluated");
        done = true;
        return true;
    }
    if (p.kind != TokenKind::Word) {
        done = true;
        return true;
    }
    if (p.IsWord("and")) {
        // The AND of a pending BETWEEN closes its lower bound.
        std::size_t i = stack_.size();
        // Skips the operators of the lower bound. In x BETWEEN 1 + 2 AND 5 the stack is Between,
        // "+"; i stops at 1, just above Between, and only the "+" is emitted.
        while (i > 0 && stack_[i - 1].kind == StackEntry::Kind::Operator &&
               stack_[i - 1].precedence > kBetween)
            --i;
        // Once second is set, the next AND is a logical one: in x BETWEEN 1 AND 5 AND y the first
        // AND separates the bounds and the second emits the BETWEEN.
        if (i > 0 && stack_[i - 1].kind == StackEntry::Kind::Operator &&
            (stack_[i - 1].op == OpCode::Between || stack_[i - 1].op == OpCode::NotBetween) &&
            !stack_[i - 1].second) {
            lex_.Next();
            while (stack_.size() > i) {
                EmitEntry(stack_.back());
                stack_.pop_back();
            }
            // The entry stays on the stack, since the upper bound must be emitted before the
            // operator itself.
            stack_.back().second = true;
            expectOperand_ = true;
            return true;
        }
        lex_.Next();
        return Binary(OpCode::And, kAnd);
    }
    if (p.IsWord("or")) {
        lex_.Next();
        return Binary(OpCode::Or, kOr);
    }
    if (p.IsWord("xor")) {
        lex_.Next();
        return Binary(OpCode::Xor, kXor);
    }
    if (p.IsWord("div")) {
        lex_.Next();
        return Binary(OpCode::IntegerDivide, kMultiplicative);
    }
    if (p.IsWord("mod")) {
        lex_.Next();
        return Binary(OpCode::Modulo, kMultiplicative);
    }
    if (p.IsWord("is")) {
        lex_.Next();
        bool negated = false;
        if (lex_.Peek().IsWord("not")) {
            lex_.Next();
            negated = true;
        }
        const Token what = lex_.Next();
        // The test has no right operand, so it is emitted at once and never stacked. Stronger and
        // equal operators must go first: a + 1 IS NULL tests the sum, whereas a waiting NOT stays
        // and is applied to the result.
        PopFor(kCompare, false);
        if (what.IsWord("null") || what.IsWord("unknown")) {
            Emit(negated ? OpCode::IsNotNull : OpCode::IsNull);
        } else if (what.IsWord("true")) {
            Emit(negated ? OpCode::IsNotTrue : OpCode::IsTrue);
        } else if (what.IsWord("false")) {
            Emit(negated ? OpCode::IsNotFalse : OpCode::IsFalse);
        } else {
            return Fail("IS must be followed by NULL, TRUE, FALSE or UNKNOWN");
        }
        // The result is a complete value, so another operator may follow it directly.
        expectOperand_ = false;
        return true;
    }
    bool negated = false;
    if (p.IsWord("not")) {
        lex_.Next();
        negated = true;
        // In this position NOT can only begin NOT IN, NOT LIKE or NOT BETWEEN; a logical NOT is
        // read by Operand.
        const Token& n = lex_.Peek();
        if (!n.IsWord("in") && !n.IsWord("like") && !n.IsWord("between"))
            return Fail("NOT " + platform::MakeLower(n.text) + " is not evaluated");
    }
    const Token& w = lex_.Peek();
    if (w.IsWord("in")) {
        lex_.Next();
        // Completes the left operand before the list opens. After the push the InList entry would
        // shield these operators, and they would be emitted behind the items.
        PopFor(kCompare, false);
        if (!lex_.Peek().IsOp("(")) return Fail("IN must be followed by a list in parentheses");
        lex_.Next();
        if (lex_.Peek().IsWord("select") || lex_.Peek().IsWord("with"))
            return Fail("subqueries are not evaluated");
        if (lex_.Peek().IsOp(")")) return Fail("an IN list is empty");
        if (++depth_ > kMaxNesting) return Fail("expression nested too deeply");
        StackEntry in{StackEntry::Kind::InList};
        in.op = negated ? OpCode::NotIn : OpCode::In;
        in.count = 1;
        expectOperand_ = true;
        return Push(in);
    }
    if (w.IsWord("between")) {
        lex_.Next();
        // A finished comparison to the left is emitted too, as it binds more strongly than
        // BETWEEN.
        PopFor(kBetween, false);
        expectOperand_ = true;
        return Push({StackEntry::Kind::Operator, negated ? OpCode::NotBetween : OpCode::Between,
                     kBetween, false});
    }
    if (w.IsWord("like")) {
        lex_.Next();
        return Binary(negated ? OpCode::NotLike : OpCode::Like, kCompare);
    }
    if (w.IsWord("escape")) {
        // Passing true spares entries of equal strength, so the operators of the pattern are
        // emitted while the LIKE itself stays on top to be marked.
        PopFor(kCompare, true);
        if (stack_.empty() || stack_.back().kind != StackEntry::Kind::Operator ||
            (stack_.back().op != OpCode::Like && stack_.back().op != OpCode::NotLike) ||
            stack_.back().second)
            return Fail("ESCAPE without LIKE");
        lex_.Next();
        // Makes EmitEntry set the flag for three operands; the escape text is compiled next, as an
        // operand of the waiting LIKE.
        stack_.back().second = true;
        expectOperand_ = true;
        return true;
    }
    if (w.IsWord("regexp") || w.IsWord("rlike") || w.IsWord("sounds") || w.IsWord("collate") ||
        w.IsWord("member"))
        return Fail(platform::MakeLower(w.text) + " is not evaluated");
    // Any other word ends the expression: a = 1 LIMIT 5 stops with LIMIT still unread.
    done = true;
    return true;
}

// Alternates between operand and operator until a token ends the expression, then emits what still
// waits. On failure the output may hold part of the code and must not be evaluated.
bool Compiler::Run() {
    out_ = Expression{};
    for (;;) {
        if (expectOperand_) {
            if (!Operand()) return false;
            continue;
        }
        bool done = false;
        if (!Operator(done)) return false;
        if (done) break;
    }
    // The top of the stack goes first, as the strongest waiting operators lie there: for a OR b
    // AND c the AND is emitted before the OR.
    while (!stack_.empty()) {
        const StackEntry& top = stack_.back();
        if (top.kind != StackEntry::Kind::Operator) return Fail("a parenthesis is not closed");
        // A BETWEEN that never met its AND has only two operands in the code, while its
        // instruction takes three.
        if ((top.op == OpCode::Between || top.op == OpCode::NotBetween) && !top.second)
            return Fail("BETWEEN without AND");
        EmitEntry(top);
        stack_.pop_back();
    }
    if (out_.code.empty()) return Fail("empty expression");
    return true;
}

// ---- evaluation -----------------------------------------------------------------

Value Bool(bool b) {
    // SQL truth values are the integers 1 and 0, so a comparison can be used in arithmetic.
    return Value::MakeInteger(b ? 1 : 0);
}

Value TriState(std::optional<bool> b) {
    return b ? Bool(*b) : Value::MakeNull();
}

// Row-aware equality: nullopt when unknown; error for mismatched rows.
std::optional<bool> Equal(const Value& a, const Value& b, bool& error) {
    // A row can be compared only with a row of the same size; anything else sets error, which the
    // callers turn into a failed evaluation.
    if (a.kind == Value::Kind::Row || b.kind == Value::Kind::Row) {
        if (a.kind != b.kind || a.row.size() != b.row.size()) {
            error = true;
            return std::nullopt;
        }
        bool unknown = false;
        for (std::size_t i = 0; i < a.row.size(); ++i) {
            const std::optional<bool> e = Equal(a.row[i], b.row[i], error);
            if (error) return std::nullopt;
            if (!e) {
                unknown = true;
            } else if (!*e) {
                // One unequal pair settles the result even after an unknown one: (NULL, 1) = (2,
                // 3) is false, while (NULL, 1) = (2, 1) is unknown.
                return false;
            }
        }
        if (unknown) return std::nullopt;
        return true;
    }
    const std::optional<int> c = Compare(a, b);
    if (!c) return std::nullopt;
    return *c == 0;
}

}  // namespace

// The three-valued truth of a value: nullopt is SQL's unknown. Numbers are true when not zero,
// strings go by the number read from their text, and a row has no truth value.
std::optional<bool> Truth(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            return std::nullopt;
        case Value::Kind::Number:
            return v.exact ? v.mantissa != 0 : v.approx != 0;
        case Value::Kind::String: {
            const Value n = TextToNumber(v.text);
            return n.exact ? n.mantissa != 0 : n.approx != 0;
        }
        case Value::Kind::Row:
            return std::nullopt;
    }
    return std::nullopt;
}

// Compiles one expression starting at the lexer's next token and leaves the lexer at the first
// token that does not belong to it. If the expression names columns, BindColumns must run before
// Evaluate.
bool CompileExpression(Lexer& lex, Expression& out, std::string& error) {
    Compiler c(lex, out, error);
    return c.Run();
}

// Resolves every name once, so that evaluating a row needs only an index. The indexes follow
// columnNames, so the row and the types given to Evaluate must use the same order. It stops at the
// first unknown name, with later names still unresolved.
bool BindColumns(Expression& e, const std::vector<std::string>& columnNames, std::string& error) {
    // Starting from -1 marks unresolved names and clears an earlier binding, so an expression can
    // be bound again to another table.
    e.columnOf.assign(e.names.size(), -1);
    for (std::size_t i = 0; i < e.names.size(); ++i) {
        for (std::size_t c = 0; c < columnNames.size(); ++c) {
            if (EqualsNoCase(e.names[i], columnNames[c])) {
                e.columnOf[i] = static_cast<std::int32_t>(c);
                // With duplicate column names the first one wins.
                break;
            }
        }
        if (e.columnOf[i] < 0) {
            error = "unknown column " + e.names[i];
            return false;
        }
    }
    return true;
}

// Number of values an instruction takes from the stack. A new opcode with other than two operands
// needs a case here, because the default assumes a binary operator and Evaluate relies on the
// result.
std::size_t OperandCount(const Instruction& in) {
    switch (in.op) {
        case OpCode::Literal:
        case OpCode::Column:
        case OpCode::Default:
            return 0;
        case OpCode::Negate:
        case OpCode::Not:
        case OpCode::MakeBinary:
        case OpCode::IsNull:
        case OpCode::IsNotNull:
        case OpCode::IsTrue:
        case OpCode::IsNotTrue:
        case OpCode::IsFalse:
        case OpCode::IsNotFalse:
            return 1;
        case OpCode::Between:
        case OpCode::NotBetween:
            return 3;
        case OpCode::Like:
        case OpCode::NotLike:
            return in.arg ? 3 : 2;
        case OpCode::In:
        case OpCode::NotIn:
            // The list items plus the tested value below them: x IN (1, 2, 3) takes four.
            return static_cast<std::size_t>(in.arg) + 1;
        case OpCode::Row:
            return static_cast<std::size_t>(in.arg);
        case OpCode::Function:
            return static_cast<std::size_t>(in.arg2);
        default:
            return 2;
    }
}

// Runs the postfix code over a stack of values. Each instruction replaces its operands with one
// result, so 8 - 3 pushes 8, pushes 3 and leaves 5. Every operand is computed before its operator,
// without short-circuiting: a failure on the right of an OR fails the whole expression even if the
// left side is true. The output is written only on success.
bool Evaluate(const Expression& e, const EvalEnv& env, Value& out, std::string& error) {
    std::vector<Value> st;
    st.reserve(8);
    auto fail = [&](std::string message) {
        error = std::move(message);
        return false;
    };
    auto pop = [&]() {
        Value v = std::move(st.back());
        st.pop_back();
        return v;
    };
    for (const Instruction& in : e.code) {
        switch (in.op) {
            case OpCode::Literal:
                // Copied and not moved, so that the same compiled expression can be evaluated for
                // many rows.
                st.push_back(e.literals[static_cast<std::size_t>(in.arg)]);
                continue;
            case OpCode::Column: {
                const std::size_t name = static_cast<std::size_t>(in.arg);
                // Covers an expression that was never bound and one evaluated without a row, such
                // as a column name where only constants make sense.
                if (name >= e.columnOf.size() || e.columnOf[name] < 0 || env.row == nullptr ||
                    env.types == nullptr)
                    return fail("column " + e.names[name] + " has no value here");
                const std::size_t c = static_cast<std::size_t>(e.columnOf[name]);
                if (c >= env.row->size() || c >= env.types->size())
                    return fail("row shorter than its table");
                const Cell& cell = (*env.row)[c];
                st.push_back(LoadStored((*env.types)[c], cell.text, cell.isNull));
                // Continues the loop over instructions, so loads skip the operand check and the
                // second switch.
                continue;
            }
            case OpCode::Default:
                return fail("DEFAULT inside an expression is not evaluated");
            default:
                break;
        }
        // Operators: check the operand count first.
        if (st.size() < OperandCount(in)) return fail("malformed expression");
        switch (in.op) {
            case OpCode::Negate:
                st.back() = Negate(st.back());
                break;
            case OpCode::Not: {
                const std::optional<bool> t = Truth(st.back());
                // NOT of unknown stays unknown.
                st.back() = TriState(t ? std::optional<bool>(!*t) : std::nullopt);
                break;
            }
            case OpCode::MakeBinary:
                // A number has to become text first, since the binary flag concerns how text is
                // compared. NULL keeps its kind.
                if (st.back().kind == Value::Kind::Number)
                    st.back() = Value::MakeString(ToText(st.back()), true);
                st.back().binary = true;
                break;
            case OpCode::IsNull:
                st.back() = Bool(st.back().IsNull());
                break;
            case OpCode::IsNotNull:
                st.back() = Bool(!st.back().IsNull());
                break;
            case OpCode::IsTrue:
            case OpCode::IsNotTrue:
            case OpCode::IsFalse:
            case OpCode::IsNotFalse: {
                // These tests always give 1 or 0: for NULL the truth is unknown, so IS TRUE and IS
                // FALSE give 0 and both negated forms give 1.
                const std::optional<bool> t = Truth(st.back());
                bool r = false;
                if (in.op == OpCode::IsTrue) r = t && *t;
                if (in.op == OpCode::IsNotTrue) r = !(t && *t);
                if (in.op == OpCode::IsFalse) r = t && !*t;
                if (in.op == OpCode::IsNotFalse) r = !(t && !*t);
                st.back() = Bool(r);
                break;
            }
            case OpCode::Add:
            case OpCode::Subtract:
            case OpCode::Multiply:
            case OpCode::Divide:
            case OpCode::IntegerDivide:
            case OpCode::Modulo: {
                // The right operand was pushed last and is popped first; swapping these two lines
                // would turn 8 - 3 into 3 - 8.
                const Value b = pop();
                const Value a = pop();
                if (a.kind == Value::Kind::Row || b.kind == Value::Kind::Row)
                    return fail("arithmetic on a row");
                switch (in.op) {
                    case OpCode::Add:
                        st.push_back(Add(a, b));
                        break;
                    case OpCode::Subtract:
                        st.push_back(Subtract(a, b));
                        break;
                    case OpCode::Multiply:
                        st.push_back(Multiply(a, b));
                        break;
                    case OpCode::Divide:
                        st.push_back(Divide(a, b));
                        break;
                    case OpCode::IntegerDivide:
                        st.push_back(IntegerDivide(a, b));
                        break;
                    default:
                        st.push_back(Modulo(a, b));
                        break;
                }
                break;
            }
            case OpCode::Equal:
            case OpCode::NotEqual:
            case OpCode::NullSafeEqual: {
                const Value b = pop();
                const Value a = pop();
                // Decided before Equal is called: NULL <=> NULL is 1 and NULL against anything
                // else is 0, never NULL.
                if (in.op == OpCode::NullSafeEqual && (a.IsNull() || b.IsNull())) {
                    st.push_back(Bool(a.IsNull() && b.IsNull()));
                    break;
                }
                bool bad = false;
                const std::optional<bool> eq = Equal(a, b, bad);
                if (bad) return fail("rows of different sizes compared");
                if (in.op == OpCode::NotEqual) {
                    // An unknown comparison stays NULL under <> as well, so a NULL operand
                    // satisfies neither = nor <>.
                    st.push_back(TriState(eq ? std::optional<bool>(!*eq) : std::nullopt));
                } else if (in.op == OpCode::NullSafeEqual) {
                    st.push_back(Bool(eq && *eq));
                } else {
                    st.push_back(TriState(eq));
                }
                break;
            }
            case OpCode::Less:
            case OpCode::LessEqual:
            case OpCode::Greater:
            case OpCode::GreaterEqual: {
                const Value b = pop();
                const Value a = pop();
                if (a.kind == Value::Kind::Row || b.kind == Value::Kind::Row)
                    return fail("rows compared by order");
                const std::optional<int> c = Compare(a, b);
                if (!c) {
                    st.push_back(Value::MakeNull());
                    break;
                }
                bool r = false;
                if (in.op == OpCode::Less) r = *c < 0;
                if (in.op == OpCode::LessEqual) r = *c <= 0;
                if (in.op == OpCode::Greater) r = *c > 0;
                if (in.op == OpCode::GreaterEqual) r = *c >= 0;
                st.push_back(Bool(r));
                break;
            }
            case OpCode::And:
            case OpCode::Or:
            case OpCode::Xor: {
                // Both operands are popped before any decision, so the stack is right whichever
                // branch is taken.
                const std::optional<bool> b = Truth(pop());
                const std::optional<bool> a = Truth(pop());
                if (in.op == OpCode::And) {
                    // A single false settles AND even beside NULL: 0 AND NULL is 0, but 1 AND NULL
                    // is NULL. OR mirrors this with true.
                    if ((a && !*a) || (b && !*b)) {
                        st.push_back(Bool(false));
                    } else if (a && b) {
                        st.push_back(Bool(true));
                    } else {
                        st.push_back(Value::MakeNull());
                    }
                } else if (in.op == OpCode::Or) {
                    if ((a && *a) || (b && *b)) {
                        st.push_back(Bool(true));
                    } else if (a && b) {
                        st.push_back(Bool(false));
                    } else {
                        st.push_back(Value::MakeNull());
                    }
                } else {
                    // XOR needs both truths; one unknown side leaves the result unknown.
                    st.push_back(a && b ? Bool(*a != *b) : Value::MakeNull());
                }
                break;
            }
            case OpCode::In:
            case OpCode::NotIn: {
                const std::size_t n = static_cast<std::size_t>(in.arg);
                // Index of the tested value. With five values on the stack and n = 3 it is 1, and
                // the items are at 2, 3 and 4.
                const std::size_t base = st.size() - n - 1;
                bool found = false, unknown = false;
                // Stops at the first match, so a NULL earlier in the list does not matter: 2 IN
                // (NULL, 2) is 1. Without a match it does: 3 IN (NULL, 2) is NULL.
                for (std::size_t i = 0; i < n && !found; ++i) {
                    bool bad = false;
                    const std::optional<bool> eq = Equal(st[base], st[base + 1 + i], bad);
                    if (bad) return fail("rows of different sizes compared");
                    if (!eq) {
                        unknown = true;
                    } else if (*eq) {
                        found = true;
                    }
                }
                // Drops the tested value together with the items, which leaves room for the one
                // result.
                st.resize(base);
                std::optional<bool> r;
                if (found) {
                    r = true;
                } else if (!unknown) {
                    r = false;
                }
                // An unset r is left alone, so 3 NOT IN (NULL, 2) is NULL and not 1.
                if (in.op == OpCode::NotIn && r) r = !*r;
                st.push_back(TriState(r));
                break;
            }
            case OpCode::Between:
            case OpCode::NotBetween: {
                // Popped in reverse order of compilation: upper bound, lower bound, value.
                const Value hi = pop();
                const Value lo = pop();
                const Value v = pop();
                if (v.kind == Value::Kind::Row || lo.kind == Value::Kind::Row ||
                    hi.kind == Value::Kind::Row)
                    return fail("BETWEEN on a row");
                const std::optional<int> a = Compare(v, lo);
                const std::optional<int> b = Compare(v, hi);
                std::optional<bool> ge = a ? std::optional<bool>(*a >= 0) : std::nullopt;
                std::optional<bool> le = b ? std::optional<bool>(*b <= 0) : std::nullopt;
                std::optional<bool> r;
                // One failed bound is enough even if the other is NULL: 3 BETWEEN 5 AND NULL is 0,
                // while 7 BETWEEN 5 AND NULL is NULL.
                if ((ge && !*ge) || (le && !*le)) {
                    r = false;
                } else if (ge && le) {
                    r = true;
                }
                if (in.op == OpCode::NotBetween && r) r = !*r;
                st.push_back(TriState(r));
                break;
            }
            case OpCode::Like:
            case OpCode::NotLike: {
                // The backslash is the escape character when no ESCAPE was written, and also when
                // its operand is NULL.
                std::optional<std::uint32_t> escape = '\\';
                if (in.arg) {
                    // The escape text was compiled last, so it has to come off before the pattern.
                    const Value esc = pop();
                    if (esc.IsNull()) {
                        escape = '\\';
                    } else {
                        escape = FirstCodePoint(ToText(esc));
                    }
                }
                const Value pattern = pop();
                const Value v = pop();
                if (v.IsNull() || pattern.IsNull()) {
                    st.push_back(Value::MakeNull());
                    break;
                }
                if (v.kind == Value::Kind::Row || pattern.kind == Value::Kind::Row)
                    return fail("LIKE on a row");
                // One binary side makes the whole match binary.
                const bool binary = v.binary || pattern.binary;
                bool r = LikeMatch(ToText(v), ToText(pattern), escape, binary);
                if (in.op == OpCode::NotLike) r = !r;
                st.push_back(Bool(r));
                break;
            }
            case OpCode::Row: {
                const std::size_t n = static_cast<std::size_t>(in.arg);
                Value row;
                row.kind = Value::Kind::Row;
                // Moves the top n values as a block, which keeps their written order; popping them
                // one by one would reverse the row.
                row.row.assign(std::make_move_iterator(st.end() - static_cast<std::ptrdiff_t>(n)),
                               std::make_move_iterator(st.end()));
                st.resize(st.size() - n);
                st.push_back(std::move(row));
                break;
            }
            case OpCode::Function: {
                const std::size_t n = static_cast<std::size_t>(in.arg2);
                std::vector<Value> args(
                    std::make_move_iterator(st.end() - static_cast<std::ptrdiff_t>(n)),
                    std::make_move_iterator(st.end()));
                // The arguments leave the stack before the function runs, so each case only has to
                // push its result.
                st.resize(st.size() - n);
                for (const Value& a : args) {
                    if (a.kind == Value::Kind::Row) return fail("a row passed to a function");
                }
                switch (static_cast<FunctionId>(in.arg)) {
                    case FunctionId::Now:
                    case FunctionId::CurDate:
                    case FunctionId::CurTime: {
                        // Nineteen characters guarantee that both cuts below lie inside the text.
                        // An argument of NOW or CURTIME has been evaluated by now but does not
                        // influence the result.
                        if (env.statementTime.size() < 19)
                            return fail("the statement's time is not known");
                        std::string_view t = env.statementTime;
                        // From "2020-01-05 10:20:30" the first 10 characters give "2020-01-05",
                        // and the 8 from position 11 give "10:20:30".
                        if (static_cast<FunctionId>(in.arg) == FunctionId::CurDate)
                            t = t.substr(0, 10);
                        if (static_cast<FunctionId>(in.arg) == FunctionId::CurTime)
                            t = t.substr(11, 8);
                        st.push_back(Value::MakeString(std::string(t)));
                        break;
                    }
                    case FunctionId::Concat: {
                        std::string s;
                        bool null = false, binary = false;
                        for (const Value& a : args) {
                            // One NULL argument makes the whole result NULL; the text gathered so
                            // far is then discarded.
                            null = null || a.IsNull();
                            binary = binary || a.binary;
                            s += ToText(a);
                        }
                        st.push_back(null ? Value::MakeNull()
                                          : Value::MakeString(std::move(s), binary));
                        break;
                    }
                    case FunctionId::Lower:
                    case FunctionId::Upper: {
                        // Reading args[0] relies on the compiler having enforced minArgs of 1 for
                        // these functions.
                        const Value& a = args[0];
                        if (a.IsNull()) {
                            st.push_back(a);
                        } else {
                            const std::string s = ToText(a);
                            st.push_back(Value::MakeString(
                                static_cast<FunctionId>(in.arg) == FunctionId::Lower
                                    ? platform::MakeLower(s)
                                    : platform::MakeUpper(s),
                                a.binary));
                        }
                        break;
                    }
                    case FunctionId::Coalesce:
                    case FunctionId::IfNull: {
                        // Stays NULL when every argument is NULL. IFNULL is the case with two
                        // arguments and needs no code of its own.
                        Value r = Value::MakeNull();
                        for (const Value& a : args) {
                            if (!a.IsNull()) {
                                r = a;
                                break;
                            }
                        }
                        st.push_back(std::move(r));
                        break;
                    }
                    case FunctionId::Abs: {
                        const Value a = ToNumber(args[0]);
                        if (a.IsNull()) {
                            st.push_back(a);
                        } else if (a.exact) {
                            // An exact number stays exact with its scale unchanged; only an
                            // approximate one goes through floating point.
                            st.push_back(Value::MakeExact(a.mantissa < 0 ? -a.mantissa : a.mantissa,
                                                          a.scale));
                        } else {
                            st.push_back(Value::MakeApprox(std::fabs(a.approx)));
                        }
                        break;
                    }
                }
                break;
            }
            default:
                return fail("malformed expression");
        }
    }
    // Well-formed code leaves exactly one value, the result.
    if (st.size() != 1) return fail("malformed expression");
    out = std::move(st.back());
    return true;
}

}  // namespace sql
