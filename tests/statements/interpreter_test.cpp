// The statement interpreter over hand-made tables: what each verb leaves in
// the mode's lists, the node list and the row store, in both modes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "binlog/binlog_records.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "genlog/genlog_records.h"
#include "job_fakes.h"
#include "statements/interpreter.h"
#include "statements/sql_statements.h"

namespace {

using Strings = std::vector<std::string>;

// A general-log table (id int auto_increment, name varchar(20), price
// decimal(10,2), note text default 'n/a') walked statement by statement.
struct GeneralWalk {
    // The engine and the frame are built from app, so it has to be declared before them; it is
    // then also destroyed after them.
    AppState app;
    CLogEngine engine{app};
    RecordingFrameLink frame{app};
    // Points to the table that app.generalTables owns.
    GeneralLogInfo* table = nullptr;
    // The statement's number in the walk. It goes up with each Run, and a test may set it back to
    // replay a statement.
    std::int32_t index = 0;

    // The column lists are parallel, with one entry per column in the same order, so a column
    // added to one has to be added to all of them and to the count passed in Run.
    GeneralWalk() {
        auto t = std::make_unique<GeneralLogInfo>();
        t->databaseName = "shop";
        t->tableName = "items";
        t->columnNames = {"id", "name", "price", "note"};
        t->columnTypes = {"int", "varchar", "decimal", "text"};
        t->columnLengths = {"11", "20", "10,2", ""};
        t->columnNullTexts = {"NOT NULL", "NULL", "NULL", "NULL"};
        t->columnAutoIncrement = {1, 0, 0, 0};
        t->columnDefaults = {"", "", "", "n/a"};
        // The last column alone has a default text in force. The others have kind 0, so an INSERT
        // that omits name or price stores NULL there.
        t->columnDefaultKinds = {0, 0, 0, kDefaultValue};
        // The address is taken before the pointer is moved into app; the move does not relocate
        // the table.
        table = t.get();
        app.generalTables.push_back(std::move(t));
        app.kindFlags[kGeneral] = 1;
        engine.m_mainWindow = &frame;
        engine.m_currentGeneralTable = table;
        engine.ClearGeneralStatementNodes();
    }
    // Interprets one statement and returns the engine's own lists, not a copy. A reference kept
    // from an earlier call therefore shows the results of the latest statement, and must be
    // checked before the next Run. The match counts are emptied here so that they describe this
    // statement alone.
    const InterpreterLists& Run(const std::string& statement,
                                const std::string& time = "2024-01-02 03:04:05") {
        InterpreterLists& lists = engine.interpreter.m_general;
        lists.matchCounts.clear();
        // Without a space, as in a statement cut after its first word, find gives npos and the
        // whole text becomes the verb.
        const std::string verb = statement.substr(0, statement.find(' '));
        // The 4 is the table's column count. The interpreter hands the statement text back
        // unchanged, which is checked on every call.
        EXPECT_EQ(InterpretStatement(engine, statement, verb, 4, index++, time), statement);
        return lists;
    }
    // Joins the live rows into one flat list, four texts per row. Deleted rows are left out, and a
    // NULL cell appears as the text NULL.
    Strings Rows() const {
        Strings out;
        for (const StoredRow* r : engine.interpreter.m_generalRows.LiveRows()) {
            for (const sql::Cell& c : r->cells) out.push_back(c.text);
        }
        return out;
    }
};

TEST(Interpreter, ReplaysInsertUpdateDeleteAgainstTheCurrentRows) {
    GeneralWalk w;
    const InterpreterLists& l =
        w.Run("CREATE TABLE items (id int auto_increment primary key, name varchar(20))");
    // CREATE counts as one match but leaves no node.
    EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{1}));
    EXPECT_TRUE(w.engine.m_generalStatements.Empty());

    w.Run(
        "INSERT INTO items (name, price) VALUES ('Apple', 1.5), ('b''c', NULL), ('Back\\\\slash', "
        "'2')");
    // Missing ids are generated, and prices take the column's two decimals, so 1.5 gives 1.50 and
    // the string '2' gives 2.00. The doubled quote becomes one. The four backslashes in the source
    // are two in the SQL and one in the stored value.
    EXPECT_EQ(l.affectedValues, (Strings{"1", "Apple", "1.50", "n/a", "2", "b'c", "NULL", "n/a",
                                         "3", "Back\\slash", "2.00", "n/a"}));
    // Index 6 is the price of the second row: four values of the first row, then two columns. The
    // flag is what tells a real NULL from a string with that text.
    EXPECT_EQ(l.affectedNulls[6], 1);
    // An INSERT adds a count of 1 per row, while UPDATE and DELETE give one count for the whole
    // statement.
    EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(w.engine.m_generalStatements.Size(), 1u);

    // An explicit id moves the counter past it.
    w.Run("insert into items values (10, 'ten', 10, NULL)");
    w.Run("insert into items (name) values ('eleven')");
    EXPECT_EQ(l.affectedValues, (Strings{"11", "eleven", "NULL", "n/a"}));

    // Values keep their case; comparison ignores it. Later statements see the
    // rows as earlier ones left them.
    w.Run("UPDATE items SET price = price + 1, name = concat(name, '!') WHERE name = 'APPLE'");
    // affectedValues holds the rows as they were before the change and newValues the same rows
    // after it, in the same order.
    EXPECT_EQ(l.affectedValues, (Strings{"1", "Apple", "1.50", "n/a"}));
    EXPECT_EQ(l.newValues, (Strings{"1", "Apple!", "2.50", "n/a"}));
    EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{1}));
    w.Run("update items set price = price * 2 where id = 1");
    EXPECT_EQ(l.affectedValues, (Strings{"1", "Apple!", "2.50", "n/a"}));
    EXPECT_EQ(l.newValues, (Strings{"1", "Apple!", "5.00", "n/a"}));

    // DELETE removes its rows: a later statement no longer finds them.
    w.Run("delete from items where price is null or id >= 10 and name like 'e%'");
    // AND binds tighter than OR, so the condition is a NULL price, or an id from 10 on with a name
    // in e. Rows 2 and 11 have no price and match. Row 10, "ten", has a price and the wrong
    // letter, so it stays.
    EXPECT_EQ(l.affectedValues,
              (Strings{"2", "b'c", "NULL", "n/a", "11", "eleven", "NULL", "n/a"}));
    EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{2}));
    const std::size_t nodes = w.engine.m_generalStatements.Size();
    w.Run("delete from items where id = 2");
    // A statement that finds nothing still gives a count of 0. An empty list means that it was not
    // understood.
    EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(l.affectedValues.empty());
    EXPECT_EQ(w.engine.m_generalStatements.Size(), nodes);  // no values, no node

    w.Run("UPDATE items SET note = NULL");
    // Rows 1, 3 and 10 are left, and an UPDATE without WHERE changes them all.
    EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(w.Rows(), (Strings{"1", "Apple!", "5.00", "NULL", "3", "Back\\slash", "2.00", "NULL",
                                 "10", "ten", "10.00", "NULL"}));

    // A walk starts from an empty table when the caller clears the nodes.
    w.engine.ClearGeneralStatementNodes();
    w.Run("update items set name = 'x'");
    EXPECT_EQ(l.matchCounts, (std::vector<std::int32_t>{0}));
    EXPECT_TRUE(w.Rows().empty());
}

