/*
 * Draws the launcher's banner, logo and buttons in code and gives their sizes and places for each
 * DPI band. LauncherBand turns a display's DPI into a band from 1 to 4, which the size, place and
 * drawing functions then take. Sizes are read from tables, while places are scaled from one layout
 * by kBandDpi. DrawButtonPicture gets its size from ButtonPixels and hands over to DrawTile or
 * DrawSmallButton; these, like the banner and the logo, paint through Paint with measures that are
 * mostly fractions of the picture's size.
 */
#include "launcher/launcher_look.h"

#include <wx/dcmemory.h>
#include <wx/graphics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dialogs/pictures.h"
#include "dialogs/theme.h"

namespace vantisco {

namespace {

// The DPI each band's pictures are drawn for.
constexpr double kBandDpi[5] = {96, 96, 120, 144, 168};

// Colours of the launcher's own pictures.
const wxColour kRule(186, 186, 186);
const wxColour kTileFrame(214, 214, 214);
const wxColour kTileDark(28, 28, 30);
const wxColour kTileLight(245, 245, 245);
const wxColour kDescription(96, 96, 96);
const wxColour kGlyphGrey(128, 128, 128);
const wxColour kCloseRed(232, 17, 35);

// Forces a band into 1 to 4, so 0 becomes 1 and 7 becomes 4. kBandDpi is indexed with the result
// as it is, its entry 0 being unused; the four-entry size tables take the result minus one.
int BandIndex(int band) {
    return std::clamp(band, 1, 4);
}

template <typename Painter>
wxBitmap Paint(wxSize size, const wxColour& ground, Painter painter) {
    return PaintPicture(size, ground, painter);
}

// Pixel heights are given to the font directly: the bitmap is drawn in device
// pixels whatever the display's scale.
wxFont PixelFont(double height, bool bold = false) {
    // A width of 0 lets the font keep its natural proportions. The height is rounded and never
    // goes below 6 pixels: 281 * 0.05 = 14.05 gives 14.
    wxFontInfo info(wxSize(0, std::max(6, static_cast<int>(std::lround(height)))));
    info.FaceName("Segoe UI");
    if (bold) info.Bold();
    return wxFont(info);
}

// Every measure is a share of `side`, so the mark looks alike at each size; only the stroke has a
// floor, which takes over below a side of about 14 pixels.
void DrawLogoAt(wxGraphicsContext& gc, double x, double y, double side) {
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.SetBrush(wxBrush(theme::kBand));
    gc.DrawRoundedRectangle(x, y, side, side, side * 0.18);
    // A "V" of two strokes over a lighter dot: the toolkit's mark.
    gc.SetPen(gc.CreatePen(
        wxGraphicsPenInfo(theme::kWhite).Width(std::max(1.5, side * 0.11)).Cap(wxCAP_ROUND)));
    wxGraphicsPath v = gc.CreatePath();
    v.MoveToPoint(x + side * 0.26, y + side * 0.28);
    v.AddLineToPoint(x + side * 0.5, y + side * 0.74);
    v.AddLineToPoint(x + side * 0.74, y + side * 0.28);
    gc.StrokePath(v);
}

// Words wrapped into lines no wider than `width`.
std::vector<wxString> Wrap(wxGraphicsContext& gc, const wxString& text, double width) {
    // Widths are measured with the font now set in `gc`, so the caller must set the drawing font
    // first. Empty text gives no lines.
    std::vector<wxString> lines;
    wxString line;
    for (const wxString& word : wxSplit(text, ' ')) {
        const wxString candidate = line.empty() ? word : line + " " + word;
        double w = 0, h = 0;
        gc.GetTextExtent(candidate, &w, &h);
        // A word wider than the limit is not broken but gets a line of its own. Without the second
        // test, such a word at the start would push an empty line before it.
        if (w > width && !line.empty()) {
            lines.push_back(line);
            line = word;
        } else {
            line = candidate;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Like Wrap, this measures with the current font; `y` is the top of the text, not its baseline.
void CentredText(wxGraphicsContext& gc, const wxString& text, double centreX, double y) {
    double w = 0, h = 0;
    gc.GetTextExtent(text, &w, &h);
    gc.DrawText(text, centreX - w / 2, y);
}

// The tool's icon inside a circle of `r` around (cx, cy).
void DrawToolIcon(wxGraphicsContext& gc, int id, double cx, double cy, double r,
                  const wxColour& ink) {
    const double stroke = std::max(1.5, r * 0.12);
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(ink).Width(stroke).Cap(wxCAP_ROUND)));
    gc.SetBrush(*wxTRANSPARENT_BRUSH);
    // A database: a cylinder of two ellipses joined at the sides.
    const double w = r * 1.1, h = r * 0.34, top = cy - r * 0.62, bottom = cy + r * 0.52;
    // DrawEllipse takes the top left corner and the full size, hence the halves subtracted from
    // the centre.
    gc.DrawEllipse(cx - w / 2, top - h / 2, w, h);
    // The sides and the lower rim, half an ellipse drawn as a curve.
    wxGraphicsPath sides = gc.CreatePath();
    sides.MoveToPoint(cx - w / 2, top);
    sides.AddLineToPoint(cx - w / 2, bottom);
    // A cubic curve with both control points at the same depth reaches three quarters of that
    // depth: 0.75 * 0.66 h is about h / 2, so the lower rim bulges as far as the lower half of the
    // ellipse on top.
    sides.AddCurveToPoint(cx - w / 2, bottom + h * 0.66, cx + w / 2, bottom + h * 0.66, cx + w / 2,
                          bottom);
    sides.AddLineToPoint(cx + w / 2, top);
    gc.StrokePath(sides);
    // What the tool does to it: an arrow out (converter), a cross of repair
    // (repair), a magnifier (analyser), at the lower right.
    const double ax = cx + r * 0.55, ay = cy + r * 0.45, s = r * 0.38;
    gc.SetPen(
        gc.CreatePen(wxGraphicsPenInfo(theme::kHouseBlue).Width(stroke * 1.2).Cap(wxCAP_ROUND)));
    if (id == kConverterTile) {
        gc.StrokeLine(ax - s, ay, ax + s, ay);
        gc.StrokeLine(ax + s * 0.4, ay - s * 0.6, ax + s, ay);
        gc.StrokeLine(ax + s * 0.4, ay + s * 0.6, ax + s, ay);
    } else if (id == kRepairTile) {
        gc.StrokeLine(ax - s, ay, ax + s, ay);
        gc.StrokeLine(ax, ay - s, ax, ay + s);
    } else {
        // The lens spans -0.9 s to +0.4 s around (ax, ay), so its centre lies up and to the left,
        // which leaves room for the handle towards the lower right.
        gc.DrawEllipse(ax - s * 0.9, ay - s * 0.9, s * 1.3, s * 1.3);
        gc.StrokeLine(ax + s * 0.3, ay + s * 0.3, ax + s, ay + s);
    }
}

struct TileText {
    const char* name;
    const char* description;
};

TileText TileTexts(int id) {
    switch (id) {
        case kConverterTile:
            return {"Brevask", "Converts a database to other formats"};
        case kRepairTile:
            return {"Dunmore", "Repairs a damaged MySQL database"};
        // Any id but the converter's and the repair tool's ends here, as it does in DrawToolIcon;
        // DrawButtonPicture passes only the three tile ids, so this is the analyser.
        default:
            return {"Quandrel", "Analyses the logs of a MySQL database"};
    }
}

wxBitmap DrawTile(int id, wxSize size, bool hover) {
    const wxColour ground = hover ? kTileDark : theme::kWhite;
    const wxColour ink = hover ? kTileLight : theme::kBlack;
    return Paint(size, ground, [&](wxGraphicsContext& gc, wxSize s) {
        const double w = s.x, h = s.y;
        // Integer division keeps the frame at whole pixels: 281 / 240 gives 1, 491 / 240 gives 2.
        gc.SetPen(wxPen(hover ? kTileDark : kTileFrame, std::max(1, s.x / 240)));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        // The half-pixel inset centres a one-pixel pen on the outermost pixels, so the frame is
        // neither cut off nor blurred.
        gc.DrawRectangle(0.5, 0.5, w - 1, h - 1);
        const double r = w * 0.2;
        const double cy = h * 0.34;
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(hover ? wxColour(58, 58, 62) : wxColour(236, 242, 252)));
        gc.DrawEllipse(w / 2 - r, cy - r, 2 * r, 2 * r);
        DrawToolIcon(gc, id, w / 2, cy, r * 0.78, hover ? kTileLight : theme::kBand);
        const TileText text = TileTexts(id);
        gc.SetFont(PixelFont(w * 0.085, true), ink);
        CentredText(gc, text.name, w / 2, h * 0.6);
        gc.SetFont(PixelFont(w * 0.05), hover ? wxColour(200, 200, 200) : kDescription);
        double y = h * 0.6 + w * 0.14;
        for (const wxString& line : Wrap(gc, text.description, w * 0.8)) {
            CentredText(gc, line, w / 2, y);
            y += w * 0.068;
        }
    });
}

wxBitmap DrawSmallButton(int id, int pixels, bool hover) {
    // At rest every small button is grey; under the pointer Close turns red and the others black.
    const wxColour ink = id == kCloseButton ? (hover ? kCloseRed : kGlyphGrey)
                                            : (hover ? theme::kBlack : kGlyphGrey);
    return Paint(wxSize(pixels, pixels), theme::kWhite, [&](wxGraphicsContext& gc, wxSize) {
        const double n = pixels;
        // `n` is a double, so the division keeps its fraction: a 12-pixel Close gets a stroke of
        // 1.5, a 32-pixel round button about 2.3.
        const double stroke = std::max(1.5, n / (id == kCloseButton ? 8 : 14));
        gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(ink).Width(stroke).Cap(wxCAP_BUTT)));
        gc.SetBrush(*wxTRANSPARENT_BRUSH);
        if (id == kCloseButton) {
            const double a = n * 0.12, b = n * 0.88;
            gc.StrokeLine(a, a, b, b);
            gc.StrokeLine(a, b, b, a);
            return;
        }
        // The pen straddles the outline, so half its width and one more pixel come off the radius
        // to keep the ring inside the bitmap: for 32 pixels, 16 - 1.14 - 1 = 13.86.
        const double c = n / 2, r = c - stroke / 2 - 1;
        gc.DrawEllipse(c - r, c - r, 2 * r, 2 * r);
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.SetBrush(wxBrush(ink));
        const double bar = std::max(2.0, n / 11);
        if (id == kAboutButton) {
            gc.DrawEllipse(c - bar * 0.65, n * 0.24, bar * 1.3, bar * 1.3);
            gc.DrawRectangle(c - bar / 2, n * 0.42, bar, n * 0.34);
        } else {
            gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(ink).Width(bar).Cap(wxCAP_BUTT)));
            gc.SetBrush(*wxTRANSPARENT_BRUSH);
            wxGraphicsPath hook = gc.CreatePath();
            // Three quarters of a circle, clockwise from the left over the top and the right to
            // the bottom. It ends at n * (0.38 + 0.14) = 0.52 n on the centre line, where the
            // straight stem of the question mark goes on down to 0.62 n.
            hook.AddArc(c, n * 0.38, n * 0.14, M_PI, M_PI * 2.5, true);
            hook.AddLineToPoint(c, n * 0.62);
            gc.StrokePath(hook);
            gc.SetPen(*wxTRANSPARENT_PEN);
            gc.SetBrush(wxBrush(ink));
            gc.DrawEllipse(c - bar / 2, n * 0.68, bar, bar);
        }
    });
}

}  // namespace

