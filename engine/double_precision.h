// Decoding of a stored DOUBLE's raw bit pattern, and the ordering of the
// MM/DD/YYYY dates of the save options' date range.
#pragma once

#include <cstdint>
#include <string_view>

class CDoublePrecision {
public:
    explicit CDoublePrecision(std::uint64_t pattern) : m_pattern(pattern) {}
    // Stores the IEEE 754 binary64 value of the pattern, exactly (zeros,
    // subnormals, infinities and NaNs included). Always returns 1.
    int ToDouble(double& out) const;

private:
    std::uint64_t m_pattern;
};

// Orders two dates written MM/DD/YYYY: -1 when a is earlier, 1 when later, 0 for
// the same day. Each field counts its leading digits only; a field without
// digits, or cut off by a short text, counts as 0.
int CompareDates(std::string_view a, std::string_view b);
