#include "engine/double_precision.h"

#include <bit>

int CDoublePrecision::ToDouble(double& out) const {
    // The pattern is the value's own binary64 encoding; reinterpreting the bits
    // is exact where a computation from sign, exponent and fraction could round.
    out = std::bit_cast<double>(m_pattern);
    return 1;
}

namespace {

int DateField(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count && i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

int CompareDates(std::string_view a, std::string_view b) {
    const int fields[3][2] = {{6, 4}, {0, 2}, {3, 2}};  // year, month, day
    for (const auto& f : fields) {
        int x = DateField(a, f[0], f[1]);
        int y = DateField(b, f[0], f[1]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}
