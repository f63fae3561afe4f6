// The log byte cursor over ib_logfile0 and ib_logfile1: block chaining forwards
// and backwards, the file switch, and the big-endian reads every redo decoder
// builds on. See log_cursor.h for the contract.
#include "engine/log_cursor.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

namespace {

constexpr std::int64_t kTrailerBytes = 4;
// From a trailer to the next block's mark: the trailer and header bytes 0 to 5.
constexpr std::int64_t kTrailerToNextMark = kTrailerBytes + LogCursor::kMarkInBlock;
// From a block's first data byte back to the previous block's trailer: this
// block's 12-byte header and the previous block's 4-byte trailer, in two seeks.
constexpr std::int64_t kDataToMark = LogCursor::kFirstDataOffset;
constexpr std::int64_t kMarkToPreviousTrailer = kTrailerToNextMark;
// Offsets from which EnterPreviousLogBlock and NextRedoBlock no longer derive
// the bytes left from the offset.
constexpr std::int64_t kBlockEndOffset = LogCursor::kDataEndOffset + kTrailerBytes;  // 506

const char* const kLogFile0 = "ib_logfile0";
const char* const kLogFile1 = "ib_logfile1";

// Position of the trailer of the last block that begins in a file of this
// length. A file cut inside a block keeps that block: its missing bytes read as
// zeros and the file is left at its trailer, so every walk of it ends.
std::int64_t LogEndFor(std::uint64_t length) {
    const auto start = static_cast<std::uint64_t>(LogCursor::kLogDataStart);
    const auto block = static_cast<std::uint64_t>(LogCursor::kLogBlockSize);
    const std::uint64_t blocks = length <= start ? 0 : (length - start + block - 1) / block;
    const std::uint64_t maxBlocks =
        (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - start) / block;
    return static_cast<std::int64_t>(start + std::min(blocks, maxBlocks) * block) - kTrailerBytes;
}

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    // A FIFO or device would block or never end; only plain files are logs.
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::int64_t LogCursor::FilePosition() const {
    const std::uint64_t position = m_logFile.Position();
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(position, max));
}

std::int64_t LogCursor::SeekLogBy(std::int64_t delta) {
    m_logFile.SeekRelative(delta);
    m_logPosition = FilePosition();
    return m_logPosition;
}

void LogCursor::MoveInBlock(std::int64_t n) {
    SeekLogBy(n);
    m_offsetInBlock += n;
    m_bytesLeft -= n;
}

void LogCursor::SetBlockOffsets(std::int64_t position) {
    m_offsetInBlock = position >= m_blockMark ? position - m_blockMark : kFirstDataOffset;
    if (m_offsetInBlock < kBlockEndOffset) {
        m_bytesToBlockEnd = kBlockEndOffset - m_offsetInBlock;
        m_bytesLeft = kDataEndOffset - m_offsetInBlock;
    } else {
        m_bytesLeft = kBlockDataBytes;
    }
}

// ---------------------------------------------------------------------------
// Opening and placing

void LogCursor::AdoptLogFile(platform::ReadOnlyFile&& file, const std::filesystem::path& path) {
    m_logFile = std::move(file);
    m_currentRedoLogPath = path;
    const std::string name = path.filename().string();
    m_logFileNumber = name.empty() ? std::string() : name.substr(name.size() - 1);
    const std::uint64_t length = m_logFile.Length();
    m_logBlockCount = length / static_cast<std::uint64_t>(kLogBlockSize);
    m_logEnd = LogEndFor(length);
    m_blockIndex = 0;
    m_nextBlockNumber = 0;
    m_logFile.Seek(static_cast<std::uint64_t>(kLogDataStart));
    m_dataStart = FilePosition();
    m_logPosition = m_dataStart;
}

