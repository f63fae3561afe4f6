// The program's own writer of Excel 97-2003 workbooks: BIFF8 records in a
// compound file. It writes what the exports need and nothing more: one
// worksheet "Sheet1", text cells, a bold header row (Arial 10 pt, weight 700)
// and column widths. The whole workbook is built in memory and written by
// Save.
//
// Limits of the format, kept here rather than by a corrupt file: a sheet has
// 256 columns and 65536 rows (a cell outside them is not written and is
// counted in DroppedCells); a cell holds at most 32767 characters (a longer
// text is cut there and counted in CutCells).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class XlsWorkbook {
  public:
    static constexpr std::uint32_t kMaxRows = 65536;
    static constexpr std::uint32_t kMaxColumns = 256;
    static constexpr std::size_t kMaxCellChars = 32767;

    // Starts an empty workbook, discarding what was there.
    void Reset();
    // A header cell: bold text, and the column's width set to `width` (in
    // 1/256 of a character).
    void SetHeaderCell(std::uint32_t row, std::uint32_t column, std::string_view text,
                       std::uint16_t width = 5000);
    // A plain text cell. Text is UTF-8 (Windows-1252 when it is not valid UTF-8).
    void SetText(std::uint32_t row, std::uint32_t column, std::string_view text);

    std::size_t CutCells() const { return cut_; }
    std::size_t DroppedCells() const { return dropped_; }
    bool Empty() const { return cells_.empty(); }

    // Writes the workbook to `path`, replacing a file of that name. False with
    // the system's reason in `error` when the file cannot be written.
    [[nodiscard]] bool Save(const std::filesystem::path& path, std::string& error) const;

    // The workbook as the bytes of a file, for Save and for tests.
    std::string Build() const;

  private:
    struct Cell {
        std::uint32_t row;
        std::uint16_t column;
        bool bold;
        std::uint32_t sst;  // index into strings_
    };
    std::uint32_t AddString(std::string_view text);

    std::vector<Cell> cells_;
    std::vector<std::string> strings_;  // UTF-16LE
    std::vector<std::pair<std::uint16_t, std::uint16_t>> widths_;  // column, width
    std::size_t cut_ = 0;
    std::size_t dropped_ = 0;
};

}  // namespace platform
