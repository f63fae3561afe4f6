#include "engine/undo_search.h"

#include "engine/log_engine.h"
#include "schema/redo_scanner_services.h"

namespace {

constexpr std::uint8_t kUndoInsertRecord = 148;



void EnterNextBlockIfUsedUp(CLogEngine& e) {
    if (e.m_bytesLeft < 1) e.EnterNextBlockCounted();
}

std::int64_t FilePosition(CLogEngine& e) {
    return static_cast<std::int64_t>(e.m_logFile.Position());
}

// Moves the record-start marks to the 148 just read.
void MarkStartAtPreviousByte(CLogEngine& e) {
    e.StepBackLogByte();
    RecordStartMarks(e);
    e.StepForwardLogByte();
}

bool IsInsertOrUpdate(std::uint8_t t) {
    return t == 11 || t == 12 || t == 28;
}

}  // namespace

void RecordStartMarks(CLogEngine& e) {
    e.schema.m_recordStartBytesLeft = e.m_bytesLeft;
    e.schema.m_recordStartOffset = e.m_offsetInBlock;
    e.schema.m_recordStartPosition = FilePosition(e);
}

int FindUndoInsertRecord(CLogEngine& e) {
    // Each pass of the loop is one search from the byte after a 148. A 148
    // inside the header restarts it there: `restart` then means that the
    // cursor stands just after that 148. The result is the first pass's.
    int firstResult = -1;
    for (;;) {
        int result = 0;
        bool restart = false;
        const std::uint8_t s = e.ReadLogByteCounted();
        if (s == 0 || s == kUndoInsertRecord) result = 1;
        if (s == kUndoInsertRecord) {
            restart = true;
        } else if (s == 0) {
            const std::uint8_t v = e.ReadLogByteCounted();
            int morePageBytes = 0;  // bytes of a long page number still to pass over
            if (v == kUndoInsertRecord) {
                const std::uint8_t w = e.ReadLogByteCounted();
                if (w == kUndoInsertRecord) {
                    restart = true;
                } else if (w == 0) {
                    e.StepBackLogByte();  // the record starts at v
                    restart = true;
                } else {
                    // v is the first byte of a two-byte page number, w its second.
                    e.StepBackLogByte();
                    morePageBytes = 1;
                }
            } else if (v == 0) {
                result = 0;
            } else if (v < 128) {
                const std::uint8_t x = e.ReadLogByteCounted();
                if (x == kUndoInsertRecord) {
                    restart = true;
                } else if (x == 0) {
                    if (e.ReadLogByteCounted() == kUndoInsertRecord) restart = true;
                } else {
                    result = 0;  // a one-byte page number then a length of 256 or more
                }
            } else {
                morePageBytes = v < 192 ? 1 : v < 224 ? 2 : v < 240 ? 3 : 4;
            }
            if (morePageBytes > 0) {
                for (int k = 0; k < morePageBytes; ++k) e.ReadLogByteCounted();
                if (e.ReadLogByteCounted() == kUndoInsertRecord || e.ReadLogByteCounted() == kUndoInsertRecord) {
                    restart = true;
                }
            }
        }
        if (firstResult < 0) firstResult = result;
        if (!restart || e.StopRequested() || e.AtLogEnd()) return firstResult;
        MarkStartAtPreviousByte(e);
    }
}

void DispatchUndoRecord(CLogEngine& e) {
    SchemaWork& w = e.schema;
    for (;;) {
        if (e.StopRequested()) return;
        w.m_undoRecordPosition = 0;
        w.m_undoRecordType = 0;
        w.m_updateFieldsFlag = 0;
        e.m_logPosition = FilePosition(e);
        if (FindUndoInsertRecord(e) == 0) return;

        const auto hand = [&](std::uint8_t type) -> bool {
            w.m_undoRecordPosition = FilePosition(e);
            w.m_undoRecordType = type;
            EnterNextBlockIfUsedUp(e);
            if (w.m_redoScanner == nullptr) return false;
            return type == 14 ? w.m_redoScanner->ScanUndoDeleteMark(e)
                              : w.m_redoScanner->ScanUndoInsertUpdate(e);
        };
        const auto restartAtPreviousByte = [&]() {
            MarkStartAtPreviousByte(e);
            EnterNextBlockIfUsedUp(e);
        };

        const std::uint8_t a = e.ReadLogByteCounted();
        if (IsInsertOrUpdate(a) || a == 14) {
            if (!hand(a)) return;
            continue;  // the handler stands after the next record's 148
        }
        if (a == kUndoInsertRecord) {
            restartAtPreviousByte();
            continue;
        }
        const std::uint8_t b = e.ReadLogByteCounted();
        if ((IsInsertOrUpdate(b) || b == 14) && a != 0) {
            if (!hand(b)) return;
            continue;
        }
        if (b == kUndoInsertRecord) {
            restartAtPreviousByte();
            continue;
        }
        e.StepBackLogByte();
        return;
    }
}

void SeekUndoInsertRecord(CLogEngine& e) {
    RecordStartMarks(e);
    const std::uint8_t t = e.ReadLogByteCounted();
    if (t == kUndoInsertRecord) {
        DispatchUndoRecord(e);
        return;
    }
    if (t == 24) {
        ScanAfterUndoHeaderReuse(e);
        return;
    }
    if (t == 20) return;
    if (t == 136) {
        // An 8-byte write record: its 9 body bytes, then only a 148 right
        // behind them counts.
        e.SkipAcrossBlocks(9, true);
        EnterNextBlockIfUsedUp(e);
        RecordStartMarks(e);
        if (e.ReadLogByteCounted() == kUndoInsertRecord) DispatchUndoRecord(e);
        return;
    }
    // Any other record: the rest of this block, byte by byte; the search does
    // not go on into the next block.
    e.StepBackLogByte();
    while (e.m_bytesLeft > 0) {
        if (e.StopRequested()) return;
        RecordStartMarks(e);
        const std::uint8_t b = e.ReadLogByte();
        if (b == kUndoInsertRecord) {
            DispatchUndoRecord(e);
            return;
        }
        if (b == 20) return;
    }
}

void ScanAfterUndoHeaderReuse(CLogEngine& e) {
    e.m_logPosition = FilePosition(e);
    for (int i = 0; i < 52; ++i) {
        if (e.StopRequested()) return;
        EnterNextBlockIfUsedUp(e);
        RecordStartMarks(e);
        const std::uint8_t b = e.ReadLogByteCounted();
        if (b == kUndoInsertRecord) {
            DispatchUndoRecord(e);
            return;
        }
        if (b == 20) return;
        if (e.AtLogEnd()) return;
    }
}
