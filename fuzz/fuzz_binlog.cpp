// Binary logs: the event decoders one event at a time (checksums not
// checked, so that damage reaches them), and the whole scan with the rows of
// every rows event decoded afterwards as the listing would.
#include <string>
#include <vector>

#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "binlog/binlog_scan.h"
#include "binlog/byte_reader.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "output/output_rows.h"

namespace fuzz {

namespace {

// Gives every event of a log that declares CRC32 checksums the checksum of
// its bytes, so that mutated logs get past the check into the scan proper.
void RestoreChecksums(std::vector<std::uint8_t>& log) {
    constexpr std::size_t kHeader = 19;
    if (log.size() < 4 + kHeader) return;
    const std::uint32_t fdeSize = static_cast<std::uint32_t>(LittleEndianAt(&log[4 + 9], 4));
    if (fdeSize < kHeader || 4 + static_cast<std::uint64_t>(fdeSize) > log.size()) return;
    FormatDescription fde;
    if (!DecodeFormatDescription(std::span<const std::uint8_t>(&log[4], fdeSize), 4, fde).ok ||
        fde.checksum != ChecksumAlgorithm::kCrc32)
        return;
    std::size_t at = 4;
    bool first = true;
    while (at + kHeader <= log.size()) {
        const std::uint32_t size = static_cast<std::uint32_t>(LittleEndianAt(&log[at + 9], 4));
        if (size < kHeader + 4 || size > log.size() - at) break;
        std::vector<std::uint8_t> event(log.begin() + at, log.begin() + at + size - 4);
        if (first) event[17] &= 0xFE;  // the in-use flag is set after the checksum
        const std::uint32_t crc = Crc32(event);
        for (int i = 0; i < 4; ++i) log[at + size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        at += size;
        first = false;
    }
}

}  // namespace

int FuzzBinlogEvents(const std::uint8_t* data, std::size_t size) {
    const fs::path path = ScratchFolder() / "events.000001";
    WriteFile(path, data, size);
    BinlogFileReader reader;
    std::string error;
    if (!reader.Open(path, error)) return 0;
    const FormatDescription fde = reader.Description();
    std::vector<TableMap> maps;
    for (int events = 0; events < 100000 && reader.Next() == BinlogFileReader::Step::kEvent;
         ++events) {
        const EventHeader header = reader.Header();
        ByteReader body;
        if (!reader.ReadEvent(body, false).ok) continue;
        const std::uint64_t offset = reader.EventStart();
        switch (header.type) {
            case kQueryEvent: {
                QueryEvent q;
                (void)DecodeQueryEvent(fde, header, body, offset, q);
                QueryEventView v;
                (void)DecodeQueryEventView(fde, header, body.rest(), offset + 19, offset, v);
                break;
            }
            case kFormatDescriptionEvent: {
                FormatDescription again;
                (void)DecodeFormatDescription(reader.EventBytes(), offset, again);
                (void)EventChecksumMatches(reader.EventBytes());
                break;
            }
            case kTableMapEvent: {
                TableMap map;
                if (DecodeTableMapEvent(fde, header, body, offset, map).ok && maps.size() < 64)
                    maps.push_back(std::move(map));
                break;
            }
            default:
                if (*RowsEventKind(header.type) != '\0' || header.type == kWriteRowsEventV1 ||
                    header.type == kUpdateRowsEventV1 || header.type == kDeleteRowsEventV1) {
                    std::uint64_t tableId = 0;
                    (void)DecodeRowsTableId(fde, header, body, offset, tableId);
                    RowsEventHead head;
                    ByteReader rows;
                    (void)DecodeRowsEventHead(fde, header, body, offset, head, rows);
                }
                break;
        }
    }
    return 0;
}

int FuzzBinlogScan(const std::uint8_t* data, std::size_t size) {
    Engine e;
    std::vector<std::uint8_t> log(data, data + size);
    RestoreChecksums(log);
    const fs::path logs = ScratchFolder() / "logs";
    ResetFolder(logs);
    const fs::path path = logs / "fuzz-bin.000001";
    WriteFile(path, log.data(), log.size());
    ScanBinaryLogs(*e.engine, path);
    // Every rows event the scan recorded, decoded as listing its table would.
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(e.workFolder / "tmp", ec)) {
        DefinitionFileReader reader;
        if (!reader.Open(entry.path())) continue;
        DefinitionRecord r;
        std::vector<DefinitionRecord> rows;
        while (reader.Next(r) && rows.size() < 1000)
            if (r.logFormat == "ROW") rows.push_back(r);
        if (rows.empty()) continue;
        e.app.binaryTables.clear();
        if (!LoadBinlogTableColumns(*e.engine, rows[0].databaseName, rows[0].tableName) ||
            e.app.binaryTables.empty() || !e.app.binaryTables.back())
            continue;
        // The INSERT head of a listing of the table's columns.
        output::OutputTable table;
        table.tableName = rows[0].tableName;
        for (const BinColumnInfo* c : e.app.binaryTables.back()->columns)
            table.columnNames.push_back(c->name);
        output::MakeInsertHead(table);
        for (const auto& row : rows) {
            std::string time;
            RowsEventRequest request{row.logFilePath, row.position, -1, row.tableMapPosition};
            (void)DecodeRowsEvent(*e.engine, request, time);
            // And as a table's walk reads it: typed cells only, inserts read
            // straight into them.
            request.displayTexts = false;
            request.insertTexts = false;
            request.eventSize = row.size;
            (void)DecodeRowsEvent(*e.engine, request, time);
            // And as a listing reads it: inserts written as their values are read.
            request.statementHead = &table.insertHead;
            request.statementWidth = table.columnNames.size();
            (void)DecodeRowsEvent(*e.engine, request, time);
        }
    }
    return 0;
}

}  // namespace fuzz
