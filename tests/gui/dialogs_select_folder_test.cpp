// The Select Data Folder dialog on scratch folders, with the folder chooser
// scripted: what Analyze stores, what Cancel and a refused folder leave alone,
// and the keys.
#include <filesystem>

#include "dialogs/select_data_folder.h"
#include "dialogs_test_util.h"
#include "engine/app_state.h"
#include "gui_harness.h"

using namespace gui_test;
using dialogs_test::ScratchFolder;
using dialogs_test::ScriptedPicks;
namespace fs = std::filesystem;

namespace {

const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

// The dialog over an AppState that still holds a previous analysis.
struct Fixture {
    ScratchFolder scratch;
    fs::path good, empty, previous;
    AppState app;
    ScriptedPicks picks;
    std::vector<wxString> notices;
    int resets = 0;

    Fixture() {
        good = scratch.Write("data/ib_logfile0", "redo").parent_path();
        scratch.Write("data/ibdata1");
        empty = scratch.path() / "empty";
        fs::create_directories(empty);
        previous = scratch.path() / "previous";
        app.dataFolder = previous;
        app.chosenFolder = previous;
        app.ibdataPath = previous / "ibdata1";
        app.generalLogPath = previous / "host.log";
        app.dictionaryLoaded = 1;
    }
    std::unique_ptr<CSelectFile> Make() {
        FilePickers pickers;
        pickers.pickFolder = [this](wxWindow*, const wxString& title) {
            EXPECT_EQ(title, "Select a Folder");
            return picks.Next();
        };
        return std::make_unique<CSelectFile>(
            nullptr, app, pickers, [this] { ++resets; },
            [this](wxWindow*, const wxString& text) { notices.push_back(text); });
    }
    // The previous analysis is still what the state holds.
    void ExpectUntouched() {
        EXPECT_EQ(app.dataFolder, previous);
        EXPECT_EQ(app.chosenFolder, previous);
        EXPECT_EQ(app.ibdataPath, previous / "ibdata1");
        EXPECT_EQ(app.generalLogPath, previous / "host.log");
        EXPECT_EQ(app.dictionaryLoaded, 1);
        EXPECT_EQ(resets, 0);
    }
};

}  // namespace

