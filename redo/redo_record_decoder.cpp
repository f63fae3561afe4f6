// The record decoder's core: re-reading a logged record, the walk over a
// table in log order with the row image carried per key, and the values'
// texts; see redo_record_decoder.h.
#include "redo/redo_record_decoder.h"

#include <algorithm>

#include "engine/key_columns.h"
#include "engine/log_engine.h"
#include "platform/text.h"
#include "redo/innodb_values.h"
#include "redo/redo_decoder_impl.h"
#include "schema/table_info.h"

using namespace redo_decoder;

// Splits a compact-format record into its fields. The bytes before extraSize are read backwards:
// the header sits at the end, then the null bits, then the lengths. The field data runs forwards
// from extraSize. The result is true only when both walks use up their bytes exactly. On false,
// `out` may be partly filled and `why` gives the reason.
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
    // One bit for each nullable column, rounded up to whole bytes: 8 nullable columns take 1 byte,
    // 9 take 2.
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
            // Bits are taken from the lowest up and bytes from the last down. With nullable
            // columns counted from 0, number 8 is bit 0 of the byte at nullEnd - 2. Columns that
            // cannot be null have no bit, so nullBit moves on only for nullable ones.
            const std::uint8_t byte = at(nullEnd - 1 - nullBit / 8);
            f.null = ((byte >> (nullBit % 8)) & 1) != 0;
            ++nullBit;
        }
        // A NULL field has no length byte and no data: its length stays 0 and dataAt does not
        // move.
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
                // Only a big column can have a two-byte length, marked by the top bit of the first
                // byte. For a column that is not big, 0x80 or more is simply a length of 128 to
                // 255.
                if (index.Big(i) && (b1 & 0x80) != 0) {
                    if (left == 0) {
                        why = "the record's lengths run past its extra bytes";
                        return false;
                    }
                    const std::uint8_t b2 = at(--left);
                    f.lengthBytes.push_back(b2);
                    // The low six bits are the high part of the length: 0x81 then 0x2C gives 1 *
                    // 256 + 44 = 300. Bit 0x40 marks a value continued off the page, so 0xC3 then
                    // 0x14 is 788 bytes in the record with offPage set.
                    f.length = (static_cast<std::size_t>(b1 & 0x3F) << 8) | b2;
                    f.offPage = (b1 & 0x40) != 0;
                }
            }
        }
        f.offset = dataAt;
        // dataAt never passes record.size(), because each field is checked here before it is
        // added. The subtraction therefore cannot wrap round.
        if (f.length > record.size() - dataAt) {
            why = "the record's fields run past its bytes";
            return false;
        }
        dataAt += f.length;
    }
    out.lengthBytes = extraSize - kHeaderBytes - out.nullBytes - left;
    // Leftover length bytes or data bytes mean that the index description and the record do not
    // belong together, even though each field fitted by itself.
    if (left != 0 || dataAt != record.size()) {
        why = "the record's header does not describe its bytes";
        return false;
    }
    return true;
}

// Makes one map key of a row's key fields. The length before each field keeps ("ab", "c") apart
// from ("a", "bc"), which plain joining would turn into the same text. The lengths are in the
// machine's own byte order, so the result is for use in memory.
std::string redo_decoder::JoinKey(const std::vector<std::string>& keys) {
    std::string joined;
    for (const auto& k : keys) {
        const std::uint32_t n = static_cast<std::uint32_t>(k.size());
        joined.append(reinterpret_cast<const char*>(&n), sizeof n);
        joined += k;
    }
    return joined;
}

std::size_t LoggedRecordCount(const TableInfo& table) {
    return table.redoRecords.size();
}

LoggedRecordPlace LoggedRecordAt(const TableInfo& table, std::size_t index) {
    LoggedRecordPlace place;
    if (index >= LoggedRecordCount(table)) return place;
    place.file = table.redoRecords[index].File();
    place.position = table.redoRecords[index].Position();
    return place;
}

