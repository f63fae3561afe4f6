// The table, row-detail and save jobs on a general log: the list, the Data
// View and the saved files, with the save's filters, date range, Stop and
// failures.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "bench/bench_common.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "genlog/general_log.h"
#include "output/output_rows.h"
#include "output_test_util.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "python_reader.h"
#include "recorded_jobs.h"

namespace output_test {
namespace {

const char kLog[] =
    "/usr/sbin/mysqld, Version: 5.7.30-log (MySQL Community Server (GPL)). started with:\n"
    "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
    "Time                 Id Command    Argument\n"
    "2024-03-06T10:00:00.000001Z\t7 Connect\troot@localhost on shop using TCP/IP\n"
    "2024-03-06T10:00:01.000001Z\t7 Query\tCREATE TABLE people (id int NOT NULL, name "
    "varchar(40), note varchar(40), PRIMARY KEY (id))\n"
    "2024-03-06T10:00:02.000001Z\t7 Query\tINSERT INTO people VALUES (1, 'Alice', 'it''s'), "
    "(2, 'Bob', NULL), (3, 'C\\\\D', 'x,\"y\"')\n"
    "2024-03-07T09:00:00.000001Z\t7 Query\tUPDATE people SET note = 'Big' WHERE id >= 2\n"
    "2024-03-07T09:00:01.000001Z\t7 Query\tDELETE FROM people WHERE id = 1\n"
    "2024-03-08T09:00:00.000001Z\t7 Query\tSELECT 1\n"
    "2024-03-08T09:00:01.000001Z\t7 Quit\t\n";

using Strings = std::vector<std::string>;

struct Jobs : RecordedJobs<OutputEngine> {
    fs::path logs, log;

    std::string table = "people";

    explicit Jobs(const std::string& text = kLog) {
        logs = t.scratch / "data";
        fs::create_directories(logs);
        log = logs / "host.log";
        std::ofstream(log, std::ios::binary) << text;
        t.app.dataFolder = logs;
        t.app.foundFiles[kGeneral] = {log};
        ScanGeneralLog(*t.engine);
    }
    void List() {
        listed.clear();
        t.app.kindFlags = {0, 0, 1};
        Run([](CRecoverThread& job) { job.tableIndex = 0; });
    }
    void Click(int id) {
        shown.clear();
        Run([id](CRecoverThread& job) {
            job.rowDetailRequest = 1;
            job.recordId = id;
        });
    }
    void Save(std::uint8_t target, std::uint8_t mode, bool other = false) {
        SaveSettings& s = t.app.saveSettings;
        s.saveTarget = target;
        s.saveMode = mode;
        s.insertFilter = s.deleteFilter = s.updateFilter = 1;
        s.destinationFolder = t.scratch / "saved";
        s.redoFolder.clear();
        s.binaryFolder.clear();
        s.generalFolder.clear();
        t.app.kindFlags = {0, 0, 1};
        t.app.selections[kGeneral] = {{table, "shop"}};
        t.app.otherTransactionsSelection.clear();
        if (other) t.app.otherTransactionsSelection = {"Other Transaction"};
        t.app.saveRequested = 1;
        Run([](CRecoverThread&) {});
    }
    fs::path Saved(const std::string& name) const {
        return t.app.saveSettings.generalFolder / "shop" / name;
    }
};

Rows Csv(const fs::path& path) {
    std::string why;
    const std::string python = FindPython("csv", why);
    if (python.empty()) return {};
    ReadBack back = ReadCsv(python, path.string());
    EXPECT_TRUE(back.ok) << back.error;
    for (auto& row : back.rows) {
        EXPECT_EQ(row.back(), "");
        row.pop_back();
    }
    return back.rows;
}

TEST(GeneralJobs, ListShowsEveryStatementAsLoggedAndAClickShowsItsRows) {
    Jobs j;
    ASSERT_EQ(j.t.app.generalTables.size(), 1u);
    j.List();
    ASSERT_EQ(j.listed.size(), 4u);
    EXPECT_EQ(j.t.app.recordCount, 4);
    const Strings verbs = {"create", "insert", "update", "delete"};
    const std::uint8_t kinds[] = {0, 1, 3, 2};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(j.listed[i].transactionName, verbs[i]);
        EXPECT_EQ(j.listed[i].kind, kinds[i]);
        EXPECT_EQ(j.listed[i].recordId, std::to_string(i));
        EXPECT_EQ(j.listed[i].tableName, "people");
    }
    // The statement as logged: case and quotes kept.
    EXPECT_EQ(j.listed[2].query, "UPDATE people SET note = 'Big' WHERE id >= 2");
    // Batches: the four rows came in one message.
    EXPECT_EQ(j.t.frame.Count(UWM_ADD_LIST_ROW), 1);