// Each table's walk numbers its generated ids from the caller's start value:
// walking a second table after the first does not go on from the first's ids.
TEST(Interpreter, EachWalkStartsItsOwnAutoIncrementCounter) {
    GeneralWalk w;
    const InterpreterLists& l = w.Run("insert into items (name) values ('a'), ('b'), ('c')");
    // Index 8 is the id of the third row, after two rows of four values.
    EXPECT_EQ(l.affectedValues[8], "3");

    auto other = std::make_unique<GeneralLogInfo>(*w.table);
    other->tableName = "others";
    // The pointer is taken before the table moves into app. From here on the engine works on the
    // copy, while w.table still points to the first table.
    w.engine.m_currentGeneralTable = other.get();
    w.app.generalTables.push_back(std::move(other));
    w.engine.ClearGeneralStatementNodes();
    w.Run("insert into others (name) values ('x')");
    // Without the fresh start this id would be 4.
    EXPECT_EQ(l.affectedValues, (Strings{"1", "x", "NULL", "n/a"}));

    // A caller that knows where the table's counter stood starts from there.
    w.engine.ClearGeneralStatementNodes();
    // This has to follow the clearing, which sets the counter back. The value is the last id used,
    // so the next row gets 42, and the CREATE in between must not reset it.
    w.engine.interpreter.m_autoIncrement = 41;
    w.Run("create table others (id int auto_increment primary key, name varchar(20))");
    w.Run("insert into others (name) values ('y')");
    EXPECT_EQ(l.affectedValues, (Strings{"42", "y", "NULL", "n/a"}));
}

