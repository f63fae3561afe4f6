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

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "genlog/general_log_line.h"
#include "platform/file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Reads into `room`, of `size` bytes (at least kRoomBytes), until a line
    // needs more: for an owner that keeps one room for the buffers of all
    // its readers, made once. The room outlives the reader's reading.
    static constexpr std::size_t kRoomBytes = 512 * 1024;
    void UseRoom(std::uint8_t* room, std::size_t size) {
        buffer_.owned.reset();
        buffer_.bytes = room;
        capacity_ = size;
        roomGiven_ = true;
        bufferLength_ = pos_ = 0;
    }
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

    // A lean way through the commonest entries, for a reader that takes the
    // records one after another as they come (the scan's batch filler): an
    // entry line of the usual shape, read where it lies, with nothing built.
    // The pending record (the one NextRecord would hand out next) is complete
    // once the line after it starts an entry, so such a reader can:
    //   QuickEntryAt(e)   see whether the line at the reading position is one;
    //   ClosePending()    then take the pending record, complete;
    //   PassQuickEntry(e) go past the line; QuickEntryAt the next, and so on;
    //   HoldQuickEntry(e) make the last one taken the pending record again,
    // and go on with NextRecord, which reads on as if it had read them all.
    struct QuickEntry {
        std::uint64_t threadId = 0;
        std::uint64_t argumentStart = 0;
        std::uint64_t argumentEnd = 0;
        std::string_view command;  // in the buffer, when not query
        bool query = false;        // the command is "Query"
        // Its head in the buffer: [argumentStart, argumentEnd), but for what
        // PassQuickContinuations says.
        std::string_view argument;
        bool lineEndsInReturn = false;  // a "\r" before the line's "\n"
        // As PassQuickContinuations leaves them: whether `argument` holds
        // all of it, and the reader's head filter's answer (0 not asked, 1
        // gather the head over lines, 2 not).
        bool headComplete = true;
        std::uint8_t gather = 0;
        bool haveTime = false;
        bool isoTime = false;  // the line begins with a time of the form 2019-05-30T12:27:12
        // Its line begins with the same time (to the second) as the entry
        // given as `before`, which has one.
        bool timeAsBefore = false;
        // When haveTime, its 19 bytes "YYYY-MM-DD hh:mm:ss", where byte 10
        // may be "T" in place of the blank: they are read where they lie in
        // the line when it has them in that order, else built in `time`.
        const char* timeText = nullptr;
        char time[19];
        const char* line = nullptr;  // its first byte in the buffer
        std::size_t next = 0;        // where the line after it begins in the buffer
    };
    // True when the line at the reading position lies whole in the buffer, is
    // no longer than kHeadBytes, begins a record that belongs to the range,
    // and is an entry line of the commonest shapes: the time of this log's
    // format (or none), the id, a command, its argument. `e` then holds what
    // NextRecord would read of it. `before`, if given, is the entry of the
    // line before, taken the quick way too. Changes nothing.
    bool QuickEntryAt(QuickEntry& e, const QuickEntry* before) const {
        return QuickEntryAt(e, before, QuickEnd());
    }
    // Where in the buffer the quick way ends: no entry is found at or past
    // it. It stays as it is while only PassQuickEntry moves the reading on,
    // so a run of quick entries works it out once and gives it here.
    std::size_t QuickEnd() const {
        if (done_ || skipLine_ || rangeEnd_ <= bufferStart_) return 0;
        return static_cast<std::size_t>(
            std::min<std::uint64_t>(bufferLength_, rangeEnd_ - bufferStart_));
    }
    bool QuickEntryAt(QuickEntry& e, const QuickEntry* before, std::size_t quickEnd) const;
    // Whether there is a pending record (the reading has begun and not ended).
    bool HasPending() const { return havePending_ && !done_; }
    // The pending record, complete: only when QuickEntryAt has just found an
    // entry at the reading position. Valid until the next call but one.
    const GeneralLogRecord* ClosePending();
    void PassQuickEntry(const QuickEntry& e) { pos_ = e.next; }
    void HoldQuickEntry(const QuickEntry& e);
    // Reads on over the lines at the reading position that go on the pending
    // entry's argument and lie whole in the buffer, as NextRecord would,
    // stopping at any line that might start a record; whether there were any.
    bool PassContinuations();
    // The same for the entry `e` last taken the quick way, not yet made the
    // pending record: reads on over the lines after it that go on its
    // argument and lie whole in the buffer, and moves its argumentEnd;
    // whether there were any. `gather` is the reader's head filter's answer
    // for it (the filter is not asked): its head, `argument`, then goes on
    // over those lines as NextRecord would gather it (headComplete false
    // when cut at kHeadBytes), or stays its first line's part (headComplete
    // false). HoldQuickEntry takes such an entry as it is.
    bool PassQuickContinuations(QuickEntry& e, bool gather);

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
    // Adds a line that starts no record to the pending entry.
    void ExtendPending(const Line& line);
    // Where a command other than "Query" that begins at `start` of the
    // `n`-byte line at `p` ends (at its tab), as the line parse reads it; 0
    // when there is none.
    [[gnu::cold]] static std::size_t QuickCommandEnd(const char* p, std::size_t n,
                                                     std::size_t start, bool haveTime);

    platform::ReadOnlyFile file_;
    // As large as the file (up to a block), or the room given to UseRoom, and
    // grown when a line needs it; not cleared when made: only the bytes read
    // into it are ever looked at.
    struct Buffer {
        std::uint8_t* bytes = nullptr;  // `owned`, or the room given
        std::unique_ptr<std::uint8_t[]> owned;
        std::uint8_t* get() const { return bytes; }
        std::uint8_t& operator[](std::size_t i) const { return bytes[i]; }
        void Own(std::unique_ptr<std::uint8_t[]> made) {
            owned = std::move(made);
            bytes = owned.get();
        }
    };
    Buffer buffer_;
    std::size_t capacity_ = 0;
    bool roomGiven_ = false;         // buffer_ is the room given to UseRoom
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

