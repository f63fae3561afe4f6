// Test-side reading of InnoDB index pages in the compact record format, as a
// second, independent reading of the record headers: the records of a leaf
// page in key order, and each record's null bits and length entries laid out
// as the redo decoders hand them to the value formatters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "redo/temp_col_info.h"

inline constexpr std::size_t kInnodbPageSize = 16384;

struct CompactHeader {
    std::vector<std::uint8_t> entries;  // length entries in the order the columns take them
    std::vector<std::uint8_t> flags;    // one per nullable column (by nullIndex), 1 for NULL
};

// Why `page` is not a compact leaf page of an index, or empty when it is.
std::string CompactLeafProblem(const std::uint8_t* page);
// The origins of the page's user records in key order (delete-marked ones left out).
std::vector<std::size_t> CompactRecordOrigins(const std::uint8_t* page);
// The header of the record at `origin`; `columns` in the index's field order.
CompactHeader ReadCompactHeader(const std::uint8_t* page, std::size_t origin,
                                const std::vector<tempColInfo>& columns);
