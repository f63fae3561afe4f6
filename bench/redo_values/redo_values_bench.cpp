// Formats every value of a redo log made of one row repeated: INT key,
// DATETIME(6), DECIMAL(12,2), a utf8 VARCHAR, a cp1251 CHAR and a TEXT of
// 300 bytes (two-byte length), rows running across block ends. Reports rows
// and megabytes a second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "redo/redo_value_format.h"
#include "schema/table_info.h"

namespace {

// The type text doubles as the column name. Every column is NOT NULL, which is why the row built
// in main carries no null bits.
ColumnValueRequest Column(std::uint8_t code, const char* type, std::uint16_t length,
                          std::uint8_t charset, std::uint32_t stored, std::uint8_t width) {
    ColumnValueRequest r;
    r.columnName = type;
    r.typeText = type;
    r.typeCode = code;
    r.length = length;
    r.nullText = "NOT NULL";
    r.characterSet = charset;
    r.storedLength = stored;
    r.bytesPerCharacter = width;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp/quandrel-redo-values";
    const long megabytes = argc > 2 ? std::atol(argv[2]) : 64;
    std::filesystem::create_directories(folder);

    // The order must match the order of the bytes in `row`, since FormatColumnValue gets no offset
    // and the values are taken one after another.
    std::vector<ColumnValueRequest> columns = {
        Column(3, "int", 11, 8, 4, 1),       Column(18, "datetime", 26, 8, 8, 1),
        Column(246, "decimal", 12, 8, 0, 1), Column(15, "varchar", 100, 33, 300, 3),
        Column(254, "char", 16, 50, 16, 1),  Column(252, "text", 65535, 33, 65535, 3),
    };
    // The fraction digits account for three of the DATETIME's 8 bytes; the other five hold the
    // date and time.
    columns[1].fractionDigits = 6;
    columns[2].decimals = 2;
    std::string row;
    // Lengths are given explicitly because the literals hold zero bytes, at which a plain
    // conversion from a C string would stop.
    row += std::string("\x80\x00\x00\x2A", 4);
    row += std::string("\x99\xAF\x1E\xC7\xAD\x01\xE2\x40", 8);
    row += std::string("\x80\x00\x7B\x1B\x3A\x2D", 6);
    std::string varchar;
    // Twenty two-byte characters make 40 bytes, the first entry in `entries`.
    for (int i = 0; i < 20; ++i) varchar += "\xD0\x96";
    row += varchar;
    // Four cp1251 bytes, a space and 11 letters fill the CHAR's 16 bytes. The space also ends the
    // last hex escape, which would otherwise swallow the letters a to f.
    row += "\xC6\xE0\xED\xF0 abcdefghijk";
    row += std::string(300, 't');
    // 40 is the VARCHAR's length. The TEXT's takes two bytes: 0x81 marks a two-byte length and
    // gives 1 as its high part, so 1 * 256 + 0x2C = 300.
    const std::vector<std::uint8_t> entries = {40, 0x81, 0x2C};

    // The log: header, then blocks of 496 data bytes filled with rows.
    const std::size_t blocks = static_cast<std::size_t>(megabytes) * 1024 * 1024 / 512;
    {
        std::ofstream out(folder / "ib_logfile0", std::ios::binary | std::ios::trunc);
        std::string header(2048, '\0');
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::size_t at = 0;
        // `at` runs on from block to block, so a row of 374 bytes continues in the next block's
        // data bytes. The 12 bytes before the data and the 4 after it stay zero.
        std::string block(512, '\0');
        for (std::size_t b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < 496; ++i, ++at) block[12 + i] = row[at % row.size()];
            out.write(block.data(), 512);
        }
    }
    // A second log file left in the folder by another run would not belong to the log just
    // written.
    std::filesystem::remove(folder / "ib_logfile1");

    AppState app;
    CLogEngine engine(app);
    TableInfo table;
    engine.m_currentTable = &table;
    if (!engine.OpenRedoLog(folder, "ib_logfile0")) {
        std::fprintf(stderr, "cannot open %s\n", (folder / "ib_logfile0").c_str());
        return 1;
    }
    // The last whole row is left out, so reading stays inside the log: 1 MB gives 2048 blocks,
    // 1,015,808 data bytes, 2716 whole rows and 2715 formatted ones.
    const std::size_t rows = blocks * 496 / row.size() - 1;
    RedoValueState state;
    std::size_t characters = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t r = 0; r < rows; ++r) {
        // The length bytes are not part of the log written above, so each row is handed the same
        // three again, starting at the first.
        state.insertPath.lengthEntries = entries;
        state.insertPath.lengthEntryIndex = 0;
        state.insertPath.lengthEntriesRemaining = 3;
        state.consumedLengths.clear();
        for (std::size_t c = 0; c < columns.size(); ++c)
            characters += FormatColumnValue(engine, state, columns[c]).size();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%zu rows, %zu values, %.1f MB in %.2f s: %.0f rows/s, %.1f MB/s (%zu characters)\n", rows,
        rows * columns.size(), rows * row.size() / 1048576.0, seconds, rows / seconds,
        rows * row.size() / 1048576.0 / seconds, characters);
    return 0;
}
