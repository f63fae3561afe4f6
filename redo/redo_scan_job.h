// The redo scan as a job of the worker.
#pragma once

#include <filesystem>

class CLogEngine;

// Scans ib_logfile0 and ib_logfile1 of the folder of `redoLogPath` for the
// tables and their logged records; reports to the frame as it goes.
void ScanRedoLog(CLogEngine& engine, const std::filesystem::path& redoLogPath);
