// Survey of a data folder: the logs and dictionary files a scan can read.
#pragma once

#include <filesystem>

class CLogEngine;

// Finds the redo logs, binary-log index, general logs and mysql.ibd of the
// folder of `redoLogPath` (the application's data folder when it is set);
// fills the found-file lists, the three kind node texts, the binary-log index
// path, the general-log path, the dictionary path and the server major
// version. Every file is opened read-only, and nothing is written in the
// folder.
void FindDataFolderLogs(CLogEngine& engine, const std::filesystem::path& redoLogPath);

// True when the folder holds any file of a MySQL server's own: ib_logfile0, a
// "#innodb_redo" folder, mysql.ibd, a binary-log index or numbered binary
// logs, or a general query log.
[[nodiscard]] bool IsServerDataFolder(const std::filesystem::path& folder);
