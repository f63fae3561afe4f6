// Decoding the row an insert wrote: the page insert after its undo record,
// rebuilt whole; see redo_record_decoder.h.
#include <algorithm>

#include "redo/redo_decoder_impl.h"

using namespace redo_decoder;

namespace redo_decoder {

// The index description: n, n_uniq and the n field words.
bool ParseRedoIndexInfo(RedoStreamReader& r, LoggedIndex& index) {
    std::uint64_t v = 0;
    if (!r.ReadBigEndian(2, v)) return false;
    index.fieldCount = static_cast<std::uint16_t>(v);
    if (!r.ReadBigEndian(2, v)) return false;
    index.uniqueCount = static_cast<std::uint16_t>(v);
    if (index.fieldCount == 0 || index.fieldCount > kMostFields || index.uniqueCount == 0 ||
        index.uniqueCount > index.fieldCount)
        return false;
    index.words.resize(index.fieldCount);
    for (auto& w : index.words) {
        if (!r.ReadBigEndian(2, v)) return false;
        w = static_cast<std::uint16_t>(v);
    }
    return true;
}

namespace {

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

bool RollPointerNames(const CompactRecordFields& fields, const std::string& record,
                      std::size_t keyFields, std::uint32_t undoPage) {
    if (fields.fields.size() < keyFields + 2) return false;
    const auto& f = fields.fields[keyFields + 1];
    if (f.null || f.length != 7) return false;
    const auto* roll = reinterpret_cast<const std::uint8_t*>(record.data() + f.offset);
    const std::uint32_t page = (std::uint32_t{roll[1]} << 24) | (std::uint32_t{roll[2]} << 16) |
                               (std::uint32_t{roll[3]} << 8) | roll[4];
    return page == undoPage;
}

// The page insert whose type byte lies at stream offset `at`.
bool ReadPageInsert(RedoLogStream& stream, std::uint64_t at, PageInsert& p, std::string& why) {
    RedoStreamReader r(stream, at, std::min(stream.Size(), at + kMostInsertBytes));
    return SkipRedoPageAddress(r, p, why) && ParseRedoIndexInfo(r, p.index) &&
           SkipToCompactRecord(r, p);
}

}  // namespace redo_decoder

bool RedoRecordDecoder::Impl::CheckRecordKey(const CompactRecordFields& fields,
                                             const std::string& record,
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
bool RedoRecordDecoder::Impl::DecodeCompactInsertRecord(const TableContext& ctx, std::size_t i,
                                                        const PageInsert& p,
                                                        const std::vector<std::string>& keys,
                                                        std::uint32_t undoPage, RebuiltRecord& out,
                                                        std::string& why) {
    const auto fits = [&](const std::string& record, std::size_t extra, std::size_t from,
                          bool earlier) {
        CompactRecordFields fields;
        std::string problem;
        if (!ParseCompactRecord(p.index, record, extra, fields, problem)) return false;
        if (!CheckRecordKey(fields, record, keys)) return false;
        // Borrowed bytes must leave the row's roll pointer where it names the
        // page of the row's own undo record.
        if (earlier && !RollPointerNames(fields, record, keys.size(), undoPage)) return false;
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

// The page insert follows the undo record, or comes some records later when
// other mini-transactions were logged between: the first one whose row has
// the undo record's key, before the next undo record of the same undo page
// or of the same row. At most kMostCandidates page inserts are read, each
// once.
bool RedoRecordDecoder::Impl::FindRowByStoredKey(const TableContext& ctx, std::size_t i,
                                                 const UndoRecordHead& head,
                                                 const std::vector<std::string>& keys,
                                                 std::size_t keyFields, std::uint32_t undoPage,
                                                 PageInsert& insert, RebuiltRecord& record,
                                                 std::string& why) {
    bool readOne = false;
    std::size_t candidates = 0;
    const std::uint64_t end = std::min(stream.Size(), head.End() + kPageOperationSearch);
    for (std::uint64_t at = head.End(); at < end && candidates < kMostCandidates; ++at) {
        const int type = stream.Byte(at);
        if (at != head.End() && (type == 148 || type == 20) &&
            EndsSearch(head, at, keys, keyFields))
            break;
        if (at != head.End() && type != kCompactInsert && type != kCompactInsertSingle) continue;
        std::string problem;
        if (ReadPageInsert(stream, at, insert, problem)) {
            ++candidates;
            if (insert.index.uniqueCount != keys.size()) {
                problem = kReasonKey;
            } else if (DecodeCompactInsertRecord(ctx, i, insert, keys, undoPage, record, problem)) {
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

void RedoRecordDecoder::Impl::TableContext::KeepRecord(std::size_t i, const RebuiltRecord& record,
                                                       std::uint64_t page) {
    if (records[i].empty()) {
        // A record is read again when clicked or deleted: listed once.
        const auto add = [i](std::vector<std::size_t>& list) {
            list.insert(std::upper_bound(list.begin(), list.end(), i), i);
        };
        add(inserts);
        add(pageInserts[page]);
    }
    records[i] = record.bytes;
    extraSizes[i] = static_cast<std::uint32_t>(record.extraSize);
    pages[i] = page;
}

// Reads insert i's key fields, page insert and record; enters what later
// records need. `keys` and `insert` are left for the caller.
bool RedoRecordDecoder::Impl::DecodeUndoInsert(TableContext& ctx, std::size_t i,
                                               const UndoRecordHead& head, std::size_t keyFields,
                                               std::vector<std::string>& keys, PageInsert& insert,
                                               RebuiltRecord& record, std::string& why) {
    if (!KeyFields(stream, head.afterTableId, head.End(), 0, keys) || keys.empty()) {
        why = "the undo record's key fields cannot be read";
        return false;
    }
    const auto [first, added] = ctx.firstInsert.emplace(JoinKey(keys), i);
    if (!added) first->second = std::min(first->second, i);
    ctx.Note(i, keys, TableContext::Step::kInsert);
    // The undo page, which the row's roll pointer names.
    std::uint32_t space = 0, undoPage = 0;
    if (!UndoPage(head, space, undoPage) ||
        !FindRowByStoredKey(ctx, i, head, keys, keyFields, undoPage, insert, record, why))
        return false;
    ctx.KeepRecord(i, record, (std::uint64_t{insert.space} << 32) | insert.page);
    return true;
}
