// The GUI test harness: start-up of wxWidgets around the GoogleTest run, and
// the helpers of gui_harness.h.
#include "gui_harness.h"
#include "private_home.h"

#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/uiaction.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace gui_test {
namespace {

// The static lives inside the function so that it exists the first time it is asked for.
// QUANDREL_GUI_TEST_APP registers from a static initialiser in another source, which may run
// before this source's own statics are set up; main reads the slot only afterwards.
AppFactory& Factory() {
    static AppFactory factory = nullptr;
    return factory;
}

// The application used when a test program registers none.
class HarnessApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

// A failed wxWidgets check would otherwise open a message box and wait for a
// person; here it fails the running test and goes on.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wxWidgets check failed in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << " " << msg.utf8_str().data();
}

// Lets the X server deliver input that has just been sent: pumps until the
// queue has stayed empty for a few short rounds.
void Settle() {
    // Three quiet rounds in a row are needed, with a 2 ms sleep after each, because input sent to
    // the X server comes back a little later. If an event lands after two quiet rounds, the count
    // returns to 0 and three more must pass. After 200 rounds it returns anyway, without failing
    // the test.
    int quiet = 0;
    for (int round = 0; round < 200 && quiet < 3; ++round) {
        // Sampled before the Yield, which empties the queue and would make every round look quiet.
        bool busy = wxTheApp->Pending() || wxTheApp->HasPendingEvents();
        wxTheApp->Yield(true);
        if (busy) {
            quiet = 0;
        } else {
            ++quiet;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

wxPoint ScreenPoint(wxWindow* window, wxPoint at) {
    return window->ClientToScreen(at);
}

wxPoint Centre(wxWindow* window) {
    const wxSize size = window->GetClientSize();
    return wxPoint(size.x / 2, size.y / 2);
}

}  // namespace

bool RegisterAppFactory(AppFactory factory) {
    // A later registration replaces an earlier one. The constant true only gives the macro's
    // static bool something to be initialised with.
    Factory() = factory;
    return true;
}

void Pump() {
    // Five passes at most, so a handler that keeps queueing events cannot hold the caller here.
    // Unlike Settle, it does not wait for input still on its way.
    for (int pass = 0; pass < 5; ++pass) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        if (!wxTheApp->Pending() && !wxTheApp->HasPendingEvents()) break;
    }
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The deadline is looked at only between pumps, so a slow handler can overrun it. Running
        // out of time records no failure here: the caller has to check the result. `done` is
        // called many times and must be repeatable.
        if (std::chrono::steady_clock::now() >= end) return done();
        Pump();
        if (!wxTheApp->Pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitShown(wxWindow* window) {
    window->Update();
    const bool shown = PumpUntil([window] { return window->IsShownOnScreen(); });
    // Being on the screen does not mean being painted. Refresh marks the whole window dirty,
    // Update paints it at once, and Settle handles what that sets off. This also runs when the
    // wait timed out and false is returned.
    window->Refresh();
    window->Update();
    Settle();
    return shown;
}

int RunModal(wxDialog& dialog, const std::function<void(wxDialog&)>& drive,
             std::chrono::milliseconds timeout) {
    // ShowModal blocks until the dialog ends, so the drive call and the guard timer must both be
    // set up before it; the modal loop then runs them. The time limit therefore includes the wait
    // for the dialog to appear: of the default 10 s, WaitShown may use up to 5 s.
    bool timedOut = false;
    wxTimer guard;
    guard.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // EndModal is valid only while the dialog is modal.
        if (dialog.IsModal()) {
            timedOut = true;
            dialog.EndModal(kModalTimedOut);
        }
    });
    dialog.CallAfter([&dialog, &drive] {
        WaitShown(&dialog);
        drive(dialog);
    });
    guard.StartOnce(static_cast<int>(timeout.count()));
    const int result = dialog.ShowModal();
    guard.Stop();
    // The flag decides, not the result, so a dialog that ends itself with the same number as
    // kModalTimedOut does not fail the test.
    if (timedOut)
        ADD_FAILURE() << "the dialog \"" << dialog.GetTitle().utf8_str().data()
                      << "\" was still open after the test drove it";
    return result;
}

namespace {

// Polls for the dialog a DriveNextModal call waits for; deletes itself once
// it has driven one or given up.
class ModalWatch : public wxTimer {
  public:
    // Must be created with new, since the object deletes itself. The timer repeats every 10 ms and
    // keeps firing inside a modal loop opened by the code under test, which is how the watch gets
    // control while that code is blocked.
    ModalWatch(std::function<bool(wxDialog&)> matches, std::function<void(wxDialog&)> drive,
               std::chrono::milliseconds timeout)
        : m_matches(std::move(matches)),
          m_drive(std::move(drive)),
          m_end(std::chrono::steady_clock::now() + timeout) {
        Start(10);
    }
    void Notify() override {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            // `matches` sees only dialogs that are modal and on the screen, so it may inspect them
            // freely. The first match in the list is taken and the rest are left alone.
            if (!dialog || !dialog->IsModal() || !dialog->IsShownOnScreen()) continue;
            if (!m_matches(*dialog)) continue;
            // Stopped before the drive is queued; another tick would queue a second drive of the
            // same dialog and a second delete.
            Stop();
            // Driven from a fresh event, not from inside the timer's own.
            wxTheApp->CallAfter([this, dialog] {
                WaitShown(dialog);
                m_drive(*dialog);
                // Has to come last: m_drive is a member and must outlive its own call.
                delete this;
            });
            return;
        }
        // Checked after the scan, so a dialog that appears just before the deadline is still
        // driven.
        if (std::chrono::steady_clock::now() >= m_end) {
            Stop();
            ADD_FAILURE() << "the dialog a test waited for never opened";
            // The delete is queued because Notify is still running on this object.
            wxTheApp->CallAfter([this] { delete this; });
        }
    }

  private:
    std::function<bool(wxDialog&)> m_matches;
    std::function<void(wxDialog&)> m_drive;
    std::chrono::steady_clock::time_point m_end;
};

}  // namespace

