// The main window's look: flat fills in the house colours for the ribbon
// (dark blue tab row and inactive tabs, light grey page, active tab and
// panels, a grey caption strip and rounded frame per panel, black panel
// texts), the ribbon bar itself, and the colours of the status bar and the
// docked panes' captions.
#pragma once

#include <wx/ribbon/art.h>
#include <wx/ribbon/bar.h>

class wxAuiDockArt;
class wxStatusBar;

class CMFCVisualManagerDeviant : public wxRibbonMSWArtProvider {
  public:
    CMFCVisualManagerDeviant();
    wxRibbonArtProvider* Clone() const override;

    // The colours; each setter stores its colour and hands it to the ribbon's
    // colour table. Nothing repaints: the caller refreshes the ribbon.
    void SetFaceStartColor(const wxColour& c);
    void SetFaceFinishColor(const wxColour& c);
    void SetPanelCaptionBkColor(const wxColour& c);
    void SetPanelTextColor(const wxColour& c);
    void SetPanelCaptionTextColor(const wxColour& c);
    void SetPanelBorderColor(const wxColour& c);
    void SetCategoryBkStartColor(const wxColour& c);
    void SetCategoryBkFinishColor(const wxColour& c);
    void SetBarBkColor(const wxColour& c);
    void SetBarTextColor(const wxColour& c);
    void SetActiveTabTextColor(const wxColour& c);
    wxColour GetBarTextColor() const { return m_clrBarText; }
    wxColour GetPanelTextColor() const { return m_clrPanelText; }

    void DrawTabCtrlBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawTab(wxDC& dc, wxWindow* wnd, const wxRibbonPageTabInfo& tab) override;
    void DrawTabSeparator(wxDC& dc, wxWindow* wnd, const wxRect& rect, double visibility) override;
    void DrawPageBackground(wxDC& dc, wxWindow* wnd, const wxRect& rect) override;
    void DrawPanelBackground(wxDC& dc, wxRibbonPanel* wnd, const wxRect& rect) override;

  private:
    void Apply();
    // A fill from `start` at the top to `finish` at the bottom; one colour
    // when the two are the same.
    static void Gradient(wxDC& dc, const wxRect& rect, const wxColour& start,
                         const wxColour& finish);

    wxColour m_clrFaceStart, m_clrFaceFinish, m_clrPanelCaptionBk, m_clrPanelText,
        m_clrPanelCaptionText, m_clrPanelCaptionTextHighlighted, m_clrPanelBorder,
        m_clrCategoryBkStart, m_clrCategoryBkFinish, m_clrBarBk, m_clrBarText, m_clrActiveTabText;
};

// The main window's ribbon bar: no context menu, no help button, and it
// cannot be minimised (no toggle button; a double click on a tab does
// nothing).
class CMYRibbonBar : public wxRibbonBar {
  public:
    CMYRibbonBar(wxWindow* parent, wxWindowID id = wxID_ANY);
};

// The docked panes' captions in the band colour with white text, and the
// status bar in the band colour with white text.
void ApplyDockArtLook(wxAuiDockArt* art);
void ApplyStatusBarLook(wxStatusBar* bar);
