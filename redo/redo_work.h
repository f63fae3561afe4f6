// Work state of the redo scanner and decoders, kept in the engine between the
// steps of one analysis.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class RedoScannerServices;
struct RedoLogMap;
class RedoRecordDecoder;

// A table the log drops: the delete mark of its row in the dictionary's
// table of tables, not followed by the row's insert under a new name (a
// rename). Tables named "#sql..." (the work tables of ALTER TABLE) are not
// kept.
struct RedoDroppedTable {
    std::uint64_t tableId = 0;
    std::string name;  // 'db/table' as stored
    int file = 0;      // where its undo record lies
    std::uint64_t position = 0;
};

struct RedoWork {
    // The scanner's handlers that the definition readers and the undo-insert
    // search call (engine.schema.m_redoScanner points to it). Shared only so
    // that this header need not know the type.
    std::shared_ptr<RedoScannerServices> m_scanner;

    // The folder whose ib_logfile0 and ib_logfile1 the scan read: the only
    // place logged records are read again from.
    std::filesystem::path m_logFolder;
    // The decoder of logged records (see redo_record_decoder.h): made by the
    // scan with the part of the log it kept read, else at its first use on
    // m_logFolder; dropped by each scan.
    std::shared_ptr<RedoRecordDecoder> m_decoder;
    // The map of the log that the scan made: the decoder opens the same files
    // with it rather than measuring them again.
    std::shared_ptr<const RedoLogMap> m_logMap;

    // ib_logfile0's header as the scan read it: the format field and the
    // creator text ("MySQL 5.7.30"; empty for 5.5 and 5.6). The readers of
    // logged records take the log's version from here, not from texts that
    // other scans write.
    std::uint32_t m_logHeaderFormat = 0;
    // True when the analysed server stored table names in lower case (its
    // option file sets lower_case_table_names above 0): names of redo tables
    // and their .frm files are then matched ignoring case, else exactly.
    bool m_lowerCaseNames = false;
    std::string m_logCreator;

    // Blocks of the log (in log order), its data bytes, and whether it ran
    // from ib_logfile1 back into ib_logfile0.
    std::uint64_t m_logBlocks = 0;
    std::uint64_t m_logDataBytes = 0;
    bool m_logWrapsBack = false;

    // The tables the log drops, in log order.
    std::vector<RedoDroppedTable> m_droppedTables;

    // Undo records met in the scan and what became of them.
    std::uint64_t m_undoRecordsSeen = 0;
    std::uint64_t m_recordsAcrossFiles = 0;  // begin in one file, go on in the other
    std::uint64_t m_recordsUnnamed = 0;      // of tables named nowhere
};
