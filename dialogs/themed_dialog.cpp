/*
 * Paints and runs a borderless dialog that draws its own caption band, frame and close mark. The
 * static band and frame measures feed the window size, the control rectangles, the painting and
 * the drag test, so a change to either moves all of them together. Keys pass through OnCharHook
 * before a control sees them, and Enter, Esc and the close mark end in a button click or in the
 * virtual OnCancel. A derived dialog creates its controls after this constructor and then calls
 * FinishControls, which walks the children that exist at that moment.
 */
#include "dialogs/themed_dialog.h"

#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/radiobut.h>

#include "dialogs/theme.h"
#include "dialogs/themed_button.h"

namespace {

// The band of a 96-DPI caption: a 23-pixel title bar over a 4-pixel frame.
constexpr int kBandAt96 = 27;
constexpr int kFrameAt96 = 4;           // the frame row where the patch starts
constexpr int kCaptionButtonAt96 = 22;  // the patch's bottom
// The frame's width in device pixels: the band starts at column 2.
constexpr int kFramePixels = 2;

// Truncates toward zero, so a small pixel count on a dense screen can come out as 0: 1 pixel at
// scale 2 gives 0. Callers that need a visible line raise the result to at least 1.
int DeviceToUnits(double pixels) {
    return static_cast<int>(pixels / theme::ContentScale());
}

// Holds the focus when no control should; Tab passes it over.
class FocusSink : public wxWindow {
  public:
    explicit FocusSink(wxWindow* parent)
        : wxWindow(parent, wxID_ANY, wxPoint(0, 0), wxSize(1, 1), wxBORDER_NONE) {}
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

}  // namespace

CThemedDialog::CThemedDialog(wxWindow* parent, const wxString& title, wxSize clientSize,
                             ThemedDialogStyle style)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_style(style) {
    wxASSERT_MSG(wxIsMainThread(), "dialogs are made on the UI thread");
    // wxAutoBufferedPaintDC requires this style; OnPaint then has to cover the whole window
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(theme::kWhite);
    // With no escape or affirmative id, wxDialog does not turn Esc or Enter into a button press of
    // its own, and OnCharHook decides alone.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    // The frame counts twice across but once down, because the band takes the place of a top
    // frame.
    const wxSize size(clientSize.x + 2 * FrameWidth(), BandHeight() + clientSize.y + FrameWidth());
    SetSize(size);
    SetMinSize(size);
    m_focusSink = new FocusSink(this);
    // The sink sits at the window's corner, so it takes the frame's colour to stay unseen.
    m_focusSink->SetBackgroundColour(style.band == ThemedDialogStyle::Band::kFilledFrame
                                         ? theme::kInstanceFrame
                                         : theme::kWindowFrame);
    Bind(wxEVT_PAINT, &CThemedDialog::OnPaint, this);
    Bind(wxEVT_CHAR_HOOK, &CThemedDialog::OnCharHook, this);
    Bind(wxEVT_LEFT_DOWN, &CThemedDialog::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CThemedDialog::OnMouse, this);
    Bind(wxEVT_MOTION, &CThemedDialog::OnMouse, this);
    // When the system takes the capture away no button release may follow, so the drag ends here;
    // otherwise later motion could go on moving the window.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
    CentreOnParent();
}

int CThemedDialog::ShowModal() {
    CentreOnParent();
    return wxDialog::ShowModal();
}

int CThemedDialog::BandHeight() {
    return theme::Px(kBandAt96);
}

int CThemedDialog::FrameWidth() {
    // At scale 1, 2.999 truncates to 2 units; at scale 2 it gives 1; at scale 3 it gives 0, which
    // is raised to 1 so that the frame never vanishes.
    return std::max(1, DeviceToUnits(kFramePixels + 0.999));
}

wxRect CThemedDialog::DluRect(int x, int y, int width, int height) const {
    wxRect rect = theme::DluRect(x, y, width, height);
    // Moves the rectangle from client coordinates to window coordinates, past the left frame and
    // the band.
    rect.Offset(FrameWidth(), BandHeight());
    return rect;
}

wxRect CThemedDialog::PatchRect() const {
    const int w = GetSize().x;
    // The two-point wxRect includes both corners, hence the -1 on each end. Where Px leaves its
    // numbers unchanged, the patch runs from column w-24 to w-6 and from row 4 to 21, which is 19
    // by 18.
    return wxRect(wxPoint(w - theme::Px(24), theme::Px(kFrameAt96)),
                  wxPoint(w - theme::Px(5) - 1, theme::Px(kCaptionButtonAt96) - 1));
}

wxPoint CThemedDialog::TitlePosition() const {
    // Left of the centre by two pixels a character plus ten, where the
    // caption has always stood; a long title starts at the left margin rather
    // than running off the window.
    const double scale = theme::ContentScale();
    // The placing is worked out in device pixels and converted back at the end. A 400-pixel client
    // area with a 20-character title gives 200 - 50 = 150; with 100 characters it gives -10, which
    // becomes 8.
    const int clientWidth = static_cast<int>((GetSize().x - 2 * FrameWidth()) * scale);
    const int characters = static_cast<int>(GetTitle().length());
    const int x = std::max(8, clientWidth / 2 - (2 * characters + 10));
    const int row = m_style.titleRowByDpi && theme::Look().m_fDpiX >= 120 ? 14 : 8;
    return wxPoint(DeviceToUnits(x), DeviceToUnits(row));
}

void CThemedDialog::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetSize();
    const int band = BandHeight();
    const int frame = FrameWidth();
    dc.SetPen(*wxTRANSPARENT_PEN);
    if (m_style.band == ThemedDialogStyle::Band::kFilledFrame) {
        dc.SetBrush(wxBrush(theme::kInstanceFrame));
        // The whole window is filled with the frame colour first; the white client area and the
        // band painted over it leave the frame showing.
        dc.DrawRectangle(wxRect(size));
        dc.SetBrush(wxBrush(theme::kWhite));
        dc.DrawRectangle(frame, band, size.x - 2 * frame, size.y - band - frame);
        // The band stops five rows short of the client area here, and runs
        // the whole width.
        const int shortBand = band - theme::Px(5);
        dc.SetBrush(wxBrush(theme::kBand));
        const int top = std::max(1, DeviceToUnits(1));
        // With a 27-unit band shortened by 5 and top at 1, the height is 20, so rows 1 to 20 are
        // filled.
        dc.DrawRectangle(0, top, size.x, shortBand - top - 1);
    } else {
        dc.SetBrush(wxBrush(theme::kWhite));
        dc.DrawRectangle(wxRect(size));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetPen(wxPen(theme::kWindowFrame));
        // The transparent brush makes this an outline, so the white fill beneath it survives.
        dc.DrawRectangle(wxRect(size));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(theme::kBand));
        const int top = std::max(1, DeviceToUnits(1));
        // A 27-unit band with top at 1 gets a height of 25: rows 1 to 25 are filled and row 26
        // stays white above the client area.
        dc.DrawRectangle(frame, top, size.x - 2 * frame, band - 1 - top);
    }
    // The close mark at the band's right end.
    const wxRect patch = PatchRect();
    dc.SetBrush(wxBrush(theme::kBand));
    dc.DrawRectangle(patch);
    if (m_style.closeMark) {
        // A 19 by 18 patch gives an inset of 4 and an 11 by 10 area; the shorter side, 10, makes
        // the cross square, and the spare width is split to centre it.
        const int inset = std::max(3, patch.width / 4);
        const wxRect mark = wxRect(patch).Deflate(inset);
        const int side = std::min(mark.width, mark.height);
        const wxPoint at(mark.x + (mark.width - side) / 2, mark.y + (mark.height - side) / 2);
        dc.SetPen(wxPen(theme::kWhite, std::max(1, theme::Px(1.5))));
        dc.DrawLine(at, at + wxPoint(side, side));
        dc.DrawLine(at + wxPoint(0, side), at + wxPoint(side, 0));
    }

    if (theme::Look().m_fontApp.IsOk()) dc.SetFont(theme::Look().m_fontApp);
    dc.SetTextForeground(theme::kWhite);
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.DrawText(GetTitle(), TitlePosition());
}

