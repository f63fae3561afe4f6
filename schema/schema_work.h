// Work state of the table-definition readers, kept in the engine between the
// reads of one analysis, and what the log scans read of it: the columns the
// .frm readers produced for the binary-log and general-log paths, the .frm
// default-value state, the redo definition reader's search state, the ibdata1
// dictionary's pages and table ids, the MySQL 8 dictionary's schemas and
// tables, the undo-insert record search's marks and the column descriptor
// lists of the key-column choice.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "binlog/binlog_records.h"
#include "platform/file.h"
#include "redo/temp_col_info.h"
#include "schema/table_info.h"

class RedoScannerServices;

// One user schema of a MySQL 8 dictionary with its tables.
struct MySqlInfo {
    std::string name;
    std::uint64_t id = 0;
    std::vector<std::unique_ptr<TableInfo>> tables;  // in record order
};

// One key part of a table read for the binary-log path.
struct KeysInformationBinLog {
    std::uint8_t columnNumber = 0;
    std::uint8_t partCount = 0;
    std::string kind;
    std::uint16_t partLength = 0;
};

// The scalar and scratch state of one MySQL 8 dictionary load.
struct Dictionary80Work {
    std::uint16_t versionByte = 0;        // byte 11 of mysql.ibd
    std::array<char, 8> versionDigits{};  // "80002"/"80003" from performance_sche_3.sdi
    std::uint16_t schemataRoot = 0, tablesRoot = 0, columnsRoot = 0;
    bool supported = false;                // the version picked a row of root pages
};

struct SchemaWork {
    // Columns of the binary-log table being worked on, in column order, as
    // ReadBinlogFrmDefinition builds them; and that table's key parts.
    std::vector<std::unique_ptr<tempBinColumnInfo>> m_binlogColumns;
    std::vector<KeysInformationBinLog> m_binlogKeys;

    // Columns of the general-log table being worked on, in column order, as
    // ReadFrmDefinition fills them (one entry per column in each).
    std::vector<std::string> m_generalColumnNames;
    std::vector<std::string> m_generalColumnTypes;
    std::vector<std::string> m_generalColumnLengths;
    std::vector<std::string> m_generalColumnNullTexts;
    std::vector<std::int32_t> m_generalColumnAutoIncrement;

    // The MySQL 8 dictionary: user schema names, and the schemas with their
    // tables (filled once per engine by LoadDictionary80).
    std::vector<std::string> m_schemaNames;
    std::vector<std::unique_ptr<MySqlInfo>> m_dictionarySchemas;
    Dictionary80Work m_dictionary80;

    // ---- One .frm reading ----
    // The file being read (opened read-only) and its bytes, held while a
    // reading runs; every read of the definition is bounded by them.
    platform::ReadOnlyFile m_frmFile;
    std::vector<std::uint8_t> m_frmBytes;
    // The default-value decoder's state: its read position in the default
    // record, the expanded null bitmap (one entry per bit) with the running
    // null-bit number, and what the reading's pre-scan found.
    std::uint64_t m_frmPosition = 0;
    std::vector<std::uint8_t> m_nullBits;
    std::int32_t m_nullBitsRead = 0;
    std::uint32_t m_nullBitIndex = 0;
    std::int64_t m_nullableCount = 0;
    std::int32_t m_packedRecord = 0;
    std::int32_t m_hasBitColumns = 0;
    std::vector<std::uint16_t> m_bitColumnLengths;
    std::uint32_t m_bitNullAreaBits = 0;  // odd bits the BIT columns keep in the null area
    std::size_t m_bitColumnsSeen = 0;     // BIT columns decoded so far in this reading
    // Character and binary string columns named by the type decoder; the redo
    // scanner zeroes it before a table and keeps the count with the table.
    std::uint16_t m_stringColumnCount = 0;

    // ---- The redo definition reader ----
    std::int32_t m_ibdataDictionaryPass = 0;
    std::int32_t m_recoveredDatabaseFlag = 0;
    std::int32_t m_newNameFound = 0;
    std::int32_t m_newNameListed = 0;
    std::string m_newDatabaseName;
    std::string m_newTableName;
    std::string m_dictionaryTableName;
    // The redo scanner's dictionary-record readers; set by the scanner, or by
    // tests. Without them the search for a renamed table finds nothing.
    RedoScannerServices* m_redoScanner = nullptr;

    // ---- The ibdata1 dictionary ----
    std::vector<std::uint64_t> m_ibdataChildPages;
    // Tables that ibdata1's dictionary names but that are never listed: its
    // own (names without a database) and those of the database "mysql"; by
    // table id, 'db/table' or the name as stored.
    std::map<std::uint64_t, std::string> m_ibdataUnlistedTables;
    std::vector<std::uint64_t> m_ibdataLevelPages;
    std::vector<std::uint64_t> m_compressedTableIds;
    std::vector<std::uint64_t> m_tableIds;
    std::uint64_t m_compressedTableId = 0;

    // ---- The undo-insert record search ----
    std::int64_t m_recordStartPosition = 0;
    std::int64_t m_recordStartOffset = 0;
    std::int64_t m_recordStartBytesLeft = 0;
    std::int64_t m_undoRecordPosition = 0;
    std::uint8_t m_undoRecordType = 0;
    // The scanner's update-field flag; every dispatch clears it.
    std::int32_t m_updateFieldsFlag = 0;

    // ---- The key-column choice ----
    std::vector<tempColInfo> m_redoColumns;
    std::vector<tempColInfo> m_redoColumnScratch;
    std::vector<tempColInfo> m_binlogColumnDescriptors;
    std::vector<tempColInfo> m_binlogColumnScratch;
    std::int32_t m_varcharColumnCount = 0;
    std::int32_t m_nullIndexCounter = 0;
};
