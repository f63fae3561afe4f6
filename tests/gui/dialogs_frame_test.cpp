// The themed dialog frame and its buttons, on the screen: the band, the keys
// it swallows, real clicks, and the buttons' colours in each state.
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "dialogs/theme.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"
#include "dialogs_test_util.h"
#include "gui_harness.h"

using namespace gui_test;
using dialogs_test::Dev;
using dialogs_test::DevRectIn;

// Every dialog test measures the screen as start-up does.
const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

namespace {

// A small dialog of the family: a text box, an ordinary button and a main one.
class SampleDialog : public CThemedDialog {
  public:
    explicit SampleDialog(ThemedDialogStyle style = {})
        : CThemedDialog(nullptr, "Sample", theme::DluSize(200, 60), style) {
        text = new wxTextCtrl(this, wxID_ANY, "", DluRect(10, 10, 100, 14).GetPosition(),
                              DluRect(10, 10, 100, 14).GetSize());
        no = new MyMFCButton(this, wxID_NO, "No", DluRect(60, 40, 58, 15).GetPosition(),
                             DluRect(60, 40, 58, 15).GetSize());
        yes = new CMyMFCColorButton(this, wxID_YES, "Yes", DluRect(130, 40, 58, 15).GetPosition(),
                                    DluRect(130, 40, 58, 15).GetSize());
        ApplyButtonLook(no, false);
        ApplyButtonLook(yes, true);
        FinishControls();
        no->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_NO); });
        yes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); });
    }
    wxTextCtrl* text;
    MyMFCButton* no;
    CMyMFCColorButton* yes;
};

}  // namespace

TEST(ThemedDialogTest, BandTitleAndButtons) {
    SampleDialog dialog;
    const int result = RunModal(dialog, [](wxDialog& d) {
        auto& s = static_cast<SampleDialog&>(d);
        const wxImage shot = Capture(&s);
        SaveScreenshot(shot, "themed_dialog");
        const int w = shot.GetWidth();
        const int h = Dev(CThemedDialog::BandHeight());
        // Band over columns 2..W-3 and rows 1..H-2; white client below it.
        EXPECT_TRUE(PixelIs(shot, 2, Dev(1), theme::kBand));
        EXPECT_TRUE(PixelIs(shot, w - 3, h - 3, theme::kBand));
        EXPECT_TRUE(PixelIs(shot, 1, h / 2, theme::kWhite));
        EXPECT_TRUE(PixelIs(shot, 0, h / 2, theme::kWindowFrame));
        EXPECT_TRUE(PixelIs(shot, w / 2, h + Dev(4), theme::kWhite));
        // The title is drawn in white somewhere in the band.
        EXPECT_TRUE(AnyPixelIs(shot, wxRect(0, 2, w, h - 4), theme::kWhite));
        // The ordinary button: house-blue frame, white inside; the main one
        // house blue.
        const wxPoint no = s.no->GetPosition();
        EXPECT_TRUE(PixelIs(shot, Dev(no.x), Dev(no.y), theme::kHouseBlue));
        EXPECT_TRUE(PixelIs(shot, Dev(no.x) + Dev(3), Dev(no.y) + Dev(3), theme::kWhite));
        const wxPoint yes = s.yes->GetPosition();
        EXPECT_TRUE(PixelIs(shot, Dev(yes.x) + Dev(3), Dev(yes.y) + Dev(3), theme::kHouseBlue));
        // The captions are drawn: blue letters on the white button, white on
        // the blue one.
        const wxRect noRect = DevRectIn(&s, s.no), yesRect = DevRectIn(&s, s.yes);
        EXPECT_TRUE(AnyPixelIs(shot, wxRect(noRect).Deflate(Dev(6)), theme::kHouseBlue));
        EXPECT_TRUE(AnyPixelIs(shot, wxRect(yesRect).Deflate(Dev(6)), theme::kWhite));

        // With no default button Enter in the text box does nothing; a real
        // click on No ends the dialog, and the focus has left the button.
        s.text->SetFocus();
        PressKey(WXK_RETURN);
        EXPECT_TRUE(s.IsModal());
        Click(s.no);
        EXPECT_FALSE(s.no->HasFocus());
    });
    EXPECT_EQ(result, wxID_NO);
}

