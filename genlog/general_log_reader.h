// Reads a general query log entry by entry, as the servers write it:
//
//   mysqld, Version: 5.7.24-log (...). started with:        server start
//   Tcp port: 3306  Unix socket: /tmp/mysql.sock
//   Time                 Id Command    Argument             header (any blanks)
//   2019-05-30T12:27:12.067347Z	    2 Query	SELECT 1     ISO time (5.7 and later)
//   241025  7:56:44	     4 Query	INSERT ...                classic time
//   		     4 Query	INSERT ...                       no time: same second as before
//
// An entry's argument runs to the end of its line and over every following
// line that does not have the shape of an entry, a header or a server start
// line, so statements that span lines are read whole. The reader streams the
// file in large blocks and keeps only the first kHeadBytes of each argument,
// so a log and its statements may be of any size; memory stays flat. Lines
// are found with memchr and classified where they lie in the buffer; an
// argument is copied only when it spans lines or the buffer moves on under
// it, and a line longer than the buffer only in its head.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

struct GeneralLogRecord {
    enum class Type : std::uint8_t { Entry, Header, ServerStart };
    Type type = Type::Entry;
    std::uint64_t lineStart = 0;  // file offset of the record's first line
    // Entry: its time as "YYYY-MM-DD hh:mm:ss" (empty when the line has none),
    // thread id and command ("Query", "Connect", "Init DB", ...).
    std::string_view timeText;  // in timeStore, or empty
    std::uint64_t threadId = 0;
    std::string command;
    // The argument's bytes in the file: [argumentStart, argumentEnd), over all
    // its lines, without the final line break (nor a carriage return before it).
    std::uint64_t argumentStart = 0;
    std::uint64_t argumentEnd = 0;
    // Its first bytes (at most kHeadBytes). A record the reader hands out
    // sees them where they lie in the reader's buffer, or in headStore when
    // they had to be gathered; a copy of a record holds its own.
    std::string_view argumentHead;
    bool headComplete = true;  // argumentHead holds the whole argument
    // ServerStart: the version as the line gives it, e.g. "5.7.24-log".
    std::string version;
    std::string headStore;
    char timeStore[19] = {};

    GeneralLogRecord() = default;
    GeneralLogRecord(const GeneralLogRecord& other) { *this = other; }
    GeneralLogRecord& operator=(const GeneralLogRecord& other);
    // Makes argumentHead this record's own bytes.
    void OwnHead();
};

class GeneralLogReader {
  public:
    static constexpr std::size_t kHeadBytes = 16 * 1024;

    // Opens the log read-only. On failure `error` says why.
    //
    // With a range, only the records whose first line begins in [begin, end)
    // are read, so that parts of one log can be read apart and their records
    // put together again: reading starts at the first line that begins at or
    // after `begin`, the lines before the first record there (the end of the
    // record before, read with the range before) are passed over, and the
    // last record is read whole, over lines beyond `end`.
    [[nodiscard]] bool Open(const std::filesystem::path& path, std::string& error,
                            std::uint64_t begin = 0, std::uint64_t end = UINT64_MAX);
    // The next record; false at the end of the file.
    bool Next(GeneralLogRecord& out);
    // The same without a copy: the record stays valid until the next call.
    const GeneralLogRecord* NextRecord();

    // Whether an entry's head is gathered past its first line (its other
    // lines still extend the argument): a reader that can tell from the first
    // line that it needs no more saves the copy. Asked once an entry has a
    // second line, with the first as its head. By default every head is
    // gathered; one that is not says headComplete = false.
    using HeadFilter = bool (*)(const GeneralLogRecord& entry);
    void SetHeadFilter(HeadFilter filter) { headFilter_ = filter; }

    std::uint64_t Length() const { return file_.Length(); }
    // Bytes read so far.
    std::uint64_t Position() const { return bufferStart_ + pos_; }
    // Lines before the first entry, header or start line that were none of these.
    std::uint64_t StrayLines() const { return strayLines_; }
    bool SawHeader() const { return sawHeader_; }

  private:
    struct Line {
        std::uint64_t start = 0;
        std::uint64_t end = 0;  // offset of its "\n", or of the end of the file
        // Its first kHeadBytes bytes; valid until the next ReadLine.
        std::string_view head;
        bool complete = true;  // head holds the whole line
        char last = 0;         // its last byte before "\n" (0 for an empty line)
    };
    bool ReadLine(Line& line);
    // Keeps the bytes from pos_ on (moved to the buffer's start) and reads
    // more after them; false when nothing more could be read.
    bool Refill();
    // Classifies a line; fills `out` when it starts a record.
    bool StartsRecord(const Line& line, GeneralLogRecord& out);

    platform::ReadOnlyFile file_;
    // As large as the file (up to a block) and grown when a line needs it; not
    // cleared when made: only the bytes read into it are ever looked at.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::uint64_t bufferStart_ = 0;  // file offset of buffer_[0]
    std::size_t bufferLength_ = 0;
    std::size_t pos_ = 0;
    bool eof_ = false;
    std::string longHead_;  // the head of a line longer than the buffer

    // Records are built in place in two slots that take turns, so their texts
    // keep their capacity from one record to the next: no allocation or copy
    // per line.
    bool havePending_ = false;
    GeneralLogRecord records_[2];
    int pending_ = 0;  // the slot of the record not yet complete
    HeadFilter headFilter_ = nullptr;
    // Each slot's answer of headFilter_: 0 not asked yet, 1 gather, 2 not.
    std::uint8_t gather_[2] = {};
    std::uint64_t strayLines_ = 0;
    bool sawHeader_ = false;
    // The range: a part line to pass over first, lines to pass over until the
    // first record, and the line offset where records stop.
    bool skipLine_ = false;
    bool inRange_ = false;
    std::uint64_t rangeEnd_ = UINT64_MAX;
    bool done_ = false;
};

// Exposed for tests: the shape of one line. True when it is an entry line,
// with the entry's fields filled (argumentStart is the argument's offset in
// the line).
bool ParseGeneralLogEntryLine(std::string_view line, GeneralLogRecord& out);
