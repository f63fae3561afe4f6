// The redo updates and deletes of the 5.6.17 library server against its own
// binary logs (row-based, read by mariadb-binlog into the fixture's
// .decoded.txt files): every update of a `library` table that the redo log
// gives with its new values has a binary-log UPDATE of the same row with the
// same values after it wherever the row before it is the same; a delete whose
// row the redo log gives matches a binary-log DELETE of that row or is not
// among the binary logs' changes (the tables were emptied and filled again
// many times, so one key names several rows over the logs' time). Password values
// are redacted to runs of 'x' in the fixtures and match any value of their
// length. Updates and deletes the redo log does not give whole are counted,
// and those of them whose key the binary logs change (in s06, rows of
// upload_books logged before the table was altered: the folder holds only
// its later definition).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "genuine_env.h"
#include "platform/text.h"
#include "redo/innodb_values.h"
#include "schema/table_info.h"
#include "support/redo_fixtures.h"

namespace {

// One row image of a rows event: the values by column position (from 1), as
// bytes (strings unescaped, numbers as printed, DATE with '-').
using Image = std::map<int, std::string>;
struct BinlogChange {
    bool update = false;
    Image before, after;  // a delete has only `before`
};

std::string Unescape(const std::string& v) {
    if (v.size() < 2 || v.front() != '\'' || v.back() != '\'') return v;
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] == '\\' && i + 2 < v.size()) {
            const char c = v[++i];
            if (c == 'x' && i + 2 < v.size()) {
                out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else if (c == 'n') {
                out += '\n';
            } else if (c == 't') {
                out += '\t';
            } else {
                out += c;
            }
        } else {
            out += v[i];
        }
    }
    return out;
}

// The UPDATE and DELETE rows of every `library` table in the snapshot's
// decoded binary logs, by table name.
std::map<std::string, std::vector<BinlogChange>> ReadChanges(const std::filesystem::path& folder) {
    std::map<std::string, std::vector<BinlogChange>> out;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().string().size() > 12 &&
            e.path().string().compare(e.path().string().size() - 12, 12, ".decoded.txt") == 0)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        BinlogChange* current = nullptr;
        Image* image = nullptr;
        while (std::getline(in, line)) {
            const std::string update = "### UPDATE `library`.`",
                              del = "### DELETE FROM `library`.`";
            if (line.rfind(update, 0) == 0 || line.rfind(del, 0) == 0) {
                const bool isUpdate = line.rfind(update, 0) == 0;
                const std::size_t from = (isUpdate ? update : del).size();
                const std::string table = line.substr(from, line.find('`', from) - from);
                out[table].push_back({isUpdate, {}, {}});
                current = &out[table].back();
                image = nullptr;
            } else if (current && line == "### WHERE") {
                image = &current->before;
            } else if (current && line == "### SET") {
                image = &current->after;
            } else if (current && image && line.rfind("###   @", 0) == 0) {
                const std::size_t eq = line.find('=');
                const std::size_t comment = line.rfind(" /* ");
                const int n = std::stoi(line.substr(7, eq - 7));
                std::string value = line.substr(eq + 1, comment - eq - 1);
                if (line.find("/* DATE", comment) != std::string::npos)
                    for (char& c : value)
                        if (c == ':') c = '-';
                (*image)[n] = Unescape(value);
            } else if (line.rfind("###", 0) != 0) {
                current = nullptr;
                image = nullptr;
            }
        }
    }
    return out;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

bool SameValue(const std::string& ours, const std::string& theirs) {
    const std::string a = Trimmed(ours), b = Trimmed(theirs);
    if (a == b) return true;
    const auto redacted = [](const std::string& v) {
        return !v.empty() && v.find_first_not_of('x') == std::string::npos;
    };
    return a.size() == b.size() && (redacted(a) || redacted(b));
}

// Our value of column c as the binary log prints it.
std::string OurValue(const tempColInfo& column, const std::vector<std::string>& values,
                     const std::vector<std::string>& bytes, const std::vector<bool>& nulls,
                     std::size_t c) {
    if (nulls[c]) return "NULL";
    switch (innodb::KindOfTypeCode(column.typeCode, false)) {
        case innodb::StoredKind::kChar:
        case innodb::StoredKind::kVarString:
        case innodb::StoredKind::kTextBlob:
            return bytes[c];
        default: {
            std::string t = values[c];
            if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'')
                t = t.substr(1, t.size() - 2);
            return t;
        }
    }
}

