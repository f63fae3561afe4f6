// The single-row INSERT built from typed cells: written at once into room for
// its longest form, it reads the same as the literals written piece by piece.
#include <gtest/gtest.h>

#include "output/output_cell.h"
#include "output/output_rows.h"

namespace {

using output::CellKind;
using output::OutputCell;

output::OutputTable Table(std::size_t columns) {
    output::OutputTable table;
    table.tableName = "t`x";
    for (std::size_t i = 0; i < columns; ++i) table.columnNames.push_back("c" + std::to_string(i));
    output::MakeInsertHead(table);
    return table;
}

TEST(RowInsert, ReadsAsTheLiteralsOfItsCells) {
    std::vector<OutputCell> cells = {
        {CellKind::kNumber, "-12.50"},
        {CellKind::kNumber, ""},
        {CellKind::kNull, ""},
        {CellKind::kTemporal, "'2024-02-29 10:11:12'"},
        {CellKind::kTemporal, "10:11"},
        {CellKind::kText, ""},
        {CellKind::kText, "plain text of more than eight bytes"},
        {CellKind::kBinary, ""},
        {CellKind::kBinary, std::string("\x00\xFF\x10", 3)},
        {CellKind::kText, "caf\xC3\xA9 \xE5\x95\x86\xE5\x93\x81"},
        {CellKind::kText, "more than eight ASCII bytes, then \xE5\x95\x86\xE5\x93\x81"},
    };
    // Every escaped byte at the start, at the end and on both sides of an
    // eight- and a sixteen-byte piece.
    for (const std::string& escaped : {std::string("'"), std::string("\\"), std::string(1, '\0'),
                                       std::string("\n"), std::string("\r"), std::string("\x1a")})
        for (const std::size_t at : {0u, 7u, 8u, 15u, 16u, 23u, 31u, 32u})
            cells.push_back({CellKind::kText, std::string(at, 'a') + escaped + "bcdefghij"});
    const output::OutputTable table = Table(cells.size());
    output::OutputRow row{cells};

    std::string pieces = table.insertHead;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) pieces += " , ";
        pieces += output::CellLiteral(cells[i]);
    }
    pieces += " ) ";
    EXPECT_EQ(output::BuildRowInsert(table, row), pieces);
    // Appended after what the string held.
    std::string kept = "kept";
    output::AppendRowInsert(kept, table, row);
    EXPECT_EQ(kept, "kept" + pieces);
    EXPECT_NE(pieces.find("-12.50 , NULL , NULL , '2024-02-29 10:11:12' , '10:11' , '' , "),
              std::string::npos);
    EXPECT_NE(pieces.find("'' , X'00FF10' , "), std::string::npos);
    EXPECT_NE(pieces.find("'aaaaaaa''bcdefghij'"), std::string::npos);
    EXPECT_NE(pieces.find("'aaaaaaaa\\\\bcdefghij'"), std::string::npos);
    EXPECT_NE(pieces.find("'\\0bcdefghij'"), std::string::npos);
    EXPECT_NE(pieces.find("'\\nbcdefghij'"), std::string::npos);
}

TEST(RowInsert, TextThatIsNotUtf8IsWrittenAsWindows1252) {
    const output::OutputTable table = Table(2);
    const output::OutputRow row{{{CellKind::kNumber, "1"}, {CellKind::kText, "caf\xE9 'x'"}}};
    EXPECT_EQ(output::BuildRowInsert(table, row),
              "insert into `t``x`( `c0` , `c1` )  values  ( 1 , 'caf\xC3\xA9 ''x''' ) ");

    // A byte that is not UTF-8 found only while the text is written (inside or
    // beside an eight-byte word, after valid text and escapes), in a text or
    // an unquoted date: the whole INSERT is the literals written piece by piece, after
    // what the string held. The text starts with UTF-8 or with ASCII only, and
    // the bad byte is a lone one or a character cut short at the text's end.
    for (const std::string start : {"\xE5\x95\x86 it's ", "it's "})
        for (const std::string bad : {"\xE9"
                                      "bcdefghij\\",
                                      "bcdefghij\\\xE5\x95"})
            for (const std::size_t at : {0u, 7u, 8u, 9u, 16u, 30u})
                for (const CellKind kind : {CellKind::kText, CellKind::kTemporal}) {
                    const std::string text = start + std::string(at, 'a') + bad;
                    const std::vector<OutputCell> cells = {
                        {CellKind::kText, "valid text, long enough"},
                        {kind, text},
                        {CellKind::kNumber, "7"}};
                    std::string pieces = "kept" + Table(3).insertHead;
                    for (std::size_t i = 0; i < cells.size(); ++i) {
                        if (i > 0) pieces += " , ";
                        pieces += output::CellLiteral(cells[i]);
                    }
                    pieces += " ) ";
                    std::string kept = "kept";
                    output::AppendRowInsert(kept, Table(3), output::OutputRow{cells});
                    EXPECT_EQ(kept, pieces) << at;
                    // Written as Windows-1252: \xE9 as \xC3\xA9, \xE5 as \xC3\xA5.
                    EXPECT_NE(kept.find(bad[0] == '\xE9' ? "\xC3\xA9" : "\xC3\xA5"),
                              std::string::npos)
                        << at;
                }
}

}  // namespace
