// Small controls of the house look:
//  - CMyToolTipCtrl: the tips of a dialog's controls, shown also while a
//    control is disabled (the toolkit shows tips of insensitive widgets).
//  - CMyRichEditCtl: the read-only statement pane; any key first collapses
//    the selection to the start of the text, so a keyboard copy copies
//    nothing, while the mouse can still select.
#pragma once

#include <wx/textctrl.h>

#include <vector>

class CMyToolTipCtrl {
  public:
    // Registers `control` with its tip (a second call for the same control
    // replaces the tip). The controls are not owned.
    void AddControlTool(wxWindow* control, const wxString& tip);
    const std::vector<wxWindow*>& Controls() const { return m_controls; }

  private:
    std::vector<wxWindow*> m_controls;
};

class CMyRichEditCtl : public wxTextCtrl {
  public:
    CMyRichEditCtl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
};
