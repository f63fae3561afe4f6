// The log byte cursor: the engine's reading position in the redo log files
// ib_logfile0 and ib_logfile1. A redo log is a 2048-byte file header followed
// by 512-byte blocks; each block carries a 12-byte header, 496 data bytes and a
// 4-byte trailer, and a logged record may run on from one block into the next.
// The cursor moves over data bytes only: it steps over trailers and headers
// when it crosses into the next or the previous block, goes on from the end of
// ib_logfile0 into ib_logfile1 (once per scan), and from the end of ib_logfile1
// back to the start of ib_logfile0.
//
// Offsets inside a block are counted from the block's first-record-group field
// (block start + 6), whose file position is the block mark: data bytes have
// offsets 6 to 501, offset 502 is the trailer, and the data bytes left from a
// position are 502 - offset.
//
// The cursor is the engine's state, not a separate object: CLogEngine derives
// from LogCursor, and the redo scanner and decoders work on these members
// directly. Between operations the file position of m_logFile equals
// m_blockMark + m_offsetInBlock and m_bytesLeft equals 502 - m_offsetInBlock;
// a decoder that reads bytes itself (through ReadBigEndian) keeps both by
// adding the count to m_offsetInBlock and taking it from m_bytesLeft.
//
// Every operation is bounded:
// - a byte past the end of a file reads as 0, and a read at the end of the log
//   (no data byte left and no further block to enter) delivers 0 and leaves the
//   cursor where it is; the trailer is never delivered as data;
// - every walk ends: a file is left at the trailer of its last block (the
//   last whole or partial block, so a file cut short is left too), and the
//   switch from ib_logfile0 to ib_logfile1 happens at most once per scan;
// - no file position goes below 0: stepping back from block 0 goes into the
//   file header, as far as its first 512-byte unit, and stops there;
// - when the other log file is missing or cannot be opened, the current file
//   stays open and the cursor stays at its end (AtLogEnd() says so).
// No operation throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/file.h"

class LogCursor {
  public:
    // Redo file layout as the cursor reads it.
    static constexpr std::int64_t kLogDataStart = 2048;  // position of block 0
    static constexpr std::int64_t kLogBlockSize = 512;
    static constexpr std::int64_t kMarkInBlock = 6;      // first-record-group field
    static constexpr std::int64_t kFirstDataOffset = 6;  // offset of data byte 0 from the mark
    static constexpr std::int64_t kDataEndOffset = 502;  // offset of the trailer from the mark
    static constexpr std::int64_t kBlockDataBytes = 496;

    LogCursor() = default;
    LogCursor(const LogCursor&) = delete;
    LogCursor& operator=(const LogCursor&) = delete;

    // ---- State (the engine's cursor members) ----

    // ibdata1 or mysql.ibd, opened by the dictionary readers; closed when none.
    platform::ReadOnlyFile m_dictionaryFile;
    // The redo log (or binary log) being read; always opened read-only.
    platform::ReadOnlyFile m_logFile;
    // File position recorded after each seek of a cursor operation.
    std::int64_t m_logPosition = 0;
    // 2048, the position of block 0, recorded when a log file is opened.
    std::int64_t m_dataStart = 0;
    // File position of the current block's first-record-group field (block start + 6).
    std::int64_t m_blockMark = 0;
    // Block start + 12 on entering a block forwards; the trailer after EnterPreviousLogBlock.
    std::int64_t m_blockDataPosition = 0;
    // 506 - offset, recorded on entering a block.
    std::int64_t m_bytesToBlockEnd = 0;
    // Length of the open log file / 512 (the header's four units included).
    std::uint64_t m_logBlockCount = 0;
    // Position of the trailer of the open file's last block. Recomputed for each
    // file opened, so files of different lengths are each left at their own end.
    std::int64_t m_logEnd = 0;
    // The redo scanner's next block to visit: the current block's index + 1.
    std::int32_t m_nextBlockNumber = 0;
    // "0" or "1": the last character of the open redo log file's name.
    std::string m_logFileNumber;
    // Position - m_blockMark: 6 to 501 on a data byte, 502 when the data are used up.
    std::int64_t m_offsetInBlock = 0;
    // Data bytes of the current block not yet consumed: 502 - m_offsetInBlock.
    std::int64_t m_bytesLeft = 0;
    // The redo scanner's block loop counter: the index of the current block.
    std::int32_t m_blockIndex = 0;
    // Scratch of a straddled read or a step back; 0 between operations.
    std::int32_t m_carryCount = 0;
    // Moves from ib_logfile0 to ib_logfile1 in the current scan.
    std::int32_t m_logFileSwitchCount = 0;
    // The redo scanner's table-identifier progress mark; zeroed at every file switch.
    std::int64_t m_scanProgressMark = 0;
    // The folder of both redo log files, and the path of the one open.
    std::filesystem::path m_redoFolder;
    std::filesystem::path m_currentRedoLogPath;

