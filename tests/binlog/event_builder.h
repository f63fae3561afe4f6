// Writes small binary logs for the cases the genuine logs lack: a format
// description of a chosen server version (with CRC32 checksums from 5.6.1 on),
// then query, table-map, rows and XID events with correct positions and
// checksums. The bytes follow the published layout, so the independent
// reading can decode the same file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace binlog_test {

struct BuiltColumn {
    std::uint8_t type = 0;
    std::string meta;  // the column's metadata bytes in the table map
    bool nullable = true;
};

class LogBuilder {
  public:
    explicit LogBuilder(std::string serverVersion = "8.0.36", bool checksums = true);

    void Query(const std::string& database, const std::string& statement,
               std::uint32_t when = 1700000000);
    void Xid(std::uint64_t xid = 1);
    void TableMap(std::uint64_t tableId, const std::string& database, const std::string& table,
                  const std::vector<BuiltColumn>& columns,
                  const std::string& optionalMetadata = {});
    // `rows` is the row images as stored, each with its null bitmap.
    void Rows(std::uint8_t type, std::uint64_t tableId, std::size_t columnCount,
              const std::string& rows, std::uint32_t when = 1700000000);
    // Any event with the given body (header and checksum are added).
    void Raw(std::uint8_t type, const std::string& body, std::uint32_t when = 1700000000);

    const std::string& Bytes() const { return bytes_; }
    std::uint64_t LastEventStart() const { return lastStart_; }
    bool Write(const std::filesystem::path& path) const;

  private:
    void Event(std::uint8_t type, const std::string& body, std::uint32_t when);
    std::string bytes_;
    bool checksums_;
    std::uint64_t lastStart_ = 0;
};

// Little-endian and packed-integer pieces for building bodies by hand.
std::string LE(std::uint64_t value, int bytes);
std::string BE(std::uint64_t value, int bytes);
std::string Packed(std::uint64_t value);

}  // namespace binlog_test
