// The general-log scan's two working files, "GeneralTableInfo" and
// "GeneralTableInfo_index", in the analysis's own work folder.
//
// "GeneralTableInfo" holds one entry per recorded statement, back to back
// (integers little-endian; a text is a 32-bit byte count and its bytes):
//
//   database (text), table (text), column count n (32-bit),
//   n column groups: name, type, length, null text, default (texts),
//                    auto-increment flag (32-bit), default kind (32-bit),
//   "Query" (5 bytes), kind (6 bytes: "insert", "delete", "update", "CREATE",
//   "ALTER" for an ALTER or RENAME TABLE (with the columns after it),
//   or "EXISTS" for a table that existed before the logs: it carries the
//   columns the data folder gives and is no statement of the table),
//   time (19 bytes, "YYYY-MM-DD hh:mm:ss", blank-padded when unknown),
//   position in the log (64-bit), byte length (32-bit), log number (32-bit).
//
// "GeneralTableInfo_index" holds each entry's offset as a 64-bit value, in the
// order written. The readers check every offset, count and length against
// the file's size, so a damaged or cut file is reported, never read past.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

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
    bool isQuery = false;  // the marker reads "Query"
    std::string kind;      // "insert", "delete", "update", "CREATE", kExistingTableKind
    std::string time;      // trimmed
    std::uint64_t position = 0;
    std::uint32_t length = 0;
    std::uint32_t logNumber = 0;
};

class GeneralTableInfoWriter {
  public:
    [[nodiscard]] bool Open(const std::filesystem::path& entryPath,
                            const std::filesystem::path& indexPath, std::string& error);
    // A CREATE entry (kind "CREATE") with the table's columns, or a statement
    // entry (kind = the statement's verb) with none.
    [[nodiscard]] bool Write(const GeneralTableEntry& entry, std::string& error);
    // The same as Write of a statement entry (no columns), without building one.
    [[nodiscard]] bool WriteStatement(std::string_view databaseName, std::string_view tableName,
                                      std::string_view kind, std::string_view time,
                                      std::uint64_t position, std::uint32_t length,
                                      std::uint32_t logNumber, std::string& error);
    [[nodiscard]] bool Close(std::string& error);
    bool IsOpen() const { return entries_.IsOpen(); }

  private:
    [[nodiscard]] bool PutTail(std::string_view kind, std::string_view time,
                               std::uint64_t position, std::uint32_t length,
                               std::uint32_t logNumber, std::string& error);
    [[nodiscard]] bool FlushBlocks(std::string& error);

    platform::WriteFile entries_;
    platform::WriteFile index_;
    // Entries are gathered here and written in large blocks, so a failed
    // write can surface at a later Write or at Close.
    std::string entryBlock_;
    std::string indexBlock_;     // their offsets
    std::uint64_t written_ = 0;  // bytes of the entry file written so far
};

class GeneralTableInfoReader {
  public:
    // Opens both files read-only. False (with `error`) when either is missing
    // or the index is not a whole number of offsets.
    [[nodiscard]] bool Open(const std::filesystem::path& entryPath,
                            const std::filesystem::path& indexPath, std::string& error);
    // The next entry in index order. False at the end (error empty) or at a
    // damaged entry (error says where and what).
    bool Next(GeneralTableEntry& entry, std::string& error);
    std::uint64_t EntryCount() const { return indexLength_ / 8; }
    // Makes entry number `n` (from 0, in index order) the next one read.
    void SeekEntry(std::uint64_t n) { next_ = n; }

  private:
    // Makes [at, at + count) of the entry file available in the window.
    bool Ensure(std::uint64_t at, std::uint64_t count);
    bool ReadBytes(std::uint64_t& at, std::uint64_t count, std::string& out);
    bool ReadU32(std::uint64_t& at, std::uint32_t& out);
    bool ReadU64(std::uint64_t& at, std::uint64_t& out);
    bool ReadText(std::uint64_t& at, std::string& out);

    platform::ReadOnlyFile entries_;
    platform::ReadOnlyFile index_;
    std::uint64_t indexLength_ = 0;
    // Offsets read ahead from the index: entries [indexFirst_, indexFirst_ +
    // indexBlock_.size() / 8).
    std::vector<std::uint8_t> indexBlock_;
    std::uint64_t indexFirst_ = 0;
    std::uint64_t next_ = 0;  // index of the next entry
    std::string window_;      // bytes of the entry file from windowStart_
    std::uint64_t windowStart_ = 0;
};
