/*
 * Draws push buttons by hand and turns mouse and space-bar input into ordinary wxEVT_BUTTON
 * events. ThemedButton tracks the press, the capture and the focus, and calls the hooks
 * OnPressedDown, OnReleased and OnPointerMoved; the two subclasses answer by changing m_face and
 * m_text, which their Draw then paints. A release is painted before Click runs the handlers, so
 * the button looks released while they work.
 */
#include "dialogs/themed_button.h"

#include <wx/dcbuffer.h>
#include <wx/dialog.h>

#include "dialogs/theme.h"
#include "dialogs/themed_dialog.h"

ThemedButton::ThemedButton(wxWindow* parent, wxWindowID id, const wxString& label,
                           const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS),
      m_face(theme::kWhite),
      m_text(theme::kHouseBlue) {
    // wxAutoBufferedPaintDC in OnPaint requires this style; it also stops the toolkit from erasing
    // the background first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxControl::SetLabel(label);
    SetName(label);
    SetInitialSize(size);
    Bind(wxEVT_PAINT, &ThemedButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ThemedButton::OnMouse, this);
    // The second press of a quick pair arrives as a double click instead of a left-down, so
    // without this binding rapid clicking would lose every other press.
    Bind(wxEVT_LEFT_DCLICK, &ThemedButton::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &ThemedButton::OnMouse, this);
    Bind(wxEVT_MOTION, &ThemedButton::OnMouse, this);
    Bind(wxEVT_ENTER_WINDOW, &ThemedButton::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &ThemedButton::OnMouse, this);
    Bind(wxEVT_KEY_DOWN, &ThemedButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &ThemedButton::OnKeyUp, this);
    // The toolkit asserts when a window that captures the mouse leaves this event unhandled.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &ThemedButton::OnCaptureLost, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
}

void ThemedButton::SetFaceColor(const wxColour& colour) {
    m_face = colour;
    Refresh();
    Update();
}

void ThemedButton::SetTextColor(const wxColour& colour) {
    m_text = colour;
    Refresh();
}

bool ThemedButton::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    if (changed) Refresh();
    return changed;
}

void ThemedButton::SetLabel(const wxString& label) {
    wxControl::SetLabel(label);
    SetName(label);
    Refresh();
}

wxSize ThemedButton::DoGetBestSize() const {
    wxClientDC dc(const_cast<ThemedButton*>(this));
    dc.SetFont(GetFont());
    const wxSize text = dc.GetTextExtent(GetLabelText());
    // The padding is for both sides together: at a factor of 1, a 40 by 15 text gives 56 by 25.
    return wxSize(text.x + theme::Px(16), text.y + theme::Px(10));
}

// The handlers run synchronously before this returns. Nothing here tests whether the button is
// enabled; the mouse and key handlers do that first.
void ThemedButton::Click() {
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    ProcessWindowEvent(event);
}

void ThemedButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    Draw(dc, wxRect(GetClientSize()));
}

void ThemedButton::OnMouse(wxMouseEvent& event) {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_LEAVE_WINDOW) {
        m_pointerInside = false;
        Refresh();
        return;
    }
    // While the mouse is captured, events also arrive from outside the button, so the position has
    // to be tested each time.
    m_pointerInside = wxRect(GetClientSize()).Contains(event.GetPosition());
    if (type == wxEVT_MOTION || type == wxEVT_ENTER_WINDOW) {
        OnPointerMoved();
        if (m_mouseDown) Refresh();
        return;
    }
    if (!IsEnabled()) return;
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
        m_mouseDown = true;
        if (!HasCapture()) CaptureMouse();
        OnPressedDown();
        Refresh();
        Update();
        return;
    }
    if (type == wxEVT_LEFT_UP && m_mouseDown) {
        m_mouseDown = false;
        if (HasCapture()) ReleaseMouse();
        const bool inside = m_pointerInside;
        OnReleased();
        Refresh();
        // Update paints now rather than at the next idle moment; a handler that opens a modal
        // dialog would otherwise leave the pressed look on screen.
        Update();
        if (inside) {
            // The click may end the dialog and destroy this button's window
            // later, but never during this handler.
            Click();
            // Unless m_keepFocus is set, a click does not leave the focus on the button. A
            // top-level window that is not a dialog is left as it is.
            if (!m_keepFocus) {
                wxWindow* top = wxGetTopLevelParent(this);
                if (auto* themed = dynamic_cast<CThemedDialog*>(top)) {
                    themed->DropFocus();
                } else if (auto* dialog = dynamic_cast<wxDialog*>(top)) {
                    dialog->SetFocusIgnoringChildren();
                }
            }
        }
    }
}

void ThemedButton::OnKeyDown(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_SPACE && !event.HasAnyModifiers()) {
        // Only the flag is set here and the click waits for the key-up, so the auto-repeat of a
        // held space bar yields one click.
        m_spaceDown = true;
        return;
    }
    event.Skip();
}

