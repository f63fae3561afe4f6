// What a BIT column keeps of a value: its bits, as bytes high byte first, so a
// number and the bit literal of the same value are stored alike.
#include <gtest/gtest.h>

#include "statements/sql_values.h"

namespace {

TEST(SqlValues, ABitColumnKeepsTheBitsOfNumbersAndLiterals) {
    const sql::ColumnType bit = sql::ParseColumnType("bit", "10");
    struct Case {
        const char* what;
        sql::Value value;
        std::string stored;
    };
    const Case cases[] = {
        {"5", sql::Value::MakeInteger(5), std::string("\x05", 1)},
        {"682", sql::Value::MakeInteger(682), std::string("\x02\xAA", 2)},
        {"0", sql::Value::MakeInteger(0), std::string(1, '\0')},
        {"2.5", sql::Value::MakeExact(25, 1), std::string("\x03", 1)},
        {"b'1010101010'", sql::Value::MakeString(std::string("\x02\xAA", 2), true),
         std::string("\x02\xAA", 2)},
        {"'A'", sql::Value::MakeString("A"), "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sql::StoreValue(bit, c.value), c.stored);
    }
}

}  // namespace
