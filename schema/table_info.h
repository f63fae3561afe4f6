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
    std::uint8_t columnNumber =
        0;                       // 1-based column of this key part (low byte of the field number)
    std::uint8_t partCount = 0;  // parts of the key this part belongs to
    std::string kind;  // "Primary Key", "Unique Key", "Key", "FULLTEXT Key", "Foreign Key"
    std::uint16_t partLength = 0;
    std::uint16_t fieldNumber =
        0;  // the whole 1-based field number (tables of 256 columns and more)
};

// One column of a table definition. Columns are owned by their TableInfo and
// linked in column order through `next`.
struct ColumnInfo {
    std::string name;
    std::vector<std::string> members;  // ENUM and SET members in declaration order
    std::string typeName;
    std::string nullText;  // "NULL"/"NOT NULL" from a .frm file; "null"/"not null" from the MySQL 8
                           // dictionary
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

// One logged undo record of a redo table, as the redo scanner keeps it in
// eight bytes: the redo log file (ib_logfile0 or ib_logfile1) and the file
// position of the log record's type byte, and the undo record's kind (11
// insert, 12 and 13 update, 14 delete mark). The table is the one whose list
// holds it.
class RedoRecordPlace {
  public:
    static constexpr std::uint64_t kMaxPosition = (std::uint64_t{1} << 48) - 1;

    RedoRecordPlace() = default;
    // `position` must not pass kMaxPosition.
    RedoRecordPlace(int file, std::uint64_t position, std::uint8_t kind)
        : bits_((position & kMaxPosition) | (std::uint64_t{file == 1 ? 1u : 0u} << 48) |
                (std::uint64_t{kind & 0x0Fu} << 56)) {}

    std::uint64_t Position() const { return bits_ & kMaxPosition; }
    int File() const { return static_cast<int>((bits_ >> 48) & 1); }
    // "0" or "1", as record ids and file names write the file.
    const char* FileNumber() const { return File() == 1 ? "1" : "0"; }
    std::uint8_t Kind() const { return static_cast<std::uint8_t>((bits_ >> 56) & 0x0F); }
    bool operator==(const RedoRecordPlace&) const = default;

  private:
    std::uint64_t bits_ = 0;
};
static_assert(sizeof(RedoRecordPlace) == 8);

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

    // The table's logged redo records, in log order.
    std::vector<RedoRecordPlace> redoRecords;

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
