/*
 * Checks the user's save settings and prepares the folders a save writes into. Both
 * MakeSaveFolders overloads end in MakeFolders, which validates the target, mode and dates, asks
 * RefusalOf whether the destination lies among the analysed files or in a server's data folder,
 * and only then creates a dated folder with one subfolder per log kind. AnalysedFolders gathers
 * the folders to keep out of from the application state. Refusals travel as text, where an empty
 * text means the destination is accepted.
 */
#include "engine/save_settings.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "engine/app_state.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// MM/DD/YYYY with a real month and day.
bool IsDateText(const std::string& t) {
    // The length is tested first, which makes the fixed positions read here and below valid.
    if (t.size() != 10 || t[2] != '/' || t[5] != '/') return false;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (t[i] < '0' || t[i] > '9') return false;
    const int month = platform::ParseInt(t.substr(0, 2));
    const int day = platform::ParseInt(t.substr(3, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// YYYYMMDD of an MM/DD/YYYY text, for ordering.
std::string SortKey(const std::string& t) { return t.substr(6, 4) + t.substr(0, 2) + t.substr(3, 2); }

}  // namespace

// Tries XDG_DOCUMENTS_DIR, then Documents under HOME, then HOME itself, and gives an empty path
// when HOME is unset or empty. The error_code overloads make an unreadable folder count as absent
// instead of throwing.
fs::path DefaultSaveDestination() {
    std::error_code ec;
    if (const char* docs = std::getenv("XDG_DOCUMENTS_DIR"); docs && *docs) {
        if (fs::is_directory(docs, ec)) return docs;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {};
    const fs::path documents = fs::path(home) / "Documents";
    if (fs::is_directory(documents, ec)) return documents;
    return home;
}

std::string SaveFolderName(std::time_t when, unsigned milliseconds) {
    std::tm local{};
    localtime_r(&when, &local);
    return platform::Format("%02u-%02u-%04u at %02u.%02u.%02u.%02u", unsigned(local.tm_mon + 1),
                            unsigned(local.tm_mday), unsigned(local.tm_year + 1900),
                            unsigned(local.tm_hour), unsigned(local.tm_min), unsigned(local.tm_sec),
                            milliseconds % 1000);
}

namespace {

std::string RefusalOf(const fs::path& chosen, const std::vector<fs::path>& analysedFolders,
                      const std::vector<fs::path>& serverDataFolders) {
    // The saved files must never land among the files being analysed or in an
    // installed server's data folder, where a new folder is a new database.
    for (const auto& folder : analysedFolders) {
        if (!folder.empty() && platform::IsInsideFolder(chosen, folder)) {
            return "The destination \"" + chosen.string() +
                   "\" lies inside the folder being analysed (\"" + folder.string() +
                   "\"). Choose a folder outside it.";
        }
    }
    for (const auto& dataFolder : serverDataFolders) {
        if (!dataFolder.empty() && platform::IsInsideFolder(chosen, dataFolder)) {
            return "The destination \"" + chosen.string() +
                   "\" lies inside a MySQL server's data folder. Choose a folder outside it.";
        }
    }
    return {};
}

bool MakeFolders(SaveSettings& settings, const std::vector<fs::path>& analysedFolders,
                 const std::vector<fs::path>& serverDataFolders, std::time_t when,
                 unsigned milliseconds, std::string& error);

}  // namespace

// Duplicates are dropped by comparing paths as written. "/data/ib_logfile0" adds "/data"; a path
// that no longer exists is treated as a file, so its parent is added.
std::vector<fs::path> AnalysedFolders(const AppState& app) {
    std::vector<fs::path> folders;
    auto add = [&](const fs::path& folder) {
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    // A path that names a folder counts itself; one that names a file, its folder.
    auto addPath = [&](const fs::path& path) {
        std::error_code ec;
        if (path.empty()) return;
        add(fs::is_directory(path, ec) ? path : path.parent_path());
    };
    add(app.dataFolder);
    add(app.chosenFolder);
    for (const auto& p : app.redoLogPaths) addPath(p);
    addPath(app.binaryLogPath);
    addPath(app.binaryIndexPath);
    addPath(app.generalLogPath);
    addPath(app.ibdataPath);
    addPath(app.dictionaryFilePath);
    for (const auto& files : app.foundFiles)
        for (const auto& f : files) addPath(f);
    return folders;
}

std::string RefusedSaveDestination(const fs::path& destination, const AppState& app) {
    return RefusalOf(destination, AnalysedFolders(app), app.serverDataFolders);
}

bool MakeSaveFolders(SaveSettings& settings, const AppState& app, std::time_t when,
                     unsigned milliseconds, std::string& error) {
    return MakeFolders(settings, AnalysedFolders(app), app.serverDataFolders, when, milliseconds,
                       error);
}

bool MakeSaveFolders(SaveSettings& settings, const fs::path& analysedFolder,
                     const std::vector<fs::path>& serverDataFolders, std::time_t when,
                     unsigned milliseconds, std::string& error) {
    return MakeFolders(settings, {analysedFolder}, serverDataFolders, when, milliseconds, error);
}

namespace {

// On false, error holds the reason and settings are unchanged. The checks come before any folder
// is made, but folders already created when a later one fails are left in place.
bool MakeFolders(SaveSettings& settings, const std::vector<fs::path>& analysedFolders,
                 const std::vector<fs::path>& serverDataFolders, std::time_t when,
                 unsigned milliseconds, std::string& error) {
    if (settings.saveTarget < 1 || settings.saveTarget > 4) {
        error = "Choose where to save: MySQL, CSV, HTML or XLS.";
        return false;
    }
    if (settings.saveTarget == 1 && settings.saveMode == 2) {
        error = "Log Transaction is saved into files only: choose CSV, HTML or XLS.";
        return false;
    }
    if (settings.dateRangeFlag != 0) {
        if (!IsDateText(settings.dateFrom) || !IsDateText(settings.dateTo)) {
            error = "The date range must be two dates written MM/DD/YYYY.";
            return false;
        }
        // Year first makes text order equal date order: 12/31/2023 becomes 20231231, which sorts
        // before 20240105, though the texts as typed would sort the other way. Equal dates pass as
        // a range of one day.
        if (SortKey(settings.dateFrom) > SortKey(settings.dateTo)) {
            error = "The date range ends before it starts.";
            return false;
        }
    }
    // This target writes no files, so paths left from an earlier save are emptied and no
    // destination is needed.
    if (settings.saveTarget == 1) {
        settings.destinationFolder.clear();
        settings.redoFolder.clear();
        settings.binaryFolder.clear();
        settings.generalFolder.clear();
        return true;
    }
    const fs::path chosen = settings.destinationFolder;
    if (chosen.empty()) {
        error = "Choose a destination folder.";
        return false;
    }
    error = RefusalOf(chosen, analysedFolders, serverDataFolders);
    if (!error.empty()) return false;
    const fs::path dated = chosen / SaveFolderName(when, milliseconds);
    const fs::path kinds[3] = {dated / "Redo Logs", dated / "Binary Logs", dated / "General Logs"};
    for (const auto& folder : kinds) {
        std::error_code ec;
        // The return value is not used, since it is false for a folder that already exists; the
        // error code and the test below decide.
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder)) {
            error = "Unable to create the folder \"" + folder.string() + "\": " +
                    (ec ? ec.message() : std::string("not a folder"));
            return false;
        }
    }
    // From here destinationFolder names the dated folder, not the user's choice. A second call
    // must be given the choice again, or it would put one dated folder inside another.
    settings.destinationFolder = dated;
    settings.redoFolder = kinds[0];
    settings.binaryFolder = kinds[1];
    settings.generalFolder = kinds[2];
    return true;
}

}  // namespace