struct Counts {
    std::size_t updates = 0, updatesEqual = 0, updatesDiffer = 0, updatesMissing = 0;
    std::size_t deletes = 0, deletesEqual = 0, deletesDiffer = 0, deletesMissing = 0;
    // Records the redo log does not give whole, and of them those whose key
    // the binary logs change.
    std::size_t updatesNotDecoded = 0, updatesNotDecodedInBinlog = 0;
    std::size_t deletesNotDecoded = 0, deletesNotDecodedInBinlog = 0;
};

TEST(GenuineRedoBinlog, UpdatesAndDeletesHaveTheBinaryLogsValues) {
    const auto archive =
        RedoFixtures::ArchiveFolder() / "mysql-5.6.17-win-library-ru-binlogs.tar.xz";
    if (!std::filesystem::exists(archive)) GTEST_SKIP() << "no binary-log fixture";
    RedoTempFolder unpacked;
    const std::string command =
        "tar -xJf '" + archive.string() + "' -C '" + unpacked.Path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::size_t compared = 0;
    for (const char* snapshot : {"s01_2014-04-21", "s04_2014-05-09", "s06_2014-05-26"}) {
        SCOPED_TRACE(snapshot);
        const auto changes =
            ReadChanges(unpacked.Path() / "mysql-5.6.17-win-library-ru-binlogs" / snapshot);
        const auto folder =
            RedoFixtures::DataFolder(std::string("mysql-5.6.17-win-library-ru-") + snapshot);
        if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
        GenuineDecode run(folder);
        std::map<std::string, Counts> counts;
        for (auto& t : run.app.redoTables) {
            if (platform::MakeLower(t->databaseName) != "library") continue;
            // An earlier version of a table is listed as "name (id N)".
            const std::string listed = platform::MakeLower(t->tableName);
            const std::string name = listed.substr(0, listed.find(" (id "));
            const auto found = changes.find(name);
            run.engine.redo.m_decoder->Forget();
            for (std::size_t i = 0; i < t->redoRecords.size(); ++i) {
                DecodedRedoRecord r;
                if (!ReadLoggedRecord(run.engine, *t, i, r)) continue;
                const bool update = r.kind == RedoRecordKind::kUpdate && r.decoded;
                const bool del = r.kind == RedoRecordKind::kDeleteMark && r.decoded;
                const auto& columns = run.engine.schema.m_redoColumns;
                if (!update && !del) {
                    if (r.kind != RedoRecordKind::kUpdate && r.kind != RedoRecordKind::kDeleteMark)
                        continue;
                    // Not given whole: is its row among the binary logs' changes?
                    const bool isUpdate = r.kind == RedoRecordKind::kUpdate;
                    Counts& n = counts[name];
                    ++(isUpdate ? n.updatesNotDecoded : n.deletesNotDecoded);
                    std::size_t keyColumns = 0;
                    while (keyColumns < columns.size() && columns[keyColumns].keyFlag != 0)
                        ++keyColumns;
                    if (found == changes.end() || keyColumns == 0 || r.keyTexts.size() < keyColumns)
                        continue;
                    const std::vector<bool> noNulls(keyColumns, false);
                    for (const BinlogChange& b : found->second) {
                        if (b.update != isUpdate) continue;
                        bool key = true;
                        for (std::size_t k = 0; k < keyColumns && key; ++k) {
                            int at = 0;
                            for (std::size_t p = 0; p < t->columnArray.size(); ++p)
                                if (t->columnArray[p]->name == columns[k].name)
                                    at = static_cast<int>(p) + 1;
                            key = b.before.count(at) && SameValue(OurValue(columns[k], r.keyTexts,
                                                                           r.keyBytes, noNulls, k),
                                                                  b.before.at(at));
                        }
                        if (key) {
                            ++(isUpdate ? n.updatesNotDecodedInBinlog
                                        : n.deletesNotDecodedInBinlog);
                            break;
                        }
                    }
                    continue;
                }
                // Each column's position in the table, as the binary log numbers it.
                std::vector<int> position(columns.size(), 0);
                for (std::size_t c = 0; c < columns.size(); ++c)
                    for (std::size_t k = 0; k < t->columnArray.size(); ++k)
                        if (t->columnArray[k]->name == columns[c].name)
                            position[c] = static_cast<int>(k) + 1;
                std::size_t keyColumns = 0;
                while (keyColumns < columns.size() && columns[keyColumns].keyFlag != 0)
                    ++keyColumns;
                Counts& n = counts[name];
                (update ? n.updates : n.deletes)++;
                bool sameKey = false, equal = false;
                if (found != changes.end()) {
                    for (const BinlogChange& b : found->second) {
                        if (b.update != update) continue;
                        bool key = keyColumns > 0;
                        for (std::size_t k = 0; k < keyColumns && key; ++k)
                            key =
                                b.before.count(position[k]) &&
                                SameValue(OurValue(columns[k], r.values, r.storedBytes, r.nulls, k),
                                          b.before.at(position[k]));
                        if (!key) continue;
                        // The same change: the row before it is the binary log's
                        // in every column the redo log gives.
                        const auto matches =
                            [&](const Image& image, const std::vector<std::string>& values,
                                const std::vector<std::string>& bytes,
                                const std::vector<bool>& nulls, const std::vector<bool>& known) {
                                for (std::size_t c = 0; c < columns.size(); ++c) {
                                    if ((c < known.size() && !known[c]) || r.offPage[c]) continue;
                                    if (!image.count(position[c]) ||
                                        !SameValue(OurValue(columns[c], values, bytes, nulls, c),
                                                   image.at(position[c])))
                                        return false;
                                }
                                return true;
                            };
                        const bool sameBefore =
                            update ? matches(b.before, r.beforeValues, r.beforeStoredBytes,
                                             r.beforeNulls, r.beforeKnown)
                                   : matches(b.before, r.values, r.storedBytes, r.nulls, r.known);
                        if (!sameBefore) continue;
                        sameKey = true;
                        const bool same =
                            !update || matches(b.after, r.values, r.storedBytes, r.nulls, r.known);
                        if (same) {
                            equal = true;
                            break;
                        }
                    }
                }
                if (equal) {
                    (update ? n.updatesEqual : n.deletesEqual)++;
                    ++compared;
                } else if (sameKey) {
                    (update ? n.updatesDiffer : n.deletesDiffer)++;
                    std::string detail;
                    if (std::getenv("RU_DEBUG")) {
                        for (std::size_t c = 0; c < columns.size(); ++c)
                            detail += " [" + columns[c].name + "=" +
                                      OurValue(columns[c], r.values, r.storedBytes, r.nulls, c)
                                          .substr(0, 60) +
                                      "]";
                        for (const BinlogChange& b : found->second) {
                            if (b.update != update) continue;
                            detail += "\n  binlog:";
                            for (const auto& [k, v] : b.before)
                                detail += " @" + std::to_string(k) + "=" + v.substr(0, 60);
                        }
                    }
                    ADD_FAILURE() << name << " record " << i << ": no binary-log "
                                  << (update ? "update" : "delete") << " of the row has its values"
                                  << detail;
                } else {
                    (update ? n.updatesMissing : n.deletesMissing)++;
                }
            }
        }
        for (const auto& [name, n] : counts)
            std::printf(
                "%s library.%s: updates %zu (%zu equal, %zu differing, %zu not in the binary "
                "logs), deletes %zu (%zu equal, %zu differing, %zu not in the binary logs); "
                "not given whole by the redo log: %zu updates (%zu of keys the binary logs "
                "change), %zu deletes (%zu of keys the binary logs delete)\n",
                snapshot, name.c_str(), n.updates, n.updatesEqual, n.updatesDiffer,
                n.updatesMissing, n.deletes, n.deletesEqual, n.deletesDiffer, n.deletesMissing,
                n.updatesNotDecoded, n.updatesNotDecodedInBinlog, n.deletesNotDecoded,
                n.deletesNotDecodedInBinlog);
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
