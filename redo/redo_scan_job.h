// The redo scan as a job of the worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class CLogEngine;

// Scans ib_logfile0 and ib_logfile1 of the folder of `redoLogPath` for the
// tables and their logged records; reports to the frame as it goes. The
// tables land in the application's redo tables, the counts in its counters;
// what could not be read is written to the log pane.
void ScanRedoLog(CLogEngine& engine, const std::filesystem::path& redoLogPath);

// The size of ib_logfile0 for the scan report: "%d MB" up to 900 MB, else
// "%2.2f GB".
std::string RedoLogSizeText(std::uint64_t bytes);
