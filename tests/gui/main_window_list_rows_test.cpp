// The transaction list's compact rows give back every cell as it was added:
// texts kept once, statements whose beginning is kept once, bytes of any
// kind, a row larger than a block, and texts past the limits of what is kept
// once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/list_rows.h"

namespace {

using quandrel::ListRowStore;
using Keep = ListRowStore::Keep;

TEST(ListRowStore, EveryCellReadsBackAsItWasAdded) {
    const std::vector<Keep> keep = {Keep::kShared, Keep::kShared, Keep::kStatement, Keep::kBytes};
    std::vector<std::vector<std::string>> rows = {
        {"Insert", "2024-06-01 10:00:00", "INSERT INTO orders (a, b) VALUES ('x', 1)", "0"},
        {"Insert", "2024-06-01 10:00:00", "INSERT INTO orders (a, b) VALUES ('y', 2)", "1"},
        {"Delete", "2024-06-01 10:00:01", "DELETE FROM orders WHERE id = 5", "2"},
        {"Create", "", "CREATE TABLE orders (a text, b int)", ""},  // no literal: all beginning
        {"Update", "t", "UPDATE t SET a = 1", "x"},  // a beginning too short to share
        {"", "", "", ""},
        {"Insert", std::string("a\0b", 3), std::string("INSERT INTO \0 VALUES ('\xff\xfe')", 27),
         "7"},
        {"Insert", std::string(65, 't'), "insert into `caf\xc3\xa9` values ('\xc3\xa9')", "8"},
        {"Insert", "x", "INSERT INTO big VALUES ('" + std::string(3 << 20, 'v') + "')", "9"},
        {"Insert", "x", std::string(300, 'S') + "'tail'", "10"},  // a beginning past the longest
    };
    // Times that never repeat, past the count of texts kept once.
    for (int i = 0; i < 70000; ++i)
        rows.push_back(
            {"Insert", "2024-06-01 " + std::to_string(i),
             "INSERT INTO t" + std::to_string(i % 3) + " VALUES (" + std::to_string(i) + ")",
             std::to_string(i)});
    ListRowStore store;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string_view> cells(rows[r].begin(), rows[r].end());
        store.Add(static_cast<std::uint8_t>(r % 9), cells, keep);
    }
    ASSERT_EQ(store.Size(), rows.size());
    std::string scratch;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(store.Image(r), r % 9);
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            ASSERT_EQ(store.Cell(r, c, scratch), rows[r][c]);
        EXPECT_EQ(store.Cell(r, rows[r].size(), scratch), "");
    }
    EXPECT_EQ(store.Cell(rows.size(), 0, scratch), "");
    // Less than the cells as strings of their own would take, even with
    // every time different.
    std::size_t strings = 0;
    for (const auto& row : rows) {
        strings += sizeof(std::vector<std::string>) + row.size() * sizeof(std::string);
        for (const auto& cell : row) strings += cell.size() > 15 ? cell.size() + 1 : 0;
    }
    EXPECT_LT(store.Bytes(), strings);
    store.Clear();
    EXPECT_EQ(store.Size(), 0u);
}

}  // namespace
