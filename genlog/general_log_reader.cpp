// General query log records from a byte stream. See general_log_reader.h.
#include "genlog/general_log_reader.h"

#include <algorithm>
#include <cstring>

using namespace general_log_line;

namespace {

constexpr std::size_t kBlockBytes = 4 * 1024 * 1024;
// Read at a time.
constexpr std::size_t kReadBytes = 256 * 1024;
// A reader of a range reads this much past its end at first, then twice as
// much each time the last record needs more: that record is most often a
// line or a few, and a whole kReadBytes more for each range would copy a
// quarter more of the log than there is.
constexpr std::size_t kTailBytes = 16 * 1024;
// The least buffer made: a small file gets no more.
constexpr std::size_t kFirstBytes = 64 * 1024;
static_assert(GeneralLogReader::kRoomBytes >= 2 * kReadBytes &&
                  GeneralLogReader::kRoomBytes >= kFirstBytes,
              "a room given holds a read and what is kept before it");

// Command names the servers write. An entry line without a time field (which
// looks much like a continuation line) must name one of these.
constexpr std::string_view kCommands[] = {
    "Sleep",
    "Quit",
    "Init DB",
    "Query",
    "Field List",
    "Create DB",
    "Drop DB",
    "Refresh",
    "Shutdown",
    "Statistics",
    "Processlist",
    "Connect",
    "Kill",
    "Debug",
    "Ping",
    "Time",
    "Delayed insert",
    "Change user",
    "Binlog Dump",
    "Table Dump",
    "Connect Out",
    "Register Slave",
    "Prepare",
    "Execute",
    "Long Data",
    "Close stmt",
    "Reset stmt",
    "Set option",
    "Fetch",
    "Daemon",
    "Binlog Dump GTID",
    "Reset Connection",
    "Error",
    "Bulk_execute",
    "Slave_worker",
    "Slave_IO",
    "Slave_SQL",
    "Com_multi",
    "Unimpl get tid",
    "clone",
};

}  // namespace

bool KnownGeneralLogCommand(std::string_view c) {
    for (std::string_view k : kCommands) {
        if (k == c) return true;
    }
    return false;
}

namespace {

std::string_view TrimLineEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool IsHeaderLine(std::string_view line) {
    static constexpr std::string_view kWords[] = {"Time", "Id", "Command", "Argument"};
    std::size_t i = 0, w = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) return w == 4;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (w >= 4 || line.substr(i, j - i) != kWords[w]) return false;
        ++w;
        i = j;
    }
}

}  // namespace

