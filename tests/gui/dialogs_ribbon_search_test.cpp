// The main window's look in a frame of its own: the ribbon drawn by the
// house art, and the search bar's messages to the frame.
#include <wx/artprov.h>
#include <wx/aui/framemanager.h>
#include <wx/frame.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <utility>
#include <vector>

#include "dialogs/ribbon_art.h"
#include "dialogs/search_bar.h"
#include "dialogs_test_util.h"
#include "engine/frame_link.h"
#include "gui_harness.h"

using namespace gui_test;
using dialogs_test::Dev;
using dialogs_test::DevRectIn;

namespace {

const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

// Records what the bar sends.
class RecordingFrame : public FrameLink {
  public:
    std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        sent.push_back({message, wParam});
        return 0;
    }
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        sent.push_back({message, wParam});
    }
    std::vector<std::pair<unsigned, std::uintptr_t>> sent;
    int Count(unsigned message) const {
        int n = 0;
        for (const auto& s : sent) n += s.first == message;
        return n;
    }
};

}  // namespace

TEST(SearchBarTest, MessagesToTheFrame) {
    RecordingFrame link;
    int forward = 0;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "search", wxPoint(0, 0), wxSize(600, 200));
    auto* bar = new CSearch(frame, &link, forward);
    frame->Show();
    WaitShown(frame);
    EXPECT_EQ(forward, 1);
    EXPECT_FALSE(bar->FindButton()->IsEnabled());
    EXPECT_FALSE(bar->NextButton()->IsShown());
    EXPECT_EQ(bar->NextButton()->GetToolTipText(), "Next");
    EXPECT_EQ(bar->PreviousButton()->GetToolTipText(), "Back");

    Click(bar->SearchText());
    TypeText("ab");
    EXPECT_EQ(link.Count(UWM_FIND_RESET), 2);
    PressKey(WXK_RETURN);  // no search from the keyboard
    EXPECT_EQ(link.Count(UWM_FIND_NEXT), 0);
    bar->FindButton()->Enable();  // the frame does this on a reset with text
    Click(bar->FindButton());
    ASSERT_FALSE(link.sent.empty());
    EXPECT_EQ(link.sent.back(), (std::pair<unsigned, std::uintptr_t>{UWM_FIND_NEXT, 1}));
    EXPECT_FALSE(bar->FindButton()->IsShown());
    EXPECT_TRUE(bar->NextButton()->IsShown());
    EXPECT_EQ(bar->FindButton()->GetLabel(), "Find Next");
    SaveScreenshot(Capture(frame), "search_bar");
    Click(bar->NextButton());
    EXPECT_EQ(link.sent.back(), (std::pair<unsigned, std::uintptr_t>{UWM_FIND_NEXT, 0}));
    Click(bar->PreviousButton());
    EXPECT_EQ(link.sent.back().first, UWM_FIND_PREVIOUS);
    // The frame empties the text: that too resets.
    bar->SearchText()->SetValue("");
    EXPECT_EQ(link.sent.back().first, UWM_FIND_RESET);
    // A click on Find, whatever it shows, starts a new search.
    bar->FindButton()->Show();
    Click(bar->FindButton());
    EXPECT_EQ(link.sent.back(), (std::pair<unsigned, std::uintptr_t>{UWM_FIND_NEXT, 1}));
    // The strip along the bottom of the frame.
    const wxImage shot = Capture(frame);
    EXPECT_TRUE(AnyPixelIs(shot, DevRectIn(frame, bar->CaptionStrip()), theme::kCaptionStrip));
    frame->Destroy();
    Pump();
}

TEST(SearchBarTest, GroupBoxComesDownAbove160Dpi) {
    RecordingFrame link;
    int forward = 0;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "search");
    for (double dpiX : {160.0, 161.0}) {
        SCOPED_TRACE(dpiX);
        dialogs_test::ScopedDpi dpi(dpiX);
        auto* bar = new CSearch(frame, &link, forward);
        const int moved = dpiX > 160 ? theme::Px(6) : 0;
        EXPECT_EQ(bar->GroupBox()->GetPosition().y, theme::DluRect(7, 2, 224, 58).y + moved);
    }
    frame->Destroy();
    Pump();
}

