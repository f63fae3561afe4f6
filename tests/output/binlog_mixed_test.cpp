// A binary log that mixes statements and rows events for one table (and a
// rows event of several rows): each transaction is read in its own format,
// list ids run in list order, a click shows the row clicked, and the save
// writes every row and replayable statements.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "../binlog/binlog_test_util.h"
#include "../binlog/event_builder.h"
#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "output/output_rows.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "python_reader.h"
#include "recorded_jobs.h"

namespace {

using namespace binlog_test;
using Strings = std::vector<std::string>;

// One optional field of a table map event: a type byte, the length of the value, then the value
// itself. MixedLog uses it to put the column names into the log.
std::string Field(int type, const std::string& value) {
    return std::string(1, static_cast<char>(type)) + Packed(value.size()) + value;
}

// One row image as the log stores it. The first byte is the NULL bitmap, one bit per column from
// the lowest up, so 0x04 marks the third column, note. A NULL column adds no bytes after that:
// Row(2, "pear", nullptr) is 04, four bytes of id, the length 4 and "pear". The one-byte lengths
// suit these columns because their declared maximum of 20 is below 256.
std::string Row(int id, const std::string& name, const char* note) {
    std::string r(1, note == nullptr ? '\x04' : '\0');
    r += LE(static_cast<std::uint64_t>(id), 4) + LE(name.size(), 1) + name;
    if (note != nullptr) r += LE(std::strlen(note), 1) + note;
    return r;
}

// Builds and scans a small log of one table, shop.t, then runs the three jobs a user can start on
// it: List, Click on a listed row, and Save. The jobs share the engine and application state in
// `t`, so the order of calls matters: Click takes an id that the last List gave out.
struct MixedLog : RecordedJobs<TestEngine> {