bool LogCursor::OpenRedoLog(const std::filesystem::path& folder, const std::string& fileName) {
    const std::filesystem::path path = folder / fileName;
    if (!IsRegularFile(path)) return false;
    platform::ReadOnlyFile file;
    if (!file.Open(path)) return false;
    m_redoFolder = folder;
    AdoptLogFile(std::move(file), path);
    m_logFileSwitchCount = 0;
    PlaceOnFirstBlock();
    return true;
}

void LogCursor::PlaceOnFirstBlock() {
    PositionOnBlock(0);
    // A file too short to hold any block has no data: the cursor goes to the
    // end at once instead of delivering a block of zeros.
    if (m_logEnd < m_blockDataPosition) MoveInBlock(kBlockDataBytes);
}

bool LogCursor::PositionOnBlock(std::int64_t k) {
    if (k < 0 || m_dataStart < 0 || !m_logFile.IsOpen()) return false;
    const std::int64_t limit =
        std::numeric_limits<std::int64_t>::max() - m_dataStart - kLogBlockSize;
    if (k > limit / kLogBlockSize) return false;
    m_logFile.Seek(static_cast<std::uint64_t>(m_dataStart + k * kLogBlockSize + kMarkInBlock));
    m_blockMark = FilePosition();
    m_blockDataPosition = SeekLogBy(kFirstDataOffset);
    m_offsetInBlock = kFirstDataOffset;
    m_bytesToBlockEnd = kBlockEndOffset - kFirstDataOffset;
    m_bytesLeft = kBlockDataBytes;
    return true;
}

std::string LogCursor::NextLogFileName() const {
    // Without a folder there is no other file to look for (and never one
    // relative to the working directory).
    if (m_redoFolder.empty()) return std::string();
    const std::filesystem::path name = m_currentRedoLogPath.filename();
    if (name == kLogFile0) return m_logFileSwitchCount == 0 ? kLogFile1 : std::string();
    if (name == kLogFile1) return kLogFile0;
    return std::string();
}

bool LogCursor::AtLogEnd() const {
    if (!m_logFile.IsOpen()) return true;
    if (m_bytesLeft > 0 || FilePosition() < m_logEnd) return false;
    const std::string next = NextLogFileName();
    if (next.empty()) return true;
    const std::filesystem::path path = m_redoFolder / next;
    platform::ReadOnlyFile probe;
    return !(IsRegularFile(path) && probe.Open(path));
}

// ---------------------------------------------------------------------------
// Reading

std::uint64_t LogCursor::ReadBigEndian(int count, int source) {
    if (count <= 0) return 0;
    count = std::min(count, 8);
    platform::ReadOnlyFile* file = nullptr;
    if (source == 1) {
        if (m_logFile.IsOpen()) file = &m_logFile;
    } else if (source == 2) {
        if (m_dictionaryFile.IsOpen()) file = &m_dictionaryFile;
    } else if (m_logFile.IsOpen()) {
        file = &m_logFile;
    } else if (m_dictionaryFile.IsOpen()) {
        file = &m_dictionaryFile;
    }
    if (file == nullptr) return 0;
    std::array<std::uint8_t, 8> bytes{};
    const auto wanted = static_cast<std::size_t>(count);
    const std::size_t got = file->Read(std::span<std::uint8_t>(bytes.data(), wanted));
    // Past the end the value is padded with zeros and the position still moves
    // by count, so a caller's offset bookkeeping stays true to the file position.
    if (got < wanted) file->SeekRelative(static_cast<std::int64_t>(wanted - got));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < wanted; ++i) value = (value << 8) | bytes[i];
    return value;
}

std::uint8_t LogCursor::ReadLogByte() {
    // Without a data byte left the cursor stands on a trailer (or at the end of
    // the log): that is not log data, so nothing is delivered.
    if (m_bytesLeft < 1) return 0;
    std::uint8_t byte = 0;
    if (!m_logFile.ReadByte(byte)) {
        byte = 0;
        m_logFile.SeekRelative(1);
    }
    ++m_offsetInBlock;
    --m_bytesLeft;
    return byte;
}

