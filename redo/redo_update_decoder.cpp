// The update path: an update's previous values from its undo record, its new
// values from the page operation that applied it (an in-place update, or the
// new version of the record inserted after the old one was deleted from the
// page), found after the undo record and matched to it: an in-place update
// by the roll pointer it writes (which names the undo record's page) and the
// fields it changes (the same as the undo record's), an inserted record by
// the undo record's key. The row image carried for the key is moved on.
#include <algorithm>
#include <array>

#include "engine/log_engine.h"
#include "redo/redo_decoder_impl.h"

using namespace redo_decoder;

bool redo_decoder::ReadInPlaceUpdate(RedoLogStream& stream, std::uint64_t at, InPlaceUpdate& u) {
    RedoStreamReader r(stream, at, std::min(stream.Size(), at + kMostInsertBytes));
    std::uint8_t type = 0, l = 0, flags = 0;
    if (!r.ReadByte(type) ||
        (type != kCompactUpdateInPlace && type != kCompactUpdateInPlaceSingle) ||
        !r.ReadCompressed(u.space, l) || !r.ReadCompressed(u.page, l) ||
        !ParseRedoIndexInfo(r, u.index) || !r.ReadByte(flags) || !r.ReadCompressed(u.trxIdField, l))
        return false;
    for (auto& b : u.rollPointer)
        if (!r.ReadByte(b)) return false;
    std::uint64_t trxId = 0, offset = 0;
    std::uint32_t count = 0;
    if (!r.ReadCompressed64(trxId) || !r.ReadBigEndian(2, offset) || !r.ReadByte(u.infoBits) ||
        !r.ReadCompressed(count, l) || count > u.index.fieldCount)
        return false;
    u.fields.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        UpdateUndoField f;
        std::uint32_t length = 0;
        if (!r.ReadCompressed(f.fieldNo, l) || f.fieldNo >= u.index.fieldCount ||
            !r.ReadCompressed(length, l))
            return false;
        if (length == kUndoSqlNull) {
            f.null = true;
        } else if (length > 16384 || !r.ReadBytes(length, f.bytes)) {
            return false;
        }
        u.fields.push_back(std::move(f));
    }
    return true;
}

namespace {

// The in-place update applies the undo record: the same fields changed, on a
// clustered index of the table's form, with a roll pointer to an update undo
// record on the undo record's page.
bool AppliesUndo(const InPlaceUpdate& u, const UpdateUndoRecord& undo, const TableShape& shape,
                 std::uint32_t undoPage) {
    const std::uint32_t rollPage = (std::uint32_t{u.rollPointer[1]} << 24) |
                                   (std::uint32_t{u.rollPointer[2]} << 16) |
                                   (std::uint32_t{u.rollPointer[3]} << 8) | u.rollPointer[4];
    if (u.index.uniqueCount != shape.KeyFields() || u.index.fieldCount != shape.Fields() ||
        u.trxIdField != shape.KeyFields() || (u.rollPointer[0] & 0x80) != 0 ||
        rollPage != undoPage || u.fields.size() != undo.fields.size())
        return false;
    for (std::size_t k = 0; k < u.fields.size(); ++k)
        if (u.fields[k].fieldNo != undo.fields[k].fieldNo) return false;
    return true;
}

}  // namespace

bool RedoRecordDecoder::Impl::FindUpdateOperation(const TableContext& ctx, std::size_t i,
                                                  const UndoRecordHead& head,
                                                  const TableShape& shape, std::uint32_t undoPage,
                                                  RecordStep& step, InPlaceUpdate& inPlace) {
    // The bytes that may start what the search looks at: an undo record
    // (its log record type, 148 or 20), an in-place update, a page insert.
    static constexpr auto kStarts = [] {
        std::array<bool, 256> starts{};
        for (const int t : {148, 20, int{kCompactUpdateInPlace}, int{kCompactUpdateInPlaceSingle},
                            int{kCompactInsert}, int{kCompactInsertSingle}})
            starts[static_cast<std::size_t>(t)] = true;
        return starts;
    }();
    std::size_t candidates = 0;
    const std::uint64_t end = std::min(stream.Size(), head.End() + kPageOperationSearch);
    for (std::uint64_t at = head.End(); at < end && candidates < kMostCandidates; ++at) {
        // On to the next byte that may start one, within the bytes read at once.
        std::uint64_t count = 0;
        const std::uint8_t* bytes = stream.Span(at, count);
        if (bytes == nullptr) break;
        count = std::min(count, end - at);
        std::uint64_t k = 0;
        while (k < count && !kStarts[bytes[k]]) ++k;
        at += k;
        if (k == count) {
            --at;  // the loop steps on to the next unread byte
            continue;
        }
        const int type = bytes[k];
        if (at != head.End() && (type == 148 || type == 20) &&
            EndsSearch(head, at, step.keys, shape.KeyFields()))
            break;
        if (type == kCompactUpdateInPlace || type == kCompactUpdateInPlaceSingle) {
            if (!ReadInPlaceUpdate(stream, at, inPlace)) continue;
            ++candidates;
            if (AppliesUndo(inPlace, step.undo, shape, undoPage)) {
                step.newValues = RecordStep::NewValues::kInPlace;
                return true;
            }
        } else if (type == kCompactInsert || type == kCompactInsertSingle) {
            std::string problem;
            if (!ReadPageInsert(stream, at, step.insert, problem)) continue;
            ++candidates;
            if (step.insert.index.uniqueCount == step.keys.size() &&
                step.insert.index.fieldCount == shape.Fields() &&
                DecodeCompactInsertRecord(ctx, i, step.insert, step.keys, undoPage, step.record,
                                          problem)) {
                step.newValues = RecordStep::NewValues::kRecord;
                return true;
            }
        }
    }
    return false;
}

