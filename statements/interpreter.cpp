// The statement interpreter. See interpreter.h.
#include "statements/interpreter.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "binlog/binlog_records.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "genlog/genlog_records.h"
#include "platform/text.h"
#include "statements/sql_statements.h"

// Rebuilds names and types from columns, so one index means the same column in all three. Replay
// binds expression names against names and reads types by position, so this has to run again after
// any change to columns.
void InterpreterTable::Prepare() {
    names.clear();
    types.clear();
    for (const InterpreterColumn& c : columns) {
        names.push_back(c.name);
        types.push_back(sql::ParseColumnType(c.typeText, c.lengthText));
    }
}

// The column count follows columnNames. The other lists may be shorter; a column past the end of
// one keeps the starting value of that field.
InterpreterTable MakeInterpreterTable(const GeneralLogInfo& t) {
    InterpreterTable table;
    table.databaseName = t.databaseName;
    table.tableName = t.tableName;
    for (std::size_t i = 0; i < t.columnNames.size(); ++i) {
        InterpreterColumn c;
        c.name = t.columnNames[i];
        if (i < t.columnTypes.size()) c.typeText = t.columnTypes[i];
        if (i < t.columnLengths.size()) c.lengthText = t.columnLengths[i];
        if (i < t.columnAutoIncrement.size()) c.autoIncrement = t.columnAutoIncrement[i] > 0;
        // Any text holding "not", in either case, marks the column: "NOT NULL" gives true, "NULL"
        // and an empty text give false.
        if (i < t.columnNullTexts.size())
            c.notNull = platform::MakeLower(t.columnNullTexts[i]).find("not") != std::string::npos;
        if (i < t.columnDefaultKinds.size()) c.defaultKind = t.columnDefaultKinds[i];
        if (i < t.columnDefaults.size()) c.defaultText = t.columnDefaults[i];
        table.columns.push_back(std::move(c));
    }
    table.Prepare();
    return table;
}

// No default is filled in from a binary-log table, so defaultKind and defaultText keep the values
// an InterpreterColumn starts with.
InterpreterTable MakeInterpreterTable(const BinLogInfo& t) {
    InterpreterTable table;
    table.databaseName = t.databaseName;
    table.tableName = t.tableName;
    for (const BinColumnInfo* b : t.columns) {
        // A null entry takes no position: from (a, null, b) the column b becomes number 1, not 2.
        if (b == nullptr) continue;
        InterpreterColumn c;
        c.name = b->name;
        // The sign stands in the attribute text, while ParseColumnType is given only type and
        // length, so it is joined to the type here: "int" with the attribute "UNSIGNED" becomes
        // "int unsigned".
        c.typeText = b->typeText +
                     (platform::MakeLower(b->attributeText).find("unsigned") != std::string::npos
                          ? " unsigned"
                          : "");
        // Length 10 with scale 2 gives "10,2"; with scale 0 it gives "10".
        c.lengthText = b->scale > 0 ? platform::Format("%u,%u", b->length, b->scale)
                                    : platform::Format("%u", b->length);
        c.autoIncrement = b->autoIncrement == 1;
        c.notNull = platform::MakeLower(b->nullText).find("not") != std::string::npos;
        table.columns.push_back(std::move(c));
    }
    table.Prepare();
    return table;
}

