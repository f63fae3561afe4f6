// The redo log scanner; see redo_scanner.h.
#include "redo/redo_scanner.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "engine/table_names.h"
#include "platform/text.h"
#include "redo/redo_log_stream.h"
#include "redo/redo_record_decoder.h"
#include "redo/redo_stream_reads.h"
#include "redo/redo_undo_record.h"
#include "schema/ibdata_dictionary.h"
#include "schema/name_encoding.h"
#include "schema/redo_definition.h"

namespace {

using Clock = std::chrono::steady_clock;

// How far after a dictionary undo record the row change it goes with is
// looked for: the server logs the undo record, then the page change, with at
// most a few other records between.
constexpr std::uint64_t kIdSearchWindow = 8192;
// Table ids below this are InnoDB's own dictionary tables.
constexpr std::uint64_t kFirstUserTableId = 10;
// The most undo records a stretch of 496 log bytes can hold. Each change to
// a row logs its undo record (at least 9 bytes with its log record head) and
// then the change to the index page (at least 20 more), so a genuine log
// carries some 17 at most; a block with more is no log the server wrote.
constexpr std::size_t kMaxRecordsPerBlock = 17;
// The most undo records of the dictionary's table of tables a block can hold
// (twice the most the genuine logs have).
constexpr std::uint64_t kMaxDictionaryRecordsPerBlock = 8;
// Undo records of unknown kinds are counted per table id and kind up to this
// many pairs; the rest together.
constexpr std::size_t kMaxUnreadPairs = 4096;
constexpr int kProgressSteps = 100;
constexpr auto kProgressInterval = std::chrono::milliseconds(20);  // at most 50 a second

// A name the dictionary gave a table id, in log order.
struct NamedId {
    std::uint64_t id = 0;
    std::string name;  // 'db/table' as stored
};

struct WalkResult {
    std::unordered_map<std::uint64_t, std::vector<RedoRecordPlace>> records;
    std::vector<RedoDroppedTable> drops;  // see NoteDictionaryDeleteMark
    std::vector<NamedId> names;           // from inserts and truncates
    std::vector<std::string> unresolved;  // inserts whose id was not found
    std::map<std::pair<std::uint64_t, std::uint8_t>, std::uint64_t> unreadKinds;  // (id, type)
    std::uint64_t undoRecords = 0;
    std::uint64_t acrossFiles = 0;
    // Records in stretches packed denser than a log can hold: left out.
    std::uint64_t denseRecords = 0, denseBlocks = 0;
    std::uint64_t firstDenseBlock = 0;
    bool stopped = false;
};

class Progress {
  public:
    Progress(CLogEngine& e, std::uint64_t total) : e_(e), total_(total) {
        e_.SendToFrame(UWM_PROGRESS, kProgressCreate, kProgressSteps);
    }
    void At(std::uint64_t done) {
        if (total_ == 0 || sent_ >= kProgressSteps) return;
        const int due = static_cast<int>(done * kProgressSteps / total_);
        if (due <= sent_) return;
        // A step that is due but too soon is looked at again a few blocks
        // on, not at every block: reading the clock costs more than a block.
        if (done < notBefore_) return;
        const auto now = Clock::now();
        if (now - last_ < kProgressInterval) {
            notBefore_ = done + kClockStride;
            return;
        }
        last_ = now;
        ++sent_;
        e_.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
    }

  private:
    static constexpr std::uint64_t kClockStride = 64 * 496;
    CLogEngine& e_;
    std::uint64_t total_;
    int sent_ = 0;
    std::uint64_t notBefore_ = 0;
    Clock::time_point last_{};
};

std::uint64_t Be(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The SYS_TABLES row that a CREATE TABLE (or RENAME) inserts, after the undo
// record that names it: the name, DB_TRX_ID (6), DB_ROLL_PTR (7, first byte
// with the insert flag 0x80), ID (8), N_COLS (4). The server may leave out
// the leading bytes the row shares with its neighbour in the page, so the
// name is matched by its last bytes.
bool FindInsertedRowId(RedoLogStream& stream, std::uint64_t from, const std::string& name,
                       std::uint64_t& id) {
    const std::size_t tailLength = std::min<std::size_t>(name.size(), 8);
    const std::string tail = name.substr(name.size() - tailLength);
    const std::uint64_t end = std::min(stream.Size(), from + kIdSearchWindow);
    if (from >= end) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - from));
    bytes.resize(stream.Bytes(from, bytes.size(), bytes.data()));
    const std::string text(bytes.begin(), bytes.end());
    constexpr std::size_t kAfterName = 6 + 7 + 8 + 4;
    for (std::size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1)) {
        const std::size_t p = at + tail.size();
        if (p + kAfterName > bytes.size()) break;
        const std::uint8_t* row = bytes.data() + p;
        const std::uint64_t trxId = Be(row, 6);
        const std::uint8_t rollFirst = row[6];
        const std::uint64_t tableId = Be(row + 13, 8);
        const std::uint64_t columns = Be(row + 21, 4) & 0xFFFF;
        if (trxId == 0 || (rollFirst & 0x80) == 0) continue;
        if (tableId < kFirstUserTableId || (tableId >> 48) != 0) continue;
        if (columns == 0 || columns > 4096) continue;
        id = tableId;
        return true;
    }
    return false;
}

