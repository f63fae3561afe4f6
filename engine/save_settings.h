// The save options chosen in the Save dialog, kept by the application for the
// save job, the exporters and the live-server writer, and the checks the
// dialog runs on OK.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

struct AppState;

struct SaveSettings {
    std::uint8_t saveTarget = 0;  // 0 none yet, 1 MySQL server, 2 CSV, 3 HTML, 4 XLS
    std::uint8_t insertFilter = 0;
    std::uint8_t deleteFilter = 0;
    std::uint8_t updateFilter = 0;
    std::uint8_t saveMode = 0;  // 1 "Log Record", 2 "Log Transaction"
    std::uint8_t dateRangeFlag = 0;
    std::string dateFrom;  // MM/DD/YYYY
    std::string dateTo;
    // The folder the user chose, and the three kind folders of this save made
    // in it by MakeSaveFolders.
    std::filesystem::path destinationFolder;
    std::filesystem::path redoFolder;
    std::filesystem::path binaryFolder;
    std::filesystem::path generalFolder;
    std::int32_t openDestination = 1;  // the destination opens after a file save
};

// Where a save goes when the user has not chosen: the user's documents folder
// ($XDG_DOCUMENTS_DIR, else ~/Documents when it exists), else the home folder.
// Never the folder being analysed.
std::filesystem::path DefaultSaveDestination();

// "MM-DD-YYYY at HH.MM.SS.mmm" of `when` (local time; the milliseconds with at
// least two digits, as the save folders have always been named).
std::string SaveFolderName(std::time_t when, unsigned milliseconds);

// The checks of the Save dialog's OK, and the folders of the save. Refuses
// (false, `error` says why, nothing is created) a destination that is empty,
// lies inside `analysedFolder` or inside any of `serverDataFolders`; a target
// other than 1 to 4; "Log Transaction" with the MySQL server as target; a date
// range whose ends are not MM/DD/YYYY dates or run backwards. Otherwise makes
// "<destination>/<SaveFolderName>/{Redo Logs,Binary Logs,General Logs}" and
// stores the three in `settings`; false with the system's reason when a
// folder cannot be made.
[[nodiscard]] bool MakeSaveFolders(SaveSettings& settings, const std::filesystem::path& analysedFolder,
                                   const std::vector<std::filesystem::path>& serverDataFolders,
                                   std::time_t when, unsigned milliseconds, std::string& error);

// Every folder whose files the program reads for the analysis, however they
// were chosen: the data folder and the chosen folder, the redo logs', the
// binary logs' (a hand-picked index's too), the general log's and the
// dictionary files'.
[[nodiscard]] std::vector<std::filesystem::path> AnalysedFolders(const AppState& app);

// MakeSaveFolders with every analysed folder of `app` and its servers' data
// folders refused.
[[nodiscard]] bool MakeSaveFolders(SaveSettings& settings, const AppState& app, std::time_t when,
                                   unsigned milliseconds, std::string& error);

// The error when `destination` lies inside an analysed folder of `app` or a
// server's data folder; empty when it may be written to.
[[nodiscard]] std::string RefusedSaveDestination(const std::filesystem::path& destination,
                                                 const AppState& app);
