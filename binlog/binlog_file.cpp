#include "binlog/binlog_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kChunk = 1024 * 1024;
// What a jump away from the bytes held reads: a rows event decoded on its own
// sits beside its table map, and both mostly fit (the server cuts its rows
// events at 8 KiB unless told otherwise); a walk reads whole chunks.
constexpr std::size_t kJumpRead = 16 * 1024;

}  // namespace

std::string HeaderCutMessage(std::uint64_t eventStart) {
    return "the file ends inside an event header at offset " + std::to_string(eventStart);
}

std::string DamagedHeaderMessage(std::uint64_t eventStart, const EventHeader& header) {
    return "damaged event header at offset " + std::to_string(eventStart) + " (type " +
           std::to_string(header.type) + ", size " + std::to_string(header.eventSize) +
           ", next position " + std::to_string(header.nextPosition) + ")";
}

std::string EventCutMessage(std::uint64_t eventStart, const EventHeader& header,
                            std::uint64_t bytesLeft) {
    return EventTypeName(header.type) + " event at offset " + std::to_string(eventStart) +
           " needs " + std::to_string(header.eventSize) + " bytes but the file ends after " +
           std::to_string(bytesLeft);
}

bool BinlogFileReader::Ensure(std::uint64_t offset, std::size_t n) {
    if (offset >= chunkStart_ && n <= chunkLength_ && offset - chunkStart_ <= chunkLength_ - n)
        return true;
    readError_.clear();
    const std::uint64_t length = file_.Length();
    if (offset > length || n > length - offset) return false;
    // A chunk, or the whole file when it is smaller.
    const std::size_t capacity = std::max(
        {n, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length)), chunk_.size()});
    // Going on from the end of the bytes held (a walk through the file) reads
    // a whole chunk; anything else (one event looked up) what it needs, and a
    // little more.
    const std::uint64_t held = chunkStart_ + chunkLength_;
    const bool walking =
        chunkLength_ > 0 && offset + kEventHeaderLength >= held && offset <= held + kJumpRead;
    // A walk's reads grow from one jump's size to a whole chunk: a table's
    // events read one after another through a stretch of the log cost no more
    // than the stretch, and a long walk soon reads in whole chunks.
    readAhead_ = walking ? std::min(readAhead_ * 2, capacity) : kJumpRead;
    const std::size_t read = std::max(n, readAhead_);
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(read, length - offset));
    // The room grows with the reads: a file's first events (all that a scan
    // reads here) are read without clearing a whole chunk's pages.
    if (chunk_.size() < want) chunk_.resize(want);
    // Read where they lie, past the file's own small window, which a jump
    // would only fill and copy from again.
    chunkStart_ = offset;
    chunkLength_ = file_.ReadAt(offset, std::span<std::uint8_t>(chunk_.data(), want), readError_);
    return chunkLength_ >= n;
}

void BinlogFileReader::Prefetch(std::uint64_t offset, std::size_t n) {
    if (n == 0 || n > kChunk) return;
    if (offset >= chunkStart_ && n <= chunkLength_ && offset - chunkStart_ <= chunkLength_ - n)
        return;
    const std::uint64_t length = file_.Length();
    if (offset > length || n > length - offset) return;
    if (chunk_.size() < kChunk) chunk_.resize(kChunk);
    readError_.clear();
    // A request that starts among the bytes held and reaches past them (the
    // next rows event after the same table map) goes on through the log: its
    // reads grow from one jump's size to a whole chunk, so a run of events
    // is read once rather than again from its map for every event. A jump
    // reads what it asked for and as much again: a statement's rows events
    // after one map are mostly alike in size, so its next event comes with
    // the first.
    const bool continuing = chunkLength_ > 0 && offset >= chunkStart_ &&
                            offset - chunkStart_ <= chunkLength_ + kJumpRead;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
        continuing ? std::max(n, std::min(readAhead_ * 2, kChunk)) : std::min(2 * n, kChunk),
        length - offset));
    // A walk that goes on from here grows its reads from this size.
    readAhead_ = std::max(want, kJumpRead);
    chunkStart_ = offset;
    chunkLength_ = file_.ReadAt(offset, std::span<std::uint8_t>(chunk_.data(), want), readError_);
}