TEST(Interpreter, OrderByLimitAndDefaults) {
    GeneralWalk w;
    w.Run("insert into items (name, price) values ('c', 3), ('a', 1), ('b', 2), ('d', NULL)");
    const InterpreterLists& l = w.Run("delete from items order by price desc limit 2");
    // NULL sorts below every number, so in descending order "d" comes last and the limit takes
    // prices 3 and 2. The rows are listed in the sorted order, not in that of their ids.
    EXPECT_EQ(l.affectedValues, (Strings{"1", "c", "3.00", "n/a", "3", "b", "2.00", "n/a"}));
    w.Run("update items set note = default, name = upper(name) order by price limit 1");
    // In ascending order the NULL price comes first, so of the two rows left "d" is changed and
    // not "a".
    EXPECT_EQ(l.newValues, (Strings{"4", "D", "NULL", "n/a"}));
    w.Run("insert into items set name = 'set form', note = DEFAULT");
    // The id is 5 although earlier rows were deleted: freed ids are not given out again.
    EXPECT_EQ(l.affectedValues, (Strings{"5", "set form", "NULL", "n/a"}));
}

TEST(Interpreter, StatementsItCannotEvaluateAreReportedOnceAndChangeNothing) {
    GeneralWalk w;
    w.Run("insert into items (name) values ('a')");
    // A copy of the texts, since the row store itself goes on changing if a statement wrongly
    // takes effect.
    const Strings before = w.Rows();
    const char* statements[] = {
        "update items set name = (select max(name) from other)",
        "update items, other set items.name = other.name",
        "delete items from items join other on items.id = other.id",
        "insert into items select * from other",
        "insert into items (name) values ('z') on duplicate key update name = 'y'",
        "update items set name = 'q' where nosuch = 1",
        "update items set name = 'q' where name = 'a' limit",
        "insert into items (name) values ('unterminated)",
        "replace into items (id, name) values (1, 'b')",
        "truncate table items",
        // The server refuses a literal that no double can hold.
        "insert into items (name, price) values ('big', 1e999)",
        "update items set price = -1e400 where id = 1",
    };
    for (const char* s : statements) {
        SCOPED_TRACE(s);
        // Counted per statement, so the check below finds both a missing report and a doubled one.
        const std::size_t lines = w.frame.LogLines().size();
        const InterpreterLists& l = w.Run(s);
        EXPECT_FALSE(w.engine.interpreter.m_understood);
        EXPECT_TRUE(l.matchCounts.empty());
        EXPECT_TRUE(l.affectedValues.empty());
        EXPECT_EQ(w.Rows(), before);
        ASSERT_EQ(w.frame.LogLines().size(), lines + 1);
        EXPECT_NE(w.frame.LogLines().back().find("was not interpreted"), std::string::npos);
    }
    // Replaying the same statement again (the next detail request) adds no line.
    const std::size_t lines = w.frame.LogLines().size();
    // The insert had number 0, so the first statement of the list ran as number 1. Running it
    // under that number again is a replay and not a new statement.
    w.index = 1;
    w.Run(statements[0]);
    EXPECT_EQ(w.frame.LogLines().size(), lines);
}

TEST(Interpreter, ExportRowFollowsTheSaveSettings) {
    GeneralWalk w;
    w.Run("insert into items (name, price) values ('a', 1), ('b', 2)");
    w.Run("update items set price = 5 where id = 1");
    // After an UPDATE the export row is the changed row in its new form.
    EXPECT_EQ(w.engine.interpreter.m_exportRow, (Strings{"1", "a", "5.00", "n/a"}));
    w.engine.interpreter.m_saveFilterFlag = 1;
    w.app.saveSettings.saveTarget = 2;
    w.app.saveSettings.saveMode = 2;
    w.Run("update items set price = 6 where id = 1");
    // With the filter on and saveMode 2 the export row is the old form: the price is 5.00,
    // although the statement has just set 6.
    EXPECT_EQ(w.engine.interpreter.m_exportRow, (Strings{"1", "a", "5.00", "n/a"}));
    w.app.saveSettings.saveMode = 1;
    w.Run("update items set price = 7 where id = 1");
    // With saveMode 1 the same target exports nothing, and the row of the previous statement must
    // not be left behind.
    EXPECT_TRUE(w.engine.interpreter.m_exportRow.empty());
    w.Run("delete from items where id = 2");
    EXPECT_TRUE(w.engine.interpreter.m_exportRow.empty());
    w.engine.interpreter.m_saveFilterFlag = 0;
    w.Run("delete from items where id = 1");
    // After a DELETE the export row is the removed row. Its price of 7.00 shows that the updates
    // took effect even while nothing was exported.
    EXPECT_EQ(w.engine.interpreter.m_exportRow, (Strings{"1", "a", "7.00", "n/a"}));
}

