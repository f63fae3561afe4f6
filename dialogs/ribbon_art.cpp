/*
 * Paints the ribbon's tabs, page and panels from a set of colour members, and copies most of those
 * colours into the wxWidgets art provider's own table for the parts the base class still draws.
 * The constructor, the setters and Clone() all go through Apply(), which keeps that table in step
 * with the members. The Draw overrides read the members directly, take their fonts from the table
 * and send their fills through Gradient(). The free functions give docked panes and a status bar
 * the matching band colour.
 */
#include "dialogs/ribbon_art.h"

#include <wx/aui/aui.h>
#include <wx/dc.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/statusbr.h>

#include <cmath>

#include "dialogs/theme.h"

CMFCVisualManagerDeviant::CMFCVisualManagerDeviant()
    : wxRibbonMSWArtProvider(true),
      m_clrFaceStart(theme::kRibbonFace),
      m_clrFaceFinish(theme::kRibbonFace),
      m_clrPanelCaptionBk(theme::kCaptionStrip),
      m_clrPanelText(theme::kBlack),
      m_clrPanelCaptionText(theme::kBlack),
      m_clrPanelCaptionTextHighlighted(theme::kBlack),
      m_clrPanelBorder(theme::kCaptionStrip),
      m_clrCategoryBkStart(theme::kRibbonFace),
      m_clrCategoryBkFinish(theme::kRibbonFace),
      m_clrBarBk(theme::kBand),
      m_clrBarText(theme::kWhite),
      m_clrActiveTabText(theme::kBand) {
    // Runs after the base constructor has filled its table with a default scheme, so that the
    // house colours overwrite it.
    Apply();
}

wxRibbonArtProvider* CMFCVisualManagerDeviant::Clone() const {
    auto* copy = new CMFCVisualManagerDeviant;
    // CloneTo() carries over only the base class's state, so this class's own members are copied
    // by hand. A new colour with a setter needs a line here too, or clones show the constructor's
    // default. The highlighted caption text has no setter and is already right in the new object.
    CloneTo(copy);
    copy->m_clrFaceStart = m_clrFaceStart;
    copy->m_clrFaceFinish = m_clrFaceFinish;
    copy->m_clrPanelCaptionBk = m_clrPanelCaptionBk;
    copy->m_clrPanelText = m_clrPanelText;
    copy->m_clrPanelCaptionText = m_clrPanelCaptionText;
    copy->m_clrPanelBorder = m_clrPanelBorder;
    copy->m_clrCategoryBkStart = m_clrCategoryBkStart;
    copy->m_clrCategoryBkFinish = m_clrCategoryBkFinish;
    copy->m_clrBarBk = m_clrBarBk;
    copy->m_clrBarText = m_clrBarText;
    copy->m_clrActiveTabText = m_clrActiveTabText;
    copy->Apply();
    return copy;
}

