// The message boxes and confirmations: each opened on the screen, its sign,
// text and caption checked, Enter and Esc tried, and ended with a real click.
#include <functional>
#include <memory>

#include "dialogs/message_boxes.h"
#include "dialogs_test_util.h"
#include "gui_harness.h"
#include "resources/strings.h"

using namespace gui_test;
using dialogs_test::DevRectIn;

namespace {

const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

wxColour SignColour(Sign sign) {
    return sign == Sign::kError      ? theme::kErrorSign
           : sign == Sign::kQuestion ? theme::kHouseBlue
                                     : theme::kInfoSign;
}

struct BoxCase {
    const char* name;
    std::function<SignBox*()> make;
    wxString caption;
    wxString text;
    Sign sign;
    bool rightButtonClicked;  // which button the test clicks
    int result;
};

}  // namespace

TEST(MessageBoxTest, EachBoxShowsItsSignAndEndsThroughItsButtons) {
    const BoxCase cases[] = {
        {"log_not_found", [] { return new CMessage(nullptr, "\n\nPlease select general log"); },
         "Log Not Found", "\n\nPlease select general log", Sign::kInformation, true, wxID_OK},
        {"result_error", [] { return new UserMessage(nullptr, "Error", "Server not found."); },
         "Error", "Server not found.", Sign::kError, true, wxID_OK},
        {"result_lower_error", [] { return new UserMessage(nullptr, "error", ""); }, "error", "",
         Sign::kError, true, wxID_OK},
        {"result_scan", [] { return new UserMessage(nullptr, "Scan Complete", "Done."); },
         "Scan Complete", "Done.", Sign::kInformation, true, wxID_OK},
        // A caption that merely begins with the word brings no error sign.
        {"result_errors", [] { return new UserMessage(nullptr, "Errors", "x"); }, "Errors", "x",
         Sign::kInformation, true, wxID_OK},
        {"stop_yes",
         [] {
             return new CStop(nullptr, "Stop",
                              resources::LoadString(resources::IDS_ABORT_QUESTION));
         },
         "Stop", resources::LoadString(resources::IDS_ABORT_QUESTION), Sign::kQuestion, false,
         wxID_OK},
        {"stop_no",
         [] {
             return new CStop(nullptr, "Exit", resources::LoadString(resources::IDS_EXIT_QUESTION));
         },
         "Exit", resources::LoadString(resources::IDS_EXIT_QUESTION), Sign::kQuestion, true,
         wxID_CANCEL},
        {"exit_app", [] { return new CExitApp(nullptr); }, "Exit",
         resources::LoadString(resources::IDS_CANT_EXIT), Sign::kInformation, true, wxID_OK},
        {"file_exist_no", [] { return new CFileExist(nullptr); }, "File Overwrite",
         "File exists.\n\n\nDo you want to overwrite?", Sign::kQuestion, true, wxID_CANCEL},
        {"file_exist_yes", [] { return new CFileExist(nullptr); }, "File Overwrite",
         "File exists.\n\n\nDo you want to overwrite?", Sign::kQuestion, false, wxID_OK},
        {"another_instance", [] { return new AnotherInstance(nullptr); }, "Error",
         wxString::FromUTF8(resources::LoadString(resources::IDS_ANOTHER_INSTANCE)), Sign::kError,
         true, wxID_OK},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SignBox> box(c.make());
        EXPECT_EQ(box->GetTitle(), c.caption);
        EXPECT_EQ(box->Text()->GetLabel(), wxString::FromUTF8(c.text.utf8_str()));
        EXPECT_EQ(box->ShownSign(), c.sign);
        const int result = RunModal(*box, [&](wxDialog&) {
            const wxImage shot = Capture(box.get());
            SaveScreenshot(shot, std::string("box_") + c.name);
            // The sign's ring is drawn in its colour, and no other sign's.
            const wxRect picture = DevRectIn(box.get(), box->Picture());
            EXPECT_TRUE(AnyPixelIs(shot, picture, SignColour(c.sign), 8));
            for (Sign other : {Sign::kInformation, Sign::kError, Sign::kQuestion}) {
                if (other != c.sign) {
                    EXPECT_FALSE(AnyPixelIs(shot, picture, SignColour(other), 8));
                }
            }
            Click(c.rightButtonClicked ? box->RightButton() : box->LeftButton());
        });
        EXPECT_EQ(result, c.result);
    }
}

