// Re-reading logged records and decoding inserted rows; see redo_record_decoder.h.
#include "redo/redo_record_decoder.h"

#include <algorithm>
#include <unordered_map>

#include "engine/key_columns.h"
#include "engine/log_engine.h"
#include "platform/text.h"
#include "redo/innodb_values.h"
#include "redo/redo_log_stream.h"
#include "redo/redo_undo_record.h"
#include "schema/table_info.h"

namespace {

constexpr std::uint8_t kCompactInsert = 38;
constexpr std::uint8_t kCompactInsertSingle = 38 | 0x80;
// The 5-byte header just before a compact record's origin.
constexpr std::size_t kHeaderBytes = 5;
// A page insert is at most a page of record plus its field description.
constexpr std::uint64_t kMostInsertBytes = 16384 + 2 * 1024 * 2 + 64;
// Earlier inserts looked at for the bytes a record shares with the one it
// follows on its page.
constexpr std::size_t kEarlierInsertsTried = 64;
// How far after its undo record a row's page insert is looked for: past the
// copy of half a page that a page split logs first.
constexpr std::uint64_t kPageInsertSearch = 32768;
// The most fields an index of InnoDB has (1017 columns and the system fields).
constexpr std::uint16_t kMostFields = 1024;

const char* const kReasonUpdate = "update records are not decoded yet";
const char* const kReasonUpdatedBeforeDelete =
    "the row was updated after its insert; its values when deleted are not in the log";
const char* const kReasonInsertNotDecoded = "the row's insert in the log was not decoded";
const char* const kReasonNoEarlierInsert = "no earlier insert of the row in the log";
const char* const kReasonNoPageInsert = "no page insert follows the undo record";
const char* const kReasonBadInsert = "the page insert after the undo record cannot be read";
const char* const kReasonPrefix =
    "the row shares its first bytes with a record that is not in the log";
const char* const kReasonFields = "the logged record's fields differ from the table's definition";
const char* const kReasonKey = "the logged record's key differs from the undo record's";
const char* const kReasonValue = "a value does not fit the column's definition";

std::string JoinKey(const std::vector<std::string>& keys) {
    std::string joined;
    for (const auto& k : keys) {
        const std::uint32_t n = static_cast<std::uint32_t>(k.size());
        joined.append(reinterpret_cast<const char*>(&n), sizeof n);
        joined += k;
    }
    return joined;
}

// The page insert of one inserted row as the log gives it.
struct PageInsert {
    std::uint32_t space = 0;
    std::uint32_t page = 0;
    LoggedIndex index;
    std::uint16_t cursorOffset = 0;
    bool extraInfo = false;
    std::uint32_t extraSize = 0;
    std::uint32_t mismatch = 0;
    std::uint64_t loggedStart = 0;  // stream offset of the first logged record byte
    std::string logged;
};

// The whole record rebuilt from its logged bytes and the bytes it shares.
struct RebuiltRecord {
    std::string bytes;
    std::size_t extraSize = 0;
    std::size_t loggedFrom = 0;      // the record's bytes from here on are in the log,
    std::uint64_t loggedStream = 0;  // from this stream offset on
    bool usedEarlier = false;
    bool headerInferred = false;
    CompactRecordFields fields;
};

// The page insert's type byte, tablespace and page: false when the byte at
// the reader is not a compact-format insert.
bool SkipRedoPageAddress(RedoStreamReader& r, PageInsert& p, std::string& why) {
    std::uint8_t type = 0;
    if (!r.ReadByte(type) || (type != kCompactInsert && type != kCompactInsertSingle)) {
        why = kReasonNoPageInsert;
        return false;
    }
    why = kReasonBadInsert;
    std::uint8_t l = 0;
    return r.ReadCompressed(p.space, l) && r.ReadCompressed(p.page, l);
}

// The index description: n, n_uniq and the n field words.
bool ParseRedoIndexInfo(RedoStreamReader& r, PageInsert& p) {
    std::uint64_t v = 0;
    if (!r.ReadBigEndian(2, v)) return false;
    p.index.fieldCount = static_cast<std::uint16_t>(v);
    if (!r.ReadBigEndian(2, v)) return false;
    p.index.uniqueCount = static_cast<std::uint16_t>(v);
    if (p.index.fieldCount == 0 || p.index.fieldCount > kMostFields || p.index.uniqueCount == 0 ||
        p.index.uniqueCount > p.index.fieldCount)
        return false;
    p.index.words.resize(p.index.fieldCount);
    for (auto& w : p.index.words) {
        if (!r.ReadBigEndian(2, v)) return false;
        w = static_cast<std::uint16_t>(v);
    }
    return true;
}

// The cursor record's offset, the end-segment length with its extra info,
// and the logged record bytes, which no later step reads past.
bool SkipToCompactRecord(RedoStreamReader& r, PageInsert& p) {
    std::uint64_t v = 0;
    std::uint8_t l = 0;
    if (!r.ReadBigEndian(2, v)) return false;
    p.cursorOffset = static_cast<std::uint16_t>(v);
    std::uint32_t endSegment = 0;
    if (!r.ReadCompressed(endSegment, l)) return false;
    p.extraInfo = (endSegment & 1) != 0;
    if (p.extraInfo) {
        std::uint8_t info = 0;
        if (!r.ReadByte(info) || !r.ReadCompressed(p.extraSize, l) ||
            !r.ReadCompressed(p.mismatch, l))
            return false;
    }
    const std::uint32_t loggedBytes = endSegment >> 1;
    if (loggedBytes == 0 || loggedBytes > 16384) return false;
    p.loggedStart = r.Position();
    return r.ReadBytes(loggedBytes, p.logged);
}

// The page insert whose type byte lies at stream offset `at`.
bool ReadPageInsert(RedoLogStream& stream, std::uint64_t at, PageInsert& p, std::string& why) {
    RedoStreamReader r(stream, at, std::min(stream.Size(), at + kMostInsertBytes));
    return SkipRedoPageAddress(r, p, why) && ParseRedoIndexInfo(r, p) && SkipToCompactRecord(r, p);
}

// The local bytes an off-page field keeps in a COMPACT record (a 768-byte
// prefix and the reference) and in a DYNAMIC one (the reference alone).
constexpr std::size_t kOffPageLocal[] = {768 + 20, 20};

// Builds the extra bytes of a compact record whose fields have these
// lengths and null flags: lengths and null bits as the server lays them
// out, and a header of zeros (no value needs it).
std::string ExtraBytes(const LoggedIndex& index, const std::vector<std::size_t>& lengths,
                       const std::vector<bool>& nulls) {
    std::string backwards;  // read backwards from the header
    std::size_t nullable = 0;
    for (std::size_t i = 0; i < index.words.size(); ++i) {
        if (!index.Nullable(i)) continue;
        if (nullable % 8 == 0) backwards.push_back('\0');
        if (nulls[i])
            backwards.back() = static_cast<char>(backwards.back() | (1 << (nullable % 8)));
        ++nullable;
    }
    for (std::size_t i = 0; i < index.words.size(); ++i) {
        if (nulls[i] || index.FixedLength(i) != 0) continue;
        const std::size_t n = lengths[i];
        if (index.Big(i) && n > 127) {
            backwards.push_back(static_cast<char>(0x80 | (n >> 8)));
            backwards.push_back(static_cast<char>(n & 0xFF));
        } else {
            backwards.push_back(static_cast<char>(n));
        }
    }
    std::string extra(backwards.rbegin(), backwards.rend());
    return extra + std::string(kHeaderBytes, '\0');
}

// When the log holds every data byte of the row but some of its key, and
// none of the earlier inserts gives the bytes it shares: the key comes from
// the undo record, and the lengths and null bits are worked out from the
// data's size where only one field can vary. The row's roll pointer must
// point to the page of its own undo record. False when anything is in doubt.
bool AlignShortFormKey(const PageInsert& p, const std::vector<std::string>& keys,
                       std::uint32_t undoPage, RebuiltRecord& out) {
    std::string key;
    for (const auto& k : keys) key += k;
    const std::size_t system = key.size();  // DB_TRX_ID's offset in the data
    const auto plausible = [&](const std::string& data) {
        if (data.size() < system + 13 || data.compare(0, system, key) != 0) return false;
        const auto* roll = reinterpret_cast<const std::uint8_t*>(data.data() + system + 6);
        const std::uint32_t page = (std::uint32_t{roll[1]} << 24) | (std::uint32_t{roll[2]} << 16) |
                                   (std::uint32_t{roll[3]} << 8) | roll[4];
        return (roll[0] & 0x80) != 0 && page == undoPage;
    };
    std::string data;
    std::size_t keyBytesShared = 0;  // of the data, before the logged bytes
    std::size_t skip = 0;            // logged bytes before the data
    if (p.extraInfo) {
        if (p.mismatch <= p.extraSize) {
            skip = p.extraSize - p.mismatch;
            if (skip > p.logged.size()) return false;
            data = p.logged.substr(skip);
        } else {
            keyBytesShared = p.mismatch - p.extraSize;
            if (keyBytesShared > key.size()) return false;
            data = key.substr(0, keyBytesShared) + p.logged;
        }
        if (!plausible(data)) return false;
    } else {
        int found = 0;
        for (std::size_t d = 0; d <= key.size(); ++d) {
            std::string candidate = key.substr(0, d) + p.logged;
            if (!plausible(candidate)) continue;
            if (++found > 1) return false;
            data = std::move(candidate);
            keyBytesShared = d;
        }
        if (found != 1) return false;
    }
    // Field lengths: the key's from the undo record, the system fields', the
    // fixed ones'; at most one other field may vary.
    const LoggedIndex& index = p.index;
    const std::size_t n = index.words.size();
    if (keys.size() != index.uniqueCount || n < keys.size() + 2) return false;
    std::vector<std::size_t> lengths(n, 0);
    std::vector<bool> nulls(n, false);
    std::size_t known = 0;
    std::size_t varying = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < keys.size()) {
            lengths[i] = keys[i].size();
        } else if (index.FixedLength(i) != 0 && !index.Nullable(i)) {
            lengths[i] = index.FixedLength(i);
        } else {
            if (varying != n) return false;
            varying = i;
            continue;
        }
        known += lengths[i];
    }
    if (known > data.size()) return false;
    const std::size_t rest = data.size() - known;
    if (varying == n) {
        if (rest != 0) return false;
    } else if (const std::uint16_t fixed = index.FixedLength(varying); fixed != 0) {
        if (rest == 0)
            nulls[varying] = true;
        else if (rest == fixed)
            lengths[varying] = fixed;
        else
            return false;
    } else {
        // An empty value and NULL look alike; an off-page value and a value
        // as long as its local bytes too.
        if (rest == 0 && index.Nullable(varying)) return false;
        if (index.Big(varying) && std::find(std::begin(kOffPageLocal), std::end(kOffPageLocal),
                                            rest) != std::end(kOffPageLocal))
            return false;
        if (!index.Big(varying) && rest > 255) return false;
        lengths[varying] = rest;
    }
    const std::string extra = ExtraBytes(index, lengths, nulls);
    out.bytes = extra + data;
    out.extraSize = extra.size();
    out.loggedFrom = extra.size() + keyBytesShared;
    out.loggedStream = p.loggedStart + skip;
    out.usedEarlier = false;
    out.headerInferred = true;
    return true;
}

}  // namespace

