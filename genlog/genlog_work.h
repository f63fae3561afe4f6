// Work state of the general-log scan, kept in the engine between the steps of
// one analysis: which logs the last scan read (statements name them by their
// number here) and where its working files are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/file.h"

struct GeneralWork {
    // The logs of the last scan, in the order scanned; a statement's log number
    // is its index here.
    std::vector<std::filesystem::path> m_scannedLogs;
    // "GeneralTableInfo" and "GeneralTableInfo_index" in the analysis's work folder.
    std::filesystem::path m_entryPath;
    std::filesystem::path m_indexPath;
    // The log that ReadGeneralStatement read last, kept open for the next read.
    platform::ReadOnlyFile m_statementReader;
    std::uint32_t m_statementReaderLog = 0;
};
