// The pictures of the dialogs, drawn in code on a white ground at the exact
// device-pixel size each DPI calls for: the information sign (a grey ring
// around a lower-case i), the error sign (a red ring around a diagonal cross)
// and the question sign (a blue ring around a question mark), and the About
// dialog's side picture.
#pragma once

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <memory>

#include "dialogs/theme.h"

// A bitmap of `size` device pixels on `ground`, with a graphics context on it;
// the painter draws in device pixels. The bitmap carries the display's
// content scale.
template <typename Painter>
wxBitmap PaintPicture(wxSize size, const wxColour& ground, Painter painter) {
    wxBitmap bitmap(size, 24);
    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(ground));
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (gc) {
            gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
            painter(*gc, size);
        }
    }
    bitmap.SetScaleFactor(theme::ContentScale());
    return bitmap;
}

enum class Sign { kInformation, kError, kQuestion };

// The sign drawn `pixels` device pixels square. The bitmap carries the
// display's content scale, so it shows at that many device pixels.
wxBitmap DrawSign(Sign sign, int pixels);

// The sign's size at a horizontal DPI: the small picture at 120 DPI or less
// (0, not yet measured, counts as small), the large one above.
//   information 67 / 100, error 67 / 102, question 73 / 82.
int SignPixels(Sign sign, double dpiX);
// DrawSign at the size for theme::Look()'s DPI.
wxBitmap LoadDpiBitmap(Sign sign);

// The About dialog's side picture: 211 x 354 below 110 DPI, 263 x 441 from 110
// to below 144, 369 x 619 from 144 on. `product` is written on it, under the
// analyser's mark (a "Q"), or the launcher's (a "V") for the launcher's copy.
wxSize AboutPictureSize(double dpiX);
wxBitmap DrawAboutPicture(double dpiX, const wxString& product, bool launcherMark = false);

#include <wx/window.h>

// A picture control: draws its bitmap centred on white, at the bitmap's own
// device-pixel size (no rescaling, also for odd sizes on a scaled display).
class PictureBox : public wxWindow {
  public:
    PictureBox(wxWindow* parent, wxWindowID id, const wxBitmap& picture, const wxPoint& pos,
               const wxSize& size);
    void SetPicture(const wxBitmap& picture);
    const wxBitmap& GetPicture() const { return m_picture; }
    // The picture's size in device pixels.
    wxSize PicturePixels() const;

  private:
    wxBitmap m_picture;
};
