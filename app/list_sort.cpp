#include "app/list_sort.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace quandrel {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint64_t Digits(std::string_view s) {
    std::uint64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) break;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

CellSortKey MakeCellSortKey(std::string_view cell) {
    CellSortKey key;
    if (std::all_of(cell.begin(), cell.end(), IsDigit)) {
        key.cellClass = 0;
        key.number = Digits(cell);
        return key;
    }
    if (cell.size() == 10 && cell[2] == '/' && cell[5] == '/') {
        bool digits = true;
        for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) digits = digits && IsDigit(cell[i]);
        if (digits) {
            key.cellClass = 1;
            key.number = Digits(cell.substr(6, 4)) * 10000 + Digits(cell.substr(3, 2)) * 100 +
                         Digits(cell.substr(0, 2));
            return key;
        }
    }
    key.cellClass = 2;
    const std::string text(cell);
    const std::size_t n = std::strxfrm(nullptr, text.c_str(), 0);
    key.text.resize(n + 1);
    std::strxfrm(key.text.data(), text.c_str(), n + 1);
    key.text.resize(n);
    return key;
}

int CompareSortKeys(const CellSortKey& a, const CellSortKey& b) {
    if (a.cellClass != b.cellClass) return a.cellClass < b.cellClass ? -1 : 1;
    if (a.cellClass != 2) return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    const int c = a.text.compare(b.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<std::uint32_t> SortedOrder(const std::vector<std::string_view>& cells, bool ascending) {
    return SortedOrder(
        cells.size(), [&cells](std::size_t i, std::string&) { return cells[i]; }, ascending);
}

std::vector<std::uint32_t> SortedOrder(
    std::size_t count, const std::function<std::string_view(std::size_t, std::string&)>& cellAt,
    bool ascending) {
    std::vector<CellSortKey> keys;
    keys.reserve(count);
    std::string scratch;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(MakeCellSortKey(cellAt(i, scratch)));
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const int c = CompareSortKeys(keys[x], keys[y]);
        return ascending ? c < 0 : c > 0;
    });
    return order;
}

}  // namespace quandrel
