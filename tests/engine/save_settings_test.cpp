// The save options' checks and folders: the dated folder's name, the default
// destination, and the destinations that are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "engine/app_state.h"
#include "engine/save_settings.h"

namespace {

namespace fs = std::filesystem;

// Exercises save-folder naming and creation against real directories made under a throwaway temp
// folder that each Scratch owns and deletes on scope exit. A fixed local time and a fraction go
// into MakeSaveFolders, which either rewrites the settings with the folders it made or returns
// false with an error text, and the table-driven tests check both outcomes along with the disk.
// The last test changes environment variables of the whole process, so it has to put them back
// before it ends.
struct Scratch {
    fs::path path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "quandrel-save-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
        // string, and path is set only once the directory exists.
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload reports a failed delete through ec instead of throwing
        // filesystem_error, which would end the program if it left a destructor.
        fs::remove_all(path, ec);
    }
};

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    // tm counts years from 1900 and months from 0, so 2024 and 3 are stored as 124 and 2.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies on that date; a fixed
    // 0 could shift the hour, and with it the expected names, in some time zones.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(SaveSettings, DatedFolderNames) {
    const std::time_t when = LocalTime(2024, 3, 7, 9, 5, 3);
    EXPECT_EQ(SaveFolderName(when, 42), "03-07-2024 at 09.05.03.42");
    // The last part is padded to at least two digits but not cut: 7 gives 07, while 123 keeps all
    // three.
    EXPECT_EQ(SaveFolderName(when, 7), "03-07-2024 at 09.05.03.07");
    EXPECT_EQ(SaveFolderName(when, 123), "03-07-2024 at 09.05.03.123");
    EXPECT_EQ(SaveFolderName(LocalTime(2024, 12, 31, 23, 59, 59), 999), "12-31-2024 at 23.59.59.999");
}

TEST(SaveSettings, FoldersAreMadeOutsideTheAnalysedAndServerFolders) {
    Scratch s;
    const fs::path analysed = s.path / "data", server = s.path / "server";
    fs::create_directories(analysed / "shop");
    fs::create_directories(server);
    const std::time_t when = LocalTime(2024, 3, 7, 9, 5, 3);

    struct Case {
        fs::path destination;
        std::uint8_t target, mode, range;
        const char* from;
        const char* to;
        const char* refusal;  // part of the error, or null when accepted
    };
    // The data2 row shares its leading characters with the analysed folder data, so comparing
    // paths as plain strings would wrongly refuse it. Its range ends on 02/29/2024, a real date
    // because 2024 is a leap year.
    const Case cases[] = {
        {analysed, 2, 1, 0, "", "", "inside the folder being analysed"},
        {analysed / "shop", 3, 1, 0, "", "", "inside the folder being analysed"},
        {server / "x", 4, 1, 0, "", "", "inside a MySQL server's data folder"},
        {"", 2, 1, 0, "", "", "Choose a destination"},
        {s.path / "out", 1, 2, 0, "", "", "Log Transaction is saved into files only"},
        {s.path / "out", 0, 1, 0, "", "", "Choose where to save"},
        {s.path / "out", 2, 1, 1, "02/30/2024x", "03/01/2024", "MM/DD/YYYY"},
        {s.path / "out", 2, 1, 1, "03/02/2024", "03/01/2024", "ends before it starts"},
        {s.path / "data2", 2, 2, 1, "02/01/2024", "02/29/2024", nullptr},  // a sibling is fine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.string());
        // Settings start fresh for each case because a successful call replaces destinationFolder
        // with the dated folder beneath it.
        SaveSettings settings;
        settings.destinationFolder = c.destination;
        settings.saveTarget = c.target;
        settings.saveMode = c.mode;
        settings.dateRangeFlag = c.range;
        settings.dateFrom = c.from;
        settings.dateTo = c.to;
        std::string error;
        const bool ok = MakeSaveFolders(settings, analysed, {server}, when, 42, error);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_TRUE(settings.binaryFolder.empty());
        } else {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(settings.destinationFolder, c.destination / "03-07-2024 at 09.05.03.42");
            for (const auto& [folder, name] : {std::pair{settings.redoFolder, "Redo Logs"},
                                               std::pair{settings.binaryFolder, "Binary Logs"},
                                               std::pair{settings.generalFolder, "General Logs"}}) {
                EXPECT_EQ(folder, settings.destinationFolder / name);
                EXPECT_TRUE(fs::is_directory(folder));
            }
        }
    }
    // Nothing was made inside the analysed folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(analysed), fs::directory_iterator()), 1);
}

