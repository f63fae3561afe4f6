// Work state of the binary-log scan and row decoding, kept in the engine between
// the steps of one analysis: the tables the scan has met, its counters and the
// kinds of event it passed over, the definition files it keeps open while it
// writes, and the results of decoding a table's rows events (one entry per
// built statement, the lists the transaction output reads).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "binlog/binlog_records.h"

class CreateStatementColumns;  // logged_definition.h
struct DefinitionFileCache;    // definition_file.cpp
struct TableMapTracker;        // rows_decode.cpp

// Positions in the scan's list of tables by a hash of their names: open
// addressing, so that a lookup is one probe into one array, mostly.
struct BinlogTableIndex {
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t position = 0;  // in the list, plus one; 0 for a free slot
    };
    std::vector<Slot> slots;  // a power of two of them, at most half taken
    std::size_t count = 0;
    void clear() {
        slots.clear();
        count = 0;
    }
};

struct BinlogWork {
    BinlogWork();
    ~BinlogWork();
    BinlogWork(const BinlogWork&) = delete;
    BinlogWork& operator=(const BinlogWork&) = delete;

    // --- The scan ---------------------------------------------------------
    // Whether the server of the data folder compares names without regard to
    // case (FolderStoresLowerCaseNames); set at the scan's start, kept for the
    // readers of its files.
    bool m_namesIgnoreCase = false;
    // Tables met by this scan, and their positions in the list by a hash of
    // the names ("db" NUL "table", folded to lower case when names ignore
    // case); the one found last.
    std::vector<StructBinTableInfo> m_binlogTables;
    BinlogTableIndex m_binlogTableIndex;
    std::size_t m_lastFoundTable = static_cast<std::size_t>(-1);
    std::string m_lastResolvedDatabase;
    std::string m_lastResolvedTable;
    // The log being scanned; its path goes into every record.
    std::filesystem::path m_currentLogPath;
    // The logs' base name ("mysql-bin"), for the position file's name.
    std::string m_logBaseName;
    // <work folder>/tmp: the per-table definition files of this scan.
    std::filesystem::path m_tmpFolder;
    // Statements recorded per verb.
    std::uint32_t m_insertCount = 0;
    std::uint32_t m_deleteCount = 0;
    std::uint32_t m_updateCount = 0;
    // Tables whose columns came from their logged CREATE TABLE, for want of a
    // definition in the data folder.
    std::uint32_t m_tablesFromLoggedCreate = 0;
    // The columns of the logged CREATE TABLE statements read so far.
    std::unique_ptr<CreateStatementColumns> m_createColumns;
    // Events of kinds the analysis does not read, per type code.
    std::map<std::uint8_t, std::uint64_t> m_passedOver;
    // Server version text of the last file's format description event.
    std::string m_serverVersionText;
    // Definition files kept open while the scan appends to them.
    std::unique_ptr<DefinitionFileCache> m_openDefinitionFiles;
    // The records the last table loaded kept (see LoadBinlogTableColumns):
    // once no table holds them any more, the next load reads into them, its
    // records' texts keeping their room.
    std::shared_ptr<KeptDefinitionRecords> m_keptRecordsRoom;

    // --- Row decoding results (one entry per built statement) ---------------
    // The column names the last decoded rows event gave its values, and per
    // value whether a definition named it (0: named by its position, "@N").
    std::vector<std::string> m_rowColumnNames;
    std::vector<std::uint8_t> m_rowColumnNamed;
    std::vector<std::string> m_statements;
    std::vector<std::int32_t> m_rowFlags;
    std::vector<std::string> m_kinds;        // "insert", "update", "delete"
    std::vector<std::uint64_t> m_positions;  // start of the rows event that holds the row
    std::vector<std::int32_t> m_sizes;       // size of that event
    std::vector<std::string> m_times;        // its event time text
    std::vector<std::int32_t> m_rowIndexes;  // the row's number within its event, from 0
    std::string m_kindText;
    // The last table map seen per table id in the file being decoded.
    std::unique_ptr<TableMapTracker> m_tableMaps;

    void ClearRowResults();
};