bool ParseCompactRecord(const LoggedIndex& index, const std::string& record, std::size_t extraSize,
                        CompactRecordFields& out, std::string& why) {
    out = CompactRecordFields{};
    if (extraSize < kHeaderBytes || extraSize > record.size() ||
        index.words.size() != index.fieldCount) {
        why = "the record's extra size does not fit it";
        return false;
    }
    std::size_t nullable = 0;
    for (std::size_t i = 0; i < index.words.size(); ++i)
        if (index.Nullable(i)) ++nullable;
    out.nullBytes = (nullable + 7) / 8;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(record[i]); };
    // Null bits and lengths are read backwards from just before the header.
    std::size_t left = extraSize - kHeaderBytes;  // bytes before the header not yet read
    if (out.nullBytes > left) {
        why = "the record's null bits run past its extra bytes";
        return false;
    }
    const std::size_t nullEnd = left;  // the null bitmap's last byte is nullEnd - 1
    left -= out.nullBytes;
    std::size_t nullBit = 0;
    std::size_t dataAt = extraSize;
    out.fields.resize(index.words.size());
    for (std::size_t i = 0; i < index.words.size(); ++i) {
        CompactRecordFields::Field& f = out.fields[i];
        if (index.Nullable(i)) {
            const std::uint8_t byte = at(nullEnd - 1 - nullBit / 8);
            f.null = ((byte >> (nullBit % 8)) & 1) != 0;
            ++nullBit;
        }
        if (!f.null) {
            if (const std::uint16_t fixed = index.FixedLength(i); fixed != 0) {
                f.length = fixed;
            } else {
                if (left == 0) {
                    why = "the record's lengths run past its extra bytes";
                    return false;
                }
                const std::uint8_t b1 = at(--left);
                f.lengthBytes.push_back(b1);
                f.length = b1;
                if (index.Big(i) && (b1 & 0x80) != 0) {
                    if (left == 0) {
                        why = "the record's lengths run past its extra bytes";
                        return false;
                    }
                    const std::uint8_t b2 = at(--left);
                    f.lengthBytes.push_back(b2);
                    f.length = (static_cast<std::size_t>(b1 & 0x3F) << 8) | b2;
                    f.offPage = (b1 & 0x40) != 0;
                }
            }
        }
        f.offset = dataAt;
        if (f.length > record.size() - dataAt) {
            why = "the record's fields run past its bytes";
            return false;
        }
        dataAt += f.length;
    }
    out.lengthBytes = extraSize - kHeaderBytes - out.nullBytes - left;
    if (left != 0 || dataAt != record.size()) {
        why = "the record's header does not describe its bytes";
        return false;
    }
    return true;
}

