#include "redo/redo_scan_job.h"

// Placeholder until the redo scanner is built: reads nothing.
void ScanRedoLog(CLogEngine&, const std::filesystem::path&) {}
