// Reading the undo records of updates and delete marks; see redo_update_undo.h.
#include "redo/redo_update_undo.h"

namespace {

// The most fields an index of InnoDB has (1017 columns and the system fields).
constexpr std::uint32_t kMostFields = 1024;

// Reads one old value: a compressed length, then that many bytes. For NULL `bytes` is left as it
// came, so the caller passes a fresh string.
bool ReadField(RedoStreamReader& r, std::string& bytes, bool& null, bool& external) {
    std::uint32_t length = 0;
    std::uint8_t l = 0;
    null = external = false;
    if (!r.ReadCompressed(length, l)) return false;
    // The NULL mark 0xFFFFFFFF also lies above kExternStorageField (0xFFFFBFFF), so it must be
    // tested first or a NULL would be taken for an off-page value.
    if (length == kUndoSqlNull) {
        null = true;
        return true;
    }
    if (length >= kExternStorageField) {
        external = true;
        if (length == kExternStorageField) {
            // An ordering column kept off-page: its whole length, then the
            // length of the longer prefix the record keeps.
            std::uint32_t whole = 0;
            if (!r.ReadCompressed(whole, l) || !r.ReadCompressed(length, l)) return false;
        } else {
            // The excess over the mark is the length kept in the record: 0xFFFFC013 leaves 20
            // bytes.
            length -= kExternStorageField;
        }
    }
    if (length > r.Remaining()) return false;
    return r.ReadBytes(length, bytes);
}

}  // namespace

// One reader bounded by head.End() walks the parts in stored order. `why` is set ahead of each
// part, so a failed read can return at once with its reason in place; `out` then keeps what was
// read so far.
bool ParseUpdateUndo(RedoLogStream& stream, const UndoRecordHead& head, std::size_t keyFields,
                     UpdateUndoRecord& out, std::string& why) {
    out = UpdateUndoRecord{};
    out.kind = head.kind;
    // A type_cmpl of 0x1C is kind 12 with compiler info 1, so no ordering part is required below.
    out.compilerInfo = static_cast<std::uint8_t>((head.typeByte >> 4) & 3);
    out.offPageFields = (head.typeByte & 0x80) != 0;
    RedoStreamReader r(stream, head.afterTableId, head.End());
    why = "the undo record's key fields cannot be read";
    if (!r.ReadByte(out.infoBits) || !r.ReadCompressed64(out.trxId) ||
        !r.ReadCompressed64(out.rollPointer))
        return false;
    for (std::size_t k = 0; k < keyFields; ++k) {
        std::uint32_t length = 0;
        std::uint8_t l = 0;
        std::string bytes;
        if (!r.ReadCompressed(length, l) || length > r.Remaining() || !r.ReadBytes(length, bytes))
            return false;
        out.keys.push_back(std::move(bytes));
    }
    if (head.kind == kUndoUpdateExisting || head.kind == kUndoUpdateDeleted) {
        why = "the undo record's old values cannot be read";
        std::uint32_t count = 0;
        std::uint8_t l = 0;
        if (!r.ReadCompressed(count, l) || count > kMostFields) return false;
        out.fields.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            UpdateUndoField f;
            if (!r.ReadCompressed(f.fieldNo, l) || f.fieldNo >= kMostFields ||
                !ReadField(r, f.bytes, f.null, f.external))
                return false;
            out.fields.push_back(std::move(f));
        }
    }
    if (head.kind == kUndoDeleteMark || (out.compilerInfo & 1) == 0) {
        // The ordering fields, which the purge of the row needs; skipped by
        // their own length.
        std::uint64_t length = 0;
        if (r.Remaining() > 0) {
            why = "the undo record's ordering fields cannot be read";
            // The length counts its own two bytes: 10 means 8 more to skip. Below 2 the unsigned
            // subtraction would wrap.
            if (!r.ReadBigEndian(2, length) || length < 2 || !r.Skip(length - 2)) return false;
        }
    }
    // Leftover bytes mean the parts were split wrongly, for instance by a keyFields that does not
    // fit the table.
    if (r.Remaining() != 0) {
        why = "the undo record holds more than its fields";
        return false;
    }
    why.clear();
    return true;
}

// With one key column and three columns in all, field 0 is column 0, fields 1 and 2 give -2,
// fields 3 and 4 are columns 1 and 2, and field 5 gives -3. Without a key, field 3 is column 0.
int ColumnOfField(std::uint32_t fieldNo, std::size_t keyColumns, std::size_t columnCount) {
    const std::size_t keyFields = keyColumns == 0 ? 1 : keyColumns;
    if (fieldNo < keyFields) return keyColumns == 0 ? -1 : static_cast<int>(fieldNo);
    if (fieldNo < keyFields + 2) return -2;
    const std::size_t c = keyColumns + (fieldNo - keyFields - 2);
    return c < columnCount ? static_cast<int>(c) : -3;
}