// The page update that a TRUNCATE makes to its SYS_TABLES row: in the logged
// update vector, field 3 (ID), 8 bytes, the new id (the dictionary's next
// free id, above the old one).
bool FindUpdatedRowId(RedoLogStream& stream, std::uint64_t from, std::uint64_t oldId,
                      std::uint64_t& id) {
    const std::uint64_t end = std::min(stream.Size(), from + kIdSearchWindow);
    if (from >= end) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - from));
    bytes.resize(stream.Bytes(from, bytes.size(), bytes.data()));
    for (std::size_t i = 0; i + 10 <= bytes.size(); ++i) {
        if (bytes[i] != 3 || bytes[i + 1] != 8) continue;
        const std::uint64_t candidate = Be(bytes.data() + i + 2, 8);
        if ((candidate >> 32) != 0 || candidate <= oldId) continue;
        id = candidate;
        return true;
    }
    return false;
}

// A delete mark of a table's dictionary row is its drop, unless the next undo
// record of the transaction inserts the row again under a new name (a
// rename: `renamedId` is then the id, and the drop noted last is taken back).
// The work tables of ALTER TABLE ("#sql...") are never kept.
void NoteDictionaryDeleteMark(WalkResult& w, RedoLogStream& stream, const UndoRecordHead& h,
                              const DictionaryRow& row, std::uint64_t renamedId) {
    if (renamedId != 0) {
        if (!w.drops.empty() && w.drops.back().tableId == renamedId) w.drops.pop_back();
        return;
    }
    if (h.kind != kUndoDeleteMark || !row.haveOldId) return;
    const std::size_t slash = row.name.find('/');
    const std::string table = slash == std::string::npos ? row.name : row.name.substr(slash + 1);
    if (table.rfind("#sql", 0) == 0) return;
    const RedoLogStream::Place place = stream.Locate(h.start);
    w.drops.push_back({row.oldId, row.name, place.file, place.position});
}

// Whether the bytes at bytes[i] (of `count`) may be an undo-insert record,
// as far as they show it: type 148 or 20, space id 0 (its one byte), a page
// number whose first byte is not 0 and is one the server writes, a length
// that holds an undo record's head and an undo record kind of 11 to 14. What
// lies past `count` is left for the parser to look at.
inline bool MayStartRecord(const std::uint8_t* bytes, std::uint64_t i, std::uint64_t count) {
    if (i + 2 >= count) return true;
    if (bytes[i + 1] != 0) return false;
    const std::uint8_t page = bytes[i + 2];
    if (page == 0 || page > 0xF0) return false;
    const std::uint64_t pageBytes = page < 0x80   ? 1
                                    : page < 0xC0 ? 2
                                    : page < 0xE0 ? 3
                                    : page < 0xF0 ? 4
                                                  : 5;
    const std::uint64_t length = i + 2 + pageBytes;
    if (length + 2 >= count) return true;
    if (((bytes[length] << 8) | bytes[length + 1]) < 3) return false;
    const std::uint8_t kind = bytes[length + 2] & 0x0F;
    return kind >= kUndoInsert && kind <= kUndoDeleteMark;
}

#if defined(__x86_64__)
// NextCandidate thirty-two bytes at a time, where the processor can.
__attribute__((target("avx2"))) std::uint64_t NextCandidateWide(const std::uint8_t* bytes,
                                                                std::uint64_t count) {
    std::uint64_t i = 0;
    const __m256i single = _mm256_set1_epi8(static_cast<char>(148));
    const __m256i multi = _mm256_set1_epi8(20);
    for (; i + 32 <= count; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, single), _mm256_cmpeq_epi8(v, multi))));
        while (mask != 0) {
            const std::uint64_t at = i + static_cast<unsigned>(__builtin_ctz(mask));
            if (MayStartRecord(bytes, at, count)) return at;
            mask &= mask - 1;
        }
    }
    for (; i < count; ++i) {
        if ((bytes[i] == 148 || bytes[i] == 20) && MayStartRecord(bytes, i, count)) return i;
    }
    return count;
}

bool HasWideCompare() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// The first of `count` bytes that may start an undo-insert record (count when
// none): bytes 148 and 20 are found sixteen (or thirty-two) at a time, and
// looked at closer.
std::uint64_t NextCandidate(const std::uint8_t* bytes, std::uint64_t count) {
#if defined(__x86_64__)
    if (HasWideCompare()) return NextCandidateWide(bytes, count);
#endif
    std::uint64_t i = 0;
#if defined(__SSE2__)
    const __m128i single = _mm_set1_epi8(static_cast<char>(148));
    const __m128i multi = _mm_set1_epi8(20);
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, single), _mm_cmpeq_epi8(v, multi))));
        while (mask != 0) {
            const std::uint64_t at = i + static_cast<unsigned>(__builtin_ctz(mask));
            if (MayStartRecord(bytes, at, count)) return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < count; ++i) {
        if ((bytes[i] == 148 || bytes[i] == 20) && MayStartRecord(bytes, i, count)) return i;
    }
    return count;
}

