// The binary-log table records: a table of the binary logs with its columns and
// its transactions, a column of the definition just read from a .frm file, and
// the tables a scan has met.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct BinColumnInfo {
    std::string name;
    std::vector<std::string> members;  // ENUM or SET members in declaration order
    std::string typeText;
    std::string nullText;  // "NULL"/"NOT NULL" (.frm) or "null"/"not null" (MySQL 8 dictionary)
    std::string attributeText;  // "unsigned" for an unsigned number column
    std::uint8_t typeCode = 0;
    std::uint16_t length = 0;
    std::uint16_t scale = 0;
    std::int32_t autoIncrement = 0;
    std::uint8_t flagByte = 0;
    // True for a column of the table's primary key: an UPDATE or DELETE rebuilt
    // from a row is keyed by these columns.
    bool primaryKey = false;
    BinColumnInfo* next = nullptr;  // not owned: the table owns its columns
};

struct KeptDefinitionRecords;

struct BinLogInfo {
    BinLogInfo() = default;
    BinLogInfo(const BinLogInfo&) = delete;
    BinLogInfo& operator=(const BinLogInfo&) = delete;

    std::string logFormat;  // "ROW" or "STATEMENT"
    std::string databaseName;
    std::string tableName;
    // Per transaction, parallel arrays.
    std::vector<std::string> timeTexts;
    std::vector<std::uint64_t> positions;
    // Rows events: where their table map starts (0: not known, found by a walk).
    std::vector<std::uint64_t> tableMapPositions;
    std::vector<std::int32_t> sizes;
    std::vector<std::string> logFilePaths;

    std::vector<BinColumnInfo*> columns;  // definition order; the same objects as the chain
    BinColumnInfo* firstColumn = nullptr;
    BinColumnInfo* lastColumn = nullptr;
    std::uint8_t listedFlag = 0;
    // The records of the table's definition file as loading its columns read
    // them, for the first walk of the table to take instead of reading the
    // file again (null when the file was too large to keep).
    std::shared_ptr<KeptDefinitionRecords> keptRecords;

    // Links a new empty column after the last one and returns it; the caller
    // fills it and adds it to `columns`.
    BinColumnInfo& AppendColumn() {
        BinColumnInfo* column = nullptr;
        if (columnsUsed_ < columnStore_.size()) {
            // One kept by ClearColumns, emptied; its texts keep their room.
            column = columnStore_[columnsUsed_].get();
            column->name.clear();
            column->members.clear();
            column->typeText.clear();
            column->nullText.clear();
            column->attributeText.clear();
            column->typeCode = 0;
            column->length = 0;
            column->scale = 0;
            column->autoIncrement = 0;
            column->flagByte = 0;
            column->primaryKey = false;
            column->next = nullptr;
        } else {
            columnStore_.push_back(std::make_unique<BinColumnInfo>());
            column = columnStore_.back().get();
        }
        ++columnsUsed_;
        if (firstColumn == nullptr) {
            firstColumn = column;
        } else {
            lastColumn->next = column;
        }
        lastColumn = column;
        return *column;
    }

    // Empties the column list. The columns are kept for AppendColumn to hand
    // out again, so that a record refilled for table after table does not
    // make and free every column's texts each time.
    void ClearColumns() {
        columns.clear();
        firstColumn = lastColumn = nullptr;
        columnsUsed_ = 0;
    }

  private:
    std::vector<std::unique_ptr<BinColumnInfo>> columnStore_;
    std::size_t columnsUsed_ = 0;  // of columnStore_, in the list
};

struct tempBinColumnInfo {
    std::string name;
    std::vector<std::string> members;
    std::string typeText;
    std::string nullText;
    std::string attributeText;  // "signed", "unsigned", "unsigned zerofill"
    std::uint8_t typeCode = 0;
    std::int32_t ordinal = 0;
    std::uint16_t length = 0;
    std::uint16_t scale = 0;
    std::int32_t autoIncrement = 0;
    std::uint8_t characterSet = 0;
    std::string extraText;
    std::uint8_t definitionFlags = 0;  // top bit: the column may be NULL
    std::string defaultValue;
};

// A table the scan has met: its CREATE TABLE, or the first event that names it.
struct DefinitionColumn {
    std::string name;
    std::vector<std::string> members;
    std::string typeText;
    std::string nullText;
    std::string attributeText;
    std::uint8_t typeCode = 0;
    std::uint16_t length = 0;
    std::uint16_t scale = 0;
    std::int32_t autoIncrement = 0;
    bool primaryKey = false;
};

struct StructBinTableInfo {
    std::string databaseName;
    std::string tableName;
    bool created = false;         // its CREATE TABLE was recorded in this scan
    bool columnsWritten = false;  // a record with its columns is in its definition file
    std::size_t buffer = static_cast<std::size_t>(-1);  // its records not yet written
    bool headHanded = false;  // the definition files' appender knows its records' table part
    // ... and that of its ALTER TABLE records, made of these columns (null: none).
    bool alterHeadHanded = false;
    std::shared_ptr<const std::vector<DefinitionColumn>> alterHeadColumns;
    // MySQL 8: the dictionary was read for it, and holds it (its records then
    // carry the dictionary's columns).
    bool dictionaryChecked = false;
    bool inDictionary = false;
    // The definition the logged statements built (its CREATE TABLE, then
    // every ALTER TABLE followed), while they build one. Never changed where
    // it lies: tables created by one statement text share it, and an ALTER
    // makes a new one.
    bool loggedDefinition = false;
    std::shared_ptr<const std::vector<DefinitionColumn>> loggedColumns;
};
