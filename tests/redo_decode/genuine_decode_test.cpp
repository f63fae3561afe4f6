// The record decoder on the genuine MySQL 5.5, 5.6 and 5.7 data folders:
// every logged record of every listed table is read again, and each insert is
// decoded or named with the reason it is not; a record re-read alone gives
// what the walk over its table gave; damaged logs end cleanly. The rows are
// compared with a MariaDB server started on a copy of each folder (the
// Server suite).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include <functional>
#include "engine/key_columns.h"
#include "genuine_env.h"
#include "oracle_rows.h"
#include "platform/text.h"
#include "redo/innodb_values.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"
#include "support/redo_oracle.h"

namespace {

std::string Report(const std::string& name, const NameRecords& n) {
    std::string line = name + ": " + std::to_string(n.inserts) + " inserts, " +
                       std::to_string(n.decoded) + " decoded (" + std::to_string(n.usedEarlier) +
                       " with bytes of an earlier insert)";
    for (const auto& [reason, count] : n.notDecoded)
        line += "; " + std::to_string(count) + " " + reason;
    return line;
}

TEST(GenuineRedoDecode, EveryRecordIsReadAndEveryInsertDecodedOrGivesAReason) {
    for (const GenuineFolder& f : kGenuineFolders) {
        SCOPED_TRACE(f.archive);
        const auto folder = RedoFixtures::DataFolder(f.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        GenuineDecode run(folder);
        std::size_t inserts = 0, decoded = 0;
        for (const auto& [name, n] : run.names) {
            inserts += n.inserts;
            decoded += n.decoded;
            for (const auto& [key, r] : n.lastByKey) EXPECT_TRUE(r.decoded || !r.reason.empty());
        }
        // The scan keeps only records that are undo records of the table.
        EXPECT_EQ(run.unreadable, 0u);
        std::printf("%s: %zu of %zu inserts decoded\n", f.archive, decoded, inserts);
        EXPECT_GE(decoded, f.decodedInserts);
    }
}

TEST(GenuineRedoDecode, ARecordReadAloneGivesWhatTheTableWalkGave) {
    for (const char* archive :
         {"mysql-5.7.16-debian-portfolio-database", "mysql-5.7.30-win-avito-test"}) {
        SCOPED_TRACE(archive);
        const auto folder = RedoFixtures::DataFolder(archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        GenuineDecode run(folder);
        std::size_t compared = 0;
        for (auto& t : run.app.redoTables) {
            std::vector<DecodedRedoRecord> walk(t->redoRecords.size());
            run.engine.redo.m_decoder->Forget();
            for (std::size_t i = 0; i < walk.size(); ++i)
                ASSERT_TRUE(ReadLoggedRecord(run.engine, *t, i, walk[i]));
            // The last records first, each by a decoder that has read nothing
            // before it, at most 12 per table.
            const std::size_t step = std::max<std::size_t>(1, walk.size() / 12);
            for (std::size_t i = walk.size(); i-- > 0;) {
                if ((walk.size() - 1 - i) % step != 0) continue;
                run.engine.redo.m_decoder->Forget();
                DecodedRedoRecord alone;
                ASSERT_TRUE(ReadLoggedRecord(run.engine, *t, i, alone));
                EXPECT_EQ(alone.decoded, walk[i].decoded) << t->tableName << " " << i;
                EXPECT_EQ(alone.reason, walk[i].reason) << t->tableName << " " << i;
                EXPECT_EQ(alone.values, walk[i].values) << t->tableName << " " << i;
                EXPECT_EQ(alone.keyBytes, walk[i].keyBytes) << t->tableName << " " << i;
                ++compared;
            }
        }
        EXPECT_GT(compared, 50u);
    }
}

// Copies the folder's logs into `to`, damaged by `damage`.
void DamagedCopy(const std::filesystem::path& from, const std::filesystem::path& to,
                 const std::function<void(std::vector<char>&)>& damage) {
    std::filesystem::copy_file(from / "ib_logfile1", to / "ib_logfile1");
    std::vector<char> bytes(std::filesystem::file_size(from / "ib_logfile0"));
    std::ifstream(from / "ib_logfile0", std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    damage(bytes);
    if (bytes.empty()) return;  // no file at all
    std::ofstream(to / "ib_logfile0", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(GenuineRedoDecode, DamagedLogsEndCleanly) {
    const auto folder = RedoFixtures::DataFolder("mysql-5.7.30-win-avito-test");
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    GenuineDecode run(folder);
    std::size_t intact = 0;
    for (const auto& [name, n] : run.names) intact += n.decoded;
    // The stored places now point into damaged logs.
    std::mt19937 random(7);
    const std::vector<std::pair<const char*, std::function<void(std::vector<char>&)>>> damages = {
        {"cut in the middle", [](std::vector<char>& b) { b.resize(b.size() / 8 + 300); }},
        {"cut to one block", [](std::vector<char>& b) { b.resize(2048 + 512); }},
        {"random bytes",
         [&](std::vector<char>& b) {
             for (int i = 0; i < 20000; ++i)
                 b[2048 + random() % (14u << 20)] = static_cast<char>(random());
         }},
        {"no ib_logfile0", [](std::vector<char>& b) { b.clear(); }},
        {"records turned to 0x94",
         [](std::vector<char>& b) {
             for (std::size_t p = 2048 + 12; p + 512 < (14u << 20); p += 3 * 512)
                 std::fill(b.begin() + static_cast<std::ptrdiff_t>(p),
                           b.begin() + static_cast<std::ptrdiff_t>(p + 496), '\x94');
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        RedoTempFolder copy;
        DamagedCopy(folder, copy.Path(), damage);
        run.engine.redo.m_logFolder = copy.Path();
        run.DecodeAll();
        std::size_t decoded = 0;
        for (const auto& [name, n] : run.names) decoded += n.decoded;
        EXPECT_LE(decoded, intact);
        if (std::string(what) == "no ib_logfile0") {
            EXPECT_EQ(decoded, 0u);
            EXPECT_GT(run.unreadable, 0u);
            std::size_t lines = 0;
            for (const auto& line : run.frame.LogLines())
                lines += line.rfind("The redo log cannot be read again", 0) == 0;
            EXPECT_EQ(lines, 1u);
        }
    }
}

// A delete mark's row is the row an earlier insert of the same key wrote.
TEST(GenuineRedoDecode, ADeletedRowIsTheRowOfAnEarlierInsertOfItsKey) {
    std::size_t withRow = 0;
    for (const GenuineFolder& f : kGenuineFolders) {
        SCOPED_TRACE(f.archive);
        const auto folder = RedoFixtures::DataFolder(f.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        GenuineDecode run(folder);
        std::size_t deletes = 0, rows = 0;
        for (auto& [name, n] : run.names) {
            for (const auto& [table, r] : n.deleteMarks) {
                ++deletes;
                EXPECT_FALSE(r.keyBytes.empty()) << name << " " << r.index;
                if (!r.decoded) {
                    EXPECT_FALSE(r.reason.empty());
                    continue;
                }
                ++rows;
                ASSERT_LT(r.imageFrom, r.index) << name;
                DecodedRedoRecord insert;
                ASSERT_TRUE(ReadLoggedRecord(run.engine, *table, r.imageFrom, insert));
                // The insert of the row, or the last update of it.
                EXPECT_NE(insert.kind, RedoRecordKind::kDeleteMark) << name << " " << r.index;
                EXPECT_TRUE(insert.decoded) << name << " " << r.index;
                EXPECT_EQ(insert.keyBytes, r.keyBytes) << name << " " << r.index;
                EXPECT_EQ(insert.values, r.values) << name << " " << r.index;
            }
        }
        std::printf("%s: %zu delete marks, %zu with their row\n", f.archive, deletes, rows);
        withRow += rows;
    }
    EXPECT_GT(withRow, 0u);
}

// The tables the log drops: none is a work table of ALTER TABLE; how many
// are gone from the data folder and how many were created again (their
// files are there) is printed.
TEST(GenuineRedoDecode, DroppedTablesAreNoWorkTables) {
    for (const GenuineFolder& f : kGenuineFolders) {
        SCOPED_TRACE(f.archive);
        const auto folder = RedoFixtures::DataFolder(f.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        GenuineDecode run(folder);
        std::size_t gone = 0;
        for (const auto& d : run.engine.redo.m_droppedTables) {
            const auto slash = d.name.find('/');
            ASSERT_NE(slash, std::string::npos) << d.name;
            std::string db = d.name.substr(0, slash), table = d.name.substr(slash + 1);
            EXPECT_NE(table.rfind("#sql", 0), 0u) << d.name;
            if (f.windows) {
                db = platform::MakeLower(db);
                table = platform::MakeLower(table);
            }
            std::error_code ec;
            if (!std::filesystem::exists(folder / db / (table + ".frm"), ec)) ++gone;
        }
        const std::size_t drops = run.engine.redo.m_droppedTables.size();
        std::printf("%s: %zu tables dropped (%zu gone from the folder, %zu created again)\n",
                    f.archive, drops, gone, drops - gone);
    }
}

// A value redacted to a run of 'x' (in the fixtures) matches any value of
// its length, blanks that pad a CHAR value aside.
bool RedactedMatch(std::string a, std::string b) {
    while (!a.empty() && a.back() == ' ') a.pop_back();
    while (!b.empty() && b.back() == ' ') b.pop_back();
    const auto redacted = [](const std::string& v) {
        return !v.empty() && v.find_first_not_of('x') == std::string::npos;
    };
    return a.size() == b.size() && (redacted(a) || redacted(b));
}

// Every update's undo record is read to its logged length; its new values
// come from the page operation that applied it, and the old values it holds
// equal the row the walk carried for its key before it.
TEST(GenuineRedoDecode, UpdatesGiveTheirPreviousAndNewValues) {
    for (const GenuineFolder& f : kGenuineFolders) {
        SCOPED_TRACE(f.archive);
        const auto folder = RedoFixtures::DataFolder(f.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        GenuineDecode run(folder);
        std::size_t updates = 0, withNew = 0, carried = 0, differs = 0, whole = 0;
        std::map<std::string, std::size_t> reasons;
        for (auto& t : run.app.redoTables) {
            run.engine.redo.m_decoder->Forget();
            for (std::size_t i = 0; i < t->redoRecords.size(); ++i) {
                DecodedRedoRecord r;
                if (!ReadLoggedRecord(run.engine, *t, i, r)) continue;
                if ((r.undoTypeByte & 0x0F) != 12 && (r.undoTypeByte & 0x0F) != 13) continue;
                ++updates;
                if (r.newValuesInLog) ++withNew;
                if (r.previousCarried) ++carried;
                if (r.previousDiffers) {
                    // The fixtures' password values are redacted to runs of
                    // 'x' in some places: such a value matches any of its length.
                    DecodedRedoRecord earlier;
                    ASSERT_TRUE(ReadLoggedRecord(run.engine, *t, r.imageFrom, earlier));
                    ASSERT_EQ(earlier.storedBytes.size(), r.beforeStoredBytes.size());
                    for (std::size_t c : r.changedColumns) {
                        const std::string& mine = r.beforeStoredBytes[c];
                        const std::string& carried = earlier.storedBytes[c];
                        if (mine == carried || RedactedMatch(mine, carried)) continue;
                        ++differs;
                        ADD_FAILURE() << t->databaseName << "/" << t->tableName << " record " << i
                                      << " column " << c << ": old value " << r.beforeValues[c]
                                      << ", carried " << earlier.values[c];
                    }
                }
                if (r.decoded && std::find(r.known.begin(), r.known.end(), false) == r.known.end())
                    ++whole;
                if (!r.decoded) ++reasons[r.reason];
                for (std::size_t c : r.changedColumns) EXPECT_LT(c, r.values.size());
            }
        }
        std::printf(
            "%s: %zu updates, %zu with their new values (%zu whole rows), %zu with the "
            "row carried before, %zu differing",
            f.archive, updates, withNew, whole, carried, differs);
        for (const auto& [reason, n] : reasons) std::printf("; %zu %s", n, reason.c_str());
        std::printf("\n");
        EXPECT_EQ(differs, 0u);
    }
}

// True when the server can open the table: its files are in the folder under
// the name the server looks for (in lower case where names are without
// regard to case). A table the log names may have been dropped since, or be
// stored under another case.
bool ServerCanOpen(const std::filesystem::path& folder, const TableInfo& t, bool lowerCase) {
    const std::string db = lowerCase ? platform::MakeLower(t.databaseName) : t.databaseName;
    const std::string name = lowerCase ? platform::MakeLower(t.tableName) : t.tableName;
    std::error_code ec;
    return std::filesystem::exists(folder / db / (name + ".frm"), ec) &&
           std::filesystem::exists(folder / db / (name + ".ibd"), ec);
}

TEST(GenuineRedoDecodeServer, RowsEqualThoseOfTheOracleServer) {
    if (std::getenv("QUANDREL_TEST_MYSQL_DATADIR") == nullptr)
        GTEST_SKIP() << "runs with the server suites";
    // Rows known in each folder whose last logged record is their insert.
    const std::map<std::string, std::size_t> atLeast = {
        {"webistrano_production/schema_migrations", 41},
        {"dataset/transactions", 2},
    };
    for (const GenuineFolder& f : kGenuineFolders) {
        if (!f.oracle) continue;
        SCOPED_TRACE(f.archive);
        const auto folder = RedoFixtures::DataFolder(f.archive);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        GenuineDecode run(folder);
        // One query per table name with a decoded insert that is its key's last record.
        std::vector<std::string> names, queries;
        std::vector<std::vector<tempColInfo>> columnsOf;
        for (auto& [name, n] : run.names) {
            bool any = false;
            for (const auto& [key, r] : n.lastByKey) any = any || r.decoded;
            if (!any) {
                for (const auto& [key, r] : n.lastByKey)
                    any = any || r.kind == RedoRecordKind::kDeleteMark;
            }
            // A table dropped since (or kept under another case) is not asked for.
            if (!any || !ServerCanOpen(folder, *n.latest, f.windows)) continue;
            run.engine.m_currentTable = n.latest;
            run.engine.schema.m_redoColumns.clear();
            ChooseKeyColumns(run.engine);
            const auto columns = run.engine.schema.m_redoColumns;
            std::string select = "select ";
            for (std::size_t c = 0; c < columns.size(); ++c)
                select += (c ? "," : "") + OracleExpression(columns[c]);
            select += " from `" + n.latest->databaseName + "`.`" + n.latest->tableName + "`";
            names.push_back(name);
            queries.push_back(select);
            columnsOf.push_back(columns);
        }
        std::string problem;
        const auto results = OracleQueries(folder, f.windows, queries, problem);
        ASSERT_EQ(results.size(), queries.size()) << problem << ::testing::PrintToString(queries);
        for (std::size_t q = 0; q < names.size(); ++q) {
            const auto& columns = columnsOf[q];
            std::size_t keyColumns = 0;
            while (keyColumns < columns.size() && columns[keyColumns].keyFlag != 0) ++keyColumns;
            std::map<std::string, std::vector<std::string>> rows;
            for (const std::string& line : results[q]) {
                auto fields = SplitTabs(line);
                std::string key;
                for (std::size_t k = 0; k < keyColumns && k < fields.size(); ++k)
                    key += fields[k] + "\x1f";
                rows[key] = std::move(fields);
            }
            std::size_t matched = 0, mismatched = 0, absent = 0, offPage = 0, deleted = 0;
            for (const auto& [key, r] : run.names[names[q]].lastByKey) {
                if (r.kind == RedoRecordKind::kDeleteMark && keyColumns > 0 &&
                    r.keyTexts.size() >= keyColumns) {
                    // A row whose last record deleted it is not in the table.
                    DecodedRedoRecord k;
                    k.values = r.keyTexts;
                    k.storedBytes = r.keyBytes;
                    k.nulls.assign(r.keyTexts.size(), false);
                    std::string ours;
                    for (std::size_t c = 0; c < keyColumns; ++c)
                        ours += OurForm(columns[c], k, c) + "\x1f";
                    EXPECT_EQ(rows.count(ours), 0u) << names[q] << " deleted key " << ours;
                    ++deleted;
                    continue;
                }
                if (!r.decoded || r.values.size() != columns.size()) continue;
                if (std::find(r.known.begin(), r.known.end(), false) != r.known.end()) continue;
                std::string ours;
                for (std::size_t k = 0; k < keyColumns; ++k)
                    ours += OurForm(columns[k], r, k) + "\x1f";
                const auto row = rows.find(ours);
                if (keyColumns == 0 || row == rows.end()) {
                    ++absent;
                    continue;
                }
                bool same = row->second.size() == columns.size();
                for (std::size_t c = 0; same && c < columns.size(); ++c) {
                    if (r.offPage[c]) {
                        ++offPage;
                        continue;
                    }
                    const std::string mine = OurForm(columns[c], r, c);
                    const std::string& theirs = row->second[c];
                    if (!SameAsOracle(columns[c], mine, theirs)) {
                        same = false;
                        ADD_FAILURE() << names[q] << " column " << columns[c].name << ": decoded "
                                      << mine << ", server " << row->second[c];
                    }
                }
                ++(same ? matched : mismatched);
            }
            std::printf(
                "%s: %zu rows matched, %zu mismatched, %zu not in the server's table, "
                "%zu off-page values not compared, %zu deleted keys absent\n",
                names[q].c_str(), matched, mismatched, absent, offPage, deleted);
            EXPECT_EQ(mismatched, 0u) << names[q];
            if (const auto want = atLeast.find(names[q]); want != atLeast.end()) {
                EXPECT_GE(matched, want->second) << names[q];
            }
        }
        for (const auto& [name, n] : run.names)
            if (n.inserts > 0) std::printf("  %s\n", Report(name, n).c_str());
    }
}

}  // namespace
