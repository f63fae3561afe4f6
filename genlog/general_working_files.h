// The general-log scan's working files, in the analysis's own work folder: a
// file of entries and its index ("GeneralTableInfo" and
// "GeneralTableInfo_index" for the statements of tables, the same format in
// "GeneralOtherStatements" and "GeneralOtherStatements_index" for the
// statements of no table).
//
// A scan writes millions of entries, so an entry is a few bytes: its table is
// a number (the names are kept once, in the index), its place in the log is
// told against the entry before it, and its time only when it changed.
// Integers are unsigned LEB128 ("varint"); a signed one is zigzag-coded first.
// An entry is
//
//   head byte:  bits 0-2 its kind (1 insert, 2 update, 3 delete, 4 "CREATE",
//               5 "ALTER" for an ALTER or RENAME TABLE, with the columns after
//               it, 6 "EXISTS" for a table that existed before the logs: it
//               carries the columns the data folder gives and is no statement
//               of the table, 7 another kind, whose text follows; 0 none),
//               bit 3 a time follows, bit 4 a log number follows, bit 5
//               columns follow, bit 6 a table number follows (else the entry
//               is of no table);
//   [kind text], [table number], [log number], position (signed: from the
//   end of the entry before, position + length), byte length, [time (text of
//   at most 19 bytes, "YYYY-MM-DD hh:mm:ss", empty when unknown)],
//   [column count n, n columns: name, type, length, null text, default
//   (texts), auto-increment flag, default kind].
//
// A text is its byte count and its bytes. The entries are cut in blocks of
// kEntriesPerBlock; each block starts afresh (log 0, position 0, no time), so
// any entry is found by decoding at most one block.
//
// The index: "QGTI" and a format number (4 bytes each), the entry count
// (64-bit), the entries per block (32-bit), the table count (32-bit), each
// table's database and table name (32-bit byte count and bytes), then each
// block's offset in the entry file (64-bit); little-endian. It is written when
// the writer closes. The readers check every offset, count, number and length
// against the files' sizes, so a damaged or cut file is reported, never read
// past.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file.h"

// An entry's head byte and the kind that carries its text, as above.
namespace general_entry_head {
inline constexpr std::uint8_t kKindMask = 0x07;
inline constexpr std::uint8_t kTimeFollows = 0x08;
inline constexpr std::uint8_t kLogFollows = 0x10;
inline constexpr std::uint8_t kColumnsFollow = 0x20;
inline constexpr std::uint8_t kTableFollows = 0x40;
inline constexpr int kOtherKind = 7;
// The longest entry time kept.
inline constexpr std::size_t kTimeBytes = 19;

// A number in 7-bit groups, low first; returns the byte after it.
inline char* PutVarint(char* to, std::uint64_t v) {
    while (v >= 0x80) {
        *to++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *to++ = static_cast<char>(v);
    return to;
}

// An entry time as kept: at most kTimeBytes, without the blanks that end it.
inline std::string_view KeptTime(std::string_view time) {
    time = time.substr(0, std::min(time.size(), kTimeBytes));
    while (!time.empty() && time.back() == ' ') time.remove_suffix(1);
    return time;
}
}  // namespace general_entry_head

struct GeneralColumn {
    std::string name;
    std::string type;
    std::string length;
    std::string nullText;
    std::string defaultText;
    std::int32_t autoIncrement = 0;
    std::uint32_t defaultKind = 0;  // GeneralDefaultKind
};

// The kind of the entry that lists a table the logs use but did not create.
inline constexpr std::string_view kExistingTableKind = "EXISTS";
// The kind of an ALTER TABLE or RENAME TABLE of a table: it carries the
// columns in force after it (none when they are not known).
inline constexpr std::string_view kAlterKind = "ALTER";

struct GeneralTableEntry {
    std::string databaseName;
    std::string tableName;
    std::vector<GeneralColumn> columns;
    bool isQuery = false;  // set by the reader on every entry it reads
    std::string kind;      // "insert", "delete", "update", "CREATE", kExistingTableKind
    std::string time;      // trimmed
    std::uint64_t position = 0;
    std::uint32_t length = 0;
    std::uint32_t logNumber = 0;
};

class GeneralTableInfoWriter {
  public:
    static constexpr std::uint32_t kEntriesPerBlock = 512;