struct RedoRecordDecoder::Impl {
    RedoLogStream stream;
    bool open = false;

    // What earlier records of a table give later ones, per record index.
    struct TableContext {
        std::size_t walked = 0;            // records 0 .. walked-1 are entered
        std::vector<std::string> records;  // an insert's rebuilt record, else empty
        std::vector<std::uint32_t> extraSizes;
        std::vector<std::uint64_t> pages;  // space << 32 | page
        std::vector<bool> counted;         // a "not decoded" of it is counted
        // The records read as inserts, ascending: all of them, and per page.
        std::vector<std::size_t> inserts;
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> pageInserts;
        // Per key (joined), the first record that inserted it.
        std::unordered_map<std::string, std::size_t> firstInsert;
        // Per key (joined), the records of the row in table order, each
        // entered once as the walk passes it.
        enum class Step : std::uint8_t { kInsertRead, kInsertUnread, kUpdate, kDeleteMark };
        std::unordered_map<std::string, std::vector<std::pair<std::size_t, Step>>> history;
        void Note(std::size_t i, const std::vector<std::string>& keys, Step step) {
            if (walked != i || keys.empty()) return;
            history[JoinKey(keys)].emplace_back(i, step);
        }
    };
    std::map<const TableInfo*, TableContext> contexts;