    j.Click(2);  // the update: each changed row after, then before
    EXPECT_EQ(j.shown, (std::vector<Strings>{{"2", "Bob", "Big"},
                                             {"2", "Bob", "NULL"},
                                             {"3", "C\\D", "Big"},
                                             {"3", "C\\D", "x,\"y\""}}));
    j.Click(1);
    EXPECT_EQ(j.shown, (std::vector<Strings>{{"1", "Alice", "it's"}, {"2", "Bob", "NULL"},
                                             {"3", "C\\D", "x,\"y\""}}));
    j.Click(3);
    EXPECT_EQ(j.shown, (std::vector<Strings>{{"1", "Alice", "it's"}}));
    EXPECT_EQ(j.t.Failures(), 0);
    // What the click's walk replayed is let go of once the row is shown.
    EXPECT_TRUE(j.t.engine->interpreter.m_generalRows.rows.empty());
    EXPECT_TRUE(j.t.engine->m_generalStatements.Empty());

    // The working file cut after the scan, in its last entry (the DELETE's):
    // the list shows the statements before it and says what went wrong.
    const fs::path entries = j.t.engine->general.m_entryPath;
    fs::resize_file(entries, fs::file_size(entries) - 1);
    j.List();
    ASSERT_EQ(j.listed.size(), 3u);
    EXPECT_EQ(j.listed[2].transactionName, "update");
    EXPECT_TRUE(j.t.Logged("entry 4 is damaged"));
    EXPECT_EQ(j.t.Failures(), 1);
}

TEST(GeneralJobs, SavedFilesHoldTheRowsAndReplayableStatements) {
    Jobs j;
    j.Save(2, 1, true);
    EXPECT_EQ(Csv(j.Saved("people_0.csv")),
              (Rows{{"id", "name", "note"},
                    {"1", "Alice", "it's"}, {"2", "Bob", "NULL"}, {"3", "C\\D", "x,\"y\""},
                    {"2", "Bob", "Big"}, {"2", "Bob", "NULL"},
                    {"3", "C\\D", "Big"}, {"3", "C\\D", "x,\"y\""},
                    {"1", "Alice", "it's"}}));
    EXPECT_TRUE(j.t.Logged("Total records saved  :  8"));
    // The save's replay of the table is let go of when the save ends.
    EXPECT_TRUE(j.t.engine->interpreter.m_generalRows.rows.empty());
    // The statements of no table have no columns to fill in "Log Record".
    EXPECT_TRUE(j.t.Logged("Other transactions are saved in Log Transaction mode only"));
    EXPECT_FALSE(fs::exists(j.t.app.saveSettings.generalFolder / "Other Transaction_0.csv"));
    ASSERT_EQ(j.dialogs.resultBoxes.size(), 1u);
    EXPECT_EQ(j.dialogs.resultBoxes[0].second, "Save Complete");
    EXPECT_EQ(j.t.app.saveDone, 1);
    // The saved folder lies outside the analysed one, and that one is untouched.
    EXPECT_FALSE(platform::IsInsideFolder(j.t.app.saveSettings.generalFolder, j.logs));
    EXPECT_EQ(std::distance(fs::directory_iterator(j.logs), fs::directory_iterator()), 1);

    j.Save(2, 2, true);
    const Rows lt = Csv(j.Saved("people_0.csv"));
    ASSERT_EQ(lt.size(), 9u);
    EXPECT_EQ(lt[0], (Strings{"Transaction Type", "Transaction Time", "Transaction Name", "Table Name", "Query"}));
    EXPECT_EQ(lt[1][0], "create");
    EXPECT_EQ(lt[2], (Strings{"insert", "2024-03-06 10:00:02", "insert", "people",
                              "insert into `people`( `id` , `name` , `note` )  values  ( 1 , 'Alice' , 'it''s' ) "}));
    EXPECT_EQ(lt[3][4], "insert into `people`( `id` , `name` , `note` )  values  ( 2 , 'Bob' , NULL ) ");
    EXPECT_EQ(lt[4][4], "insert into `people`( `id` , `name` , `note` )  values  ( 3 , 'C\\\\D' , 'x,\"y\"' ) ");
    EXPECT_EQ(lt[5][0], "update");
    EXPECT_EQ(lt[6], (Strings{"PREVIOUS VALUE", "2024-03-07 09:00:00", "insert", "people",
                              "insert into `people`( `id` , `name` , `note` )  values  ( 2 , 'Bob' , NULL ) "}));
    EXPECT_EQ(lt[8], (Strings{"delete", "2024-03-07 09:00:01", "delete", "people", "DELETE FROM people WHERE id = 1"}));
    EXPECT_TRUE(j.t.Logged("Total rows saved  :  8"));
    const Rows other = Csv(j.t.app.saveSettings.generalFolder / "Other Transaction_0.csv");
    ASSERT_GE(other.size(), 2u);
    EXPECT_EQ(other[0], (Strings{"Transaction Type", "Transaction Time", "Transaction Name", "Query"}));
    EXPECT_EQ(other.back(), (Strings{"Other", "2024-03-08 09:00:00", "select", "SELECT 1"}));

    // A click after the saves shows what it showed before.
    j.List();
    j.Click(3);
    EXPECT_EQ(j.shown, (std::vector<Strings>{{"1", "Alice", "it's"}}));
}

TEST(GeneralJobs, ATableOfTwelveThousandRowsIsSavedInThreeFiles) {
    std::string why;
    if (FindPython("xlrd", why).empty()) GTEST_SKIP() << why;
    OutputEngine t;
    const fs::path log = t.scratch / "data" / "big.log";
    fs::create_directories(log.parent_path());
    {
        std::ofstream out(log, std::ios::binary);
        out << "/usr/sbin/mysqld, Version: 5.7.30-log (MySQL Community Server (GPL)). started with:\n"
               "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
               "Time                 Id Command    Argument\n"
               "2024-03-06T10:00:00.000001Z\t7 Connect\troot@localhost on shop using TCP/IP\n"
               "2024-03-06T10:00:01.000001Z\t7 Query\tCREATE TABLE big (id int NOT NULL, v varchar(20))\n";
        for (int s = 0; s < 12; ++s) {
            out << "2024-03-06T10:00:02.000001Z\t7 Query\tINSERT INTO big VALUES ";
            for (int r = 0; r < 1000; ++r) out << (r ? "," : "") << "(" << s * 1000 + r << ",'v" << r << "')";
            out << "\n";
        }
    }
    t.app.dataFolder = log.parent_path();
    t.app.foundFiles[kGeneral] = {log};
    ScanGeneralLog(*t.engine);
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    SaveSettings& s = t.app.saveSettings;
    s.saveTarget = 4;
    s.saveMode = 1;
    s.insertFilter = s.deleteFilter = s.updateFilter = 1;
    s.destinationFolder = t.scratch / "saved";
    t.app.kindFlags = {0, 0, 1};
    t.app.selections[kGeneral] = {{"big", "shop"}};
    t.app.saveRequested = 1;
    CRecoverThread job(t.app, *t.engine, services, dialogs);
    job.mainWindow = &t.frame;
    job.Run();
    EXPECT_TRUE(t.Logged("Total records saved  :  12000"));
    int next = 0;
    for (const auto& [n, rows] : {std::pair{0, 5000}, std::pair{1, 5000}, std::pair{2, 2000}}) {
        const ReadBack back = ReadXls(FindPython("xlrd", why),
                                      (s.generalFolder / "shop" / ("big_" + std::to_string(n) + ".xls")).string());
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.rows.size(), static_cast<std::size_t>(rows) + 1);
        EXPECT_EQ(back.rows[0], (Strings{"id", "v"}));
        for (std::size_t r = 1; r < back.rows.size(); ++r, ++next)
            ASSERT_EQ(back.rows[r][0], std::to_string(next));
    }
    EXPECT_FALSE(fs::exists(s.generalFolder / "shop" / "big_3.xls"));
}

