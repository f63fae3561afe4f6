// Work state of the transaction output and the exporters.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_state.h"

namespace output {
class TableExport;
}

// A row of the transaction list, for a later click: the transaction it came
// from (its number among the table's logged transactions) and, for a row of a
// rows event, the row's number within the event (-1 otherwise).
struct ListedRow {
    std::uint32_t sourceIndex = 0;
    std::int32_t rowIndex = -1;
};

struct OutputWork {
    // Number of the current export file of a table: 0 before each table of a
    // file save, one more at each roll-over to a new file. 32-bit, so a large
    // table never wraps back onto its first file.
    std::uint32_t m_exportFileNumber = 0;
    std::array<std::int32_t, 3> m_outputKind{};  // redo, binary, general
    std::int32_t m_rowDetail = 0;  // 1 while the row detail decodes one row

    // The export of the table being saved, and the row to write next.
    std::shared_ptr<output::TableExport> m_export;
    std::vector<std::string> m_exportRow;

    // The table the transaction list shows (kind -1: none; 3: the statements
    // of no table), and what each of its rows came from.
    int m_listedKind = -1;
    std::size_t m_listedIndex = 0;
    std::string m_listedDatabase;
    std::string m_listedTable;
    std::vector<ListedRow> m_listedRows;
    // The rows of the list's batches, kept from listing to listing so that
    // their texts keep their room (spare: rows the last batch did not fill).
    std::vector<StructQueryListAll> m_listBatchRows;
    std::vector<StructQueryListAll> m_listBatchSpare;
    // The position records a binary-log listing gathers before it writes
    // them, kept from listing to listing so that its room is made once.
    std::string m_positionRecords;
    // The position file's path, made once for the work folder and the logs'
    // base name it was made of; and the length this program last left the
    // file at (a listing writes it over from its start, and what lies past
    // its records is cut off), when known.
    std::string m_positionFileFolder;
    std::string m_positionFileBase;
    std::filesystem::path m_positionFilePath;
    bool m_positionFileLengthKnown = false;
    std::uint64_t m_positionFileLength = 0;
};
