// A model of what the log byte cursor should deliver: the logical stream of
// data bytes, built straight from the bytes of the log files, and a position
// in it. Walking forwards the cursor reads ib_logfile0's blocks, then
// ib_logfile1's (the one switch), then ib_logfile0's again (the way back has
// no count), and there the log ends. A block cut short by the end of its file
// still counts, its missing bytes being zeros. Steps back stay inside the
// file the cursor is in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/log_cursor.h"
#include "support/redo_cursor_checks.h"

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// The data bytes of every block that begins in a file of these bytes.
inline std::vector<std::uint8_t> DataBytesOf(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> data;
    if (file.size() <= 2048) return data;
    const std::size_t blocks = (file.size() - 2048 + 511) / 512;
    for (std::size_t k = 0; k < blocks; ++k) {
        for (std::size_t i = 0; i < 496; ++i) {
            const std::size_t position = 2048 + 512 * k + 12 + i;
            data.push_back(position < file.size() ? file[position] : 0);
        }
    }
    return data;
}

class StreamModel {
  public:
    struct Segment {
        std::string file;  // "0" or "1"
        int switches = 0;  // m_logFileSwitchCount while the cursor is in it
        std::vector<std::uint8_t> data;
    };

    // The stream of a folder's logs as a walk from ib_logfile0 sees it.
    static StreamModel OfFolder(const std::filesystem::path& folder, bool file1Usable) {
        const auto data0 = DataBytesOf(ReadFileBytes(folder / "ib_logfile0"));
        std::vector<Segment> segments{{"0", 0, data0}};
        if (file1Usable) {
            segments.push_back({"1", 1, DataBytesOf(ReadFileBytes(folder / "ib_logfile1"))});
            segments.push_back({"0", 1, data0});
        }
        return StreamModel(std::move(segments));
    }

    explicit StreamModel(std::vector<Segment> segments) {
        for (auto& s : segments) {
            if (s.data.empty() && !segments_.empty()) continue;  // a file without blocks is passed
            starts_.push_back(stream_.size());
            stream_.insert(stream_.end(), s.data.begin(), s.data.end());
            segments_.push_back(std::move(s));
        }
    }

    std::size_t Size() const { return stream_.size(); }
    std::size_t Position() const { return p_; }
    const std::vector<std::uint8_t>& Bytes() const { return stream_; }
    std::uint8_t At(std::size_t i) const { return i < stream_.size() ? stream_[i] : 0; }
    // Room for steps back: the cursor never leaves its file backwards.
    std::size_t BackRoom() const { return p_ - starts_[segment_]; }

    std::uint64_t BigEndian(int n) const {
        std::uint64_t value = 0;
        for (int i = 0; i < n; ++i) value = (value << 8) | At(p_ + i);
        return value;
    }
    std::string Text(std::size_t n) const {
        const std::size_t end = std::min(stream_.size(), p_ + n);
        return std::string(stream_.begin() + p_, stream_.begin() + end);
    }

    void Forward(std::size_t n) {
        const std::size_t next = std::min(stream_.size(), p_ + n);
        if (next == p_) return;
        p_ = next;
        segment_ = SegmentOf(p_ - 1);
    }
    void Back(std::size_t n) { p_ -= std::min(n, BackRoom()); }
    // The cursor entered the next block from a trailer (NextRedoBlock).
    void Enter() {
        if (p_ < stream_.size()) segment_ = SegmentOf(p_);
    }

    // The cursor is where the model is, in the right file, and consistent.
    ::testing::AssertionResult Matches(const LogCursor& c) const {
        const auto consistent = CursorConsistent(c);
        if (!consistent) return consistent;
        const Segment& s = segments_[segment_];
        if (c.m_logFileNumber != s.file || c.m_logFileSwitchCount != s.switches) {
            return ::testing::AssertionFailure()
                   << "in ib_logfile" << c.m_logFileNumber << " after " << c.m_logFileSwitchCount
                   << " switches, expected ib_logfile" << s.file << " after " << s.switches;
        }
        const std::int64_t block = (c.m_blockMark - 2054) / 512;
        const std::int64_t at =
            static_cast<std::int64_t>(starts_[segment_]) + block * 496 + c.m_offsetInBlock - 6;
        if (at != static_cast<std::int64_t>(p_)) {
            return ::testing::AssertionFailure()
                   << "cursor at stream byte " << at << ", expected " << p_ << " of " << Size();
        }
        if (c.AtLogEnd() != (p_ == stream_.size())) {
            return ::testing::AssertionFailure()
                   << "AtLogEnd() is " << c.AtLogEnd() << " at " << p_ << " of " << Size();
        }
        return ::testing::AssertionSuccess();
    }

  private:
    std::size_t SegmentOf(std::size_t i) const {
        std::size_t s = 0;
        while (s + 1 < starts_.size() && starts_[s + 1] <= i) ++s;
        return s;
    }

