// The log-selection dialogs over an AppState with found logs, with the file
// chooser scripted: counts, boxes and rows as found, what Start stores (hand
// picks included, with a real binary-log index), and that Cancel stores
// nothing.
#include <filesystem>
#include <fstream>

#include "dialogs/log_detail.h"
#include "dialogs_test_util.h"
#include "engine/app_state.h"
#include "gui_harness.h"

using namespace gui_test;
using dialogs_test::ScratchFolder;
using dialogs_test::ScriptedPicks;
namespace fs = std::filesystem;

namespace {

const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

const fs::path kFixtures = QUANDREL_FIXTURES_DIR;

struct Fixture {
    ScratchFolder scratch;
    AppState app;
    ScriptedPicks picks;
    std::vector<wxString> notices;
    std::vector<std::pair<wxString, wxString>> results;

    std::unique_ptr<LogSelectionDialog> Make(bool mysql8) {
        FilePickers pickers;
        pickers.pickFile = [this](wxWindow*, const wxString&, const fs::path&) {
            return picks.Next();
        };
        return std::make_unique<LogSelectionDialog>(
            nullptr, app, mysql8, pickers,
            [this](wxWindow*, const wxString& text) { notices.push_back(text); },
            [this](wxWindow*, const wxString& m, const wxString& t) {
                results.push_back({m, t});
            });
    }
};

}  // namespace