TEST(GeneralJobs, FiltersAndTheDateRangeChooseTheTransactions) {
    struct Case {
        std::uint8_t inserts, deletes, updates, range;
        const char* from;
        const char* to;
        std::size_t rows;  // data rows of the LR file
    };
    const Case cases[] = {
        {1, 0, 0, 0, "", "", 3},
        {0, 1, 1, 0, "", "", 5},
        {1, 1, 1, 1, "03/07/2024", "03/07/2024", 5},  // both ends inclusive
        {1, 1, 1, 1, "03/06/2024", "03/06/2024", 3},
        {1, 1, 1, 1, "03/08/2024", "12/31/2024", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "-" + c.to);
        Jobs j;
        j.dialogs.saveAsAnswer = 1;
        SaveSettings& s = j.t.app.saveSettings;
        s.saveTarget = 2;
        s.saveMode = 1;
        s.destinationFolder = j.t.scratch / "saved";
        s.insertFilter = c.inserts;
        s.deleteFilter = c.deletes;
        s.updateFilter = c.updates;
        s.dateRangeFlag = c.range;
        s.dateFrom = c.from;
        s.dateTo = c.to;
        j.t.app.kindFlags = {0, 0, 1};
        j.t.app.selections[kGeneral] = {{"people", "shop"}};
        j.t.app.saveRequested = 1;
        j.Run([](CRecoverThread&) {});
        EXPECT_EQ(Csv(j.Saved("people_0.csv")).size(), c.rows + 1);
    }
}

