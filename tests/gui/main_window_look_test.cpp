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
