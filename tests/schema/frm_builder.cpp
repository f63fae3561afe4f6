/*
 * Assembles a synthetic .frm image in memory and returns its bytes. Build fills the header, keys
 * and default record inside a zeroed 8192-byte buffer, then appends the form section piece by
 * piece in file order. The key length in the header comes from DefaultRecordPosition, so that
 * arithmetic must match the key loop in Build. Numbers wider than a byte are stored low byte
 * first.
 */
#include "frm_builder.h"

namespace {
// Grows the buffer with zeros when needed and drops bits above 16: 0x12345 is stored as 45 23.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
}  // namespace

// Adds a 6-byte section header, 4 or 8 bytes per key and 9 per part. One two-part key at version
// 10 gives 6 + 8 + 18 = 32, so 4128.
std::uint64_t FrmBuilder::DefaultRecordPosition() const {
    std::size_t keyBytes = 6;
    for (const auto& k : keys) keyBytes += (version <= 7 ? 4 : 8) + 9 * k.parts.size();
    return 4096 + keyBytes;
}

std::vector<std::uint8_t> FrmBuilder::Build() const {
    std::vector<std::uint8_t> b(8192, 0);
    const bool eleven = version <= 7;
    b[0] = 0xFE;
    b[1] = 0x01;
    b[2] = version;
    b[3] = 9;
    Put16(b, 6, 4096);
    Put16(b, 16, static_cast<std::uint32_t>(defaultRecord.size()));
    Put16(b, 30, options);
    const std::uint32_t keyInfoLength = static_cast<std::uint32_t>(DefaultRecordPosition() - 4096);
    if (eleven) {
        Put16(b, 14, keyInfoLength);
    } else {
        Put16(b, 14, keyInfoLength);
        Put32(b, 47, keyInfoLength);
    }
    // Only the stored number changes: the form section is built at 8192 whatever formPosition
    // says.
    Put32(b, 67, formPosition);

    // Key section.
    std::size_t parts = 0;
    for (const auto& k : keys) parts += k.parts.size();
    b[4096] = static_cast<std::uint8_t>(keys.size());
    b[4097] = static_cast<std::uint8_t>(parts);
    std::size_t at = 4102;
    for (const auto& k : keys) {
        if (eleven) {
            b[at] = static_cast<std::uint8_t>(k.flags);
            b[at + 3] = static_cast<std::uint8_t>(k.parts.size());
            at += 4;
        } else {
            Put16(b, at, k.flags);
            b[at + 4] = static_cast<std::uint8_t>(k.parts.size());
            at += 8;
        }
        for (const auto& p : k.parts) {
            Put16(b, at, p.field);
            b[at + 6] = p.high;
            Put16(b, at + 7, p.length);
            at += 9;
        }
    }
    // Here at equals DefaultRecordPosition(). The checked access throws when the record does not
    // fit before 8192.
    for (std::size_t i = 0; i < defaultRecord.size(); ++i) b.at(at + i) = defaultRecord[i];

    // Form section at 8192.
    const std::size_t f = 8192;
    b.resize(f + 288, 0);
    Put16(b, f + 258, static_cast<std::uint32_t>(fields.size()));
    std::string nameArea = "\xff";
    // Columns a and b give FF a FF b FF 00, and the closing zero counts in the stored length.
    for (const auto& fl : fields) nameArea += fl.name + "\xff";
    nameArea += '\0';
    std::string lists;
    for (const auto& list : intervals) {
        lists += '\xff';
        // An empty member leaves two FF bytes side by side, so the members after it keep their
        // numbers.
        for (const auto& m : list) lists += m + "\xff";
        lists += '\0';
    }
    Put16(b, f + 268, static_cast<std::uint32_t>(nameArea.size()));
    Put16(b, f + 274, static_cast<std::uint32_t>(lists.size()));
    Put16(b, f + 282, nullFields);
    Put16(b, f + 284, static_cast<std::uint32_t>(comments.size()));
    // Screens of 19 names.
    for (std::size_t first = 0; first < fields.size(); first += 19) {
        const std::size_t start = b.size();
        b.resize(start + 48, 0);
        for (std::size_t i = first; i < fields.size() && i < first + 19; ++i) {
            b.push_back(0);
            b.push_back(0);
            // The stored length counts the closing zero: a column named id gets 3.
            b.push_back(static_cast<std::uint8_t>(fields[i].name.size() + 1));
            b.insert(b.end(), fields[i].name.begin(), fields[i].name.end());
            b.push_back(0);
        }
        // Written last, because the length covers the 48-byte head and the names just appended.
        Put16(b, start, static_cast<std::uint32_t>(b.size() - start));
    }
    for (const auto& fl : fields) {
        const std::size_t r = b.size();
        // The 11-byte record has no place for type, charset or comment length, so those values are
        // dropped.
        b.resize(r + (eleven ? 11 : 17), 0);
        if (eleven) {
            b[r + 3] = static_cast<std::uint8_t>(fl.length);
            b[r + 6] = fl.low;
            b[r + 7] = fl.high;
            b[r + 8] = fl.unireg;
            b[r + 10] = fl.interval;
        } else {
            Put16(b, r + 3, fl.length);
            b[r + 8] = fl.low;
            b[r + 9] = fl.high;
            b[r + 10] = fl.unireg;
            b[r + 12] = fl.interval;
            b[r + 13] = fl.type;
            b[r + 14] = fl.charset;
            Put16(b, r + 15, fl.commentLength);
        }
    }
    b.insert(b.end(), nameArea.begin(), nameArea.end());
    b.insert(b.end(), lists.begin(), lists.end());
    b.insert(b.end(), comments.begin(), comments.end());
    if (b.size() < padTo) b.resize(padTo, 0);
    return b;
}