    // ---- Opening and placing ----

    // Opens folder/fileName read-only as the redo log and starts a scan on it:
    // sets m_redoFolder, m_currentRedoLogPath, m_logFileNumber, m_dataStart
    // (2048), m_logBlockCount and m_logEnd, zeroes m_blockIndex,
    // m_nextBlockNumber and m_logFileSwitchCount, and places the cursor on block
    // 0's first data byte (on its end when the file is too short to hold a
    // block). False when the path is not a regular file or cannot be opened;
    // the cursor is then left as it was.
    [[nodiscard]] bool OpenRedoLog(const std::filesystem::path& folder,
                                   const std::string& fileName);

    // Places the cursor on block k's first data byte as the scanner's block loop
    // does: m_blockMark := m_dataStart + k*512 + 6, the data 6 bytes on, offset
    // 6, 496 bytes left. The block counters are the caller's and stay as they
    // are. False (nothing changes) when no log is open or k is negative; a block
    // past the end of the file reads as zeros and ends at the next block change.
    bool PositionOnBlock(std::int64_t k);

    // True when no data byte is left, the cursor sits on the last trailer of the
    // open file (or past it) and it cannot move on: the other file is missing,
    // cannot be opened, or the one switch from ib_logfile0 has been made. Also
    // true when no log file is open. Walks stop here.
    bool AtLogEnd() const;

    // ---- Reading ----

    // Reads count bytes (1 to 8; more are taken as 8, 0 or less reads nothing)
    // at the source's file position as one big-endian value. Source 1: the log
    // file; 2: the dictionary file; other: the log file when open, else the
    // dictionary file. Bytes past the end of the file read as 0 (so 12 34 at the
    // end read as 4 bytes give 0x12340000) and the file position still moves on
    // by count. Nothing open gives 0. No cursor member changes.
    std::uint64_t ReadBigEndian(int count, int source);

    // The one-byte read at the cursor: the byte, offset + 1, bytes left - 1.
    // Callers enter the next block first when no byte is left; without a data
    // byte left this delivers 0 and moves nothing.
    std::uint8_t ReadLogByte();

    // Reads count data bytes (1 to 8; more are taken as 8) as one big-endian
    // value, wherever the block boundary falls. With countBlock the block
    // entered is counted (m_blockIndex and m_nextBlockNumber + 1). At the end of
    // the log the missing bytes read as 0 and the cursor stays at the end.
    std::uint64_t ReadBigEndianAcrossBlocks(int count, bool countBlock);
    // The same operation under the name the record decoders use; uncounted
    // unless asked.
    std::uint64_t ReadAcrossBlocks(int count, bool countBlock = false);

    // Reads n data bytes across as many blocks as they span, as raw bytes: zero
    // bytes are kept (a key value is its bytes, not a zero-terminated text). At
    // the end of the log the text is shorter. Blocks entered are not counted.
    std::string ReadTextAcrossBlocks(std::size_t n);

    // ---- Moving forwards ----