    bool Head(const TableInfo& t, std::size_t i, UndoRecordHead& head, std::string& why) {
        std::uint64_t s = 0;
        if (!stream.Find(t.redoRecords[i].File(), t.redoRecords[i].Position(), s)) {
            why = "the record lies outside the log";
            return false;
        }
        bool kindKnown = false;
        if (!ParseUndoInsertRecord(stream, s, head, kindKnown) || !kindKnown) {
            why = "the log holds no undo record at the record's place";
            return false;
        }
        if (head.tableId != t.tableId) {
            why = "the undo record belongs to another table";
            return false;
        }
        return true;
    }

    static bool KeyFields(RedoLogStream& stream, std::uint64_t from, std::uint64_t end,
                          std::size_t count, std::vector<std::string>& keys) {
        RedoStreamReader r(stream, from, end);
        keys.clear();
        while (r.Remaining() > 0 && (count == 0 || keys.size() < count)) {
            std::uint32_t length = 0;
            std::uint8_t l = 0;
            std::string bytes;
            if (!r.ReadCompressed(length, l) || !r.ReadBytes(length, bytes)) return false;
            keys.push_back(std::move(bytes));
        }
        return count == 0 || keys.size() == count;
    }

    // The key fields of an update or delete mark: after the info bits,
    // DB_TRX_ID and DB_ROLL_PTR.
    bool ModifyKeyFields(const UndoRecordHead& head, std::size_t count,
                         std::vector<std::string>& keys) {
        RedoStreamReader r(stream, head.afterTableId, head.End());
        std::uint8_t info = 0;
        std::uint64_t v = 0;
        if (!r.ReadByte(info) || !r.ReadCompressed64(v) || !r.ReadCompressed64(v)) return false;
        return KeyFields(stream, r.Position(), head.End(), count, keys);
    }

