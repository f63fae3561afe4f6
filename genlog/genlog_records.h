// The general-log records: a table created in the general logs with its
// columns and (after a reload) its statements, a (database, table) pair of a
// table created there, and the statements that belong to no recorded table.
//
// Statement texts are never kept: a statement is its position and byte
// length in one of the scanned logs, named by its log number (the index into
// GeneralWork::m_scannedLogs of the engine that scanned it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "genlog/general_working_files.h"

// What a column's default is, as its CREATE TABLE gave it.
enum GeneralDefaultKind : std::uint8_t {
    kDefaultNone = 0,             // no default known
    kDefaultNull = 1,             // DEFAULT NULL
    kDefaultValue = 2,            // DEFAULT <literal>: the text is in columnDefaults
    kDefaultCurrentTime = 3,      // DEFAULT CURRENT_TIMESTAMP
    kOnUpdateCurrentTime = 0x10,  // flag: ON UPDATE CURRENT_TIMESTAMP
};

struct GeneralLogInfo {
    std::string databaseName;
    std::string tableName;  // with the "_1", "_2" suffix of a table created again
    std::int32_t flag = 0;
    std::int32_t firstValue = 0;
    std::int32_t secondValue = 0;

    // Per statement, parallel, in log order (filled by ReloadGeneralTableInfo).
    std::vector<std::string> statementTimes;  // "YYYY-MM-DD hh:mm:ss"
    std::vector<std::uint64_t> statementPositions;
    std::vector<std::int32_t> statementLengths;
    std::vector<std::uint32_t> statementLogs;
    // Per statement: the index in `versions` of the definition in force from
    // it on (its CREATE or ALTER TABLE), -1 for none.
    std::vector<std::int32_t> statementVersions;
    std::vector<std::vector<GeneralColumn>> versions;

    // Per column, parallel, in column order.
    std::vector<std::string> columnNames;
    std::vector<std::string> columnTypes;    // type text, e.g. "int", "varchar", "decimal"
    std::vector<std::string> columnLengths;  // "20", or precision and scale "10,2"
    std::vector<std::string>
        columnNullTexts;  // "NULL" / "NOT NULL", or a dictionary's attribute text
    std::vector<std::int32_t> columnAutoIncrement;
    std::vector<std::string> columnDefaults;       // the literal of a kDefaultValue default
    std::vector<std::uint8_t> columnDefaultKinds;  // GeneralDefaultKind
};

struct GenTableInfo {
    std::string databaseName;
    std::string tableName;
};

// The statements of no table can be most of a log, so a scan keeps them in
// its work folder ("GeneralOtherStatements" and its index), not in memory: the record names
// the file and the count, and LoadOtherStatements (general_log.h) fills the
// parallel lists below with one stretch of them at a time.
struct OtherTransactionGeneral {
    std::filesystem::path m_statementFile;
    // Its index (general_working_files.h); empty: the file's name with "_index".
    std::filesystem::path m_indexFile;
    std::uint64_t m_statementCount = 0;

    // Per statement, parallel, in log order: the stretch loaded last.
    std::vector<std::uint64_t> statementPositions;
    std::vector<std::int32_t> statementLengths;
    std::vector<std::string> statementTimes;
    std::vector<std::uint32_t> statementLogs;
};
