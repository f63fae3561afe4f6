// The per-table definition files of the binary-log scan, and the position file
// of the binary-log save.
//
// The scan keeps no transaction list in memory: every transaction it
// attributes to a table becomes one record of that table's definition file,
// "<work folder>/tmp/<hh>/<database>@<table>" (both names made safe with
// platform::SafeName, which also encodes "@", so the separator is never
// ambiguous; <hh>, two hex digits of a hash of the file's name folded to
// lower case, spreads the files over 64 folders, so that making and removing
// thousands of them does not queue on one folder's lock). A name longer than
// 128 bytes is cut to its first 100 and ends in "~" and 16 hex digits of a
// hash of the real names (WorkFileName), so that any pair of names the server
// accepts makes a name the file system takes; every record keeps the real
// names, and readers take only the records of the names they ask for. The
// files live in the analysis's own work folder, never beside the logs. A
// record is the table part (names and, when known, the column definitions)
// followed by the transaction part (kind, time, event position and size, log
// file, log format). Integers are little-endian; every text is its byte count
// followed by its bytes as read from the log. Column entry:
//   name (2-byte length), type text (1), type code (1 byte), length (2),
//   scale (2), nullability text (1), auto-increment flag (4), member count (2)
//   and each member (2-byte length), attribute text (1: "unsigned" or ""),
//   primary-key flag (1 byte).
// Transaction part:
//   "Query", kind (6 bytes: CREATE, INSERT, UPDATE, DELETE for row events and
//   CREATE TABLE; insert, update, delete for statements), time text (1),
//   event position (8), event size (4), log file path (4), log format (1),
//   position of the rows event's table map (8; 0 for statements).
// A text longer than its length field allows is cut at that length.
//
// The position file, "<work folder>/<logs' base name>Position_binary", holds
// what a save listed: number (4), event position (8), log file path (4), log
// format (4), event size (8), time text (4).
//
// Readers read a file from its start on every use and stop at its end; a
// record that a damaged or cut file leaves incomplete adds nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "binlog/binlog_records.h"
#include "platform/file.h"

class CLogEngine;
struct TableMap;

class DefinitionFileWriter;  // definition_file.cpp

// Records the scan has made but not yet written: a log of many thousands of
// transactions over thousands of tables would otherwise open and close a file
// per transaction. A table's records are handed out to be written when they
// pass 64 KiB, everyone's when they fill the room of 8 MiB kept for them, at
// the end of the scan, and before any reader reads a definition file. The
// room is fixed, so the scan's memory does not grow with the log.
//
// The records are kept, and written, by threads of the cache's own (the
// appender's two shards, each owning the files of a share of the tables),
// which also make the records of rows events from the few numbers the scan
// hands over in batches; all of a table's records go to one shard, which takes
// its batches in order, so each file grows in scan order. The 8 MiB are
// shared out between the shards. A shard makes a table's file as soon as it
// is told of the table and keeps it open until it ends, for up to its share of
// half the descriptors the process may hold (4096 files in all at most); the
// files past that are opened for each write. They are started by the first
// hand-over and ended by FlushDefinitionFiles, which waits for every byte and
// closes every file. Their failures
// are written to the log pane by the thread that hands over or flushes.
struct DefinitionFileCache {
    static constexpr std::size_t kMaxPending = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxPerTable = 64 * 1024;
    static constexpr int kMaxFailureLines = 20;
    DefinitionFileCache();
    ~DefinitionFileCache();
    DefinitionFileCache(const DefinitionFileCache&) = delete;
    DefinitionFileCache& operator=(const DefinitionFileCache&) = delete;

    std::size_t buffers = 0;                              // numbered from 0 as made
    std::unordered_map<std::string, std::size_t> byPath;  // path -> buffer
    int failures = 0;
    std::vector<std::string> failed;  // lines to report, reused
    std::string record;               // a record being made, reused
    std::unique_ptr<DefinitionFileWriter> writer;
    std::unique_ptr<BinLogInfo> announced;  // the last table sent to the tree, to refill
    // The last database a definition file was named for, and its safe name.
    bool safeDatabaseMade = false;
    std::string safeDatabaseOf;
    std::string safeDatabase;
    // The records sent for tables whose columns are a list shared by many
    // tables (a logged CREATE TABLE's): one per list, kept with the list, so
    // that the next table of that list is sent with only its names changed.
    struct AnnouncedList {
        std::shared_ptr<const std::vector<DefinitionColumn>> columns;
        std::unique_ptr<BinLogInfo> info;
    };
    static constexpr std::size_t kMaxAnnouncedLists = 1024;
    std::unordered_map<const std::vector<DefinitionColumn>*, AnnouncedList> announcedByList;
    // The columns part of the records of such lists, encoded once per list.
    struct EncodedList {
        std::shared_ptr<const std::vector<DefinitionColumn>> columns;
        std::string bytes;
    };
    static constexpr std::size_t kMaxEncodedLists = 1024;
    std::unordered_map<const std::vector<DefinitionColumn>*, EncodedList> encodedByList;
};