[[gnu::always_inline]] inline bool GeneralLogReader::QuickEntryAt(QuickEntry& e,
                                                                  const QuickEntry* before,
                                                                  std::size_t quickEnd) const {
    using namespace general_log_line;
    if (pos_ >= quickEnd) return false;
    const char* const p = reinterpret_cast<const char*>(buffer_.get() + pos_);
    const std::size_t left = bufferLength_ - pos_;
    // The same tests as ParseEntryLine's for its commonest lines; any other
    // line is left to it. The time is tested before the line's end is looked
    // for (none of the bytes it tests is a line break), so a line of any
    // other shape costs a few compares.
    static constexpr WordShape kDate("dddd-dd-");
    static constexpr WordShape kDayAndHour("ddTdd:dd");
    static constexpr WordShape kClock("dd:dd:dd");
    static constexpr WordShape kMicroseconds(".ddddddZ");
    std::size_t i;
    // Entries of one second begin alike: a line that begins as the one
    // before (whose time had this shape) needs the test of its fraction only.
    e.timeAsBefore = left >= 28 && before != nullptr && before->isoTime &&
                     Load8(p) == Load8(before->line) && Load8(p + 8) == Load8(before->line + 8) &&
                     Load8(p + 11) == Load8(before->line + 11);
    if (left >= 28 &&
        (e.timeAsBefore ||
         (kDate.Fits(Load8(p)) && kDayAndHour.Fits(Load8(p + 8)) && kClock.Fits(Load8(p + 11)))) &&
        kMicroseconds.Fits(Load8(p + 19)) && p[27] == '\t') {
        // 2019-05-30T12:27:12.067347Z
        i = 28;
    } else if (left >= 16 && AllDigits(std::string_view(p, left), 0, 6) && p[6] == ' ' &&
               (p[7] == ' ' || IsDigit(p[7])) && IsDigit(p[8]) && p[9] == ':' && IsDigit(p[10]) &&
               IsDigit(p[11]) && p[12] == ':' && IsDigit(p[13]) && IsDigit(p[14]) &&
               p[15] == '\t') {
        // 241025  7:56:44
        i = 16;
    } else if (left >= 2 && p[0] == '\t' && p[1] == '\t') {
        i = 2;
    } else {
        return false;
    }
    // The line's end, looked for without a call wherever it lies (memchr
    // only near the buffer's end).
    const char* const found = general_log_line::FindLineBreak(p + i, p + left, SIZE_MAX);
    if (found == nullptr) return false;  // the slow way reads on or ends the file
    const std::size_t n = static_cast<std::size_t>(found - p);
    if (n > kHeadBytes) return false;
    e.haveTime = i != 2;
    e.isoTime = i == 28;
    if (i == 28) {
        e.timeText = p;
    } else if (i == 16) {
        const char built[19] = {'2',  '0', p[0],  p[1],  '-', p[2],
                                p[3], '-', p[4],  p[5],  ' ', p[7] == ' ' ? '0' : p[7],
                                p[8], ':', p[10], p[11], ':', p[13],
                                p[14]};
        std::memcpy(e.time, built, sizeof built);
        e.timeText = e.time;
    }
    // The id, padded with blanks, of up to seven digits, then a blank.
    std::size_t digitsStart, digits;
#if defined(__SSE2__)
    std::size_t lead = 16;
    if (n - i >= 16) {
        // Sixteen bytes at once: which are blanks, which digits.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned blanks =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
        const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const unsigned numerals = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets)));
        lead = static_cast<std::size_t>(__builtin_ctz(~blanks));
        if (lead <= 8) {
            digits = static_cast<std::size_t>(__builtin_ctz(~(numerals >> lead)));
            if (digits == 0 || digits > 7 || ((blanks >> (lead + digits)) & 1) == 0) return false;
            digitsStart = i + lead;
            i = digitsStart + digits;
        }
    }
    if (lead > 8)