void DriveNextModal(const std::function<bool(wxDialog&)>& matches,
                    const std::function<void(wxDialog&)>& drive,
                    std::chrono::milliseconds timeout) {
    // The watch keeps copies of both functions, so the caller's may go out of scope. What those
    // functions capture by reference must still live until the dialog has been driven.
    new ModalWatch(matches, drive, timeout);
}

void MoveTo(wxWindow* window) {
    MoveTo(window, Centre(window));
}

void MoveTo(wxWindow* window, wxPoint at) {
    wxUIActionSimulator sim;
    sim.MouseMove(ScreenPoint(window, at));
    Settle();
}

void Click(wxWindow* window) {
    Click(window, Centre(window));
}

void Click(wxWindow* window, wxPoint at) {
    // The move settles first, so that enter and motion handlers have run before the button goes
    // down.
    MoveTo(window, at);
    wxUIActionSimulator sim;
    sim.MouseClick();
    Settle();
}

void MouseDown(wxWindow* window) {
    MoveTo(window);
    wxUIActionSimulator sim;
    // The button stays down until MouseUp. Since MouseUp moves the pointer first, giving it
    // another window makes a drag from one to the other.
    sim.MouseDown();
    Settle();
}

void MouseUp(wxWindow* window) {
    MoveTo(window);
    wxUIActionSimulator sim;
    sim.MouseUp();
    Settle();
}

void PressKey(int keyCode, int modifiers) {
    wxUIActionSimulator sim;
    sim.Char(keyCode, modifiers);
    Settle();
}

void TypeText(const std::string& text) {
    wxUIActionSimulator sim;
    sim.Text(text.c_str());
    Settle();
}

wxImage Capture(wxWindow* window) {
    window->Update();
    Settle();
    // Read the screen's own pixels from the X server: exact device pixels,
    // whatever scale the toolkit draws at.
    const double scale = ContentScale();
    const wxRect rect = window->GetScreenRect();
    // Toolkit units become device pixels, rounded to the nearest: at scale 2, a width of 300
    // becomes 600.
    int x = static_cast<int>(rect.x * scale + 0.5);
    int y = static_cast<int>(rect.y * scale + 0.5);
    int width = static_cast<int>(rect.width * scale + 0.5);
    int height = static_cast<int>(rect.height * scale + 0.5);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        ADD_FAILURE() << "cannot open the display for a capture";
        return wxImage();
    }
    XSync(display, False);
    // Only what lies on the screen can be read.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // The clipped corner is kept apart from x and y because the far edges are worked out from the
    // unclipped ones. With x at -10 and a width of 100, left is 0 and the width becomes 90; at x
    // 950 on a screen 1024 wide, it becomes 74.
    const int left = std::max(0, x), top = std::max(0, y);
    width = std::min(x + width, screenWidth) - left;
    height = std::min(y + height, screenHeight) - top;
    x = left;
    y = top;
    // A window wholly off the screen leaves a width or height of zero or less, which must not
    // reach XGetImage, as it takes unsigned sizes. The root window is read, so anything lying over
    // the window is captured too.
    XImage* shot = width > 0 && height > 0 ? XGetImage(display, DefaultRootWindow(display), x, y,
                                                       width, height, AllPlanes, ZPixmap)
                                           : nullptr;
    wxImage image;
    if (shot) {
        image.Create(width, height, false);
        unsigned char* out = image.GetData();
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col) {
                // Assumes eight bits per channel with red highest: 0x336699 is written as 0x33,
                // 0x66, 0x99, the byte order wxImage uses.
                const unsigned long pixel = XGetPixel(shot, col, row);
                *out++ = (pixel >> 16) & 0xff;
                *out++ = (pixel >> 8) & 0xff;
                *out++ = pixel & 0xff;
            }
        XDestroyImage(shot);
    } else {
        ADD_FAILURE() << "the capture of " << width << "x" << height << " at " << x << "," << y
                      << " failed";
    }
    XCloseDisplay(display);
    return image;
}