    [[nodiscard]] bool Open(const std::filesystem::path& entryPath,
                            const std::filesystem::path& indexPath, std::string& error);
    // The number of a (database, table) pair, the same for the same bytes.
    std::uint32_t Table(std::string_view databaseName, std::string_view tableName);
    // A CREATE entry (kind "CREATE") with the table's columns, or a statement
    // entry (kind = the statement's verb) with none; without names, an entry
    // of no table.
    [[nodiscard]] bool Write(const GeneralTableEntry& entry, std::string& error);
    // The same as Write of a statement entry (no columns) of table number
    // `table` (from Table), without building one. A caller that numbers its
    // times may pass the number of `time` as `timeSerial` (0 for none, else
    // below UINT64_MAX): the same number again means the same time text,
    // which is then not compared.
    [[nodiscard]] bool WriteStatement(std::uint32_t table, std::string_view kind,
                                      std::string_view time, std::uint64_t position,
                                      std::uint32_t length, std::uint32_t logNumber,
                                      std::string& error, std::uint64_t timeSerial = 0);
    // The same for the kinds a scan writes by the million, told by their
    // number: built in place by the caller's own code, without a call.
    enum class StatementKind : std::uint8_t { Insert = 1, Update = 2, Delete = 3 };
    // Most of them have the time (by its number) and the log of the entry
    // before and start no block: their head is the kind, the table and the
    // place, with nothing to test on the way.
    [[nodiscard, gnu::always_inline]] bool WriteStatement(
        std::uint32_t table, StatementKind kind, std::string_view time, std::uint64_t position,
        std::uint32_t length, std::uint32_t logNumber, std::string& error,
        std::uint64_t timeSerial = 0) {
        if (!AsBefore(timeSerial, logNumber)) [[unlikely]]
            return WriteAfresh(static_cast<int>(kind), table, time, position, length, logNumber,
                               error, timeSerial);
        PutShortHead(static_cast<int>(kind), table, position, length);
        return true;
    }
    // A statement entry of no table.
    [[nodiscard, gnu::always_inline]] bool WriteOther(std::string_view time, std::uint64_t position,
                                                      std::uint32_t length, std::uint32_t logNumber,
                                                      std::string& error,
                                                      std::uint64_t timeSerial = 0) {
        if (!AsBefore(timeSerial, logNumber)) [[unlikely]]
            return WriteAfresh(0, kNoTable, time, position, length, logNumber, error, timeSerial);
        PutShortHead(0, kNoTable, position, length);
        return true;
    }
    // The short way on its own, for a caller that keeps the whole way out of
    // its common path: whether a statement entry of this time number and log
    // may take it, and the entry so written (always a success: a failure
    // surfaces where the short way is refused).
    [[gnu::always_inline]] bool ShortWay(std::uint64_t timeSerial, std::uint32_t logNumber) const {
        return AsBefore(timeSerial, logNumber);
    }
    [[gnu::always_inline]] void PutShortStatement(std::uint32_t table, StatementKind kind,
                                                  std::uint64_t position, std::uint32_t length) {
        PutShortHead(static_cast<int>(kind), table, position, length);
    }
    [[gnu::always_inline]] void PutShortOther(std::uint64_t position, std::uint32_t length) {
        PutShortHead(0, kNoTable, position, length);
    }
    // Writes what is gathered and the index.
    [[nodiscard]] bool Close(std::string& error);
    bool IsOpen() const { return entries_.IsOpen(); }
    std::uint64_t EntryCount() const { return count_; }

