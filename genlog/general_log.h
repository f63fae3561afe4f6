// What the rest of the program calls of the general query log analysis.
//
// A scan reads every chosen general log, follows each connection's current
// database, records the CREATE TABLE, INSERT, UPDATE and DELETE statements of
// every table created in the logs in the working files (positions and lengths
// only: statement texts are re-read from the logs when needed), collects every
// other statement in one OtherTransactionGeneral record (whose statements
// wait in a working file of their own, so memory stays flat), and builds the
// application's GeneralLogInfo records, which feed the tree.
//
// Failures (a log or working file that cannot be opened or written, a file
// that is no general log, damaged working files) are written to the log pane
// and counted; the results of an earlier scan are cleared first, so they are
// never shown as if new.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "genlog/general_working_files.h"

class CLogEngine;
struct GeneralLogInfo;
struct OtherTransactionGeneral;

// Scans the application's chosen general logs (foundFiles[kGeneral], or the
// general-log path when that list is empty). Sends UWM_PROGRESS and, at the
// end, UWM_FILL_TREE.
void ScanGeneralLog(CLogEngine& engine);

// Appends one GeneralLogInfo per table to the application's array: one for
// each CREATE entry with columns, and one for a table whose CREATE gave no
// columns, made from its first INSERT entry. With `only`, just the entries it
// numbers are read (the scan knows which make records).
void LoadGeneralTableInfo(CLogEngine& engine, const std::filesystem::path& indexPath,
                          const std::filesystem::path& entryPath,
                          const std::vector<std::uint64_t>* only = nullptr);

// One recorded statement of a general-log table.
struct GeneralStatement {
    std::string time;  // "YYYY-MM-DD hh:mm:ss", empty when unknown
    std::uint64_t position = 0;
    std::int32_t length = 0;
    std::uint32_t logNumber = 0;
    // The columns in force from this statement on, when it is a CREATE or
    // ALTER TABLE that carries them; empty otherwise.
    std::vector<GeneralColumn> columns;
};

// The recorded statements of one table (CREATE TABLE included), read from the
// scan's working files one at a time, in log order, so that a walk of a table
// of millions of statements holds one of them and a read window, never a list
// of them all.
class GeneralStatementReader {
  public:
    // Opens the working files of the engine's last scan for the statements
    // of `record`'s table. False when they cannot be read: said in the log
    // pane and counted as a failure, unless `quiet`.
    [[nodiscard]] bool Open(CLogEngine& engine, const GeneralLogInfo& record, bool quiet = false);
    // The table's next statement. False at the end, on Stop, when not open,
    // and at a damaged entry (said and counted unless quiet); the statements
    // before the damage were given.
    bool Next(GeneralStatement& statement);

  private:
    CLogEngine* engine_ = nullptr;
    bool open_ = false;
    bool quiet_ = false;
    std::string databaseName_;
    std::string tableName_;
    std::filesystem::path entryPath_;
    GeneralTableInfoReader reader_;
    GeneralTableEntry entry_;
};

// Empties the statement lists of every GeneralLogInfo of the application and
// fills those of the record at `recordIndex` with every recorded statement of
// its table (CREATE TABLE included), in log order. A walk of a table reads
// them with a GeneralStatementReader instead.
void ReloadGeneralTableInfo(CLogEngine& engine, std::int32_t recordIndex);

// Reads the text of a recorded statement from its log (read-only). False when
// the log cannot be opened or the statement does not lie within it.
[[nodiscard]] bool ReadGeneralStatement(CLogEngine& engine, std::uint32_t logNumber,
                                        std::uint64_t position, std::int32_t length,
                                        std::string& text);

// Empties the record's parallel lists and fills them with at most `count` of
// its statements, from statement number `first` on, read from its statement
// file. False (with `error`) when the file is missing or shorter than the
// record's count says; the lists then hold the statements read before.
[[nodiscard]] bool LoadOtherStatements(OtherTransactionGeneral& record, std::uint64_t first,
                                       std::uint64_t count, std::string& error);

// "1.50 GB", "12 MB", "3.25 KB", "512 BYTE", "0 BYTE".
std::string GeneralLogSizeText(std::uint64_t bytes);
