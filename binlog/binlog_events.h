// The events of a binary log as this program reads them: the common header,
// the format description event that every file opens with (the context for
// every other decoder: header and post-header lengths, checksum algorithm,
// server version), and one decode function per event type the analysis uses
// (query, table map, rows, INTVAR, rotate). Events of other types are passed
// over by their size and counted by the callers.
//
// Every decoder reads through a ByteReader limited to one event, so a damaged
// length can never reach into the next event; a failure comes back as a
// BinlogStatus naming the event type, the field and the file offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binlog/byte_reader.h"

// Event type codes of the published format, MySQL's and MariaDB's.
enum BinlogEventType : std::uint8_t {
    kStartEventV3 = 1,
    kQueryEvent = 2,
    kStopEvent = 3,
    kRotateEvent = 4,
    kIntvarEvent = 5,
    kRandEvent = 13,
    kUserVarEvent = 14,
    kFormatDescriptionEvent = 15,
    kXidEvent = 16,
    kTableMapEvent = 19,
    kWriteRowsEventV1 = 23,
    kUpdateRowsEventV1 = 24,
    kDeleteRowsEventV1 = 25,
    kRowsQueryEvent = 29,
    kWriteRowsEvent = 30,
    kUpdateRowsEvent = 31,
    kDeleteRowsEvent = 32,
    kAnonymousGtidEvent = 34,
    kTransactionPayloadEvent = 40,
};

// Upper-case name of an event type ("QUERY", "TABLE_MAP", "MARIA_GTID" ...), or
// "TYPE_<n>" for a code the format does not define.
std::string EventTypeName(std::uint8_t type);
// True for codes that MySQL or MariaDB define.
bool IsKnownEventType(std::uint8_t type);

// The result of a decode: ok, or a message that names the event type, the
// field and the file offset.
struct [[nodiscard]] BinlogStatus {
    bool ok = true;
    std::string message;
    static BinlogStatus Ok() { return {}; }
    static BinlogStatus Error(std::string text) { return {false, std::move(text)}; }
};

// "<TYPE> event at offset <n>: <what>", the form of every decode error.
std::string EventError(std::uint8_t type, std::uint64_t offset, const std::string& what);

inline constexpr std::size_t kEventHeaderLength = 19;

struct EventHeader {
    std::uint32_t timestamp = 0;
    std::uint8_t type = 0;
    std::uint32_t serverId = 0;
    std::uint32_t eventSize = 0;
    std::uint32_t nextPosition = 0;
    std::uint16_t flags = 0;
};

// Reads the 19-byte header. Fails only when fewer bytes remain.
[[nodiscard]] bool ParseEventHeader(ByteReader& reader, EventHeader& out);

// The header at `p`, which must hold 19 bytes: the scan's form of
// ParseEventHeader, for the millions of events it walks.
inline EventHeader EventHeaderAt(const std::uint8_t* p) {
    auto le32 = [p](int at) {
        return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
               static_cast<std::uint32_t>(p[at + 2]) << 16 |
               static_cast<std::uint32_t>(p[at + 3]) << 24;
    };
    EventHeader h;
    h.timestamp = le32(0);
    h.type = p[4];
    h.serverId = le32(5);
    h.eventSize = le32(9);
    h.nextPosition = le32(13);
    h.flags = static_cast<std::uint16_t>(p[17] | p[18] << 8);
    return h;
}

