/*
 * Shows one bitmap on a child window and swaps it as the pointer enters, leaves and presses. The
 * mouse handlers change the face through LoadPicture, which draws a new bitmap and asks for a
 * repaint; OnPaint only copies the stored bitmap. m_bTracking keeps moves from reloading the
 * picture, and m_pressed carries a press over to its release.
 */
#include "launcher/iphone_button.h"

#include <wx/dcbuffer.h>

#include "launcher/launcher_look.h"

CiPhoneButton::CiPhoneButton(wxWindow* parent, int id, int band, const wxPoint& pos)
    : wxControl(parent, id, pos, wxDefaultSize, wxBORDER_NONE), m_band(band) {
    // wxAutoBufferedPaintDC in OnPaint needs this background style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Loaded before the sizing below, because DoGetBestSize reads m_picture.
    LoadPicture(false);
    SetSize(DoGetBestSize());
    SetMinSize(DoGetBestSize());
    Bind(wxEVT_PAINT, &CiPhoneButton::OnPaint, this);
    Bind(wxEVT_MOTION, &CiPhoneButton::OnMotion, this);
    Bind(wxEVT_ENTER_WINDOW, &CiPhoneButton::OnMotion, this);
    Bind(wxEVT_LEAVE_WINDOW, &CiPhoneButton::OnLeave, this);
    Bind(wxEVT_LEFT_DOWN, &CiPhoneButton::OnButton, this);
    // The second press of a quick pair arrives as a double click, not as a left-down; without this
    // binding it would not count.
    Bind(wxEVT_LEFT_DCLICK, &CiPhoneButton::OnButton, this);
    Bind(wxEVT_LEFT_UP, &CiPhoneButton::OnButton, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CiPhoneButton::OnCaptureLost, this);
}

wxSize CiPhoneButton::DoGetBestSize() const {
    // A button without a picture is never sized from one.
    return m_picture.IsOk() ? m_picture.GetLogicalSize() : wxSize(0, 0);
}

void CiPhoneButton::LoadPicture(bool hover) {
    m_picture = vantisco::DrawButtonPicture(GetId(), m_band, hover);
    m_hover = hover;
    ++m_loads;
    Refresh();
}

void CiPhoneButton::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_picture.IsOk()) dc.DrawBitmap(m_picture, 0, 0);
}

void CiPhoneButton::OnMotion(wxMouseEvent& event) {
    if (!m_bTracking) {
        m_bTracking = true;
        LoadPicture(true);
    }
    event.Skip();
}

void CiPhoneButton::OnLeave(wxMouseEvent& event) {
    // While the button holds the mouse for a press, the pointer leaving it
    // ends nothing yet: the release decides.
    if (m_bTracking && !m_pressed) {
        m_bTracking = false;
        LoadPicture(false);
    }
    event.Skip();
}

void CiPhoneButton::OnButton(wxMouseEvent& event) {
    LoadPicture(true);
    if (event.LeftDown() || event.LeftDClick()) {
        m_pressed = true;
        if (!HasCapture()) CaptureMouse();
        SetFocus();
        return;
    }
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (HasCapture()) ReleaseMouse();
    const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
    if (!inside) {
        m_bTracking = false;
        LoadPicture(false);
    }
    if (wasPressed && inside) {
        // Sent last, with the press cleared and the mouse released, so a handler that opens a
        // dialog finds the mouse free.
        wxCommandEvent click(wxEVT_BUTTON, GetId());
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    }
}

// wxWidgets requires a window that captures the mouse to handle this event. The press is dropped,
// so a later release sends no click.
void CiPhoneButton::OnCaptureLost(wxMouseCaptureLostEvent&) {
    m_pressed = false;
}