// Logs picked by hand outside the data folder: their folders are analysed
// folders too, and a save into any of them is refused before anything is made.
TEST(SaveSettings, EveryAnalysedFolderIsRefusedHoweverItWasChosen) {
    Scratch s;
    const fs::path data = s.path / "data", binlogs = s.path / "binlogs",
                   general = s.path / "general";
    for (const auto& f : {data, binlogs / "sub", general}) fs::create_directories(f);
    AppState app;
    app.dataFolder = data;
    app.chosenFolder = data;
    // None of these log files is created; only their paths matter here. The redo log lies in data
    // and the three binary-log paths share binlogs, so the expected list names each folder once.
    app.redoLogPaths[0] = data / "ib_logfile0";
    app.binaryIndexPath = binlogs / "mysql-bin.index";
    app.binaryLogPath = binlogs / "mysql-bin.index";
    app.foundFiles[kBinary] = {binlogs / "mysql-bin.000001"};
    app.generalLogPath = general / "host.log";
    app.foundFiles[kGeneral] = {general / "host.log"};
    EXPECT_EQ(AnalysedFolders(app), (std::vector<fs::path>{data, binlogs, general}));

    const std::time_t when = LocalTime(2024, 3, 7, 9, 5, 3);
    // The last row is the parent of the analysed folders and is accepted: only a destination equal
    // to or below one of them is refused.
    const struct {
        fs::path destination;
        bool refused;
    } cases[] = {{data, true},    {binlogs, true},         {binlogs / "sub", true},
                 {general, true}, {s.path / "out", false}, {s.path, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.string());
        SaveSettings settings;
        settings.destinationFolder = c.destination;
        settings.saveTarget = 2;
        settings.saveMode = 1;
        std::string error;
        EXPECT_EQ(MakeSaveFolders(settings, app, when, 42, error), !c.refused) << error;
        // The check on its own must agree with the call that makes folders, returning an empty
        // result exactly when saving is allowed.
        EXPECT_EQ(!RefusedSaveDestination(c.destination, app).empty(), c.refused);
        if (c.refused) {
            EXPECT_NE(error.find("lies inside the folder being analysed"), std::string::npos)
                << error;
        }
    }
    // Nothing was made in the log folders.
    EXPECT_EQ(std::distance(fs::directory_iterator(binlogs), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(general));
}

TEST(SaveSettings, DefaultDestinationIsTheUsersDocumentsOrHome) {
    Scratch s;
    const char* oldHome = std::getenv("HOME");
    // The value is copied because setenv and unsetenv may invalidate the pointer from getenv;
    // afterwards oldHome only tells whether the variable was set.
    const std::string savedHome = oldHome ? oldHome : "";
    const char* oldDocs = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string savedDocs = oldDocs ? oldDocs : "";
    ::unsetenv("XDG_DOCUMENTS_DIR");
    ::setenv("HOME", s.path.c_str(), 1);
    EXPECT_EQ(DefaultSaveDestination(), s.path);
    fs::create_directories(s.path / "Documents");
    EXPECT_EQ(DefaultSaveDestination(), s.path / "Documents");
    // The checks above are EXPECT, not ASSERT, so a failed one still reaches this restore.
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1); else ::unsetenv("HOME");
    if (oldDocs) ::setenv("XDG_DOCUMENTS_DIR", savedDocs.c_str(), 1);
}

}  // namespace