  private:
    static constexpr std::uint32_t kNoTable = UINT32_MAX;
    // What is gathered before it is written: enough that the calls are few,
    // small enough that the buffer's pages (each costs a fault when first
    // used) are few and stay in the processor's cache.
    static constexpr std::size_t kBlockBytes = 128 * 1024;
    // Starts an entry: its head, kind text, table and log numbers, place and time.
    [[gnu::always_inline]] void PutHead(int kind, std::string_view kindText, std::uint32_t table,
                                        bool columns, std::string_view time, std::uint64_t position,
                                        std::uint32_t length, std::uint32_t logNumber,
                                        std::uint64_t timeSerial);
    // The start of a block; its offset kept, the state entries are told
    // against cleared.
    void StartBlock();
    // The text of a kind that has no number of its own, after the entry's
    // head byte.
    void PutKindText(std::string_view kindText);
    // Whether the time differs from the one the entry before gave.
    bool NewTime(std::string_view time) const;
    // An entry may take the short way: its time's number is the one before
    // (a number at all), it is of the same log, and it starts no block.
    // After a failed write none does.
    [[gnu::always_inline]] bool AsBefore(std::uint64_t timeSerial, std::uint32_t logNumber) const {
        return timeSerial == timeSerial_ && logNumber == log_ && count_ % kEntriesPerBlock != 0;
    }
    [[gnu::always_inline]] void PutShortHead(int kind, std::uint32_t table, std::uint64_t position,
                                             std::uint32_t length);
    // Any statement entry of a numbered kind, by the whole way: its head and
    // the end of the entry (a flush when the gathered entries fill a block).
    [[gnu::noinline]] bool WriteAfresh(int kind, std::uint32_t table, std::string_view time,
                                       std::uint64_t position, std::uint32_t length,
                                       std::uint32_t logNumber, std::string& error,
                                       std::uint64_t timeSerial);
    [[nodiscard]] bool EndEntry(std::string& error) {
        if (used_ >= kBlockBytes) return FlushBlocks(error);
        if (!appendError_.empty()) {
            error = appendError_;
            timeSerial_ = kNoSerial;
            return false;
        }
        return true;
    }
    // Bytes after the entry's head (rare: columns, a kind's text).
    void Append(std::string_view bytes);
    [[nodiscard]] bool FlushBlocks(std::string& error);

