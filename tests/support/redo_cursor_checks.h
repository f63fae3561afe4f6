// Checks of the log byte cursor's state that hold between any two operations,
// for the tests that drive the cursor over real, synthetic and damaged logs.
#pragma once

#include <gtest/gtest.h>

#include "engine/log_cursor.h"

// The cursor's own bookkeeping agrees with its file: the file position is the
// block mark plus the offset, the bytes left are 502 minus the offset, the
// offset lies on a data byte or the trailer, the mark is byte 6 of a 512-byte
// unit of the file, and nothing is below position 0.
inline ::testing::AssertionResult CursorConsistent(const LogCursor& c) {
    const auto position = static_cast<std::int64_t>(c.m_logFile.Position());
    if (position != c.m_blockMark + c.m_offsetInBlock) {
        return ::testing::AssertionFailure() << "file position " << position << " != mark "
                                             << c.m_blockMark << " + offset " << c.m_offsetInBlock;
    }
    if (c.m_bytesLeft != LogCursor::kDataEndOffset - c.m_offsetInBlock) {
        return ::testing::AssertionFailure()
               << "bytes left " << c.m_bytesLeft << " with offset " << c.m_offsetInBlock;
    }
    if (c.m_offsetInBlock < LogCursor::kFirstDataOffset ||
        c.m_offsetInBlock > LogCursor::kDataEndOffset) {
        return ::testing::AssertionFailure() << "offset " << c.m_offsetInBlock << " off the data";
    }
    if (c.m_blockMark < LogCursor::kMarkInBlock ||
        (c.m_blockMark - LogCursor::kMarkInBlock) % LogCursor::kLogBlockSize != 0) {
        return ::testing::AssertionFailure() << "block mark " << c.m_blockMark;
    }
    if (c.m_carryCount != 0) {
        return ::testing::AssertionFailure() << "carry count " << c.m_carryCount << " left over";
    }
    return ::testing::AssertionSuccess();
}