namespace {

// The parse of one line, built into the reader's loop.
[[gnu::always_inline]] inline bool ParseEntryLine(std::string_view line, GeneralLogRecord& out) {
    std::size_t i = 0;
    // "YYYY-MM-DD hh:mm:ss", built in place; timeText points to it only
    // when the line is an entry.
    char* const time = out.timeStore;
    bool haveTime = true;
    const char* const p = line.data();
    // Every line is tried: the separators first, which most lines that are
    // no entry fail at once.
    static constexpr WordShape kDate("dddd-dd-");
    static constexpr WordShape kDayAndHour("ddTdd:dd");
    static constexpr WordShape kClock("dd:dd:dd");
    // Entries of one second begin alike: a line that begins with the time
    // this slot holds (a time of the right shape whenever its fifth byte is
    // "-": it is only ever written whole) needs no test of its own, nor a copy.
    const bool heldTime = line.size() >= 20 && time[4] == '-' && Load8(p) == Load8(time) &&
                          (Load8(p + 8) ^ Load8(time + 8)) == std::uint64_t{'T' ^ ' '} << 16 &&
                          Load8(p + 11) == Load8(time + 11);
    if (heldTime || (line.size() >= 20 && kDate.Fits(Load8(p)) && kDayAndHour.Fits(Load8(p + 8)) &&
                     kClock.Fits(Load8(p + 11)))) {
        // 2019-05-30T12:27:12.067347Z or ...+02:00
        if (!heldTime) {
            std::memcpy(time, line.data(), 19);
            time[10] = ' ';
        }
        i = 19;
        static constexpr WordShape kMicroseconds(".ddddddZ");
        if (line.size() >= 28 && kMicroseconds.Fits(Load8(p + 19))) {
            i = 26;  // the common form; the "Z" is taken below
        } else if (line[i] == '.') {
            ++i;
            while (i < line.size() && IsDigit(line[i])) ++i;
        }
        if (i < line.size() && line[i] == 'Z') {
            ++i;
        } else if (i < line.size() && (line[i] == '+' || line[i] == '-') &&
                   AllDigits(line, i + 1, 2) && i + 3 < line.size() && line[i + 3] == ':' &&
                   AllDigits(line, i + 4, 2)) {
            i += 6;
        }
        if (i >= line.size() || line[i] != '\t') return false;
        ++i;
    } else if (line.size() >= 16 && AllDigits(line, 0, 6) && line[6] == ' ' &&
               (line[7] == ' ' || IsDigit(line[7])) && IsDigit(line[8]) && line[9] == ':' &&
               AllDigits(line, 10, 2) && line[12] == ':' && AllDigits(line, 13, 2) &&
               line[15] == '\t') {
        // 241025  7:56:44 (yymmdd, the hour padded with a blank)
        const char built[19] = {'2',     '0',      line[0],  line[1],
                                '-',     line[2],  line[3],  '-',
                                line[4], line[5],  ' ',      line[7] == ' ' ? '0' : line[7],
                                line[8], ':',      line[10], line[11],
                                ':',     line[13], line[14]};
        std::memcpy(time, built, sizeof built);
        i = 16;
    } else if (line.size() >= 2 && line[0] == '\t' && line[1] == '\t') {
        haveTime = false;
        i = 2;
    } else {
        return false;
    }
    // The thread id, padded with blanks: both runs measured a word at a time
    // where eight bytes follow, byte by byte from where the word ends.
    if (line.size() - i >= 8) i += LeadingBytes(SpaceBytes(Load8(p + i)));
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t digitsStart = i;
    if (line.size() - i >= 8) i += LeadingBytes(DigitBytes(Load8(p + i)));
    while (i < line.size() && IsDigit(p[i])) ++i;
    const std::size_t digits = i - digitsStart;
    if (digits == 0 || digits > 20 || i >= line.size() || p[i] != ' ') return false;
    std::uint64_t thread = 0;
    std::size_t k = digitsStart;
    if (digits <= 8 && line.size() - digitsStart >= 8) {
        // Up to eight digits as one word: moved to its top, then pairs,
        // fours and eights of them summed in three multiplications.
        std::uint64_t w = Load8(p + digitsStart) - 0x30 * kOnes;
        w <<= 8 * (8 - digits);
        w = (w * 10 + (w >> 8)) & 0x00FF00FF00FF00FFULL;
        w = (w * 100 + (w >> 16)) & 0x0000FFFF0000FFFFULL;
        thread = (w * 10000 + (w >> 32)) & 0xFFFFFFFFULL;
        k = i;
    }
    for (; k < i; ++k) {
        const std::uint64_t d = static_cast<std::uint64_t>(p[k] - '0');
        // Only a number of 20 digits can pass the largest.
        if (digits == 20 && k + 1 == i && thread > (UINT64_MAX - d) / 10) return false;
        thread = thread * 10 + d;
    }
    ++i;
    const std::size_t commandStart = i;
    std::string_view command;
    const bool query = line.size() - i >= 6 && std::memcmp(p + i, "Query\t", 6) == 0;
    if (query) {
        // Most entries.
        i += 5;
        command = std::string_view(p + commandStart, 5);
        if (out.command.size() != 5 || std::memcmp(out.command.data(), "Query", 5) != 0)
            out.command.assign("Query", 5);
    } else {
        const std::size_t commandEnd = std::min(line.size(), commandStart + 41);
        while (i < commandEnd && IsCommandByte(p[i])) ++i;
        if (i >= line.size() || line[i] != '\t' || i == commandStart || line[i - 1] == ' ')
            return false;
        command = line.substr(commandStart, i - commandStart);
        if (!haveTime && !KnownGeneralLogCommand(command)) return false;
    }
    out.type = GeneralLogRecord::Type::Entry;
    out.timeText = haveTime ? std::string_view(time, sizeof out.timeStore) : std::string_view();
    out.threadId = thread;
    // Mostly the command of the record before in this slot: kept as it is.
    if (!query && std::string_view(out.command) != command) out.command.assign(command);
    out.argumentStart = i + 1;
    return true;
}

}  // namespace

