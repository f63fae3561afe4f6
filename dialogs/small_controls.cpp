/*
 * Records which controls carry tips, and builds a text pane whose key handler runs before the
 * native one.
 */
#include "dialogs/small_controls.h"

#include <algorithm>

void CMyToolTipCtrl::AddControlTool(wxWindow* control, const wxString& tip) {
    if (!control) return;
    if (std::find(m_controls.begin(), m_controls.end(), control) == m_controls.end())
        m_controls.push_back(control);
    control->SetToolTip(tip);
}

CMyRichEditCtl::CMyRichEditCtl(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                               const wxSize& size)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size,
                 wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxVSCROLL | wxBORDER_SIMPLE) {
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        SetSelection(0, 0);
        // Skip passes the key on to the native control, so scrolling keys still work.
        event.Skip();
    });
}
