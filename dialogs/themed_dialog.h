// CThemedDialog: the frame every dialog of the program wears. The window has
// no decoration of the window manager's; it paints its own caption band in
// the band colour with the title in white, a thin frame and a white client
// area, and it moves when the band is dragged. Controls are placed below the
// band with ClientRect/DluRect. Enter and Esc do nothing in the standard key
// filter; a dialog ends through its buttons. Dialogs built on it take their
// texts by value and run on the UI thread.
#pragma once

#include <wx/dialog.h>

#include <string>

class ThemedButton;

struct ThemedDialogStyle {
    enum class Band {
        kStandard,     // band over columns 2..W-3, rows 1..H-2, on a white window
        kFilledFrame,  // the another-instance notice: the frame filled in light blue
    };
    enum class Keys {
        kDialogDefaults,   // Enter presses the focused or the default button, Esc cancels
        kSwallowEnterEsc,  // Enter and Esc do nothing; the dialog ends through its buttons
        kNone,             // Enter and Esc reach the controls; the dialog decides
    };
    Band band = Band::kStandard;
    Keys keys = Keys::kDialogDefaults;
    bool titleRowByDpi = false;  // row 14 from 120 DPI on, else row 8
    bool closeMark = true;       // the close mark at the band's right end
};

class CThemedDialog : public wxDialog {
  public:
    // `clientSize` is the client area below the band, in window units (see
    // theme::DluSize). The dialog centres itself on its parent (or the
    // screen).
    CThemedDialog(wxWindow* parent, const wxString& title, wxSize clientSize,
                  ThemedDialogStyle style = {});

    // Centres on the parent as it is when shown (a window just maximised has
    // moved since the dialog was made), then runs the modal loop.
    int ShowModal() override;

    // The caption band's height H, in window units.
    static int BandHeight();
    // The width of the frame on the left, right and bottom, in window units.
    static int FrameWidth();
    // A rectangle of the client area given in dialog units, in the window's
    // coordinates (below the band, inside the frame).
    wxRect DluRect(int x, int y, int width, int height) const;
    // The close mark's place at the right end of the band.
    wxRect PatchRect() const;
    // The button Enter presses when no button has the focus (none: Enter
    // then does nothing).
    void SetDefaultButton(ThemedButton* button) { m_defaultButton = button; }
    // The title's left and top, in window units.
    wxPoint TitlePosition() const;

    const ThemedDialogStyle& Style() const { return m_style; }

    // Takes the keyboard focus away from every control (a button gives it up
    // after a mouse click); Enter then presses the default button.
    void DropFocus();

  protected:
    // How the dialog ends on OK and on Cancel (Esc and the close mark too).
    // By default they end the modal loop with wxID_OK and wxID_CANCEL.
    virtual void OnOK();
    virtual void OnCancel();
    // A dialog with a key filter of its own sees every key first here;
    // returning true swallows it.
    virtual bool FilterKey(wxKeyEvent& event);

    // Ends the construction of a derived dialog: white backgrounds for every
    // control (buttons keep their own faces) and the focus on the first tab
    // stop.
    void FinishControls();

  private:
    void OnPaint(wxPaintEvent&);
    void OnCharHook(wxKeyEvent& event);
    void OnMouse(wxMouseEvent& event);

    ThemedDialogStyle m_style;
    ThemedButton* m_defaultButton = nullptr;
    // The toolkit always hands the focus to some child; this 1-pixel window
    // under the frame's corner holds it when no control should.
    wxWindow* m_focusSink = nullptr;
    bool m_dragging = false;
    wxPoint m_dragOffset;
};
