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
        kSwallowEnterEsc,  // the standard filter
        kDialogDefaults,   // Enter acts as OK (or presses the focused button), Esc as Cancel
        kNone,             // Enter and Esc reach the controls; the dialog decides
    };
    Band band = Band::kStandard;
    Keys keys = Keys::kSwallowEnterEsc;
    bool titleRowByDpi = false;  // row 14 from 120 DPI on, else row 8
    bool closeOnPatch = false;   // a click on the band's right end cancels (system-menu variants)
};

class CThemedDialog : public wxDialog {
public:
    // `clientSize` is the client area below the band, in window units (see
    // theme::DluSize). The dialog centres itself on its parent (or the
    // screen).
    CThemedDialog(wxWindow* parent, const wxString& title, wxSize clientSize,
                  ThemedDialogStyle style = {});

    // The caption band's height H, in window units.
    static int BandHeight();
    // The width of the frame on the left, right and bottom, in window units.
    static int FrameWidth();
    // A rectangle of the client area given in dialog units, in the window's
    // coordinates (below the band, inside the frame).
    wxRect DluRect(int x, int y, int width, int height) const;
    // The patch rectangle at the right end of the band.
    wxRect PatchRect() const;
    // The title's left and top, in window units.
    wxPoint TitlePosition() const;

    const ThemedDialogStyle& Style() const { return m_style; }

protected:
    // How the dialog ends on OK and Cancel (buttons, Enter and Esc where the
    // key filter lets them through). By default they end the modal loop with
    // wxID_OK and wxID_CANCEL.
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
    bool m_dragging = false;
    wxPoint m_dragOffset;
};