TEST(Interpreter, ConditionKinds) {
    struct Case {
        const char* statement;
        int kind;
    };
    // The kind follows from the form of the condition. An OR of equalities is 4, but an AND inside
    // it makes 8 and a range comparison makes 9. A condition without a kind of its own, such as
    // <>, gives 0 and is still understood.
    const Case cases[] = {
        {"delete from items", 13},
        {"delete from items where id = 1", 1},
        {"delete from items where id <= 1", 2},
        {"delete from items where id >= 1", 3},
        {"delete from items where id > 1", 11},
        {"delete from items where id < 1", 12},
        {"delete from items where id = 1 or id = 2", 4},
        {"delete from items where id = 1 or id = 2 and name = 'x'", 8},
        {"delete from items where id = 1 or id >= 9", 9},
        {"delete from items where id in (1, 2)", 5},
        {"delete from items where id between 1 and 2", 6},
        {"delete from items where name like 'a%'", 10},
        {"delete from items where id <> 1", 0},
    };
    // The table stays empty, so the kind cannot depend on rows being found.
    GeneralWalk w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        w.Run(c.statement);
        EXPECT_TRUE(w.engine.interpreter.m_understood);
        EXPECT_EQ(w.engine.interpreter.m_conditionKind, c.kind);
    }
}

TEST(Interpreter, ModeChoice) {
    GeneralWalk w;
    // With the general log's flag off the statement must leave nothing in the general list.
    w.app.kindFlags[kGeneral] = 0;
    w.Run("insert into items (name) values ('a')");
    EXPECT_TRUE(w.engine.m_generalStatements.Empty());
    w.app.kindFlags[kGeneral] = 1;
    // A SELECT changes no rows and so gets no node.
    w.Run("select 1");
    EXPECT_TRUE(w.engine.m_generalStatements.Empty());
    // The verb is recognised whatever its case.
    w.Run("Insert into items (name) values ('a')");
    EXPECT_EQ(w.engine.m_generalStatements.Size(), 1u);
}

// Cut and damaged statements, as a cut log or a damaged one hands them over:
// each ends with an answer (interpreted or reported), never a crash or a hang.
TEST(Interpreter, CutAndDamagedStatementsEndCleanly) {
    const std::string samples[] = {
        "INSERT INTO items (name, price) VALUES ('O''Brien \\\\ x', 1.5), (\"q\", NULL), "
        "(concat('a', 'b'), -2e3)",
        "UPDATE items SET price = price * 2, note = 'x' WHERE (id IN (1, 2, 3) OR name LIKE 'a!%' "
        "ESCAPE '!') AND "
        "price BETWEEN 1 AND 10 ORDER BY id DESC LIMIT 2",
        "DELETE FROM items WHERE NOT (note IS NULL) AND name <> 'x' /* comment */ -- tail\n",
        "update items set name = x'414243', price = .5 where id = 0x10 or (id, name) = (1, 'a')",
    };
    GeneralWalk w;
    w.Run("insert into items (name, price) values ('a', 1), ('b', 2), ('c', 3)");
    // A fixed seed makes the damage the same on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps around by design.
    std::uint32_t seed = 99;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    for (const std::string& sample : samples) {
        // Runs every prefix, from the empty text to the whole statement. The index goes on rising,
        // so none of them counts as a replay.
        for (std::size_t cut = 0; cut <= sample.size(); ++cut) w.Run(sample.substr(0, cut));
        for (int round = 0; round < 200; ++round) {
            // Every round starts from the intact sample and overwrites up to three places with
            // arbitrary bytes, zero and non-ASCII ones included. Whether the result is understood
            // does not matter here, just that Run returns.
            std::string damaged = sample;
            for (int k = 0; k < 3; ++k)
                damaged[next() % damaged.size()] = static_cast<char>(next() >> 16);
            w.Run(damaged);
        }
    }
    // The store still holds whole rows of the table's width.
    for (const StoredRow* r : w.engine.interpreter.m_generalRows.LiveRows())
        EXPECT_EQ(r->cells.size(), 4u);
}