WalkResult WalkLog(CLogEngine& e, RedoLogStream& stream) {
    WalkResult w;
    // Tables of the server's own database "mysql" are never listed; once the
    // log names an id as one of them, its records are not kept (the time-zone
    // tables alone can fill a log with inserts).
    std::unordered_set<std::uint64_t> serverTables;
    // The last id looked up there: records of one table come in runs.
    std::uint64_t lastId = 0;
    bool lastIsServer = false;
    const auto isServerTable = [&](std::uint64_t id) {
        if (id != lastId || lastId == 0) {
            lastId = id;
            lastIsServer = serverTables.count(id) != 0;
        }
        return lastIsServer;
    };
    const auto named = [&](std::uint64_t id, const std::string& name) {
        w.names.push_back({id, name});
        if (name.rfind("mysql/", 0) == 0) {
            serverTables.insert(id);
            lastId = 0;
        }
    };
    // The last dictionary record when it was a delete mark.
    struct DeletedRow {
        bool valid = false;
        std::uint64_t undoNumber = 0;
        std::uint64_t id = 0;
    } lastDeleted;
    // The records of the block being walked, kept once the block is passed
    // unless there are more of them than a block can hold.
    struct Pending {
        std::uint64_t id = 0;
        RedoRecordPlace place;
    };
    std::vector<Pending> pending;
    std::uint64_t pendingBlock = 0;
    const auto keepPending = [&] {
        if (pending.size() > kMaxRecordsPerBlock) {
            if (w.denseBlocks++ == 0) w.firstDenseBlock = pendingBlock;
            w.denseRecords += pending.size();
        } else {
            for (const Pending& p : pending) w.records[p.id].push_back(p.place);
        }
        pending.clear();
    };
    std::uint64_t dictionaryBlock = ~std::uint64_t{0}, dictionaryInBlock = 0;
    Progress progress(e, stream.Size());
    std::uint64_t nextCheck = 0;
    std::uint64_t s = 0;
    const std::uint64_t size = stream.Size();
    UndoRecordHead h;  // filled by each record that is read
    while (s < size) {
        if (s >= nextCheck) {
            // Stop is tested at every block; progress at most 50 times a second.
            if (e.StopRequested()) {
                w.stopped = true;
                break;
            }
            progress.At(s);
            nextCheck = s + RedoLogStream::kDataBytes;
        }
        // Up to the next byte that may start an undo-insert record, within
        // the block (so Stop and progress are still looked at every block).
        std::uint64_t count = 0;
        const std::uint8_t* bytes = stream.Span(s, count);
        if (bytes == nullptr) break;
        count = std::min(count, nextCheck - s);
        const std::uint64_t i = NextCandidate(bytes, count);
        s += i;
        if (i == count) continue;
        bool kindKnown = false;
        if (!ParseUndoInsertRecord(stream, s, h, kindKnown)) {
            ++s;
            continue;
        }
        ++w.undoRecords;
        if (!kindKnown) {
            const std::pair<std::uint64_t, std::uint8_t> key{h.tableId, h.typeByte};
            if (w.unreadKinds.size() < kMaxUnreadPairs || w.unreadKinds.count(key) != 0)
                ++w.unreadKinds[key];
            else
                ++w.unreadKinds[{0, h.typeByte}];
            ++s;
            continue;
        }
        if (h.tableId == kSysTablesId) {
            // Each dictionary record costs a search of the log after it; a
            // block holds at most a few of them (4 in the genuine logs).
            const std::uint64_t block = s / RedoLogStream::kDataBytes;
            if (block != dictionaryBlock) {
                dictionaryBlock = block;
                dictionaryInBlock = 0;
            }
            if (++dictionaryInBlock > kMaxDictionaryRecordsPerBlock) {
                if (dictionaryInBlock == kMaxDictionaryRecordsPerBlock + 1 && w.denseBlocks++ == 0)
                    w.firstDenseBlock = block;
                ++w.denseRecords;
                s = h.End();
                continue;
            }
            DictionaryRow row;
            const DeletedRow deleted = lastDeleted;
            lastDeleted = DeletedRow{};
            if (ReadDictionaryRow(stream, h, row)) {
                // RENAME changes NAME, the row's key: the old row is
                // delete-marked and the new one inserted with the same ID by
                // the next undo record of the transaction; an insert over a
                // delete-marked row of the same name, not yet purged, is
                // logged as an update of that row (kind 13).
                const bool renamed = deleted.valid && h.undoNumber == deleted.undoNumber + 1 &&
                                     (h.kind == kUndoInsert || h.kind == kUndoUpdateDeleted);
                NoteDictionaryDeleteMark(w, stream, h, row, renamed ? deleted.id : 0);
                if (renamed) {
                    named(deleted.id, row.name);
                } else if (h.kind == kUndoInsert) {
                    std::uint64_t id = 0;
                    if (FindInsertedRowId(stream, h.End(), row.name, id)) {
                        named(id, row.name);
                    } else {
                        w.unresolved.push_back(row.name);
                    }
                } else if (h.kind == kUndoDeleteMark && row.haveOldId) {
                    // The name the id had until now.
                    named(row.oldId, row.name);
                    lastDeleted = DeletedRow{true, h.undoNumber, row.oldId};
                } else if ((h.kind == kUndoUpdateExisting || h.kind == kUndoUpdateDeleted) &&
                           row.haveOldId) {
                    std::uint64_t id = 0;
                    if (FindUpdatedRowId(stream, h.End(), row.oldId, id)) {
                        named(row.oldId, row.name);
                        named(id, row.name);
                    } else {
                        w.unresolved.push_back(row.name);
                    }
                }
            }
            s = h.End();
            continue;
        }
        if (h.tableId < kFirstUserTableId || isServerTable(h.tableId)) {
            s = h.End();
            continue;
        }
        const RedoLogStream::Place start = stream.Locate(s);
        const RedoLogStream::Place undo = stream.Locate(h.undoNumberStart);
        const RedoLogStream::Place table = stream.Locate(h.tableIdStart);
        if (undo.file != start.file || table.file != start.file) {
            // The record's place could not be given by one file and its
            // positions; it is counted and left out.
            ++w.acrossFiles;
            s = h.End();
            continue;
        }
        if (start.position > RedoRecordPlace::kMaxPosition) {
            ++w.acrossFiles;
            s = h.End();
            continue;
        }
        const std::uint64_t block = s / RedoLogStream::kDataBytes;
        if (block != pendingBlock) {
            keepPending();
            pendingBlock = block;
        }
        pending.push_back({h.tableId, RedoRecordPlace(start.file, start.position, h.kind)});
        s = h.End();
    }
    keepPending();
    return w;
}

