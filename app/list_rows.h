// The cells of the transaction list, kept compactly: a table of a million
// transactions stays a small multiple of its statements' own size.
//
// Each row is one record in large text blocks: its image number, then each
// cell either as its bytes or, for the short texts that repeat from row to
// row (the type, the time, the verb, the table's name), as the number of one
// shared copy. A statement keeps its beginning up to its first literal (a
// quote or a digit: "INSERT INTO t (a, b) VALUES (", "DELETE FROM t WHERE
// id = "), which the statements of a table mostly repeat, as a shared copy
// too, and its rest as bytes. A row is found by its place in its block, four
// bytes a row; its block is the last one whose first row is at or before it.
// Cells read back exactly as they were added, whatever bytes they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quandrel {

class ListRowStore {
  public:
    // How a cell is kept.
    enum class Keep : std::uint8_t {
        kBytes,      // as its bytes
        kShared,     // a text that likely repeats in other rows: kept once, when short
        kStatement,  // a statement: its beginning kept once, its rest as bytes
    };
    // Appends a row of `cells`, kept as `keep` says (kBytes past its end).
    // Rows have at most 255 cells; more are dropped.
    void Add(std::uint8_t image, const std::vector<std::string_view>& cells,
             const std::vector<Keep>& keep);
    void Clear();

    [[nodiscard]] std::size_t Size() const { return offsets_.size(); }
    [[nodiscard]] std::uint8_t Image(std::size_t row) const;
    // The cell's text; empty past the row's cells. `scratch` holds it when it
    // is not kept in one piece; the view stays valid until Clear or the next
    // use of `scratch`.
    [[nodiscard]] std::string_view Cell(std::size_t row, std::size_t column,
                                        std::string& scratch) const;
    // Bytes held, for the benchmark.
    [[nodiscard]] std::size_t Bytes() const;

  private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
        std::size_t firstRow = 0;  // every block holds one row at least
    };
    // Room for the next row's `bytes`; `offset` is where it starts in its block.
    char* Reserve(std::size_t bytes, std::uint32_t& offset);
    // The first byte of a row (below Size()).
    [[nodiscard]] const char* RowData(std::size_t row) const;
    std::uint32_t SharedNumber(std::string_view text, std::size_t longest);

    std::vector<std::uint32_t> offsets_;  // per row: its place in its block
    std::vector<Block> blocks_;
    // The shared texts; a deque keeps each in place, so the map's keys stay
    // valid as it grows.
    std::deque<std::string> shared_;
    std::unordered_map<std::string_view, std::uint32_t> sharedIndex_;
    std::size_t sharedBytes_ = 0;
};

}  // namespace quandrel
