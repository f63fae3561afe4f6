// Work state of the table-definition readers, kept in the engine between the
// reads of one analysis, and what the log scans read of it: the columns the
// .frm readers produced for the binary-log and general-log paths, and the MySQL
// 8 dictionary's schemas and tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binlog/binlog_records.h"
#include "schema/table_info.h"

// One user schema of a MySQL 8 dictionary with its tables.
struct MySqlInfo {
    std::string name;
    std::vector<std::unique_ptr<TableInfo>> tables;
};

// One key part of a table read for the binary-log path.
struct KeysInformationBinLog {
    std::uint8_t columnNumber = 0;
    std::uint8_t partCount = 0;
    std::string kind;
    std::uint16_t partLength = 0;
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
};
