// The two redo value formatters: one column value of a row that the redo log
// records, read at the engine's log cursor and turned into the text that the
// program lists, shows and saves. FormatColumnValue serves the rows of
// inserted records, FormatRedoValue the records of the update path; they
// differ only where the update path keeps lists of its own (stored keys,
// length entries, pre-read texts) and in a few rules of the string kinds.
//
// The caller places the cursor on the value's first byte and prepares the
// record's state (null flags in the engine's m_columnFlags, stored keys,
// length entries, updated-column bookkeeping); the formatter leaves the cursor
// on the first byte after the value. What a value takes is decided by how
// InnoDB stores it, never by the text it makes:
// - every column with a stored form consumes exactly its stored bytes, also
//   the types without a text form of their own (JSON, geometry, the old
//   DECIMAL), whose bytes are shown as hex or as they stand;
// - packed temporals consume their fractional-second bytes and show them;
// - VARCHAR takes a two-byte length only when its column can hold more than
//   255 bytes; TEXT, BLOB, JSON and geometry whenever the first byte says so;
//   CHAR has a length entry only in a character set wider than one byte;
// - a value stored off-page consumes its local bytes and is shown as the
//   large-data text, never as its 20-byte reference;
// - a value whose bytes would run past the record (see
//   RedoValueState::recordBytesLeft) is not read: the cursor stays, the text
//   is empty and lastStatus says so.
// Texts: numbers bare, dates and times in apostrophes, TIMESTAMP in UTC;
// character data shown by its column's character set; binary data as text
// when printable, else as hex. While a save runs, ENUM and SET texts are SQL
// string literals (escaped); in a save into a server, string and binary values
// travel as binary parameters of the command (their raw bytes) and their text
// is "?", an empty value "''".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "redo/temp_col_info.h"

class CLogEngine;
namespace platform {
class OdbcCommand;
}

// The text that stands for a value kept off the record's page.
inline constexpr const char* kLargeDataText =
    "Large data of Blob or Tinyblob or Mediumblob or Longblob";

// One column value to format: the column's descriptor and its position.
struct ColumnValueRequest {
    std::string columnName;
    std::string typeText;
    std::uint8_t typeCode = 0;
    std::uint16_t length = 0;    // declared: digits for DECIMAL, bits for BIT, bytes for ENUM/SET
    std::uint16_t decimals = 0;  // DECIMAL scale, DOUBLE decimals
    std::int32_t nullIndex = 0;  // the column's byte in the engine's null flags
    std::string nullText;        // "NULL" (any case) for a nullable column
    std::string attributeText;   // "unsigned...", "signed" or empty
    std::int32_t keyFlag = 0;
    std::int32_t columnNumber = 0;  // position in the record's field order
    std::uint8_t characterSet = 0;
    std::uint32_t storedLength = 0;  // most bytes of a value; 0 when not known
    std::uint8_t bytesPerCharacter = 1;
    std::uint8_t fractionDigits = 0;
};

// The request for column `columnNumber` described by `column`.
ColumnValueRequest MakeColumnValueRequest(const tempColInfo& column, std::int32_t columnNumber);

// What became of the last value formatted.
enum class RedoValueStatus : std::uint8_t {
    kRead,            // read at the cursor
    kNull,            // NULL: nothing read
    kTaken,           // a stored key value, or a pre-read or update text: nothing read
    kOffPage,         // stored off the page: local bytes consumed, large-data text
    kRunsPastRecord,  // its bytes would run past the record: not read
    kUnknownType,     // a type code no definition gives: nothing read
};

// The lists that each formatter keeps for itself: FormatColumnValue reads the
// insert path's, FormatRedoValue the update path's.
struct RedoValueLists {
    // Key values of the record as the undo record stored them: raw bytes in
    // key order, numbers and strings alike (a key is its bytes).
    std::vector<std::string> storedKeys;
    std::size_t storedKeyPosition = 0;
    std::vector<std::string> storedKeyTexts;  // keys of the string kinds, in key order
    std::size_t storedKeyTextPosition = 0;
    // The record's variable-length header, one byte per element, in the order
    // the columns take them.
    std::vector<std::uint8_t> lengthEntries;
    std::int32_t lengthEntryIndex = 0;
    std::int32_t lengthEntriesRemaining = 0;
    std::vector<std::string> preReadTexts;
};

// The state both formatters share with the record decoders. The decoders set
// it up per record; the formatters move its positions and counts.
struct RedoValueState {
    RedoValueLists insertPath;
    RedoValueLists updatePath;

    std::int32_t storedKeyCount = 0;  // non-zero: this column's value is a stored key
    std::string lastStoredKey;        // the key taken last

    std::vector<std::uint8_t> consumedLengths;
    std::vector<std::uint8_t> recordedLengthEntries;  // update path: the row's earlier entries
    std::int32_t bigColumnCount = 0;
    std::int32_t preReadFlag = 0;
    std::uint8_t keptRecordByte = 0;
    std::int32_t viewReRead = 0;
    std::int32_t viewTransactionIndex = 0;

    // Updated-column bookkeeping of a record of the update path.
    std::vector<std::int32_t> updatedColumnNumbers;
    std::size_t updatedColumnPosition = 0;
    std::size_t updateTextPosition = 0;
    std::int32_t updatedColumnsRemaining = 0;
    std::int32_t currentUpdatedColumn = -1;
    std::int32_t updateReRead = 0;
    // The new values of the columns the update sets, in the update's order:
    // raw bytes of each value as FormatRedoValue read it (lastBytes).
    std::vector<std::string> updateValues;
    std::int32_t updateValuesRemaining = 0;
    std::int32_t emptyValueFlag = 0;

    // The row is an inserted row: in a listing or a file export its BLOB and
    // BINARY values show as "<Blob Data>" and "<Binary Data>".
    bool insertedRow = false;
    // The command of a save into a server; string values are attached to it
    // as parameters. Null when no save into a server runs.
    platform::OdbcCommand* command = nullptr;
    // Data bytes the record still holds from the cursor on; negative when the
    // caller sets no bound. Every value read is taken from it.
    std::int64_t recordBytesLeft = -1;

    // The last value formatted: its status and its raw stored bytes (the
    // bytes of a string value, a stored key's bytes when one was taken).
    RedoValueStatus lastStatus = RedoValueStatus::kRead;
    std::string lastBytes;
};

// Formats one column value of an inserted row's record at the engine's cursor.
std::string FormatColumnValue(CLogEngine& engine, RedoValueState& state,
                              const ColumnValueRequest& request);
// Formats one column value of a record of the update path.
std::string FormatRedoValue(CLogEngine& engine, RedoValueState& state,
                            const ColumnValueRequest& request);