void CThemedDialog::OnCharHook(wxKeyEvent& event) {
    // Returning without Skip stops the key here, so a filtered key reaches neither the style's
    // rules nor the focused control.
    if (FilterKey(event)) return;
    const int key = event.GetKeyCode();
    const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
    const bool escape = key == WXK_ESCAPE;
    switch (m_style.keys) {
        case ThemedDialogStyle::Keys::kSwallowEnterEsc:
            if (enter || escape) return;
            break;
        case ThemedDialogStyle::Keys::kDialogDefaults:
            if (enter) {
                // A focused themed button takes precedence over the default one. If it is
                // disabled, Enter is still used up and does not fall through to the default
                // button.
                if (auto* button = dynamic_cast<ThemedButton*>(FindFocus())) {
                    if (button->IsEnabled()) button->Click();
                } else if (m_defaultButton && m_defaultButton->IsEnabled()) {
                    m_defaultButton->Click();
                }
                return;
            }
            if (escape) {
                OnCancel();
                return;
            }
            break;
        case ThemedDialogStyle::Keys::kNone:
            break;
    }
    // Skip lets the key go on to the focused control; without it no typing or Tab would work in
    // the dialog.
    event.Skip();
}

bool CThemedDialog::FilterKey(wxKeyEvent&) {
    return false;
}

