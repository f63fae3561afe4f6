// The server's own statistics tables, mysql.innodb_table_stats and
// mysql.innodb_index_stats, whose rows the server updates in place at every
// recount of a table's statistics. The program lists no table of the
// database "mysql", so here their undo records are found in the log by the
// tables' ids and decoded as the listing decodes a table's records; the last
// image of every key the log holds whole must equal the row of MariaDB
// started on a copy of the folder (the Server suite).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/key_columns.h"
#include "genuine_env.h"
#include "oracle_rows.h"
#include "redo/redo_log_stream.h"
#include "redo/redo_undo_record.h"
#include "schema/redo_definition.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"
#include "support/redo_oracle.h"

namespace {

namespace fs = std::filesystem;

// This order fixes the index of each table in `tables` and `columnsOf`, and its query stands one
// place later, after the query for the ids.
const char* const kStatsTables[] = {"innodb_table_stats", "innodb_index_stats"};

// The places of the undo records of table `id` in the folder's log, in log
// order, where the scanner would keep a user table's: records read whole,
// whose undo number and table id lie in the file of their first byte.
std::vector<RedoRecordPlace> RecordsOfTable(const fs::path& folder, std::uint64_t id) {
    std::vector<RedoRecordPlace> out;
    RedoLogStream stream;
    std::string problem;
    // A log that cannot be opened gives an empty list, not a failure; the problem text is dropped.
    if (!stream.Open(folder, problem)) return out;
    // The step is chosen inside the loop: one byte after a failed attempt, a whole record after a
    // successful one.
    for (std::uint64_t s = 0; s < stream.Size();) {
        const int b = stream.Byte(s);
        UndoRecordHead h;
        bool kindKnown = false;
        // The byte test is a cheap filter before the full parse; 148 is 20 with the top bit set
        // (128 + 20). A chance match that does not parse moves on by only one byte, so a real
        // record starting just behind it is still found.
        if ((b != 148 && b != 20) || !ParseUndoInsertRecord(stream, s, h, kindKnown) ||
            !kindKnown) {
            ++s;
            continue;
        }
        const RedoLogStream::Place place = stream.Locate(s);
        if (h.tableId == id && stream.Locate(h.undoNumberStart).file == place.file &&
            stream.Locate(h.tableIdStart).file == place.file)
            out.emplace_back(place.file, place.position, h.kind);
        // The jump is made for records of other tables too, so bytes inside a record's body are
        // not tried as the start of another.
        s = h.End();
    }
    return out;
}

// Gives `table` the definition in mysql/<name>.frm of `folder`. The reader
// of definitions passes over the database "mysql", so the file is read from
// a copy under another database's name.
bool LoadServerTable(GenuineDecode& run, const fs::path& folder, const fs::path& work,
                     const std::string& name, TableInfo& table) {
    std::error_code ec;
    fs::create_directories(work / "server_tables", ec);
    fs::copy_file(folder / "mysql" / (name + ".frm"), work / "server_tables" / (name + ".frm"),
                  fs::copy_options::overwrite_existing, ec);
    // One check covers both steps: copy_file overwrites the error code, and a folder that could
    // not be created makes the copy fail as well.
    if (ec) return false;
    // The data folder points at the copy only during the read and is put back before the function
    // returns, as `run` goes on being used for the genuine folder.
    const fs::path dataFolder = run.app.dataFolder;
    run.app.dataFolder = work;
    table.databaseName = "server_tables";
    table.tableName = name;
    run.engine.m_currentTable = &table;
    (void)LoadRedoTableDefinition(run.engine, "server_tables", name);
    // From here on the table carries its real database name again; the borrowed one served only to
    // get the definition read.
    run.app.dataFolder = dataFolder;
    table.databaseName = "mysql";
    // Drops the columns left in the shared schema state, so that the list the test takes after
    // ChooseKeyColumns belongs to this table alone.
    run.engine.schema.m_redoColumns.clear();
    // Success is judged by what reached the table, not by the reader's discarded result: both
    // columns and keys are needed, since rows are matched by key.
    return !table.columnNames.empty() && !table.keys.empty();
}

// Tallies for one table of one folder. Inserts, updates, reinserts and deleteMarks add up to
// records. Of the keys, each is either deleted, whole or passed over as incomplete, and whole is
// the sum of equal, differing and missing.
struct Counts {
    std::size_t records = 0, inserts = 0, updates = 0, reinserts = 0, deleteMarks = 0;
    std::size_t reinsertsDecoded = 0, carried = 0, carriedDiffering = 0, keys = 0, whole = 0;
    std::map<std::string, std::size_t> reasons;  // of re-inserts not decoded
    std::size_t equal = 0, differing = 0, missing = 0, deleted = 0;
};

// For each folder the server can start on, the test loads both definitions, fetches the ids and
// rows in one batch of queries, then decodes the log records found by id and compares the last
// image of each key with the server's row.
TEST(GenuineRedoDecodeServer, StatisticsTablesEqualThoseOfTheOracleServer) {
    if (std::getenv("QUANDREL_TEST_MYSQL_DATADIR") == nullptr)
        GTEST_SKIP() << "runs with the server suites";
    std::size_t equal = 0;
    for (const GenuineFolder& f : kGenuineFolders) {
        if (!f.oracle) continue;
        SCOPED_TRACE(f.archive);
        const auto folder = RedoFixtures::DataFolder(f.archive);
        // GTEST_SKIP returns from the whole test, so one unavailable folder also ends the work on
        // those after it.
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        // MySQL 5.5 keeps no statistics in tables.
        std::error_code ec;
        if (!fs::exists(folder / "mysql" / "innodb_table_stats.frm", ec)) continue;
        GenuineDecode run(folder);
        RedoTempFolder work;
        // Held by pointer so that a table's address stays the same while the vector grows; the
        // engine and its decoder refer to tables by address.
        std::vector<std::unique_ptr<TableInfo>> tables;
        std::vector<std::vector<tempColInfo>> columnsOf;
        // The first query supplies the table ids, which the definition files are not asked for;
        // its lines are read as id, then name.
        std::vector<std::string> queries = {
            "select table_id, name from information_schema.innodb_sys_tables where name in "
            "('mysql/innodb_table_stats', 'mysql/innodb_index_stats')"};
        for (const char* name : kStatsTables) {
            auto table = std::make_unique<TableInfo>();
            ASSERT_TRUE(LoadServerTable(run, folder, work.Path(), name, *table)) << name;
            // ChooseKeyColumns receives only the engine, so the table it works on has to be made
            // current first.
            run.engine.m_currentTable = table.get();
            ChooseKeyColumns(run.engine);
            // A copy is needed because loading the next table clears the shared list.
            const auto columns = run.engine.schema.m_redoColumns;
            // The columns are selected in the order of the decoded row, so field c of a printed
            // line and value c of a record belong to the same column.
            std::string select = "select ";
            for (std::size_t c = 0; c < columns.size(); ++c)
                select += (c ? "," : "") + OracleExpression(columns[c]);
            queries.push_back(select + " from mysql." + name);
            columnsOf.push_back(columns);
            tables.push_back(std::move(table));
        }
        std::string problem;
        const auto results = OracleQueries(folder, f.windows, queries, problem);
        // Later code indexes the results by query number, so a short answer must stop the test
        // here.
        ASSERT_EQ(results.size(), queries.size()) << problem;
        std::map<std::string, std::uint64_t> ids;
        for (const std::string& line : results[0]) {
            const auto fields = SplitTabs(line);
            // A line that does not split into exactly two fields is ignored.
            if (fields.size() == 2) ids[fields[1]] = std::stoull(fields[0]);
        }
        for (std::size_t t = 0; t < tables.size(); ++t) {
            TableInfo& table = *tables[t];
            const auto& columns = columnsOf[t];
            const auto id = ids.find("mysql/" + table.tableName);
            ASSERT_NE(id, ids.end()) << table.tableName;
            // The id must be set before the records are gathered, because it is the only thing
            // that ties a log record to this table.
            table.tableId = id->second;
            table.redoRecords = RecordsOfTable(folder, table.tableId);
            // Counts the unbroken run of key columns at the front of the list. With flags 1, 1, 0
            // the result is 2, and the first two fields of a printed row form its key.
            std::size_t keyColumns = 0;
            while (keyColumns < columns.size() && columns[keyColumns].keyFlag != 0) ++keyColumns;
            ASSERT_GT(keyColumns, 0u);
            std::map<std::string, std::vector<std::string>> rows;
            for (const std::string& line : results[t + 1]) {
                auto fields = SplitTabs(line);
                std::string key;
                // Each part is followed by a separator, so the parts "ab","c" and "a","bc" give
                // different keys. The decoded side builds its key the same way below.
                for (std::size_t k = 0; k < keyColumns && k < fields.size(); ++k)
                    key += fields[k] + "\x1f";
                rows[key] = std::move(fields);
            }
            Counts n;
            std::map<std::string, DecodedRedoRecord> lastByKey;
            // Log order matters: a later record of a key replaces the earlier one in lastByKey,
            // and a re-insert is checked against the row carried from before it.
            for (std::size_t i = 0; i < table.redoRecords.size(); ++i) {
                DecodedRedoRecord r;
                ASSERT_TRUE(ReadLoggedRecord(run.engine, table, i, r)) << r.reason;
                ++n.records;
                // Only the low four bits select the case, so 0x1C and 0x5C both count as 12.
                switch (r.undoTypeByte & 0x0F) {
                    case 11:
                        ++n.inserts;
                        break;
                    case 12:
                        ++n.updates;
                        break;
                    case 13:
                        ++n.reinserts;
                        // The undo record's old values against the row carried before.
                        if (r.previousCarried) ++n.carried;
                        if (r.previousDiffers) ++n.carriedDiffering;
                        if (r.decoded)
                            ++n.reinsertsDecoded;
                        else
                            ++n.reasons[r.reason];
                        break;
                    default:
                        ++n.deleteMarks;
                        break;
                }
                // Comes after the counting because the record is moved away here. JoinedKey puts
                // each part's length in front of it, which keeps different splits of the same
                // bytes apart.
                lastByKey[JoinedKey(r.keyBytes)] = std::move(r);
            }
            n.keys = lastByKey.size();
            for (const auto& [joined, r] : lastByKey) {
                if (r.kind == RedoRecordKind::kDeleteMark) {
                    // A row whose last record deleted it is not in the table.
                    DecodedRedoRecord k;
                    // A delete mark is compared by its key alone, so the key parts are laid out as
                    // the first columns of a stand-alone record that OurForm can read. The null
                    // flags must be filled too, as OurForm looks at them first.
                    k.values = r.keyTexts;
                    k.storedBytes = r.keyBytes;
                    k.nulls.assign(r.keyTexts.size(), false);
                    std::string ours;
                    for (std::size_t c = 0; c < keyColumns && c < r.keyTexts.size(); ++c)
                        ours += OurForm(columns[c], k, c) + "\x1f";
                    EXPECT_EQ(rows.count(ours), 0u) << table.tableName << " deleted key " << ours;
                    ++n.deleted;
                    continue;
                }
                // An image with even one unknown column is left out of the comparison and does not
                // count as a failure. The size check also makes indexing by column valid below.
                if (!r.decoded || r.values.size() != columns.size() ||
                    std::find(r.known.begin(), r.known.end(), false) != r.known.end())
                    continue;
                ++n.whole;
                std::string ours;
                for (std::size_t k = 0; k < keyColumns; ++k)
                    ours += OurForm(columns[k], r, k) + "\x1f";
                const auto row = rows.find(ours);
                // A key absent from the server's table is counted and printed, but no expectation
                // depends on that number.
                if (row == rows.end()) {
                    ++n.missing;
                    continue;
                }
                // The field count is checked before any field is read, and the loop ends at the
                // first unequal column, so a row reports at most one column. A row with the wrong
                // number of fields counts as differing.
                bool same = row->second.size() == columns.size();
                for (std::size_t c = 0; same && c < columns.size(); ++c) {
                    const std::string mine = OurForm(columns[c], r, c);
                    if (!SameAsOracle(columns[c], mine, row->second[c])) {
                        same = false;
                        ADD_FAILURE()
                            << table.tableName << " key " << ours << " column " << columns[c].name
                            << ": decoded " << mine << ", server " << row->second[c];
                    }
                }
                ++(same ? n.equal : n.differing);
            }
            std::printf(
                "%s mysql.%s (id %llu): %zu records (%zu inserts, %zu updates, %zu re-inserts of "
                "delete-marked rows (%zu decoded), %zu delete marks), %zu keys, %zu with a whole "
                "last image: %zu equal, %zu differing, %zu missing from the server's table; "
                "%zu deleted keys absent\n",
                f.archive, table.tableName.c_str(), static_cast<unsigned long long>(table.tableId),
                n.records, n.inserts, n.updates, n.reinserts, n.reinsertsDecoded, n.deleteMarks,
                n.keys, n.whole, n.equal, n.differing, n.missing, n.deleted);
            std::printf(
                "  re-inserts with the row carried before: %zu, its old values differing: %zu\n",
                n.carried, n.carriedDiffering);
            // When a re-insert finds an earlier row carried for its key, the old values in the
            // undo record must agree with that row.
            EXPECT_EQ(n.carriedDiffering, 0u) << table.tableName;
            for (const auto& [reason, count] : n.reasons)
                std::printf("  %zu re-inserts: %s\n", count, reason.c_str());
            EXPECT_EQ(n.differing, 0u) << table.tableName;
            equal += n.equal;
        }
        // The decoder keeps what it learnt of these tables by their address.
        run.engine.redo.m_decoder.reset();
        // `tables` is destroyed before `run` at the end of this pass, so the engine must not keep
        // pointing at one of its entries.
        run.engine.m_currentTable = nullptr;
    }
    // Requires at least one equal row over all folders, so the test cannot pass by having compared
    // nothing.
    EXPECT_GT(equal, 0u);
}

}  // namespace