// The ribbon's own colour table follows the members, for the parts this
// class leaves to the base drawing (button bars, scroll buttons, galleries).
void CMFCVisualManagerDeviant::Apply() {
    SetColour(wxRIBBON_ART_TAB_CTRL_BACKGROUND_COLOUR, m_clrBarBk);
    SetColour(wxRIBBON_ART_TAB_CTRL_BACKGROUND_GRADIENT_COLOUR, m_clrBarBk);
    SetColour(wxRIBBON_ART_TAB_LABEL_COLOUR, m_clrBarText);
    SetColour(wxRIBBON_ART_TAB_HOVER_LABEL_COLOUR, m_clrBarText);
    SetColour(wxRIBBON_ART_TAB_ACTIVE_LABEL_COLOUR, m_clrActiveTabText);
    SetColour(wxRIBBON_ART_TAB_BORDER_COLOUR, m_clrFaceStart);
    SetColour(wxRIBBON_ART_PAGE_BORDER_COLOUR, m_clrPanelBorder);
    // All the page slots take the start colour, so page parts drawn by the base are flat; the
    // finish colour is painted only by DrawPageBackground().
    for (int id :
         {wxRIBBON_ART_PAGE_BACKGROUND_TOP_COLOUR, wxRIBBON_ART_PAGE_BACKGROUND_TOP_GRADIENT_COLOUR,
          wxRIBBON_ART_PAGE_BACKGROUND_COLOUR, wxRIBBON_ART_PAGE_BACKGROUND_GRADIENT_COLOUR,
          wxRIBBON_ART_PAGE_HOVER_BACKGROUND_TOP_COLOUR,
          wxRIBBON_ART_PAGE_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR,
          wxRIBBON_ART_PAGE_HOVER_BACKGROUND_COLOUR,
          wxRIBBON_ART_PAGE_HOVER_BACKGROUND_GRADIENT_COLOUR})
        SetColour(id, m_clrCategoryBkStart);
    for (int id : {wxRIBBON_ART_PANEL_LABEL_BACKGROUND_COLOUR,
                   wxRIBBON_ART_PANEL_LABEL_BACKGROUND_GRADIENT_COLOUR,
                   wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_COLOUR,
                   wxRIBBON_ART_PANEL_HOVER_LABEL_BACKGROUND_GRADIENT_COLOUR})
        SetColour(id, m_clrPanelCaptionBk);
    SetColour(wxRIBBON_ART_PANEL_LABEL_COLOUR, m_clrPanelCaptionText);
    SetColour(wxRIBBON_ART_PANEL_HOVER_LABEL_COLOUR, m_clrPanelCaptionTextHighlighted);
    SetColour(wxRIBBON_ART_PANEL_BORDER_COLOUR, m_clrPanelBorder);
    SetColour(wxRIBBON_ART_PANEL_BORDER_GRADIENT_COLOUR, m_clrPanelBorder);
    for (int id : {wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_TOP_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_TOP_GRADIENT_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_HOVER_BACKGROUND_GRADIENT_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_TOP_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_TOP_GRADIENT_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_COLOUR,
                   wxRIBBON_ART_BUTTON_BAR_ACTIVE_BACKGROUND_GRADIENT_COLOUR})
        SetColour(id, m_clrFaceStart);
    SetColour(wxRIBBON_ART_BUTTON_BAR_HOVER_BORDER_COLOUR, theme::kRibbonButtonFrame);
    SetColour(wxRIBBON_ART_BUTTON_BAR_ACTIVE_BORDER_COLOUR, theme::kRibbonButtonFrame);
    SetColour(wxRIBBON_ART_BUTTON_BAR_LABEL_COLOUR, m_clrPanelText);
    // Without a usable application font the base provider's fonts stay. The font is read when
    // Apply() runs, so a later change of it needs another Apply() to reach the ribbon.
    if (theme::Look().m_fontApp.IsOk()) {
        SetFont(wxRIBBON_ART_TAB_LABEL_FONT, theme::Look().m_fontApp);
        SetFont(wxRIBBON_ART_BUTTON_BAR_LABEL_FONT, theme::Look().m_fontApp);
        SetFont(wxRIBBON_ART_PANEL_LABEL_FONT, theme::Look().m_fontApp);
    }
}