// The n bytes at `p` (at most 8) as a little-endian number.
inline std::uint64_t LittleEndianAt(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

enum class ChecksumAlgorithm : std::uint8_t { kNone = 0, kCrc32 = 1 };

// What a file's format description event (or the start event of a version-3
// log) says about the events after it.
struct FormatDescription {
    std::uint16_t binlogVersion = 4;
    std::string serverVersion;  // as stored, up to its first zero byte
    std::uint32_t createTimestamp = 0;
    std::uint8_t headerLength = kEventHeaderLength;
    std::vector<std::uint8_t> postHeaderLengths;  // index: event type - 1
    ChecksumAlgorithm checksum = ChecksumAlgorithm::kNone;
    int versionMajor = 0, versionMinor = 0, versionPatch = 0;
    bool mariadb = false;

    // "5.7", "8.0", "10.11": the major and minor version of the writing server.
    std::string MajorMinor() const;
    // The post-header length the file declares for `type`, or `fallback` when
    // the array does not reach that far.
    std::uint8_t PostHeaderLength(std::uint8_t type, std::uint8_t fallback) const;
    std::size_t ChecksumLength() const { return checksum == ChecksumAlgorithm::kCrc32 ? 4 : 0; }
};

// Write, update and delete rows events of either version. Version 1 (every
// row-based log of MySQL 5.1 to 5.5, and MariaDB's) lays out its rows as
// version 2 does; it only lacks the extra-data block after the post-header.
inline bool IsRowsEventV2(std::uint8_t type) {
    return type >= kWriteRowsEvent && type <= kDeleteRowsEvent;
}
inline bool IsRowsEvent(std::uint8_t type) {
    return IsRowsEventV2(type) || (type >= kWriteRowsEventV1 && type <= kDeleteRowsEventV1);
}
enum class RowsKind : std::uint8_t { kNone, kInsert, kUpdate, kDelete };
inline RowsKind RowsKindOf(std::uint8_t type) {
    switch (type) {
        case kWriteRowsEvent:
        case kWriteRowsEventV1:
            return RowsKind::kInsert;
        case kUpdateRowsEvent:
        case kUpdateRowsEventV1:
            return RowsKind::kUpdate;
        case kDeleteRowsEvent:
        case kDeleteRowsEventV1:
            return RowsKind::kDelete;
        default:
            return RowsKind::kNone;
    }
}

// The width of the table id that a table-map or rows event of this log begins
// with: 4 bytes when the event's post-header has 6, else 6.
inline std::size_t TableIdWidth(const FormatDescription& fde, std::uint8_t type) {
    return fde.PostHeaderLength(type, IsRowsEventV2(type) ? 10 : 8) == 6 ? 4 : 6;
}

// Decodes a format description event (type 15) or a version-3 start event
// (type 1). `event` is the whole event, header included; `eventOffset` its file
// offset. The checksum algorithm byte is present from MySQL 5.6.1 and MariaDB
// 5.3 on; older servers write none and have no checksums.
BinlogStatus DecodeFormatDescription(std::span<const std::uint8_t> event, std::uint64_t eventOffset,
                                     FormatDescription& out);

// CRC-32 (the zlib polynomial) of the bytes, continuing from `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// The same by tables alone (what Crc32 does on processors without carry-less
// multiplication), to check the faster form against.
std::uint32_t Crc32Reference(std::span<const std::uint8_t> bytes);

// Checks the CRC32 that ends `event` (whole event, header included). A format
// description event of a log still in use carries the in-use flag, which the
// server sets after computing the checksum: it is left out of the check.
bool EventChecksumMatches(std::span<const std::uint8_t> event);

struct QueryEvent {
    std::uint32_t threadId = 0;
    std::uint32_t executionTime = 0;
    std::uint16_t errorCode = 0;
    std::string database;               // the default database, bytes as stored
    std::string statement;              // bytes as stored, all of them
    std::uint64_t statementOffset = 0;  // file offset of the statement's first byte
};

// `body` is the event after its header, without its checksum.
BinlogStatus DecodeQueryEvent(const FormatDescription& fde, const EventHeader& header,
                              ByteReader body, std::uint64_t eventOffset, QueryEvent& out);

// The same with the texts left where they are (valid as long as the body's
// bytes), for the scan, which meets millions of query events.
struct QueryEventView {
    std::uint32_t threadId = 0;
    std::uint32_t executionTime = 0;
    std::uint16_t errorCode = 0;
    std::string_view database;
    std::string_view statement;
    std::uint64_t statementOffset = 0;
};
// `body` lies at `bodyOffset` in the file. Its bytes come as a span rather
// than a reader so that the millions of calls the scan makes pass them in
// registers.
BinlogStatus DecodeQueryEventView(const FormatDescription& fde, const EventHeader& header,
                                  std::span<const std::uint8_t> body, std::uint64_t bodyOffset,
                                  std::uint64_t eventOffset, QueryEventView& out);

// Binary-log column type codes as table-map events carry them.
enum BinlogColumnType : std::uint8_t {
    kTypeDecimal = 0,
    kTypeTiny = 1,
    kTypeShort = 2,
    kTypeLong = 3,
    kTypeFloat = 4,
    kTypeDouble = 5,
    kTypeNull = 6,
    kTypeTimestamp = 7,
    kTypeLongLong = 8,
    kTypeInt24 = 9,
    kTypeDate = 10,
    kTypeTime = 11,
    kTypeDateTime = 12,
    kTypeYear = 13,
    kTypeNewDate = 14,
    kTypeVarchar = 15,
    kTypeBit = 16,
    kTypeTimestamp2 = 17,
    kTypeDateTime2 = 18,
    kTypeTime2 = 19,
    kTypeJson = 245,
    kTypeNewDecimal = 246,
    kTypeEnum = 247,
    kTypeSet = 248,
    kTypeTinyBlob = 249,
    kTypeMediumBlob = 250,
    kTypeLongBlob = 251,
    kTypeBlob = 252,
    kTypeVarString = 253,
    kTypeString = 254,
    kTypeGeometry = 255,
};

// One column of a table map: its type as the row images store it and the
// metadata that gives the widths.
struct ColumnLayout {
    std::uint8_t type = 0;      // as the table map lists it (254 for CHAR, ENUM and SET)
    std::uint8_t realType = 0;  // ENUM, SET and CHAR told apart from the metadata
    std::uint16_t meta = 0;
    bool nullable = true;
    std::int8_t isUnsigned = -1;  // -1: the map does not say
    std::int32_t collation = -1;  // -1: the map does not say; 63 is binary
};

struct TableMap {
    std::uint64_t tableId = 0;
    std::string database;
    std::string table;
    std::vector<ColumnLayout> columns;
    // From the optional metadata of MySQL 8 maps; empty when absent.
    std::vector<std::string> columnNames;
    std::vector<std::vector<std::string>> enumValues;  // per column, empty for others
    std::vector<std::vector<std::string>> setValues;
    std::vector<std::uint32_t> primaryKey;  // column indexes
};

BinlogStatus DecodeTableMapEvent(const FormatDescription& fde, const EventHeader& header,
                                 ByteReader body, std::uint64_t eventOffset, TableMap& out);

// Table id of a rows event, from its post-header (4 bytes when the file
// declares a 6-byte post-header, else 6).
BinlogStatus DecodeRowsTableId(const FormatDescription& fde, const EventHeader& header,
                               ByteReader body, std::uint64_t eventOffset, std::uint64_t& tableId);

// The part of a rows event (either version) before its rows: table id, flags, column
// count and the columns-present bitmaps. On return `rows` holds the row images.
struct RowsEventHead {
    std::uint64_t tableId = 0;
    std::uint16_t flags = 0;
    std::uint64_t columnCount = 0;
    // One byte per column, 1 where the image holds the column.
    std::vector<std::uint8_t> present;       // before image (or the only image)
    std::vector<std::uint8_t> presentAfter;  // update events: the after image
};

BinlogStatus DecodeRowsEventHead(const FormatDescription& fde, const EventHeader& header,
                                 ByteReader body, std::uint64_t eventOffset, RowsEventHead& out,
                                 ByteReader& rows);

// The name of a write, update or delete rows event of either version
// ("INSERT", "UPDATE", "DELETE"), or "" for other types.
const char* RowsEventKind(std::uint8_t type);
