// The house look in one place: the colours every themed window paints with,
// the program-wide font and DPI that dialogs read, and the metrics derived
// from the DPI.
//
// Sizes in this program are given in pixels at 96 DPI (or in dialog units)
// and turned into window units here. On GTK a window unit is a logical pixel:
// with GDK_SCALE=2 the toolkit doubles every size itself, so the factor used
// for layout is the DPI scale divided by the display's content scale.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

class wxWindow;

namespace theme {

// Colours.
inline const wxColour kBand(43, 83, 154);            // caption band, bars, inactive tabs
inline const wxColour kInstanceFrame(51, 153, 255);  // frame of the another-instance notice
inline const wxColour kHouseBlue(2, 121, 255);
inline const wxColour kHoverBlue(0, 144, 255);
inline const wxColour kPressedBlue(20, 71, 162);
inline const wxColour kWhite(255, 255, 255);
inline const wxColour kBlack(0, 0, 0);
inline const wxColour kRibbonFace(241, 241, 241);    // ribbon page, panels, active tab
inline const wxColour kCaptionStrip(230, 230, 230);  // panel captions and borders
inline const wxColour kRibbonButtonFrame(192, 192, 192);
inline const wxColour kInfoSign(131, 131, 131);
inline const wxColour kErrorSign(239, 55, 27);
inline const wxColour kLink(0, 0, 255);
inline const wxColour kLinkVisited(128, 0, 128);
inline const wxColour kWindowFrame(100, 100, 100);  // the 1-pixel edge of a themed dialog
inline const wxColour kGrayText(109, 109, 109);     // captions of disabled buttons
inline const wxColour kEdgeDark(160, 160, 160);     // sunken edge, top and left
inline const wxColour kEdgeLight(227, 227, 227);    // sunken edge, bottom and right

// What start-up measures once and every dialog reads: the application font
// (invalid below the first DPI band, where controls keep their own fonts) and
// the horizontal screen DPI (0 until start-up has measured it; dialogs then
// behave as at 96 DPI). Set on the UI thread before the first dialog opens.
struct LookSettings {
    wxFont m_fontApp;
    double m_fDpiX = 0;
};
LookSettings& Look();

// The application font's pixel height for a DPI, from the DPI band: 0 (no
// font) at 90 DPI or less, then 14, 16, 20, 24 and 27 up to 110, 131, 156,
// 180 and above.
int AppFontHeight(double dpiX);
// A "Segoe UI" font of that pixel height (fontconfig substitutes a face that
// is installed), or an invalid font when the height is 0.
wxFont MakeAppFont(double dpiX);
// Fills Look() from the DPI of `window`'s screen.
void MeasureLook(const wxWindow* window);

// The factor from 96-DPI pixels to window units (see the file comment).
double LayoutScale();
// 96-DPI pixels to window units, rounded.
int Px(double pixelsAt96);
wxSize Px(wxSize sizeAt96);
// Dialog units to window units: a dialog unit is 1.5 pixels across and
// 1.625 pixels down at 96 DPI.
wxRect DluRect(int x, int y, int width, int height);
wxSize DluSize(int width, int height);

// The fonts here run wider than the ones the layouts were drawn for: a label
// keeps its place and grows to the width its text needs.
void GrowToFit(wxWindow* window);

// Device pixels (what a capture of the screen holds) per window unit.
double ContentScale();

}  // namespace theme