TEST(GeneralJobs, FailuresEndWithErrorsAndStopEndsTheSave) {
    {
        // A destination inside the analysed folder is refused.
        Jobs j;
        j.t.app.saveSettings.destinationFolder = j.logs;
        SaveSettings& s = j.t.app.saveSettings;
        s.saveTarget = 2;
        s.saveMode = 1;
        j.t.app.kindFlags = {0, 0, 1};
        j.t.app.selections[kGeneral] = {{"people", "shop"}};
        j.t.app.saveRequested = 1;
        j.Run([](CRecoverThread&) {});
        EXPECT_TRUE(j.t.Logged("inside the folder being analysed"));
        EXPECT_EQ(std::distance(fs::directory_iterator(j.logs), fs::directory_iterator()), 1);
    }
    {
        // The log is gone between the scan and the save; a checked table is
        // not among the results.
        Jobs j;
        fs::remove(j.log);
        j.Save(2, 2);
        EXPECT_TRUE(j.t.Logged("cannot be read back"));
        ASSERT_FALSE(j.dialogs.resultBoxes.empty());
        EXPECT_EQ(j.dialogs.resultBoxes.back().second, "Save Complete with Errors");
    }
    {
        // Stop pressed while the rows arrive: the file is still complete, the
        // save ends without its completion line.
        Jobs j;
        j.t.frame.onSend = [&j](unsigned message) {
            if (message == UWM_LOG_MESSAGE && j.t.app.messageText.rfind("Total fields", 0) == 0)
                j.t.app.stopFlag = 1;
        };
        j.Save(3, 1);
        EXPECT_EQ(j.t.app.stoppedInSave, 1);
        EXPECT_FALSE(j.t.Logged("Saving process completed"));
        EXPECT_TRUE(j.dialogs.resultBoxes.empty());
        std::string html;
        ASSERT_TRUE(platform::ReadWholeFile(j.Saved("people_0.html"), html));
        EXPECT_EQ(html.substr(html.size() - 44), platform::ToUtf16LE("</table></body></html>"));
    }
}

}  // namespace
}  // namespace output_test