void RedoRecordDecoder::Impl::ApplyUpdate(TableContext& ctx, std::size_t i,
                                          const UndoRecordHead& head, const TableShape& shape,
                                          RowImage& image, RecordStep& step) {
    if (!step.undoRead || step.keys.empty()) {
        // The row changed in a way this log does not say.
        image = RowImage{};
        image.why = step.why.empty() ? "an update of the row cannot be read" : step.why;
        return;
    }
    // The changed columns, by their field numbers in the clustered index.
    for (const UpdateUndoField& f : step.undo.fields) {
        const int c = ColumnOfField(f.fieldNo, shape.keyColumns, shape.columns);
        if (c == -3) {
            step.why = "the undo record names a field the table does not have";
            step.undoRead = false;
            step.changedColumns.clear();
            image = RowImage{};
            image.why = step.why;
            return;
        }
        if (c >= 0) step.changedColumns.push_back(static_cast<std::size_t>(c));
    }
    // The row before: the image carried, or its key alone, with the undo
    // record's old values laid over.
    RowImage before = image;
    if (before.values.size() != shape.columns) {
        before.values.assign(shape.columns, ImageValue{});
        for (std::size_t k = 0; k < shape.keyColumns; ++k) {
            before.values[k].known = true;
            before.values[k].bytes = step.keys[k];
        }
    }
    for (const UpdateUndoField& f : step.undo.fields) {
        const int c = ColumnOfField(f.fieldNo, shape.keyColumns, shape.columns);
        if (c < 0) continue;
        ImageValue& v = before.values[static_cast<std::size_t>(c)];
        if (v.known && !image.values.empty()) {
            step.previousCarried = true;
            if (v.null != f.null || (!f.null && !f.external && !v.offPage && v.bytes != f.bytes))
                step.previousDiffers = true;
        }
        v.known = true;
        v.null = f.null;
        v.offPage = f.external;
        v.bytes = f.null ? std::string() : f.bytes;
    }
    step.before = before;

    // The new values.
    RowImage after = before;
    std::uint32_t space = 0, undoPage = 0;
    InPlaceUpdate inPlace;
    // An update that changes no column has no new values to look for.
    if (!step.changedColumns.empty() && UndoPage(head, space, undoPage) &&
        FindUpdateOperation(ctx, i, head, shape, undoPage, step, inPlace)) {
        if (step.newValues == RecordStep::NewValues::kRecord) {
            if (!ImageOfRecord(shape, step.record, after)) {
                step.newValues = RecordStep::NewValues::kNone;
            } else {
                ctx.KeepRecord(i, step.record,
                               (std::uint64_t{step.insert.space} << 32) | step.insert.page);
            }
        } else {
            for (const UpdateUndoField& f : inPlace.fields) {
                const int c = ColumnOfField(f.fieldNo, shape.keyColumns, shape.columns);
                if (c < 0) continue;
                ImageValue& v = after.values[static_cast<std::size_t>(c)];
                v.known = true;
                v.null = f.null;
                v.offPage = false;
                v.bytes = f.bytes;
            }
        }
    }
    if (step.newValues == RecordStep::NewValues::kNone) {
        for (const std::size_t c : step.changedColumns) after.values[c] = ImageValue{};
        step.why = kReasonNewValues;
        after.why = image.values.empty() ? kReasonNoEarlierInsert : kReasonUpdatedBeforeDelete;
    } else {
        after.why.clear();
        if (!after.Whole())
            after.why =
                head.kind == kUndoUpdateDeleted ? kReasonReinsertEarlier : kReasonNoEarlierInsert;
    }
    // A re-insert of a delete-marked row makes it a row again.
    after.deleted = head.kind == kUndoUpdateDeleted ? false : before.deleted;
    // An update that changes no column leaves the row as the record before wrote it.
    after.from = step.changedColumns.empty() ? before.from : i;
    image = std::move(after);
}

void redo_decoder::FillUpdate(CLogEngine& engine, const TableShape& shape, const RecordStep& step,
                              DecodedRedoRecord& out) {
    const bool reinsert = step.undo.kind == kUndoUpdateDeleted;
    if (reinsert) out.kind = RedoRecordKind::kInsert;
    if (!step.undoRead) {
        out.reason = step.why;
        return;
    }
    out.changedColumns = step.changedColumns;
    out.previousCarried = step.previousCarried;
    out.previousDiffers = step.previousDiffers;
    out.imageFrom = step.before.from;
    out.newValuesInLog = step.newValues != RecordStep::NewValues::kNone;
    ImageTexts(engine, step.before, out.beforeValues, out.beforeStoredBytes, out.beforeNulls,
               out.beforeOffPage, out.beforeKnown);
    // The columns the update left as they were have the texts of the row before.
    ImageTexts(engine, step.after, out.values, out.storedBytes, out.nulls, out.offPage, out.known,
               &step.before, &out.beforeValues);
    (void)shape;
    if (step.changedColumns.empty()) {
        // A row deleted and inserted again as it was: the row it was.
        if (reinsert && step.after.Whole()) {
            out.decoded = true;
            return;
        }
        out.reason = "the update changes no column of the table";
        return;
    }
    if (!out.newValuesInLog) {
        out.reason = kReasonNewValues;
        return;
    }
    if (reinsert && !step.after.Whole()) {
        // A re-inserted row is an insert of a whole row.
        out.reason = kReasonReinsertEarlier;
        return;
    }
    out.decoded = true;
}
