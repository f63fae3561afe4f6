/*
 * Paints small bitmaps with a memory DC and gathers them into image lists. Shapes and lettered
 * tiles are drawn on a white square whose white is then masked out, so pure white works as the
 * transparent colour throughout. The position of an image in its list is its meaning to the
 * controls, so the order of the Add calls must not change. The lists are made with new and not
 * kept here, so they pass to the caller.
 */
#include "app/theme_images.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>

namespace quandrel {

namespace {

wxBitmap Blank(int size) {
    wxImage image(size, size);
    image.InitAlpha();
    // InitAlpha gives an opaque channel, so each pixel has to be set to 0 to make the square
    // transparent.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) image.SetAlpha(x, y, 0);
    return wxBitmap(image);
}

// Draws on a transparent square.
template <class Paint>
wxBitmap Draw(int size, Paint paint) {
    wxBitmap bitmap(size, size, 32);
    {
        // The inner scope ends the DC before the conversion: a bitmap should not be read while it
        // is still selected into a DC.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        paint(dc, size);
    }
    wxImage image = bitmap.ConvertToImage();
    image.SetMaskColour(255, 255, 255);
    return wxBitmap(image);
}

wxBitmap Tile(int size, const wxColour& colour, const wxString& letter) {
    return Draw(size, [&](wxDC& dc, int s) {
        dc.SetPen(wxPen(colour.ChangeLightness(70)));
        dc.SetBrush(wxBrush(colour));
        dc.DrawRoundedRectangle(1, 1, s - 2, s - 2, s / 6);
        if (!letter.empty()) {
            wxFont font(wxFontInfo(s / 2).Bold());
            dc.SetFont(font);
            // 254 rather than 255, since Draw masks out pure white and the letter would become a
            // hole.
            dc.SetTextForeground(wxColour(254, 254, 254));
            const wxSize t = dc.GetTextExtent(letter);
            dc.DrawText(letter, (s - t.x) / 2, (s - t.y) / 2);
        }
    });
}

}  // namespace

wxBitmap MakeButtonImage(int size, const wxColour& colour, const wxString& letter) {
    return Tile(size, colour, letter);
}

wxImageList* MakeNodeImages(int size) {
    auto* list = new wxImageList(size, size, true, 10);
    list->Add(Tile(size, wxColour(70, 70, 90), "S"));     // server
    list->Add(Draw(size, [](wxDC& dc, int s) {            // database cylinder
        dc.SetPen(wxPen(wxColour(30, 60, 120)));
        dc.SetBrush(wxBrush(wxColour(90, 140, 210)));
        // The body runs between the middles of the two ellipses. At size 16 it starts at y 4,
        // while the upper ellipse spans 2 to 6 and the lower 10 to 14.
        dc.DrawRectangle(2, s / 4, s - 4, s / 2 + 1);
        dc.DrawEllipse(2, s / 8, s - 4, s / 4);
        dc.DrawEllipse(2, s * 5 / 8, s - 4, s / 4);
    }));
    list->Add(Tile(size, wxColour(120, 160, 120), "#"));  // sheet
    list->Add(Draw(size, [](wxDC& dc, int s) {            // table grid
        dc.SetPen(wxPen(wxColour(40, 90, 40)));
        dc.SetBrush(wxBrush(wxColour(200, 235, 200)));
        dc.DrawRectangle(1, 2, s - 2, s - 4);
        // The step is a third of the inner height: at size 16 it is 4, which puts the lines at y 6
        // and 10.
        for (int y = 2 + (s - 4) / 3; y < s - 2; y += (s - 4) / 3) dc.DrawLine(1, y, s - 1, y);
        dc.DrawLine(s / 2, 2, s / 2, s - 2);
    }));
    list->Add(Tile(size, wxColour(150, 110, 60), "R"));   // record bar
    list->Add(Draw(size, [](wxDC& dc, int s) {            // folder
        dc.SetPen(wxPen(wxColour(150, 120, 30)));
        dc.SetBrush(wxBrush(wxColour(240, 200, 80)));
        dc.DrawRectangle(1, s / 4, s - 2, s * 5 / 8);
        // The tab overlaps the top edge of the body, so the two join: at size 16 it covers rows 2
        // to 4 and the body starts at 4.
        dc.DrawRectangle(1, s / 6, s / 2, s / 8 + 1);
    }));
    list->Add(Tile(size, wxColour(100, 100, 160), "c"));  // column
    list->Add(Tile(size, wxColour(200, 90, 40), "R"));    // redo
    list->Add(Tile(size, wxColour(40, 120, 180), "B"));   // binary
    list->Add(Tile(size, wxColour(60, 150, 90), "G"));    // general
    return list;
}

wxImageList* MakeCheckImages(wxWindow* window, int size) {
    auto* list = new wxImageList(size, size, true, 4);
    // The blank takes index 0, which moves the three drawn boxes to 1, 2 and 3.
    list->Add(Blank(size));
    const int flags[] = {0, wxCONTROL_CHECKED, wxCONTROL_UNDETERMINED};
    for (int f : flags) {
        list->Add(Draw(size, [&](wxDC& dc, int s) {
            const int box = s - 4;
            const wxRect r(2, 2, box, box);
            dc.SetPen(wxPen(wxColour(80, 80, 80)));
            dc.SetBrush(wxBrush(wxColour(254, 254, 254)));
            dc.DrawRectangle(r);
            if (f == wxCONTROL_CHECKED) {
                dc.SetPen(wxPen(wxColour(20, 20, 20), 2));
                // The tick is two strokes that meet at the bottom. At size 16 they run from (4, 8)
                // to (7, 11) and on to (12, 4).
                dc.DrawLine(r.x + 2, r.y + box / 2, r.x + box / 2 - 1, r.y + box - 3);
                dc.DrawLine(r.x + box / 2 - 1, r.y + box - 3, r.x + box - 2, r.y + 2);
            } else if (f == wxCONTROL_UNDETERMINED) {
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
                dc.DrawRectangle(r.x + 3, r.y + 3, box - 6, box - 6);
            }
        }));
    }
    (void)window;
    return list;
}

wxImageList* MakeRowImages(int size) {
    auto* list = new wxImageList(size, size, true, 9);
    list->Add(Tile(size, wxColour(40, 150, 60), "I"));   // 0 insert
    list->Add(Tile(size, wxColour(190, 50, 50), "D"));   // 1 delete
    list->Add(Tile(size, wxColour(40, 100, 190), "U"));  // 2 update
    // Fillers for 3 to 6, so that create and other land on 7 and 8, the numbers the transaction
    // list asks for.
    for (int i = 3; i < 7; ++i) list->Add(Blank(size));
    list->Add(Tile(size, wxColour(140, 90, 170), "C"));  // 7 create
    list->Add(Tile(size, wxColour(120, 120, 120), "O")); // 8 other
    return list;
}

}  // namespace quandrel
