/*
 * Builds a binary log in memory, byte by byte. The constructor writes the magic bytes and the
 * format description; each later call packs the body of one event and hands it to Event, which
 * puts the header before it and, with checksums on, a CRC32 after it. An event's position comes
 * from the length of the bytes so far, so calls must be made in the order the events shall have in
 * the log. Bodies are not checked, which lets tests write unusual ones.
 */
#include "event_builder.h"

#include <fstream>

#include "binlog/binlog_events.h"

namespace binlog_test {

// Just the low `bytes` bytes are kept and higher ones are dropped, so a length must fit the width
// given for it.
std::string LE(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string BE(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string Packed(std::uint64_t value) {
    // Values up to 250 are their own byte; larger ones follow a marker that tells the width. 300
    // becomes fc 2c 01.
    if (value < 251) return LE(value, 1);
    if (value < 65536) return "\xfc" + LE(value, 2);
    if (value < 16777216) return "\xfd" + LE(value, 3);
    return "\xfe" + LE(value, 8);
}

LogBuilder::LogBuilder(std::string serverVersion, bool checksums) : checksums_(checksums) {
    // The literal is split because the "b" of "bin" would otherwise be read as another digit of
    // the hex escape.
    bytes_ = std::string(
        "\xfe"
        "bin",
        4);
    std::string body = LE(4, 2);
    // The version field is 50 bytes wide, so a shorter text is filled with zeros and a longer one
    // cut.
    serverVersion.resize(50, '\0');
    body += serverVersion;
    body += LE(0, 4);
    body += LE(19, 1);
    // Post-header lengths of MySQL 8: query 13, table map 8, rows v2 10.
    std::string lengths(41, '\0');
    // The table starts with type 1, so a type's length stands at its number less one.
    lengths[kQueryEvent - 1] = 13;
    lengths[kRotateEvent - 1] = 8;
    // 98 is the body up to the end of this table: 2 + 50 + 4 + 1 + 41. The algorithm byte after it
    // is not counted.
    lengths[kFormatDescriptionEvent - 1] = 98;
    lengths[kTableMapEvent - 1] = 8;
    lengths[kWriteRowsEvent - 1] = lengths[kUpdateRowsEvent - 1] = lengths[kDeleteRowsEvent - 1] =
        10;
    body += lengths;
    body += LE(checksums ? 1 : 0, 1);  // checksum algorithm
    // The description event always carries its checksum field.
    const std::uint64_t start = bytes_.size();
    // Size and end position count the four checksum bytes still to come: 19 + 99 + 4 = 122, which
    // ends at 126 after the four magic bytes.
    std::string event = LE(1700000000, 4) + LE(kFormatDescriptionEvent, 1) + LE(1, 4) +
                        LE(19 + body.size() + 4, 4) + LE(start + 19 + body.size() + 4, 4) +
                        LE(0, 2) + body;
    const std::uint32_t crc = Crc32(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(event.data()), event.size()));
    event += LE(checksums ? crc : 0, 4);
    bytes_ += event;
}

void LogBuilder::Event(std::uint8_t type, const std::string& body, std::uint32_t when) {
    const std::uint64_t start = bytes_.size();
    // Unlike the description, these events have no checksum field at all when checksums are off.
    const std::size_t size = 19 + body.size() + (checksums_ ? 4 : 0);
    std::string event =
        LE(when, 4) + LE(type, 1) + LE(1, 4) + LE(size, 4) + LE(start + size, 4) + LE(0, 2) + body;
    if (checksums_) {
        // The CRC covers header and body, so the size and position must be in place before it is
        // taken.
        event += LE(Crc32(std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(event.data()), event.size())),
                    4);
    }
    lastStart_ = start;
    bytes_ += event;
}

void LogBuilder::Raw(std::uint8_t type, const std::string& body, std::uint32_t when) {
    Event(type, body, when);
}

void LogBuilder::Query(const std::string& database, const std::string& statement,
                       std::uint32_t when) {
    // flags2 and sql_mode status variables, then the catalog, as servers write them.
    std::string status = LE(0, 1) + LE(0, 4) + LE(1, 1) + LE(0, 8) + LE(6, 1) + LE(3, 1) + "std";
    // The fixed part is 4 + 4 + 1 + 2 + 2 = 13 bytes, the length given for queries in the
    // description.
    std::string body = LE(7, 4) + LE(0, 4) + LE(database.size(), 1) + LE(0, 2) +
                       LE(status.size(), 2) + status + database + std::string(1, '\0') + statement;
    Event(kQueryEvent, body, when);
}

void LogBuilder::Xid(std::uint64_t xid) {
    Event(kXidEvent, LE(xid, 8), 1700000000);
}

void LogBuilder::TableMap(std::uint64_t tableId, const std::string& database,
                          const std::string& table, const std::vector<BuiltColumn>& columns,
                          const std::string& optionalMetadata) {
    std::string body = LE(tableId, 6) + LE(1, 2);
    body += LE(database.size(), 1) + database + std::string(1, '\0');
    body += LE(table.size(), 1) + table + std::string(1, '\0');
    body += Packed(columns.size());
    std::string meta, nulls((columns.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < columns.size(); ++i) {
        body.push_back(static_cast<char>(columns[i].type));
        meta += columns[i].meta;
        // One bit per column, lowest first: column 9 is bit 1 of the second byte.
        if (columns[i].nullable) nulls[i / 8] = static_cast<char>(nulls[i / 8] | (1 << (i % 8)));
    }
    body += Packed(meta.size()) + meta + nulls + optionalMetadata;
    Event(kTableMapEvent, body, 1700000000);
}

void LogBuilder::Rows(std::uint8_t type, std::uint64_t tableId, std::size_t columnCount,
                      const std::string& rows, std::uint32_t when) {
    // The 2 is the length of the extra data and counts its own two bytes, so none follows.
    std::string body = LE(tableId, 6) + LE(1, 2) + LE(2, 2) + Packed(columnCount);
    const std::string all((columnCount + 7) / 8, '\xff');
    body += all;
    // An update names its columns twice, for the row before and the row after the change.
    if (type == kUpdateRowsEvent) body += all;
    body += rows;
    Event(type, body, when);
}

bool LogBuilder::Write(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    return static_cast<bool>(out);
}

}  // namespace binlog_test
