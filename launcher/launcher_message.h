// The launcher's message dialog: a themed box with the caption of its message
// kind, a picture, the message text under it a grey rule, and an OK button.
// The launcher shows it for an error (kind 18): the caption "Error" and a red
// cross in a red circle, 67, 83 or 100 pixels square by the screen's DPI.
//
// It has no key filter of its own: Enter presses OK (the dialog ends with
// the result 130) and Esc or the close mark end it as cancelled. The text is
// taken by value when the box is made.
#pragma once

#include <wx/stattext.h>

#include "dialogs/pictures.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"

namespace vantisco {

inline constexpr int kErrorMessage = 18;
// What OK ends the dialog with.
inline constexpr int kMessageOk = 130;

// The error picture's size for a horizontal DPI: 67 up to 120, 83 up to 140,
// 100 above.
int ErrorPicturePixels(double dpiX);

class CMessage : public CThemedDialog {
  public:
    CMessage(wxWindow* parent, int kind, const wxString& message);

    wxStaticText* Text() const { return m_text; }
    PictureBox* Picture() const { return m_picture; }
    MyMFCButton* OkButton() const { return m_ok; }

  protected:
    void OnOK() override;

  private:
    wxStaticText* m_text;
    PictureBox* m_picture;
    MyMFCButton* m_ok;
};

}  // namespace vantisco