bool ParseGeneralLogEntryLine(std::string_view line, GeneralLogRecord& out) {
    return ParseEntryLine(line, out);
}

GeneralLogRecord& GeneralLogRecord::operator=(const GeneralLogRecord& other) {
    if (this == &other) return *this;
    type = other.type;
    lineStart = other.lineStart;
    std::memcpy(timeStore, other.timeStore, sizeof timeStore);
    timeText = other.timeText.empty() ? std::string_view()
                                      : std::string_view(timeStore, other.timeText.size());
    threadId = other.threadId;
    command = other.command;
    argumentStart = other.argumentStart;
    argumentEnd = other.argumentEnd;
    headStore.assign(other.argumentHead);
    argumentHead = headStore;
    headComplete = other.headComplete;
    version = other.version;
    return *this;
}

void GeneralLogRecord::OwnHead() {
    if (argumentHead.data() == headStore.data()) return;
    headStore.assign(argumentHead);
    argumentHead = headStore;
}

bool GeneralLogReader::Open(const std::filesystem::path& path, std::string& error,
                            std::uint64_t begin, std::uint64_t end) {
    // From `begin`, the line that holds byte begin - 1 is passed over: the
    // next one begins at or after `begin`.
    bufferStart_ = begin > 0 ? begin - 1 : 0;
    skipLine_ = begin > 0;
    inRange_ = begin > 0;
    rangeEnd_ = std::max(end, begin);
    done_ = false;
    bufferLength_ = 0;
    pos_ = 0;
    eof_ = false;
    havePending_ = false;
    strayLines_ = 0;
    sawHeader_ = false;
    // The parts of one log are read one after another by the same reader:
    // the file stays open from one to the next.
    if ((!file_.IsOpen() || file_.Path() != path) && !file_.Open(path)) {
        error = file_.LastError();
        return false;
    }
    const std::uint64_t length = file_.Length();
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
        kBlockBytes,
        std::max<std::uint64_t>(kFirstBytes, length - std::min(length, bufferStart_))));
    // A room given is grown only when a line needs it.
    if (capacity_ < wanted && !roomGiven_) {
        buffer_.Own(std::make_unique_for_overwrite<std::uint8_t[]>(wanted));
        capacity_ = wanted;
    }
    return true;
}

bool GeneralLogReader::Refill() {
    if (eof_) return false;
    const std::size_t kept = bufferLength_ - pos_;
    if (kept == kBlockBytes) return false;  // full: the caller takes what it has
    if (kept == capacity_) {
        // A line longer than the buffer of a small (or growing) file: more room.
        if (havePending_) records_[pending_].OwnHead();
        const std::size_t grown = std::min(kBlockBytes, std::max(kFirstBytes, capacity_ * 2));
        auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
        std::memcpy(bigger.get(), buffer_.get(), bufferLength_);
        buffer_.Own(std::move(bigger));
        capacity_ = grown;
        roomGiven_ = false;
    }
    if (pos_ > 0) {
        // The record being completed keeps its head across the move.
        if (havePending_) records_[pending_].OwnHead();
        std::memmove(buffer_.get(), buffer_.get() + pos_, kept);
        bufferStart_ += pos_;
        pos_ = 0;
        bufferLength_ = kept;
    }
    const std::uint64_t at = bufferStart_ + bufferLength_;
    std::size_t want = std::min(capacity_ - bufferLength_, kReadBytes);
    if (rangeEnd_ != UINT64_MAX) {
        const std::uint64_t upTo = at < rangeEnd_
                                       ? rangeEnd_ - at + kTailBytes
                                       : std::max<std::uint64_t>(kTailBytes, at - rangeEnd_);
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, upTo));
    }
    // Straight into the buffer, however little is asked for.
    std::string error;
    const std::size_t got =
        file_.ReadAt(at, std::span<std::uint8_t>(buffer_.get() + bufferLength_, want), error);
    if (got == 0) {
        eof_ = true;
        return false;
    }
    bufferLength_ += got;
    return true;
}