// Two redo logs and nothing else: the redo count and box, both manual rows
// open, Start on; Start stores the redo kind only.
TEST(LogDetailTest, FoundLogsAreCountedCheckedAndStoredOnStart) {
    Fixture f;
    f.app.foundFiles[kRedo] = {"/d/ib_logfile0", "/d/ib_logfile1"};
    auto dialog = f.Make(false);
    EXPECT_EQ(dialog->CountText(kRedo)->GetLabel(), ": 2");
    EXPECT_EQ(dialog->CountText(kBinary)->GetLabel(), ": 0");
    EXPECT_TRUE(dialog->KindBox(kRedo)->GetValue());
    EXPECT_TRUE(dialog->KindBox(kRedo)->IsEnabled());
    EXPECT_FALSE(dialog->KindBox(kBinary)->IsEnabled());
    EXPECT_FALSE(dialog->KindBox(kGeneral)->GetValue());
    EXPECT_TRUE(dialog->GeneralSelect()->IsEnabled());
    EXPECT_TRUE(dialog->BinarySelect()->IsEnabled());
    EXPECT_TRUE(dialog->StartButton()->IsEnabled());
    const int result = RunModal(*dialog, [&](wxDialog&) {
        SaveScreenshot(Capture(dialog.get()), "log_detail");
        Click(dialog->StartButton());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(f.app.chosenKinds, (std::array<int, 3>{1, 0, 0}));
}

// Nothing found: Start stays off until a pick; a real server's index (a
// Windows one, naming ".\mysql-bin.000001" to 19) lists its logs; a slow log
// is refused; a general log with an upper-case extension is taken from its
// own folder. Nothing is stored until Start.
TEST(LogDetailTest, HandPicksAreStoredOnlyOnStart) {
    const fs::path index =
        kFixtures / "binlog/mysql-5.0.67-community-win-statement/mysql-bin.index";
    if (!fs::exists(index)) GTEST_SKIP() << "fixture missing: " << index;
    Fixture f;
    const fs::path slow = f.scratch.Write("logs/host-slow.log");
    const fs::path general = f.scratch.Write("logs/host.LOG", "general");
    f.picks.answers = {index, slow, general};
    auto dialog = f.Make(false);
    EXPECT_FALSE(dialog->StartButton()->IsEnabled());
    const int result = RunModal(*dialog, [&](wxDialog&) {
        Click(dialog->BinarySelect());
        EXPECT_EQ(dialog->CountText(kBinary)->GetLabel(), ": 19");
        EXPECT_TRUE(dialog->StartButton()->IsEnabled());
        Click(dialog->GeneralSelect());
        ASSERT_EQ(f.notices.size(), 1u);
        EXPECT_EQ(f.notices[0], "\n\nPlease select general log");
        EXPECT_EQ(dialog->GeneralPathBox()->GetValue(), "");
        Click(dialog->GeneralSelect());
        EXPECT_EQ(dialog->CountText(kGeneral)->GetLabel(), ": 1");
        // A pick ticks its kind's box, and stores nothing yet.
        EXPECT_TRUE(dialog->KindBox(kBinary)->GetValue());
        EXPECT_TRUE(dialog->KindBox(kGeneral)->GetValue());
        EXPECT_TRUE(f.app.foundFiles[kBinary].empty());
        EXPECT_EQ(f.app.chosenKinds, (std::array<int, 3>{0, 0, 0}));
        PumpUntil([] { return false; }, std::chrono::milliseconds(400));  // the boxes' tick drawn
        SaveScreenshot(Capture(dialog.get()), "log_detail_picks");
        Click(dialog->StartButton());
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(f.app.chosenKinds, (std::array<int, 3>{0, 1, 1}));
    ASSERT_EQ(f.app.foundFiles[kBinary].size(), 19u);
    EXPECT_EQ(f.app.foundFiles[kBinary].front().filename(), "mysql-bin.000001");
    EXPECT_EQ(f.app.foundFiles[kBinary].back().filename(), "mysql-bin.000019");
    EXPECT_EQ(f.app.binaryIndexPath, index);
    EXPECT_EQ(f.app.foundFiles[kGeneral], std::vector<fs::path>{general});
    EXPECT_EQ(f.app.generalLogPath, general);
}

// An index written on Windows, built from a real server's index: entries
// relative (".\\mysql-bin.000001") and absolute ("C:\\...\\mysql-bin.000002")
// are found by file name beside the index; a listed log that is missing is
// named before the scan; a log of the series the index leaves out is offered,
// unticked, and read only when ticked.
TEST(LogDetailTest, WindowsIndexReadsExactlyItsListedLogs) {
    const fs::path fixture = kFixtures / "binlog/mysql-5.5.24-win-statement";
    if (!fs::exists(fixture / "mysql-bin.index")) GTEST_SKIP() << "fixture missing: " << fixture;
    Fixture f;
    const fs::path folder = f.scratch.path() / "copied";
    fs::create_directories(folder);
    std::ifstream in(fixture / "mysql-bin.index");
    std::string index, line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (n == 5) continue;  // 000005 stays on disk, unlisted
        if (n % 2 == 0) line = "C:\\ProgramData\\MySQL\\MySQL Server 5.5\\data\\" + line.substr(2);
        index += line + "\r\n";
        if (n != 4)
            fs::copy_file(fixture / line.substr(line.rfind('\\') + 1),
                          folder / line.substr(line.rfind('\\') + 1));
    }
    fs::copy_file(fixture / "mysql-bin.000005", folder / "mysql-bin.000005");
    std::ofstream(folder / "mysql-bin.index", std::ios::binary) << index;
    ASSERT_EQ(n, 8);

    f.picks.answers = {folder / "mysql-bin.index"};
    auto dialog = f.Make(false);
    std::vector<std::string> listed;
    const int result = RunModal(*dialog, [&](wxDialog&) {
        Click(dialog->BinarySelect());
        EXPECT_EQ(dialog->CountText(kBinary)->GetLabel(), ": 6");
        EXPECT_TRUE(dialog->KindBox(kBinary)->GetValue());
        ASSERT_EQ(f.notices.size(), 1u);
        EXPECT_NE(f.notices[0].Find("mysql-bin.000004"), wxNOT_FOUND) << f.notices[0];
        EXPECT_NE(dialog->SeriesNote()->GetLabel().Find("mysql-bin.000004"), wxNOT_FOUND);
        ASSERT_TRUE(dialog->UnlistedBox()->IsShown());
        EXPECT_FALSE(dialog->UnlistedBox()->GetValue());
        EXPECT_NE(dialog->UnlistedBox()->GetLabel().Find("mysql-bin.000005"), wxNOT_FOUND);
        PumpUntil([] { return false; }, std::chrono::milliseconds(400));  // the boxes' tick drawn
        SaveScreenshot(Capture(dialog.get()), "log_detail_windows_index");
        Click(dialog->StartButton());
    });
    EXPECT_EQ(result, wxID_OK);
    for (const auto& p : f.app.foundFiles[kBinary]) listed.push_back(p.filename().string());
    EXPECT_EQ(listed, (std::vector<std::string>{"mysql-bin.000001", "mysql-bin.000002",
                                                "mysql-bin.000003", "mysql-bin.000006",
                                                "mysql-bin.000007", "mysql-bin.000008"}));
    for (const auto& p : f.app.foundFiles[kBinary]) EXPECT_EQ(p.parent_path(), folder);

    // Ticked, the unlisted log is read too, in its place in the series.
    f.picks.answers = {folder / "mysql-bin.index"};
    auto again = f.Make(false);
    RunModal(*again, [&](wxDialog&) {
        Click(again->BinarySelect());
        Click(again->UnlistedBox());
        EXPECT_TRUE(again->UnlistedBox()->GetValue());
        Click(again->StartButton());
    });
    listed.clear();
    for (const auto& p : f.app.foundFiles[kBinary]) listed.push_back(p.filename().string());
    EXPECT_EQ(listed,
              (std::vector<std::string>{"mysql-bin.000001", "mysql-bin.000002", "mysql-bin.000003",
                                        "mysql-bin.000005", "mysql-bin.000006", "mysql-bin.000007",
                                        "mysql-bin.000008"}));
}

// Cancel, or Esc, after picks stores nothing; Enter on a check box starts
// and stores the boxes; the MySQL 8 dialog has no redo kind.
TEST(LogDetailTest, CancelEnterAndTheMySql8Dialog) {
    {
        Fixture f;
        const fs::path general = f.scratch.Write("host.log");
        f.picks.answers = {general};
        auto dialog = f.Make(false);
        const int result = RunModal(*dialog, [&](wxDialog&) {
            Click(dialog->GeneralSelect());
            PressKey(WXK_ESCAPE);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_TRUE(f.app.foundFiles[kGeneral].empty());
        EXPECT_TRUE(f.app.generalLogPath.empty());
        EXPECT_EQ(f.app.chosenKinds, (std::array<int, 3>{0, 0, 0}));
    }
    {
        Fixture f;
        f.app.foundFiles[kBinary] = {"/d/mysql-bin.000001"};
        f.app.foundFiles[kGeneral] = {"/d/host.log"};
        auto dialog = f.Make(true);
        EXPECT_EQ(dialog->KindBox(kRedo), nullptr);
        EXPECT_EQ(dialog->CountText(kBinary)->GetLabel(), ": 1");
        const int result = RunModal(*dialog, [&](wxDialog&) {
            SaveScreenshot(Capture(dialog.get()), "log_detail_mysql8");
            // Unchecking the general logs, then Enter with the focus on a box.
            Click(dialog->KindBox(kGeneral));
            EXPECT_FALSE(dialog->KindBox(kGeneral)->GetValue());
            EXPECT_EQ(wxWindow::FindFocus(), dialog->KindBox(kGeneral));
            PressKey(WXK_RETURN);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(f.app.chosenKinds, (std::array<int, 3>{0, 1, 0}));
    }
}

// Unchecking every box with no pick turns Start off; a stop requested while
// the dialog is up ends it with the "Process Aborted" box and no choice.
TEST(LogDetailTest, StartRuleAndStopRequest) {
    Fixture f;
    f.app.foundFiles[kBinary] = {"/d/mysql-bin.000001"};
    auto dialog = f.Make(false);
    const int result = RunModal(*dialog, [&](wxDialog&) {
        Click(dialog->KindBox(kBinary));
        EXPECT_FALSE(dialog->StartButton()->IsEnabled());
        PressKey(WXK_RETURN);
        EXPECT_TRUE(dialog->IsModal());
        Click(dialog->KindBox(kBinary));
        EXPECT_TRUE(dialog->StartButton()->IsEnabled());
        f.app.stopFlag = 1;
        Click(dialog->StartButton());
    });
    EXPECT_EQ(result, wxID_CANCEL);
    ASSERT_EQ(f.results.size(), 1u);
    EXPECT_EQ(f.results[0].first, "Process Stop By User ,Select File Again.");
    EXPECT_EQ(f.results[0].second, "Process Aborted");
    EXPECT_EQ(f.app.chosenKinds, (std::array<int, 3>{0, 0, 0}));
}

// Tab walks the enabled controls in order and ends on Start and Cancel's
// row (Cancel before Start, as they stand).
TEST(LogDetailTest, TabOrder) {
    Fixture f;
    f.app.foundFiles[kRedo] = {"/d/ib_logfile0"};
    f.app.foundFiles[kBinary] = {"/d/mysql-bin.000001"};
    f.app.foundFiles[kGeneral] = {"/d/host.log"};
    auto dialog = f.Make(false);
    RunModal(*dialog, [&](wxDialog&) {
        dialog->KindBox(kRedo)->SetFocus();
        Pump();
        const wxWindow* expected[] = {dialog->KindBox(kBinary), dialog->KindBox(kGeneral),
                                      dialog->CancelButton(), dialog->StartButton(),
                                      dialog->KindBox(kRedo)};
        for (const wxWindow* next : expected) {
            PressKey(WXK_TAB);
            EXPECT_EQ(wxWindow::FindFocus(), next);
        }
        dialog->EndModal(wxID_CANCEL);
    });
}
