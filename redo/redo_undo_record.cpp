// Parsers of the undo records carried by MLOG_UNDO_INSERT; see
// redo_undo_record.h.
#include "redo/redo_undo_record.h"

namespace {

constexpr std::uint8_t kUndoInsertSingle = 148;
constexpr std::uint8_t kUndoInsertMulti = 20;
// Info bits an undo record may carry: deleted and minimum-record flags.
constexpr std::uint8_t kInfoBitsMask = 0x30;
// Field number of ID in a SYS_TABLES clustered record (NAME, DB_TRX_ID,
// DB_ROLL_PTR, ID, ...).
constexpr std::uint32_t kSysTablesIdField = 3;
constexpr std::uint32_t kSqlNull = 0xFFFFFFFFu;
// An insert's undo record holds the fields of the clustered index's unique
// key: at most 16 columns, or the one hidden row id.
constexpr int kMaxKeyFields = 16;

}  // namespace

bool RedoStreamReader::ReadBigEndian(int n, std::uint64_t& out) {
    if (n < 1 || n > 8 || Remaining() < static_cast<std::uint64_t>(n)) return false;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        std::uint8_t b = 0;
        if (!ReadByte(b)) return false;
        v = (v << 8) | b;
    }
    out = v;
    return true;
}

bool RedoStreamReader::Skip(std::uint64_t n) {
    if (Remaining() < n || position_ + n > stream_.Size()) return false;
    position_ += n;
    return true;
}

bool RedoStreamReader::ReadBytes(std::size_t n, std::string& out) {
    if (Remaining() < n) return false;
    out.resize(n);
    const std::size_t got =
        stream_.Bytes(position_, n, reinterpret_cast<std::uint8_t*>(out.data()));
    if (got < n) return false;
    position_ += n;
    return true;
}

namespace {

// InnoDB's compressed number at a reader: 1 to 5 bytes by the leading bits.
template <class Reader>
[[gnu::always_inline]] inline bool ReadCompressedAt(Reader& r, std::uint32_t& out,
                                                    std::uint8_t& length) {
    std::uint8_t b0 = 0;
    if (!r.ReadByte(b0)) return false;
    std::uint64_t rest = 0;
    if (b0 < 0x80) {
        out = b0;
        length = 1;
    } else if (b0 < 0xC0) {
        std::uint8_t b1 = 0;
        if (!r.ReadByte(b1)) return false;
        out = static_cast<std::uint32_t>(((b0 & 0x3Fu) << 8) | b1);
        length = 2;
    } else if (b0 < 0xE0) {
        if (!r.ReadBigEndian(2, rest)) return false;
        out = static_cast<std::uint32_t>(((b0 & 0x1Fu) << 16) | rest);
        length = 3;
    } else if (b0 < 0xF0) {
        if (!r.ReadBigEndian(3, rest)) return false;
        out = static_cast<std::uint32_t>(((b0 & 0x0Fu) << 24) | rest);
        length = 4;
    } else if (b0 == 0xF0) {
        if (!r.ReadBigEndian(4, rest)) return false;
        out = static_cast<std::uint32_t>(rest);
        length = 5;
    } else {
        return false;  // not a first byte the server writes
    }
    return true;
}

template <class Reader>
[[gnu::always_inline]] inline bool ReadMuchCompressedAt(Reader& r, std::uint64_t& out,
                                                        std::uint8_t& length) {
    std::uint8_t b0 = 0;
    if (!r.PeekByte(b0)) return false;
    std::uint32_t low = 0, high = 0;
    std::uint8_t l1 = 0, l2 = 0;
    if (b0 != 0xFF) {
        if (!ReadCompressedAt(r, low, l1)) return false;
        out = low;
        length = l1;
        return true;
    }
    r.StepOver();
    if (!ReadCompressedAt(r, high, l1) || !ReadCompressedAt(r, low, l2)) return false;
    out = (std::uint64_t{high} << 32) | low;
    length = static_cast<std::uint8_t>(1 + l1 + l2);
    return true;
}

template <class Reader>
[[gnu::always_inline]] inline bool ReadCompressed64At(Reader& r, std::uint64_t& out) {
    std::uint32_t high = 0;
    std::uint8_t l = 0;
    std::uint64_t low = 0;
    if (!ReadCompressedAt(r, high, l) || !r.ReadBigEndian(4, low)) return false;
    out = (std::uint64_t{high} << 32) | low;
    return true;
}

// The reads of RedoStreamReader over log bytes that lie together in memory
// (one piece of the stream): `bytes` holds stream offsets [base, end), and
// every read fails past `end` as the stream reader's fail past its own end.
class SpanReader {
  public:
    SpanReader(const std::uint8_t* bytes, std::uint64_t base, std::uint64_t position,
               std::uint64_t end)
        : bytes_(bytes - base), position_(position), end_(end) {}