void ThemedButton::OnKeyUp(wxKeyEvent& event) {
    // The flag rules out a key-up whose press went to another control, for example when the focus
    // moved in between.
    if (event.GetKeyCode() == WXK_SPACE && m_spaceDown) {
        m_spaceDown = false;
        if (IsEnabled()) Click();
        return;
    }
    event.Skip();
}

// The press ends without a click, because no release over the button was seen.
void ThemedButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    m_mouseDown = false;
    OnReleased();
    Refresh();
}

void ThemedButton::DrawCaption(wxDC& dc, const wxRect& rect, const wxColour& colour) {
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsEnabled() ? colour : theme::kGrayText);
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.DrawLabel(GetLabelText(), rect, wxALIGN_CENTER);
}

void ThemedButton::DrawFocus(wxDC& dc, const wxRect& rect) {
    if (!HasFocus()) return;
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(m_text == theme::kWhite ? theme::kWhite : theme::kBlack, 1, wxPENSTYLE_DOT));
    // Deflate changes the rectangle it is called on, so a copy is shrunk.
    dc.DrawRectangle(wxRect(rect).Deflate(2));
}

void ThemedButton::DrawSunkenEdge(wxDC& dc, const wxRect& r) {
    dc.SetPen(wxPen(theme::kEdgeDark));
    dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetLeft(), r.GetTop());
    // DrawLine leaves out its end point, hence the + 1: from 0 to a right edge of 9, the line must
    // run to 10 to cover the corner.
    dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetTop());
    dc.SetPen(wxPen(theme::kEdgeLight));
    dc.DrawLine(r.GetLeft() + 1, r.GetBottom(), r.GetRight(), r.GetBottom());
    dc.DrawLine(r.GetRight(), r.GetBottom(), r.GetRight(), r.GetTop());
}

void MyMFCButton::Draw(wxDC& dc, const wxRect& rect) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_face));
    dc.DrawRectangle(rect);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(theme::kHouseBlue));
    dc.DrawRectangle(rect);
    // Shrinking by 2 leaves the one-pixel blue frame and, inside it, a one-pixel ring of m_face
    // around the inner area.
    const wxRect inner = wxRect(rect).Deflate(2);
    const bool pressed = IsPressed();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(pressed ? theme::kHouseBlue : theme::kWhite));
    dc.DrawRectangle(inner);
    if (pressed) DrawSunkenEdge(dc, inner);
    // The caption colour follows the pressed state at every paint, whatever a
    // dialog set it to.
    m_text = pressed ? theme::kWhite : theme::kHouseBlue;
    DrawCaption(dc, inner, m_text);
    DrawFocus(dc, inner);
}

void MyMFCButton::OnPressedDown() {
    m_face = theme::kHouseBlue;
    m_text = theme::kWhite;
}

void MyMFCButton::OnReleased() {
    m_face = theme::kWhite;
    m_text = theme::kHouseBlue;
}

CMyMFCColorButton::CMyMFCColorButton(wxWindow* parent, wxWindowID id, const wxString& label,
                                     const wxPoint& pos, const wxSize& size)
    : ThemedButton(parent, id, label, pos, size) {
    m_face = theme::kHouseBlue;
    m_text = theme::kWhite;
}

void CMyMFCColorButton::Draw(wxDC& dc, const wxRect& rect) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(m_face));
    dc.DrawRectangle(rect);
    const wxRect inner = wxRect(rect).Deflate(2);
    const bool pressed = IsPressed();
    // A disabled button gets a white centre, on which DrawCaption writes in grey; the rim keeps
    // m_face.
    dc.SetBrush(wxBrush(pressed || IsEnabled() ? theme::kHouseBlue : theme::kWhite));
    dc.DrawRectangle(inner);
    if (pressed) DrawSunkenEdge(dc, inner);
    DrawCaption(dc, inner, m_text);
    DrawFocus(dc, inner);
}

// The hover rim stays after the pointer has left, until the next press.
void CMyMFCColorButton::OnPointerMoved() {
    // Motion events come in quick succession: a rim already in the hover colour needs no repaint,
    // and the pressed colour must last until the release.
    if (m_face != theme::kPressedBlue && m_face != theme::kHoverBlue) {
        m_face = theme::kHoverBlue;
        Refresh();
    }
}

void CMyMFCColorButton::OnPressedDown() {
    m_face = theme::kPressedBlue;
}

void CMyMFCColorButton::OnReleased() {
    m_face = theme::kHouseBlue;
}

// A primary button gets a blue face with white text, any other the reverse. The font is set last,
// so the closing Refresh repaints with it; without a valid application font the button keeps its
// own.
void ApplyButtonLook(ThemedButton* button, bool primary) {
    button->SetFaceColor(primary ? theme::kHouseBlue : theme::kWhite);
    button->SetTextColor(primary ? theme::kWhite : theme::kHouseBlue);
    if (theme::Look().m_fontApp.IsOk()) button->SetFont(theme::Look().m_fontApp);
    button->Refresh();
}