namespace {

// Rows handled between two looks at the stop request in the loops of Matching and Update. Their
// first row looks too, since 0 is a multiple.
constexpr std::size_t kStopCheckEvery = 1024;
// An INSERT at least this long hands its rows on in parts when the caller
// asks for that (InterpreterWork::m_insertRows); a shorter one is read once.
constexpr std::size_t kStreamedInsertBytes = 64 * 1024;

// An empty optional is SQL NULL. Its text "NULL" is the same as that of a string 'NULL', so code
// that has to tell them apart must look at the flag, not the text.
sql::Cell ToCell(std::optional<std::string> stored) {
    if (!stored) return {"NULL", true};
    return {std::move(*stored), false};
}

// "YYYY-MM-DD hh:mm:ss" from a time text with any blanks between its halves.
std::string NormalTime(std::string_view t) {
    // Leading blanks are dropped because nothing has been written yet, trailing ones because a
    // blank is written only before a next character. "2024-01-05 \t 10:20:30 " becomes "2024-01-05
    // 10:20:30", 19 characters, the length DefaultCell and Update ask for.
    std::string out;
    bool blank = false;
    for (char c : t) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

// Exactly one of the two pointers is set. The number describes the shape of the WHERE clause and
// is only stored in m_conditionKind; which rows match does not depend on it.
std::uint8_t ConditionKind(const sql::UpdateStatement* u, const sql::DeleteStatement* d) {
    const bool hasWhere = u ? u->hasWhere : d->hasWhere;
    if (!hasWhere) return 13;
    const sql::Expression& e = u ? u->where : d->where;
    if (e.code.empty()) return 0;
    // The code is in postfix order, so its last instruction is the outermost operator. "a = 1"
    // ends in Equal and gives 1; "a = 1 AND b = 2" ends in And and falls to the default, 0.
    switch (e.code.back().op) {
        case sql::OpCode::Equal:
            return 1;
        case sql::OpCode::LessEqual:
            return 2;
        case sql::OpCode::GreaterEqual:
            return 3;
        case sql::OpCode::Greater:
            return 11;
        case sql::OpCode::Less:
            return 12;
        case sql::OpCode::In:
            return 5;
        case sql::OpCode::Between:
            return 6;
        case sql::OpCode::Like:
            return 10;
        // An outermost OR is told apart by what is under it: "a = 1 OR a = 2" gives 4, "a = 1 OR a
        // > 5" gives 9, "(a = 1 AND b = 2) OR a = 3" gives 8, and AND together with a range gives
        // 0.
        case sql::OpCode::Or: {
            bool hasAnd = false, hasRange = false, onlyComparisons = true;
            for (const sql::Instruction& in : e.code) {
                switch (in.op) {
                    case sql::OpCode::Literal:
                    case sql::OpCode::Column:
                    case sql::OpCode::Equal:
                    case sql::OpCode::Or:
                        break;
                    case sql::OpCode::And:
                        hasAnd = true;
                        break;
                    case sql::OpCode::Less:
                    case sql::OpCode::LessEqual:
                    case sql::OpCode::Greater:
                    case sql::OpCode::GreaterEqual:
                        hasRange = true;
                        break;
                    default:
                        // One operator outside this set, such as LIKE or IN under the OR, makes
                        // the whole condition 0.
                        onlyComparisons = false;
                        break;
                }
            }
            if (!onlyComparisons) return 0;
            if (hasAnd) return hasRange ? 0 : 8;
            return hasRange ? 9 : 4;
        }
        default:
            return 0;
    }
}

// Replays one statement against the row store of its log kind. Run picks the verb's method; that
// method reads and checks the statement, changes the store and fills the lists. A method that
// returns false has called Fail or Stopped first, and Run then discards the statement's output.
// The object keeps references to the table and a view of the text, so both must outlive it.
class Replay {
  public:
    // Every mode other than Binlog selects the general-log lists and rows; InterpretStatementAs
    // turns None away before it gets here.
    Replay(CLogEngine& engine, InterpreterMode mode, const InterpreterTable& table,
           std::string_view text, std::string time)
        : engine_(engine),
          work_(engine.interpreter),
          mode_(mode),
          table_(table),
          text_(text),
          time_(std::move(time)),
          lists_(mode == InterpreterMode::Binlog ? work_.m_binlog : work_.m_general),
          store_(mode == InterpreterMode::Binlog ? work_.m_binlogRows : work_.m_generalRows) {}

    InterpretOutcome Run();

  private:
    // Returns false so that a caller can write "return Fail(...)". A later call replaces the text
    // of an earlier one.
    bool Fail(std::string problem) {
        problem_ = std::move(problem);
        return false;
    }
    // Remembers the stop apart from problem_, so that Run can report "stopped" instead of a fault
    // of the statement.
    bool Stopped() {
        if (engine_.StopRequested()) {
            stopped_ = true;
            return true;
        }
        return false;
    }
    // Also the number the next node will get, which is why Insert stamps its rows with it before
    // Run appends that node.
    std::size_t NodeCount() const {
        return mode_ == InterpreterMode::Binlog ? engine_.m_binlogStatements.Size()
                                                : engine_.m_generalStatements.Size();
    }
    // The result holds pointers to the column types and to the row, so neither may move while it
    // is in use.
    sql::EvalEnv Env(const std::vector<sql::Cell>* row) const {
        sql::EvalEnv env;
        env.types = &table_.types;
        env.row = row;
        env.statementTime = time_;
        return env;
    }
    sql::Cell DefaultCell(std::size_t column) const;
    bool Evaluate(sql::Expression& e, const std::vector<sql::Cell>* row, sql::Value& out);
    bool Matching(const sql::Expression* where, const std::vector<sql::OrderItem>& orderBy,
                  std::optional<std::uint64_t> limit, std::vector<std::size_t>& matched);
    void AppendRow(const std::vector<sql::Cell>& cells, std::vector<std::string>& values,
                   std::vector<std::uint8_t>& nulls);
    bool Insert();
    bool Update();
    bool Delete();
    std::optional<std::string> KeyOf(std::size_t row, std::size_t column) const;
    ColumnIndex& Index(std::size_t column);
    void IndexAdd(ColumnIndex& index, std::size_t row, std::size_t column);
    void IndexRemove(ColumnIndex& index, std::size_t row, std::size_t column);
    std::optional<std::vector<std::size_t>> Candidates(const sql::Expression& where);

    // Members are initialised in the order they are declared, and the initialisers of lists_ and
    // store_ read mode_ and work_; keep those two above them.
    CLogEngine& engine_;
    InterpreterWork& work_;
    InterpreterMode mode_;
    const InterpreterTable& table_;
    std::string_view text_;
    std::string time_;
    InterpreterLists& lists_;
    RowStore& store_;
    std::vector<std::string> first_, second_;  // the statement's node: inserted rows, new images
    bool keepNode_ = false;  // a node for the statement even with no copy of its rows
    std::string problem_;
    bool stopped_ = false;
};

// Gives the cell a column takes when the statement gives it no value or says DEFAULT. Only the low
// four bits choose the default, because the same field also carries kOnUpdateCurrentTime.
sql::Cell Replay::DefaultCell(std::size_t column) const {
    const InterpreterColumn& c = table_.columns[column];
    const sql::ColumnType& t = table_.types[column];
    switch (c.defaultKind & 0x0F) {
        case kDefaultNull:
            return {"NULL", true};
        case kDefaultValue:
            // The default's text goes through StoreValue like a value of the statement, so both
            // are held in the same form and compare alike.
            return ToCell(sql::StoreValue(t, sql::Value::MakeString(c.defaultText)));
        case kDefaultCurrentTime:
            // A time shorter than "YYYY-MM-DD hh:mm:ss" is not a full one, so NULL is used in its
            // place.
            if (time_.size() < 19) return {"NULL", true};
            return ToCell(sql::StoreValue(t, sql::Value::MakeString(time_)));
        default:
            break;
    }
    // NULL is also what an auto-increment column needs here: Insert takes it as the request for
    // the next id.
    if (!c.notNull || c.autoIncrement) return {"NULL", true};
    // The implicit default of a NOT NULL column without one.
    switch (t.family) {
        case sql::TypeFamily::Integer:
        case sql::TypeFamily::Decimal:
        case sql::TypeFamily::Float:
        case sql::TypeFamily::Double:
            return ToCell(sql::StoreValue(t, sql::Value::MakeInteger(0)));
        case sql::TypeFamily::Year:
            return {"0000", false};
        case sql::TypeFamily::Date:
            return {"0000-00-00", false};
        case sql::TypeFamily::DateTime:
        case sql::TypeFamily::Timestamp:
            // The zeros follow the column's scale: a scale of 3 gives "0000-00-00 00:00:00.000", a
            // scale of 0 has no point at all.
            return {
                "0000-00-00 00:00:00" +
                    (t.scale > 0 ? "." + std::string(static_cast<std::size_t>(t.scale), '0') : ""),
                false};
        case sql::TypeFamily::Time:
            return {
                "00:00:00" +
                    (t.scale > 0 ? "." + std::string(static_cast<std::size_t>(t.scale), '0') : ""),
                false};
        default:
            return {"", false};
    }
}

// Binds the names of the expression on first use, then evaluates it. An expression that is bound
// already, or names no column, has two lists of equal length and skips the binding. Binding writes
// into the expression, so it cannot be const.
bool Replay::Evaluate(sql::Expression& e, const std::vector<sql::Cell>* row, sql::Value& out) {
    std::string error;
    if (e.columnOf.size() != e.names.size() && !sql::BindColumns(e, table_.names, error))
        return Fail(error);
    if (!sql::Evaluate(e, Env(row), out, error)) return Fail(error);
    return true;
}

// Adds one value and one flag per cell, so the two flat lists stay in step. With 3 columns, row 2
// counted from 0 starts at index 6 and its second value is at 7.
void Replay::AppendRow(const std::vector<sql::Cell>& cells, std::vector<std::string>& values,
                       std::vector<std::uint8_t>& nulls) {
    for (const sql::Cell& c : cells) {
        values.push_back(c.text);
        nulls.push_back(c.isNull ? 1 : 0);
    }
}

// No key comes back for a NULL cell or for a value EqualityKey cannot key. The key is made from
// the cell as it is now, so it finds an index entry only while the cell is unchanged.
std::optional<std::string> Replay::KeyOf(std::size_t row, std::size_t column) const {
    const sql::Cell& cell = store_.rows[row].cells[column];
    if (cell.isNull) return std::nullopt;
    return sql::EqualityKey(table_.types[column],
                            sql::LoadStored(table_.types[column], cell.text, false));
}

// Rows are named by their position in the store. A row without a key goes into unkeyed, which
// Candidates adds to its answer, so it is still tested.
void Replay::IndexAdd(ColumnIndex& index, std::size_t row, std::size_t column) {
    if (std::optional<std::string> key = KeyOf(row, column)) {
        index.byKey.emplace(std::move(*key), row);
    } else {
        index.unkeyed.insert(row);
    }
}

// Call while the row still holds the value it was indexed by.
void Replay::IndexRemove(ColumnIndex& index, std::size_t row, std::size_t column) {
    if (std::optional<std::string> key = KeyOf(row, column)) {
        // Rows with equal values share one key, so the entry is picked by its row: with rows 3 and
        // 8 under one key, removing 8 must leave 3.
        auto [from, to] = index.byKey.equal_range(*key);
        for (auto it = from; it != to; ++it) {
            if (it->second == row) {
                index.byKey.erase(it);
                break;
            }
        }
    } else {
        index.unkeyed.erase(row);
    }
}

// Builds the index of a column the first time a condition asks for it, with one pass over the
// store. From then on Insert, Update and Delete keep it in step until indexes is cleared.
ColumnIndex& Replay::Index(std::size_t column) {
    auto found = store_.indexes.find(column);
    if (found != store_.indexes.end()) return found->second;
    ColumnIndex& index = store_.indexes[column];
    for (std::size_t i = 0; i < store_.rows.size(); ++i) {
        // Delete takes dead rows out of the indexes that exist, so a new index leaves them out as
        // well.
        if (store_.rows[i].live) IndexAdd(index, i, column);
    }
    return index;
}

// Gives the positions worth testing for one usable part of the condition, or nothing when every
// row has to be tested. The answer may hold rows that do not match, so Matching still evaluates
// the whole condition on each. The condition must be bound already, since columnOf is read here.
std::optional<std::vector<std::size_t>> Replay::Candidates(const sql::Expression& where) {
    const std::vector<sql::Instruction>& code = where.code;
    // The operand nodes of every instruction, from the postfix order.
    std::vector<std::vector<std::size_t>> children(code.size());
    // "a = 1 AND b > 2" is stored as a, 1, =, b, 2, >, AND at positions 0 to 6. The operands of =
    // are 0 and 1, those of > are 3 and 4, those of AND are 2 and 5, and 6 alone is left on the
    // stack.
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const std::size_t n = sql::OperandCount(code[i]);
        // An operator with too few operands means the code is no whole expression; testing every
        // row is then the fallback.
        if (stack.size() < n) return std::nullopt;
        children[i].assign(stack.end() - static_cast<std::ptrdiff_t>(n), stack.end());
        stack.resize(stack.size() - n);
        stack.push_back(i);
    }
    // A whole expression leaves one root. Empty code leaves none, and back() below needs one.
    if (stack.size() != 1) return std::nullopt;
    // A top-level conjunct "column = literal" or "column IN (literals)".
    std::vector<std::size_t> todo{stack.back()};
    // Only AND is opened, as a matching row must meet both of its sides and either one narrows the
    // search. An OR is passed over, since a row that fails one side may meet the other. The
    // operand added last is looked at first, so "a = 1 AND b = 2" uses the index of b.
    while (!todo.empty()) {
        const std::size_t node = todo.back();
        todo.pop_back();
        const sql::OpCode op = code[node].op;
        if (op == sql::OpCode::And) {
            todo.insert(todo.end(), children[node].begin(), children[node].end());
            continue;
        }
        if (op != sql::OpCode::Equal && op != sql::OpCode::In) continue;
        std::vector<std::size_t> args = children[node];
        // Turns "5 = id" round so that the column comes first. "a = b" is turned as well, but then
        // fails the literal test below.
        if (op == sql::OpCode::Equal && code[args[1]].op == sql::OpCode::Column)
            std::swap(args[0], args[1]);
        if (code[args[0]].op != sql::OpCode::Column) continue;
        const std::size_t name = static_cast<std::size_t>(code[args[0]].arg);
        // A name without a column position has no index to ask.
        if (name >= where.columnOf.size() || where.columnOf[name] < 0) continue;
        const std::size_t column = static_cast<std::size_t>(where.columnOf[name]);
        std::vector<std::string> keys;
        bool usable = true;
        // Every item of an IN list needs a key. Leaving one out would lose the rows that match
        // just that item, so a single item that is no literal or has no key rules out this part of
        // the condition.
        for (std::size_t k = 1; k < args.size() && usable; ++k) {
            const sql::Instruction& lit = code[args[k]];
            if (lit.op != sql::OpCode::Literal) {
                usable = false;
                break;
            }
            // The literal is keyed with the column's type, as KeyOf does for stored values;
            // otherwise equal values could get different keys.
            std::optional<std::string> key = sql::EqualityKey(
                table_.types[column], where.literals[static_cast<std::size_t>(lit.arg)]);
            if (!key)
                usable = false;
            else
                keys.push_back(std::move(*key));
        }
        if (!usable) continue;
        ColumnIndex& index = Index(column);
        // Rows without a key come along in any case, because the index cannot say whether they
        // match.
        std::vector<std::size_t> rows(index.unkeyed.begin(), index.unkeyed.end());
        for (const std::string& key : keys) {
            auto [from, to] = index.byKey.equal_range(key);
            for (auto it = from; it != to; ++it) rows.push_back(it->second);
        }
        // "IN (1, 1)" finds the same rows twice, and one row must not be updated or deleted twice.
        // Sorting also restores table order, so a LIMIT without ORDER BY takes the same rows as a
        // full pass would.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        return rows;
    }
    return std::nullopt;
}

// Fills matched with the positions of the live rows that meet the condition, in table order or as
// ORDER BY says, cut to the limit. Without a condition each live row matches. It changes no row,
// so Update and Delete can still give up when it returns false.
bool Replay::Matching(const sql::Expression* where, const std::vector<sql::OrderItem>& orderBy,
                      std::optional<std::uint64_t> limit, std::vector<std::size_t>& matched) {
    matched.clear();
    std::string error;
    sql::Expression condition;
    if (where != nullptr) {
        // Binding writes column positions into the expression, so it is done on a copy.
        condition = *where;
        if (!sql::BindColumns(condition, table_.names, error)) return Fail(error);
    }
    // An equality on a column answers from that column's index; any other
    // condition tests every row.
    const std::optional<std::vector<std::size_t>> candidates =
        where != nullptr ? Candidates(condition) : std::nullopt;
    const std::size_t count = candidates ? candidates->size() : store_.rows.size();
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = candidates ? (*candidates)[n] : n;
        if (n % kStopCheckEvery == 0 && Stopped()) return false;
        // A deleted row keeps its position until Delete closes the gaps, so a pass over the store
        // still meets it.
        if (!store_.rows[i].live) continue;
        if (where != nullptr) {
            sql::Value v;
            if (!sql::Evaluate(condition, Env(&store_.rows[i].cells), v, error)) return Fail(error);
            // A condition that comes out as NULL has no truth value, and as in SQL such a row does
            // not match.
            const std::optional<bool> t = sql::Truth(v);
            if (!t || !*t) continue;
        }
        matched.push_back(i);
    }
    if (!orderBy.empty()) {
        std::vector<sql::Expression> keys;
        for (const sql::OrderItem& item : orderBy) {
            keys.push_back(item.expression);
            if (!sql::BindColumns(keys.back(), table_.names, error)) return Fail(error);
        }
        // The sort keys are worked out once per row before sorting, because the comparison has no
        // way to report a fault. values[m] belongs to matched[m].
        std::vector<std::vector<sql::Value>> values(matched.size());
        for (std::size_t m = 0; m < matched.size(); ++m) {
            for (sql::Expression& k : keys) {
                sql::Value v;
                if (!sql::Evaluate(k, Env(&store_.rows[matched[m]].cells), v, error))
                    return Fail(error);
                values[m].push_back(std::move(v));
            }
        }
        // Sorts a list of indexes rather than matched itself, so that values and matched stay in
        // step while the order is found.
        std::vector<std::size_t> order(matched.size());
        for (std::size_t m = 0; m < order.size(); ++m) order[m] = m;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const sql::Value& x = values[a][k];
                const sql::Value& y = values[b][k];
                int c = 0;
                if (x.IsNull() || y.IsNull()) {
                    c = x.IsNull() == y.IsNull() ? 0 : (x.IsNull() ? -1 : 1);  // NULL sorts first
                } else {
                    // Two values that Compare cannot order count as equal, and the next key
                    // decides.
                    c = sql::Compare(x, y).value_or(0);
                }
                // This turns the place of NULL round too: with DESC it comes last.
                if (orderBy[k].descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        });
        std::vector<std::size_t> sorted;
        for (std::size_t m : order) sorted.push_back(matched[m]);
        matched = std::move(sorted);
    }
    // Cut only after sorting, so LIMIT takes the first rows in the asked order. A limit of 0
    // leaves none.
    if (limit && matched.size() > *limit) matched.resize(static_cast<std::size_t>(*limit));
    return true;
}

