// The launcher's pictures and geometry, by the DPI band of its bitmaps.
//
// The launcher's bitmaps come in four bands of the horizontal DPI: 1 up to
// 110, 2 up to 131, 3 up to 156 and 4 above (the program's DPI bands with the
// two highest merged). At 90 DPI or less the launcher still shows the pictures
// of band 1: a window of buttons without faces would be of no use.
//
// Every picture is drawn here, at its exact size in device pixels: the banner
// that covers the whole window (white, the product's logo and name at the top
// left and a thin grey rule under that header), the three tool tiles (white
// with a light grey frame, the tool's icon, name and a one-line description;
// the hover picture the same drawn light on a near-black ground), and the
// small Close (a grey cross that turns red), About (a grey "i" in a circle)
// and Help (a grey "?" in a circle) buttons, both turning black.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

namespace vantisco {

// The window's controls, by their ids.
enum ControlId : int {
    kBanner = 1000,
    kConverterTile = 1001,
    kRepairTile = 1002,
    kAnalyzerTile = 1003,
    kCloseButton = 1005,
    kAboutButton = 1006,
    kHelpButton = 1049,
};

// The band for a horizontal DPI (1 to 4; see above for 90 DPI or less).
int LauncherBand(double dpiX);

// Sizes in device pixels: the banner (and so the window), and the picture of a
// button (a zero size for an id that has none).
wxSize BannerPixels(int band);
wxSize ButtonPixels(int id, int band);

// Where a control stands in the window, in device pixels: its place in dialog
// units at the DPI the band's pictures were drawn for (96, 120, 144, 168), so
// that the buttons keep their places on the banner.
wxPoint ControlPixels(int id, int band);

// The pictures, carrying the display's content scale so that they show at
// their size in device pixels. An id without a picture gives an invalid bitmap.
wxBitmap DrawBanner(int band);
wxBitmap DrawButtonPicture(int id, int band, bool hover);
// The program's icon: the logo of the banner, `pixels` square.
wxBitmap DrawLogo(int pixels);

}  // namespace vantisco