    std::vector<Segment> segments_;
    std::vector<std::size_t> starts_;
    std::vector<std::uint8_t> stream_;
    std::size_t p_ = 0;
    std::size_t segment_ = 0;
};

// The cursor operations that the model tests drive.
enum class CursorOp {
    kRead,
    kReadCounted,
    kText,
    kSkip,
    kBack,
    kBackByte,
    kForwardByte,
    kByte,
    kSkip3,
    kSkip4,
    kSkip8,
    kSkip3NoRefill,
    kSkip4NoRefill,
    kFlagged,
};

inline const char* CursorOpName(CursorOp op) {
    switch (op) {
        case CursorOp::kRead:
            return "ReadAcrossBlocks";
        case CursorOp::kReadCounted:
            return "ReadBigEndianAcrossBlocks counted";
        case CursorOp::kText:
            return "ReadTextAcrossBlocks";
        case CursorOp::kSkip:
            return "SkipAcrossBlocks";
        case CursorOp::kBack:
            return "StepBackAcrossBlocks";
        case CursorOp::kBackByte:
            return "StepBackLogByte";
        case CursorOp::kForwardByte:
            return "StepForwardLogByte";
        case CursorOp::kByte:
            return "ReadLogByte";
        case CursorOp::kSkip3:
            return "SkipLogBytes3";
        case CursorOp::kSkip4:
            return "SkipLogBytes4";
        case CursorOp::kSkip8:
            return "SkipLogBytes8";
        case CursorOp::kSkip3NoRefill:
            return "SkipLogBytes3NoRefill";
        case CursorOp::kSkip4NoRefill:
            return "SkipLogBytes4NoRefill";
        case CursorOp::kFlagged:
            return "SkipFlaggedLogField";
    }
    return "?";
}

// Runs one cursor operation on the cursor and the model; fails when the value
// read or the place reached differ. kByte enters the next block first when the
// current one is used up, as the decoders do before a one-byte read.
inline ::testing::AssertionResult ApplyCursorOp(CursorOp op, std::size_t n, LogCursor& c,
                                                StreamModel& m) {
    const std::size_t from = m.Position();
    auto differs = [&](const auto& got, const auto& want) {
        return ::testing::AssertionFailure() << CursorOpName(op) << "(" << n << ") at " << from
                                             << " read " << got << ", expected " << want;
    };
    switch (op) {
        case CursorOp::kRead:
        case CursorOp::kReadCounted: {
            const int count = static_cast<int>(n);
            const std::uint64_t want = m.BigEndian(count);
            const std::uint64_t got = op == CursorOp::kRead
                                          ? c.ReadAcrossBlocks(count)
                                          : c.ReadBigEndianAcrossBlocks(count, true);
            m.Forward(n);
            if (got != want) return differs(got, want);
            break;
        }
        case CursorOp::kText: {
            const std::string want = m.Text(n);
            const std::string got = c.ReadTextAcrossBlocks(n);
            m.Forward(n);
            if (got != want) return differs(got.size(), want.size());
            break;
        }
        case CursorOp::kSkip:
            c.SkipAcrossBlocks(static_cast<std::int64_t>(n));
            m.Forward(n);
            break;
        case CursorOp::kBack:
            c.StepBackAcrossBlocks(static_cast<std::int64_t>(n));
            m.Back(n);
            break;
        case CursorOp::kBackByte:
            c.StepBackLogByte();
            m.Back(1);
            break;
        case CursorOp::kForwardByte:
            c.StepForwardLogByte();
            m.Forward(1);
            break;
        case CursorOp::kByte: {
            if (c.m_bytesLeft < 1) {
                c.NextRedoBlock();
                m.Enter();
            }
            const unsigned want = m.At(m.Position());
            const unsigned got = c.ReadLogByte();
            m.Forward(1);
            if (got != want) return differs(got, want);
            break;
        }
        case CursorOp::kSkip3:
            c.SkipLogBytes3();
            m.Forward(3);
            break;
        case CursorOp::kSkip4:
            c.SkipLogBytes4();
            m.Forward(4);
            break;
        case CursorOp::kSkip8:
            c.SkipLogBytes8();
            m.Forward(8);
            break;
        case CursorOp::kSkip3NoRefill:
            c.SkipLogBytes3NoRefill();
            m.Forward(4);
            break;
        case CursorOp::kSkip4NoRefill:
            c.SkipLogBytes4NoRefill();
            m.Forward(4);
            break;
        case CursorOp::kFlagged: {
            const bool flag = m.At(m.Position() + 3) != 0;
            c.SkipFlaggedLogField();
            m.Forward(flag ? 8 : 7);
            break;
        }
    }
    auto where = m.Matches(c);
    if (!where) where << " (after " << CursorOpName(op) << "(" << n << ") from " << from << ")";
    return where;
}
