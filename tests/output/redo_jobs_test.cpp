// The table, row-detail and save jobs on genuine redo logs: the listed insert
// rows are what the record decoder gives, records it cannot decode yet are
// listed as such and counted in the log pane, a click shows the row, and the
// saved files read back by independent readers hold the listed rows.
#include <gtest/gtest.h>

#include <map>

#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "output_test_util.h"
#include "platform/text.h"
#include "python_reader.h"
#include "recorded_jobs.h"
#include "redo/redo_record_decoder.h"
#include "redo/redo_scan_job.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"

namespace output_test {
namespace {

using Strings = std::vector<std::string>;

struct RedoJobs : RecordedJobs<OutputEngine> {
    fs::path folder;

    explicit RedoJobs(const fs::path& data) : folder(data) {
        t.app.dataFolder = folder;
        t.app.chosenKinds = {1, 0, 0};
        ScanRedoLog(*t.engine, folder / "ib_logfile0");
    }
    int Index(const std::string& database, const std::string& table) const {
        for (std::size_t i = 0; i < t.app.redoTables.size(); ++i)
            if (t.app.redoTables[i]->databaseName == database &&
                t.app.redoTables[i]->tableName == table)
                return static_cast<int>(i);
        return -1;
    }
    void List(int index) {
        listed.clear();
        t.app.kindFlags = {1, 0, 0};
        const TableInfo& info = *t.app.redoTables[static_cast<std::size_t>(index)];
        Run([&](CRecoverThread& job) {
            job.tableIndex = index;
            job.databaseName = info.databaseName;
            job.tableName = info.tableName;
        });
    }
    void Click(int record, int tableIndex) {
        shown.clear();
        Run([&](CRecoverThread& job) {
            job.rowDetailRequest = 1;
            job.recordId = record;
            job.tableIndex = tableIndex;
        });
    }
    void Save(std::uint8_t target, std::uint8_t mode, const std::string& database,
              const std::string& table) {
        dialogs.saveAsAnswer = 1;
        SaveSettings& s = t.app.saveSettings;
        s.saveTarget = target;
        s.saveMode = mode;
        s.insertFilter = s.deleteFilter = s.updateFilter = 1;
        s.destinationFolder = t.scratch / "saved";
        s.redoFolder.clear();
        s.binaryFolder.clear();
        s.generalFolder.clear();
        t.app.kindFlags = {1, 0, 0};
        t.app.selections[kRedo] = {{table, database}};
        t.app.saveRequested = 1;
        Run([](CRecoverThread&) {});
    }
};

// The decoder's own reading of every record of a table: value texts of the
// decoded rows (inserts, and deletes whose row the log holds), the delete
// marks, and the rest by reason.
struct DecoderView {
    std::map<std::size_t, Strings> rows;  // record index -> values
    std::map<std::size_t, std::string> deletes;  // record index -> why its row is not given
    std::map<std::string, std::size_t> notDecoded, keyOnly;
    std::size_t KeyOnlyDeletes() const {
        std::size_t n = 0;
        for (const auto& [i, why] : deletes) n += rows.count(i) ? 0 : 1;
        return n;
    }
};

// The decoder writes dates and times as SQL strings; the listing, the Data
// View and the exports give the value itself.
std::string DateOrTime(const std::string& text) {
    if (text.size() < 3 || text.front() != '\'' || text.back() != '\'') return text;
    const std::string inner = text.substr(1, text.size() - 2);
    if (inner.find_first_not_of("0123456789-: .") != std::string::npos) return text;
    return inner;
}

DecoderView ReadWithDecoder(RedoJobs& j, int index) {
    DecoderView view;
    TableInfo& table = *j.t.app.redoTables[static_cast<std::size_t>(index)];
    j.t.engine->redo.m_decoder.reset();
    for (std::size_t i = 0; i < table.redoRecords.size(); ++i) {
        DecodedRedoRecord r;
        EXPECT_TRUE(ReadLoggedRecord(*j.t.engine, table, i, r));
        if (r.kind == RedoRecordKind::kDeleteMark) {
            view.deletes[i] = r.reason;
            if (!r.decoded) ++view.keyOnly[r.reason];
        }
        if (!r.decoded) {
            if (r.kind != RedoRecordKind::kDeleteMark) ++view.notDecoded[r.reason];
            continue;
        }
        Strings values;
        for (std::size_t k = 0; k < r.values.size(); ++k)
            values.push_back(r.nulls[k] ? "NULL" : DateOrTime(r.values[k]));
        view.rows[i] = values;
    }
    return view;
}

// An export file read back by an independent reader: Python's csv module,
// html.parser or xlrd.
Rows ReadBackRows(std::uint8_t target, const fs::path& path) {
    std::string why;
    const char* module = target == 2 ? "csv" : target == 3 ? "html.parser" : "xlrd";
    const std::string python = FindPython(module, why);
    if (python.empty()) {
        ADD_FAILURE() << why;
        return {};
    }
    ReadBack back = target == 2   ? ReadCsv(python, path.string())
                    : target == 3 ? ReadHtml(python, path.string())
                                  : ReadXls(python, path.string());
    EXPECT_TRUE(back.ok) << back.error;
    if (target == 2) {
        for (auto& row : back.rows) {
            EXPECT_EQ(row.back(), "");  // every field is followed by a comma
            row.pop_back();
        }
    }
    return back.rows;
}

Strings FolderEntries(const fs::path& folder) {
    Strings names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(e.path().string() + " " +
                        std::to_string(e.is_regular_file() ? e.file_size() : 0));
    std::sort(names.begin(), names.end());
    return names;
}

std::string Head(const std::string& text, std::size_t n) {
    return text.substr(0, std::min(n, text.size()));
}

TEST(RedoJobs, ListedRowsAreTheDecodersInsertsAndAClickShowsTheRow) {
    for (const char* archive : {"mysql-5.5.50-debian-webistrano", "mysql-5.7.30-win-avito-test",
                                "mysql-5.7.16-debian-portfolio-database"}) {
        SCOPED_TRACE(archive);
        const auto folder = RedoFixtures::DataFolder(archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        RedoJobs j(folder);
        std::size_t tables = 0, inserts = 0, others = 0, deletes = 0;
        for (std::size_t x = 0; x < j.t.app.redoTables.size(); ++x) {
            const int index = static_cast<int>(x);
            const TableInfo& table = *j.t.app.redoTables[x];
            if (table.redoRecords.empty()) continue;
            SCOPED_TRACE(table.tableName + " at " + std::to_string(index));
            const DecoderView decoder = ReadWithDecoder(j, index);
            j.List(index);
            ++tables;
            ASSERT_EQ(j.listed.size(), table.redoRecords.size());
            EXPECT_EQ(j.t.app.recordCount, static_cast<std::int64_t>(j.listed.size()));
            for (std::size_t i = 0; i < j.listed.size(); ++i) {
                const StructQueryListAll& row = j.listed[i];
                EXPECT_EQ(row.recordId, std::string(table.redoRecords[i].FileNumber()) + "$" +
                                            std::to_string(i));
                EXPECT_EQ(row.transactionTime, "");
                if (decoder.deletes.count(i)) {
                    ++deletes;
                    EXPECT_EQ(row.kind, 2);
                    EXPECT_EQ(row.transactionName, "DELETE");
                    EXPECT_EQ(Head(row.query, 21 + table.tableName.size()),
                              "Delete from `" + table.tableName + "` where ")
                        << row.query;
                } else if (decoder.rows.count(i)) {
                    ++inserts;
                    EXPECT_EQ(row.kind, 1);
                    EXPECT_EQ(row.transactionName, "INSERT");
                    EXPECT_EQ(Head(row.query, 14 + table.tableName.size()),
                              "insert into `" + table.tableName + "`");
                } else {
                    ++others;
                    EXPECT_EQ(Head(row.query, 3), "-- ") << row.query;
                }
            }
            // The records not decoded, counted once per reason.
            for (const auto& [reason, n] : decoder.notDecoded)
                EXPECT_TRUE(j.t.Logged("Redo records of " + table.databaseName + "." +
                                       table.tableName + " not decoded: " + std::to_string(n) +
                                       " (" + reason + ")"))
                    << reason;
            for (const auto& [reason, n] : decoder.keyOnly)
                EXPECT_TRUE(j.t.Logged("Redo deletes of " + table.databaseName + "." +
                                       table.tableName + " whose deleted row is not recovered: " +
                                       std::to_string(n) + " (" + reason + ")"))
                    << reason;
            // A click on an insert or a delete shows its row, as the decoder reads it (at
            // most 20 inserts a table, spread over it).
            const std::size_t step = std::max<std::size_t>(1, decoder.rows.size() / 20);
            std::size_t n = 0;
            for (const auto& [i, values] : decoder.rows) {
                if (n++ % step != 0) continue;
                j.Click(static_cast<int>(i), index);
                EXPECT_EQ(j.shown, std::vector<Strings>{values}) << i;
            }
            // A click on a delete whose row is not in the log shows nothing, and says so.
            for (const auto& [i, why] : decoder.deletes) {
                if (decoder.rows.count(i)) continue;
                j.Click(static_cast<int>(i), index);
                EXPECT_TRUE(j.shown.empty());
                EXPECT_TRUE(j.t.Logged("The row that record " + std::to_string(i) +
                                       " deleted is not in the log: only its key is known."));
                break;
            }
            // A click on a record not decoded shows nothing, and says why.
            for (std::size_t i = 0; i < j.listed.size(); ++i) {
                if (decoder.rows.count(i) || decoder.deletes.count(i)) continue;
                j.Click(static_cast<int>(i), index);
                EXPECT_TRUE(j.shown.empty());
                EXPECT_TRUE(j.t.Logged("of record " + std::to_string(i) + " not decoded"));
                break;
            }
        }
        EXPECT_GT(tables, 0u);
        EXPECT_GT(inserts, 0u);
        EXPECT_GT(others, 0u);
        EXPECT_EQ(j.t.Failures(), 0);
    }
}

// The file save of one table, in both modes: "Log Record" holds the decoded
// rows as listed and shown; "Log Transaction" the inserts and deletes as listed. Records
// not decoded are not saved and are counted; the analysed folder stays as it
// was; a table whose name differs only in case is not mistaken for it.
TEST(RedoJobs, SavedFilesHoldTheListedRowsAndNothingUndecoded) {
    const char* const rails = "mysql-5.5.50-debian-webistrano";
    const char* const shop = "mysql-5.7.30-win-avito-test";  // its transactions has deletes
    std::map<std::string, Strings> before;
    struct Case {
        const char* archive;
        const char* table;
        int mode;
        std::uint8_t target;  // 2 CSV, 3 HTML, 4 XLS
    };
    for (const Case c : {Case{rails, "schema_migrations", 1, 2}, Case{rails, "schema_migrations", 2, 2},
                         Case{rails, "users", 1, 2}, Case{rails, "users", 2, 2},
                         Case{rails, "users", 1, 3}, Case{rails, "schema_migrations", 2, 4},
                         Case{shop, "transactions", 1, 2}, Case{shop, "transactions", 2, 2}}) {
        SCOPED_TRACE(std::string(c.table) + " mode " + std::to_string(c.mode) + " target " +
                     std::to_string(c.target));
        const auto folder = RedoFixtures::DataFolder(c.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        if (!before.count(folder.string())) before[folder.string()] = FolderEntries(folder);
        RedoJobs j(folder);
        // The table of that name with the most records is the one checked.
        int index = -1;
        for (std::size_t x = 0; x < j.t.app.redoTables.size(); ++x) {
            const TableInfo& t = *j.t.app.redoTables[x];
            if (t.tableName == c.table &&
                (index < 0 ||
                 t.redoRecords.size() >
                     j.t.app.redoTables[static_cast<std::size_t>(index)]->redoRecords.size()))
                index = static_cast<int>(x);
        }
        ASSERT_GE(index, 0);
        // An empty table named in capitals, first in the list.
        auto upper = std::make_unique<TableInfo>();
        upper->databaseName = j.t.app.redoTables[static_cast<std::size_t>(index)]->databaseName;
        upper->tableName = platform::MakeUpper(c.table);
        j.t.app.redoTables.insert(j.t.app.redoTables.begin(), std::move(upper));
        ++index;
        TableInfo& table = *j.t.app.redoTables[static_cast<std::size_t>(index)];
        table.selected = 1;
        const DecoderView decoder = ReadWithDecoder(j, index);
        j.List(index);
        ASSERT_EQ(j.listed.size(), table.redoRecords.size());

        j.Save(c.target, static_cast<std::uint8_t>(c.mode), table.databaseName, table.tableName);
        const char* extension = c.target == 2 ? "_0.csv" : c.target == 3 ? "_0.html" : "_0.xls";
        const Rows rows =
            ReadBackRows(c.target, j.t.app.saveSettings.redoFolder / table.databaseName /
                                       (std::string(c.table) + extension));
        ASSERT_FALSE(rows.empty());
        Rows expected;
        if (c.mode == 1) {
            expected.push_back(table.columnNames);  // as the Data View heads its columns
            if (c.target == 3)
                for (auto& name : expected.back())
                    name = "\"" + name + "\"";  // the page's header form
            for (const auto& [i, values] : decoder.rows) expected.push_back(values);
        } else {
            expected.push_back({"Transaction Type", "Transaction Name", "Table Name", "Query"});
            for (std::size_t i = 0; i < j.listed.size(); ++i) {
                if (decoder.deletes.count(i))
                    expected.push_back({"DELETE", "DELETE", c.table, j.listed[i].query});
                else if (decoder.rows.count(i))
                    expected.push_back({"INSERT", "INSERT", c.table, j.listed[i].query});
            }
        }
        EXPECT_EQ(rows, expected);
        const std::size_t saved = c.mode == 1 ? decoder.rows.size() : expected.size() - 1;
        const std::size_t undecoded =
            table.redoRecords.size() - decoder.rows.size() - decoder.KeyOnlyDeletes();
        if (undecoded > 0) {
            EXPECT_TRUE(j.t.Logged(std::to_string(undecoded) + " transaction(s) of " +
                                   table.databaseName + "." + c.table +
                                   " were not decoded; they are not saved."));
        }
        EXPECT_TRUE(j.t.Logged("Total " + std::string(c.mode == 1 ? "records" : "rows") +
                               " saved  :  " + std::to_string(saved)))
            << ::testing::PrintToString(j.t.LogLines());
        ASSERT_FALSE(j.dialogs.resultBoxes.empty());
        EXPECT_EQ(j.dialogs.resultBoxes.back().second, "Save Complete");
    }
    for (const auto& [folder, entries] : before) EXPECT_EQ(FolderEntries(folder), entries);
}

}  // namespace
}  // namespace output_test
