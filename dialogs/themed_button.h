// The flat push buttons of the house look, drawn by the program itself (the
// toolkit's native buttons ignore face colours):
//
//  - MyMFCButton, the ordinary button: a 1-pixel house-blue frame, a 1-pixel
//    ring in the face colour and a white centre with a house-blue caption;
//    while pressed, a house-blue centre with a sunken edge and a white caption.
//  - CMyMFCColorButton, a dialog's main action: a house-blue centre (white
//    when disabled) inside a 2-pixel rim in the face colour, which turns hover
//    blue once the pointer has been over it, pressed blue while the mouse
//    button is down and house blue again on release.
//
// A button sends wxEVT_BUTTON with its id when the left mouse button is
// released over it, and when Space is released while it has the focus. After
// a mouse click the focus leaves the button (it goes to the dialog itself),
// unless the button was made to keep it. Its accessible name is its label.
#pragma once

#include <wx/control.h>

class ThemedButton : public wxControl {
  public:
    ThemedButton(wxWindow* parent, wxWindowID id, const wxString& label,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

    void SetFaceColor(const wxColour& colour);
    void SetTextColor(const wxColour& colour);
    const wxColour& GetFaceColor() const { return m_face; }
    const wxColour& GetTextColor() const { return m_text; }
    // The launcher's buttons keep the focus after a click.
    void SetKeepFocusAfterClick(bool keep) { m_keepFocus = keep; }

    // True while the left button went down on the button and the pointer is
    // still over it (the "selected" state).
    bool IsPressed() const { return m_mouseDown && m_pointerInside; }

    // Sends the click as a release over the button would.
    void Click();

    bool AcceptsFocus() const override { return IsEnabled() && IsShown(); }
    bool AcceptsFocusFromKeyboard() const override { return m_tabStop && AcceptsFocus(); }
    // A button that is no tab stop is passed over by Tab.
    void SetTabStop(bool tabStop) { m_tabStop = tabStop; }
    bool Enable(bool enable = true) override;
    void SetLabel(const wxString& label) override;

  protected:
    wxSize DoGetBestSize() const override;
    // Paints the button into `dc` over `rect` (the whole client area).
    virtual void Draw(wxDC& dc, const wxRect& rect) = 0;
    // Mouse hooks for the face colour changes of each kind.
    virtual void OnPointerMoved() {}
    virtual void OnPressedDown() {}
    virtual void OnReleased() {}

    void DrawCaption(wxDC& dc, const wxRect& rect, const wxColour& colour);
    void DrawFocus(wxDC& dc, const wxRect& rect);
    static void DrawSunkenEdge(wxDC& dc, const wxRect& rect);

    wxColour m_face;
    wxColour m_text;

  private:
    void OnPaint(wxPaintEvent&);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent&);

    bool m_mouseDown = false;
    bool m_pointerInside = false;
    bool m_spaceDown = false;
    bool m_keepFocus = false;
    bool m_tabStop = true;
};

class MyMFCButton : public ThemedButton {
  public:
    using ThemedButton::ThemedButton;

  protected:
    void Draw(wxDC& dc, const wxRect& rect) override;
    void OnPressedDown() override;
    void OnReleased() override;
};

class CMyMFCColorButton : public ThemedButton {
  public:
    CMyMFCColorButton(wxWindow* parent, wxWindowID id, const wxString& label,
                      const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

  protected:
    void Draw(wxDC& dc, const wxRect& rect) override;
    void OnPointerMoved() override;
    void OnPressedDown() override;
    void OnReleased() override;
};

// Gives a button the house look: a standard button a white face and a
// house-blue caption, the primary button a house-blue face and a white
// caption; both the application font when there is one.
void ApplyButtonLook(ThemedButton* button, bool primary);