void SplitName(const std::string& name, std::string& database, std::string& table) {
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos) {
        database.clear();
        table = name;
        return;
    }
    database = name.substr(0, slash);
    table = name.substr(slash + 1);
}

bool IsTemporaryName(const std::string& table) {
    return table.rfind("#sql", 0) == 0;
}

void AttachRecords(TableInfo& t, std::vector<RedoRecordPlace>&& records) {
    t.logFileNumber = records.empty() ? "0" : records.front().FileNumber();
    t.redoRecords = std::move(records);
    t.redoRecords.shrink_to_fit();
}

// Loads the definition of `t` under the first of `names` that has one.
bool LoadDefinition(CLogEngine& e, TableInfo& t, const std::vector<std::string>& names) {
    for (const std::string& stored : names) {
        std::string database, table;
        SplitName(stored, database, table);
        database = DecodeTableFileName(database);
        table = DecodeTableFileName(table);
        if (database.empty() || table.empty()) continue;
        e.m_currentTable = &t;
        e.schema.m_stringColumnCount = 0;
        if (!LoadRedoTableDefinition(e, database, table).empty()) {
            t.databaseName = database;
            t.tableName = table;
            t.stringColumnCount = e.schema.m_stringColumnCount;
            return true;
        }
    }
    return false;
}

std::string Describe(const std::string& stored) {
    std::string database, table;
    SplitName(stored, database, table);
    return platform::DisplayText(DecodeTableFileName(database) + "." + DecodeTableFileName(table));
}

// The key a table's name is compared by: the name itself, or in lower case
// for a server that stored names in lower case.
std::string NameKey(const CLogEngine& e, const std::string& name) {
    return e.redo.m_lowerCaseNames ? platform::MakeLower(name) : name;
}

// Tables of one name (compared as NameKey does) are versions of one table:
// before and after a DROP and CREATE, a TRUNCATE or an ALTER, each with its
// own id. Each version with records stays a table of its own; the newest
// keeps the name and the others are told apart by their id ("orders (id
// 45)"), so that every version is listed and saved. A version without
// records beside one with records is left out. The log pane says which.
void SeparateVersions(CLogEngine& e, std::vector<std::unique_ptr<TableInfo>>& tables) {
    std::map<std::string, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < tables.size(); ++i)
        byName[NameKey(e, tables[i]->databaseName + "/" + tables[i]->tableName)].push_back(i);
    std::vector<bool> drop(tables.size(), false);
    for (auto& [key, versions] : byName) {
        if (versions.size() < 2) continue;
        std::sort(versions.begin(), versions.end(), [&](std::size_t a, std::size_t b) {
            return tables[a]->tableId < tables[b]->tableId;
        });
        std::vector<std::size_t> kept;
        std::vector<std::uint64_t> empty;
        for (const std::size_t v : versions) {
            if (tables[v]->redoRecords.empty()) {
                empty.push_back(tables[v]->tableId);
                drop[v] = true;
            } else {
                kept.push_back(v);
            }
        }
        if (kept.empty()) {
            // None has records: the newest stands for them all.
            kept.push_back(versions.back());
            drop[versions.back()] = false;
            empty.pop_back();
        }
        const TableInfo& newest = *tables[kept.back()];
        const std::string shown =
            platform::DisplayText(newest.databaseName + "." + newest.tableName);
        std::string line;
        if (kept.size() > 1) {
            line = platform::Format("Table %s has %zu versions with logged records (ids",
                                    shown.c_str(), kept.size());
            for (std::size_t k = 0; k < kept.size(); ++k) {
                line += platform::Format("%s %llu (%zu records)", k == 0 ? "" : ",",
                                         static_cast<unsigned long long>(tables[kept[k]]->tableId),
                                         tables[kept[k]]->redoRecords.size());
            }
            line += "): the newest is listed as " + platform::DisplayText(newest.tableName) +
                    ", the earlier ones as ";
            for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
                TableInfo& t = *tables[kept[k]];
                t.tableName +=
                    platform::Format(" (id %llu)", static_cast<unsigned long long>(t.tableId));
                line += (k == 0 ? "" : ", ") + platform::DisplayText(t.tableName);
            }
            line += ".";
        }
        if (!empty.empty()) {
            if (!line.empty()) line += " ";
            line +=
                platform::Format("Table %s: versions without logged records (ids", shown.c_str());
            for (std::size_t k = 0; k < empty.size(); ++k)
                line += platform::Format("%s %llu", k == 0 ? "" : ",",
                                         static_cast<unsigned long long>(empty[k]));
            line += ") are not listed.";
        }
        e.LogLine(line);
    }
    std::vector<std::unique_ptr<TableInfo>> out;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (!drop[i]) out.push_back(std::move(tables[i]));
    tables = std::move(out);
}

}  // namespace

