// CiPhoneButton: the launcher's picture buttons (the three tool tiles and the
// small About, Help and Close buttons). A button shows the picture of its id
// and DPI band and takes the picture's size; it swaps to its hover picture
// when the pointer first moves over it and back when the pointer leaves. A
// press shows the hover picture too (there is no pressed picture), and a
// release over the button sends wxEVT_BUTTON with its id. Focus, pressing and
// disabling never change the face.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

class CiPhoneButton : public wxControl {
  public:
    // Places the button at `pos` (window units) with the picture of `id` and
    // `band`; an id without pictures shows nothing and takes no size.
    CiPhoneButton(wxWindow* parent, int id, int band, const wxPoint& pos);

    // The picture's size in device pixels (none for an id without one).
    wxSize PicturePixels() const { return m_picture.IsOk() ? m_picture.GetSize() : wxSize(); }
    bool IsTracking() const { return m_bTracking; }
    bool ShowsHover() const { return m_hover; }
    // How often a picture has been loaded (the first one included).
    int PictureLoads() const { return m_loads; }

    bool AcceptsFocusFromKeyboard() const override { return IsEnabled() && IsShown(); }

  protected:
    wxSize DoGetBestSize() const override;

  private:
    void LoadPicture(bool hover);
    void OnPaint(wxPaintEvent&);
    void OnMotion(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnButton(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent&);

    int m_band;
    wxBitmap m_picture;
    bool m_bTracking = false;
    bool m_hover = false;
    bool m_pressed = false;
    int m_loads = 0;
};