    std::uint64_t Position() const { return position_; }
    std::uint64_t Remaining() const { return position_ < end_ ? end_ - position_ : 0; }
    bool PeekByte(std::uint8_t& out) const {
        if (position_ >= end_) return false;
        out = bytes_[position_];
        return true;
    }
    void StepOver() { ++position_; }
    bool ReadByte(std::uint8_t& out) {
        if (!PeekByte(out)) return false;
        ++position_;
        return true;
    }
    bool ReadBigEndian(int n, std::uint64_t& out) {
        if (n < 1 || n > 8 || Remaining() < static_cast<std::uint64_t>(n)) return false;
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[position_ + static_cast<unsigned>(i)];
        position_ += static_cast<unsigned>(n);
        out = v;
        return true;
    }
    bool Skip(std::uint64_t n) {
        if (Remaining() < n) return false;
        position_ += n;
        return true;
    }
    [[gnu::always_inline]] bool ReadCompressed(std::uint32_t& out, std::uint8_t& length) {
        return ReadCompressedAt(*this, out, length);
    }
    [[gnu::always_inline]] bool ReadMuchCompressed(std::uint64_t& out, std::uint8_t& length) {
        return ReadMuchCompressedAt(*this, out, length);
    }
    [[gnu::always_inline]] bool ReadCompressed64(std::uint64_t& out) {
        return ReadCompressed64At(*this, out);
    }

  private:
    const std::uint8_t* bytes_;  // where stream offset 0 would be
    std::uint64_t position_;
    std::uint64_t end_;
};

// The log record's head after its type byte: space 0 (the system tablespace,
// where MySQL 5.x keeps undo pages unless separate undo tablespaces were set
// up), a page other than 0 (page 0 holds the space header), the undo
// record's length. At most 8 bytes are read.
template <class Reader>
[[gnu::always_inline]] inline bool ParseRecordHead(Reader& r, std::uint64_t s, std::uint8_t type,
                                                   std::uint64_t logSize, UndoRecordHead& h) {
    std::uint32_t space = 0, page = 0;
    std::uint8_t l = 0;
    std::uint64_t length = 0;
    // The server writes space 0 as the one byte 0.
    if (!r.ReadCompressed(space, l) || space != 0 || l != 1) return false;
    if (!r.ReadCompressed(page, l) || page == 0) return false;
    if (!r.ReadBigEndian(2, length) || length < 3) return false;
    // Field by field: clearing the whole head at once costs the processor
    // more than this, once for every record of the log.
    h.start = s;
    h.logType = type;
    h.bodyStart = r.Position();
    h.bodyLength = static_cast<std::uint32_t>(length);
    h.typeByte = h.kind = 0;
    h.undoNumber = h.undoNumberStart = h.tableId = h.tableIdStart = h.afterTableId = 0;
    h.undoNumberLength = h.tableIdLength = 0;
    return h.End() <= logSize;  // else the log ends inside it
}

// The undo record itself, with a reader bounded to its L bytes.
template <class Reader>
[[gnu::always_inline]] inline bool ParseRecordBody(Reader& b, UndoRecordHead& h, bool& kindKnown) {
    std::uint8_t l = 0;
    if (!b.ReadByte(h.typeByte)) return false;
    h.kind = h.typeByte & 0x0F;
    if (h.kind < kUndoInsert || h.kind > kUndoDeleteMark) return false;
    h.undoNumberStart = b.Position();
    if (!b.ReadMuchCompressed(h.undoNumber, h.undoNumberLength)) return false;
    h.tableIdStart = b.Position();
    if (!b.ReadMuchCompressed(h.tableId, h.tableIdLength) || h.tableId == 0) return false;
    h.afterTableId = b.Position();

    switch (h.kind) {
        case kUndoInsert: {
            // An insert carries no compiler info and no off-page flag: such a
            // type byte is a kind this reader does not know.
            if (h.typeByte != kUndoInsert) return true;
            // The key fields fill the record to its last byte. Each is read
            // once, and no more than a key can have, so a candidate costs a
            // few bytes of reading whatever length it claims.
            int fields = 0;
            while (b.Remaining() > 0) {
                std::uint32_t n = 0;
                if (fields == kMaxKeyFields) return false;
                if (!b.ReadCompressed(n, l) || n == kSqlNull || !b.Skip(n)) return false;
                ++fields;
            }
            if (fields == 0) return false;
            break;
        }
        case kUndoUpdateExisting:
        case kUndoUpdateDeleted:
        case kUndoDeleteMark: {
            std::uint8_t info = 0;
            std::uint64_t trxId = 0, rollPointer = 0;
            if (!b.ReadByte(info) || (info & ~kInfoBitsMask) != 0) return false;
            if (!b.ReadCompressed64(trxId) || !b.ReadCompressed64(rollPointer)) return false;
            std::uint32_t n = 0;
            if (!b.ReadCompressed(n, l) || n == kSqlNull || !b.Skip(n)) return false;
            break;
        }
        default:
            return false;
    }
    kindKnown = true;
    return true;
}

// Bytes of a record's head from its type byte to its length's last byte.
constexpr std::uint64_t kMostHeadBytes = 1 + 1 + 5 + 2;

}  // namespace