    platform::WriteFile entries_;
    platform::WriteFile index_;
    std::filesystem::path indexPath_;
    // Entries are gathered here and written in large blocks, so a failed
    // write can surface at a later Write or at Close. Entries that take the
    // short way look for no room: every block's first entry takes the whole
    // way, which writes the gathered entries out once they fill a block, so
    // the buffer keeps room for the heads of a whole block past that.
    std::unique_ptr<char[]> entryBlock_;
    std::size_t used_ = 0;       // bytes of entryBlock_ in use
    std::string appendError_;    // a write failed in Append
    std::uint64_t written_ = 0;  // bytes of the entry file written so far
    std::uint64_t count_ = 0;    // entries so far
    std::vector<std::uint64_t> blockOffsets_;
    // The state the next entry is told against.
    std::uint64_t end_ = 0;
    std::uint32_t log_ = 0;
    char time_[19] = {};
    std::size_t timeLength_ = 0;
    // The caller's number of time_; kNoSerial for none (0 from the caller).
    static constexpr std::uint64_t kNoSerial = UINT64_MAX;
    std::uint64_t timeSerial_ = kNoSerial;
    // The tables: names, and the number of each "database\0table".
    std::vector<std::pair<std::string, std::string>> tables_;
    std::unordered_map<std::string, std::uint32_t> tableNumbers_;
    std::string key_;
};

inline void GeneralTableInfoWriter::PutShortHead(int kind, std::uint32_t table,
                                                 std::uint64_t position, std::uint32_t length) {
    ++count_;
    char* to = entryBlock_.get() + used_;
    *to++ = static_cast<char>(kind | (table != kNoTable ? general_entry_head::kTableFollows : 0));
    if (table != kNoTable) to = general_entry_head::PutVarint(to, table);
    const std::int64_t delta = static_cast<std::int64_t>(position - end_);
    to = general_entry_head::PutVarint(
        to, (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63));
    to = general_entry_head::PutVarint(to, length);
    used_ = static_cast<std::size_t>(to - entryBlock_.get());
    end_ = position + length;
}

inline void GeneralTableInfoWriter::PutHead(int kind, std::string_view kindText,
                                            std::uint32_t table, bool columns,
                                            std::string_view time, std::uint64_t position,
                                            std::uint32_t length, std::uint32_t logNumber,
                                            std::uint64_t timeSerial) {
    // A block starts afresh, so that it can be decoded alone.
    if (count_ % kEntriesPerBlock == 0) StartBlock();
    ++count_;
    // Most entries have the time of the one before, as its number says.
    const bool newTime = timeSerial != timeSerial_ && NewTime(time);
    timeSerial_ = timeSerial == 0 ? kNoSerial : timeSerial;
    const bool newLog = logNumber != log_;
    std::uint8_t head = static_cast<std::uint8_t>(kind);
    if (newTime) head |= general_entry_head::kTimeFollows;
    if (newLog) head |= general_entry_head::kLogFollows;
    if (columns) head |= general_entry_head::kColumnsFollow;
    if (table != kNoTable) head |= general_entry_head::kTableFollows;
    char* to = entryBlock_.get() + used_;
    *to++ = static_cast<char>(head);
    if (kind == general_entry_head::kOtherKind) {
        ++used_;
        PutKindText(kindText);
        to = entryBlock_.get() + used_;
    }
    if (table != kNoTable) to = general_entry_head::PutVarint(to, table);
    if (newLog) to = general_entry_head::PutVarint(to, logNumber);
    const std::int64_t delta = static_cast<std::int64_t>(position - end_);
    to = general_entry_head::PutVarint(
        to, (static_cast<std::uint64_t>(delta) << 1) ^ static_cast<std::uint64_t>(delta >> 63));
    to = general_entry_head::PutVarint(to, length);
    if (newTime) {
        const std::string_view kept = general_entry_head::KeptTime(time);
        *to++ = static_cast<char>(kept.size());
        std::memcpy(to, kept.data(), kept.size());
        to += kept.size();
        std::memcpy(time_, kept.data(), kept.size());
        timeLength_ = kept.size();
    }
    used_ = static_cast<std::size_t>(to - entryBlock_.get());
    end_ = position + length;
    log_ = logNumber;
}

class GeneralTableInfoReader {
  public:
    // Opens both files read-only and reads the index. False (with `error`)
    // when either is missing or the index is damaged.
    [[nodiscard]] bool Open(const std::filesystem::path& entryPath,
                            const std::filesystem::path& indexPath, std::string& error);
    // The next entry in the order written. False at the end (error empty) or
    // at a damaged entry (error says where and what).
    bool Next(GeneralTableEntry& entry, std::string& error);
    std::uint64_t EntryCount() const { return count_; }
    // Makes entry number `n` (from 0, in the order written) the next one read.
    void SeekEntry(std::uint64_t n) {
        if (n != next_) readAhead_ = kFirstReadAhead;
        next_ = n;
    }
    // The tables the entries name, by number.
    std::size_t TableCount() const { return tables_.size(); }

  private:
    // Makes [at, at + count) of the entry file available in the window.
    bool Ensure(std::uint64_t at, std::uint64_t count);
    bool ReadVarint(std::uint64_t& out);
    bool ReadText(std::string& out, std::uint64_t limit);
    // Decodes the entry at at_ into `entry` (fields reset first).
    bool Decode(GeneralTableEntry& entry, const char*& damage);

    platform::ReadOnlyFile entries_;
    std::uint64_t count_ = 0;
    std::uint32_t perBlock_ = 1;
    std::vector<std::pair<std::string, std::string>> tables_;
    std::vector<std::uint64_t> blockOffsets_;
    std::uint64_t next_ = 0;     // index of the next entry asked for
    std::uint64_t decoded_ = 0;  // index of the entry at at_, when at_ is valid
    bool positioned_ = false;
    std::uint64_t at_ = 0;  // offset in the entry file
    // The state entries are told against.
    std::uint64_t end_ = 0;
    std::uint32_t log_ = 0;
    std::string time_;
    // Bytes of the entry file from windowStart_: windowSize_ of them read,
    // in room for windowRoom_.
    std::unique_ptr<char[]> window_;
    std::size_t windowSize_ = 0;
    std::size_t windowRoom_ = 0;
    std::uint64_t windowStart_ = 0;
    // How much the next read of the window takes at least.
    static constexpr std::uint64_t kFirstReadAhead = 64 * 1024;
    static constexpr std::uint64_t kMostReadAhead = 1024 * 1024;
    std::uint64_t readAhead_ = kFirstReadAhead;
};