// Each limit belongs to the lower band: 110 gives 1 and 111 gives 2. Anything above 156, such as
// 192, stays in band 4, the largest set of pictures.
int LauncherBand(double dpiX) {
    if (dpiX <= 110) return 1;
    if (dpiX <= 131) return 2;
    if (dpiX <= 156) return 3;
    return 4;
}

wxSize BannerPixels(int band) {
    static const wxSize sizes[4] = {{999, 640}, {1248, 800}, {1498, 960}, {1748, 1120}};
    return sizes[BandIndex(band) - 1];
}

wxSize ButtonPixels(int id, int band) {
    const int b = BandIndex(band) - 1;
    static const wxSize tiles[4] = {{281, 344}, {340, 416}, {421, 515}, {491, 601}};
    static const int close[4] = {12, 15, 18, 21};
    static const int round[4] = {32, 40, 48, 56};
    switch (id) {
        case kConverterTile:
        case kRepairTile:
        case kAnalyzerTile:
            return tiles[b];
        case kCloseButton:
            return wxSize(close[b], close[b]);
        case kAboutButton:
        case kHelpButton:
            return wxSize(round[b], round[b]);
        default:
            // The zero size marks an id without a picture; DrawButtonPicture tests for it.
            return wxSize();
    }
}

wxPoint ControlPixels(int id, int band) {
    int x = 0, y = 0;
    switch (id) {
        case kRepairTile:
            x = 33, y = 125;
            break;
        case kAnalyzerTile:
            x = 239, y = 125;
            break;
        case kConverterTile:
            x = 445, y = 125;
            break;
        case kAboutButton:
            x = 540, y = 43;
            break;
        case kHelpButton:
            x = 571, y = 43;
            break;
        case kCloseButton:
            x = 645, y = 8;
            break;
        default:
            break;
    }
    // All factors are applied before the single rounding, so rounding errors do not add up. The
    // repair tile at (33, 125) lands on (50, 203) in band 1 and, with a scale of 144 / 96 = 1.5,
    // on (74, 305) in band 3. An unknown id stays at (0, 0).
    const double scale = kBandDpi[BandIndex(band)] / 96.0;
    return wxPoint(static_cast<int>(std::lround(x * 1.5 * scale)),
                   static_cast<int>(std::lround(y * 1.625 * scale)));
}

