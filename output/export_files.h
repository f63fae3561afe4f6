// The export files of a save: one table's rows (or the general logs'
// statements of no table) as CSV, HTML or XLS files of 5000 rows each.
//
// Files: "<kind folder>/<database>/<table>_<n>.csv|.html|.xls" (the database
// and table names made safe as file-name parts), n = 0, 1, 2, ...; a name
// that would pass the file system's 255 bytes is cut and marked with a hash of
// the whole name ("<start>~<16 hex digits>"), and such a table's CSV and XLS
// files then start with a line "Table", "<database>.<table>" before the header
// (the log pane names the shortened file); the
// statements of no table go to "<General Logs>/Other Transaction_<n>.csv|.html"
// and "OtherTransaction_<n>.xls". Every file carries the same header and at
// most 5000 data rows; the export counts its own rows, so a file never holds
// more or fewer.
//   CSV: UTF-8 with a byte-order mark; every field in double quotes with
//        quotes doubled and followed by a comma; records end with CRLF; the
//        values' own bytes (line breaks included) are written as they are.
//   HTML: UTF-16LE with a byte-order mark, one table per page; names and
//        values escaped, so every text shows exactly as it is.
//   XLS: one worksheet "Sheet1", bold header of width 5000, text cells
//        (platform/xls.h); cells past column 256 or over 32767 characters
//        are counted and reported.
// Every failure (a file that cannot be made, a write, a workbook save) is
// written to the log pane with its reason and counted; the export then takes
// no more rows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output/output_rows.h"

class CLogEngine;
struct TableInfo;
struct BinLogInfo;
struct GeneralLogInfo;

namespace output {

constexpr std::int64_t kRowsPerFile = 5000;

enum class ExportFormat : std::uint8_t { kCsv = 2, kHtml = 3, kXls = 4 };

struct ExportSpec {
    ExportFormat format = ExportFormat::kCsv;
    int mode = 1;   // 1 "Log Record", 2 "Log Transaction"
    int kind = 0;   // LogKind of the table
    bool other = false;  // the general logs' statements of no table
    std::filesystem::path kindFolder;
    std::string databaseName;
    std::string tableName;
    std::vector<std::string> columnNames;  // the header of "Log Record"
};

// The header texts of a "Log Transaction" export.
std::vector<std::string> TransactionHeader(int kind, bool other, bool html);

class TableExport {
  public:
    explicit TableExport(CLogEngine& engine);
    ~TableExport();
    TableExport(const TableExport&) = delete;
    TableExport& operator=(const TableExport&) = delete;

    // Opens file 0 and writes its header. False (logged, counted) when it
    // cannot be made.
    bool Open(const ExportSpec& spec);
    // Appends one row, first finishing the full file and starting the next
    // one when 5000 rows are in it. False when the export failed (logged and
    // counted once); the row is then not written.
    bool WriteRow(const std::vector<std::string>& values);
    // Finishes the open file (tail, workbook save). False on a failure
    // (logged, counted). Harmless when nothing is open.
    bool Close();

    bool IsOpen() const { return open_; }
    bool Failed() const { return failed_; }
    std::int64_t RowsWritten() const { return rowsWritten_; }
    std::uint32_t FileNumber() const { return fileNumber_; }
    // The path of the file numbered `n` of this export.
    std::filesystem::path FilePath(std::uint32_t n) const;

  private:
    bool OpenFile();
    bool FinishFile();
    bool Fail(const std::string& line);
    bool Put(const std::string& bytes);
    bool Drain();

    CLogEngine& engine_;
    ExportSpec spec_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool open_ = false;
    bool failed_ = false;
    std::uint32_t fileNumber_ = 0;
    std::int64_t rowsInFile_ = 0;
    std::int64_t rowsWritten_ = 0;
    std::uint32_t titleRows_ = 0;  // 1 when a title line precedes the header
};

// The export rows of one transaction. "Log Record" (mode 1): an insert's and a
// delete's rows; an update's rows each followed by its row before the change.
// "Log Transaction" (mode 2): a create or delete as one row (type, time, name,
// table, statement); an update as its statement plus a "PREVIOUS VALUE" row
// per changed row holding an insert of the row as it was; an insert as one row
// per inserted row holding a single-row insert (the statement as logged when
// its rows are not known). The statements of no table (`other`): "Other",
// time, verb, statement. Other verbs of a table give no row.
void ExportRows(const OutputTable& table, const OutputTransaction& t, int mode, bool other,
                std::vector<std::vector<std::string>>& rows);

// A logged statement as the export files write it: UTF-8 as it stands. Bytes
// that are not UTF-8 are shown as Windows-1252 text, except the string literals
// marked _binary, which become X'..' of their bytes so that the statement
// still sets the same bytes when it is run.
std::string StatementExportText(std::string_view statement);

// --- The exporters by format and log kind -----------------------------------
// Each opener starts the engine's one export (engine.output) for the record
// with file 0 and its header; the closers finish it. WriteExportRow writes
// the engine's export row (engine.output.m_exportRow) to it.
bool OpenRedoCsvExport(CLogEngine& engine, const TableInfo& table, int mode);
bool OpenBinlogCsvExport(CLogEngine& engine, const BinLogInfo& table, int mode);
bool OpenGeneralCsvExport(CLogEngine& engine, const GeneralLogInfo& table, int mode);
bool OpenRedoHtmlExport(CLogEngine& engine, const TableInfo& table, int mode);
bool OpenBinlogHtmlExport(CLogEngine& engine, const BinLogInfo& table, int mode);
bool OpenGeneralHtmlExport(CLogEngine& engine, const GeneralLogInfo& table, int mode);
bool OpenRedoXlsExport(CLogEngine& engine, const TableInfo& table, int mode);
bool OpenBinlogXlsExport(CLogEngine& engine, const BinLogInfo& table, int mode);
bool OpenGeneralXlsExport(CLogEngine& engine, const GeneralLogInfo& table, int mode);
bool CloseRedoCsvExport(CLogEngine& engine);
bool CloseBinlogCsvExport(CLogEngine& engine);
bool CloseGeneralCsvExport(CLogEngine& engine);
bool CloseRedoHtmlExport(CLogEngine& engine);
bool CloseBinlogHtmlExport(CLogEngine& engine);
bool CloseGeneralHtmlExport(CLogEngine& engine);
bool SaveRedoXlsExport(CLogEngine& engine, const TableInfo& table);
bool SaveBinlogXlsExport(CLogEngine& engine, const BinLogInfo& table);
bool SaveGeneralXlsExport(CLogEngine& engine, const GeneralLogInfo& table);
// Writes engine.output.m_exportRow to the open export; false when none is
// open or it failed.
bool WriteExportRow(CLogEngine& engine);

}  // namespace output
