// The Save dialog over an AppState prepared as a save job leaves it: the
// offered targets and mode by what is checked and installed, what OK stores
// (folders made in a scratch destination, the connection texts), and a
// destination inside the analysed folder refused with the dialog kept open.
#include <filesystem>

#include "dialogs/save_as_dialog.h"
#include "dialogs_test_util.h"
#include "engine/app_state.h"
#include "gui_harness.h"
#include "platform/file.h"
#include "platform/settings.h"

using namespace gui_test;
using dialogs_test::ScratchFolder;
using dialogs_test::ScriptedPicks;
namespace fs = std::filesystem;

namespace {

const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

struct Fixture {
    ScratchFolder scratch;
    AppState app;
    ScriptedPicks picks;
    std::vector<std::pair<wxString, wxString>> results;

    Fixture() {
        // What the dialog remembers goes to a profile of the test's own.
        platform::Settings::SetUserIniPath(scratch.path() / "profile.ini");
        app.dataFolder = scratch.path() / "data";
        fs::create_directories(app.dataFolder);
        app.saveSettings.insertFilter = 1;
        app.saveSettings.dateRangeFlag = 1;
    }
    std::unique_ptr<CSaveAsDlg> Make() {
        FilePickers pickers;
        pickers.pickFolder = [this](wxWindow*, const wxString& title) {
            EXPECT_EQ(title, "Select destination to store saved database.");
            return picks.Next();
        };
        auto dialog = std::make_unique<CSaveAsDlg>(
            nullptr, app, pickers, [this](wxWindow*, const wxString& m, const wxString& t) {
                results.push_back({m, t});
            });
        // 7 March 2024, 09:05:03.042 local time.
        dialog->clock = [](std::time_t& when, unsigned& ms) {
            std::tm t{};
            t.tm_year = 124;
            t.tm_mon = 2;
            t.tm_mday = 7;
            t.tm_hour = 9;
            t.tm_min = 5;
            t.tm_sec = 3;
            t.tm_isdst = -1;
            when = std::mktime(&t);
            ms = 42;
        };
        return dialog;
    }
};

}  // namespace

// No server installed, binary tables checked: files only, the date range on
// offer; a folder inside the analysed one is refused, then a good one is
// made with its three kind folders and the dated name.
TEST(SaveAsDialogTest, FilesToAChosenDestination) {
    Fixture f;
    f.app.kindFlags[kBinary] = 1;
    f.app.selections[kBinary] = {{"t1", "db"}};
    const fs::path out = f.scratch.path() / "out";
    fs::create_directories(out);
    f.picks.answers = {f.app.dataFolder / "inside", out};
    auto dialog = f.Make();
    EXPECT_EQ(f.app.saveSettings.insertFilter, 0);  // cleared on opening
    EXPECT_EQ(f.app.saveSettings.dateRangeFlag, 0);
    EXPECT_FALSE(dialog->Target(1)->IsEnabled());
    EXPECT_TRUE(dialog->Target(2)->GetValue());
    EXPECT_TRUE(dialog->LogRecord()->GetValue());
    EXPECT_TRUE(dialog->DateRange()->IsEnabled());
    EXPECT_FALSE(dialog->From()->IsEnabled());
    EXPECT_EQ(dialog->DateRange()->GetToolTipText(), "Only Binary log and General log");
    EXPECT_FALSE(dialog->UserBox()->IsShown());
    const int result = RunModal(*dialog, [&](wxDialog&) {
        SaveScreenshot(Capture(dialog.get()), "save_files");
        Click(dialog->Target(3));     // HTML
        Click(dialog->Operation(1));  // no deletes
        Click(dialog->DateRange());
        EXPECT_TRUE(dialog->From()->IsEnabled());
        dialog->From()->SetValue(wxDateTime(1, wxDateTime::Feb, 2024));
        dialog->To()->SetValue(wxDateTime(29, wxDateTime::Feb, 2024));
        Click(dialog->BrowseButton());
        Click(dialog->OkButton());
        ASSERT_EQ(f.results.size(), 1u);
        EXPECT_EQ(f.results[0].second, "Error");
        EXPECT_TRUE(dialog->IsModal());
        EXPECT_TRUE(f.app.saveSettings.destinationFolder.empty());
        Click(dialog->BrowseButton());
        EXPECT_EQ(dialog->PathBox()->GetValue(), wxString::FromUTF8(out.string()));
        PressKey(WXK_RETURN);
    });
    EXPECT_EQ(result, wxID_OK);
    const SaveSettings& s = f.app.saveSettings;
    EXPECT_EQ(s.saveTarget, 3);
    EXPECT_EQ(s.saveMode, 1);
    EXPECT_EQ(s.insertFilter, 1);
    EXPECT_EQ(s.deleteFilter, 0);
    EXPECT_EQ(s.updateFilter, 1);
    EXPECT_EQ(s.dateRangeFlag, 1);
    EXPECT_EQ(s.dateFrom, "02/01/2024");
    EXPECT_EQ(s.dateTo, "02/29/2024");
    EXPECT_EQ(s.destinationFolder, out / "03-07-2024 at 09.05.03.42");
    EXPECT_TRUE(fs::is_directory(s.binaryFolder));
    EXPECT_EQ(s.binaryFolder, s.destinationFolder / "Binary Logs");
    EXPECT_EQ(s.openDestination, 1);
    EXPECT_FALSE(fs::exists(f.app.dataFolder / "inside"));
}