[[gnu::always_inline]] inline bool GeneralLogReader::ReadLine(Line& line) {
    line.head = {};
    line.complete = true;
    line.last = 0;
    if (pos_ >= bufferLength_ && !Refill()) return false;
    line.start = Position();
    // Where the line's "\n" lies in the buffer; more of the file is read until
    // it is found, the file ends, or the line fills the whole buffer.
    std::size_t searched = pos_;
    const void* found = nullptr;
    for (;;) {
        found = std::memchr(buffer_.get() + searched, '\n', bufferLength_ - searched);
        if (found) break;
        const std::size_t lineSoFar = bufferLength_ - pos_;
        if (!Refill()) break;
        searched = pos_ + lineSoFar;
    }
    const char* begin = reinterpret_cast<const char*>(buffer_.get() + pos_);
    if (found) {
        const std::size_t nl =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - buffer_.get());
        const std::size_t count = nl - pos_;
        line.head = std::string_view(begin, std::min(count, kHeadBytes));
        line.complete = count <= kHeadBytes;
        if (count > 0) line.last = static_cast<char>(buffer_[nl - 1]);
        pos_ = nl + 1;
        line.end = bufferStart_ + nl;
        return true;
    }
    const std::size_t count = bufferLength_ - pos_;
    if (eof_ || count < kBlockBytes) {
        // The last line, without a line break.
        line.head = std::string_view(begin, std::min(count, kHeadBytes));
        line.complete = count <= kHeadBytes;
        if (count > 0) line.last = static_cast<char>(buffer_[bufferLength_ - 1]);
        pos_ = bufferLength_;
        line.end = Position();
        return true;
    }
    // A line longer than the buffer: keep its head, pass over the rest.
    longHead_.assign(begin, kHeadBytes);
    line.head = longHead_;
    line.complete = false;
    for (;;) {
        line.last = static_cast<char>(buffer_[bufferLength_ - 1]);
        pos_ = bufferLength_;
        if (!Refill()) {
            line.end = Position();
            return true;
        }
        if (const void* nl = std::memchr(buffer_.get(), '\n', bufferLength_)) {
            const std::size_t at =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - buffer_.get());
            if (at > 0) line.last = static_cast<char>(buffer_[at - 1]);
            pos_ = at + 1;
            line.end = bufferStart_ + at;
            return true;
        }
    }
}