// Works in one of two ways over the same reader, readRows. A short statement is read whole into
// rows and then applied; a long one is read twice, first to find faults and then to hand its rows
// on in parts. The reader moves only local copies of the counters, and the store's counter is set
// once the rows have been read.
bool Replay::Insert() {
    const std::size_t n = table_.columns.size();
    // The value n stands for "no auto-increment column"; otherwise the first one found is used.
    std::size_t autoColumn = n;
    for (std::size_t c = 0; c < n; ++c) {
        if (table_.columns[c].autoIncrement) {
            autoColumn = c;
            break;
        }
    }
    // A long INSERT of a save: its rows go on in parts as they are read; its
    // text may come in pieces as well (the caller passed its beginning).
    const bool streamRows = mode_ == InterpreterMode::General && work_.m_insertRows &&
                            (text_.size() >= kStreamedInsertBytes || work_.m_insertText);
    // m_insertText is called once for each reading, so each call has to give the statement from
    // its start.
    const bool streamText = streamRows && work_.m_insertText;
    const std::int64_t counterStart = store_.autoIncrement;
    // A binary-log statement may come with its first generated id. 0 means none was given, and the
    // store's own counter is used.
    const std::int64_t givenStart = mode_ == InterpreterMode::Binlog ? work_.m_insertId : 0;
    std::int64_t counter = counterStart;
    std::int64_t nextGiven = givenStart;

    // Reads the statement's rows, each handed to `onRow` as it is made
    // (false from it ends the reading early); false on a fault (recorded).
    auto readRows = [&](const std::function<bool(std::vector<sql::Cell> &&)>& onRow) {
        std::optional<sql::InsertReader> streamed;
        if (streamText)
            streamed.emplace(work_.m_insertText());
        else
            streamed.emplace(text_);
        sql::InsertReader& reader = *streamed;
        std::string error;
        if (!reader.Begin(error)) return Fail(error);
        if (n == 0) return Fail("the table's columns are not known");
        std::vector<sql::Expression> exprs;
        std::vector<std::size_t> positions;
        while (reader.NextRow(exprs, error)) {
            if (Stopped()) return false;
            // Which table column each value fills (the SET form names its
            // columns with its row).
            positions.clear();
            // Without a column list the values fill the columns by position and must be as many as
            // the columns. An empty list of values is allowed and leaves every column at its
            // default.
            if (reader.columns.empty()) {
                if (!exprs.empty() && exprs.size() != n)
                    return Fail(platform::Format("%zu values for %zu columns", exprs.size(), n));
                for (std::size_t c = 0; c < exprs.size(); ++c) positions.push_back(c);
            } else {
                if (exprs.size() != reader.columns.size())
                    return Fail(platform::Format("%zu values for a column list of %zu",
                                                 exprs.size(), reader.columns.size()));
                for (const std::string& name : reader.columns) {
                    std::size_t c = 0;
                    while (c < n && !sql::EqualsNoCase(table_.names[c], name)) ++c;
                    if (c == n) return Fail("unknown column " + name);
                    if (std::find(positions.begin(), positions.end(), c) != positions.end())
                        return Fail("column " + name + " is listed twice");
                    positions.push_back(c);
                }
            }
            // Rebuilt for each row, because with the SET form the named columns may only be known
            // once the row is read.
            work_.m_columnTable.clear();
            for (std::size_t c = 0; c < n; ++c) {
                StructColumnInfoTable info;
                info.columnName = table_.columns[c].name;
                info.typeText = table_.columns[c].typeText;
                info.autoIncrement = table_.columns[c].autoIncrement ? 1 : 0;
                // For a table (id, a, b) and the column list (b) the flags are 1, 1, 0.
                info.notListed =
                    std::find(positions.begin(), positions.end(), c) == positions.end() ? 1 : 0;
                work_.m_columnTable.push_back(std::move(info));
            }
            std::vector<sql::Cell> row(n);
            // Every cell starts as its default, so columns not listed are done and an expression
            // may read a column that has no value yet.
            for (std::size_t c = 0; c < n; ++c) row[c] = DefaultCell(c);
            for (std::size_t k = 0; k < exprs.size(); ++k) {
                const std::size_t c = positions[k];
                if (exprs[k].IsDefault()) {
                    row[c] = DefaultCell(c);
                    continue;
                }
                sql::Value v;
                // The row built so far is passed in, so a value can use those before it: "(a, b)
                // VALUES (3, a + 1)" stores 4 in b.
                if (!Evaluate(exprs[k], &row, v)) return false;
                // A value such as (1, 2) has no form that fits in one cell.
                if (v.kind == sql::Value::Kind::Row) return Fail("a row given as a value");
                row[c] = ToCell(sql::StoreValue(table_.types[c], v));
            }
            if (autoColumn < n) {
                // The server's counter: a missing, NULL or 0 id is the next one;
                // an explicit id moves the counter past it.
                sql::Cell& id = row[autoColumn];
                // The id is read back from its stored text, so a string '0' asks for a new id just
                // as the number 0 does.
                const sql::Value given =
                    id.isNull ? sql::Value::MakeNull() : sql::TextToNumber(id.text);
                const bool generate =
                    id.isNull || (given.exact ? given.mantissa == 0 : given.approx == 0);
                if (generate) {
                    // With the counter at 10, the ids NULL, 20, NULL become 11, 20, 21. With a
                    // given id of 50, two NULLs become 50 and 51, whatever the counter says.
                    const std::int64_t value = nextGiven > 0 ? nextGiven : counter + 1;
                    if (nextGiven > 0) nextGiven = value + 1;
                    id = ToCell(
                        sql::StoreValue(table_.types[autoColumn], sql::Value::MakeInteger(value)));
                    // The given id may lie below the counter, which must not move back.
                    counter = std::max(counter, value);
                } else {
                    const long double explicitId = given.approx;
                    // The bound lies just under the largest 64-bit signed integer, so neither the
                    // conversion nor a later counter + 1 can overflow. An id beyond it, or one not
                    // above the counter, leaves the counter alone.
                    if (explicitId > static_cast<long double>(counter) && explicitId < 9.2e18L)
                        counter = static_cast<std::int64_t>(explicitId);
                }
            }
            // Filled before onRow is called, because onRow takes the cells away by moving them.
            work_.m_rowScratch.clear();
            for (std::size_t c = 0; c < n; ++c)
                work_.m_rowScratch.push_back({"", table_.columns[c].name, row[c].text});
            // An early end asked for by onRow is no fault: the clean-up below still runs and the
            // reading counts as done.
            if (!onRow(std::move(row))) break;
        }
        work_.m_columnTable.clear();
        work_.m_rowScratch.clear();
        // NextRow returns false at the end of the rows and on a fault alike; only the error text
        // tells them apart.
        if (!error.empty()) return Fail(error);
        return true;
    };
    // The row is stored before it is indexed, since IndexAdd reads it from the store by its
    // position. Only indexes that exist are extended; others are built from the store when asked
    // for.
    auto addToTable = [&](std::vector<sql::Cell>&& row, std::int32_t node) {
        store_.rows.push_back({std::move(row), node, true});
        for (auto& [column, index] : store_.indexes)
            IndexAdd(index, store_.rows.size() - 1, column);
    };

    if (streamRows) {
        // A long statement's rows are handed on in parts as they are read,
        // never all held at once. A first reading keeps nothing: a statement
        // with a fault anywhere still changes no row and hands nothing on.
        std::size_t count = 0;
        if (!readRows([&count](std::vector<sql::Cell>&&) {
                ++count;
                return true;
            }))
            return false;
        if (count == 0) return Fail("no row");
        // The first reading moved both counters. Without this reset, 1000 generated ids starting
        // from an empty counter would run from 1001 instead of 1.
        counter = counterStart;
        nextGiven = givenStart;
        // Run appends the statement's node only after this method returns, so the present count is
        // the number that node will have.
        const std::int32_t node = static_cast<std::int32_t>(NodeCount());
        // A batch size of 0 is taken as 1.
        const std::size_t batch = std::max<std::size_t>(work_.m_insertBatch, 1);
        std::size_t inPart = 0;
        // With a batch of 1000, a statement of 2500 rows calls m_insertRows twice and leaves the
        // last 500 rows in the lists for the caller. This loop does not empty the lists between
        // parts.
        if (!readRows([&](std::vector<sql::Cell>&& row) {
                AppendRow(row, lists_.affectedValues, lists_.affectedNulls);
                lists_.matchCounts.push_back(1);
                // With m_insertRowsNotKept set the rows reach the lists but not the store, so a
                // later UPDATE or DELETE of the same walk does not find them.
                if (!work_.m_insertRowsNotKept) addToTable(std::move(row), node);
                if (++inPart < batch) return true;
                inPart = 0;
                return work_.m_insertRows(lists_);
            }))
            return false;
        // The statement's node stands for its rows without a copy of them.
        keepNode_ = true;
        if (autoColumn < n) store_.autoIncrement = counter;
        return true;
    }

    std::vector<std::vector<sql::Cell>> rows;
    if (!readRows([&rows](std::vector<sql::Cell>&& row) {
            rows.push_back(std::move(row));
            return true;
        }))
        return false;
    if (rows.empty()) return Fail("no row");

    // Everything was read: only now does the table change.
    const std::int32_t node = static_cast<std::int32_t>(NodeCount());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        AppendRow(rows[r], lists_.affectedValues, lists_.affectedNulls);
        for (const sql::Cell& c : rows[r]) first_.push_back(c.text);
        lists_.matchCounts.push_back(1);
        // Rows after the first get a time and a marker of their own: a three-row INSERT adds two
        // of each here.
        if (mode_ == InterpreterMode::Binlog && r > 0) {
            work_.m_statementTimes.push_back(time_);
            work_.m_rowGroupMarkers.push_back(0);
        }
        // Must come last in the loop, as it moves the row's cells away after the lists and first_
        // have copied them.
        addToTable(std::move(rows[r]), node);
    }
    if (autoColumn < n) store_.autoIncrement = counter;
    // The given id belongs to this statement only; left in place, the next INSERT would number its
    // rows from it again.
    if (mode_ == InterpreterMode::Binlog) work_.m_insertId = 0;
    return true;
}

