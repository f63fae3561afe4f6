// The redo log of one data folder as one stream of data bytes in log order.
//
// ib_logfile0 and ib_logfile1 form a ring of 512-byte blocks (each file's
// 2048-byte header left out). The server writes the ring in order of block
// numbers and goes round it again when it reaches the end of ib_logfile1, so
// the log is the longest run of blocks whose numbers follow on from one to
// the next, starting at the oldest block: it may begin in either file and run
// on from the end of ib_logfile1 into ib_logfile0. Blocks past the end of the
// log carry a number that does not follow on (0 in unwritten blocks, and in
// the blocks that MySQL 5.7 writes ahead with a valid checksum), and the last
// block of the log says in its data length how far it is filled.
//
// Every block of the run is checked: its trailer must hold the block's
// checksum (CRC-32C as MySQL 5.7 writes it, the older fold-based checksum of
// 5.5 and 5.6, or the no-checksum value). A damaged block whose neighbours
// still follow on stays in the run, but its data read as zeros, so nothing is
// found in it; the damage is listed for the log pane.
//
// Both files are opened read-only, from the folder given and nowhere else.
// The stream is read in pieces of 256 blocks, each checked once when it is
// read and kept while there is room (a few pieces by default, more for a
// reader that comes back to the same places: SetCacheBytes), the piece used
// longest ago giving way to the next; so memory does not grow with the log.
// Positions are 64-bit throughout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file.h"

// CRC-32C over the bytes, as MySQL 5.7 checks a redo block (bytes 0 to 507).
std::uint32_t RedoBlockCrc32c(const std::uint8_t* bytes, std::size_t n);
// The fold-based checksum of MySQL 5.5 and 5.6 redo blocks over bytes 0 to 507.
std::uint32_t RedoBlockFoldChecksum(const std::uint8_t* bytes);

// Log data kept read by a reader that comes back to earlier places: the
// record decoder, whose walk of each table goes over the log again, and the
// scan of a log no longer than this, which hands it to the decoder. The
// whole log of most servers.
inline constexpr std::uint64_t kKeptLogBytes = 16u << 20;

struct RedoBlockRef {
    int file = 0;                // 0: ib_logfile0, 1: ib_logfile1
    std::uint64_t position = 0;  // file position of the block's first byte
    std::uint32_t number = 0;    // block number the log gives it (without the flush flag)
};

// The log as stretches of consecutive blocks of one file (at most three: a
// log that went round runs through both files and back).
struct RedoLogSegment {
    int file = 0;
    std::uint64_t firstBlock = 0;  // block index in the file
    std::uint64_t count = 0;
    std::uint64_t firstInLog = 0;  // index of its first block in the log
};

// What measuring a folder's log found: enough to read the same files again
// without measuring them again (RedoLogStream::Open with a map).
struct RedoLogMap {
    std::filesystem::path folder;
    std::uint64_t lengths[2] = {0, 0};
    std::vector<RedoLogSegment> segments;
    std::uint64_t blockCount = 0;
    std::uint32_t firstNumber = 0;
    std::set<std::uint64_t> damaged;  // blocks (by index) whose number is out of place
    std::uint64_t size = 0;
    std::string creator;
    std::uint32_t headerFormat = 0;
    bool wrapsBack = false;
};

class RedoLogStream {
  public:
    using Segment = RedoLogSegment;
    using Map = RedoLogMap;

    static constexpr std::uint64_t kHeaderBytes = 2048;
    static constexpr std::uint64_t kBlockBytes = 512;
    static constexpr std::uint64_t kBlockHeaderBytes = 12;
    static constexpr std::uint64_t kDataBytes = 496;

    RedoLogStream();
    ~RedoLogStream();
    RedoLogStream(const RedoLogStream&) = delete;
    RedoLogStream& operator=(const RedoLogStream&) = delete;

