// The sort order of the transaction list's columns. A cell is one of three
// classes: all decimal digits (the empty cell included), a day/month/year date
// "dd/mm/yyyy", or text. Cells sort by class first (numbers, then dates, then
// text), and within a class by value: numbers by their value, dates by year,
// month and day, text by the user's locale. This is a strict ordering over any
// mix of cells, so sorting a column of mixed cells is well defined; a column
// of one class sorts as numbers, dates or texts would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct CellSortKey {
    int cellClass = 2;  // 0 number, 1 date, 2 text
    std::uint64_t number = 0;  // saturating; for dates yyyymmdd
    std::string text;          // the locale's collation key, for text cells
};

[[nodiscard]] CellSortKey MakeCellSortKey(std::string_view cell);

// Negative, zero or positive.
[[nodiscard]] int CompareSortKeys(const CellSortKey& a, const CellSortKey& b);

// The order of `cells` (one per row) sorted ascending or descending; rows of
// equal keys keep their order.
[[nodiscard]] std::vector<std::uint32_t> SortedOrder(const std::vector<std::string_view>& cells,
                                                     bool ascending);
// The same for `count` cells given one at a time by `cellAt` (which may use
// its scratch text to hold the cell), so that a column's texts are never all
// made at once.
[[nodiscard]] std::vector<std::uint32_t> SortedOrder(
    std::size_t count, const std::function<std::string_view(std::size_t, std::string&)>& cellAt,
    bool ascending);

}  // namespace quandrel
