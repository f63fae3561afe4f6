// The reading of one MySQL 5.x .frm file, shared by the three definition
// readers (redo analysis, general log, binary log). It turns the file into
// column attributes (names, type names and codes, lengths, scales, sign and
// NULL texts, ENUM and SET members, comments and, when asked, defaults) and,
// when asked, the key parts of the key section.
//
// Layout as read (little-endian): a header with the format version at byte 2
// (7 and below: the old 11-byte field records), the key section at 4096 and
// the default record after it, and a form section whose screens carry the
// column names, followed by the field records, the names, the ENUM and SET
// member lists and the comments.
//
// The whole file is held in the engine's schema work while it is read, and
// every read is bounded by it: a damaged file yields the columns read before
// the damage and a description of what was wrong; a read past the end of the
// file yields zeros, never bytes outside the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "schema/table_info.h"

class CLogEngine;

// One column as the reading produces it.
struct FrmColumn {
    std::string name;
    std::uint8_t typeCode = 0;        // final type code
    std::uint8_t storedTypeCode = 0;  // as the field record stores it (17-byte layout)
    std::string typeName;
    std::uint16_t length = 0;      // after the character-set rule; precision for NEWDECIMAL
    std::uint16_t scale = 0;       // DECIMAL, NEWDECIMAL, FLOAT, DOUBLE
    std::uint8_t storageSize = 0;  // ENUM and SET bytes (1, 2, 3, 4, 8); 0 when none
    std::uint8_t packFlagsLow = 0;
    std::uint8_t packFlagsHigh = 0;
    std::int32_t autoIncrement = 0;
    std::int32_t nullable = 0;
    std::int32_t hasDefault = 0;
    std::string nullText;  // "NULL" or "NOT NULL"
    std::string signText;
    std::uint8_t characterSet = 0;  // low byte of the character-set number (17-byte layout)
    std::uint32_t storedLength = 0;       // the field length in bytes, before the character-set rule
    std::uint8_t bytesPerCharacter = 1;   // widest character of the column's character set
    std::uint8_t fractionDigits = 0;      // TIME2, DATETIME2, TIMESTAMP2: 0 to 6
    std::uint16_t commentLength = 0;
    std::string comment;
    std::vector<std::string> members;
    std::string defaultText;  // only when defaults were asked for
};

enum class FrmOutcome {
    NoPath,     // database "mysql", or no file of that name: nothing opened
    NotOpened,  // the file exists but cannot be opened or read
    NotTable,   // shorter than 8192 bytes, a view, or too large to hold
    Read,       // read (possibly with damage, see FrmTable::damage)
};

struct FrmTable {
    FrmOutcome outcome = FrmOutcome::NoPath;
    std::filesystem::path path;
    std::uint8_t version = 0;       // header byte 2
    bool elevenByteLayout = false;  // version 7 and below
    std::uint16_t fieldCount = 0;   // N of the form section
    std::uint16_t nullFieldCount = 0;
    std::vector<std::string> names;  // every name the screens hold, in order
    std::vector<FrmColumn> columns;
    std::vector<KeysInformation> keys;
    std::uint64_t definitionEnd = 0;  // end of the comments: what the file needs to hold
    bool stopped = false;             // the stop flag ended the reading
    std::string problem;              // why a file was not read as a table
    std::vector<std::string> damage;  // what was wrong in a file read as a table
};

struct FrmReadOptions {
    bool defaults = false;  // decode each column's default (redo path)
    bool keys = false;      // walk the key section
};

// Files larger than this are refused: a real .frm is a few tens of kilobytes.
inline constexpr std::uint64_t kMaxFrmFileSize = 64ull << 20;

// The .frm of database `database`, table `table` under the data folder: the
// folder and file named as they are, else in the server's file-name form,
// else ignoring letter case when `caseBlind` (a server that stored names in
// lower case). Nothing for the database "mysql" (compared with case), for
// names that are not plain path components, or when no such file exists.
std::optional<std::filesystem::path> FindFrmFile(const std::filesystem::path& dataFolder,
                                                 const std::string& database,
                                                 const std::string& table, bool caseBlind = true);

// Reads `path` through the engine's m_frmFile and defaults work state. The
// file is closed again and the bytes released before it returns.
FrmTable ReadFrmTable(CLogEngine& engine, const std::filesystem::path& path,
                      const FrmReadOptions& options);

// Writes what a reading found wrong to the log pane: a file that is not a
// table as a note, damage as a failure. `what` names the reader's purpose.
void ReportFrmReading(CLogEngine& engine, const FrmTable& table);