    // Opens folder/ib_logfile0 and, when it is there, folder/ib_logfile1,
    // reads every block header and finds the log. False when ib_logfile0
    // cannot be opened; `problem` then says why. A missing, empty or short
    // ib_logfile1 is no failure: the ring is then ib_logfile0 alone.
    // Measuring reads every block header once, in one pass over the files,
    // and asks `stopRequested` (when given) every megabyte or so: once it says
    // yes, Open gives up, Stopped() says so and `problem` stays empty.
    [[nodiscard]] bool Open(const std::filesystem::path& folder, std::string& problem,
                            const std::function<bool()>& stopRequested = {});
    // Opens as Open does, but of each megabyte of blocks whose first and last
    // numbers follow on from one to the other, reads only those two and
    // takes the blocks between as numbered in order: a log whose blocks are
    // then read once each (a walk from start to end) is read once in all,
    // not twice. The blocks taken so that lie outside the log are read and
    // checked here; those of the log are checked as they are read, and
    // MeasureHolds() says whether every one was as taken. When one was not,
    // the map is not the log's: open again with Open.
    [[nodiscard]] bool OpenTakingRuns(const std::filesystem::path& folder, std::string& problem,
                                      const std::function<bool()>& stopRequested = {});
    // After OpenTakingRuns: reads the blocks of the log taken in order that
    // no read has checked yet (none when the whole log was walked) and
    // tells whether every block taken in order was. True after Open.
    [[nodiscard]] bool MeasureHolds();
    // Without reading: whether every block taken in order has been checked
    // and found so (true after Open, and after a walk through the whole log).
    bool MeasureChecked() const;
    // Opens the same two files again with the map an earlier Open made of
    // them (Measured()), without measuring; the files are measured again only
    // when their lengths are no longer those of the map.
    [[nodiscard]] bool Open(const std::filesystem::path& folder, const Map& map,
                            std::string& problem);
    // The map of the log as Open found it.
    Map Measured() const;
    // True when the last Open gave up because it was asked to stop.
    bool Stopped() const { return stopped_; }

    // Blocks of the log, oldest first: their count, and block i.
    std::uint64_t BlockCount() const { return blockCount_; }
    RedoBlockRef Block(std::uint64_t i) const;
    // Data bytes of the log: 496 per block, the last block up to its data length.
    std::uint64_t Size() const { return size_; }
    // Length in bytes of ib_logfile0 and of ib_logfile1 (0 when missing).
    std::uint64_t FileLength(int file) const;
    // The creator text of ib_logfile0's header ("MySQL 5.7.30"; empty for 5.5
    // and 5.6, which write spaces there), and the header's format field.
    const std::string& Creator() const { return creator_; }
    std::uint32_t HeaderFormat() const { return headerFormat_; }
    // Lines for the log pane about damage met while reading the log: the
    // first damaged blocks one by one, and how many more were met.
    const std::vector<std::string>& Problems() const { return problems_; }
    std::uint64_t UnlistedDamage() const { return unlistedDamage_; }
    // True when the log runs from ib_logfile1 back into ib_logfile0.
    bool WrapsBack() const { return wrapsBack_; }

    // How many bytes of the log may be kept read (at least two pieces);
    // the pieces kept are dropped.
    void SetCacheBytes(std::uint64_t bytes);
    // Takes over the pieces that `other` keeps, when both read the same log
    // (the same folder, files of the same lengths, the same blocks): a
    // reader opened with the map of a scan reads none of them again. Those
    // beyond this stream's room are dropped, the ones used longest ago first.
    void TakePieces(RedoLogStream& other);

    // The data byte at stream offset s, or -1 past the end of the log. A
    // damaged block reads as zeros. Any offset may be read; reads in the
    // piece of the previous one, or in a piece still kept, read no file.
    int Byte(std::uint64_t s) {
        const std::uint64_t from = windowFirst_ * kDataBytes;
        if (s >= from && s < windowEnd_) return window_[static_cast<std::size_t>(s - from)];
        return ByteOutsideWindow(s);
    }
    // The bytes from s on that one piece holds (at least one while s lies in
    // the log); `count` says how many. Null past the end of the log.
    const std::uint8_t* Span(std::uint64_t s, std::uint64_t& count) {
        const std::uint64_t from = windowFirst_ * kDataBytes;
        if (s >= from && s < windowEnd_) {
            count = windowEnd_ - s;
            return window_ + (s - from);
        }
        return SpanOutsideWindow(s, count);
    }
    // Up to n bytes from s into out (fewer at the end of the log).
    std::size_t Bytes(std::uint64_t s, std::size_t n, std::uint8_t* out);

