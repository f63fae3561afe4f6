/*
 * Lays out a themed message box from rectangles in dialog units, then hands it to the base dialog
 * for finishing. The kind chooses the caption and picture, and the screen's DPI sizes a drawn
 * error sign. The grey rule is added after FinishControls, and focus goes to OK last. A click on
 * OK runs OnOK, which closes the box.
 */
#include "launcher/launcher_message.h"

#include <wx/dcclient.h>

#include "dialogs/theme.h"

namespace vantisco {

namespace {

const wxColour kRule(186, 186, 186);

ThemedDialogStyle MessageStyle() {
    ThemedDialogStyle style;
    style.keys = ThemedDialogStyle::Keys::kDialogDefaults;
    style.titleRowByDpi = true;
    return style;
}

// A one-pixel grey line across the dialog.
class Rule : public wxWindow {
  public:
    Rule(wxWindow* parent, const wxRect& rect)
        : wxWindow(parent, 1068, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE) {
        SetBackgroundColour(kRule);
    }
    bool AcceptsFocus() const override { return false; }
};

}  // namespace

// The limits are inclusive and tested upwards: 120 still gives 67, while 120.5 fails the first
// test and gives 83.
int ErrorPicturePixels(double dpiX) {
    if (dpiX <= 120) return 67;
    if (dpiX <= 140) return 83;
    return 100;
}

CMessage::CMessage(wxWindow* parent, int kind, const wxString& message)
    : CThemedDialog(parent, kind == kErrorMessage ? "Error" : "Vantisco", theme::DluSize(316, 96),
                    MessageStyle()) {
    const bool error = kind == kErrorMessage;
    const double dpi = theme::Look().m_fDpiX;
    const wxRect pictureRect = DluRect(7, 14, 50, 42);
    m_picture = new PictureBox(
        this, 1069,
        error ? DrawSign(Sign::kError, ErrorPicturePixels(dpi)) : LoadDpiBitmap(Sign::kInformation),
        pictureRect.GetPosition(), pictureRect.GetSize());
    const wxRect textRect = DluRect(85, 26, 218, 25);
    m_text = new wxStaticText(this, 1032, message, textRect.GetPosition(), textRect.GetSize(),
                              wxST_NO_AUTORESIZE | wxALIGN_LEFT);
    m_text->SetForegroundColour(theme::kBlack);
    if (theme::Look().m_fontApp.IsOk()) m_text->SetFont(theme::Look().m_fontApp);
    // Wrapping measures the text in the control's current font, so it must follow SetFont.
    m_text->Wrap(textRect.width);
    const wxRect okRect = DluRect(251, 74, 58, 15);
    m_ok = new MyMFCButton(this, wxID_OK, "OK", okRect.GetPosition(), okRect.GetSize());
    ApplyButtonLook(m_ok, false);
    m_ok->SetKeepFocusAfterClick(true);
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    SetDefaultButton(m_ok);
    FinishControls();
    // After the white backgrounds, which would cover the rule.
    const wxRect ruleRect = DluRect(0, 65, 316, 1);
    // The dialog owns this child and destroys it. The minimum of 1 keeps the rule visible if
    // scaling rounds its height to zero.
    new Rule(this, wxRect(ruleRect.x, ruleRect.y, ruleRect.width, std::max(1, theme::Px(1))));
    m_ok->SetFocus();
}

// EndModal is valid only while ShowModal runs.
void CMessage::OnOK() {
    if (IsModal())
        EndModal(kMessageOk);
    else
        Hide();
}

}  // namespace vantisco