bool ScanRedoFolder(CLogEngine& e, const std::filesystem::path& folder) {
    AppState& app = e.m_app;
    RedoLogStream stream;
    std::string problem;
    const auto stopRequested = [&e] { return e.StopRequested(); };
    // The log is measured from the first and last block of each stretch
    // whose numbers follow on, and the walk, which reads every block, checks
    // the blocks between; so the log is read once. When one of them was not
    // numbered in order after all, every block is measured and the walk
    // goes again.
    if (!stream.OpenTakingRuns(folder, problem, stopRequested)) {
        if (stream.Stopped()) return true;
        e.LogFailure(problem);
        return false;
    }
    // A log the decoder can keep whole is kept as the walk reads it; a
    // longer one is walked through a few pieces only.
    if (stream.Size() <= kKeptLogBytes) stream.SetCacheBytes(kKeptLogBytes);
    WalkResult w = WalkLog(e, stream);
    if (!w.stopped && !stream.MeasureHolds()) {
        if (!stream.Open(folder, problem, stopRequested)) {
            if (stream.Stopped()) return true;
            e.LogFailure(problem);
            return false;
        }
        if (stream.Size() <= kKeptLogBytes) stream.SetCacheBytes(kKeptLogBytes);
        w = WalkLog(e, stream);
    }
    // A walk stopped before the log's end may leave blocks taken in order
    // unchecked: then no map is kept, and the listing measures the log.
    if (stream.MeasureChecked())
        e.redo.m_logMap = std::make_shared<const RedoLogMap>(stream.Measured());
    e.redo.m_lowerCaseNames =
        FolderStoresLowerCaseNames(app.dataFolder.empty() ? folder : app.dataFolder);
    e.schema.m_ibdataUnlistedTables.clear();
    e.redo.m_logCreator = stream.Creator();
    e.redo.m_logHeaderFormat = stream.HeaderFormat();
    e.redo.m_logBlocks = stream.BlockCount();
    e.redo.m_logDataBytes = stream.Size();
    e.redo.m_logWrapsBack = stream.WrapsBack();
    if (stream.BlockCount() == 0) {
        e.LogFailure("The redo logs in " + platform::DisplayText(folder.string()) +
                     " hold no log blocks that can be read.");
    }
    for (const std::string& line : stream.Problems()) e.LogFailure(line);
    if (stream.UnlistedDamage() > 0) {
        e.LogFailure(platform::Format(
            "%llu more blocks of the redo log are damaged; their records are skipped.",
            static_cast<unsigned long long>(stream.UnlistedDamage())));
    }
    e.redo.m_undoRecordsSeen = w.undoRecords;
    e.redo.m_droppedTables = std::move(w.drops);
    e.redo.m_recordsAcrossFiles = w.acrossFiles;
    if (w.denseRecords > 0) {
        const RedoBlockRef first = stream.Block(w.firstDenseBlock);
        e.LogFailure(platform::Format(
            "The redo log is damaged: %llu stretches of it (the first in ib_logfile%d at file "
            "position %llu) hold more undo records than a log can; their %llu records are left "
            "out.",
            static_cast<unsigned long long>(w.denseBlocks), first.file,
            static_cast<unsigned long long>(first.position),
            static_cast<unsigned long long>(w.denseRecords)));
    }
    if (w.acrossFiles > 0) {
        e.LogLine(platform::Format(
            "%llu logged records that begin at the end of one redo log file and go on in the "
            "other were left out.",
            static_cast<unsigned long long>(w.acrossFiles)));
    }

    // The names the log gave each id, in log order; ids in order of naming.
    std::vector<std::uint64_t> order;
    std::unordered_map<std::uint64_t, std::vector<std::string>> history;
    for (const NamedId& n : w.names) {
        auto& names = history[n.id];
        if (names.empty()) order.push_back(n.id);
        // Each name once, where the log gave it last.
        const auto old = std::find(names.begin(), names.end(), n.name);
        if (old != names.end()) names.erase(old);
        names.push_back(n.name);
    }

    // Tables of ibdata1's dictionary: those older than the log, and the ids
    // the log did not give. Their definitions come from their .frm files only.
    std::vector<std::unique_ptr<TableInfo>> dictionary;
    const bool needDictionary = !w.stopped;
    if (needDictionary) {
        std::filesystem::path ibdata = app.ibdataPath;
        if (ibdata.empty()) ibdata = (app.dataFolder.empty() ? folder : app.dataFolder) / "ibdata1";
        std::error_code ec;
        if (std::filesystem::is_regular_file(ibdata, ec)) {
            const std::size_t before = app.redoTables.size();
            e.schema.m_ibdataDictionaryPass = 1;
            ReadIbdataDictionary(e, ibdata);
            for (std::size_t i = before; i < app.redoTables.size(); ++i)
                dictionary.push_back(std::move(app.redoTables[i]));
            app.redoTables.resize(before);
        } else if (history.empty()) {
            e.LogFailure(
                "No schema found or overwrite in redo log.We need ibdata file for schema.Copy "
                "data folder to other location and select manually.");
        }
    }
    std::unordered_map<std::uint64_t, std::size_t> dictionaryById;
    std::unordered_map<std::string, std::size_t> dictionaryByName;
    for (std::size_t i = 0; i < dictionary.size(); ++i) {
        dictionaryById[dictionary[i]->tableId] = i;
        dictionaryByName[NameKey(e, dictionary[i]->databaseName + "/" + dictionary[i]->tableName)] =
            i;
    }
    // An insert whose row was not found in the log takes its id from ibdata1;
    // it is reported when no other record of the log named the table either.
    std::set<std::string> named;
    for (const NamedId& n : w.names) named.insert(n.name);
    std::set<std::string> unresolvedSeen;
    for (const std::string& name : w.unresolved) {
        if (!unresolvedSeen.insert(name).second) continue;
        std::string database, table;
        SplitName(name, database, table);
        const auto found = dictionaryByName.find(
            NameKey(e, DecodeTableFileName(database) + "/" + DecodeTableFileName(table)));
        if (found == dictionaryByName.end()) {
            if (!IsTemporaryName(DecodeTableFileName(table)) && database != "mysql" &&
                named.count(name) == 0)
                e.LogLine("The table id of " + Describe(name) +
                          ", created in the redo log, was not found; its records are not listed.");
            continue;
        }
        const std::uint64_t id = dictionary[found->second]->tableId;
        auto& names = history[id];
        if (names.empty()) order.push_back(id);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }

    // Definitions under the latest name that has one: a table created as
    // "#sql-..." by ALTER TABLE and renamed takes the final name's; one
    // renamed to "#sql2-..." and dropped keeps its earlier name's.
    e.schema.m_ibdataDictionaryPass = 1;
    std::set<std::uint64_t> listed, handled;
    std::vector<std::unique_ptr<TableInfo>> tables;
    std::uint64_t unlistedRecords = 0;
    // Tables without a definition, by the name shown: their ids and records.
    struct Undefined {
        std::vector<std::uint64_t> ids;
        std::uint64_t records = 0;
    };
    std::map<std::string, Undefined> undefined;
    const auto noDefinition = [&](const std::string& shown, std::uint64_t id, std::size_t count) {
        unlistedRecords += count;
        Undefined& u = undefined[shown];
        u.ids.push_back(id);
        u.records += count;
    };
    for (const std::uint64_t id : order) {
        if (e.StopRequested()) break;
        handled.insert(id);
        std::unique_ptr<TableInfo> t;
        const auto known = dictionaryById.find(id);
        if (known != dictionaryById.end() && dictionary[known->second] &&
            dictionary[known->second]->ChainLength() > 0) {
            t = std::move(dictionary[known->second]);
        } else {
            std::vector<std::string> names = history[id];
            std::stable_partition(names.begin(), names.end(), [](const std::string& n) {
                std::string d, tb;
                SplitName(n, d, tb);
                return !IsTemporaryName(DecodeTableFileName(tb));
            });
            std::reverse(names.begin(), names.end());
            std::stable_partition(names.begin(), names.end(), [](const std::string& n) {
                std::string d, tb;
                SplitName(n, d, tb);
                return !IsTemporaryName(DecodeTableFileName(tb));
            });
            t = std::make_unique<TableInfo>();
            t->tableId = id;
            std::string database, table;
            SplitName(history[id].back(), database, table);
            if (database == "mysql" || database.empty()) continue;
            if (!LoadDefinition(e, *t, names)) {
                const auto records = w.records.find(id);
                const std::size_t count = records == w.records.end() ? 0 : records->second.size();
                noDefinition(Describe(names.front()), id, count);
                continue;
            }
            if (known != dictionaryById.end()) dictionary[known->second].reset();
        }
        t->tableId = id;
        listed.insert(id);
        tables.push_back(std::move(t));
    }
    for (auto& t : dictionary) {
        if (!t || handled.count(t->tableId) != 0) continue;
        if (t->ChainLength() == 0) {
            const auto records = w.records.find(t->tableId);
            if (records != w.records.end()) {
                noDefinition(platform::DisplayText(t->databaseName + "." + t->tableName),
                             t->tableId, records->second.size());
            }
            continue;
        }
        listed.insert(t->tableId);
        tables.push_back(std::move(t));
    }
    e.schema.m_ibdataDictionaryPass = 0;
    // A line for each table whose records are lost, one for all the others.
    std::string withoutRecords;
    std::size_t withoutRecordsCount = 0;
    for (const auto& [shown, u] : undefined) {
        std::string ids;
        for (const std::uint64_t id : u.ids) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        const std::string named =
            shown + platform::Format(" (%s %s)", u.ids.size() == 1 ? "id" : "ids", ids.c_str());
        if (u.records == 0) {
            withoutRecords += (withoutRecords.empty() ? "" : ", ") + named;
            ++withoutRecordsCount;
            continue;
        }
        e.LogLine(platform::Format(
            "No definition was found for table %s; its %llu logged records are not listed.",
            named.c_str(), static_cast<unsigned long long>(u.records)));
    }
    if (withoutRecordsCount > 0) {
        e.LogLine(
            platform::Format("No definition was found for %zu tables that have no logged records: ",
                             withoutRecordsCount) +
            withoutRecords + ".");
    }

    // Records of ids that nothing names, and of the server's own tables that
    // only ibdata1 names (its dictionary's and the database "mysql"'s).
    std::uint64_t unnamed = 0, unnamedTables = 0, own = 0;
    std::set<std::string> ownNames;
    const auto& unlistedByIbdata = e.schema.m_ibdataUnlistedTables;
    for (const auto& [id, records] : w.records) {
        if (listed.count(id) != 0 || history.count(id) != 0) continue;
        const auto it = unlistedByIbdata.find(id);
        if (it != unlistedByIbdata.end()) {
            own += records.size();
            ownNames.insert(it->second);
            continue;
        }
        unnamed += records.size();
        ++unnamedTables;
    }
    if (own > 0 && !w.stopped) {
        std::string names;
        for (const std::string& n : ownNames)
            names += (names.empty() ? "" : ", ") + platform::DisplayText(n);
        e.LogLine(platform::Format(
            "%llu logged records of the server's own tables that ibdata1 names (%s) are not "
            "listed.",
            static_cast<unsigned long long>(own), names.c_str()));
    }
    e.redo.m_recordsUnnamed = unnamed + unlistedRecords;
    if (unnamed > 0 && !w.stopped) {
        e.LogLine(platform::Format(
            "%llu logged records of %llu table ids that neither the redo log nor ibdata1 names "
            "are not listed.",
            static_cast<unsigned long long>(unnamed),
            static_cast<unsigned long long>(unnamedTables)));
    }

    for (auto& t : tables) {
        const auto records = w.records.find(t->tableId);
        if (t->logFileNumber.empty()) t->logFileNumber = "0";
        if (records != w.records.end()) AttachRecords(*t, std::move(records->second));
    }
    SeparateVersions(e, tables);
    std::int32_t inserts = 0, updates = 0, deletes = 0;
    for (auto& t : tables) {
        {
            for (const RedoRecordPlace& r : t->redoRecords) {
                switch (r.Kind()) {
                    case kUndoInsert:
                        ++inserts;
                        break;
                    case kUndoDeleteMark:
                        ++deletes;
                        break;
                    default:
                        ++updates;
                        break;
                }
            }
        }
        // One line per table: its undo records of kinds that are not read.
        std::string kinds;
        for (auto it = w.unreadKinds.lower_bound({t->tableId, 0});
             it != w.unreadKinds.end() && it->first.first == t->tableId; ++it) {
            kinds +=
                platform::Format("%s%llu of type %u", kinds.empty() ? "" : ", ",
                                 static_cast<unsigned long long>(it->second), it->first.second);
        }
        if (!kinds.empty()) {
            // A version told apart by its id carries it in its name already.
            const std::string id =
                t->tableName.find(" (id ") == std::string::npos
                    ? platform::Format(" (id %llu)", static_cast<unsigned long long>(t->tableId))
                    : std::string();
            e.LogLine(platform::Format(
                "Undo records of table %s%s of kinds that are not read: %s.",
                platform::DisplayText(t->databaseName + "." + t->tableName).c_str(), id.c_str(),
                kinds.c_str()));
        }
        app.redoTables.push_back(std::move(t));
    }
    app.counters.redoInserts += inserts;
    app.counters.redoUpdates += updates;
    app.counters.redoDeletes += deletes;
    app.counters.redoTables = static_cast<std::int32_t>(app.redoTables.size());
    app.counters.redoTransactions =
        app.counters.redoInserts + app.counters.redoUpdates + app.counters.redoDeletes;
    e.m_currentTable = app.redoTables.empty() ? nullptr : app.redoTables.back().get();
    if (!w.stopped && !app.redoTables.empty()) {
        // The decoder of the tables' records starts with what the walk kept
        // read of the log, so that a log of the common sizes is read once.
        auto decoder = std::make_shared<RedoRecordDecoder>(folder);
        std::string why;
        if (decoder->Open(why, e.redo.m_logMap.get(), &stream))
            e.redo.m_decoder = std::move(decoder);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The handlers at the engine's cursor

namespace {

TableInfo* ListedTable(CLogEngine& e, std::uint64_t id) {
    for (auto& t : e.m_app.redoTables) {
        if (t && t->tableId == id) return t.get();
    }
    return nullptr;
}

bool StoreAtCursor(CLogEngine& e) {
    const SchemaWork& s = e.schema;
    std::uint8_t undoLength = 0, idLength = 0;
    (void)ReadRedoMuchCompressed(e, undoLength);  // the undo number
    if (e.m_bytesLeft < 1) e.EnterNextBlockCounted();
    const std::uint64_t id = ReadRedoMuchCompressed(e, idLength);
    TableInfo* t = ListedTable(e, id);
    if (t == nullptr || id < kFirstUserTableId) return false;
    const std::uint8_t kind = s.m_undoRecordType & 0x0F;
    t->redoRecords.emplace_back(e.m_logFileNumber == "1" ? 1 : 0,
                                static_cast<std::uint64_t>(s.m_recordStartPosition), kind);
    if (kind == kUndoDeleteMark) {
        ++e.m_app.counters.redoDeletes;
    } else if (kind == kUndoInsert) {
        ++e.m_app.counters.redoInserts;
    } else {
        ++e.m_app.counters.redoUpdates;
    }
    return false;
}

// The deleted row's name after its DB_TRX_ID and DB_ROLL_PTR, with the cursor
// at the first byte after the 4-byte value: the info bits, the compressed
// high part of DB_TRX_ID (one byte below 2^32) and two bytes of its low part.
std::string ReadDeletedName(CLogEngine& e) {
    e.SkipAcrossBlocks(2, true);
    std::uint8_t l = 0;
    (void)ReadRedoCompressed(e, l);  // DB_ROLL_PTR's high part
    e.SkipAcrossBlocks(4, true);
    const std::uint32_t n = DecodeCompressed(ReadRedoCompressed(e, l), l);
    if (n == 0 || n > 1024) return std::string();
    return e.ReadTextAcrossBlocks(n);
}

bool NamesListedTable(CLogEngine& e, const std::string& stored) {
    std::string database, table;
    SplitName(DecodeTableFileName(stored), database, table);
    for (const auto& t : e.m_app.redoTables) {
        if (t && t->databaseName == database && t->tableName == table) return true;
    }
    return false;
}

// Looks within the next two kilobytes of log for an insert into SYS_TABLES
// with undo number 1 (the second half of a rename) and takes its name.
bool ReadFollowingName(CLogEngine& e, bool markListed) {
    constexpr int kWindow = 2048;
    for (int i = 0; i < kWindow && !e.StopRequested() && !e.AtLogEnd(); ++i) {
        if (e.m_bytesLeft < 1) e.EnterNextBlockCounted();
        const std::uint8_t b = e.ReadLogByte();
        if (b != 148 && b != 20) continue;
        std::uint8_t l = 0;
        if (DecodeCompressed(ReadRedoCompressed(e, l), l) != 0) continue;  // space
        const std::uint32_t page = DecodeCompressed(ReadRedoCompressed(e, l), l);
        if (page == 0) continue;
        e.SkipAcrossBlocks(2, true);  // the undo record's length
        if (e.ReadLogByteCounted() != kUndoInsert) continue;
        if (e.ReadLogByteCounted() != 1 || e.ReadLogByteCounted() != kSysTablesId) continue;
        const std::uint32_t n = DecodeCompressed(ReadRedoCompressed(e, l), l);
        if (n == 0 || n > 1024) continue;
        const std::string name = e.ReadTextAcrossBlocks(n);
        SplitName(DecodeTableFileName(name), e.schema.m_newDatabaseName, e.schema.m_newTableName);
        if (markListed && NamesListedTable(e, name)) e.schema.m_newNameListed = 1;
        return true;
    }
    return false;
}

void ReadChain(CLogEngine& e, bool chainOne) {
    const std::string first = ReadDeletedName(e);
    if (chainOne && NamesListedTable(e, first)) return;
    // Without a following insert the cursor stands after the deleted name.
    const std::int64_t position = static_cast<std::int64_t>(e.m_logFile.Position());
    const std::int64_t offset = e.m_offsetInBlock, left = e.m_bytesLeft, mark = e.m_blockMark;
    const std::int64_t dataPosition = e.m_blockDataPosition;
    const std::int32_t index = e.m_blockIndex, next = e.m_nextBlockNumber;
    const std::filesystem::path path = e.m_currentRedoLogPath;
    if (ReadFollowingName(e, chainOne)) return;
    if (e.m_currentRedoLogPath != path) return;  // ran into the other file: stays at the end
    e.m_logFile.Seek(static_cast<std::uint64_t>(position));
    e.m_logPosition = position;
    e.m_offsetInBlock = offset;
    e.m_bytesLeft = left;
    e.m_blockMark = mark;
    e.m_blockDataPosition = dataPosition;
    e.m_blockIndex = index;
    e.m_nextBlockNumber = next;
}

}  // namespace

bool RedoScanner::ScanUndoInsertUpdate(CLogEngine& e) {
    return StoreAtCursor(e);
}

bool RedoScanner::ScanUndoDeleteMark(CLogEngine& e) {
    return StoreAtCursor(e);
}

void RedoScanner::ReadDictionaryRecordChain1(CLogEngine& e) {
    ReadChain(e, true);
}

void RedoScanner::ReadDictionaryRecordChain0(CLogEngine& e) {
    ReadChain(e, false);
}

std::string RedoScanner::ReadDictionaryTableName(CLogEngine& e) {
    // Info bits, DB_TRX_ID and DB_ROLL_PTR (each compressed high, 4 bytes low),
    // then the name's compressed length and its bytes.
    e.SkipAcrossBlocks(1, true);
    std::uint8_t l = 0;
    for (int field = 0; field < 2; ++field) {
        (void)ReadRedoCompressed(e, l);
        e.SkipAcrossBlocks(4, true);
    }
    const std::uint32_t n = DecodeCompressed(ReadRedoCompressed(e, l), l);
    if (n == 0 || n > 1024) return std::string();
    return e.ReadTextAcrossBlocks(n);
}