// Enter presses the default button, Esc and the close mark cancel; the
// swallowing style lets neither key end the dialog.
TEST(ThemedDialogTest, EnterEscAndTheCloseMark) {
    struct Case {
        const char* name;
        ThemedDialogStyle::Keys keys;
        int key;  // 0: a click on the close mark
        int modifiers;
        int result;
    } const cases[] = {
        {"enter", ThemedDialogStyle::Keys::kDialogDefaults, WXK_RETURN, wxMOD_NONE, wxID_YES},
        {"keypad enter", ThemedDialogStyle::Keys::kDialogDefaults, WXK_NUMPAD_ENTER, wxMOD_NONE,
         wxID_YES},
        {"escape", ThemedDialogStyle::Keys::kDialogDefaults, WXK_ESCAPE, wxMOD_NONE, wxID_CANCEL},
        {"close mark", ThemedDialogStyle::Keys::kDialogDefaults, 0, wxMOD_NONE, wxID_CANCEL},
        {"swallowed enter", ThemedDialogStyle::Keys::kSwallowEnterEsc, WXK_RETURN, wxMOD_NONE,
         kModalTimedOut},
        {"swallowed alt+escape", ThemedDialogStyle::Keys::kSwallowEnterEsc, WXK_ESCAPE, wxMOD_ALT,
         kModalTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemedDialogStyle style;
        style.keys = c.keys;
        SampleDialog dialog(style);
        dialog.SetDefaultButton(dialog.yes);
        const int result = RunModal(dialog, [&](wxDialog&) {
            dialog.text->SetFocus();
            Pump();
            if (c.key == 0) {
                Click(&dialog, dialog.PatchRect().GetPosition() + wxPoint(3, 3));
            } else {
                PressKey(c.key, c.modifiers);
            }
            if (dialog.IsModal()) dialog.EndModal(kModalTimedOut);
        });
        EXPECT_EQ(result, c.result);
    }
}

// The two buttons through their states, driven by the real pointer: the rim
// of the main button goes hover, pressed and back to house blue (and keeps
// the hover rim once the pointer has left); the ordinary button turns blue
// only while pressed; a disabled main button has a white centre.
TEST(ThemedButtonTest, StatesUnderThePointer) {
    SampleDialog dialog;
    RunModal(dialog, [](wxDialog& d) {
        auto& s = static_cast<SampleDialog&>(d);
        auto rim = [&](const wxImage& shot, ThemedButton* b) {
            return PixelAt(shot, DevRectIn(&s, b).x, DevRectIn(&s, b).y);
        };
        auto centre = [&](const wxImage& shot, ThemedButton* b) {
            const wxRect r = DevRectIn(&s, b);
            return PixelAt(shot, r.x + Dev(4), r.y + r.height / 2);
        };
        wxImage shot = Capture(&s);
        EXPECT_EQ(rim(shot, s.yes), theme::kHouseBlue);
        SaveScreenshot(shot, "buttons_normal");

        MoveTo(s.yes);
        shot = Capture(&s);
        EXPECT_EQ(rim(shot, s.yes), theme::kHoverBlue);
        EXPECT_EQ(centre(shot, s.yes), theme::kHouseBlue);
        SaveScreenshot(shot, "buttons_hover");

        MouseDown(s.yes);
        shot = Capture(&s);
        EXPECT_EQ(rim(shot, s.yes), theme::kPressedBlue);
        SaveScreenshot(shot, "buttons_pressed_main");
        // Released off the button: no click, and the rim is house blue again.
        MoveTo(s.text);
        wxUIActionSimulator().MouseUp();
        Pump();
        EXPECT_TRUE(s.IsModal());
        shot = Capture(&s);
        EXPECT_EQ(rim(shot, s.yes), theme::kHouseBlue);

        // The hover rim stays after the pointer has left.
        MoveTo(s.yes);
        MoveTo(s.text);
        EXPECT_EQ(rim(Capture(&s), s.yes), theme::kHoverBlue);

        MouseDown(s.no);
        shot = Capture(&s);
        EXPECT_EQ(centre(shot, s.no), theme::kHouseBlue);
        EXPECT_TRUE(s.no->IsPressed());
        SaveScreenshot(shot, "buttons_pressed_standard");
        MoveTo(s.text);  // leave before releasing, so the dialog stays open
        wxUIActionSimulator().MouseUp();
        Pump();
        EXPECT_EQ(centre(Capture(&s), s.no), theme::kWhite);

        s.yes->Disable();
        shot = Capture(&s);
        EXPECT_EQ(centre(shot, s.yes), theme::kWhite);
        SaveScreenshot(shot, "buttons_disabled");
        // A click on a disabled button does nothing.
        Click(s.yes);
        EXPECT_TRUE(s.IsModal());
        s.EndModal(wxID_CANCEL);
    });
}

// The keyboard: Tab walks the controls in their order, Space presses the
// focused button, and the focus mark shows only on the focused one.
TEST(ThemedButtonTest, TabOrderAndSpace) {
    SampleDialog dialog;
    const int result = RunModal(dialog, [](wxDialog& d) {
        auto& s = static_cast<SampleDialog&>(d);
        s.text->SetFocus();
        Pump();
        PressKey(WXK_TAB);
        EXPECT_EQ(wxWindow::FindFocus(), s.no);
        // The focus mark: a dotted frame just inside the centre, on the
        // focused button only (a column left of the caption shows it).
        auto markColumn = [&](ThemedButton* b) {
            const wxRect r = DevRectIn(&s, b);
            return wxRect(r.x + Dev(4), r.y + Dev(5), 1, r.height - Dev(10));
        };
        wxImage shot = Capture(&s);
        EXPECT_TRUE(AnyPixelIs(shot, markColumn(s.no), theme::kBlack, 60));
        EXPECT_FALSE(AnyPixelIs(shot, markColumn(s.yes), theme::kWhite, 60));
        PressKey(WXK_TAB);
        EXPECT_EQ(wxWindow::FindFocus(), s.yes);
        shot = Capture(&s);
        SaveScreenshot(shot, "buttons_focus");
        EXPECT_TRUE(AnyPixelIs(shot, markColumn(s.yes), theme::kWhite, 60));
        EXPECT_FALSE(AnyPixelIs(shot, markColumn(s.no), theme::kBlack, 60));
        PressKey(WXK_SPACE);
    });
    EXPECT_EQ(result, wxID_YES);
}

// The title's row and place: row 8, or for the dialogs that choose it by DPI
// row 14 from 120 DPI on (row 8 while the DPI is not yet measured); left of
// the centre by two pixels a character plus ten, never left of the margin.
TEST(ThemedDialogTest, TitlePlace) {
    struct Case {
        double dpi;
        bool byDpi;
        int row;
    } const cases[] = {
        {0, true, 8}, {119, true, 8}, {120, true, 14}, {192, true, 14}, {192, false, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        dialogs_test::ScopedDpi dpi(c.dpi);
        ThemedDialogStyle style;
        style.titleRowByDpi = c.byDpi;
        CThemedDialog dialog(nullptr, "Stop", theme::DluSize(200, 60), style);
        EXPECT_EQ(dialog.TitlePosition().y, static_cast<int>(c.row / ContentScale()));
    }
    CThemedDialog shortTitle(nullptr, "Stop", wxSize(300, 100));
    const int clientWidth = static_cast<int>((300) * ContentScale());
    EXPECT_EQ(shortTitle.TitlePosition().x,
              static_cast<int>((clientWidth / 2 - (2 * 4 + 10)) / ContentScale()));
    CThemedDialog longTitle(nullptr, wxString('x', 200), wxSize(300, 100));
    EXPECT_EQ(longTitle.TitlePosition().x, static_cast<int>(8 / ContentScale()));
}

// Dragging the band moves the dialog with the pointer.
TEST(ThemedDialogTest, DraggingTheBandMovesTheDialog) {
    SampleDialog dialog;
    RunModal(dialog, [&](wxDialog&) {
        const wxPoint before = dialog.GetPosition();
        const wxPoint grip(30, CThemedDialog::BandHeight() / 2);
        MoveTo(&dialog, grip);
        wxUIActionSimulator sim;
        sim.MouseDown();
        Pump();
        sim.MouseMove(dialog.ClientToScreen(grip) + wxPoint(40, 25));
        Pump();
        sim.MouseUp();
        Pump();
        EXPECT_TRUE(PumpUntil([&] { return dialog.GetPosition() == before + wxPoint(40, 25); },
                              std::chrono::milliseconds(2000)))
            << "at " << dialog.GetPosition().x << "," << dialog.GetPosition().y;
        dialog.EndModal(wxID_CANCEL);
    });
}
