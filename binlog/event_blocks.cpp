#include "binlog/event_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Two blocks in flight besides the one being recorded keep the reading ahead
// without letting it run far ahead.
constexpr std::size_t kPoolBlocks = 3;
// Room for the header and the table id of a rows event cut at a block's end.
constexpr std::size_t kSmallestBlock = 64;

bool IsRowsEvent(std::uint8_t type) {
    return type == kWriteRowsEvent || type == kUpdateRowsEvent || type == kDeleteRowsEvent;
}

}  // namespace

void EventBlockReader::Allocate(EventBlock& block, std::size_t size) {
    block.storage.reset();
    block.capacity = 0;
    // Left uninitialised: only bytes read into it are ever used.
    block.storage.reset(new std::uint8_t[size]);
    block.capacity = size;
}

bool ScanVerifiesChecksum(std::uint8_t type) {
    return type != kFormatDescriptionEvent && !IsRowsEvent(type);
}

EventBlockReader::EventBlockReader(std::size_t blockSize)
    : blockSize_(std::max(blockSize, kSmallestBlock)) {}

EventBlockReader::~EventBlockReader() {
    Stop();
}

void EventBlockReader::Start(platform::ReadOnlyFile file, const FormatDescription& fde,
                             std::uint64_t position, std::uint64_t length, bool threaded) {
    Stop();
    file_ = std::move(file);
    verify_ = fde.checksum == ChecksumAlgorithm::kCrc32;
    checksumLength_ = fde.ChecksumLength();
    position_ = position;
    length_ = length;
    // A file of one block gains nothing from a thread.
    threaded = threaded && length > position && length - position > blockSize_;
    pool_.clear();
    pool_.resize(threaded ? kPoolBlocks : 1);
    free_.clear();
    for (EventBlock& block : pool_) free_.push_back(&block);
    filled_.clear();
    held_ = nullptr;
    ended_ = false;
    cancel_ = false;
    if (!threaded) return;
    try {
        thread_ = std::thread([this] { ReadLoop(); });
    } catch (...) {
        // No thread to be had: the blocks are read inside Next instead.
    }
}

void EventBlockReader::Stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancel_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    held_ = nullptr;
    ended_ = true;
    file_.Close();
}

const EventBlock* EventBlockReader::Next() {
    if (ended_) {
        held_ = nullptr;
        return nullptr;
    }
    if (!thread_.joinable()) {
        EventBlock& block = pool_.front();
        ended_ = !FillOrFail(block);
        held_ = &block;
        return held_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (held_ != nullptr) {
        free_.push_back(held_);
        held_ = nullptr;
        changed_.notify_all();
    }
    // The reading always ends with a block that says how the walk ended.
    changed_.wait(lock, [this] { return !filled_.empty(); });
    held_ = filled_.front();
    filled_.pop_front();
    ended_ = held_->end != BinlogFileReader::Step::kEvent;
    return held_;
}

void EventBlockReader::ReadLoop() {
    for (;;) {
        EventBlock* block = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return cancel_ || !free_.empty(); });
            if (cancel_) return;
            block = free_.back();
            free_.pop_back();
        }
        const bool more = FillOrFail(*block);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            filled_.push_back(block);
        }
        changed_.notify_all();
        if (!more) return;
    }
}

bool EventBlockReader::FillOrFail(EventBlock& block) {
    try {
        return Fill(block);
    } catch (const std::bad_alloc&) {
        // Only an event too large for the memory left can get here. The
        // block's events are dropped with it: its bytes may be gone.
        block.length = 0;
        block.events = 0;
        block.problems.clear();
        block.lastCut = false;
        block.end = BinlogFileReader::Step::kDamaged;
        block.message =
            "not enough memory to read the event at offset " + std::to_string(position_);
        return false;
    }
}

bool EventBlockReader::Fill(EventBlock& b) {
    using Step = BinlogFileReader::Step;
    b.start = position_;
    b.length = 0;
    b.events = 0;
    b.problems.clear();
    b.lastCut = false;
    b.end = Step::kEvent;
    b.message.clear();
    const std::uint64_t left = length_ > position_ ? length_ - position_ : 0;
    if (left == 0) {
        b.end = Step::kEnd;
        return false;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, left));
    // A block grown for one large event goes back to the common size.
    if (b.capacity < want || b.capacity > blockSize_) Allocate(b, want);
    file_.Seek(position_);
    std::size_t n = file_.Read(std::span<std::uint8_t>(b.storage.get(), want));
    // Fewer bytes than the file's length promised: a read error, or a file
    // cut since it was opened. Nothing past them can be walked.
    const bool shortRead = n < want;
    // More of the file lies beyond this block's bytes.
    const bool moreBeyond = !shortRead && want < left;
    const std::size_t minimum = kEventHeaderLength + checksumLength_;
    auto endWith = [&](Step step, std::string message) {
        b.end = step;
        b.message = std::move(message);
    };
    std::size_t at = 0;
    for (;;) {
        const std::uint64_t start = position_ + at;
        if (start >= length_) {
            endWith(Step::kEnd, {});
            break;
        }
        if (n - at < kEventHeaderLength) {
            if (moreBeyond && at > 0) break;  // the next block begins here
            if (!file_.LastError().empty())
                endWith(Step::kDamaged, file_.LastError());
            else
                endWith(Step::kTruncated, HeaderCutMessage(start));
            break;
        }
        const std::uint8_t* p = b.storage.get() + at;
        const EventHeader h = EventHeaderAt(p);
        // The next-position field is not checked (see BinlogFileReader::Next).
        if (!IsKnownEventType(h.type) || h.eventSize < minimum ||
            h.eventSize > kLargestBinlogEvent) {
            endWith(Step::kDamaged, DamagedHeaderMessage(start, h));
            break;
        }
        if (h.eventSize > length_ - start) {
            endWith(Step::kTruncated, EventCutMessage(start, h, length_ - start));
            break;
        }
        if (h.eventSize > n - at) {
            if (moreBeyond && at > 0) break;  // the next block begins with it
            if (shortRead) {
                if (!file_.LastError().empty())
                    endWith(Step::kDamaged, file_.LastError());
                else
                    endWith(Step::kTruncated, EventCutMessage(start, h, n - at));
                break;
            }
            // An event longer than a block, at the block's start.
            const bool needsWhole = h.type == kQueryEvent || h.type == kTableMapEvent ||
                                    (verify_ && ScanVerifiesChecksum(h.type));
            if (!needsWhole) {
                b.lastCut = true;
                ++b.events;
                at = h.eventSize;
                break;
            }
            {
                std::unique_ptr<std::uint8_t[]> first = std::move(b.storage);
                Allocate(b, h.eventSize);
                std::memcpy(b.storage.get(), first.get(), n);
            }
            const std::size_t rest = h.eventSize - n;
            const std::size_t got = file_.Read(std::span<std::uint8_t>(b.storage.get() + n, rest));
            if (got < rest) {
                if (!file_.LastError().empty())
                    endWith(Step::kDamaged, file_.LastError());
                else
                    endWith(Step::kTruncated, EventCutMessage(start, h, n + got));
                break;
            }
            n = h.eventSize;
            p = b.storage.get();
        }
        if (verify_ && ScanVerifiesChecksum(h.type) &&
            !EventChecksumMatches(std::span<const std::uint8_t>(p, h.eventSize)))
            b.problems.push_back({b.events, EventError(h.type, start, "checksum mismatch")});
        ++b.events;
        at += h.eventSize;
    }
    b.length = std::min(n, at);
    if (b.lastCut) b.length = n;
    position_ += at;
    return b.end == Step::kEvent;
}
