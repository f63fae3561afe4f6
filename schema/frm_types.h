// Column types of a MySQL 5.x .frm file. A field record of the 17-byte layout
// carries MySQL's type code and a character-set (or geometry subtype) byte; a
// field record of the old 11-byte layout carries only its pack flags. These
// operations turn either into the type name the readers store ("int",
// "varchar", "enum", ...), the final type code the rest of the program uses
// (MySQL's codes, plus 161 to 174 for the binary string types and the
// geometry subtypes) and the sign text of numeric columns.
#pragma once

#include <cstdint>
#include <string>

class CLogEngine;

// Type codes of the binary string types and geometry subtypes.
enum : std::uint8_t {
    kTypeBinary = 161,
    kTypeVarbinary = 162,
    kTypeBlobBinary = 163,
    kTypeTinyBlobBinary = 164,
    kTypeMediumBlobBinary = 165,
    kTypeLongBlobBinary = 166,
    kTypeGeometry = 167,  // to 174 for the subtypes 0 to 7
};
// MySQL 5.7's JSON, held in the record as a LONGBLOB is.
inline constexpr std::uint8_t kFrmTypeJson = 245;
inline constexpr std::uint8_t kBinaryCharacterSet = 63;

// 17-byte layout: the name for MySQL type code `typeCode` with character-set
// (or geometry subtype) byte `charsetByte`. Replaces the code for the binary
// string types and the geometry subtypes; raises the engine's string-column
// count for every character or binary string column it names. An unknown code
// gives "" and stays as it was.
std::string TypeNameFromTypeCode(CLogEngine& engine, std::uint8_t& typeCode,
                                 std::uint8_t charsetByte);

// 11-byte layout: on entry `typeCode` is the low pack-flags byte (8 for an
// ENUM or SET column), `high` the high pack-flags byte; `typeCode` is
// replaced by the final code. A low byte of 0 is told apart by the table's
// MyISAM index: the .MYI beside the .frm open in the engine, whose byte 5 is
// non-zero for "varchar". A missing index gives "char".
std::string TypeNameFromPackFlags(CLogEngine& engine, std::uint8_t& typeCode, std::uint8_t high);

// "unsigned", "signed", "unsigned zerofill" or "" for a final type code and the
// sign input (the low pack-flags byte of the column).
std::string SignTextFromPackFlags(std::uint8_t typeCode, std::uint8_t signInput);