TEST(SelectDataFolderTest, AnalyzeStoresTheAcceptedFolder) {
    Fixture f;
    f.picks.answers = {f.good};
    auto dialog = f.Make();
    const int result = RunModal(*dialog, [&](wxDialog&) {
        EXPECT_FALSE(dialog->AnalyzeButton()->IsEnabled());
        EXPECT_FALSE(dialog->PathBox()->IsEnabled());
        Click(dialog->BrowseButton());
        EXPECT_EQ(dialog->PathBox()->GetValue(), wxString::FromUTF8(f.good.string()));
        EXPECT_EQ(dialog->PathBox()->GetToolTipText(), wxString::FromUTF8(f.good.string()));
        EXPECT_TRUE(dialog->AnalyzeButton()->IsEnabled());
        f.ExpectUntouched();  // nothing is stored before Analyze
        SaveScreenshot(Capture(dialog.get()), "select_data_folder");
        Click(dialog->AnalyzeButton());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(f.app.dataFolder, f.good);
    EXPECT_EQ(f.app.chosenFolder, f.good);
    EXPECT_EQ(f.app.handPicked, 1);
    for (const auto& p : f.app.redoLogPaths) EXPECT_EQ(p, f.good / "ib_logfile0");
    EXPECT_EQ(f.app.ibdataPath, f.good / "ibdata1");
    EXPECT_EQ(f.app.binaryLogPath, f.good);
    EXPECT_TRUE(f.app.generalLogPath.empty());
    EXPECT_EQ(f.app.dictionaryLoaded, 0);
    EXPECT_EQ(f.resets, 1);
    EXPECT_TRUE(f.notices.empty());
}

// A folder without ib_logfile0 is refused with the notice; a later cancelled
// chooser leaves Analyze off; Cancel then stores nothing.
TEST(SelectDataFolderTest, RefusedFolderCancelledPickerAndCancel) {
    Fixture f;
    f.picks.answers = {f.good, std::nullopt, f.empty};
    auto dialog = f.Make();
    const int result = RunModal(*dialog, [&](wxDialog&) {
        Click(dialog->BrowseButton());
        EXPECT_TRUE(dialog->AnalyzeButton()->IsEnabled());
        Click(dialog->BrowseButton());  // cancelled
        EXPECT_FALSE(dialog->AnalyzeButton()->IsEnabled());
        EXPECT_EQ(dialog->PathBox()->GetValue(), wxString::FromUTF8(f.good.string()));
        PressKey(WXK_RETURN);  // Analyze is off: Enter does nothing
        EXPECT_TRUE(dialog->IsModal());
        Click(dialog->BrowseButton());  // no ib_logfile0
        ASSERT_EQ(f.notices.size(), 1u);
        EXPECT_EQ(f.notices[0], "\n\nNo log file of MySQL found at the specified path.");
        EXPECT_EQ(dialog->PathBox()->GetValue(), "");
        EXPECT_FALSE(dialog->AnalyzeButton()->IsEnabled());
        Click(dialog->CancelButton());
    });
    EXPECT_EQ(result, wxID_CANCEL);
    f.ExpectUntouched();
}

// A folder of logs without redo logs is a folder to analyse: binary logs
// alone, or a general log that opens with the server's banner; a stray ".log"
// is not enough.
TEST(SelectDataFolderTest, FoldersOfBinaryOrGeneralLogsAreAccepted) {
    Fixture f;
    const fs::path binlogs = f.scratch
                                 .Write("binlogs/mysql-bin.000001",
                                        "\xFE"
                                        "bin")
                                 .parent_path();
    const fs::path general =
        f.scratch
            .Write("general/host.log",
                   "/usr/sbin/mysqld, Version: 5.7.24-log (MySQL Community Server "
                   "(GPL)). started with:\nTcp port: 0  Unix socket: (null)\n")
            .parent_path();
    const fs::path stray = f.scratch.Write("stray/notes.log", "nothing of a server").parent_path();
    f.picks.answers = {stray, binlogs, general};
    auto dialog = f.Make();
    const int result = RunModal(*dialog, [&](wxDialog&) {
        Click(dialog->BrowseButton());
        EXPECT_FALSE(dialog->AnalyzeButton()->IsEnabled());
        EXPECT_EQ(f.notices.size(), 1u);
        Click(dialog->BrowseButton());
        EXPECT_TRUE(dialog->AnalyzeButton()->IsEnabled());
        Click(dialog->BrowseButton());
        EXPECT_TRUE(dialog->AnalyzeButton()->IsEnabled());
        Click(dialog->AnalyzeButton());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(f.app.chosenFolder, general);
}

// Cancel after a good folder, by Esc, keeps the previous analysis; Enter after
// a good folder confirms like Analyze, with the folder's real path (a link to
// it is resolved).
TEST(SelectDataFolderTest, EscapeKeepsAndEnterConfirms) {
    {
        Fixture f;
        f.picks.answers = {f.good};
        auto dialog = f.Make();
        const int result = RunModal(*dialog, [&](wxDialog&) {
            Click(dialog->BrowseButton());
            PressKey(WXK_ESCAPE);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        f.ExpectUntouched();
    }
    {
        Fixture f;
        const fs::path link = f.scratch.path() / "link";
        fs::create_directory_symlink(f.good, link);
        f.picks.answers = {link};
        auto dialog = f.Make();
        const int result = RunModal(*dialog, [&](wxDialog&) {
            Click(dialog->BrowseButton());
            PressKey(WXK_RETURN);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(f.app.dataFolder, fs::canonical(f.good));
    }
}

// Tab walks Browse, Cancel and Analyze in that order (the path box is off).
TEST(SelectDataFolderTest, TabOrder) {
    Fixture f;
    f.picks.answers = {f.good};
    auto dialog = f.Make();
    RunModal(*dialog, [&](wxDialog&) {
        Click(dialog->BrowseButton());
        dialog->BrowseButton()->SetFocus();
        Pump();
        PressKey(WXK_TAB);
        EXPECT_EQ(wxWindow::FindFocus(), dialog->CancelButton());
        PressKey(WXK_TAB);
        EXPECT_EQ(wxWindow::FindFocus(), dialog->AnalyzeButton());
        PressKey(WXK_TAB);
        EXPECT_EQ(wxWindow::FindFocus(), dialog->BrowseButton());
        dialog->EndModal(wxID_CANCEL);
    });
}