    bool CheckRecordKey(const CompactRecordFields& fields, const std::string& record,
                        const std::vector<std::string>& keys) const {
        if (keys.size() > fields.fields.size()) return false;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto& f = fields.fields[k];
            if (f.null || record.compare(f.offset, f.length, keys[k]) != 0) return false;
        }
        return true;
    }

    // Rebuilds the inserted record of record i from its logged bytes and,
    // where it shares bytes with the record before it on its page, an earlier
    // insert of the table that fits.
    bool DecodeCompactInsertRecord(const TableContext& ctx, std::size_t i, const PageInsert& p,
                                   const std::vector<std::string>& keys, std::uint32_t undoPage,
                                   RebuiltRecord& out, std::string& why) {
        const auto fits = [&](const std::string& record, std::size_t extra, std::size_t from,
                              bool earlier) {
            CompactRecordFields fields;
            std::string problem;
            if (!ParseCompactRecord(p.index, record, extra, fields, problem)) return false;
            if (!CheckRecordKey(fields, record, keys)) return false;
            out.bytes = record;
            out.extraSize = extra;
            out.loggedFrom = from;
            out.loggedStream = p.loggedStart;
            out.usedEarlier = earlier;
            out.headerInferred = false;
            out.fields = std::move(fields);
            return true;
        };
        if (p.extraInfo) {
            // Without shared bytes, or sharing only header bytes that no value needs.
            if (p.mismatch == 0 || (p.extraSize == kHeaderBytes && p.mismatch <= kHeaderBytes)) {
                const std::string record = std::string(p.mismatch, '\0') + p.logged;
                if (fits(record, p.extraSize, p.mismatch, false)) return true;
                CompactRecordFields fields;
                if (!ParseCompactRecord(p.index, record, p.extraSize, fields, why)) return false;
                why = kReasonKey;
                return false;
            }
        }
        // An earlier insert j lends the bytes this record shares with it.
        const auto fitsAfter = [&](std::size_t j) {
            const std::string& c = ctx.records[j];
            if (p.extraInfo) {
                return c.size() >= p.mismatch &&
                       fits(c.substr(0, p.mismatch) + p.logged, p.extraSize, p.mismatch, true);
            }
            if (c.size() < p.logged.size()) return false;
            const std::size_t shared = c.size() - p.logged.size();
            return fits(c.substr(0, shared) + p.logged, ctx.extraSizes[j], shared, true);
        };
        // The earlier inserts of the same page first, then the others, newest
        // first; both looked up in the lists of inserts, never by walking
        // every earlier record of the table.
        const std::uint64_t page = (std::uint64_t{p.space} << 32) | p.page;
        if (const auto same = ctx.pageInserts.find(page); same != ctx.pageInserts.end()) {
            const auto& list = same->second;
            std::size_t tried = 0;
            for (auto it = std::lower_bound(list.begin(), list.end(), i);
                 it != list.begin() && tried < kEarlierInsertsTried; ++tried)
                if (fitsAfter(*--it)) return true;
        }
        std::size_t tried = 0, steps = 0;
        for (auto it = std::lower_bound(ctx.inserts.begin(), ctx.inserts.end(), i);
             it != ctx.inserts.begin() && tried < kEarlierInsertsTried &&
             steps < 4 * kEarlierInsertsTried;
             ++steps) {
            const std::size_t j = *--it;
            if (ctx.pages[j] == page) continue;  // tried above
            ++tried;
            if (fitsAfter(j)) return true;
        }
        RebuiltRecord inferred;
        if (AlignShortFormKey(p, keys, undoPage, inferred) &&
            ParseCompactRecord(p.index, inferred.bytes, inferred.extraSize, inferred.fields, why) &&
            CheckRecordKey(inferred.fields, inferred.bytes, keys)) {
            out = std::move(inferred);
            return true;
        }
        why = kReasonPrefix;
        return false;
    }

    // The page insert follows the undo record, or comes a few records later
    // when other mini-transactions were logged between: the first one there
    // whose row has the undo record's key, before the next undo record.
    bool FindRowByStoredKey(const TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                            const std::vector<std::string>& keys, std::uint32_t undoPage,
                            PageInsert& insert, RebuiltRecord& record, std::string& why) {
        bool readOne = false;
        const std::uint64_t end = std::min(stream.Size(), head.End() + kPageInsertSearch);
        for (std::uint64_t at = head.End(); at < end; ++at) {
            const int type = stream.Byte(at);
            if (at != head.End() && (type == 148 || type == 20)) {
                UndoRecordHead next;
                bool kindKnown = false;
                if (ParseUndoInsertRecord(stream, at, next, kindKnown)) break;
            }
            if (at != head.End() && type != kCompactInsert && type != kCompactInsertSingle)
                continue;
            std::string problem;
            if (ReadPageInsert(stream, at, insert, problem)) {
                if (insert.index.uniqueCount != keys.size()) {
                    problem = kReasonKey;
                } else if (DecodeCompactInsertRecord(ctx, i, insert, keys, undoPage, record,
                                                     problem)) {
                    return true;
                }
                // Why the first page insert read does not give the row.
                if (!readOne) why = problem;
                readOne = true;
            } else if (at == head.End()) {
                why = problem;
            }
        }
        return false;
    }

    // Reads insert i's key fields, page insert and record; enters what later
    // records need. `keys` and `insert` are left for the caller.
    bool DecodeUndoInsert(TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                          std::vector<std::string>& keys, PageInsert& insert, RebuiltRecord& record,
                          std::string& why) {
        if (!KeyFields(stream, head.afterTableId, head.End(), 0, keys) || keys.empty()) {
            why = "the undo record's key fields cannot be read";
            return false;
        }
        const auto [first, added] = ctx.firstInsert.emplace(JoinKey(keys), i);
        if (!added) first->second = std::min(first->second, i);
        // The undo page, which the row's roll pointer names.
        RedoStreamReader r(stream, head.start + 1, head.bodyStart);
        std::uint32_t space = 0, undoPage = 0;
        std::uint8_t l = 0;
        if (!r.ReadCompressed(space, l) || !r.ReadCompressed(undoPage, l) ||
            !FindRowByStoredKey(ctx, i, head, keys, undoPage, insert, record, why)) {
            ctx.Note(i, keys, TableContext::Step::kInsertUnread);
            return false;
        }
        ctx.Note(i, keys, TableContext::Step::kInsertRead);
        const std::uint64_t page = (std::uint64_t{insert.space} << 32) | insert.page;
        if (ctx.records[i].empty()) {
            // A record is read again when clicked or deleted: listed once.
            const auto add = [i](std::vector<std::size_t>& list) {
                list.insert(std::upper_bound(list.begin(), list.end(), i), i);
            };
            add(ctx.inserts);
            add(ctx.pageInserts[page]);
        }
        ctx.records[i] = record.bytes;
        ctx.extraSizes[i] = static_cast<std::uint32_t>(record.extraSize);
        ctx.pages[i] = page;
        return true;
    }

    // Enters records walked .. upTo-1 of the table, in order.
    bool Walk(CLogEngine& engine, const TableInfo& t, TableContext& ctx, std::size_t upTo,
              std::size_t keyFields) {
        for (; ctx.walked < upTo; ++ctx.walked) {
            if ((ctx.walked & 255) == 0 && engine.StopRequested()) return false;
            Enter(t, ctx, ctx.walked, keyFields);
        }
        return true;
    }

    // Notes an update's or a delete mark's key in the row's history.
    void NoteModify(TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                    std::size_t keyFields, std::vector<std::string>& keys) {
        if (!ModifyKeyFields(head, keyFields, keys)) return;
        ctx.Note(i, keys,
                 head.kind == kUndoDeleteMark ? TableContext::Step::kDeleteMark
                                              : TableContext::Step::kUpdate);
    }

    void Enter(const TableInfo& t, TableContext& ctx, std::size_t i, std::size_t keyFields) {
        UndoRecordHead head;
        std::string why;
        if (!Head(t, i, head, why)) return;
        if (head.kind != kUndoInsert) {
            std::vector<std::string> keys;
            NoteModify(ctx, i, head, keyFields, keys);
            return;
        }
        std::vector<std::string> keys;
        PageInsert insert;
        RebuiltRecord record;
        (void)DecodeUndoInsert(ctx, i, head, keys, insert, record, why);
    }
};