[[gnu::always_inline]] inline bool GeneralLogReader::StartsRecord(const Line& line,
                                                                  GeneralLogRecord& out) {
    out.lineStart = line.start;
    // The command is left to the entry's parse, which keeps it when it is the
    // same as before (most are "Query"), as are its time and thread id; any
    // other line has none of them.
    if (ParseEntryLine(line.head, out)) {
        out.version.clear();
        const std::size_t offset = static_cast<std::size_t>(out.argumentStart);
        out.argumentStart = line.start + offset;
        out.argumentEnd = line.end - (line.last == '\r' ? 1 : 0);
        if (out.argumentEnd < out.argumentStart) out.argumentEnd = out.argumentStart;
        out.argumentHead = line.head.substr(std::min(offset, line.head.size()));
        // The head of a line longer than the buffer is overwritten by the next one.
        if (line.head.data() == longHead_.data()) out.OwnHead();
        out.headComplete = line.complete;
        return true;
    }
    const std::string_view head = line.head;
    // A header or "Tcp port:" line begins with "T" (after blanks), a start
    // line ends with ":" (before blanks): most other lines are passed here.
    // The slot of a line that starts no record is free, so its fields are
    // set only for a line that does.
    std::size_t first = 0;
    while (first < head.size() &&
           (head[first] == ' ' || head[first] == '\t' || head[first] == '\r'))
        ++first;
    const bool mayStartWithT = first < head.size() && head[first] == 'T';
    const char last = head.empty() ? '\0' : head.back();
    if (!mayStartWithT && last != ':' && last != ' ' && last != '\t' && last != '\r') return false;
    out.type = GeneralLogRecord::Type::Entry;
    out.timeText = {};
    out.threadId = 0;
    out.argumentStart = out.argumentEnd = 0;
    out.argumentHead = {};
    out.headComplete = true;
    out.version.clear();
    out.command.clear();
    if (IsHeaderLine(head)) {
        out.type = GeneralLogRecord::Type::Header;
        sawHeader_ = true;
        return true;
    }
    const std::string_view trimmed = TrimLineEnd(head);
    if (trimmed.size() >= 13 && trimmed.substr(trimmed.size() - 13) == "started with:") {
        const std::size_t v = trimmed.find(", Version: ");
        if (v != std::string_view::npos) {
            out.type = GeneralLogRecord::Type::ServerStart;
            const std::string_view rest = trimmed.substr(v + 11);
            out.version.assign(rest.substr(0, rest.find(' ')));
            return true;
        }
    }
    if (head.substr(0, 9) == "Tcp port:") {
        out.type = GeneralLogRecord::Type::ServerStart;
        return true;
    }
    return false;
}

bool GeneralLogReader::Next(GeneralLogRecord& out) {
    const GeneralLogRecord* r = NextRecord();
    if (r == nullptr) return false;
    out = *r;
    return true;
}

namespace {

// A record complete: its head was kept as raw line bytes, cut to the
// argument's extent.
void Finish(GeneralLogRecord& r) {
    if (r.type == GeneralLogRecord::Type::Entry && r.headComplete) {
        const std::uint64_t length = r.argumentEnd - r.argumentStart;
        if (r.argumentHead.size() > length)
            r.argumentHead = r.argumentHead.substr(0, static_cast<std::size_t>(length));
    }
}

}  // namespace

std::size_t GeneralLogReader::QuickCommandEnd(const char* p, std::size_t n, std::size_t start,
                                              bool haveTime) {
    std::size_t i = start;
    const std::size_t commandEnd = std::min(n, start + 41);
    while (i < commandEnd && IsCommandByte(p[i])) ++i;
    if (i >= n || p[i] != '\t' || i == start || p[i - 1] == ' ') return 0;
    if (!haveTime && !KnownGeneralLogCommand(std::string_view(p + start, i - start))) return 0;
    return i;
}

const GeneralLogRecord* GeneralLogReader::ClosePending() {
    havePending_ = false;
    GeneralLogRecord& r = records_[pending_];
    Finish(r);
    return &r;
}

void GeneralLogReader::HoldQuickEntry(const QuickEntry& e) {
    // As StartsRecord leaves an entry's record, in the slot NextRecord would
    // have built it in.
    const int slot = 1 - pending_;
    GeneralLogRecord& r = records_[slot];
    r.type = GeneralLogRecord::Type::Entry;
    r.lineStart = bufferStart_ +
                  static_cast<std::size_t>(e.line - reinterpret_cast<const char*>(buffer_.get()));
    if (e.haveTime) {
        std::memcpy(r.timeStore, e.timeText, sizeof r.timeStore);
        r.timeStore[10] = ' ';
        r.timeText = std::string_view(r.timeStore, sizeof r.timeStore);
    } else {
        r.timeText = {};
    }
    r.threadId = e.threadId;
    const std::string_view command = e.query ? std::string_view("Query", 5) : e.command;
    if (std::string_view(r.command) != command) r.command.assign(command);
    r.version.clear();
    r.argumentStart = e.argumentStart;
    r.argumentEnd = e.argumentEnd;
    // The rest of the line, with its "\r" if any, as ReadLine gives it.
    r.argumentHead =
        std::string_view(e.argument.data(), e.argument.size() + (e.lineEndsInReturn ? 1 : 0));
    // The head as PassQuickContinuations left it, with the filter's answer.
    r.headComplete = e.headComplete;
    gather_[slot] = e.gather;
    pending_ = slot;
    havePending_ = true;
}

