/*
 * Turns a DPI into a pixel size and draws signs and the About picture at that size. The drawing
 * functions give PaintPicture a painter whose coordinates are mostly fractions of the size, so one
 * recipe serves each DPI; if no graphics context can be made, the plain white ground remains.
 * PictureBox keeps the finished bitmap and paints it centred, without scaling it to the control.
 */
#include "dialogs/pictures.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <cmath>
#include <memory>

#include "dialogs/theme.h"

namespace {

// A white bitmap of `size` device pixels.
template <typename Painter>
wxBitmap Paint(wxSize size, Painter painter) {
    return PaintPicture(size, *wxWHITE, painter);
}

}  // namespace

int SignPixels(Sign sign, double dpiX) {
    // Strictly above: 120 DPI still gives the 67-pixel information sign, 144 gives 100.
    const bool large = dpiX > 120;
    switch (sign) {
        case Sign::kInformation:
            return large ? 100 : 67;
        case Sign::kError:
            return large ? 102 : 67;
        case Sign::kQuestion:
            return large ? 82 : 73;
    }
    // Reached only by a value outside the enum.
    return 67;
}

wxBitmap DrawSign(Sign sign, int pixels) {
    const wxColour colour = sign == Sign::kError      ? theme::kErrorSign
                            : sign == Sign::kQuestion ? theme::kHouseBlue
                                                      : theme::kInfoSign;
    return Paint(wxSize(pixels, pixels), [&](wxGraphicsContext& gc, wxSize) {
        const double n = pixels;
        const double ring = std::max(2.0, n / 14);
        const double c = n / 2;
        // Half the pen's width lies outside the circle, so the radius gives up that half and one
        // pixel more. At 67 pixels the ring is about 4.8 wide and r about 30.1, which puts its
        // outer edge at 66, one pixel inside the bitmap.
        const double r = c - ring / 2 - 1;
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(colour).Width(ring)));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        gc.DrawEllipse(c - r, c - r, 2 * r, 2 * r);
        const double stroke = std::max(2.0, n / 10);
        switch (sign) {
            case Sign::kInformation: {
                // The dot and the stem of a lower-case i.
                gc.SetPen(*wxTRANSPARENT_PEN);
                gc.SetBrush(wxBrush(colour));
                // At 100 pixels the stroke is 10, so the dot is 12 across and spans y 24 to 36;
                // the stem runs from 42 to 76.
                const double dot = stroke * 1.2;
                gc.DrawEllipse(c - dot / 2, n * 0.24, dot, dot);
                gc.DrawRectangle(c - stroke / 2, n * 0.42, stroke, n * 0.34);
                break;
            }
            case Sign::kError: {
                gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(colour).Width(stroke).Cap(wxCAP_BUTT)));
                // The arms reach 0.45 r along each axis, about 0.64 r from the centre, which keeps
                // the cross clear of the ring.
                const double d = r * 0.45;
                gc.StrokeLine(c - d, c - d, c + d, c + d);
                gc.StrokeLine(c - d, c + d, c + d, c - d);
                break;
            }
            case Sign::kQuestion: {
                // The hook as an arc over a short stem, and the dot.
                gc.SetPen(
                    gc.CreatePen(wxGraphicsPenInfo(colour).Width(stroke * 0.9).Cap(wxCAP_BUTT)));
                wxGraphicsPath path = gc.CreatePath();
                const double hook = n * 0.15;
                // With y pointing down, this runs clockwise from the left over the top to the
                // bottom, three quarters of a circle, ending straight above the stem. At 100
                // pixels it ends at y 53, the stem goes on to 62 and the dot starts at 68.
                path.AddArc(c, n * 0.38, hook, M_PI, M_PI * 2.5, true);
                path.AddLineToPoint(c, n * 0.62);
                gc.StrokePath(path);
                gc.SetPen(*wxTRANSPARENT_PEN);
                gc.SetBrush(wxBrush(colour));
                const double dot = stroke;
                gc.DrawEllipse(c - dot / 2, n * 0.68, dot, dot);
                break;
            }
        }
    });
}