// Works in three steps: bind the statement, make the new image of every matched row, then write
// the images. Whatever can fail lies in the first two, so a statement with a fault leaves the row
// store as it was.
bool Replay::Update() {
    sql::UpdateStatement u;
    std::string error;
    if (!sql::ParseUpdate(text_, u, error)) return Fail(error);
    work_.m_conditionKind = ConditionKind(&u, nullptr);
    if (table_.columns.empty()) return Fail("the table's columns are not known");
    std::vector<std::size_t> targets;
    // targets[k] is the column that assignment k sets. Names are bound once here and the bound
    // expressions are used for every row; DEFAULT has nothing to bind.
    for (sql::Assignment& a : u.assignments) {
        std::size_t c = 0;
        while (c < table_.names.size() && !sql::EqualsNoCase(table_.names[c], a.column)) ++c;
        if (c == table_.names.size()) return Fail("unknown column " + a.column);
        targets.push_back(c);
        if (!a.value.IsDefault() && !sql::BindColumns(a.value, table_.names, error))
            return Fail(error);
    }
    std::vector<std::size_t> matched;
    if (!Matching(u.hasWhere ? &u.where : nullptr, u.orderBy, u.limit, matched)) return false;

    std::vector<std::vector<sql::Cell>> images;
    images.reserve(matched.size());
    for (std::size_t m = 0; m < matched.size(); ++m) {
        if (m % kStopCheckEvery == 0 && Stopped()) return false;
        // A reference into the store is enough, because no row of the store changes during this
        // loop.
        const std::vector<sql::Cell>& before = store_.rows[matched[m]].cells;
        std::vector<sql::Cell> after = before;
        // Assignments take effect left to right: a later one sees the values
        // that earlier ones set, as in a single-table UPDATE on the server.
        for (std::size_t k = 0; k < u.assignments.size(); ++k) {
            const std::size_t c = targets[k];
            if (u.assignments[k].value.IsDefault()) {
                after[c] = DefaultCell(c);
                continue;
            }
            sql::Value v;
            // Evaluated on the image being built, not on the old row: "SET a = a + 1, b = a" on a
            // row with a = 1 gives 2 for both.
            if (!sql::Evaluate(u.assignments[k].value, Env(&after), v, error)) return Fail(error);
            if (v.kind == sql::Value::Kind::Row) return Fail("a row given as a value");
            after[c] = ToCell(sql::StoreValue(table_.types[c], v));
        }
        // Compares the stored forms, so "SET a = a" counts as no change and the row's ON UPDATE
        // columns keep their old time.
        bool changed = false;
        for (std::size_t c = 0; c < after.size(); ++c) {
            changed =
                changed || after[c].isNull != before[c].isNull || after[c].text != before[c].text;
        }
        if (changed && time_.size() >= 19) {
            for (std::size_t c = 0; c < after.size(); ++c) {
                // A column the statement sets itself keeps the value given there, even with ON
                // UPDATE.
                if ((table_.columns[c].defaultKind & kOnUpdateCurrentTime) &&
                    std::find(targets.begin(), targets.end(), c) == targets.end())
                    after[c] =
                        ToCell(sql::StoreValue(table_.types[c], sql::Value::MakeString(time_)));
            }
        }
        images.push_back(std::move(after));
    }

    std::vector<std::string> oldValues;
    for (std::size_t m = 0; m < matched.size(); ++m) {
        StoredRow& row = store_.rows[matched[m]];
        // The old and the new image are added in the same turn, so the same offset in both pairs
        // of lists belongs to the same row.
        AppendRow(row.cells, lists_.affectedValues, lists_.affectedNulls);
        AppendRow(images[m], lists_.newValues, lists_.newNulls);
        for (const sql::Cell& c : row.cells) oldValues.push_back(c.text);
        for (const sql::Cell& c : images[m]) {
            second_.push_back(c.text);
            work_.m_exportRow.push_back(c.text);
        }
        // An index entry can be found only while the row holds its old cells, and the new key can
        // be made only once it holds the new ones. The columns to index again are therefore
        // remembered across the change.
        std::vector<std::size_t> changed;
        for (auto& [column, index] : store_.indexes) {
            const sql::Cell& old = row.cells[column];
            const sql::Cell& now = images[m][column];
            // A column that keeps its value keeps its entry, since an update does not move the
            // row.
            if (old.isNull != now.isNull || old.text != now.text) {
                IndexRemove(index, matched[m], column);
                changed.push_back(column);
            }
        }
        row.cells = std::move(images[m]);
        for (std::size_t column : changed) IndexAdd(store_.indexes[column], matched[m], column);
    }
    // One count for the whole statement: an UPDATE of three rows adds a single 3, where a
    // three-row INSERT adds 1 three times. Delete counts in the same way.
    lists_.matchCounts.push_back(static_cast<std::int32_t>(matched.size()));
    // With the flag at 0 the export row keeps the new values gathered above. Otherwise it holds
    // the old values, and only for save targets 2 to 4 in save mode 2; in other cases it stays
    // empty.
    if (work_.m_saveFilterFlag != 0) {
        const SaveSettings& s = engine_.m_app.saveSettings;
        work_.m_exportRow.clear();
        if (s.saveTarget >= 2 && s.saveTarget <= 4 && s.saveMode == 2)
            work_.m_exportRow = std::move(oldValues);
    }
    return true;
}

