// The small boxes of the house look, each with a sign, one text and its
// buttons. Every box takes its texts by value when it is made, so no box ever
// reads a text that another thread may be writing; all run on the UI thread.
//
//  - CMessage, the "Log Not Found" notice: information sign, OK.
//  - UserMessage, the result box: the caption the caller gives ("Error", in
//    any case, brings the error sign; any other caption the information sign), OK.
//  - CStop, a Yes/No question with the caller's caption and text: Yes returns
//    wxID_OK, No wxID_CANCEL; the focus starts on Yes.
//  - CExitApp, "Can't exit!": OK.
//  - CFileExist, "File Overwrite": Yes returns wxID_OK, No wxID_CANCEL.
//  - AnotherInstance, the notice of a second start: shown before start-up has
//    measured the screen, so it keeps the toolkit's fonts and the small sign.
//
// Enter presses the focused button, else the box's default one (OK; No in the
// two questions); Esc and the close mark end a box with wxID_CANCEL.
#pragma once

#include <wx/stattext.h>

#include "dialogs/pictures.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"

// The layout the boxes share: the sign at the left, the text beside it and
// one or two buttons along the bottom.
class SignBox : public CThemedDialog {
  public:
    wxStaticText* Text() const { return m_text; }
    PictureBox* Picture() const { return m_picture; }
    // The right button, and the left one (null in one-button boxes).
    MyMFCButton* RightButton() const { return m_right; }
    MyMFCButton* LeftButton() const { return m_left; }
    Sign ShownSign() const { return m_sign; }

    struct Layout {
        int height = 85;  // dialog units
        wxRect text{73, 10, 232, 40};
        bool appFont = true;
        ThemedDialogStyle style{};
    };

  protected:
    SignBox(wxWindow* parent, const wxString& title, const wxString& text, Sign sign,
            int signPixels, const Layout& layout);
    // Adds a button at the right (x 246) or left (x 184) place, with the
    // result it ends the box with.
    MyMFCButton* AddButton(bool right, const wxString& label, int result, bool appFont = true,
                           bool isDefault = false);

  private:
    wxStaticText* m_text;
    PictureBox* m_picture;
    MyMFCButton* m_right = nullptr;
    MyMFCButton* m_left = nullptr;
    Sign m_sign;
};

class CMessage : public SignBox {
  public:
    CMessage(wxWindow* parent, const wxString& notice);
};

class UserMessage : public SignBox {
  public:
    UserMessage(wxWindow* parent, const wxString& title, const wxString& message);
    // True for the caption "Error" in any case.
    static bool IsErrorTitle(const wxString& title);
};

class CStop : public SignBox {
  public:
    CStop(wxWindow* parent, const wxString& title, const wxString& message);
};

class CExitApp : public SignBox {
  public:
    explicit CExitApp(wxWindow* parent);
};

class CFileExist : public SignBox {
  public:
    explicit CFileExist(wxWindow* parent);
};

class AnotherInstance : public SignBox {
  public:
    explicit AnotherInstance(wxWindow* parent);
};
