// Work records and stores of the statement interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A column definition recorded by the interpreter.
struct StructColumnInfoTable {
    std::string columnName;
    std::string typeText;
    std::int32_t attribute = 0;
    std::int32_t notListed = 0;  // 1 when the INSERT's column list leaves the column out
};

// One value of a row recorded by the interpreter.
struct StructColumnDataINfo {
    std::string keyText;
    std::string columnName;
    std::string valueText;  // "NULL" for a missing value
};

struct InterpreterWork {
    StructColumnInfoTable m_columnInfoWork;
    StructColumnDataINfo m_columnDataWork;
    std::vector<StructColumnInfoTable> m_columnStore;
    std::vector<StructColumnDataINfo> m_rowStore;
};