// A server installed: MySQL is the target and OK waits for user and host;
// "Log Transaction" moves to files and "Log Record" back to the server; OK
// stores the connection texts and makes no folder. Cancel stores nothing.
TEST(SaveAsDialogTest, ServerTargetAndModes) {
    Fixture f;
    f.app.mysqlServiceFlag = 1;
    f.app.selections[kRedo] = {{"t1", "db"}};
    auto dialog = f.Make();
    EXPECT_TRUE(dialog->Target(1)->GetValue());
    EXPECT_FALSE(dialog->DateRange()->IsEnabled());
    EXPECT_FALSE(dialog->OkButton()->IsEnabled());
    const int result = RunModal(*dialog, [&](wxDialog&) {
        SaveScreenshot(Capture(dialog.get()), "save_server");
        Click(dialog->UserBox());
        TypeText("root");
        EXPECT_FALSE(dialog->OkButton()->IsEnabled());
        Click(dialog->HostBox());
        TypeText("127.0.0.1");
        EXPECT_TRUE(dialog->OkButton()->IsEnabled());
        Click(dialog->LogTransaction());
        EXPECT_TRUE(dialog->Target(2)->GetValue());
        EXPECT_FALSE(dialog->Target(1)->IsEnabled());
        EXPECT_TRUE(dialog->PathBox()->IsShown());
        Click(dialog->LogRecord());
        EXPECT_TRUE(dialog->Target(1)->GetValue());
        Click(dialog->PasswordBox());
        TypeText("secret");
        Click(dialog->OkButton());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(f.app.saveSettings.saveTarget, 1);
    EXPECT_TRUE(f.app.saveSettings.destinationFolder.empty());
    EXPECT_EQ(f.app.connectionUser, "root");
    EXPECT_EQ(f.app.connectionHost, "127.0.0.1");
    EXPECT_EQ(f.app.connectionPassword, "secret");

    // The next Save of the run (after a failed connection, say) opens with
    // the same connection; the profile keeps user and host, never the password.
    {
        AppState next;
        next.mysqlServiceFlag = 1;
        next.dataFolder = f.app.dataFolder;
        CSaveAsDlg again(nullptr, next, FilePickers{});
        EXPECT_EQ(again.UserBox()->GetValue(), "root");
        EXPECT_EQ(again.HostBox()->GetValue(), "127.0.0.1");
        EXPECT_EQ(again.PasswordBox()->GetValue(), "secret");
        EXPECT_EQ(again.HostBox()->GetHint(), "host[:port]");
        std::string profile;
        ASSERT_TRUE(platform::ReadWholeFile(f.scratch.path() / "profile.ini", profile));
        EXPECT_NE(profile.find("User=root"), std::string::npos) << profile;
        EXPECT_NE(profile.find("Host=127.0.0.1"), std::string::npos) << profile;
        EXPECT_EQ(profile.find("secret"), std::string::npos) << profile;
    }

    Fixture g;
    g.app.otherTransactionsSelection = {"Other Transaction"};
    g.app.mysqlServiceFlag = 1;
    auto others = g.Make();
    // Only the other transactions: "Log Transaction" to files, operations
    // kept but not changeable.
    EXPECT_TRUE(others->LogTransaction()->GetValue());
    EXPECT_FALSE(others->Operation(0)->IsEnabled());
    EXPECT_TRUE(others->Operation(0)->GetValue());
    EXPECT_TRUE(others->Target(2)->GetValue());
    EXPECT_FALSE(others->Target(1)->IsEnabled());
    EXPECT_EQ(RunModal(*others, [&](wxDialog&) { PressKey(WXK_ESCAPE); }), wxID_CANCEL);
    EXPECT_EQ(g.app.saveSettings.saveTarget, 0);
}