// All matching is done before the first row is marked, and nothing after Matching can fail, so a
// faulty DELETE removes no row.
bool Replay::Delete() {
    sql::DeleteStatement d;
    std::string error;
    if (!sql::ParseDelete(text_, d, error)) return Fail(error);
    work_.m_conditionKind = ConditionKind(nullptr, &d);
    if (table_.columns.empty()) return Fail("the table's columns are not known");
    std::vector<std::size_t> matched;
    if (!Matching(d.hasWhere ? &d.where : nullptr, d.orderBy, d.limit, matched)) return false;
    for (std::size_t i : matched) {
        AppendRow(store_.rows[i].cells, lists_.affectedValues, lists_.affectedNulls);
        if (work_.m_saveFilterFlag == 0) {
            for (const sql::Cell& c : store_.rows[i].cells) work_.m_exportRow.push_back(c.text);
        }
        // Done for each index while the row's cells are still in place, as IndexRemove makes its
        // key from them.
        for (auto& [column, index] : store_.indexes) IndexRemove(index, i, column);
        // The row is only marked. Its cells and position stay, so the other positions in matched
        // remain right during the loop.
        store_.rows[i].live = false;
        ++store_.deadRows;
    }
    // Deleted rows are dropped once they are the larger part; the indexes,
    // which name rows by position, are then built again when next needed.
    if (store_.deadRows > 1024 && store_.deadRows * 2 > store_.rows.size()) {
        // With 3000 rows the gaps are closed at 1600 dead ones, not at 1400. Live rows move down
        // in their order, so table order, on which LIMIT and equal sort keys depend, is kept.
        std::size_t keep = 0;
        for (std::size_t i = 0; i < store_.rows.size(); ++i) {
            if (!store_.rows[i].live) continue;
            // A row already in place is left alone, since moving it onto itself could lose its
            // cells.
            if (keep != i) store_.rows[keep] = std::move(store_.rows[i]);
            ++keep;
        }
        store_.rows.resize(keep);
        store_.deadRows = 0;
        store_.indexes.clear();
    }
    lists_.matchCounts.push_back(static_cast<std::int32_t>(matched.size()));
    return true;
}

