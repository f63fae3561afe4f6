/*
 * Measures the screen once into a shared LookSettings and turns 96-DPI sizes and dialog units into
 * window units. MeasureLook must run before layout, since LayoutScale returns 1.0 until the DPI is
 * known; the Px and Dlu helpers all go through that factor.
 */
#include "dialogs/theme.h"

#include <wx/display.h>
#include <wx/window.h>

#include <cmath>

namespace theme {

LookSettings& Look() {
    static LookSettings look;
    return look;
}

int AppFontHeight(double dpiX) {
    if (dpiX <= 90) return 0;
    if (dpiX <= 110) return 14;
    if (dpiX <= 131) return 16;
    if (dpiX <= 156) return 20;
    if (dpiX <= 180) return 24;
    return 27;
}

// At 192 DPI with a content scale of 2 the height is 27, and 27 / 2 = 13.5 rounds to 14 units.
wxFont MakeAppFont(double dpiX) {
    const int height = AppFontHeight(dpiX);
    if (height == 0) return wxFont();
    // The height is in device pixels; the toolkit scales fonts by the content
    // scale itself.
    const int units = std::max(1, static_cast<int>(std::lround(height / ContentScale())));
    return wxFont(wxFontInfo(wxSize(0, units)).FaceName("Segoe UI"));
}

void MeasureLook(const wxWindow* window) {
    LookSettings& look = Look();
    look.m_fDpiX = window ? window->GetDPI().x : wxDisplay(0u).GetPPI().x;
    look.m_fontApp = MakeAppFont(look.m_fDpiX);
}

void GrowToFit(wxWindow* window) {
    if (!window) return;
    const wxSize best = window->GetBestSize();
    const wxSize size = window->GetSize();
    if (best.x > size.x || best.y > size.y)
        window->SetSize(wxSize(std::max(best.x, size.x), std::max(best.y, size.y)));
}

double ContentScale() {
    // Read at the first call and kept, so a later change of the display's scale has no effect.
    static const double scale = [] {
        const double s = wxDisplay(0u).GetScaleFactor();
        return s > 0 ? s : 1.0;
    }();
    return scale;
}

double LayoutScale() {
    // Before start-up has measured the screen, sizes are taken as they are.
    if (Look().m_fDpiX <= 0) return 1.0;
    return Look().m_fDpiX / 96.0 / ContentScale();
}

int Px(double pixelsAt96) {
    return static_cast<int>(std::lround(pixelsAt96 * LayoutScale()));
}

wxSize Px(wxSize sizeAt96) {
    return wxSize(Px(sizeAt96.x), Px(sizeAt96.y));
}

// With a factor of 1, (7, 38, 250, 14) becomes 10.5, 61.75, 375 and 22.75, rounded to (11, 62,
// 375, 23).
wxRect DluRect(int x, int y, int width, int height) {
    return wxRect(Px(x * 1.5), Px(y * 1.625), Px(width * 1.5), Px(height * 1.625));
}

wxSize DluSize(int width, int height) {
    return wxSize(Px(width * 1.5), Px(height * 1.625));
}

}  // namespace theme