RedoRecordDecoder::RedoRecordDecoder(std::filesystem::path folder)
    : folder_(std::move(folder)), impl_(std::make_unique<Impl>()) {}

RedoRecordDecoder::~RedoRecordDecoder() = default;

bool RedoRecordDecoder::Open(std::string& problem, const RedoLogMap* map) {
    impl_->open = map != nullptr ? impl_->stream.Open(folder_, *map, problem)
                                 : impl_->stream.Open(folder_, problem);
    return impl_->open;
}

namespace {

// Places the engine's log cursor on stream byte s.
bool PlaceCursor(CLogEngine& engine, RedoLogStream& stream, const std::filesystem::path& folder,
                 std::uint64_t s) {
    const RedoLogStream::Place p = stream.Locate(s);
    if (p.position < RedoLogStream::kHeaderBytes) return false;
    const std::string name = p.file == 1 ? "ib_logfile1" : "ib_logfile0";
    if (engine.m_currentRedoLogPath != folder / name || !engine.m_logFile.IsOpen()) {
        if (!engine.OpenRedoLog(folder, name)) return false;
    }
    const std::uint64_t block =
        (p.position - RedoLogStream::kHeaderBytes) / RedoLogStream::kBlockBytes;
    if (!engine.PositionOnBlock(static_cast<std::int64_t>(block))) return false;
    if (p.offsetInBlock > LogCursor::kFirstDataOffset)
        engine.SkipAcrossBlocks(p.offsetInBlock - LogCursor::kFirstDataOffset);
    return engine.m_offsetInBlock == p.offsetInBlock;
}

// The texts of the record's key values: each key column's value formatted
// from the undo record's bytes; a row id in hexadecimal.
void KeyTexts(CLogEngine& engine, RedoValueState& state, std::size_t keyColumns,
              DecodedRedoRecord& out) {
    const auto& columns = engine.schema.m_redoColumns;
    for (std::size_t k = 0; k < out.keyBytes.size(); ++k) {
        if (k >= keyColumns) {
            out.keyTexts.push_back(innodb::HexText(out.keyBytes[k]));
            continue;
        }
        state.storedKeyCount = 1;
        state.insertPath = RedoValueLists{};
        state.insertPath.storedKeys = {out.keyBytes[k]};
        state.insertPath.storedKeyTexts = {out.keyBytes[k]};
        out.keyTexts.push_back(FormatColumnValue(
            engine, state, MakeColumnValueRequest(columns[k], static_cast<std::int32_t>(k))));
        state.storedKeyCount = 0;
    }
}

// Reads the row's values in the order of the engine's redo column list
// (key columns first) and hands each to the value formatter: at the log
// cursor where the field's bytes are in the log, else from the bytes the
// record shares with an earlier one. Sets the engine's null flags from the
// record. Empty when every value was read as its column's definition says,
// else why not.
std::string ReadRowFields(CLogEngine& engine, RedoLogStream& stream,
                          const std::filesystem::path& folder, const LoggedIndex& index,
                          const RebuiltRecord& record, RedoValueState& state,
                          DecodedRedoRecord& out) {
    const auto& columns = engine.schema.m_redoColumns;
    std::size_t keyColumns = 0;
    while (keyColumns < columns.size() && columns[keyColumns].keyFlag != 0) ++keyColumns;
    const std::size_t keyFields = std::max<std::size_t>(keyColumns, 1);
    // The record's fields in column order: the key (or the row id), DB_TRX_ID,
    // DB_ROLL_PTR, then the other columns in table order.
    const std::size_t expected = keyFields + 2 + (columns.size() - keyColumns);
    if (index.fieldCount != expected || record.fields.fields.size() != expected) {
        return kReasonFields;
    }
    const auto fieldOf = [&](std::size_t c) {
        return c < keyColumns ? c : keyFields + 2 + (c - keyColumns);
    };
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto& f = record.fields.fields[fieldOf(c)];
        const std::int32_t n = columns[c].nullIndex;
        if (platform::CompareNoCase(columns[c].nullText, "NULL") == 0 && n >= 0) {
            if (static_cast<std::size_t>(n) >= engine.m_columnFlags.size())
                engine.m_columnFlags.resize(static_cast<std::size_t>(n) + 1, 0);
            engine.m_columnFlags[static_cast<std::size_t>(n)] = f.null ? 1 : 0;
        } else if (f.null) {
            return kReasonFields;
        }
    }
    out.usedEarlierRecord = record.usedEarlier;
    out.headerInferred = record.headerInferred;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto& f = record.fields.fields[fieldOf(c)];
        const std::string bytes = record.bytes.substr(f.offset, f.length);
        const ColumnValueRequest request =
            MakeColumnValueRequest(columns[c], static_cast<std::int32_t>(c));
        state.insertPath = RedoValueLists{};
        state.insertPath.lengthEntries = f.lengthBytes;
        state.insertPath.lengthEntriesRemaining = static_cast<std::int32_t>(f.lengthBytes.size());
        std::string text;
        if (f.offset >= record.loggedFrom) {
            // In the log: read there.
            const std::uint64_t at = record.loggedStream + (f.offset - record.loggedFrom);
            if (!f.null && !PlaceCursor(engine, stream, folder, at)) {
                return "the log file cannot be read again";
            }
            state.recordBytesLeft = static_cast<std::int64_t>(f.length);
            text = FormatColumnValue(engine, state, request);
        } else {
            // Shared with the earlier record: from its bytes.
            state.storedKeyCount = 1;
            state.insertPath.storedKeys = {bytes};
            state.insertPath.storedKeyTexts = {bytes};
            state.recordBytesLeft = 0;
            text = FormatColumnValue(engine, state, request);
            state.storedKeyCount = 0;
            if (f.offPage && !f.null) {
                state.lastStatus = RedoValueStatus::kOffPage;
                text = kLargeDataText;
            }
        }
        const RedoValueStatus status = state.lastStatus;
        const bool consumed =
            status == RedoValueStatus::kNull || status == RedoValueStatus::kTaken ||
            ((status == RedoValueStatus::kRead || status == RedoValueStatus::kOffPage) &&
             state.recordBytesLeft == 0 && state.lastBytes == bytes);
        if (!consumed || (status == RedoValueStatus::kNull) != f.null) {
            out.values.clear();
            out.storedBytes.clear();
            out.nulls.clear();
            out.offPage.clear();
            return kReasonValue;
        }
        out.values.push_back(std::move(text));
        out.storedBytes.push_back(f.null ? std::string() : bytes);
        out.nulls.push_back(f.null);
        out.offPage.push_back(f.offPage);
    }
    return {};
}