// Starts the store afresh for a new walk, finds the verb, replays the statement, drops the output
// of a failed one, and appends the node. The node count is recorded last, for the next call to
// compare with.
InterpretOutcome Replay::Run() {
    // The caller clears the node list before it walks a table: the rows of an
    // earlier walk must not be seen by this one.
    const std::size_t nodes = NodeCount();
    // Fewer nodes than after the last statement means that the list was cleared and a new walk
    // began. The counter then starts from m_autoIncrement: with 100 there, the first generated id
    // is 101.
    if (nodes == 0 || nodes < store_.nodeCount) {
        store_.Clear();
        store_.autoIncrement = work_.m_autoIncrement;
    }

    sql::Lexer lex(text_);
    const sql::Token first = lex.Next();
    const std::string verb =
        first.kind == sql::TokenKind::Word ? platform::MakeLower(first.text) : std::string();
    work_.m_understood = true;
    work_.m_problem.clear();
    work_.m_conditionKind = 0;

    // Stays true for a verb none of the branches below names, and for text that does not start
    // with a word: such a statement changes no row and counts as understood.
    bool ok = true;
    const bool rowVerb = verb == "insert" || verb == "update" || verb == "delete";
    if (verb == "create" || rowVerb) {
        // Recorded before the statement is replayed, so one that fails has its text and verb here
        // too.
        if (mode_ == InterpreterMode::Binlog) {
            work_.m_statementTexts.emplace_back(text_);
            work_.m_verbs.push_back(verb);
        }
        // The lists describe one statement, so the rows of the one before go first.
        lists_.ClearRows();
    }
    if (verb == "create") {
        lists_.matchCounts.push_back(1);
    } else if (verb == "insert") {
        ok = Insert();
    } else if (verb == "update") {
        ok = Update();
    } else if (verb == "delete") {
        ok = Delete();
    } else if (verb == "replace" || verb == "truncate" || verb == "load" || verb == "alter") {
        // They change the rows (or the table) in ways the row store does not
        // follow: say so rather than go on as if nothing happened.
        ok = Fail(platform::MakeUpper(verb) + " statements are not replayed");
    }
    if (!ok) {
        // Nothing of a statement that was not read through is kept.
        lists_.ClearRows();
        work_.m_exportRow.clear();
        first_.clear();
        second_.clear();
    }

    // A binary-log node is added for each statement but CREATE, understood or not. A general-log
    // node needs inserted rows or new images, so a DELETE adds none there.
    if (mode_ == InterpreterMode::Binlog) {
        if (verb != "create") {
            BinlogStatementNode& node = engine_.AppendBinlogStatementNode();
            node.first = std::move(first_);
            node.second = std::move(second_);
        }
    } else if (!first_.empty() || !second_.empty() || (ok && keepNode_)) {
        // The node numbers the statement; its values are in the rows and the
        // lists already, and a copy per statement would hold a table's whole
        // history for the walk's length.
        (void)engine_.AppendGeneralStatementNode();
        first_.clear();
        second_.clear();
    }
    // Taken after the append; an older number could hide that the list was cleared and filled
    // again.
    store_.nodeCount = NodeCount();

    InterpretOutcome outcome;
    if (!ok) {
        outcome.understood = false;
        // InterpretStatementAs compares with this very word to keep a stop out of the log, so the
        // two must stay the same.
        outcome.problem = stopped_ ? "stopped" : problem_;
        work_.m_understood = false;
        work_.m_problem = outcome.problem;
    }
    return outcome;
}

}  // namespace