bool RedoStreamReader::ReadCompressed(std::uint32_t& out, std::uint8_t& length) {
    return ReadCompressedAt(*this, out, length);
}

bool RedoStreamReader::ReadMuchCompressed(std::uint64_t& out, std::uint8_t& length) {
    return ReadMuchCompressedAt(*this, out, length);
}

bool RedoStreamReader::ReadCompressed64(std::uint64_t& out) {
    return ReadCompressed64At(*this, out);
}

bool ParseUndoInsertRecord(RedoLogStream& stream, std::uint64_t s, UndoRecordHead& h,
                           bool& kindKnown) {
    kindKnown = false;
    // Most records lie inside one piece of the stream: they are read from
    // its memory. One that begins near a piece's end is read through the
    // stream, byte by byte across the pieces.
    std::uint64_t count = 0;
    const std::uint8_t* at = stream.Span(s, count);
    if (at == nullptr) return false;
    const std::uint8_t type = at[0];
    if (type != kUndoInsertSingle && type != kUndoInsertMulti) return false;
    const std::uint64_t spanEnd = s + count;
    const bool wholeHead = count >= kMostHeadBytes || spanEnd >= stream.Size();
    if (wholeHead) {
        SpanReader r(at, s, s + 1, spanEnd);
        if (!ParseRecordHead(r, s, type, stream.Size(), h)) return false;
        if (h.End() <= spanEnd) {
            SpanReader b(at, s, h.bodyStart, h.End());
            return ParseRecordBody(b, h, kindKnown);
        }
    } else {
        RedoStreamReader r(stream, s + 1, stream.Size());
        if (!ParseRecordHead(r, s, type, stream.Size(), h)) return false;
    }
    RedoStreamReader b(stream, h.bodyStart, h.End());
    return ParseRecordBody(b, h, kindKnown);
}

bool ReadDictionaryRow(RedoLogStream& stream, const UndoRecordHead& h, DictionaryRow& row) {
    row = DictionaryRow{};
    RedoStreamReader b(stream, h.afterTableId, h.End());
    std::uint8_t l = 0;
    if (h.kind != kUndoInsert) {
        std::uint8_t info = 0;
        std::uint64_t trxId = 0, rollPointer = 0;
        if (!b.ReadByte(info) || !b.ReadCompressed64(trxId) || !b.ReadCompressed64(rollPointer))
            return false;
    }
    std::uint32_t n = 0;
    if (!b.ReadCompressed(n, l) || n == 0 || n > 1024 || !b.ReadBytes(n, row.name)) return false;
    if (h.kind == kUndoDeleteMark) {
        // The fields of the row that any index orders by, kept for purge
        // after a 2-byte length: NAME and ID (the secondary index ID_IND).
        std::uint64_t length = 0;
        if (!b.ReadBigEndian(2, length)) return true;
        for (int i = 0; i < 8; ++i) {
            std::uint32_t field = 0, n2 = 0;
            if (!b.ReadCompressed(field, l) || !b.ReadCompressed(n2, l)) break;
            if (n2 == kSqlNull) continue;
            if (field == kSysTablesIdField && n2 == 8) {
                row.haveOldId = b.ReadBigEndian(8, row.oldId);
                break;
            }
            if (!b.Skip(n2)) break;
        }
        return true;
    }
    if (h.kind != kUndoUpdateExisting && h.kind != kUndoUpdateDeleted) return true;
    // The update vector: the old values of the fields the update changed.
    std::uint32_t count = 0;
    if (!b.ReadCompressed(count, l)) return true;
    for (std::uint32_t i = 0; i < count && i < 64; ++i) {
        std::uint32_t field = 0, length = 0;
        if (!b.ReadCompressed(field, l) || !b.ReadCompressed(length, l)) break;
        if (length == kSqlNull) continue;
        if (field == kSysTablesIdField && length == 8) {
            row.haveOldId = b.ReadBigEndian(8, row.oldId);
            break;
        }
        if (!b.Skip(length)) break;
    }
    return true;
}
