// Builds .frm files laid out as MySQL 5.x writes them, for the exact cases the
// genuine files do not show: a header, the key section at 4096 with the
// default record after it, and the form section at 8192 with its screens of
// column names, field records, name area, ENUM/SET member lists and comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FrmField {
    std::string name;
    std::uint16_t length = 0;
    std::uint8_t low = 0;       // pack flags, low byte
    std::uint8_t high = 0;      // pack flags, high byte
    std::uint8_t unireg = 0;    // 15: auto-increment
    std::uint8_t interval = 0;  // 1-based member list number
    std::uint8_t type = 0;      // MySQL type code (17-byte layout)
    std::uint8_t charset = 8;
    std::uint16_t commentLength = 0;
};

struct FrmKeyPart {
    std::uint16_t field = 0;  // 1-based
    std::uint8_t high = 0;    // the column's high pack-flags byte
    std::uint16_t length = 0;
};
struct FrmKey {
    std::uint16_t flags = 0;
    std::vector<FrmKeyPart> parts;
};

class FrmBuilder {
  public:
    std::uint8_t version = 10;  // 7 and below: 11-byte field records
    std::vector<FrmField> fields;
    std::vector<std::vector<std::string>> intervals;
    std::string comments;
    std::vector<FrmKey> keys;
    std::vector<std::uint8_t> defaultRecord;
    std::uint16_t nullFields = 0;
    std::uint16_t options = 0;          // header offset 30 (bit 0: packed record)
    std::uint32_t formPosition = 8192;  // written at 67 (0 means "last 4096 block")
    std::size_t padTo = 0;              // the file's length at least

    std::vector<std::uint8_t> Build() const;
    // Offset of the default record in the built file.
    std::uint64_t DefaultRecordPosition() const;
};