// Replays one statement for a table description the caller has prepared, and logs a fault once.
// The export row is emptied even when the mode is None and nothing else happens.
InterpretOutcome InterpretStatementAs(CLogEngine& engine, InterpreterMode mode,
                                      const InterpreterTable& table, std::string_view statement,
                                      std::int32_t statementIndex, std::string_view timeText) {
    InterpreterWork& w = engine.interpreter;
    w.m_exportRow.clear();
    if (mode == InterpreterMode::None) return {};
    w.m_statementTime = NormalTime(timeText);
    // The replay only refers to the table and the statement text; both belong to the caller and
    // stay valid through Run.
    Replay replay(engine, mode, table, statement, w.m_statementTime);
    InterpretOutcome outcome = replay.Run();
    // A stop asked for by the user is no fault of the statement and is not logged.
    if (!outcome.understood && outcome.problem != "stopped") {
        const std::string name = table.databaseName + "." + table.tableName;
        // The insertion succeeds only the first time for this log kind, table and statement
        // number, so walking the table again does not repeat the line.
        if (w.m_reported.emplace(static_cast<int>(mode), name, statementIndex).second) {
            engine.LogLine(platform::Format(
                "Statement %d of %s (%s) was not interpreted: %s. The rows it changed "
                "are not shown; later statements of the table are replayed without it.",
                statementIndex + 1, name.c_str(),
                mode == InterpreterMode::Binlog ? "binary log" : "general log",
                outcome.problem.c_str()));
        }
    }
    return outcome;
}