void CMFCVisualManagerDeviant::SetFaceStartColor(const wxColour& c) {
    m_clrFaceStart = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetFaceFinishColor(const wxColour& c) {
    m_clrFaceFinish = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetPanelCaptionBkColor(const wxColour& c) {
    m_clrPanelCaptionBk = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetPanelTextColor(const wxColour& c) {
    m_clrPanelText = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetPanelCaptionTextColor(const wxColour& c) {
    m_clrPanelCaptionText = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetPanelBorderColor(const wxColour& c) {
    m_clrPanelBorder = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetCategoryBkStartColor(const wxColour& c) {
    m_clrCategoryBkStart = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetCategoryBkFinishColor(const wxColour& c) {
    m_clrCategoryBkFinish = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetBarBkColor(const wxColour& c) {
    m_clrBarBk = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetBarTextColor(const wxColour& c) {
    m_clrBarText = c;
    Apply();
}
void CMFCVisualManagerDeviant::SetActiveTabTextColor(const wxColour& c) {
    m_clrActiveTabText = c;
    Apply();
}

void CMFCVisualManagerDeviant::Gradient(wxDC& dc, const wxRect& rect, const wxColour& start,
                                        const wxColour& finish) {
    // Narrow or collapsed parts can give a width or height of zero or less, and
    // DrawPanelBackground() passes such rectangles on unchecked.
    if (rect.IsEmpty()) return;
    if (start == finish) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(start));
        dc.DrawRectangle(rect);
        return;
    }
    dc.GradientFillLinear(rect, start, finish, wxSOUTH);
}

void CMFCVisualManagerDeviant::DrawTabCtrlBackground(wxDC& dc, wxWindow*, const wxRect& rect) {
    Gradient(dc, rect, m_clrBarBk, m_clrBarBk);
}

void CMFCVisualManagerDeviant::DrawTab(wxDC& dc, wxWindow*, const wxRibbonPageTabInfo& tab) {
    if (tab.rect.IsEmpty()) return;
    if (tab.active) {
        // Finish and start are swapped against the panel's fill, so the tab's bottom edge has the
        // colour a panel begins with at its top. Inactive tabs take the bar colour and merge with
        // the row behind them.
        Gradient(dc, tab.rect, m_clrFaceFinish, m_clrFaceStart);
    } else {
        Gradient(dc, tab.rect, m_clrBarBk, m_clrBarBk);
    }
    const wxString label = tab.page ? tab.page->GetLabel() : wxString();
    if (label.empty()) return;
    dc.SetFont(GetFont(wxRIBBON_ART_TAB_LABEL_FONT));
    dc.SetTextForeground(tab.active ? m_clrActiveTabText : m_clrBarText);
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.DrawLabel(label, tab.rect, wxALIGN_CENTER);
}

// Draws nothing, which replaces the separator lines the base class would put between tabs when the
// row gets tight.
void CMFCVisualManagerDeviant::DrawTabSeparator(wxDC&, wxWindow*, const wxRect&, double) {}

void CMFCVisualManagerDeviant::DrawPageBackground(wxDC& dc, wxWindow*, const wxRect& rect) {
    Gradient(dc, rect, m_clrCategoryBkStart, m_clrCategoryBkFinish);
}

void CMFCVisualManagerDeviant::DrawPanelBackground(wxDC& dc, wxRibbonPanel* wnd,
                                                   const wxRect& rect) {
    // A collapsed panel is drawn by the base as its button.
    if (wnd && wnd->IsMinimised()) return;
    // Leaves one pixel at the left, right and top for the frame, but shares the last row with it.
    // A 100 by 80 panel at 0,0 gives an inner area at 1,1 of 98 by 79.
    wxRect inner(rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 1);
    Gradient(dc, inner, m_clrFaceStart, m_clrFaceFinish);
    // The caption takes the lowest fifth, rounded down, less one row for the frame. With an inner
    // height of 79 the strip is 15, so the caption starts at row 65 and is 14 high, ending at row
    // 78, just above the frame on row 79. Below an inner height of 10 the caption is empty and
    // Gradient() skips it.
    const int strip = static_cast<int>(inner.height * 0.2);
    wxRect caption(inner.x, inner.GetBottom() + 1 - strip, inner.width, strip - 1);
    Gradient(dc, caption, m_clrPanelCaptionBk, m_clrPanelCaptionBk);
    // The frame follows both fills because the inner one would paint over its bottom row; the
    // transparent brush keeps the frame from covering them.
    dc.SetPen(wxPen(m_clrPanelBorder));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRoundedRectangle(rect, 2.5);
    if (wnd && !wnd->GetLabel().empty()) {
        dc.SetFont(GetFont(wxRIBBON_ART_PANEL_LABEL_FONT));
        dc.SetTextForeground(m_clrPanelCaptionText);
        dc.SetBackgroundMode(wxTRANSPARENT);
        dc.DrawLabel(wnd->GetLabel(), caption, wxALIGN_CENTER);
    }
}

CMYRibbonBar::CMYRibbonBar(wxWindow* parent, wxWindowID id)
    : wxRibbonBar(parent, id, wxDefaultPosition, wxDefaultSize,
                  wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS) {
    // No menu on a right click, and no minimising by a double click.
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    // Handlers added with Bind() run before wxRibbonBar's own event table, and as none of these
    // calls Skip(), the base class never sees the event.
    Bind(wxEVT_RIGHT_UP, [](wxMouseEvent&) {});
    Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent&) {});
}

void ApplyDockArtLook(wxAuiDockArt* art) {
    art->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE, wxAUI_GRADIENT_NONE);
    // The gradient slots get the same colour as the plain ones, and background and sash share it
    // too, so the gaps between panes blend into the captions.
    for (int id :
         {wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR,
          wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR,
          wxAUI_DOCKART_BACKGROUND_COLOUR, wxAUI_DOCKART_SASH_COLOUR})
        art->SetColour(id, theme::kBand);
    art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_TEXT_COLOUR, theme::kWhite);
    art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, theme::kWhite);
}

void ApplyStatusBarLook(wxStatusBar* bar) {
    bar->SetBackgroundColour(theme::kBand);
    bar->SetForegroundColour(theme::kWhite);
}
