// Walks the events of one binary-log file in order. The file is opened
// read-only; its magic and its format description event are read on Open, and
// every later event is checked against that description before anything of it
// is used: the size must fit the header and the checksum, the type must be one
// the format defines, and the next-position field must agree with the size.
//
// What ends a walk:
//  - the end of the file: kEnd;
//  - a last event the file does not hold whole (a log still being written, or
//    a copy cut short): kTruncated, an ordinary end;
//  - a header that fails the checks: kDamaged; nothing after it can be found.
// An event whose checksum fails is reported by ReadEvent and can be passed
// over by its size: the walk goes on with the next one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "binlog/binlog_events.h"
#include "platform/file.h"

class BinlogFileReader {
  public:
    enum class Step { kEvent, kEnd, kTruncated, kDamaged };

    // Opens the file, checks the magic and reads the format description (or
    // the start event of a version-3 log). On failure `error` says why.
    [[nodiscard]] bool Open(const std::filesystem::path& path, std::string& error);
    void Close() { file_.Close(); }

    const FormatDescription& Description() const { return fde_; }
    std::uint64_t Length() const { return file_.Length(); }
    const std::filesystem::path& Path() const { return file_.Path(); }

    // Reads the header of the event at the current position. On kEvent,
    // Header() and EventStart() describe it and the body is still unread; the
    // next call of Next moves past the whole event whether or not it was read.
    // On kTruncated and kDamaged, Message() says where and why.
    Step Next();
    // Positions the walk on an event start, for decoders that resume at a
    // recorded position.
    void SeekEvent(std::uint64_t position);
    // Reads the n bytes at `offset` at once, when they are not held already:
    // a decoder that knows where the events it wants lie (a table map and its
    // rows event) reads just those, not a fixed window around each; requests
    // that go on from the bytes held (the rows events after one map) read
    // ahead, more each time.
    void Prefetch(std::uint64_t offset, std::size_t n);

    const EventHeader& Header() const { return header_; }
    std::uint64_t EventStart() const { return eventStart_; }
    const std::string& Message() const { return message_; }

    // Reads the whole current event and returns its body without the header
    // and the checksum. With `verify`, an event of a file that carries CRC32
    // checksums must match its checksum. The bytes stay valid until the next
    // call of Next, ReadEvent or ReadBodyPrefix.
    BinlogStatus ReadEvent(ByteReader& body, bool verify);
    // Reads the first `n` bytes of the body only (the rest is passed over).
    BinlogStatus ReadBodyPrefix(std::size_t n, ByteReader& prefix);
    // The bytes of the last event read whole, header included.
    std::span<const std::uint8_t> EventBytes() const { return event_; }
    // Where the event after the current one starts.
    std::uint64_t NextEventStart() const { return nextEvent_; }
    // Hands the open file to another reader (the scan's block reader); this
    // one is closed.
    platform::ReadOnlyFile TakeFile() { return std::move(file_); }

  private:
    // Makes the n bytes at `offset` present in the chunk; false when the file
    // holds fewer.
    bool Ensure(std::uint64_t offset, std::size_t n);
    std::span<const std::uint8_t> At(std::uint64_t offset, std::size_t n) const {
        return std::span<const std::uint8_t>(chunk_).subspan(
            static_cast<std::size_t>(offset - chunkStart_), n);
    }

    platform::ReadOnlyFile file_;
    FormatDescription fde_;
    EventHeader header_;
    std::uint64_t eventStart_ = 0;
    std::uint64_t nextEvent_ = 0;
    // One large piece of the file, read at once: events are taken from it in
    // place, and an event that is passed over beyond it is never read.
    std::vector<std::uint8_t> chunk_;
    std::uint64_t chunkStart_ = 0;
    std::size_t chunkLength_ = 0;
    std::size_t readAhead_ = 0;  // what the last read asked for
    std::span<const std::uint8_t> event_;
    std::string message_;
    std::string readError_;  // of the last read of the chunk
};

// The server refuses events larger than max_allowed_packet (at most 1 GiB)
// plus its headers; a size beyond this is damage, not a large event.
inline constexpr std::uint32_t kLargestBinlogEvent = (1u << 30) + 1024u * 1024u;

// The walk's messages, shared by every reader of event boundaries.
std::string HeaderCutMessage(std::uint64_t eventStart);
std::string DamagedHeaderMessage(std::uint64_t eventStart, const EventHeader& header);
std::string EventCutMessage(std::uint64_t eventStart, const EventHeader& header,
                            std::uint64_t bytesLeft);

// The 4-byte magic that opens every binary log.
inline constexpr std::uint8_t kBinlogMagic[4] = {0xFE, 'b', 'i', 'n'};