// Rebuilds every stored row for the columns an ALTER TABLE leaves, matching old and new columns by
// name. The store must still have the layout of before when this is called. Dead rows are rebuilt
// as well, so all rows keep the same width.
void ReshapeInterpreterRows(CLogEngine& engine, InterpreterMode mode,
                            const InterpreterTable& before, const InterpreterTable& after,
                            std::string_view statement) {
    if (mode == InterpreterMode::None) return;
    // Old and new names of the columns the statement renames, in its order.
    std::vector<std::pair<std::string, std::string>> renamed;
    sql::AlterTableStatement alter;
    std::string error;
    // When the statement cannot be parsed the list of renames stays empty and columns are matched
    // by their names alone.
    if (sql::ParseAlterTable(statement, alter, error)) {
        for (const sql::AlterItem& item : alter.items) {
            if (item.kind == sql::AlterItem::Kind::Change)
                renamed.emplace_back(item.column, item.definition.name);
            if (item.kind == sql::AlterItem::Kind::RenameColumn)
                renamed.emplace_back(item.column, item.newName);
        }
    }
    InterpreterWork& w = engine.interpreter;
    RowStore& store = mode == InterpreterMode::Binlog ? w.m_binlogRows : w.m_generalRows;
    // Where each column of the new definition takes its values from.
    std::vector<std::size_t> from(after.columns.size(), before.columns.size());
    for (std::size_t c = 0; c < after.columns.size(); ++c) {
        std::string name = after.columns[c].name;
        // Goes back through the renames from last to first, so chains are followed: after a to b
        // and then b to c, the new column c leads to b and then to a.
        for (auto it = renamed.rbegin(); it != renamed.rend(); ++it)
            if (sql::EqualsNoCase(it->second, name)) name = it->first;
        // A column without a source keeps the old column count as its mark. From (id, a, b) to
        // (id, b, x) the sources are 0, 2, 3, and 3 is past the last old cell.
        for (std::size_t k = 0; k < before.columns.size(); ++k)
            if (sql::EqualsNoCase(before.columns[k].name, name)) from[c] = k;
    }
    for (StoredRow& row : store.rows) {
        std::vector<sql::Cell> cells;
        cells.reserve(after.columns.size());
        for (std::size_t c = 0; c < after.columns.size(); ++c) {
            if (from[c] < row.cells.size()) {
                cells.push_back(row.cells[from[c]]);
                continue;
            }
            // A column added: its default, NULL when it has none.
            const InterpreterColumn& column = after.columns[c];
            if ((column.defaultKind & 0x0F) == kDefaultValue && c < after.types.size())
                cells.push_back(ToCell(
                    sql::StoreValue(after.types[c], sql::Value::MakeString(column.defaultText))));
            else
                cells.push_back({"NULL", true});
        }
        row.cells = std::move(cells);
    }
    // The indexes are filed under column positions, which the statement may have shifted, so they
    // are dropped and built again when next needed.
    store.indexes.clear();
}

// Chooses the table from the engine's state: the current binary-log table when that kind is loaded
// and switched on, else the current general-log table on the same terms. The statement comes back
// unchanged; the results are left in engine.interpreter.
std::string InterpretStatement(CLogEngine& engine, std::string statement, std::string verb,
                               std::int32_t columnCount, std::int32_t statementIndex,
                               std::string timeText) {
    (void)verb;
    (void)columnCount;
    AppState& app = engine.m_app;
    engine.interpreter.m_exportRow.clear();
    if (!app.binaryTables.empty() && app.kindFlags[kBinary] != 0 &&
        engine.m_currentBinlogTable != nullptr) {
        // The description is built anew for each call and lives until the replay that refers to it
        // is over.
        const InterpreterTable table = MakeInterpreterTable(*engine.m_currentBinlogTable);
        InterpretStatementAs(engine, InterpreterMode::Binlog, table, statement, statementIndex,
                             timeText);
    } else if (!app.generalTables.empty() && app.kindFlags[kGeneral] != 0 &&
               engine.m_currentGeneralTable != nullptr) {
        const InterpreterTable table = MakeInterpreterTable(*engine.m_currentGeneralTable);
        InterpretStatementAs(engine, InterpreterMode::General, table, statement, statementIndex,
                             timeText);
    }
    return statement;
}