    // Seven list rows come out of this log, with ids in log order: 0 create, 1 and 2 the two rows
    // of the first rows event, 3 the insert statement, 4 the update statement, 5 the deleted row,
    // 6 the updated row. A new or moved event shifts the ids and the saved rows that the tests
    // name.
    MixedLog() {
        LogBuilder log("5.7.30");
        const std::vector<BuiltColumn> columns = {{kTypeLong, "", false},
                                                  {kTypeVarchar, std::string("\x14\x00", 2), true},
                                                  {kTypeVarchar, std::string("\x14\x00", 2), true}};
        const std::string meta =
            Field(4, Packed(2) + "id" + Packed(4) + "name" + Packed(4) + "note") + Field(8, Packed(0));
        log.Query("shop", "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), note VARCHAR(20))", 1709800000);
        // Each rows event is preceded by its own table map with the same table id, 7, which tells
        // how to decode the columns of the rows.
        log.TableMap(7, "shop", "t", columns, meta);
        log.Rows(kWriteRowsEvent, 7, 3, Row(1, "apple", "ok") + Row(2, "pear", nullptr), 1709800001);
        log.Query("shop", "INSERT INTO t VALUES (3, 'Plum', 'it''s')", 1709800002);
        log.Query("shop", "UPDATE t SET note = 'X' WHERE id = 3", 1709800003);
        log.TableMap(7, "shop", "t", columns, meta);
        log.Rows(kDeleteRowsEvent, 7, 3, Row(1, "apple", "ok"), 1709800004);
        log.TableMap(7, "shop", "t", columns, meta);
        // An update event stores the image before the change first and the one after it second.
        // The click and the save show them the other way round.
        log.Rows(kUpdateRowsEvent, 7, 3, Row(2, "pear", nullptr) + Row(2, "pear", "ripe"), 1709800005);
        const fs::path path = t.workFolder / "logs" / "mysql-bin.000001";
        fs::create_directories(path.parent_path());
        // An EXPECT rather than an ASSERT, since the fatal form returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(log.Write(path));
        ScanBinaryLogs(*t.engine, path);
        t.app.binaryTablesFlag = 1;
    }
    // Drops the rows of the previous listing first, so that an index into `listed` is also the id
    // of that row.
    void List() {
        listed.clear();
        t.app.kindFlags = {0, 1, 0};
        Run([](CRecoverThread& job) {
            job.databaseName = "shop";
            job.tableName = "t";
        });
    }
    // Returns the rows the click put on show: one for an insert or a delete, two for an update,
    // the new values before the old ones.
    std::vector<Strings> Click(int id) {
        shown.clear();
        Run([id](CRecoverThread& job) {
            job.rowDetailRequest = 1;
            job.recordId = id;
        });
        return shown;
    }
    // Saves the table as CSV and reads the file back through Python. Mode 1 gives a header and
    // plain column values; mode 2 gives one line per transaction with the verb in the first field
    // and a statement in the fifth. The result is empty when no Python is found, so callers check
    // for Python before they compare.
    output_test::Rows Save(std::uint8_t mode) {
        SaveSettings& s = t.app.saveSettings;
        // Starts from default settings, so nothing carries over from an earlier save. `s` refers
        // to the application's own settings, which is why binaryFolder can be read from it once
        // the job has run.
        s = SaveSettings{};
        s.saveTarget = 2;
        s.saveMode = mode;
        s.insertFilter = s.deleteFilter = s.updateFilter = 1;
        s.destinationFolder = t.workFolder / "saved";
        t.app.kindFlags = {0, 1, 0};
        t.app.selections[kBinary] = {{"t", "shop"}};
        t.app.saveRequested = 1;
        Run([](CRecoverThread&) {});
        std::string why;
        const std::string python = output_test::FindPython("csv", why);
        if (python.empty()) return {};
        auto back = output_test::ReadCsv(python, (s.binaryFolder / "shop" / "t_0.csv").string());
        EXPECT_TRUE(back.ok) << back.error;
        for (auto& row : back.rows) row.pop_back();  // the trailing comma's empty field
        return back.rows;
    }
};

TEST(BinlogMixed, EachTransactionIsReadInItsOwnFormat) {
    MixedLog m;
    m.List();
    ASSERT_EQ(m.listed.size(), 7u) << ::testing::PrintToString(m.t.LogLines());
    // Two of the three inserts come from a single rows event; the third is a logged statement.
    const Strings verbs = {"create", "insert", "insert", "insert", "update", "delete", "update"};
    for (std::size_t i = 0; i < verbs.size(); ++i) {
        EXPECT_EQ(m.listed[i].transactionName, verbs[i]) << i;
        EXPECT_EQ(m.listed[i].recordId, std::to_string(i));
    }
    EXPECT_EQ(m.listed[3].query, "INSERT INTO t VALUES (3, 'Plum', 'it''s')");

    // The second row of the first rows event is the one shown.
    EXPECT_EQ(m.Click(2), (std::vector<Strings>{{"2", "pear", "NULL"}}));
    // Ids 1 and 2 point into the same event, so the row within the event has to be remembered, not
    // just the event's place in the log.
    EXPECT_EQ(m.Click(1), (std::vector<Strings>{{"1", "apple", "ok"}}));
    // A statement's rows, from the statements before it.
    EXPECT_EQ(m.Click(4), (std::vector<Strings>{{"3", "Plum", "X"}, {"3", "Plum", "it's"}}));
    // Here both images come straight from the event. For id 4 the statement names only note, so id
    // and name had to come from the insert at id 3.
    EXPECT_EQ(m.Click(6), (std::vector<Strings>{{"2", "pear", "ripe"}, {"2", "pear", "NULL"}}));

    std::string why;
    // Skipping only at this point lets the list and click checks above run on machines without
    // Python.
    if (output_test::FindPython("csv", why).empty()) GTEST_SKIP() << why;
    // The header and eight rows: one for each insert and delete, two for each update, the new
    // values first. The create statement has no row and leaves no line.
    EXPECT_EQ(m.Save(1), (output_test::Rows{{"id", "name", "note"},
                                            {"1", "apple", "ok"},
                                            {"2", "pear", "NULL"},
                                            {"3", "Plum", "it's"},
                                            {"3", "Plum", "X"},
                                            {"3", "Plum", "it's"},
                                            {"1", "apple", "ok"},
                                            {"2", "pear", "ripe"},
                                            {"2", "pear", "NULL"}}));
    // Ten lines: the header, one for each of the seven transactions, and one more after each of
    // the two updates for the previous value. The first insert is therefore at index 2 and the
    // delete at index 7.
    const output_test::Rows lt = m.Save(2);
    ASSERT_EQ(lt.size(), 10u);
    EXPECT_EQ(lt[2][4], "insert into `t`( `id` , `name` , `note` )  values  ( 1 , 'apple' , 'ok' ) ");
    EXPECT_EQ(lt[3][4], "insert into `t`( `id` , `name` , `note` )  values  ( 2 , 'pear' , NULL ) ");
    EXPECT_EQ(lt[6][0], "PREVIOUS VALUE");
    EXPECT_EQ(lt[7][0], "delete");
    // The WHERE names the primary key alone, though the event logged the whole row.
    EXPECT_EQ(lt[7][4], "delete from `t` where `id` = 1 ; ");
    EXPECT_EQ(lt[9][0], "PREVIOUS VALUE");
    // A previous value is written as an insert of the old row, which here also shows a NULL
    // written without quotes.
    EXPECT_EQ(lt[9][4], "insert into `t`( `id` , `name` , `note` )  values  ( 2 , 'pear' , NULL ) ");
    EXPECT_EQ(m.t.Failures(), 0) << ::testing::PrintToString(m.t.LogLines());

    // After the save freed the tables, a click still shows the listed row.
    EXPECT_EQ(m.Click(2), (std::vector<Strings>{{"2", "pear", "NULL"}}));
}

// A log cut inside a statement after the scan: the statements before it are
// listed whole, the one cut is said to be cut short with what was read.
TEST(BinlogMixed, AStatementCutShortIsSaidToBeAndTheOnesBeforeItStayWhole) {
    // The constructor has already scanned the complete log. The file is cut only afterwards, so
    // the listing meets a statement shorter than the scan found it.
    MixedLog m;
    const fs::path path = m.t.workFolder / "logs" / "mysql-bin.000001";
    std::string bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    const std::string update = "UPDATE t SET note = 'X' WHERE id = 3";
    const std::size_t at = bytes.find(update);
    ASSERT_NE(at, std::string::npos);
    // Keeps ten bytes of the statement, "UPDATE t S", and drops the rest of the file, including
    // the rows events after it.
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes.substr(0, at + 10)));
    m.List();
    // At least five: the create, the two rows, the insert and the cut update. What becomes of the
    // events beyond the cut is left open.
    ASSERT_GE(m.listed.size(), 5u) << ::testing::PrintToString(m.t.LogLines());
    EXPECT_EQ(m.listed[3].query, "INSERT INTO t VALUES (3, 'Plum', 'it''s')");
    EXPECT_EQ(m.listed[4].query, update.substr(0, 10));
    // The offset is that of the statement's text in the file, not of its event, and the sizes read
    // "10 of 36 bytes".
    const std::string said = platform::Format("at offset %zu is cut short (10 of %zu bytes)", at,
                                              update.size());
    const auto lines = m.t.LogLines();
    // The log line may hold more than this text, so a match anywhere in it counts.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(said) != std::string::npos;
    })) << ::testing::PrintToString(lines);
}

