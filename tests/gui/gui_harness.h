// What every GUI test program shares: the wxWidgets start-up around the test
// run, event-loop pumping, driving a modal dialog from inside its own loop,
// real pointer and key input, captures of what is on the screen, pixel probes
// and screenshots.
//
// Each test program runs on a virtual display of its own (see
// run-on-own-display.sh), so the pointer, the focus and the screen belong to
// it alone. Tests never sleep for effect: they pump the event loop until the
// state they wait for arrives, with a timeout that fails the test.
#pragma once

#include <gtest/gtest.h>
#include <wx/wx.h>

#include <chrono>
#include <functional>
#include <string>

namespace gui_test {

// The application object the harness creates before the tests run; a test
// program that needs an application class of its own registers a factory with
// QUANDREL_GUI_TEST_APP(Class) in one of its sources.
using AppFactory = wxApp* (*)();
bool RegisterAppFactory(AppFactory factory);

// Handles pending events until none is left (several passes, since handling
// one event often queues the next: a show queues a size, a size a paint).
void Pump();

// Pumps the event loop until `done` returns true or `timeout` has passed;
// returns the last answer of `done`.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Waits until `window` is mapped on the screen and its first paint has run.
bool WaitShown(wxWindow* window);

// Shows `dialog` modally and runs `drive` inside its modal loop once it is on
// the screen. `drive` must end the dialog (EndModal, a click on a button, a
// key press); if the dialog is still open `timeout` later, the harness ends it
// with kModalTimedOut and the test fails. Returns ShowModal's result.
inline constexpr int kModalTimedOut = -4242;
int RunModal(wxDialog& dialog, const std::function<void(wxDialog&)>& drive,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

// Drives a modal dialog that code under test opens by itself (a dialog asked
// for from a worker, or one opened by a button): from now on, the first
// modal dialog on the screen for which `drive` is meant (`matches` says so)
// is driven by `drive` from inside its own modal loop. Returns at once.
// The watch ends after one dialog, or unanswered after `timeout`.
void DriveNextModal(const std::function<bool(wxDialog&)>& matches,
                    const std::function<void(wxDialog&)>& drive,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
template <typename T>
void DriveNextModal(const std::function<void(T&)>& drive,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    DriveNextModal([](wxDialog& d) { return dynamic_cast<T*>(&d) != nullptr; },
                   [drive](wxDialog& d) { drive(static_cast<T&>(d)); }, timeout);
}

// Real input through the X server: the pointer is moved to the centre of
// `window` (or to `at`, in the window's client coordinates) and clicked. Each
// call pumps the loop until the input has been delivered.
void MoveTo(wxWindow* window);
void MoveTo(wxWindow* window, wxPoint at);
void Click(wxWindow* window);
void Click(wxWindow* window, wxPoint at);
void MouseDown(wxWindow* window);
void MouseUp(wxWindow* window);
// A key press and release, with modifiers (wxMOD_SHIFT, wxMOD_ALT, ...), sent
// to whichever window holds the keyboard focus.
void PressKey(int keyCode, int modifiers = wxMOD_NONE);
// Types text into the focused window.
void TypeText(const std::string& text);

// What `window` shows on the screen now, whole (client and any frame drawn
// in it), in device pixels.
wxImage Capture(wxWindow* window);
// Paints with `painter` onto a white off-screen bitmap of `size`.
wxImage PaintOffscreen(wxSize size, const std::function<void(wxDC&)>& painter);

// Pixel probes. PixelIs compares exactly unless a tolerance per channel is
// given; its failure message names the point and both colours.
wxColour PixelAt(const wxImage& image, int x, int y);
::testing::AssertionResult PixelIs(const wxImage& image, int x, int y, const wxColour& expected,
                                   int tolerance = 0);
// True when some pixel of `rect` (clipped to the image) has the colour.
bool AnyPixelIs(const wxImage& image, const wxRect& rect, const wxColour& colour,
                int tolerance = 0);

// Saves `image` as <screenshot folder>/<name>.png for a person to look at, and
// returns the path. The folder is QUANDREL_SCREENSHOT_DIR from the
// environment (set per test program by the build), else the build's default.
std::string SaveScreenshot(const wxImage& image, const std::string& name);

// The display's content scale (GDK_SCALE): 1 on an ordinary run, 2 on a run
// at 192 DPI.
double ContentScale();

}  // namespace gui_test

#define QUANDREL_GUI_TEST_APP(AppClass)                  \
    static const bool quandrel_gui_test_app_registered = \
        ::gui_test::RegisterAppFactory([]() -> wxApp* { return new AppClass; })
