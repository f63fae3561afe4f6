// The reading half of the binary-log scan: a binary log read in large blocks
// by a thread of its own, which walks the event boundaries, applies the header
// checks of BinlogFileReader and verifies the checksum of every event whose
// contents the scan uses at once, while the scan records the events of the
// block before. Blocks pass between the two threads through a small fixed
// pool, one hand-over per block, so memory stays the same however long the log.
//
// A block holds whole events from its start, each beginning where the one
// before ends. Its last event may be cut: a rows event longer than a block is
// needed only for its table id (its rows are checked when they are decoded),
// so only the block's worth of its first bytes is read; so is any event of a
// log without checksums that the scan reads only the header of. Any other
// event longer than a block is read whole into a block grown for it.
//
// The walk ends as BinlogFileReader::Next ends it (end of the file, a last
// event cut short, a damaged header): the block holding the events before
// says so, with the same message. A read that fails, or a file that became
// shorter than it was when opened, ends it at the first event it could not
// read: damaged with the error, or cut short.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "platform/file.h"

struct EventBlock {
    // Kept from block to block, and never cleared: a block's bytes are all read
    // into it before they are used.
    std::unique_ptr<std::uint8_t[]> storage;
    std::size_t capacity = 0;
    std::size_t length = 0;   // bytes read into storage
    std::uint64_t start = 0;  // file offset of storage[0], an event start
    std::size_t events = 0;   // events that begin in it
    // Events whose checksum failed, by their index in the block, with the
    // message the scan reports.
    struct Problem {
        std::size_t index = 0;
        std::string message;
    };
    std::vector<Problem> problems;  // by ascending index
    bool lastCut = false;           // the last event is longer than Bytes() holds
    // How the walk goes on after these events: kEvent (another block follows),
    // kEnd, kTruncated or kDamaged (`message` says where and why).
    BinlogFileReader::Step end = BinlogFileReader::Step::kEvent;
    std::string message;

    std::span<const std::uint8_t> Bytes() const { return {storage.get(), length}; }
};

// True for the event types whose checksum the scan checks before it uses them
// (all but rows events, checked when decoded, and format descriptions, whose
// checksum Open checks for the first one).
bool ScanVerifiesChecksum(std::uint8_t type);

class EventBlockReader {
  public:
    static constexpr std::size_t kBlockSize = 1024 * 1024;

    // `blockSize` is for tests, which need blocks smaller than their logs.
    explicit EventBlockReader(std::size_t blockSize = kBlockSize);
    ~EventBlockReader();
    EventBlockReader(const EventBlockReader&) = delete;
    EventBlockReader& operator=(const EventBlockReader&) = delete;

    // Starts reading `file` (taken over) at the event start `position`, up to
    // `length`, with the file's description. The reading runs on a thread of
    // its own when `threaded`, the file holds more than one block and a thread
    // can be started; else inside Next.
    void Start(platform::ReadOnlyFile file, const FormatDescription& fde, std::uint64_t position,
               std::uint64_t length, bool threaded = true);

    // The next block, in file order; it stays valid until the next call of
    // Next or Stop. Null after the block whose `end` is not kEvent.
    const EventBlock* Next();

    // Ends the reading early (or after its end) and waits for its thread.
    void Stop();

  private:
    // Fills `block` with the events at position_; false when the walk ends there.
    bool Fill(EventBlock& block);
    bool FillOrFail(EventBlock& block);
    static void Allocate(EventBlock& block, std::size_t size);
    void ReadLoop();

    std::size_t blockSize_;
    platform::ReadOnlyFile file_;
    std::size_t checksumLength_ = 0;
    bool verify_ = false;
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;

    // The pool: blocks the reading may fill, blocks filled for the scan, and
    // the one the scan holds.
    std::vector<EventBlock> pool_;
    std::vector<EventBlock*> free_;
    std::deque<EventBlock*> filled_;  // in file order
    EventBlock* held_ = nullptr;
    bool ended_ = false;  // the block that ends the walk was handed out

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancel_ = false;
    bool readerDone_ = false;
};