// The ribbon in the house colours: the tab row and inactive tabs dark blue,
// the active tab and the page light grey, each panel with its grey caption
// strip along the bottom; a double click on a tab does not fold the ribbon.
TEST(RibbonArtTest, HouseColoursAndNoMinimising) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "ribbon", wxPoint(0, 0), wxSize(600, 220));
    auto* ribbon = new CMYRibbonBar(frame);
    ribbon->SetArtProvider(new CMFCVisualManagerDeviant);
    auto* home = new wxRibbonPage(ribbon, wxID_ANY, "Home");
    new wxRibbonPage(ribbon, wxID_ANY, "View");
    auto* panel = new wxRibbonPanel(home, wxID_ANY, "Actions");
    auto* buttons = new wxRibbonButtonBar(panel);
    buttons->AddButton(wxID_ANY, "Select",
                       wxArtProvider::GetBitmap(wxART_FOLDER_OPEN, wxART_OTHER, wxSize(32, 32)));
    ribbon->Realize();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(ribbon, 0, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    frame->Layout();
    WaitShown(frame);
    wxImage shot = Capture(ribbon);
    SaveScreenshot(shot, "ribbon");
    const int tabBottom = Dev(ribbon->GetPage(0)->GetPosition().y) - 1;
    // The tab row right of the tabs, and the second (inactive) tab.
    EXPECT_TRUE(PixelIs(shot, shot.GetWidth() - 5, tabBottom / 2, theme::kBand));
    // The page below the panel.
    const wxRect panelRect = DevRectIn(ribbon, panel);
    EXPECT_TRUE(PixelIs(shot, panelRect.GetRight() + Dev(20), panelRect.y + panelRect.height / 2,
                        theme::kRibbonFace));
    // The caption strip in the panel's lowest fifth, and the face above it.
    EXPECT_TRUE(
        PixelIs(shot, panelRect.x + 3, panelRect.GetBottom() - Dev(3), theme::kCaptionStrip));
    EXPECT_TRUE(AnyPixelIs(shot, wxRect(0, 0, shot.GetWidth(), tabBottom), theme::kRibbonFace));
    // A double click on the active tab keeps the ribbon open.
    wxUIActionSimulator sim;
    MoveTo(ribbon, wxPoint(Dev(30) / ContentScale(), tabBottom / 2 / ContentScale()));
    sim.MouseDblClick();
    Pump();
    EXPECT_FALSE(ribbon->GetDisplayMode() == wxRIBBON_BAR_MINIMIZED);
    frame->Destroy();
    Pump();
}

// The status bar and a docked pane's caption in the band colour with white
// text.
TEST(RibbonArtTest, StatusBarAndPaneCaption) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "panes", wxPoint(0, 0), wxSize(500, 300));
    wxAuiManager manager(frame);
    ApplyDockArtLook(manager.GetArtProvider());
    auto* log = new wxPanel(frame);
    manager.AddPane(log, wxAuiPaneInfo().Bottom().Caption("Log Report").BestSize(400, 120));
    manager.AddPane(new wxPanel(frame), wxAuiPaneInfo().CenterPane());
    manager.Update();
    wxStatusBar* status = frame->CreateStatusBar();
    ApplyStatusBarLook(status);
    status->SetStatusText("Ready");
    frame->Show();
    WaitShown(frame);
    const wxImage shot = Capture(frame);
    SaveScreenshot(shot, "status_and_pane");
    const wxRect bar = DevRectIn(frame, status);
    EXPECT_TRUE(PixelIs(shot, bar.GetRight() - Dev(30), bar.y + bar.height / 2, theme::kBand));
    EXPECT_TRUE(AnyPixelIs(shot, bar, theme::kWhite, 30));
    // The caption lies just above the pane.
    const wxRect pane = DevRectIn(frame, log);
    const wxRect caption(pane.x, pane.y - Dev(14), pane.width, Dev(10));
    EXPECT_TRUE(PixelIs(shot, pane.GetRight() - Dev(40), pane.y - Dev(8), theme::kBand));
    EXPECT_TRUE(AnyPixelIs(shot, caption, theme::kWhite, 30));
    manager.UnInit();
    frame->Destroy();
    Pump();
}