// Equalities and IN lists are answered from a column index; the same
// conditions written so that every row is tested must select the same rows,
// through thousands of changes (and the compaction of deleted rows).
TEST(Interpreter, IndexedLookupsSelectWhatAFullScanSelects) {
    // Both walks get the same changes. The first gets conditions an index can answer, the second
    // the same conditions turned into a negated inequality. The two forms agree for NULL as well:
    // comparing with NULL is unknown, and so is its negation, so neither selects a row.
    GeneralWalk indexed, scanned;
    std::uint32_t seed = 7;
    auto next = [&seed](std::uint32_t n) {
        // Gives a number from 0 to n - 1. The lowest bits are dropped because they repeat quickly
        // in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // Spellings that differ in case, in a trailing space or in accents. If the index key treated
    // them differently from the comparison, the two walks would drift apart.
    const char* names[] = {"'ab'", "'AB '", "'Ab'", "'x'", "NULL", "'\xC3\xA9t\xC3\xA9'", "'ETE'"};
    // 1.5, '1.50' and 15e-1 are one value written as a decimal, a string and a floating-point
    // number, and have to lead to the same rows.
    const char* prices[] = {"1.5", "'1.50'", "2", "NULL", "0.5", "15e-1"};
    // Enough deleted rows first for the store to compact itself.
    std::string bulk = "insert into items (name, price) values ('bulk', 1)";
    // One row is in the text already and the loop adds 2099, which makes 2100. Deleting the ids up
    // to 2000 leaves 100.
    for (int i = 1; i < 2100; ++i) bulk += ", ('bulk', " + std::to_string(i % 7) + ")";
    for (GeneralWalk* w : {&indexed, &scanned}) {
        w->Run(bulk);
        w->Run("update items set note = 'i' where id = 5");  // builds the id index
        w->Run("delete from items where id <= 2000");
    }
    // This is the size of the storage and not the count of live rows, so 100 proves that the
    // deleted rows were really removed. The id index was built before that and has to stay right
    // afterwards.
    ASSERT_EQ(indexed.engine.interpreter.m_generalRows.rows.size(), 100u);
    for (int step = 0; step < 1500; ++step) {
        std::string a, b;
        // Of ten values five insert, two update by name, one updates by price and two delete, so
        // the table keeps growing.
        const std::uint32_t kind = next(10);
        const std::string name = names[next(7)];
        const std::string price = prices[next(6)];
        if (kind < 5) {
            a = b = "insert into items (name, price) values (" + name + ", " + price + "), (" +
                    names[next(7)] + ", 1)";
        } else if (kind < 7) {
            a = "update items set price = price + 1 where name = " + name;
            b = "update items set price = price + 1 where not (name <> " + name + ")";
        } else if (kind < 8) {
            // The added id condition has to be tested on the rows that the price lookup found.
            a = "update items set name = 'moved' where price = " + price + " and id > 10";
            b = "update items set name = 'moved' where not (price <> " + price + ") and id > 10";
        } else {
            const std::string x = std::to_string(next(step + 1) + 1),
                              y = std::to_string(next(step + 1) + 1);
            a = "delete from items where id in (" + x + ", " + y + ")";
            // By De Morgan's rule, id in (x, y) is the same as not (id <> x and id <> y).
            b = "delete from items where not (id <> " + x + " and id <> " + y + ")";
        }
        SCOPED_TRACE(a);
        const InterpreterLists& la = indexed.Run(a);
        const InterpreterLists& lb = scanned.Run(b);
        // These are ASSERTs because after one difference the tables no longer match, and all later
        // steps would fail as well. The trace names the statement.
        ASSERT_TRUE(indexed.engine.interpreter.m_understood)
            << indexed.engine.interpreter.m_problem;
        ASSERT_EQ(la.matchCounts, lb.matchCounts);
        ASSERT_EQ(la.affectedValues, lb.affectedValues);
        ASSERT_EQ(la.newValues, lb.newValues);
    }
    EXPECT_EQ(indexed.Rows(), scanned.Rows());
    // Without an index the test would have compared one full scan with another.
    EXPECT_FALSE(indexed.engine.interpreter.m_generalRows.indexes.empty());
}

// Binary-log mode: a table of a statement-based binary log.
struct BinlogWalk {
    AppState app;
    CLogEngine engine{app};
    BinLogInfo* table = nullptr;
    std::int32_t index = 0;

    // Builds the table from a parsed CREATE TABLE, so column names, types and flags come from the
    // statement itself.
    explicit BinlogWalk(const sql::CreateTableStatement& create) {
        auto t = std::make_unique<BinLogInfo>();
        t->logFormat = "STATEMENT";
        t->tableName = create.table.table;
        for (const sql::ColumnDefinition& d : create.columns) {
            BinColumnInfo& c = t->AppendColumn();
            c.name = d.name;
            const sql::ColumnType type = sql::ParseColumnType(d.typeText, d.lengthText);
            c.typeText = type.name;
            // A negative length or scale becomes 0 first: -1 converted straight to 16 unsigned
            // bits would be 65535.
            c.length = static_cast<std::uint16_t>(std::max(0, type.length));
            c.scale = static_cast<std::uint16_t>(std::max(0, type.scale));
            c.autoIncrement = d.autoIncrement ? 1 : 0;
            c.nullText = d.notNull ? "NOT NULL" : "NULL";
            // The list holds addresses, so a column must stay where it is while further ones are
            // appended.
            t->columns.push_back(&c);
        }
        table = t.get();
        app.binaryTables.push_back(std::move(t));
        app.kindFlags[kBinary] = 1;
        engine.m_currentBinlogTable = table;
    }
    void Run(const std::string& statement, const std::string& time) {
        engine.interpreter.m_binlog.matchCounts.clear();
        InterpretStatement(engine, statement, "", static_cast<std::int32_t>(table->columns.size()),
                           index++, time);
    }
};

// The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
// After a failed parse the statement comes back as far as it was filled.
sql::CreateTableStatement Create(const std::string& text) {
    sql::CreateTableStatement c;
    std::string error;
    EXPECT_TRUE(sql::ParseCreateTable(text, c, error)) << error;
    return c;
}

TEST(Interpreter, BinlogModeKeepsItsOwnLists) {
    BinlogWalk w(
        Create("create table t (id int not null auto_increment primary key, v varchar(5))"));
    w.Run("create table t (id int not null auto_increment primary key, v varchar(5))",
          "2024-01-01  10:00:00");
    EXPECT_TRUE(w.engine.m_binlogStatements.Empty());
    w.engine.interpreter.m_insertId = 7;  // the INTVAR event before the statement
    w.Run("insert into t (v) values ('a'), ('b')", "2024-01-01  10:00:01");
    const InterpreterLists& l = w.engine.interpreter.m_binlog;
    // The first row takes the id announced by the log, 7, and the second goes on with 8.
    EXPECT_EQ(l.affectedValues, (Strings{"7", "a", "8", "b"}));
    // The announced id is used up by one INSERT. If it stayed, the next statement would start at 7
    // again.
    EXPECT_EQ(w.engine.interpreter.m_insertId, 0);
    // The two spaces of the log's time are reduced to one, and the CREATE before has left no
    // entry.
    EXPECT_EQ(w.engine.interpreter.m_statementTimes, (Strings{"2024-01-01 10:00:01"}));
    EXPECT_EQ(w.engine.interpreter.m_rowGroupMarkers, (std::vector<std::int32_t>{0}));
    w.Run("insert into t (v) values ('c')", "2024-01-01  10:00:02");
    // No id was announced this time, so the counter goes on from 8.
    EXPECT_EQ(l.affectedValues, (Strings{"9", "c"}));
    w.Run("select 1", "2024-01-01  10:00:03");
    w.Run("delete from t where v in ('a', 'C')", "2024-01-01  10:00:04");
    // 'C' finds the row "c", so this mode ignores case as well.
    EXPECT_EQ(l.affectedValues, (Strings{"7", "a", "9", "c"}));
    // Every statement but CREATE leaves a node, an empty one too.
    EXPECT_EQ(w.engine.m_binlogStatements.Size(), 4u);
    EXPECT_EQ(w.engine.interpreter.m_verbs, (Strings{"create", "insert", "insert", "delete"}));
    EXPECT_EQ(w.engine.interpreter.m_statementTexts.size(), 4u);
    // Nodes 0 and 1 are the inserts, 2 is the SELECT and 3 the DELETE.
    EXPECT_TRUE(w.engine.m_binlogStatements[2].first.empty());
}

// Statement texts of a genuine statement-based binary log (MySQL 5.5.24), as
// mariadb-binlog printed them: `productos` is dropped, created, filled by
// three multi-row INSERTs, then changed by 281 UPDATEs, each naming one row
// by its primary key (Código) and its sublinea.
TEST(Interpreter, ReplaysAGenuineStatementBasedBinaryLog) {
    const std::string file = std::string(QUANDREL_FIXTURES_DIR) +
                             "/binlog/mysql-5.5.24-win-statement/mysql-bin.000008.decoded.txt";
    std::ifstream in(file);
    if (!in) GTEST_SKIP() << "fixture " << file << " is absent";
    struct Event {
        std::string time, text;
    };
    std::vector<Event> events;
    std::string line, time, text;
    bool inStatement = false;
    // Reads the dump with one flag. Outside a statement it keeps the latest event time and waits
    // for SET TIMESTAMP; after that the lines are statement text up to the delimiter.
    while (std::getline(in, line)) {
        if (inStatement) {
            // The delimiter has to be the whole line. It also ends other lines, which must not
            // close a statement.
            if (line == "/*!*/;") {
                events.push_back({time, text});
                inStatement = false;
            } else {
                // A statement of several lines is joined with line breaks between them and none in
                // front.
                text += (text.empty() ? "" : "\n") + line;
            }
            continue;
        }
        // The length check covers the fixed positions read below, up to index 15. An hour under
        // ten is padded with a space, so " 9:58:20" becomes "09:58:20".
        if (line.size() > 16 && line[0] == '#' && line[7] == ' ' &&
            line.find("server id") != std::string::npos) {
            // "#140520 11:58:20 server id 1 ..." -> "2014-05-20 11:58:20"
            time = "20" + line.substr(1, 2) + "-" + line.substr(3, 2) + "-" + line.substr(5, 2) +
                   " " + (line[8] == ' ' ? "0" : line.substr(8, 1)) + line.substr(9, 7);
        } else if (line.rfind("SET TIMESTAMP=", 0) == 0) {
            inStatement = true;
            text.clear();
        }
    }
    // Guards against a dump that was read wrongly, for which the loop below would have little or
    // nothing to check.
    ASSERT_GT(events.size(), 300u);

    std::unique_ptr<BinlogWalk> walk;
    int rows = 0, updates = 0, found = 0;
    for (const Event& e : events) {
        const sql::StatementHead h = sql::ReadStatementHead(e.text);
        if (h.table.table != "productos") continue;
        if (h.kind == sql::StatementKind::CreateTable)
            walk = std::make_unique<BinlogWalk>(Create(e.text));
        // Statements on the table before its CREATE, such as the DROP, have no walk to run in.
        if (!walk) continue;
        walk->Run(e.text, e.time);
        if (!walk->engine.interpreter.m_understood) {
            // A statement that is not understood is recorded and the replay goes on, so one run
            // shows all of them.
            ADD_FAILURE() << e.text.substr(0, 200) << ": " << walk->engine.interpreter.m_problem;
            continue;
        }
        const InterpreterLists& l = walk->engine.interpreter.m_binlog;
        // An INSERT gives one count per row, so the length of the list is the number of rows
        // added.
        if (h.kind == sql::StatementKind::Insert) rows += static_cast<int>(l.matchCounts.size());
        if (h.kind == sql::StatementKind::Update) {
            ++updates;
            ASSERT_EQ(l.matchCounts.size(), 1u);
            found += l.matchCounts[0];
            // The new image is the old one with the SET values: the key stays.
            ASSERT_EQ(l.newValues.size(), l.affectedValues.size());
            // Without a match both lists are empty and index 3 would lie outside them.
            if (l.matchCounts[0] == 1) {
                EXPECT_EQ(l.newValues[3], l.affectedValues[3]);
            }
        }
    }
    // The lines below use the walk, so its absence has to end the test here.
    ASSERT_TRUE(walk) << "no CREATE TABLE `productos` in " << file;
    EXPECT_EQ(updates, 281);
    EXPECT_EQ(found, updates);  // every UPDATE found the one row its key names
    // The UPDATEs neither add nor remove rows, so the live rows must equal the inserted ones.
    EXPECT_EQ(walk->engine.interpreter.m_binlogRows.LiveRows().size(),
              static_cast<std::size_t>(rows));
}

}  // namespace