    // Enters the next block from the trailer of the current one (callers call it
    // when m_bytesLeft is 0 or less): over the trailer and the next header to
    // its first data byte. At the trailer of the file's last block it switches
    // from ib_logfile0 to ib_logfile1 while m_logFileSwitchCount is 0 (counting
    // the switch), or from ib_logfile1 back to ib_logfile0; a switch zeroes
    // m_blockIndex, sets m_nextBlockNumber to 1 and m_scanProgressMark to 0 and
    // lands on block 0's first data byte; a file without blocks is passed on to
    // the next switch, if any. The other file is looked for in
    // m_redoFolder (none when it is empty). Otherwise it changes nothing. It
    // counts no block itself: counting callers add 1 to both counters first.
    void NextRedoBlock();
    // NextRedoBlock on behalf of the redo scan: the block entered is counted
    // (m_blockIndex and m_nextBlockNumber + 1) first.
    void EnterNextBlockCounted();
    // One data byte at the cursor, entering (and counting) the next block
    // first when the current one is used up. At the end of the log it reads 0.
    std::uint8_t ReadLogByteCounted();

    // One data byte forward (not read), entering the next block first, counted,
    // when the current one is used up.
    void StepForwardLogByte();

    // Skip 3, 4 or 8 data bytes, entering (and counting) the next block where
    // the current one is used up, also on entry. m_bytesLeft may end at 0.
    void SkipLogBytes3();
    void SkipLogBytes4();
    void SkipLogBytes8();
    // Skip 4 data bytes (both names), counting no block. Callers leave a data
    // byte in the block; when none is left the next block is entered first.
    void SkipLogBytes3NoRefill();
    void SkipLogBytes4NoRefill();
    // Skips 3 bytes, reads a flag byte, then skips 4 more bytes when the flag is
    // not 0, else 3: 8 or 7 bytes in all. Blocks entered are counted; the block
    // is left at once when the flag byte was its last.
    void SkipFlaggedLogField();

    // Moves n data bytes forward across as many blocks as needed; with
    // countBlock each block entered is counted. Stops at the end of the log.
    void SkipAcrossBlocks(std::int64_t n, bool countBlock = false);

    // ---- Moving backwards ----

    // One data byte back; from a block's first data byte onto the previous
    // block's last data byte, uncounting the block (m_blockIndex and
    // m_nextBlockNumber - 1). It never returns to the other log file: from block
    // 0 it goes into the file header.
    void StepBackLogByte();

    // From the first data byte of a block, moves onto the trailer of the
    // previous block and makes it current (offset 502, no byte left). Does
    // nothing when that block would begin before the start of the file (or
    // not inside it at all, for a cursor placed beyond the file's end).
    void EnterPreviousLogBlock();

    // Moves count data bytes back across as many blocks as needed; with
    // countBlock each block left behind is uncounted. Stops at the start of the
    // file's first 512-byte unit rather than go below position 0.
    void StepBackLogBytes(std::int64_t count, bool countBlock = false);
    // The same, uncounted, under the name the record decoders use.
    void StepBackAcrossBlocks(std::int64_t n);

  private:
    std::int64_t FilePosition() const;
    // Relative seek of the log file; records and returns the position reached.
    std::int64_t SeekLogBy(std::int64_t delta);
    // Seeks n data bytes on (or back, for n < 0) inside the current block.
    void MoveInBlock(std::int64_t n);
    // Counts when asked, then NextRedoBlock; true when a data byte is now left.
    bool EnterNextBlock(bool countBlock);
    // Sets the offset and bytes left from a position in the block at m_blockMark.
    void SetBlockOffsets(std::int64_t position);
    bool CanEnterPreviousBlock() const;
    // The file the end of the current one leads to, or empty when none.
    std::string NextLogFileName() const;
    bool SwitchToLogFile(const std::string& fileName);
    // Takes `file` (open on folder/fileName) as the log and sets the per-file members.
    void AdoptLogFile(platform::ReadOnlyFile&& file, const std::filesystem::path& path);
    // Block 0's first data byte, or its end when the file holds no block.
    void PlaceOnFirstBlock();
    void SkipDataBytes(std::int64_t n, bool countBlock);
};
