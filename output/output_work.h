// Work state of the transaction output and the exporters.
#pragma once

#include <array>
#include <cstdint>

struct OutputWork {
    // Number of the current export file of a table: 0 before each table of a
    // file save, one more at each roll-over to a new file. 32-bit, so a large
    // table never wraps back onto its first file.
    std::uint32_t m_exportFileNumber = 0;
    std::array<std::int32_t, 3> m_outputKind{};  // redo, binary, general
    std::int32_t m_rowDetail = 0;  // 1 while the row detail decodes one row
};
