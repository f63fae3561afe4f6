// Survey of a data folder: the logs and dictionary files a scan can read.
#pragma once

#include <filesystem>

class CLogEngine;

// Finds the redo logs, binary-log index, general logs and mysql.ibd of the
// folder of `redoLogPath`; fills the found-file lists, the binary-log path and
// index path, and the server major version. Opens nothing for writing.
void FindDataFolderLogs(CLogEngine& engine, const std::filesystem::path& redoLogPath);