namespace output_test {
namespace {

// The note of every row of LongInsertLog: rows of about 155 bytes, so that
// ten thousand of them make an INSERT that a save reads in pieces.
const std::string kNote(130, 'n');

// A general log of one table whose INSERT lists `rows` rows, followed (with
// `later`) by an UPDATE and a DELETE of some of them; `tail` ends the INSERT
// (a fault there makes the whole statement fail).
std::string LongInsertLog(std::size_t rows, const std::string& tail = "", bool later = true) {
    std::string log =
        "/usr/sbin/mysqld, Version: 5.7.30-log (MySQL Community Server (GPL)). started with:\n"
        "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
        "Time                 Id Command    Argument\n"
        "2024-03-06T10:00:00.000001Z\t7 Connect\troot@localhost on shop using TCP/IP\n"
        "2024-03-06T10:00:01.000001Z\t7 Query\tCREATE TABLE big (id int NOT NULL AUTO_INCREMENT, "
        "name varchar(40), note text, PRIMARY KEY (id))\n"
        "2024-03-06T10:00:02.000001Z\t7 Query\tINSERT INTO big (name, note) VALUES ";
    for (std::size_t r = 1; r <= rows; ++r)
        log += (r > 1 ? ",('name " : "('name ") + std::to_string(r) + "','" + kNote + "')";
    log += tail;
    log += "\n";
    if (later)
        log +=
            "2024-03-06T10:00:03.000001Z\t7 Query\tUPDATE big SET name = 'renamed' WHERE id = "
            "7000\n"
            "2024-03-06T10:00:04.000001Z\t7 Query\tDELETE FROM big WHERE id > 9998\n";
    log += "2024-03-06T10:00:05.000001Z\t7 Query\tINSERT INTO big (name) VALUES ('last')\n";
    return log;
}

// The rows of every saved CSV file of the table, headers left out.
Rows SavedRows(const Jobs& j, const std::string& table) {
    Rows all;
    for (int n = 0;; ++n) {
        const fs::path file = j.Saved(table + "_" + std::to_string(n) + ".csv");
        if (!fs::exists(file)) break;
        Rows rows = Csv(file);
        if (!rows.empty()) all.insert(all.end(), rows.begin() + 1, rows.end());
    }
    return all;
}

// The transactions a walk of the table hands on, with their rows as text.
Rows WalkedRows(Jobs& j, const output::TransactionFilter& filter) {
    Rows out;
    EXPECT_TRUE(output::WalkGeneralTable(
        *j.t.engine, 0, output::WalkDepth::kRows, filter,
        [&](const output::OutputTable&, const output::OutputTransaction& t) {
            out.push_back({t.verb, t.complete ? "complete" : "not read"});
            for (const auto& row : t.rows) {
                Strings cells;
                for (const auto& c : row.cells) cells.push_back(output::CellExportText(c));
                out.push_back(cells);
            }
            return true;
        }));
    return out;
}

// A long INSERT is saved in parts of at most 4096 rows, its text read in
// pieces, never all held at once: its rows reach the files as a whole, later
// statements still see them, and an INSERT with a fault at its end saves none
// of its rows.
TEST(GeneralJobs, ALongInsertIsSavedInPartsOfBoundedSize) {
    constexpr std::size_t kRows = 10000;
    Jobs j(LongInsertLog(kRows));
    j.table = "big";
    ASSERT_EQ(j.t.app.generalTables.size(), 1u);

    // The save's walk hands the INSERT on in parts.
    std::size_t largest = 0, total = 0, calls = 0;
    j.t.app.saveSettings.insertFilter = j.t.app.saveSettings.deleteFilter =
        j.t.app.saveSettings.updateFilter = 1;
    j.t.app.kindFlags = {0, 0, 1};
    ASSERT_TRUE(output::WalkGeneralTable(
        *j.t.engine, 0, output::WalkDepth::kRows, output::FilterFromSettings(j.t.app.saveSettings),
        [&](const output::OutputTable&, const output::OutputTransaction& t) {
            if (t.verb == "insert") {
                largest = std::max(largest, t.rows.size());
                total += t.rows.size();
                ++calls;
            }
            return true;
        }));
    EXPECT_EQ(total, kRows + 1);
    EXPECT_EQ(largest, 4096u);
    EXPECT_EQ(calls, 4u);

    // The same rows as the walk of the row detail gives, which reads every
    // statement whole and hands each on at once; with no UPDATE or DELETE
    // after it, the INSERT's rows are not kept, and the next INSERT's id
    // still follows them.
    // More long INSERTs of the same rows, at `time`.
    const std::string alone = LongInsertLog(kRows, "", false);
    const std::size_t at = alone.find("2024-03-06T10:00:02");
    const std::string insertLine = alone.substr(at, alone.find('\n', at) + 1 - at);
    auto insertAt = [&](const char* time) { return time + insertLine.substr(19); };
    struct Case {
        const char* name;
        std::string log;
        std::size_t longInserts;
        std::size_t heldRows;  // by the interpreter once the walk has ended
    };
    const Case cases[] = {
        {"UPDATE and DELETE after it", LongInsertLog(kRows, "", true), 1, kRows + 1},
        {"nothing reads its rows", LongInsertLog(kRows, "", false), 1, 1},
        // An UPDATE after each of the first two: their rows are kept, the
        // third's are not.
        {"three long INSERTs",
         LongInsertLog(kRows, "", true) + insertAt("2024-03-06T10:00:06") +
             "2024-03-06T10:00:07.000001Z\t7 Query\tUPDATE big SET name = "
             "'again' WHERE id = 10002\n" +
             insertAt("2024-03-06T10:00:08"),
         3, 2 * kRows + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Jobs k(c.log);
        k.table = "big";
        SaveSettings& settings = k.t.app.saveSettings;
        settings.insertFilter = settings.deleteFilter = settings.updateFilter = 1;
        k.t.app.kindFlags = {0, 0, 1};
        output::TransactionFilter whole = output::FilterFromSettings(k.t.app.saveSettings);
        whole.rowBatch = 0;
        const Rows expected = WalkedRows(k, whole);
        const Rows parts = WalkedRows(k, output::FilterFromSettings(k.t.app.saveSettings));
        // Each part of the INSERT names it again: the rows alone compare.
        auto rowsOnly = [](const Rows& walked) {
            Rows out;
            for (const auto& r : walked)
                if (r.size() != 2) out.push_back(r);
            return out;
        };
        EXPECT_EQ(rowsOnly(parts), rowsOnly(expected));
        EXPECT_EQ(parts.size(), expected.size() + 2 * c.longInserts);
        const Strings last{std::to_string(kRows + 1), "last", "NULL"};
        EXPECT_NE(std::find(expected.begin(), expected.end(), last), expected.end());
        EXPECT_EQ(k.t.engine->interpreter.m_generalRows.rows.size(), c.heldRows);
    }

    j.Save(2, 1);
    const Rows saved = SavedRows(j, "big");
    ASSERT_EQ(saved.size(), kRows + 2 + 2 + 1);
    EXPECT_EQ(saved[0], (Strings{"1", "name 1", kNote}));
    EXPECT_EQ(saved[kRows - 1], (Strings{"10000", "name 10000", kNote}));
    EXPECT_EQ(saved[kRows], (Strings{"7000", "renamed", kNote}));
    EXPECT_EQ(saved[kRows + 1], (Strings{"7000", "name 7000", kNote}));
    EXPECT_EQ(saved[kRows + 2][0], "9999");
    EXPECT_EQ(saved[kRows + 3][0], "10000");
    EXPECT_EQ(j.t.Failures(), 0);

    // In "Log Transaction" mode: one single-row insert per row, in the same parts.
    j.Save(2, 2);
    const Rows lt = SavedRows(j, "big");
    ASSERT_EQ(lt.size(), 1 + kRows + 2 + 1 + 1);
    EXPECT_EQ(lt[kRows][4].rfind("insert into `big`", 0), 0u) << lt[kRows][4];

    // A fault in the last row: the statement changes nothing and saves no row.
    Jobs bad(LongInsertLog(kRows, ",('x', 'y', 'z')"));
    bad.table = "big";
    bad.Save(2, 1);
    const Rows none = SavedRows(bad, "big");
    EXPECT_EQ(none, (Rows{{"1", "last", "NULL"}}));
    EXPECT_TRUE(bad.t.Logged("was not interpreted"));
    // Its whole text stands in "Log Transaction" mode, as for any statement
    // that could not be replayed.
    bad.Save(2, 2);
    const std::string badLog = LongInsertLog(kRows, ",('x', 'y', 'z')");
    const std::size_t from = badLog.find("INSERT INTO big (name, note)");
    const std::string statement = badLog.substr(from, badLog.find('\n', from) - from);
    ASSERT_GT(statement.size(), std::size_t{1} << 20);
    std::string file;
    ASSERT_TRUE(platform::ReadWholeFile(bad.Saved("big_0.csv"), file));
    EXPECT_NE(file.find("\"" + statement + "\""), std::string::npos);
}

#if !defined(__SANITIZE_ADDRESS__)
// A table's walk reads its statements from the scan's working files as it
// goes: the walk of a listing holds no list of them (their places and times
// took about 80 bytes a statement), so its peak does not grow with the table.
TEST(GeneralJobs, TheWalkOfAListingHoldsNoListOfTheTablesStatements) {
    constexpr std::size_t kStatements = 200000;
    std::string log = kLog;
    log.resize(log.find("2024-03-06T10:00:02"));
    for (std::size_t i = 1; i <= kStatements; ++i)
        log += platform::Format(
            "2024-03-06T10:%02zu:%02zu.000001Z\t7 Query\tINSERT INTO people "
            "VALUES (%zu, 'n', NULL)\n",
            i / 3600 % 60, i / 60 % 60, i);
    Jobs j(log);
    log = std::string();
    // The peak so far (the scan's) is let go of, so the walk's own shows.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = bench::ProcessStatusKiB("VmRSS:");
    if (bench::ProcessStatusKiB("VmHWM:") > before + 1024) GTEST_SKIP() << "the peak cannot be reset here";
    std::size_t count = 0;
    j.t.app.kindFlags = {0, 0, 1};
    ASSERT_TRUE(output::WalkGeneralTable(
        *j.t.engine, 0, output::WalkDepth::kList, output::TransactionFilter{},
        [&](const output::OutputTable&, const output::OutputTransaction&) {
            ++count;
            return true;
        }));
    EXPECT_EQ(count, kStatements + 1);
    const double perStatement =
        static_cast<double>(bench::ProcessStatusKiB("VmHWM:") - before) * 1024.0 / kStatements;
    EXPECT_LT(perStatement, 20.0) << "the walk's peak grew by " << perStatement
                                  << " bytes a statement";
    RecordProperty("walk_peak_bytes_per_statement", std::to_string(perStatement));
}

// Memory (KiB) before and the peak after a CSV save of the table "big" of
// `log`, measured in a process of its own.
std::pair<long, long> SavePeaks(const std::string& log) {
    int channel[2];
    if (::pipe(channel) != 0) return {0, 0};
    const pid_t pid = ::fork();
    if (pid < 0) return {0, 0};
    if (pid == 0) {
        ::close(channel[0]);
        long peaks[2] = {0, 0};
        {
            Jobs j(log);
            j.table = "big";
            // The scan's peak is let go of where the system allows it, so the
            // save's own growth shows, whatever the scan held for a while.
            std::ofstream("/proc/self/clear_refs") << "5";
            const long resident = bench::ProcessStatusKiB("VmRSS:");
            const bool reset = bench::ProcessStatusKiB("VmHWM:") <= resident + 1024;
            rusage usage{};
            ::getrusage(RUSAGE_SELF, &usage);
            peaks[0] = reset ? resident : usage.ru_maxrss;
            j.Save(2, 1);
            ::getrusage(RUSAGE_SELF, &usage);
            peaks[1] = reset ? bench::ProcessStatusKiB("VmHWM:") : usage.ru_maxrss;
        }
        if (::write(channel[1], peaks, sizeof peaks) != static_cast<ssize_t>(sizeof peaks))
            ::_exit(1);
        ::_exit(0);
    }
    ::close(channel[1]);
    long peaks[2] = {0, 0};
    const ssize_t got = ::read(channel[0], peaks, sizeof peaks);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != static_cast<ssize_t>(sizeof peaks)) return {0, 0};
    return {peaks[0], peaks[1]};
}

// The save of a 30 MB INSERT reads its text in pieces and hands its rows on
// in parts: with nothing after it that reads the table's rows, the save's
// peak memory grows by a small part of the statement's size, and by as much
// for a statement half as long (it grew by thirteen times the statement before
// the text and the rows were streamed). With an UPDATE after it, the rows
// the UPDATE needs are kept, and only they (five times the statement's size
// in a debug build, where they were ten with its text).
TEST(GeneralJobs, TheSaveOfALongInsertHoldsNeitherItsTextNorItsRows) {
    // The growth is the save's read buffers, the same for both lengths: not a
    // part of the statement.
    double growthKiB[2] = {0, 0};
    std::size_t textBytes[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const std::size_t rows = i == 0 ? 95000u : 190000u;
        const std::string text = LongInsertLog(rows, "", false);
        const auto [before, after] = SavePeaks(text);
        ASSERT_GT(before, 0);
        growthKiB[i] = static_cast<double>(after - before);
        textBytes[i] = text.size();
        RecordProperty("growth_kib_" + std::to_string(rows), std::to_string(growthKiB[i]));
    }
    // A third of the statement: the read buffers come to about a quarter of
    // it here, a megabyte more or less as the allocator places them.
    EXPECT_LT(growthKiB[1] * 1024.0, static_cast<double>(textBytes[1]) / 3)
        << "190000 rows: the peak grew by " << growthKiB[1] << " KiB";
    EXPECT_LT((growthKiB[1] - growthKiB[0]) * 1024.0,
              0.05 * static_cast<double>(textBytes[1] - textBytes[0]))
        << "the peak grew by " << growthKiB[0] << " KiB, then by " << growthKiB[1]
        << " KiB for a statement twice as long";
    const std::string text = LongInsertLog(190000);
    const auto [before, after] = SavePeaks(text);
    ASSERT_GT(before, 0);
    const double growth =
        static_cast<double>(after - before) * 1024.0 / static_cast<double>(text.size());
    EXPECT_LT(growth, 7.0) << "peak before the save " << before << " KiB, after " << after
                           << " KiB";
    RecordProperty("growth_per_statement_byte_kept_rows", std::to_string(growth));
}
#endif

}  // namespace
}  // namespace output_test