wxBitmap DrawBanner(int band) {
    return Paint(BannerPixels(band), theme::kWhite, [&](wxGraphicsContext& gc, wxSize s) {
        const double unit = s.x / 999.0;  // one pixel of the 96-DPI banner
        const double logo = 44 * unit;
        DrawLogoAt(gc, 24 * unit, 26 * unit, logo);
        gc.SetFont(PixelFont(30 * unit, true), theme::kBand);
        gc.DrawText("Vantisco", 24 * unit + logo + 14 * unit, 28 * unit);
        gc.SetFont(PixelFont(14 * unit), kDescription);
        gc.DrawText("Kelvoro database toolkit", 24 * unit + logo + 15 * unit, 58 * unit);
        // The rule under the header, clear of the small buttons above it.
        const double rule = std::round(118 * unit) + 0.5;
        // The rule stays one pixel thick in every band. Its y ends in .5 so that it fills a single
        // pixel row: 118.5 in band 1, 206.5 in band 4.
        gc.SetPen(wxPen(kRule, 1));
        gc.StrokeLine(24 * unit, rule, s.x - 24 * unit, rule);
    });
}

wxBitmap DrawButtonPicture(int id, int band, bool hover) {
    const wxSize size = ButtonPixels(id, band);
    // Returns an invalid bitmap instead of painting an empty one; CiPhoneButton checks IsOk before
    // it measures or draws its picture.
    if (size.x <= 0) return wxBitmap();
    if (id == kConverterTile || id == kRepairTile || id == kAnalyzerTile)
        return DrawTile(id, size, hover);
    // The small buttons are square, so the width alone gives their size.
    return DrawSmallButton(id, size.x, hover);
}

wxBitmap DrawLogo(int pixels) {
    wxBitmap bitmap = Paint(wxSize(pixels, pixels), theme::kWhite,
                            [&](wxGraphicsContext& gc, wxSize) { DrawLogoAt(gc, 0, 0, pixels); });
    // With a scale factor of 1 the bitmap's logical size equals its pixel size, so it measures
    // `pixels` a side in layouts too.
    bitmap.SetScaleFactor(1);
    return bitmap;
}

}  // namespace vantisco