// The keys: Enter presses the focused button or the box's default one, Esc
// cancels.
TEST(MessageBoxTest, EnterAndEscape) {
    struct Case {
        const char* name;
        std::function<SignBox*()> make;
        int key;
        int result;
    } const cases[] = {
        {"notice enter", [] { return new CMessage(nullptr, "x"); }, WXK_RETURN, wxID_OK},
        {"notice escape", [] { return new CMessage(nullptr, "x"); }, WXK_ESCAPE, wxID_CANCEL},
        {"result enter", [] { return new UserMessage(nullptr, "Error", "x"); }, WXK_RETURN,
         wxID_OK},
        // The stop question starts on Yes, so Enter answers Yes; Esc is No.
        {"stop enter", [] { return new CStop(nullptr, "Stop", "x"); }, WXK_RETURN, wxID_OK},
        {"stop escape", [] { return new CStop(nullptr, "Stop", "x"); }, WXK_ESCAPE, wxID_CANCEL},
        {"overwrite escape", [] { return new CFileExist(nullptr); }, WXK_ESCAPE, wxID_CANCEL},
        {"instance enter", [] { return new AnotherInstance(nullptr); }, WXK_RETURN, wxID_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SignBox> box(c.make());
        const int result = RunModal(*box, [&](wxDialog&) { PressKey(c.key); });
        EXPECT_EQ(result, c.result);
    }
}

// The picture follows the DPI start-up measured: the small sign up to 120
// DPI, the large one above; the another-instance notice always the small one.
TEST(MessageBoxTest, SignSizeFollowsTheDpi) {
    struct Case {
        double dpi;
        int information, error, question, instance;
    } const cases[] = {{0, 67, 67, 73, 67},
                       {96, 67, 67, 73, 67},
                       {120, 67, 67, 73, 67},
                       {121, 100, 102, 82, 67},
                       {192, 100, 102, 82, 67}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        dialogs_test::ScopedDpi dpi(c.dpi);
        auto pixels = [](SignBox& box) { return box.Picture()->PicturePixels().x; };
        CMessage message(nullptr, "x");
        UserMessage error(nullptr, "ERROR", "x");
        CStop stop(nullptr, "Stop", "x");
        AnotherInstance instance(nullptr);
        EXPECT_EQ(pixels(message), c.information);
        EXPECT_EQ(pixels(error), c.error);
        EXPECT_EQ(pixels(stop), c.question);
        EXPECT_EQ(pixels(instance), c.instance);
    }
}

// The stop question starts with the focus on Yes, its one tab stop, so Space
// answers Yes at once.
TEST(MessageBoxTest, StopAnswersYesToSpaceAndKeepsTheFocusOnYes) {
    CStop stop(nullptr, "", "");
    EXPECT_EQ(stop.GetTitle(), "");
    const int result = RunModal(stop, [&](wxDialog&) {
        EXPECT_EQ(wxWindow::FindFocus(), stop.LeftButton());
        PressKey(WXK_TAB);
        EXPECT_NE(wxWindow::FindFocus(), stop.RightButton());
        stop.LeftButton()->SetFocus();
        Pump();
        PressKey(WXK_SPACE);
    });
    EXPECT_EQ(result, wxID_OK);
}

// The another-instance notice: its frame filled in light blue, the band over
// the whole width, and a click on the close mark dismisses it.
TEST(MessageBoxTest, AnotherInstanceFrameAndCloseSpot) {
    AnotherInstance instance(nullptr);
    const int result = RunModal(instance, [&](wxDialog&) {
        const wxImage shot = Capture(&instance);
        SaveScreenshot(shot, "another_instance_frame");
        const int h = dialogs_test::Dev(CThemedDialog::BandHeight());
        EXPECT_TRUE(PixelIs(shot, 0, 0, theme::kInstanceFrame));
        EXPECT_TRUE(PixelIs(shot, 0, h / 2, theme::kBand));
        EXPECT_TRUE(PixelIs(shot, shot.GetWidth() - 1, h / 2, theme::kBand));
        EXPECT_TRUE(PixelIs(shot, 0, shot.GetHeight() / 2, theme::kInstanceFrame));
        EXPECT_TRUE(
            PixelIs(shot, shot.GetWidth() - 1, shot.GetHeight() - 1, theme::kInstanceFrame));
        Click(&instance, instance.PatchRect().GetPosition() + wxPoint(3, 3));
    });
    EXPECT_EQ(result, wxID_CANCEL);
}

// A box made while its window was elsewhere (a main window that is maximised
// only after start-up) shows centred on the window as it is when shown.
TEST(MessageBoxesTest, ABoxCentresOnItsWindowWhereTheWindowIsWhenShown) {
    wxFrame parent(nullptr, wxID_ANY, "window", wxPoint(0, 0), wxSize(300, 200));
    parent.Show();
    ASSERT_TRUE(WaitShown(&parent));
    CMessage box(&parent, "\n\nx");
    parent.SetSize(100, 80, 520, 400);  // on the screen at either content scale
    Pump();
    const wxPoint window = parent.GetScreenRect().GetPosition() + wxPoint(260, 200);
    wxPoint shown;
    RunModal(box, [&](wxDialog& d) {
        shown = d.GetScreenRect().GetPosition() + wxPoint(d.GetSize().x / 2, d.GetSize().y / 2);
        d.EndModal(wxID_OK);
    });
    EXPECT_NEAR(shown.x, window.x, 40);
    EXPECT_NEAR(shown.y, window.y, 40);
    parent.Hide();
}