std::string TableName(const TableInfo& t) {
    return t.databaseName + "/" + t.tableName;
}

}  // namespace

bool RedoRecordDecoder::ReadLoggedRecord(CLogEngine& engine, TableInfo& table, std::size_t index,
                                         DecodedRedoRecord& out) {
    out = DecodedRedoRecord{};
    out.index = index;
    const std::size_t count = table.redoRecords.size();
    if (!impl_->open) {
        out.reason = "the redo log cannot be read again";
        return false;
    }
    if (index >= count) {
        out.reason = "no such record";
        return false;
    }
    if (engine.m_currentTable != &table || engine.schema.m_redoColumns.empty()) {
        engine.m_currentTable = &table;
        ChooseKeyColumns(engine);
    }
    auto& ctx = impl_->contexts[&table];
    if (ctx.records.size() != count) {
        ctx = Impl::TableContext{};
        ctx.records.resize(count);
        ctx.extraSizes.resize(count);
        ctx.pages.resize(count);
        ctx.counted.resize(count);
    }
    const auto& columns = engine.schema.m_redoColumns;
    std::size_t keyColumns = 0;
    while (keyColumns < columns.size() && columns[keyColumns].keyFlag != 0) ++keyColumns;
    const std::size_t keyFields = std::max<std::size_t>(keyColumns, 1);
    if (!impl_->Walk(engine, table, ctx, index, keyFields)) {
        out.reason = "stopped";
        return false;
    }
    const auto notDecoded = [&](const std::string& reason) {
        out.reason = reason;
        if (!ctx.counted[index]) {
            ctx.counted[index] = true;
            ++notDecoded_[TableName(table)][reason];
        }
    };

    UndoRecordHead head;
    std::string why;
    if (!impl_->Head(table, index, head, why)) {
        notDecoded(why);
        return false;
    }
    out.undoTypeByte = head.typeByte;
    out.undoNumber = head.undoNumber;

    if (head.kind != kUndoInsert) {
        out.kind =
            head.kind == kUndoDeleteMark ? RedoRecordKind::kDeleteMark : RedoRecordKind::kUpdate;
        impl_->NoteModify(ctx, index, head, keyFields, out.keyBytes);
        if (ctx.walked == index) ++ctx.walked;
        RedoValueState state;
        engine.m_columnFlags.assign(
            std::max<std::size_t>(table.nullableColumnCount, columns.size()) + 1, 0);
        KeyTexts(engine, state, keyColumns, out);
        if (out.keyBytes.size() != keyFields) {
            // Part of a key names no row.
            out.keyBytes.clear();
            out.keyTexts.clear();
            notDecoded("the undo record's key fields cannot be read");
            return true;
        }
        if (out.kind == RedoRecordKind::kDeleteMark) {
            DecodeUndoDeleteMark(engine, table, out);
            if (!out.decoded) notDecoded(out.reason);
            return true;
        }
        DecodeUndoUpdate(engine, out);
        // A row whose insert the log holds can have its earlier values rebuilt;
        // one inserted before the log began cannot.
        const auto first = ctx.firstInsert.find(JoinKey(out.keyBytes));
        const bool inserted = first != ctx.firstInsert.end() && first->second < index;
        notDecoded(inserted ? out.reason : std::string(kReasonNoEarlierInsert));
        return true;
    }

    out.kind = RedoRecordKind::kInsert;
    PageInsert insert;
    RebuiltRecord record;
    const bool read = impl_->DecodeUndoInsert(ctx, index, head, out.keyBytes, insert, record, why);
    if (ctx.walked == index) ++ctx.walked;

    // Key texts, from the undo record's bytes.
    RedoValueState state;
    engine.m_columnFlags.assign(
        std::max<std::size_t>(table.nullableColumnCount, columns.size()) + 1, 0);
    KeyTexts(engine, state, keyColumns, out);
    if (!read) {
        notDecoded(why);
        return true;
    }

    if (const std::string problem =
            ReadRowFields(engine, impl_->stream, folder_, insert.index, record, state, out);
        !problem.empty()) {
        notDecoded(problem);
        return true;
    }
    out.decoded = true;
    return true;
}