wxImage PaintOffscreen(wxSize size, const std::function<void(wxDC&)>& painter) {
    wxBitmap bitmap(size, 24);
    {
        // The inner block ends the DC's life, which releases the bitmap before it is converted.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        painter(dc);
    }
    return bitmap.ConvertToImage();
}

wxColour PixelAt(const wxImage& image, int x, int y) {
    // An invalid colour stands for "no such pixel"; PixelIs turns it into a failure of its own.
    if (!image.IsOk() || x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
        return wxNullColour;
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

::testing::AssertionResult PixelIs(const wxImage& image, int x, int y, const wxColour& expected,
                                   int tolerance) {
    const wxColour got = PixelAt(image, x, y);
    if (!got.IsOk())
        return ::testing::AssertionFailure()
               << "(" << x << "," << y << ") is outside the " << image.GetWidth() << "x"
               << image.GetHeight() << " image";
    // The tolerance is inclusive and applies to each channel alone: with 2, a value of 102 matches
    // 100 and 103 does not.
    auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(got.Red(), expected.Red()) && near(got.Green(), expected.Green()) &&
        near(got.Blue(), expected.Blue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << "," << y << ") is " << got.GetAsString(wxC2S_CSS_SYNTAX)
           << ", expected " << expected.GetAsString(wxC2S_CSS_SYNTAX);
}

bool AnyPixelIs(const wxImage& image, const wxRect& rect, const wxColour& colour, int tolerance) {
    if (!image.IsOk()) return false;
    // GetBottom and GetRight are inclusive, hence the <= below. A rectangle outside the image
    // gives an empty area, whose last row lies before its first, so nothing is read.
    const wxRect area = rect.Intersect(wxRect(0, 0, image.GetWidth(), image.GetHeight()));
    const unsigned char* data = image.GetData();
    auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    for (int y = area.GetTop(); y <= area.GetBottom(); ++y) {
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x) {
            // Three bytes per pixel, row by row: in an image 100 wide, the pixel at (5, 2) starts
            // at byte 3 * 205 = 615.
            const unsigned char* p = data + 3 * (static_cast<size_t>(y) * image.GetWidth() + x);
            if (near(p[0], colour.Red()) && near(p[1], colour.Green()) && near(p[2], colour.Blue()))
                return true;
        }
    }
    return false;
}

std::string SaveScreenshot(const wxImage& image, const std::string& name) {
    const char* dir = std::getenv("QUANDREL_SCREENSHOT_DIR");
    // A variable that is set but empty counts as unset.
    wxString folder =
        dir && *dir ? wxString::FromUTF8(dir) : wxString::FromUTF8(QUANDREL_GUI_SCREENSHOT_DIR);
    wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    const wxString path = folder + "/" + wxString::FromUTF8(name) + ".png";
    // A failed save fails the test but still returns the path. Saving needs the PNG handler that
    // main registers.
    if (!image.SaveFile(path, wxBITMAP_TYPE_PNG))
        ADD_FAILURE() << "could not save the screenshot " << path.utf8_str().data();
    return path.utf8_str().data();
}

double ContentScale() {
    // The first display's scale is used for every window.
    const wxDisplay display(0u);
    return display.GetScaleFactor();
}

}  // namespace gui_test

int main(int argc, char** argv) {
    // Before the toolkit starts: it reads HOME and the XDG folders once.
    UsePrivateHome();
    ::testing::InitGoogleTest(&argc, argv);
    // The instance must be set before wxEntryStart, which initialises that object. wxEntryCleanup
    // deletes it at the end.
    wxApp::SetInstance(gui_test::Factory() ? gui_test::Factory()() : new gui_test::HarnessApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wxWidgets could not start (is there a display?)\n");
        return 1;
    }
    wxSetAssertHandler(gui_test::FailOnAssert);
    // Log messages go to the test output, never into a message box.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxInitAllImageHandlers();
    // Runs the application's OnInit. If that returns false, no test runs and OnExit is not called.
    if (!wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "the application's start-up failed\n");
        wxEntryCleanup();
        return 1;
    }
    // The application's main loop is never entered: events are handled only while a test pumps or
    // a modal loop runs. Global test environments are set up inside this call, so their SetUp can
    // already use the toolkit.
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