std::uint64_t LogCursor::ReadBigEndianAcrossBlocks(int count, bool countBlock) {
    if (count <= 0) return 0;
    count = std::min(count, 8);
    if (m_bytesLeft >= count) {
        const std::uint64_t value = ReadBigEndian(count, 1);
        m_offsetInBlock += count;
        m_bytesLeft -= count;
        return value;
    }
    std::uint64_t value = 0;
    bool entered = false;
    bool atEnd = false;
    for (int i = 0; i < count; ++i) {
        if (m_bytesLeft < 1 && !entered && !atEnd) {
            entered = EnterNextBlock(countBlock);
            atEnd = !entered;
            m_logPosition = FilePosition();
        }
        if (entered) ++m_carryCount;
        // At the end of the log ReadLogByte delivers 0 and the cursor stays.
        value = (value << 8) | ReadLogByte();
    }
    m_carryCount = 0;
    return value;
}

std::uint64_t LogCursor::ReadAcrossBlocks(int count, bool countBlock) {
    return ReadBigEndianAcrossBlocks(count, countBlock);
}

std::string LogCursor::ReadTextAcrossBlocks(std::size_t n) {
    std::string text;
    while (n > 0) {
        if (m_bytesLeft < 1 && !EnterNextBlock(false)) break;
        const auto step = static_cast<std::size_t>(
            std::min<std::uint64_t>(n, static_cast<std::uint64_t>(m_bytesLeft)));
        const std::size_t old = text.size();
        text.resize(old + step, '\0');
        auto* out = reinterpret_cast<std::uint8_t*>(text.data() + old);
        const std::size_t got = m_logFile.Read(std::span<std::uint8_t>(out, step));
        if (got < step) m_logFile.SeekRelative(static_cast<std::int64_t>(step - got));
        m_offsetInBlock += static_cast<std::int64_t>(step);
        m_bytesLeft -= static_cast<std::int64_t>(step);
        n -= step;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Moving forwards

bool LogCursor::SwitchToLogFile(const std::string& fileName) {
    const std::filesystem::path path = m_redoFolder / fileName;
    if (!IsRegularFile(path)) return false;
    platform::ReadOnlyFile file;
    // Open first, close after: a file that cannot be opened leaves the current
    // one open with the cursor at its end.
    if (!file.Open(path)) return false;
    AdoptLogFile(std::move(file), path);
    // Block 0 (m_nextBlockNumber is 0 here), then the scanner's next block is 1.
    PlaceOnFirstBlock();
    ++m_nextBlockNumber;
    m_scanProgressMark = 0;
    return true;
}

void LogCursor::NextRedoBlock() {
    m_logPosition = FilePosition();
    if (!m_logFile.IsOpen()) return;
    if (m_logPosition >= m_logEnd) {
        // The file ends here ("past" only for a cursor placed beyond the file,
        // which must end too). A file without blocks is passed straight on, so
        // a call makes at most the two switches 0 -> 1 -> 0 (or 1 -> 0 -> 1).
        for (int hop = 0; hop < 2; ++hop) {
            const std::string next = NextLogFileName();
            if (next.empty()) return;
            const bool fromFile0 = next == kLogFile1;
            if (!SwitchToLogFile(next)) return;
            if (fromFile0) ++m_logFileSwitchCount;
            if (m_bytesLeft > 0) return;
        }
        return;
    }
    m_blockMark = SeekLogBy(kTrailerToNextMark);
    m_blockDataPosition = SeekLogBy(kFirstDataOffset);
    SetBlockOffsets(m_blockDataPosition);
}

bool LogCursor::EnterNextBlock(bool countBlock) {
    if (countBlock) {
        ++m_blockIndex;
        ++m_nextBlockNumber;
    }
    NextRedoBlock();
    return m_bytesLeft > 0;
}

void LogCursor::StepForwardLogByte() {
    if (m_bytesLeft < 1 && !EnterNextBlock(true)) return;
    MoveInBlock(1);
}

void LogCursor::SkipDataBytes(std::int64_t n, bool countBlock) {
    while (n > 0) {
        if (m_bytesLeft < 1 && !EnterNextBlock(countBlock)) return;
        const std::int64_t step = std::min(n, m_bytesLeft);
        MoveInBlock(step);
        n -= step;
    }
}

void LogCursor::SkipLogBytes3() {
    SkipDataBytes(3, true);
}
void LogCursor::SkipLogBytes4() {
    SkipDataBytes(4, true);
}
void LogCursor::SkipLogBytes8() {
    SkipDataBytes(8, true);
}

// Skipping the first byte blindly when none is left would run into the trailer
// and put every later block change 1 byte off; entering the block first keeps
// the skip on data bytes.
void LogCursor::SkipLogBytes3NoRefill() {
    SkipDataBytes(4, false);
}
void LogCursor::SkipLogBytes4NoRefill() {
    SkipDataBytes(4, false);
}

void LogCursor::SkipFlaggedLogField() {
    SkipLogBytes3();
    if (m_bytesLeft < 1) EnterNextBlock(true);
    const std::uint8_t flag = ReadLogByte();
    if (m_bytesLeft < 1) EnterNextBlock(true);
    if (flag != 0) {
        SkipLogBytes4();
    } else {
        SkipLogBytes3();
    }
}

void LogCursor::SkipAcrossBlocks(std::int64_t n, bool countBlock) {
    SkipDataBytes(n, countBlock);
}

// ---------------------------------------------------------------------------
// Moving backwards

bool LogCursor::CanEnterPreviousBlock() const {
    // The previous block must begin at or after byte 0 of the file, and before
    // its end: a cursor placed far beyond the file has nothing to step back
    // over, and each step back then stays within the file's blocks.
    if (!m_logFile.IsOpen()) return false;
    const std::int64_t previousStart = m_blockMark - kMarkInBlock - kLogBlockSize;
    const auto length = static_cast<std::int64_t>(
        std::min<std::uint64_t>(m_logFile.Length(), std::numeric_limits<std::int64_t>::max()));
    return previousStart >= 0 && previousStart < length &&
           FilePosition() >= kDataToMark + kMarkToPreviousTrailer;
}

void LogCursor::EnterPreviousLogBlock() {
    if (!CanEnterPreviousBlock()) return;
    m_logPosition = FilePosition();
    SeekLogBy(-kDataToMark);
    m_blockDataPosition = SeekLogBy(-kMarkToPreviousTrailer);
    m_blockMark -= kLogBlockSize;
    SetBlockOffsets(m_blockDataPosition);
}

void LogCursor::StepBackLogBytes(std::int64_t count, bool countBlock) {
    std::int64_t remaining = count;
    // Each turn either ends or enters a block 512 bytes lower, and no block is
    // entered below the start of the file: the loop ends for any count.
    while (remaining > 0) {
        const std::int64_t before = m_offsetInBlock - kFirstDataOffset;
        if (before >= remaining) {
            MoveInBlock(-remaining);
            break;
        }
        if (before > 0) {
            MoveInBlock(-before);
            remaining -= before;
        }
        if (!CanEnterPreviousBlock()) break;
        if (countBlock) {
            --m_blockIndex;
            --m_nextBlockNumber;
        }
        m_carryCount =
            static_cast<std::int32_t>(std::min<std::int64_t>(remaining, kBlockDataBytes));
        EnterPreviousLogBlock();
    }
    m_carryCount = 0;
}

void LogCursor::StepBackLogByte() {
    StepBackLogBytes(1, true);
}

void LogCursor::StepBackAcrossBlocks(std::int64_t n) {
    StepBackLogBytes(n, false);
}

void LogCursor::EnterNextBlockCounted() {
    ++m_blockIndex;
    ++m_nextBlockNumber;
    NextRedoBlock();
}

std::uint8_t LogCursor::ReadLogByteCounted() {
    if (m_bytesLeft < 1) EnterNextBlockCounted();
    return ReadLogByte();
}