[[gnu::always_inline]] inline void GeneralLogReader::ExtendPending(const Line& line) {
    GeneralLogRecord& pending = records_[pending_];
    pending.argumentEnd = line.end - (line.last == '\r' ? 1 : 0);
    if (pending.argumentEnd < line.start) pending.argumentEnd = line.start;
    if (pending.headComplete && headFilter_ != nullptr && gather_[pending_] == 0)
        gather_[pending_] = headFilter_(pending) ? 1 : 2;
    if (pending.headComplete && gather_[pending_] == 2) {
        pending.headComplete = false;
    } else if (pending.headComplete) {
        const std::size_t room = kHeadBytes - std::min(kHeadBytes, pending.argumentHead.size());
        if (room == 0) {
            pending.headComplete = false;
        } else {
            pending.OwnHead();
            std::string& head = pending.headStore;
            head.push_back('\n');
            const std::size_t take = std::min(room - 1, line.head.size());
            head.append(line.head.substr(0, take));
            pending.argumentHead = head;
            if (take < line.head.size() || !line.complete) pending.headComplete = false;
        }
    }
}

bool GeneralLogReader::PassContinuations() {
    if (!havePending_ || done_ || skipLine_ ||
        records_[pending_].type != GeneralLogRecord::Type::Entry)
        return false;
    GeneralLogRecord& pending = records_[pending_];
    const char* const buffer = reinterpret_cast<const char*>(buffer_.get());
    const char* const end = buffer + bufferLength_;
    std::size_t at = pos_;
    while (at < bufferLength_) {
        const char* const p = buffer + at;
        const std::size_t n = ContinuationLength(p, end, kHeadBytes);
        if (n == SIZE_MAX) break;
        const std::uint64_t start = bufferStart_ + at;
        if (pending.headComplete) {
            // The head is still whole: the line may go on it.
            Line line;
            line.start = start;
            line.end = start + n;
            line.head = std::string_view(p, n);
            line.complete = true;
            line.last = p[n - 1];
            ExtendPending(line);
        } else {
            pending.argumentEnd = start + n;
        }
        at += n + 1;
    }
    const bool passed = at != pos_;
    pos_ = at;
    return passed;
}

const GeneralLogRecord* GeneralLogReader::NextRecord() {
    auto finish = [](GeneralLogRecord& r) { Finish(r); };
    Line line;
    for (;;) {
        GeneralLogRecord& pending = records_[pending_];
        if (done_ || !ReadLine(line)) {
            if (!havePending_) return nullptr;
            havePending_ = false;
            finish(pending);
            return &pending;
        }
        if (skipLine_) {
            skipLine_ = false;
            continue;
        }
        // The record after the pending one is built in the other slot; the
        // slot given out last is free again by now.
        if (StartsRecord(line, records_[1 - pending_])) {
            gather_[1 - pending_] = 0;
            if (line.start >= rangeEnd_) {
                // The next range's first record ends this one.
                done_ = true;
                continue;
            }
            pending_ = 1 - pending_;
            if (havePending_) {
                finish(pending);
                return &pending;
            }
            havePending_ = true;
            continue;
        }
        if (havePending_ && pending.type == GeneralLogRecord::Type::Entry) {
            ExtendPending(line);
        } else if (havePending_ || !inRange_) {
            ++strayLines_;
        }
    }
}
