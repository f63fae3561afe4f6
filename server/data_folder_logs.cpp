#include "server/data_folder_logs.h"

// Placeholder until the data-folder survey is built: finds nothing.
void FindDataFolderLogs(CLogEngine&, const std::filesystem::path&) {}
