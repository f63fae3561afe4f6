// The window's look and its ribbon: one look whatever look command runs,
// recorded in the profile at every start, and a ribbon that does not stay
// minimised.
#include <wx/ribbon/bar.h>

#include "main_window_fixture.h"
#include "platform/settings.h"

using namespace mw_test;
using quandrel::CMainFrame;

namespace {
constexpr const char* kProfileKey = "Software\\Local AppWizard-Generated Applications\\Quandrel\\Settings";

int StoredLook() {
    return platform::Settings::ReadInt(platform::Hive::CurrentUser, kProfileKey, "ApplicationLook", -1);
}
}  // namespace

TEST_F(WindowFixture, EveryLookCommandKeepsTheHouseLookAndRecordsIt) {
    // Creation wrote the look; a different value left in the profile is
    // replaced by the next start as by any look command.
    EXPECT_EQ(StoredLook(), 215);
    EXPECT_EQ(frame->ApplicationLook(), 215);
    for (int id = quandrel::ID_VIEW_APPLOOK_FIRST; id <= quandrel::ID_VIEW_APPLOOK_LAST; ++id) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(platform::Settings::WriteInt(platform::Hive::CurrentUser, kProfileKey, "ApplicationLook", 7));
        EXPECT_TRUE(frame->IsCommandEnabled(id));
        frame->RunCommand(id);
        EXPECT_EQ(StoredLook(), 215);
        EXPECT_EQ(frame->ApplicationLook(), 215);
        // The radio mark sits on the look in use only.
        EXPECT_EQ(frame->IsCommandChecked(id), id == 215);
    }

    ASSERT_TRUE(platform::Settings::WriteInt(platform::Hive::CurrentUser, kProfileKey, "ApplicationLook", 208));
    quandrel::MainWindowEnv env{app, services, prompts, launcher, 96.0, {}, {}};
    auto* second = new CMainFrame(env);
    EXPECT_EQ(StoredLook(), 215);
    EXPECT_EQ(second->ApplicationLook(), 215);
    second->Destroy();
    gui_test::Pump();
}

TEST_F(WindowFixture, AMinimisedRibbonComesBackAtTheNextEvent) {
    wxRibbonBar* ribbon = frame->Ribbon();
    ASSERT_TRUE(gui_test::PumpUntil([&] { return frame->Search().IsShown(); }));
    const int expandedHeight = ribbon->GetSize().y;
    ribbon->ShowPanels(false);
    EXPECT_FALSE(ribbon->ArePanelsShown());
    ASSERT_TRUE(gui_test::PumpUntil([&] { return ribbon->ArePanelsShown(); }));
    // Panels, height and the search bar on them are all back.
    EXPECT_TRUE(gui_test::PumpUntil([&] { return frame->Search().IsShown(); }));
    EXPECT_EQ(ribbon->GetSize().y, expandedHeight);
}

TEST_F(WindowFixture, ListStyleCommandsKeepTheRowsOfTheTransactionList) {
    using namespace quandrel;
    frame->GetRightView()->SetPaneMode(1);
    CMyListCtrl* list = frame->GetRightView()->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    list->SetHeadings(kRedoHeadings);
    std::vector<StructQueryListAll> rows(40);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].transactionName = "T" + std::to_string(i);
        rows[i].query = "INSERT INTO t VALUES (" + std::to_string(i) + ")";
        rows[i].recordId = std::to_string(i);
    }
    list->AddTransactionRows(rows, ListMode::Redo);
    list->ShowAddedRows();
    // The list is a report and stays one: a command that would turn it into
    // icons or a plain list is off, and none of the six loses a row or a column.
    for (int id = ID_VIEW_SMALLICON; id <= ID_VIEW_BYNAME; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(frame->IsCommandEnabled(id), id == ID_VIEW_DETAILS || id == ID_VIEW_BYNAME);
        EXPECT_EQ(frame->IsCommandChecked(id), id == ID_VIEW_DETAILS);
        frame->RunCommand(id);
        gui_test::Pump();
        EXPECT_TRUE(list->InReportView());
        EXPECT_EQ(list->GetItemCount(), 40);
        EXPECT_EQ(list->GetColumnCount(), 5);
        EXPECT_EQ(list->CellText(3, 3), "INSERT INTO t VALUES (3)");
    }
}

TEST_F(WindowFixture, SavedColumnWidthsOfTheListAreRestoredWhenTheyFit) {
    using namespace quandrel;
    const std::string key = "Software\\Local AppWizard-Generated Applications\\Quandrel\\ListCtrls";
    frame->GetRightView()->SetPaneMode(1);
    CMyListCtrl* list = frame->GetRightView()->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    list->SetHeadings(kRedoHeadings);
    // A column is at least as wide as its title.
    const int first = list->GetColumnWidth(0);
    EXPECT_GE(first, std::max(100, list->GetTextExtent("Transaction Type").x));
    // Missing, malformed or of another column count: the headings' widths stay.
    for (const char* bad : {"", "120,130", "120,x,140,900,1", "120,130,140,900,1,5", "120,,140,900,1"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(platform::Settings::WriteString(platform::Hive::CurrentUser, key, "1012", bad));
        list->LoadColumnState(key);
        EXPECT_EQ(list->GetColumnWidth(0), first);
        EXPECT_EQ(list->GetColumnWidth(3), 1000);
    }
    ASSERT_TRUE(platform::Settings::WriteString(platform::Hive::CurrentUser, key, "1012", "120,130,140,900,1"));
    list->LoadColumnState(key);
    EXPECT_EQ(list->GetColumnWidth(0), 120);
    EXPECT_EQ(list->GetColumnWidth(2), 140);
    EXPECT_EQ(list->GetColumnWidth(3), 900);
}
