// Small helpers the dialog tests share.
#pragma once

#include <wx/wx.h>

#include "dialogs/theme.h"
#include "gui_harness.h"

namespace dialogs_test {

// Window units to device pixels (what a capture holds).
inline int Dev(int units) { return static_cast<int>(units * gui_test::ContentScale() + 0.5); }
inline wxRect Dev(const wxRect& r) { return wxRect(Dev(r.x), Dev(r.y), Dev(r.width), Dev(r.height)); }

// A child's rectangle in its top-level window, in device pixels.
inline wxRect DevRectIn(wxWindow* top, wxWindow* child) {
    const wxPoint at = top->ScreenToClient(child->GetScreenPosition());
    return Dev(wxRect(at, child->GetSize()));
}

// Sets the DPI the dialogs read for the scope of a test, and puts back what
// start-up measured afterwards.
class ScopedDpi {
public:
    explicit ScopedDpi(double dpiX) : m_saved(theme::Look()) {
        theme::Look().m_fDpiX = dpiX;
        theme::Look().m_fontApp = theme::MakeAppFont(dpiX);
    }
    ~ScopedDpi() { theme::Look() = m_saved; }

private:
    theme::LookSettings m_saved;
};

// The screen's DPI as start-up measures it, set for every dialog test.
class LookEnvironment : public ::testing::Environment {
public:
    void SetUp() override { theme::MeasureLook(nullptr); }
};

}  // namespace dialogs_test