    // Where stream byte s lies in its file.
    struct Place {
        int file = 0;
        std::uint64_t position = 0;      // file position of the byte
        std::int64_t offsetInBlock = 0;  // 6 for the block's first data byte, as the cursor counts
        std::int64_t bytesLeft = 0;      // data bytes from it to the block's end, itself included
    };
    Place Locate(std::uint64_t s) const;
    // The stream offset of the data byte at `position` of file 0 or 1. False
    // when that byte is no data byte of the log (a header, a trailer, a block
    // outside the log, or past its end).
    [[nodiscard]] bool Find(int file, std::uint64_t position, std::uint64_t& s) const;

  private:
    // Makes the piece that holds block `block` the window, reading it when
    // it is not kept.
    bool LoadWindow(std::uint64_t block);
    void DropPieces();
    // The place of the piece used longest ago, no longer kept.
    std::size_t FreePiece();
    // How many of the log's blocks from `index` on, at most `limit`, follow
    // on in one file (at least one): they are read in one go.
    std::uint64_t RunInOneFile(std::uint64_t index, std::uint64_t limit) const;
    int ByteOutsideWindow(std::uint64_t s);
    const std::uint8_t* SpanOutsideWindow(std::uint64_t s, std::uint64_t& count);

    bool OpenFiles(const std::filesystem::path& folder, std::string& problem);
    bool Measure(bool takeRuns, const std::function<bool()>& stopRequested);
    // The number that block `slot` of the ring (ib_logfile0's blocks, then
    // ib_logfile1's) was taken to carry, with `hint` the stretch to look in
    // first; 0 when it was read rather than taken.
    std::uint32_t TakenNumber(std::uint64_t slot, std::size_t& hint) const;
    // Compares the numbers of blocks taken in order with those they carry.
    // `raw` holds the `got` bytes read of `count` blocks that follow on in
    // one file from `start`.
    void CheckTaken(const RedoBlockRef& start, std::uint64_t count, const std::uint8_t* raw,
                    std::size_t got);

    platform::ReadOnlyFile files_[2];
    std::uint64_t lengths_[2] = {0, 0};
    bool stopped_ = false;
    std::uint64_t damageSeen_ = 0, unlistedDamage_ = 0;
    std::filesystem::path folder_;
    std::vector<Segment> segments_;
    std::uint64_t blockCount_ = 0;
    std::uint32_t firstNumber_ = 0;
    // Blocks of the log (by index) whose header or checksum is wrong, and
    // those whose damage has been listed in Problems().
    std::set<std::uint64_t> damaged_, reported_;
    std::set<std::uint64_t> numberDamaged_;  // of them, those whose number is out of place
    std::uint64_t size_ = 0;
    std::string creator_;
    std::uint32_t headerFormat_ = 0;
    std::vector<std::string> problems_;
    bool wrapsBack_ = false;
    // Blocks taken as numbered in order by OpenTakingRuns, as stretches of
    // ring slots with the first one's number; which pieces of the log have
    // been read since (and so checked); whether a block was found otherwise.
    struct Taken {
        std::uint64_t slot = 0;
        std::uint64_t count = 0;
        std::uint32_t first = 0;
    };
    std::vector<Taken> taken_;
    std::vector<bool> checkedPieces_;
    bool takenWrong_ = false;
    std::uint64_t slotsInFile0_ = 0;

    // Pieces of the log read and checked: the data of blocks [first, first +
    // 256), 496 bytes each; `used` orders them by their last use.
    struct Piece {
        std::uint64_t first = 0;
        std::uint64_t used = 0;
        std::unique_ptr<std::uint8_t[]> data;  // 256 blocks' room, filled as far as the log goes
    };
    std::vector<Piece> pieces_;
    std::unordered_map<std::uint64_t, std::size_t> pieceAt_;  // first block -> pieces_ index
    std::size_t mostPieces_ = 8;
    std::uint64_t useCount_ = 0;
    // The piece read last: blocks [windowFirst_, windowFirst_ + windowCount_).
    const std::uint8_t* window_ = nullptr;
    std::uint64_t windowFirst_ = 0;
    std::uint64_t windowCount_ = 0;
    std::uint64_t windowEnd_ = 0;      // stream offset after the window's last byte in the log
    std::vector<std::uint8_t> raw_;    // a piece's blocks as read
    std::vector<std::uint32_t> crcs_;  // their CRC-32C checksums
};
