// tempColInfo: one column of the table being decoded, flattened from its
// definition (a ColumnInfo of a redo table, or a BinColumnInfo of a binary-log
// table) into a small value record. The decoders and row builders walk lists
// of these instead of the definitions: the engine's redo column list (key
// columns first) and binary-log column list (table order), both built by the
// key-column choice. Records are held by value and copied member by member.
#pragma once

#include <cstdint>
#include <string>

struct tempColInfo {
    std::string name;
    std::string typeName;  // "varchar", "int", ...; the decoders test the type by it
    std::string nullText;  // "NULL" for a nullable column ("NULL"/"NOT NULL" or "null"/"not null")
    std::string signText;  // the attribute text: "signed", "unsigned", "unsigned zerofill" or empty
    std::uint8_t typeCode = 0;      // in the numbering of the definition's source
    std::uint8_t characterSet = 0;  // the byte the definition keeps with the type code
    std::uint16_t length = 0;
    std::uint16_t spare16 = 0;    // never filled
    std::uint16_t scale = 0;      // digits after the point (decimals)
    std::int32_t nullIndex = 0;   // position among the table's nullable columns, from 0
    std::int32_t spareInt1 = 0;   // never filled
    std::int32_t spareInt2 = -1;  // never filled; starts at -1
    std::int32_t keyFlag = 0;     // 1 for a column of the row's key (the WHERE part)
    std::int32_t spareInt3 = 0;   // never filled
    // From the column's definition (see ColumnInfo): the most bytes a value
    // takes in a record, the character set's widest character, and the
    // fractional-second digits of a temporal column.
    std::uint32_t storedLength = 0;
    std::uint8_t bytesPerCharacter = 1;
    std::uint8_t fractionDigits = 0;
};