void CThemedDialog::OnOK() {
    // EndModal is valid just while a modal loop runs, so a dialog shown modelessly is hidden
    // instead.
    if (IsModal())
        EndModal(wxID_OK);
    else
        Hide();
}

void CThemedDialog::OnCancel() {
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

void CThemedDialog::OnMouse(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    if (event.LeftDown()) {
        // The mark lies inside the band, so it is tested first; otherwise pressing it would start
        // a drag. It acts on the press, not on the release.
        if (m_style.closeMark && PatchRect().Contains(at)) {
            OnCancel();
            return;
        }
        if (at.y < BandHeight()) {
            m_dragging = true;
            m_dragOffset = at;
            // The capture keeps motion and the release coming when the pointer leaves the window
            // during a fast drag.
            CaptureMouse();
        }
    } else if (event.LeftUp()) {
        if (m_dragging) {
            m_dragging = false;
            // wxWidgets asserts when a window releases a mouse it has not captured, hence the
            // test.
            if (HasCapture()) ReleaseMouse();
        }
    } else if (event.Dragging() && m_dragging) {
        // Keeps the grabbed point under the pointer: grabbed at (50, 10) with the pointer now at
        // screen (300, 200), the window moves to (250, 190).
        Move(ClientToScreen(at) - m_dragOffset);
    }
    event.Skip();
}

void CThemedDialog::DropFocus() {
    // The sink is no ThemedButton, so OnCharHook finds no focused button and turns to the default
    // one.
    m_focusSink->SetFocus();
}

void CThemedDialog::FinishControls() {
    for (wxWindow* child : GetChildren()) {
        // The sink must keep its frame colour, or a white dot would show in the corner.
        if (child == m_focusSink || dynamic_cast<ThemedButton*>(child)) continue;
        // A colour set on a check or radio box paints over its mark on GTK;
        // they show the dialog's white through.
        if (dynamic_cast<wxCheckBox*>(child) || dynamic_cast<wxRadioButton*>(child)) continue;
        child->SetOwnBackgroundColour(theme::kWhite);
    }
}