void RedoRecordDecoder::Forget() {
    impl_->contexts.clear();
}

void RedoRecordDecoder::DecodeUndoUpdate(CLogEngine&, DecodedRedoRecord& out) {
    out.decoded = false;
    out.reason = kReasonUpdate;
}

void RedoRecordDecoder::DecodeUndoDeleteMark(CLogEngine& engine, TableInfo& table,
                                             DecodedRedoRecord& out) {
    out.decoded = false;
    auto& ctx = impl_->contexts[&table];
    // The row's records before this one, latest first. A delete mark leaves
    // the row's values as they were, so earlier ones are passed over; an
    // update changed them to values this log does not give.
    using Step = Impl::TableContext::Step;
    std::size_t from = 0;
    bool found = false, updated = false;
    if (const auto h = ctx.history.find(JoinKey(out.keyBytes)); h != ctx.history.end()) {
        for (auto it = h->second.rbegin(); it != h->second.rend() && !found; ++it) {
            if (it->first >= out.index || it->second == Step::kDeleteMark) continue;
            if (it->second == Step::kUpdate) {
                updated = true;
                continue;
            }
            if (it->second == Step::kInsertUnread) {
                out.reason = updated ? kReasonUpdatedBeforeDelete : kReasonInsertNotDecoded;
                return;
            }
            from = it->first;
            found = true;
        }
    }
    if (!found || updated) {
        out.reason = found ? kReasonUpdatedBeforeDelete : kReasonNoEarlierInsert;
        return;
    }
    // The deleted row is the one that insert wrote: read it again.
    UndoRecordHead head;
    std::string why;
    DecodedRedoRecord row;
    PageInsert insert;
    RebuiltRecord record;
    if (!impl_->Head(table, from, head, why) || head.kind != kUndoInsert ||
        !impl_->DecodeUndoInsert(ctx, from, head, row.keyBytes, insert, record, why) ||
        row.keyBytes != out.keyBytes) {
        out.reason = kReasonInsertNotDecoded;
        return;
    }
    const auto& columns = engine.schema.m_redoColumns;
    RedoValueState state;
    engine.m_columnFlags.assign(
        std::max<std::size_t>(table.nullableColumnCount, columns.size()) + 1, 0);
    if (!ReadRowFields(engine, impl_->stream, folder_, insert.index, record, state, row).empty()) {
        out.reason = kReasonInsertNotDecoded;
        return;
    }
    out.values = std::move(row.values);
    out.storedBytes = std::move(row.storedBytes);
    out.nulls = std::move(row.nulls);
    out.offPage = std::move(row.offPage);
    out.usedEarlierRecord = row.usedEarlierRecord;
    out.headerInferred = row.headerInferred;
    out.imageFrom = from;
    out.reason.clear();
    out.decoded = true;
}

void RedoRecordDecoder::ReportNotDecoded(CLogEngine& engine) const {
    for (const auto& [table, reasons] : notDecoded_)
        for (const auto& [reason, n] : reasons)
            engine.LogLine("Redo records of " + table + " not decoded: " +
                           platform::Format("%llu", static_cast<unsigned long long>(n)) + " (" +
                           reason + ")");
}

bool ReadLoggedRecord(CLogEngine& engine, TableInfo& table, std::size_t index,
                      DecodedRedoRecord& out) {
    auto& decoder = engine.redo.m_decoder;
    if (!decoder || decoder->Folder() != engine.redo.m_logFolder) {
        // Opened once per scan; a log that cannot be opened is said once.
        decoder = std::make_shared<RedoRecordDecoder>(engine.redo.m_logFolder);
        std::string problem;
        if (!decoder->Open(problem, engine.redo.m_logMap.get()))
            engine.LogFailure("The redo log cannot be read again: " + problem);
    }
    return decoder->ReadLoggedRecord(engine, table, index, out);
}