struct DefinitionRecord {
    std::string databaseName;
    std::string tableName;
    std::vector<DefinitionColumn> columns;
    std::string kind;  // 6 characters
    std::string timeText;
    std::uint64_t position = 0;
    std::uint32_t size = 0;
    std::string logFilePath;
    std::string logFormat;  // "ROW" or "STATEMENT"
    std::uint64_t tableMapPosition = 0;
};

std::string EncodeDefinitionRecord(const DefinitionRecord& record);

// The records of one definition file read whole, with the file's path and
// length at the time, so that a second reader of the file can take them while
// the file has not grown.
struct KeptDefinitionRecords {
    std::filesystem::path path;
    // The names the path was made of.
    std::string databaseName;
    std::string tableName;
    std::uint64_t length = 0;
    std::vector<DefinitionRecord> records;
};

// Reads the records of one definition file in order.
class DefinitionFileReader {
  public:
    DefinitionFileReader();
    ~DefinitionFileReader();
    [[nodiscard]] bool Open(const std::filesystem::path& path);
    // Open, handing out the records of `kept` (taken from it) in place of
    // reading the file when they were read from this file at its present
    // length; else the file is read as Open reads it.
    [[nodiscard]] bool Open(const std::filesystem::path& path,
                            std::shared_ptr<KeptDefinitionRecords> kept);
    // The length of the file opened.
    std::uint64_t Length() const;
    // The next record as Next reads it into `room`, or the next kept record
    // where it is kept; null where Next is false.
    const DefinitionRecord* NextRecord(DefinitionRecord& room);
    // The next whole record; false at the end of the file, at a record cut
    // short, or at a record whose marker is not "Query".
    [[nodiscard]] bool Next(DefinitionRecord& record);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::filesystem::path DefinitionFilePath(const CLogEngine& engine, const std::string& database,
                                         const std::string& table);
// The same path as a text, made without path objects (the scan makes one for
// every table it meets).
std::string DefinitionFilePathText(const CLogEngine& engine, const std::string& database,
                                   const std::string& table);
// The same, with the database's platform::SafeName made beforehand (the scan
// meets the tables of a database one after another).
std::string DefinitionFilePathText(const CLogEngine& engine, const std::string& database,
                                   const std::string& table, const std::string& safeDatabase);
// `name` as it stands when it has at most 128 bytes; else its first 100 bytes
// (no UTF-8 character split) followed by "~" and a 64-bit hash of `key`.
std::string WorkFileName(std::string name, std::string_view key);

// Appends one record for a transaction of (database, table) to the table's
// definition file. For a "CREATE" it first looks up the table's definition: in
// the MySQL 8 dictionary on a MySQL 8 server, in the table's .frm file
// otherwise, and adds the table to the scan's list. A record carries column
// definitions when a definition was found (CREATE on 5.x, every record of a
// dictionary table on MySQL 8) or, the first time a table without any known
// definition is met by a rows event, the columns its table map describes
// (`map`, may be null). A CREATE whose table has no definition in the data
// folder takes its columns from `createStatement`, the logged statement, when
// that has a column list. A record with columns announces the table to the
// tree. Failures to write are written to the log pane and counted.
void ResolveBinlogTable(CLogEngine& engine, const std::string& database, const std::string& table,
                        const std::string& timeText, std::uint64_t position, std::uint32_t size,
                        const std::string& logFormat, const std::string& kind,
                        const TableMap* map = nullptr, std::uint64_t tableMapPosition = 0,
                        std::string_view createStatement = {});

// Appends the record of an ALTER TABLE or RENAME TABLE (kind "ALTER",
// statement format, the time text of `timestamp`) to the definition file of
// the table at `index` of the scan's list, with the columns in force after it
// (null or empty when they are not known). The list is not changed where it
// lies (as StructBinTableInfo::loggedColumns): the table part made of it is
// made once and kept by the appender while the table's ALTERs carry the same
// list. The first record with columns of a table announces it to the tree.
void RecordDefinitionChange(CLogEngine& engine, std::size_t index,
                            const std::shared_ptr<const std::vector<DefinitionColumn>>& columns,
                            std::uint32_t timestamp, std::uint64_t position, std::uint32_t size);

// Writes out the records the scan holds back.
void FlushDefinitionFiles(CLogEngine& engine);

// The same as ResolveBinlogTable, for the table at `index` of the scan's list
// (FindBinlogTableIndex); the scan's path for rows events, which meets the same
// few tables again and again. `createStatementHash`, when given, is the
// StatementHash of `createStatement`, made beforehand.
void ResolveBinlogTableAt(CLogEngine& engine, std::size_t index, const std::string& timeText,
                          std::uint64_t position, std::uint32_t size, const std::string& logFormat,
                          const std::string& kind, const TableMap* map = nullptr,
                          std::uint64_t tableMapPosition = 0, std::string_view createStatement = {},
                          const std::size_t* createStatementHash = nullptr);
std::size_t FindOrAddBinlogTable(CLogEngine& engine, const std::string& database,
                                 const std::string& table);

// ResolveBinlogTableAt for a rows event ("ROW") whose record carries no
// columns: on a server other than MySQL 8, every record of a table after the
// one with its columns. The record is appended as it is, with nothing looked
// up; its time text is that of `timestamp` (EventTimeTexts), made by the
// appender. False, with nothing written, for a record ResolveBinlogTableAt
// must make.
bool AppendRowsRecord(CLogEngine& engine, std::size_t index, std::uint32_t timestamp,
                      std::uint64_t position, std::uint32_t size, std::string_view kind,
                      std::uint64_t tableMapPosition);

// A database or table name of the binary logs equal to another, as the
// server of the data folder compares names (exactly on Linux servers).
bool SameBinlogTable(const CLogEngine& engine, std::string_view a, std::string_view b);

// The scan's list of tables: the entry for (database, table), compared as
// SameBinlogTable compares, or null.
StructBinTableInfo* FindBinlogTable(CLogEngine& engine, const std::string& database,
                                    const std::string& table);
// The hash the scan's list keeps (database, table) by, the names folded to
// lower case when `ignoreCase` (the scan's BinlogWork::m_namesIgnoreCase), so
// that threads reading ahead of the scan can make it; and FindBinlogTable
// with that hash made beforehand.
std::uint64_t BinlogNamesHash(std::string_view database, std::string_view table, bool ignoreCase);

// Whether `a` and `b`, of one length, are alike. Names are mostly short: up to
// sixteen bytes are compared as two overlapping words (eight bytes loaded only
// where eight are), the rest by memcmp.
inline bool SameNameBytes(const char* a, const char* b, std::size_t n) {
    auto load8 = [](const char* p) {
        std::uint64_t v = 0;
        std::memcpy(&v, p, 8);
        return v;
    };
    auto load4 = [](const char* p) {
        std::uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}
StructBinTableInfo* FindBinlogTable(CLogEngine& engine, std::string_view database,
                                    std::string_view table, std::uint64_t hash);
StructBinTableInfo& AddBinlogTable(CLogEngine& engine, const std::string& database,
                                   const std::string& table);
// Adds (database, table), which FindBinlogTable with `hash` (BinlogNamesHash
// of the names) has just not found, without looking it up again; its index.
std::size_t AddNewBinlogTable(CLogEngine& engine, std::string_view database, std::string_view table,
                              std::uint64_t hash);

// Reads the columns of (database, table) into a new BinLogInfo, appends it to
// the application's array (which owns it) and makes it the engine's current
// binary-log table. False when no record carries columns. When the table's
// definition changed in the logs (ALTER TABLE), the columns are those of every
// version (AllColumnVersions), so that every row has a column for each value.
bool LoadBinlogTableColumns(CLogEngine& engine, const std::string& database,
                            const std::string& table);

// Columns named "@1", "@2" ... in order: those a table map described, which
// stand for no definition.
bool ColumnsNamedByPosition(const std::vector<DefinitionColumn>& columns);
// Whether `name` is "@" and the number of the column at `index` (from 0).
bool ColumnNamedByPosition(std::string_view name, std::size_t index);

// A table record of the definition's columns.
std::unique_ptr<BinLogInfo> MakeBinLogInfo(const DefinitionRecord& record);

// One column list for the versions of a table's definition, the first first:
// every column any version has, by name, in the order of the versions (a
// column added later comes after the one it follows in its version), with
// the latest type. A column allows NULL when any version allows it or lacks
// the column; it is then no key or auto-increment column.
std::vector<DefinitionColumn> AllColumnVersions(
    const std::vector<std::vector<DefinitionColumn>>& versions);

// Empties the transaction arrays of every BinLogInfo of the application's
// array, then refills those of the record at `index` from its definition file:
// one transaction per record of (database, table), in file order, and the log
// format of the last one. Rows events also get the position of their table map.
void ReloadBinlogTables(CLogEngine& engine, std::size_t index, const std::string& database,
                        const std::string& table);

struct PositionRecord {
    std::uint32_t number = 0;
    std::uint64_t position = 0;
    std::string logFilePath;
    std::string logFormat;
    std::uint64_t size = 0;
    std::string timeText;
};

std::filesystem::path BinlogPositionFilePath(const CLogEngine& engine);
std::string EncodePositionRecord(const PositionRecord& record);
// The same bytes appended to `out`, for a listing that writes a record a row.
void AppendEncodedPositionRecord(std::string& out, const PositionRecord& record);
[[nodiscard]] bool AppendPositionRecord(const std::filesystem::path& path,
                                        const PositionRecord& record, std::string& error);

// Appends the position file's records, from its start up to and including the
// one numbered `number` (all of them when none is), to the transaction arrays
// of the selected BinLogInfo (the application's array at `index`). The file
// does not keep table-map positions: those entries are 0 (found by a walk).
void LoadTransactionStatements(CLogEngine& engine, std::size_t index, std::uint32_t number);
