/*
 * Builds the small boxes in two steps: the SignBox constructor sizes the dialog and places sign
 * and text, then each derived constructor adds its buttons through AddButton. Sizes and places are
 * in dialog units and converted by DluRect, while the sign is drawn at a device-pixel size chosen
 * from the DPI. A button's result code travels through its click handler into OnOK, OnCancel or
 * EndModal, which is how the answer reaches the caller.
 */
#include "dialogs/message_boxes.h"

#include "dialogs/theme.h"
#include "resources/strings.h"

namespace {

// Decodes the resource text as UTF-8 whatever the locale; FromUTF8 gives an empty string for
// malformed bytes.
wxString Str(unsigned id) {
    return wxString::FromUTF8(resources::LoadString(id));
}

}  // namespace

SignBox::SignBox(wxWindow* parent, const wxString& title, const wxString& text, Sign sign,
                 int signPixels, const Layout& layout)
    : CThemedDialog(parent, title, theme::DluSize(312, layout.height), layout.style), m_sign(sign) {
    const wxRect pictureRect = DluRect(7, 8, 50, 42);
    m_picture = new PictureBox(this, 1020, DrawSign(sign, signPixels), pictureRect.GetPosition(),
                               pictureRect.GetSize());
    const wxRect textRect =
        DluRect(layout.text.x, layout.text.y, layout.text.width, layout.text.height);
    // A text too long for its box is cut off; the box does not grow.
    m_text = new wxStaticText(this, wxID_ANY, text, textRect.GetPosition(), textRect.GetSize(),
                              wxST_NO_AUTORESIZE | wxALIGN_LEFT);
    // The no-autoresize style set above keeps the text's box as it is when the font changes here.
    // Without a valid app font the label keeps the font it was created with.
    if (layout.appFont && theme::Look().m_fontApp.IsOk()) m_text->SetFont(theme::Look().m_fontApp);
    FinishControls();
}

// The result is also the button's window id. `right` picks both the place and the member that
// remembers the button, so a second call for the same side would replace the first pointer.
MyMFCButton* SignBox::AddButton(bool right, const wxString& label, int result, bool appFont,
                                bool isDefault) {
    const wxRect rect = DluRect(right ? 246 : 184, 64, 58, 15);
    auto* button = new MyMFCButton(this, result, label, rect.GetPosition(), rect.GetSize());
    ApplyButtonLook(button, false);
    // Set after ApplyButtonLook so that the dialog's own font is the one that stays.
    if (!appFont) button->SetFont(GetFont());
    // The event is not skipped, so the toolkit's own button handling does not end the box a second
    // time. A result other than OK or Cancel needs the IsModal test, because EndModal is valid
    // only in a modal dialog.
    button->Bind(wxEVT_BUTTON, [this, result](wxCommandEvent&) {
        if (result == wxID_CANCEL)
            OnCancel();
        else if (result == wxID_OK)
            OnOK();
        else if (IsModal())
            EndModal(result);
    });
    if (isDefault) SetDefaultButton(button);
    (right ? m_right : m_left) = button;
    return button;
}

CMessage::CMessage(wxWindow* parent, const wxString& notice)
    : SignBox(parent, "Log Not Found", notice, Sign::kInformation,
              SignPixels(Sign::kInformation, theme::Look().m_fDpiX), Layout{}) {
    AddButton(true, "OK", wxID_OK, true, true);
}

UserMessage::UserMessage(wxWindow* parent, const wxString& title, const wxString& message)
    : SignBox(parent, title, message, IsErrorTitle(title) ? Sign::kError : Sign::kInformation,
              SignPixels(IsErrorTitle(title) ? Sign::kError : Sign::kInformation,
                         theme::Look().m_fDpiX),
              Layout{84}) {
    AddButton(true, "OK", wxID_OK, true, true);
}

// Compares the whole caption: "ERROR" matches, "Error 5" does not.
bool UserMessage::IsErrorTitle(const wxString& title) {
    return title.CmpNoCase("Error") == 0;
}

CStop::CStop(wxWindow* parent, const wxString& title, const wxString& message)
    : SignBox(parent, title, message, Sign::kQuestion,
              SignPixels(Sign::kQuestion, theme::Look().m_fDpiX),
              Layout{84, wxRect(73, 12, 230, 40)}) {
    // Yes is the one tab stop and takes the focus; Space answers it.
    MyMFCButton* yes = AddButton(false, "Yes", wxID_OK);
    // No is the default button, yet the focus set below lies on Yes, so Enter in a freshly opened
    // box answers Yes.
    MyMFCButton* no = AddButton(true, "No", wxID_CANCEL, true, true);
    no->SetTabStop(false);
    yes->SetFocus();
}

CExitApp::CExitApp(wxWindow* parent)
    : SignBox(parent, "Exit", Str(resources::IDS_CANT_EXIT), Sign::kInformation,
              SignPixels(Sign::kInformation, theme::Look().m_fDpiX), Layout{}) {
    AddButton(true, "OK", wxID_OK, true, true);
}

// Unlike CStop, leaves both buttons as tab stops and sets no focus itself; with No as the default,
// overwriting is not the default answer.
CFileExist::CFileExist(wxWindow* parent)
    : SignBox(parent, "File Overwrite", "File exists.\n\n\nDo you want to overwrite?",
              Sign::kQuestion, SignPixels(Sign::kQuestion, theme::Look().m_fDpiX),
              Layout{85, wxRect(73, 12, 230, 40)}) {
    AddButton(false, "Yes", wxID_OK);
    AddButton(true, "No", wxID_CANCEL, true, true);
}

namespace {

// Turns the app font off for the text; the button's matching `false` is passed to AddButton
// separately, so change both together.
SignBox::Layout InstanceLayout() {
    SignBox::Layout layout;
    layout.height = 86;
    layout.appFont = false;
    layout.style.band = ThemedDialogStyle::Band::kFilledFrame;
    layout.style.titleRowByDpi = true;
    return layout;
}

}  // namespace

// Shown before the screen is measured: the small sign, whatever the DPI.
AnotherInstance::AnotherInstance(wxWindow* parent)
    : SignBox(parent, "Error", Str(resources::IDS_ANOTHER_INSTANCE), Sign::kError,
              SignPixels(Sign::kError, 0), InstanceLayout()) {
    AddButton(true, "OK", wxID_OK, false, true);
    CentreOnScreen();
}