// Rows of one table whose texts change size from row to row and event to
// event: a text past 64 KiB, texts longer and shorter than a string holds in
// itself, NULL after a text, and a Windows-1252 byte. Every row a walk hands
// on carries its own values and statement, whatever the rows before it held,
// and the list shows the Windows-1252 text as UTF-8.
TEST(BinlogMixed, RowsOfChangingSizesKeepTheirOwnValues) {
    TestEngine t;
    const std::string big(100 * 1024, 'b');
    const std::string longer(40, 'l');
    // In Windows-1252 the byte 0xE9 is an accented e. Alone at the end of a text it is not valid
    // UTF-8, so it has to be converted for display.
    const std::string latin = "caf\xE9";
    // Here the nullable column is the second, so its NULL bit is 0x02. The length takes three
    // bytes, matching the "\x03" given for the column below; the 102400 bytes of `big` would not
    // fit in two.
    auto row = [](int id, const std::string* body) {
        std::string r(1, body == nullptr ? '\x02' : '\0');
        r += LE(static_cast<std::uint64_t>(id), 4);
        if (body != nullptr) r += LE(body->size(), 3) + *body;
        return r;
    };
    LogBuilder log("5.7.30");
    const std::vector<BuiltColumn> columns = {{kTypeLong, "", false}, {kTypeBlob, "\x03", true}};
    // Unlike MixedLog, the table maps here are given no column names, so this statement is the
    // only place in the log where `id` and `body` are named.
    log.Query("shop", "CREATE TABLE notes (id INT PRIMARY KEY, body MEDIUMTEXT)", 1709800000);
    log.TableMap(9, "shop", "notes", columns);
    log.Rows(kWriteRowsEvent, 9, 2, row(1, &big) + row(2, &longer) + row(3, nullptr), 1709800001);
    log.TableMap(9, "shop", "notes", columns);
    // The text shrinks from 40 bytes to 4 within one event, so bytes left over from the longer
    // value would show up in the new one.
    log.Rows(kUpdateRowsEvent, 9, 2, row(2, &longer) + row(2, &latin), 1709800002);
    log.TableMap(9, "shop", "notes", columns);
    log.Rows(kDeleteRowsEvent, 9, 2, row(1, &big), 1709800003);
    log.TableMap(9, "shop", "notes", columns);
    log.Rows(kWriteRowsEvent, 9, 2, row(4, &latin) + row(5, &big) + row(6, &longer), 1709800004);
    const fs::path path = t.workFolder / "logs" / "mysql-bin.000001";
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(log.Write(path));
    ScanBinaryLogs(*t.engine, path);
    t.app.binaryTablesFlag = 1;
    // The walk below takes its table by index, 0, so the columns of shop.notes have to be loaded
    // before it.
    ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "shop", "notes"));

    const std::string insert = "insert into `notes`( `id` , `body` )  values  ( ";
    struct Expected {
        std::string verb;
        Strings after, before;  // "<null>" for NULL
        std::string statement;
    };
    const std::string utf8 = "caf\xC3\xA9";
    // One entry per transaction handed on, in log order; an event of three rows makes three. The
    // cells keep the log's raw bytes, `latin`, while the statements are compared as displayed,
    // with the UTF-8 form.
    const std::vector<Expected> expected = {
        {"create", {}, {}, "CREATE TABLE notes (id INT PRIMARY KEY, body MEDIUMTEXT)"},
        {"insert", {"1", big}, {}, insert + "1 , '" + big + "' ) "},
        {"insert", {"2", longer}, {}, insert + "2 , '" + longer + "' ) "},
        {"insert", {"3", "<null>"}, {}, insert + "3 , NULL ) "},
        {"update",
         {"2", latin},
         {"2", longer},
         "update `notes` set `body` = '" + utf8 + "' where `id` = 2 ; "},
        {"delete", {"1", big}, {}, "delete from `notes` where `id` = 1 ; "},
        {"insert", {"4", latin}, {}, insert + "4 , '" + utf8 + "' ) "},
        {"insert", {"5", big}, {}, insert + "5 , '" + big + "' ) "},
        {"insert", {"6", longer}, {}, insert + "6 , '" + longer + "' ) "},
    };
    // The marker keeps a NULL cell apart from an empty text.
    auto texts = [](const output::OutputRow& r) {
        Strings out;
        for (const auto& cell : r.cells) out.push_back(cell.IsNull() ? "<null>" : cell.text);
        return out;
    };
    // Twice: the second walk starts on what the first left behind; and once
    // more after the listing, which reads the statements alone.
    const auto walkRows = [&]() {
        // Counts the transactions handed on, so that a walk that ends early fails the check after
        // it.
        std::size_t i = 0;
        ASSERT_TRUE(output::WalkBinlogTable(
            *t.engine, 0, output::WalkDepth::kRows, output::TransactionFilter{},
            [&](const output::OutputTable&, const output::OutputTransaction& tr) {
                // Surplus transactions are counted but not compared, which keeps the index within
                // `expected` and lets the final count report how many there were.
                if (i >= expected.size()) return ++i, true;
                const Expected& e = expected[i++];
                EXPECT_EQ(tr.verb, e.verb) << i;
                // Comparing the first row is enough, as each row of an event arrives as a
                // transaction of its own. The create has none and compares as empty.
                EXPECT_EQ(tr.rows.empty() ? Strings{} : texts(tr.rows[0]), e.after) << i;
                EXPECT_EQ(tr.before.empty() ? Strings{} : texts(tr.before[0]), e.before) << i;
                EXPECT_EQ(platform::DisplayText(tr.statement), e.statement) << i;
                return true;
            }));
        EXPECT_EQ(i, expected.size());
    };
    for (int walk = 0; walk < 2; ++walk) {
        SCOPED_TRACE(walk);
        walkRows();
    }

    // The list shows the same statements.
    std::vector<StructQueryListAll> listed;
    t.frame.onSend = [&](unsigned message) {
        if (message == UWM_ADD_LIST_ROW)
            listed.insert(listed.end(), t.app.resultList.begin(), t.app.resultList.end());
    };
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    CRecoverThread job(t.app, *t.engine, services, dialogs);
    job.mainWindow = &t.frame;
    job.databaseName = "shop";
    job.tableName = "notes";
    t.app.kindFlags = {0, 1, 0};
    job.Run();
    // Fatal on a mismatch, because the loop below indexes `expected` by the position in the list.
    ASSERT_EQ(listed.size(), expected.size()) << ::testing::PrintToString(t.LogLines());
    for (std::size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i].query, expected[i].statement) << i;
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    {
        SCOPED_TRACE("after the listing");
        // The engine's pointer to the current table is reset before the list of tables is emptied,
        // so it does not outlive the entry it refers to. Loading the columns again then makes
        // shop.notes table 0 for the walk.
        t.engine->m_currentBinlogTable = nullptr;
        t.app.binaryTables.clear();
        ASSERT_TRUE(LoadBinlogTableColumns(*t.engine, "shop", "notes"));
        walkRows();
    }
}

}  // namespace