wxBitmap LoadDpiBitmap(Sign sign) {
    return DrawSign(sign, SignPixels(sign, theme::Look().m_fDpiX));
}

wxSize AboutPictureSize(double dpiX) {
    if (dpiX < 110) return wxSize(211, 354);
    if (dpiX < 144) return wxSize(263, 441);
    return wxSize(369, 619);
}

wxBitmap DrawAboutPicture(double dpiX, const wxString& product, bool launcherMark) {
    const wxSize size = AboutPictureSize(dpiX);
    // Later shapes cover earlier ones, so the panel and wedge must come before the mark and the
    // name.
    return Paint(size, [&](wxGraphicsContext& gc, wxSize s) {
        // A band-blue panel with a lighter wedge and the product's name.
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(theme::kBand));
        gc.DrawRectangle(0, 0, s.x, s.y);
        gc.SetBrush(wxBrush(theme::kHouseBlue));
        wxGraphicsPath wedge = gc.CreatePath();
        wedge.MoveToPoint(0, s.y * 0.62);
        wedge.AddLineToPoint(s.x, s.y * 0.48);
        wedge.AddLineToPoint(s.x, s.y);
        wedge.AddLineToPoint(0, s.y);
        wedge.CloseSubpath();
        gc.FillPath(wedge);
        // The product mark: a ring with a stroke through it, as in a "Q".
        const double r = s.x * 0.18;
        const double cx = s.x / 2.0, cy = s.y * 0.3;
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(theme::kWhite).Width(std::max(3.0, r / 4))));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        if (launcherMark) {
            wxGraphicsPath v = gc.CreatePath();
            v.MoveToPoint(cx - r * 0.9, cy - r * 0.8);
            v.AddLineToPoint(cx, cy + r * 0.9);
            v.AddLineToPoint(cx + r * 0.9, cy - r * 0.8);
            gc.StrokePath(v);
        } else {
            gc.DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
            // Starts inside the ring at about 0.5 r from its centre and ends outside at about 1.5
            // r, so it crosses the ring.
            gc.StrokeLine(cx + r * 0.35, cy + r * 0.35, cx + r * 1.05, cy + r * 1.05);
        }
        // Width 0 leaves the glyph width to the font; the height is whole pixels, 23 for the
        // 211-pixel picture.
        wxFont font(wxFontInfo(wxSize(0, std::max(10, s.x / 9))).Bold());
        gc.SetFont(font, theme::kWhite);
        double w = 0, h = 0;
        gc.GetTextExtent(product, &w, &h);
        // A name wider than the picture gets a negative x and loses both ends equally.
        gc.DrawText(product, (s.x - w) / 2, cy + r * 1.5);
    });
}

PictureBox::PictureBox(wxWindow* parent, wxWindowID id, const wxBitmap& picture, const wxPoint& pos,
                       const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE), m_picture(picture) {
    // The paint handler fills the whole area itself, so the system need not erase it first, which
    // would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        // Created before the IsOk test because a paint handler must make a paint DC even when
        // there is nothing to draw.
        wxPaintDC dc(this);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        if (!m_picture.IsOk()) return;
        const wxSize area = GetClientSize();
        // Logical units, to match the client size: 100 device pixels at content scale 2 count as
        // 50, so an area 80 wide leaves 15 on each side. A picture larger than the area gets
        // negative offsets and is cropped evenly.
        const wxSize shown = m_picture.GetLogicalSize();
        dc.DrawBitmap(m_picture, (area.x - shown.x) / 2, (area.y - shown.y) / 2);
    });
}

// Repaints the control but does not resize it.
void PictureBox::SetPicture(const wxBitmap& picture) {
    m_picture = picture;
    Refresh();
}

wxSize PictureBox::PicturePixels() const {
    return m_picture.IsOk() ? m_picture.GetSize() : wxSize();
}
