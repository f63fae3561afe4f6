/*
 * Checks that a raw index page is a compact leaf, follows its record chain from infimum to
 * supremum, and decodes the bytes in front of each record into null flags and length entries.
 * CompactLeafProblem has to pass first, because the other two functions take the layout for
 * granted; each origin from CompactRecordOrigins then goes to ReadCompactHeader. No state is kept
 * between calls.
 */
#include "compact_page.h"

#include "redo/innodb_values.h"

namespace {

std::size_t Be16(const std::uint8_t* page, std::size_t at) {
    return static_cast<std::size_t>((page[at] << 8) | page[at + 1]);
}

constexpr std::size_t kInfimum = 99;
constexpr std::size_t kSupremum = 112;

bool HasLengthEntry(const tempColInfo& c) {
    const innodb::StoredKind k = innodb::KindOfTypeCode(c.typeCode, false);
    return k == innodb::StoredKind::kVarString || k == innodb::StoredKind::kTextBlob ||
           k == innodb::StoredKind::kSpatial || k == innodb::StoredKind::kJson ||
           (k == innodb::StoredKind::kChar && c.bytesPerCharacter > 1);
}

bool LongCapable(const tempColInfo& c) {
    const innodb::StoredKind k = innodb::KindOfTypeCode(c.typeCode, false);
    return k == innodb::StoredKind::kTextBlob || k == innodb::StoredKind::kSpatial ||
           k == innodb::StoredKind::kJson || c.storedLength > 255;
}

}  // namespace

std::string CompactLeafProblem(const std::uint8_t* page) {
    if (Be16(page, 24) != 17855) return "not an index page";
    if (Be16(page, 64) != 0) return "not a leaf page";
    if ((Be16(page, 42) & 0x8000) == 0) return "not in the compact format";
    return {};
}

std::vector<std::size_t> CompactRecordOrigins(const std::uint8_t* page) {
    std::vector<std::size_t> origins;
    // A link is relative to its record's own origin and wraps at the page size: 65486 at origin
    // 200 gives 65686 % 16384 = 150.
    std::size_t origin = (kInfimum + Be16(page, kInfimum - 2)) % kInnodbPageSize;
    // At most one record per 5 bytes of page: a damaged chain ends the walk.
    while (origin != kSupremum && origin > kSupremum && origins.size() < kInnodbPageSize / 5) {
        const bool deleted = (page[origin - 5] & 0x20) != 0;
        if (!deleted) origins.push_back(origin);
        origin = (origin + Be16(page, origin - 2)) % kInnodbPageSize;
    }
    return origins;
}

CompactHeader ReadCompactHeader(const std::uint8_t* page, std::size_t origin,
                                const std::vector<tempColInfo>& columns) {
    CompactHeader h;
    std::size_t nullable = 0;
    for (const tempColInfo& c : columns)
        if (c.nullText == "NULL") ++nullable;
    h.flags.assign(nullable + 8, 0);
    // Null bytes lie below the five header bytes and length entries below those, both growing
    // downwards: with 9 nullable columns and origin 200, the null bytes are 194 and 193 and p
    // starts at 192.
    std::size_t p = origin - 5 - (nullable + 7) / 8 - 1;
    for (const tempColInfo& c : columns) {
        if (c.nullText == "NULL") {
            const std::size_t i = static_cast<std::size_t>(c.nullIndex);
            h.flags[i] = (page[origin - 6 - i / 8] >> (i % 8)) & 1;
            if (h.flags[i]) continue;
        }
        if (!HasLengthEntry(c)) continue;
        const std::uint8_t b1 = page[p--];
        h.entries.push_back(b1);
        // Only a column that can exceed 255 bytes uses the high bit to announce a second byte; in
        // others 0x80 simply means 128.
        if ((b1 & 0x80) && LongCapable(c)) h.entries.push_back(page[p--]);
    }
    return h;
}