// Statements of two tables, of sizes around the pieces the walk reads the log
// in (past 64 KiB, about the 32 KiB read after a jump, a few bytes), side by
// side and far apart: each table, listed in any order, lists its own
// statements whole.
TEST(BinlogMixed, StatementsOfEverySizeAndPlaceAreListedWhole) {
    // `pad` counts only the filler; the statement around it adds about 28 bytes. The entry of
    // 32760 thus makes a statement of 32789 bytes, just over 32 KiB.
    struct Logged {
        const char* table;
        std::size_t pad;
    };
    const Logged logged[] = {{"a", 10},    {"a", 5000}, {"b", 40000}, {"a", 9000},  {"b", 10},
                             {"a", 70000}, {"a", 20},   {"b", 3000},  {"a", 60000}, {"b", 66000},
                             {"a", 30},    {"b", 8200}, {"a", 8100},  {"b", 32760}, {"a", 33000},
                             {"b", 31000}, {"a", 10}};
    RecordedJobs<TestEngine> m;
    LogBuilder log("5.7.30");
    std::map<std::string, Strings> expected;
    // Both creates come before any insert, so each table's list has to begin with its own create.
    for (const char* table : {"a", "b"}) {
        const std::string create = std::string("CREATE TABLE ") + table + " (id INT, v LONGTEXT)";
        log.Query("shop", create, 1709800000);
        expected[table].push_back(create);
    }
    int id = 0;
    for (const Logged& s : logged) {
        // The running id makes every insert unique: the two for table a with a pad of 10 differ
        // only by it, so a swap or a repeat would be noticed.
        const std::string insert = std::string("INSERT INTO ") + s.table + " VALUES (" +
                                   std::to_string(++id) + ", '" + std::string(s.pad, 'p') + "')";
        log.Query("shop", insert, 1709800001);
        expected[s.table].push_back(insert);
    }
    const fs::path path = m.t.workFolder / "logs" / "mysql-bin.000001";
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(log.Write(path));
    ScanBinaryLogs(*m.t.engine, path);
    m.t.app.binaryTablesFlag = 1;
    // Goes back and forth between the tables and ends with the same one twice, so a listing starts
    // both from the other table's state and from its own.
    for (const char* table : {"a", "b", "a", "b", "b"}) {
        SCOPED_TRACE(table);
        m.listed.clear();
        m.t.app.kindFlags = {0, 1, 0};
        m.Run([table](CRecoverThread& job) {
            job.databaseName = "shop";
            job.tableName = table;
        });
        Strings queries;
        for (const StructQueryListAll& row : m.listed) queries.push_back(row.query);
        // Compares whole texts in order: 11 statements for a and 8 for b, creates included. A
        // lost, cut or foreign statement fails here.
        EXPECT_EQ(queries, expected[table]);
    }
    EXPECT_EQ(m.t.Failures(), 0) << ::testing::PrintToString(m.t.LogLines());
}
