// CVantiscoDlg: the launcher's one window. The banner covers the whole window;
// on it lie the three tool tiles (a click starts that tool from the toolkit's
// installation folder and, once it has started, closes the launcher) and the
// small About, Help and Close buttons. The window has no caption bar; its
// title, "Harrowin", names it in the task bar.
//
// Enter, Esc and Space do nothing here, so no key presses a button or closes
// the launcher; the window manager's close (Alt+F4) does close it. A tool that
// cannot be started is reported in the launcher's error box and the launcher
// stays open.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <functional>
#include <string>

#include "launcher/iphone_button.h"
#include "launcher/tool_start.h"

namespace vantisco {

// What the window does outside itself; the program uses System(), tests
// record the calls.
struct LauncherServices {
    // The toolkit's installation folder.
    std::function<std::string()> toolkitFolder;
    // Starts a tool from a folder (see StartTool).
    std::function<StartResult(Tool tool, const std::string& folder)> startTool;
    // Opens a web address in the browser (only http and https ones).
    std::function<bool(const std::string& url)> openUrl;
    // Shows the About dialog, modally.
    std::function<void(wxWindow* parent)> showAbout;
    // Shows the error box, modally.
    std::function<void(wxWindow* parent, const wxString& message)> showError;
    static LauncherServices System();
};

// The address the Help button opens (a build setting).
const char* HelpAddress();

class CVantiscoDlg : public wxDialog {
  public:
    explicit CVantiscoDlg(LauncherServices services = LauncherServices::System());

    CiPhoneButton* Button(int id) const;
    int Band() const { return m_band; }
    const wxBitmap& BannerPicture() const { return m_banner; }

    // A click on a tile, on Help, on About, on Close.
    void OnStartTool(Tool tool);
    void OnHelp();
    void OnAbout();
    void OnClose();

  private:
    void OnCharHook(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);

    LauncherServices m_services;
    int m_band;
    wxBitmap m_banner;
    CiPhoneButton* m_btnConverter;
    CiPhoneButton* m_btnRepair;
    CiPhoneButton* m_btnLogAnalyzer;
    CiPhoneButton* m_btnClose;
    CiPhoneButton* m_btnAbout;
    CiPhoneButton* m_btnHelp;
};

}  // namespace vantisco
