// What the program knows about one table of the analysed server: the table,
// the positions of its logged redo records, its columns and its key parts.
// The definition loaders fill these records; the redo scanner appends record
// positions; the decoders, the output and the views read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One part of one key.
struct KeysInformation {
    std::uint8_t columnNumber = 0;  // 1-based column of this key part (low byte of the field number)
    std::uint8_t partCount = 0;     // parts of the key this part belongs to
    std::string kind;               // "Primary Key", "Unique Key", "Key", "FULLTEXT Key", "Foreign Key"
    std::uint16_t partLength = 0;
    std::uint16_t fieldNumber = 0;  // the whole 1-based field number (tables of 256 columns and more)
};

// One column of a table definition. Columns are owned by their TableInfo and
// linked in column order through `next`.
struct ColumnInfo {
    std::string name;
    std::vector<std::string> members;  // ENUM and SET members in declaration order
    std::string typeName;
    std::string nullText;  // "NULL"/"NOT NULL" from a .frm file; "null"/"not null" from the MySQL 8 dictionary
    std::string signText;  // "signed", "unsigned", "unsigned zerofill" or empty
    std::uint8_t typeCode = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t length = 0;
    std::uint16_t scale = 0;
    std::int32_t autoIncrement = 0;
    std::uint8_t characterSet = 0;
    // What a value of the column takes in an InnoDB record: the most bytes it
    // can hold (a character column's characters times its set's widest
    // character), that widest character's bytes, and the fractional-second
    // digits of a TIME, DATETIME or TIMESTAMP column (0 to 6).
    std::uint32_t storedLength = 0;
    std::uint8_t bytesPerCharacter = 1;
    std::uint8_t fractionDigits = 0;
    std::string comment;
    std::uint8_t packFlagsHigh = 0;  // 0x80: nullable; 0x40: no default
    std::string defaultText;
    ColumnInfo* next = nullptr;  // not owned: the table owns every column
};

// One table found in a redo log or a dictionary. Not copyable: it owns its
// column chain, and the scanner and views hold pointers into it.
struct TableInfo {
    TableInfo() = default;
    TableInfo(const TableInfo&) = delete;
    TableInfo& operator=(const TableInfo&) = delete;
    TableInfo(TableInfo&&) = default;
    TableInfo& operator=(TableInfo&&) = default;

    std::vector<KeysInformation> keys;
    std::string databaseName;
    std::string tableName;
    std::string logFileNumber;  // "0" or "1"
    std::uint64_t tableId = 0;
    std::int32_t selected = 0;
    std::uint16_t columnCount = 0;
    std::uint16_t nullableColumnCount = 0;
    std::uint16_t stringColumnCount = 0;
    std::vector<std::string> columnNames;
    std::int32_t frmVersion = 0;
    std::int32_t createdOnServer = 0;
    std::int32_t creationHandled = 0;
    std::vector<std::string> primaryKeyParts;  // "Primary Key" once per primary-key part

    // Per logged record of the table, parallel arrays in scan order.
    std::vector<std::string> recordLogFileNumbers;
    std::vector<std::uint64_t> recordPositions;
    std::vector<std::uint64_t> undoRecordPositions;
    std::vector<std::uint64_t> tableIdPositions;
    std::vector<std::uint8_t> tableIdLengths;
    std::vector<std::uint64_t> recordBytesLeft;
    std::vector<std::uint64_t> recordOffsets;

    std::vector<std::uint8_t> updateUndoNumbers;
    std::uint64_t lastUndoNumber = 0;

    std::vector<ColumnInfo*> columnArray;  // the chain again, in order; not owning
    ColumnInfo* firstColumn = nullptr;     // head of the chain
    ColumnInfo* lastColumn = nullptr;      // the column being filled

    // MySQL 8 dictionary.
    std::uint64_t dictionaryTableId = 0;
    std::uint64_t tablesRecordTag = 0;
    std::string storageEngine;
    std::string schemaName;
    std::uint16_t dictionaryColumnCount = 0;
    std::uint8_t definitionWritten = 0;

    // Appends a new empty column at the end of the chain and returns it (also
    // reachable as lastColumn). Neither columnArray nor the counts change.
    ColumnInfo& AddColumnInfo();

    // Number of columns in the chain.
    std::size_t ChainLength() const { return columnStore_.size(); }

private:
    std::vector<std::unique_ptr<ColumnInfo>> columnStore_;  // owns the chain
};