// Turns a rebuilt record into a row image with one value per table column, using the shape to find
// each column's field in the record. When the field count does not match the shape, it returns
// false and leaves `image` untouched.
bool redo_decoder::ImageOfRecord(const TableShape& shape, const RebuiltRecord& record,
                                 RowImage& image) {
    if (record.fields.fields.size() != shape.Fields()) return false;
    image = RowImage{};
    image.values.resize(shape.columns);
    for (std::size_t c = 0; c < shape.columns; ++c) {
        const auto& f = record.fields.fields[shape.FieldOf(c)];
        ImageValue& v = image.values[c];
        v.known = true;
        v.null = f.null;
        v.offPage = f.offPage;
        if (!f.null) v.bytes = record.bytes.substr(f.offset, f.length);
    }
    return true;
}

// Finds the undo record for logged record i: its file place is turned into a stream offset and the
// head is parsed there. A record of unknown kind or of another table is refused, so callers may
// rely on head.kind and head.tableId once this returns true.
bool RedoRecordDecoder::Impl::Head(const TableInfo& t, std::size_t i, UndoRecordHead& head,
                                   std::string& why) {
    std::uint64_t s = 0;
    const LoggedRecordPlace place = LoggedRecordAt(t, i);
    if (!stream.Find(place.file, place.position, s)) {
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

// Reads length-prefixed key fields between two stream offsets. A count of 0 means as many as fill
// the range, and any other count must be met exactly. On false, `keys` may still hold the fields
// read before the failure, so the caller has to drop them.
bool RedoRecordDecoder::Impl::KeyFields(RedoLogStream& stream, std::uint64_t from,
                                        std::uint64_t end, std::size_t count,
                                        std::vector<std::string>& keys) {
    RedoStreamReader r(stream, from, end);
    keys.clear();
    while (r.Remaining() > 0 && (count == 0 || keys.size() < count)) {
        std::uint32_t length = 0;
        std::uint8_t l = 0;
        std::string bytes;
        if (!r.ReadCompressed(length, l) || length > r.Remaining() || !r.ReadBytes(length, bytes))
            return false;
        keys.push_back(std::move(bytes));
    }
    return count == 0 || keys.size() == count;
}

bool RedoRecordDecoder::Impl::UndoPage(const UndoRecordHead& head, std::uint32_t& space,
                                       std::uint32_t& page) {
    // The space and page numbers are compressed integers that follow the record's first byte. The
    // reader ends at bodyStart, so a bad length cannot make it run on into the body.
    RedoStreamReader r(stream, head.start + 1, head.bodyStart);
    std::uint8_t l = 0;
    return r.ReadCompressed(space, l) && r.ReadCompressed(page, l);
}

// Tells whether the undo record at `at` closes the stretch of log that belongs to `head`. It does
// when it was written to the same undo page, whatever its kind, or when it is about the same row
// of the same table. False when no undo record can be parsed there.
bool RedoRecordDecoder::Impl::EndsSearch(const UndoRecordHead& head, std::uint64_t at,
                                         const std::vector<std::string>& keys,
                                         std::size_t keyFields) {
    UndoRecordHead next;
    bool kindKnown = false;
    if (!ParseUndoInsertRecord(stream, at, next, kindKnown)) return false;
    std::uint32_t space = 0, page = 0, nextSpace = 0, nextPage = 0;
    if (UndoPage(head, space, page) && UndoPage(next, nextSpace, nextPage) && space == nextSpace &&
        page == nextPage)
        return true;
    if (!kindKnown || next.tableId != head.tableId) return false;
    std::vector<std::string> nextKeys;
    if (next.kind == kUndoInsert) {
        if (!KeyFields(stream, next.afterTableId, next.End(), 0, nextKeys)) return false;
    } else {
        UpdateUndoRecord undo;
        std::string why;
        (void)ParseUpdateUndo(stream, next, keyFields, undo, why);
        nextKeys = std::move(undo.keys);
    }
    return nextKeys == keys;
}

// Brings the table's images up to, but not including, record upTo. ctx.walked is the next record
// to apply and never goes back here, so a walk that was stopped resumes at the same record.
// Records whose head cannot be read are passed over but still count as walked.
bool RedoRecordDecoder::Impl::Walk(CLogEngine& engine, const TableInfo& t, TableContext& ctx,
                                   std::size_t upTo, const TableShape& shape) {
    for (; ctx.walked < upTo; ++ctx.walked) {
        // The stop request is asked for at records 0, 256, 512 and so on, before the record is
        // applied, so stopping leaves no half-applied step.
        if ((ctx.walked & 255) == 0 && engine.StopRequested()) return false;
        UndoRecordHead head;
        std::string why;
        if (!Head(t, ctx.walked, head, why)) continue;
        RecordStep step;
        StepRecord(t, ctx, ctx.walked, head, shape, true, step);
    }
    return true;
}

// Reads one undo record and applies it to its row's image. With `live` true the image is the one
// carried in ctx.images, so this is right only for record ctx.walked, once every earlier one has
// been applied. Otherwise the image is rebuilt by Replay and the carried one is left alone.
void RedoRecordDecoder::Impl::StepRecord(const TableInfo& t, TableContext& ctx, std::size_t i,
                                         const UndoRecordHead& head, const TableShape& shape,
                                         bool live, RecordStep& step) {
    if (head.kind == kUndoInsert) {
        if (!KeyFields(stream, head.afterTableId, head.End(), 0, step.keys)) step.keys.clear();
    } else {
        step.undoRead = ParseUpdateUndo(stream, head, shape.KeyFields(), step.undo, step.why);
        step.keys = step.undo.keys;
        // A key with fields missing could be taken for another row's key, so it is dropped as a
        // whole.
        if (step.keys.size() != shape.KeyFields()) step.keys.clear();
        ctx.Note(i, step.keys,
                 head.kind == kUndoDeleteMark ? TableContext::Step::kDeleteMark
                                              : TableContext::Step::kUpdate);
    }
    if (step.keys.empty()) {
        // No row to carry an image for.
        RowImage none;
        Apply(ctx, i, head, shape, none, step);
        return;
    }
    const std::string key = JoinKey(step.keys);
    if (live) {
        // A row met for the first time gets an empty image here, which Apply then fills or marks
        // with a reason.
        Apply(ctx, i, head, shape, ctx.images[key], step);
    } else {
        RowImage image = Replay(t, ctx, key, i, shape);
        Apply(ctx, i, head, shape, image, step);
    }
}

// Rebuilds a row's image as it stood just before record i, starting from nothing and applying the
// row's earlier records. It serves a reader that goes back to a record the walk has already
// passed, when ctx.images holds a later state of the row.
redo_decoder::RowImage RedoRecordDecoder::Impl::Replay(const TableInfo& t, TableContext& ctx,
                                                       const std::string& key, std::size_t i,
                                                       const TableShape& shape) {
    RowImage image;
    const auto h = ctx.history.find(key);
    if (h == ctx.history.end()) return image;
    // Only the row's own records, in order: bounded by its history.
    for (const auto& [j, kind] : h->second) {
        // The history is in log order, so the first entry at or after i ends the work. Record i
        // itself is left for the caller to apply.
        if (j >= i) break;
        UndoRecordHead head;
        std::string why;
        if (!Head(t, j, head, why)) continue;
        RecordStep step;
        if (kind != TableContext::Step::kInsert) {
            step.undoRead = ParseUpdateUndo(stream, head, shape.KeyFields(), step.undo, step.why);
            step.keys = step.undo.keys;
        }
        Apply(ctx, j, head, shape, image, step);
    }
    return image;
}

// Changes `image` in place by one undo record and keeps copies from before and after in `step`.
// Walk, Replay and a direct read all come through here, so a row goes through the same states
// whichever way it is reached.
void RedoRecordDecoder::Impl::Apply(TableContext& ctx, std::size_t i, const UndoRecordHead& head,
                                    const TableShape& shape, RowImage& image, RecordStep& step) {
    step.before = image;
    switch (head.kind) {
        case kUndoInsert: {
            step.insertRead = DecodeUndoInsert(ctx, i, head, shape.KeyFields(), step.keys,
                                               step.insert, step.record, step.why);
            RowImage inserted;
            if (step.insertRead && ImageOfRecord(shape, step.record, inserted)) {
                image = std::move(inserted);
                image.from = i;
            } else {
                // The old image must go when an insert cannot be decoded: the key may have
                // belonged to an earlier row, and later updates would otherwise be laid over that
                // row's values. The reason stays with the image for them to report.
                image = RowImage{};
                image.why = kReasonInsertNotDecoded;
            }
            break;
        }
        case kUndoUpdateExisting:
        case kUndoUpdateDeleted:
            ApplyUpdate(ctx, i, head, shape, image, step);
            break;
        default:
            // A delete mark leaves the row's values as they were.
            if (!image.Whole() && image.why.empty()) image.why = kReasonNoEarlierInsert;
            image.deleted = true;
            break;
    }
    step.after = image;
}

RedoRecordDecoder::RedoRecordDecoder(std::filesystem::path folder)
    : folder_(std::move(folder)), impl_(std::make_unique<Impl>()) {}

RedoRecordDecoder::~RedoRecordDecoder() = default;

bool RedoRecordDecoder::Open(std::string& problem, const RedoLogMap* map, RedoLogStream* scanned) {
    // Each table's walk goes over the log again: what one walk read is kept
    // for the next, up to this much (the whole log of most servers).
    impl_->stream.SetCacheBytes(kKeptLogBytes);
    impl_->open = map != nullptr ? impl_->stream.Open(folder_, *map, problem)
                                 : impl_->stream.Open(folder_, problem);
    // This has to come after SetCacheBytes, which drops the pieces kept, and after a successful
    // Open, since pieces are taken over only when both streams read the same log.
    if (impl_->open && scanned != nullptr) impl_->stream.TakePieces(*scanned);
    return impl_->open;
}

namespace {

// Places the engine's log cursor on stream byte s.
bool PlaceCursor(CLogEngine& engine, RedoLogStream& stream, const std::filesystem::path& folder,
                 std::uint64_t s) {
    const RedoLogStream::Place p = stream.Locate(s);
    // Data bytes start after the file header. A lower position, such as the 0 of a default Place,
    // is no place in the log, and the block subtraction below would wrap round.
    if (p.position < RedoLogStream::kHeaderBytes) return false;
    const std::string name = p.file == 1 ? "ib_logfile1" : "ib_logfile0";
    if (engine.m_currentRedoLogPath != folder / name || !engine.m_logFile.IsOpen()) {
        if (!engine.OpenRedoLog(folder, name)) return false;
    }
    // File position 3600 gives (3600 - 2048) / 512 = block 3. It is byte 16 of that block, which
    // the cursor counts as 10, so 4 data bytes are skipped from the first one at 6.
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
        // A table without key columns is keyed by its row id, which has no column definition to
        // format it by.
        if (k >= keyColumns) {
            out.keyTexts.push_back(innodb::HexText(out.keyBytes[k]));
            continue;
        }
        // One stored key makes the formatter take the value from these bytes and not from the log
        // cursor. The count is set back to 0 afterwards because the same state goes on to read the
        // row's fields from the log.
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
    // Without key columns the row id still takes one field. Two key columns and three others make
    // 2 + 2 + 3 = 7 fields; no key and three columns make 1 + 2 + 3 = 6.
    const std::size_t keyFields = std::max<std::size_t>(keyColumns, 1);
    // The record's fields in column order: the key (or the row id), DB_TRX_ID,
    // DB_ROLL_PTR, then the other columns in table order.
    const std::size_t expected = keyFields + 2 + (columns.size() - keyColumns);
    if (index.fieldCount != expected || record.fields.fields.size() != expected) {
        return kReasonFields;
    }
    // Maps a column to its field, stepping over DB_TRX_ID and DB_ROLL_PTR. With two key columns,
    // column 2 is field 4; with none, column 0 is field 3, after the row id.
    const auto fieldOf = [&](std::size_t c) {
        return c < keyColumns ? c : keyFields + 2 + (c - keyColumns);
    };
    // All null flags are set before any value is formatted. A null bit on a column that is not
    // declared NULL shows that the record does not match the table, and the row is given up.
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
    // Where the cursor stands after a value read within one block: the next
    // value read there needs no placing.
    std::uint64_t cursorAt = ~std::uint64_t{0};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const auto& f = record.fields.fields[fieldOf(c)];
        const std::string bytes = record.bytes.substr(f.offset, f.length);
        const ColumnValueRequest request =
            MakeColumnValueRequest(columns[c], static_cast<std::int32_t>(c));
        state.insertPath = RedoValueLists{};
        state.insertPath.lengthEntries = f.lengthBytes;
        state.insertPath.lengthEntriesRemaining = static_cast<std::int32_t>(f.lengthBytes.size());
        std::string text;
        // loggedFrom is the first byte of the record that is itself in the log. With loggedFrom 40
        // and loggedStream 10000, a field at offset 52 is read at stream byte 10012. A field that
        // starts before loggedFrom is taken from the rebuilt bytes, even if it runs past that
        // point.
        if (f.offset >= record.loggedFrom) {
            // In the log: read there.
            const std::uint64_t at = record.loggedStream + (f.offset - record.loggedFrom);
            if (!f.null && at != cursorAt && !PlaceCursor(engine, stream, folder, at)) {
                return "the log file cannot be read again";
            }
            state.recordBytesLeft = static_cast<std::int64_t>(f.length);
            text = FormatColumnValue(engine, state, request);
            // `end` must lie in the same block for the cursor to be reused. A value at stream byte
            // 490 of length 5 ends at 495, still in block 0; one of length 6 ends at 496, in the
            // next block, so the next value is placed afresh.
            const std::uint64_t end = at + f.length;
            const bool oneBlock =
                f.length > 0 && at / RedoLogStream::kDataBytes == end / RedoLogStream::kDataBytes;
            // A NULL reads nothing: the cursor stays where it was.
            if (!f.null)
                cursorAt =
                    oneBlock && state.recordBytesLeft == 0 && state.lastBytes.size() == f.length
                        ? end
                        : ~std::uint64_t{0};
        } else {
            // Shared with the earlier record: from its bytes.
            state.storedKeyCount = 1;
            state.insertPath.storedKeys = {bytes};
            state.insertPath.storedKeyTexts = {bytes};
            state.recordBytesLeft = 0;
            text = FormatColumnValue(engine, state, request);
            state.storedKeyCount = 0;
            // The bytes held for such a value are not the whole of it, so the text formatted from
            // them is replaced by the large-data text.
            if (f.offPage && !f.null) {
                state.lastStatus = RedoValueStatus::kOffPage;
                text = kLargeDataText;
            }
        }
        // A value read at the cursor counts only when the formatter used up the field's length and
        // saw the same bytes as the rebuilt record. This catches a column definition that reads
        // too few or too many bytes, and a cursor that stood in the wrong place.
        const RedoValueStatus status = state.lastStatus;
        const bool consumed =
            status == RedoValueStatus::kNull || status == RedoValueStatus::kTaken ||
            ((status == RedoValueStatus::kRead || status == RedoValueStatus::kOffPage) &&
             state.recordBytesLeft == 0 && state.lastBytes == bytes);
        // One value that fails drops the whole row, so the caller never gets a list with only its
        // first columns filled.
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

std::string redo_decoder::ImageValueText(CLogEngine& engine, std::size_t c, const ImageValue& v) {
    if (!v.known) return {};
    if (v.null) return "NULL";
    if (v.offPage) return kLargeDataText;
    const auto& columns = engine.schema.m_redoColumns;
    if (c >= columns.size()) return innodb::HexText(v.bytes);
    // The null flag may be left over from a row read before. It is cleared because this value is
    // known not to be NULL.
    const std::int32_t n = columns[c].nullIndex;
    if (n >= 0 && static_cast<std::size_t>(n) < engine.m_columnFlags.size())
        engine.m_columnFlags[static_cast<std::size_t>(n)] = 0;
    // The value is given by its bytes: nothing is read at the cursor.
    RedoValueState state;
    state.storedKeyCount = 1;
    state.insertPath.storedKeys = {v.bytes};
    state.insertPath.storedKeyTexts = {v.bytes};
    state.recordBytesLeft = 0;
    std::string text = FormatColumnValue(
        engine, state, MakeColumnValueRequest(columns[c], static_cast<std::int32_t>(c)));
    // If the formatter did not take the bytes it was given, its text does not stand for them, and
    // the bytes are shown in hexadecimal.
    if (state.lastStatus != RedoValueStatus::kTaken) text = innodb::HexText(v.bytes);
    return text;
}

// Fills five parallel lists with one entry per column of the image. Given the earlier image and
// its texts, a column whose state and bytes are unchanged reuses the earlier text, so only changed
// columns are formatted. An unknown value gets an empty text and is told apart by `known`.
void redo_decoder::ImageTexts(CLogEngine& engine, const RowImage& image,
                              std::vector<std::string>& values,
                              std::vector<std::string>& storedBytes, std::vector<bool>& nulls,
                              std::vector<bool>& offPage, std::vector<bool>& known,
                              const RowImage* earlier,
                              const std::vector<std::string>* earlierTexts) {
    values.clear();
    storedBytes.clear();
    nulls.clear();
    offPage.clear();
    known.clear();
    const auto same = [&](std::size_t c, const ImageValue& v) {
        if (earlier == nullptr || earlierTexts == nullptr || c >= earlier->values.size() ||
            c >= earlierTexts->size())
            return false;
        const ImageValue& e = earlier->values[c];
        return e.known == v.known && e.null == v.null && e.offPage == v.offPage &&
               e.bytes == v.bytes;
    };
    for (std::size_t c = 0; c < image.values.size(); ++c) {
        const ImageValue& v = image.values[c];
        values.push_back(same(c, v) ? (*earlierTexts)[c] : ImageValueText(engine, c, v));
        storedBytes.push_back(v.known && !v.null ? v.bytes : std::string());
        nulls.push_back(v.known && v.null);
        offPage.push_back(v.known && v.offPage);
        known.push_back(v.known);
    }
}

// Reads record `index` with the row's values around it. False means that the record could not be
// reached: the log is not open, the index is out of range, the walk was stopped or no head was
// found. True means only that the undo record was found, so callers must look at out.decoded and
// out.reason as well.
bool RedoRecordDecoder::ReadLoggedRecord(CLogEngine& engine, TableInfo& table, std::size_t index,
                                         DecodedRedoRecord& out) {
    out = DecodedRedoRecord{};
    out.index = index;
    const std::size_t count = LoggedRecordCount(table);
    if (!impl_->open) {
        out.reason = "the redo log cannot be read again";
        return false;
    }
    if (index >= count) {
        out.reason = "no such record";
        return false;
    }
    // The shape and the value formatting below use the engine's redo column list, so the engine
    // must stand on this table with its columns chosen first.
    if (engine.m_currentTable != &table || engine.schema.m_redoColumns.empty()) {
        engine.m_currentTable = &table;
        ChooseKeyColumns(engine);
    }
    auto& ctx = impl_->contexts[&table];
    // The context is found by the table's address and holds one entry per record. Another record
    // count means that the list has changed, so everything walked so far is dropped and the walk
    // starts again at record 0.
    if (ctx.records.size() != count) {
        ctx = Impl::TableContext{};
        ctx.records.resize(count);
        ctx.extraSizes.resize(count);
        ctx.pages.resize(count);
        ctx.counted.resize(count);
    }
    const auto& columns = engine.schema.m_redoColumns;
    TableShape shape;
    shape.columns = columns.size();
    while (shape.keyColumns < columns.size() && columns[shape.keyColumns].keyFlag != 0)
        ++shape.keyColumns;
    if (!impl_->Walk(engine, table, ctx, index, shape)) {
        out.reason = "stopped";
        return false;
    }
    // Each record adds to the counts at most once while its context lives, however often it is
    // read.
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
        if (ctx.walked == index) ++ctx.walked;
        notDecoded(why);
        return false;
    }
    out.undoTypeByte = head.typeByte;
    out.undoNumber = head.undoNumber;
    RecordStep step;
    // After the walk, ctx.walked is `index` or more. With walked at 10, asking for record 12
    // applies 10 and 11 and then takes 12 live, leaving 13. Asking for record 5 next finds walked
    // past it, so its image is replayed and walked stays at 13.
    const bool live = ctx.walked == index;
    impl_->StepRecord(table, ctx, index, head, shape, live, step);
    if (live) ++ctx.walked;

    RedoValueState state;
    // Flags from the row read before must not carry over. ReadRowFields sets those of an insert
    // again from the record's null bits.
    engine.m_columnFlags.assign(
        std::max<std::size_t>(table.nullableColumnCount, columns.size()) + 1, 0);
    out.keyBytes = step.keys;
    KeyTexts(engine, state, shape.keyColumns, out);
    switch (head.kind) {
        case kUndoInsert:
            out.kind = RedoRecordKind::kInsert;
            if (!step.insertRead) {
                notDecoded(step.why);
                return true;
            }
            if (const std::string problem = ReadRowFields(
                    engine, impl_->stream, folder_, step.insert.index, step.record, state, out);
                !problem.empty()) {
                notDecoded(problem);
                return true;
            }
            out.decoded = true;
            return true;
        case kUndoDeleteMark:
            out.kind = RedoRecordKind::kDeleteMark;
            break;
        default:
            out.kind = RedoRecordKind::kUpdate;
            break;
    }
    if (out.keyBytes.empty()) {
        // Part of a key names no row.
        out.keyTexts.clear();
        notDecoded("the undo record's key fields cannot be read");
        return true;
    }
    if (out.kind == RedoRecordKind::kDeleteMark)
        redo_decoder::FillDeleteMark(engine, step, out);
    else
        redo_decoder::FillUpdate(engine, shape, step, out);
    if (!out.decoded) notDecoded(out.reason);
    return true;
}

// Drops the walked images and histories of all tables, so the next read of a table walks from its
// first record. The open log and the counts of records not decoded are kept.
void RedoRecordDecoder::Forget() {
    impl_->contexts.clear();
}

void RedoRecordDecoder::ReportNotDecoded(CLogEngine& engine) const {
    for (const auto& [table, reasons] : notDecoded_)
        for (const auto& [reason, n] : reasons)
            engine.LogLine("Redo records of " + table + " not decoded: " +
                           platform::Format("%llu", static_cast<unsigned long long>(n)) + " (" +
                           reason + ")");
}

// Uses the one decoder shared through the engine, and makes a new one when there is none or the
// log folder has changed. A decoder that failed to open is kept too, so later calls get its reason
// without trying the files again.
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
