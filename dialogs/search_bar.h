// CSearch, the find panel that the main window places in its ribbon. It
// searches nothing itself: Find, ">" and "<" and every change of the search
// text become frame messages (UWM_FIND_NEXT with 1 for a new search and 0 for
// the next hit, UWM_FIND_PREVIOUS, UWM_FIND_RESET), sent synchronously. The
// frame reads and drives the controls through the accessors (and their ids
// 1001 to 1015). Enter in the search text starts no search; F3 and Shift+F3
// pass on to the frame, which searches down and up the tree with them.
#pragma once

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "dialogs/small_controls.h"
#include "dialogs/themed_button.h"

class FrameLink;

class CSearch : public wxPanel {
  public:
    // `frame` receives the messages; `searchForward` is the program's search
    // direction, which the bar sets to forward (1) when it is made.
    CSearch(wxWindow* parent, FrameLink* frame, int& searchForward);

    wxTextCtrl* SearchText() const { return m_text; }
    wxCheckBox* MatchCase() const { return m_matchCase; }
    wxCheckBox* MatchWholeWord() const { return m_wholeWord; }
    MyMFCButton* FindButton() const { return m_find; }
    MyMFCButton* PreviousButton() const { return m_previous; }
    MyMFCButton* NextButton() const { return m_next; }
    wxStaticBox* GroupBox() const { return m_group; }
    wxStaticText* CaptionStrip() const { return m_caption; }

  private:
    wxRect Dlu(int x, int y, int w, int h) const;
    void OnFind();

    FrameLink* m_frame;
    wxStaticBox* m_group;
    wxTextCtrl* m_text;
    wxCheckBox* m_matchCase;
    wxCheckBox* m_wholeWord;
    MyMFCButton* m_find;
    MyMFCButton* m_previous;
    MyMFCButton* m_next;
    wxStaticText* m_caption;
    CMyToolTipCtrl m_tips;
};