#endif
    {
        if (n - i >= 8) i += LeadingBytes(SpaceBytes(Load8(p + i)));
        while (i < n && p[i] == ' ') ++i;
        digitsStart = i;
        if (n - i < 8) return false;
        i += LeadingBytes(DigitBytes(Load8(p + i)));
        digits = i - digitsStart;
        if (digits == 0 || digits > 7 || p[i] != ' ') return false;
    }
    {
        std::uint64_t w = Load8(p + digitsStart) - 0x30 * kOnes;
        w <<= 8 * (8 - digits);
        w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFULL;
        w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFULL;
        e.threadId = (w * 10000 + (w >> 32)) & 0xFFFFFFFFULL;
    }
    ++i;
    const std::size_t commandStart = i;
    e.query = n - i >= 6 && std::memcmp(p + i, "Query\t", 6) == 0;
    if (e.query) {
        i += 5;
    } else {
        i = QuickCommandEnd(p, n, commandStart, e.haveTime);
        if (i == 0) return false;
        e.command = std::string_view(p + commandStart, i - commandStart);
    }
    ++i;
    const std::uint64_t start = bufferStart_ + pos_;
    e.argumentStart = start + i;
    // The line holds at least its time or its two tabs, so n > 0.
    e.lineEndsInReturn = p[n - 1] == '\r';
    e.headComplete = true;
    e.gather = 0;
    e.argumentEnd = std::max(e.argumentStart, start + n - (e.lineEndsInReturn ? 1 : 0));
    e.argument = std::string_view(p + i, static_cast<std::size_t>(e.argumentEnd - e.argumentStart));
    e.line = p;
    e.next = pos_ + n + 1;
    return true;
}

[[gnu::always_inline]] inline bool GeneralLogReader::PassQuickContinuations(QuickEntry& e,
                                                                            bool gather) {
    if (headFilter_ == nullptr || e.lineEndsInReturn) return false;
    const char* const buffer = reinterpret_cast<const char*>(buffer_.get());
    const char* const end = buffer + bufferLength_;
    std::size_t at = pos_;
    std::uint64_t argumentEnd = e.argumentEnd;
    while (at < bufferLength_) {
        const std::size_t n = general_log_line::ContinuationLength(buffer + at, end, kHeadBytes);
        if (n == SIZE_MAX) break;
        argumentEnd = bufferStart_ + at + n;
        at += n + 1;
    }
    if (at == pos_) return false;
    pos_ = at;
    e.argumentEnd = argumentEnd;
    if (gather) {
        // The lines one after another, each after its "\n", as ExtendPending
        // gathers them: the bytes as they lie, up to kHeadBytes.
        const std::uint64_t length = argumentEnd - e.argumentStart;
        e.argument =
            std::string_view(e.argument.data(),
                             static_cast<std::size_t>(std::min<std::uint64_t>(length, kHeadBytes)));
        e.headComplete = length <= kHeadBytes;
        e.gather = 1;
    } else {
        e.headComplete = false;
        e.gather = 2;
    }
    return true;
}
