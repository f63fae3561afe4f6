#include "dialogs/search_bar.h"

#include <algorithm>

#include "dialogs/theme.h"
#include "engine/frame_link.h"
#include "resources/strings.h"

namespace {

wxString Str(unsigned id) {
    return wxString::FromUTF8(resources::LoadString(id));
}

}  // namespace

wxRect CSearch::Dlu(int x, int y, int w, int h) const {
    return theme::DluRect(x, y, w, h);
}

CSearch::CSearch(wxWindow* parent, FrameLink* frame, int& searchForward)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, theme::DluSize(350, 62),
              wxTAB_TRAVERSAL | wxBORDER_NONE),
      m_frame(frame) {
    // The ribbon's page colour shows behind the bar and its check boxes.
    SetBackgroundColour(theme::kRibbonFace);
    wxRect r = Dlu(7, 2, 224, 58);
    m_group = new wxStaticBox(this, 1000, wxEmptyString, r.GetPosition(), r.GetSize());
    r = Dlu(19, 12, 137, 13);
    m_text = new wxTextCtrl(this, 1001, wxEmptyString, r.GetPosition(), r.GetSize());
    r = Dlu(19, 31, 51, 10);
    m_matchCase = new wxCheckBox(this, 1002, "Match case", r.GetPosition(), r.GetSize());
    // The check boxes take the width their text needs in the font in use,
    // which may be wider than the one the layout was drawn for.
    // and never lower than the toolkit draws them.
    m_matchCase->SetSize(std::max(m_matchCase->GetSize().x, m_matchCase->GetBestSize().x),
                         std::max(m_matchCase->GetSize().y, m_matchCase->GetBestSize().y));
    r = Dlu(78, 31, 78, 10);
    r.x = std::max(r.x, m_matchCase->GetRect().GetRight() + Dlu(0, 0, 6, 0).width);
    m_wholeWord = new wxCheckBox(this, 1003, "Match whole word", r.GetPosition(), r.GetSize());
    m_wholeWord->SetSize(std::max(m_wholeWord->GetSize().x, m_wholeWord->GetBestSize().x),
                         std::max(m_wholeWord->GetSize().y, m_wholeWord->GetBestSize().y));
    r = Dlu(172, 11, 52, 14);
    m_find = new MyMFCButton(this, 1004, Str(resources::IDS_FIND), r.GetPosition(), r.GetSize());
    r = Dlu(172, 11, 22, 14);
    m_previous = new MyMFCButton(this, 1008, "<", r.GetPosition(), r.GetSize());
    r = Dlu(200, 11, 24, 14);
    m_next = new MyMFCButton(this, 1015, ">", r.GetPosition(), r.GetSize());
    r = Dlu(8, 49, 223, 10);
    m_caption = new wxStaticText(this, 1014, "Find", r.GetPosition(), r.GetSize(),
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    m_caption->SetBackgroundColour(theme::kCaptionStrip);
    // The check boxes show the bar's colour through (a colour of their own
    // would paint over their marks).
    m_group->SetBackgroundColour(theme::kRibbonFace);

    searchForward = 1;
    m_find->Disable();
    const wxFont& font = theme::Look().m_fontApp;
    if (font.IsOk()) {
        for (wxWindow* w : std::initializer_list<wxWindow*>{m_find, m_caption, m_text, m_matchCase,
                                                            m_wholeWord, m_next, m_previous})
            w->SetFont(font);
    }
    for (MyMFCButton* b : {m_find, m_previous, m_next}) ApplyButtonLook(b, false);
    m_previous->Hide();
    m_next->Hide();
    m_tips.AddControlTool(m_next, "Next");
    m_tips.AddControlTool(m_previous, "Back");
    if (theme::Look().m_fDpiX > 160) {
        // The frame's top edge comes down below the larger caption text.
        wxRect box = m_group->GetRect();
        box.y += theme::Px(6);
        box.height -= theme::Px(6);
        m_group->SetSize(box);
    }

    m_find->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFind(); });
    m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_frame) m_frame->Send(UWM_FIND_NEXT, 0, 0);
    });
    m_previous->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_frame) m_frame->Send(UWM_FIND_PREVIOUS, 0, 0);
    });
    // Every change of the text, the frame's own included, resets the search.
    m_text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (m_frame) m_frame->Send(UWM_FIND_RESET, 0, 0);
    });
    // Enter and Esc start and end nothing here.
    Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) return;
        event.Skip();
    });
}

void CSearch::OnFind() {
    if (m_find->GetLabel() == "Find") {
        m_find->SetLabel(Str(resources::IDS_FIND_NEXT));
        m_find->Hide();
        m_previous->Show();
        m_next->Show();
    }
    if (m_frame) m_frame->Send(UWM_FIND_NEXT, 1, 0);
}