bool BinlogFileReader::Open(const std::filesystem::path& path, std::string& error) {
    fde_ = FormatDescription{};
    chunkStart_ = 0;
    chunkLength_ = 0;
    event_ = {};
    message_.clear();
    if (!file_.Open(path)) {
        error = file_.LastError();
        return false;
    }
    if (!Ensure(0, 4) || std::memcmp(At(0, 4).data(), kBinlogMagic, 4) != 0) {
        error = std::string("\"") + path.string() +
                "\" is not a binary log (no binary-log magic at its start)";
        file_.Close();
        return false;
    }
    nextEvent_ = 4;
    // The first event is read with the default header rules; only its type and
    // size are needed to find the description inside it.
    const Step first = Next();
    if (first != Step::kEvent ||
        (header_.type != kFormatDescriptionEvent && header_.type != kStartEventV3)) {
        error = std::string("\"") + path.string() +
                "\" does not begin with a format description event" +
                (message_.empty() ? std::string() : " (" + message_ + ")");
        file_.Close();
        return false;
    }
    ByteReader unused;
    // The description decides whether checksums exist, so its own is checked
    // once the algorithm is known.
    BinlogStatus status = ReadEvent(unused, false);
    if (status.ok) status = DecodeFormatDescription(event_, eventStart_, fde_);
    if (status.ok && fde_.checksum == ChecksumAlgorithm::kCrc32 && !EventChecksumMatches(event_))
        status = BinlogStatus::Error(EventError(header_.type, eventStart_, "checksum mismatch"));
    if (!status.ok) {
        error = std::string("\"") + path.string() + "\": " + status.message;
        file_.Close();
        return false;
    }
    return true;
}

void BinlogFileReader::SeekEvent(std::uint64_t position) {
    nextEvent_ = position;
}

BinlogFileReader::Step BinlogFileReader::Next() {
    message_.clear();
    const std::uint64_t length = file_.Length();
    eventStart_ = nextEvent_;
    if (eventStart_ >= length) return Step::kEnd;
    if (!Ensure(eventStart_, kEventHeaderLength)) {
        if (!readError_.empty()) {
            message_ = readError_;
            return Step::kDamaged;
        }
        message_ = HeaderCutMessage(eventStart_);
        return Step::kTruncated;
    }
    ByteReader r(At(eventStart_, kEventHeaderLength), eventStart_);
    (void)ParseEventHeader(r, header_);
    const std::size_t minimum = kEventHeaderLength + fde_.ChecksumLength();
    const bool sizeFits = header_.eventSize >= minimum && header_.eventSize <= kLargestBinlogEvent;
    // The next-position field cannot be checked: a relay log keeps the source
    // server's positions, and version-3 logs hold the event's own start.
    if (!IsKnownEventType(header_.type) || !sizeFits) {
        message_ = DamagedHeaderMessage(eventStart_, header_);
        return Step::kDamaged;
    }
    if (header_.eventSize > length - eventStart_) {
        message_ = EventCutMessage(eventStart_, header_, length - eventStart_);
        return Step::kTruncated;
    }
    nextEvent_ = eventStart_ + header_.eventSize;
    return Step::kEvent;
}

BinlogStatus BinlogFileReader::ReadEvent(ByteReader& body, bool verify) {
    if (!Ensure(eventStart_, header_.eventSize)) {
        event_ = {};
        return BinlogStatus::Error(
            EventError(header_.type, eventStart_, "cannot read the event: " + readError_));
    }
    event_ = At(eventStart_, header_.eventSize);
    const std::size_t checksum =
        header_.type == kFormatDescriptionEvent ? 0 : fde_.ChecksumLength();
    if (verify && checksum != 0 && !EventChecksumMatches(event_))
        return BinlogStatus::Error(EventError(header_.type, eventStart_, "checksum mismatch"));
    body = ByteReader(
        event_.subspan(kEventHeaderLength, event_.size() - kEventHeaderLength - checksum),
        eventStart_ + kEventHeaderLength);
    return BinlogStatus::Ok();
}

BinlogStatus BinlogFileReader::ReadBodyPrefix(std::size_t n, ByteReader& prefix) {
    const std::size_t bodyLength = header_.eventSize - kEventHeaderLength - fde_.ChecksumLength();
    if (n > bodyLength) n = bodyLength;
    if (!Ensure(eventStart_ + kEventHeaderLength, n))
        return BinlogStatus::Error(
            EventError(header_.type, eventStart_, "cannot read the event: " + readError_));
    prefix = ByteReader(At(eventStart_ + kEventHeaderLength, n), eventStart_ + kEventHeaderLength);
    return BinlogStatus::Ok();
}
