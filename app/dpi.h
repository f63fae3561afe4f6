// Sizes of the main window that follow the screen's DPI. The program knows
// five bands: above 90 up to 110, 131, 156, 180, and above 180. A screen of 90
// DPI or less is treated as the lowest band, so every size below is defined
// for every screen (the window would otherwise be left without its views).
#pragma once

namespace quandrel {

// 1 to 5; 1 also for 90 DPI or less.
[[nodiscard]] constexpr int DpiBand(double dpi) {
    if (dpi > 180) return 5;
    if (dpi > 156) return 4;
    if (dpi > 131) return 3;
    if (dpi > 110) return 2;
    return 1;
}

// Width of the tree pane at the left of the splitter.
[[nodiscard]] constexpr int LeftPaneWidth(double dpi) {
    constexpr int widths[] = {225, 275, 325, 375, 400};
    return widths[DpiBand(dpi) - 1];
}

// Width of the status bar's record-count field.
[[nodiscard]] constexpr int RecordPaneWidth(double dpi) {
    constexpr int widths[] = {115, 145, 170, 200, 240};
    return widths[DpiBand(dpi) - 1];
}

// Size in pixels of the tree's node and check-box images.
[[nodiscard]] constexpr int TreeImageSize(double dpi) { return dpi <= 120.0 ? 16 : 24; }

}  // namespace quandrel
