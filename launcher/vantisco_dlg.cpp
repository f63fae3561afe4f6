/*
 * Runs the launcher window, from its layout to what its clicks set off. The DPI band picks the
 * banner, whose size becomes the window's, and the same band places the buttons on it. Clicks
 * reach the On... methods, which go through m_services for whatever happens outside the window. A
 * started tool, the Close button and the window manager's close all end in OnClose. theme::Look()
 * must be measured before the window is made, as the band is taken from it.
 */
#include "launcher/vantisco_dlg.h"

#include <wx/dcbuffer.h>
#include <wx/menu.h>

#include "app/prompts.h"
#include "dialogs/about_dialog.h"
#include "dialogs/theme.h"
#include "launcher/launcher_look.h"
#include "launcher/launcher_message.h"
#include "resources/strings.h"

#ifndef VANTISCO_HELP_URL
#define VANTISCO_HELP_URL ""
#endif

namespace vantisco {

namespace {

constexpr int kAboutCommand = 16;
const wxColour kBorder(160, 160, 160);

// The launcher's copy of the About dialog: its key filter eats Enter, Esc and
// Space, so only its buttons close it.
class LauncherAbout : public CAboutDlg {
  public:
    explicit LauncherAbout(wxWindow* parent) : CAboutDlg(parent, Form::kLauncher, true) {}

  protected:
    // CAboutDlg's own filter is not called from here, so these five key codes are all this one
    // catches.
    bool FilterKey(wxKeyEvent& event) override {
        const int key = event.GetKeyCode();
        return key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE ||
               key == WXK_SPACE || key == WXK_NUMPAD_SPACE;
    }
};

// Converts device pixels to the units wxWidgets places windows in. The cast drops the fraction: at
// a scale of 1.5, 100 pixels become 66.
wxPoint ToUnits(wxPoint devicePixels) {
    const double scale = theme::ContentScale();
    return wxPoint(static_cast<int>(devicePixels.x / scale),
                   static_cast<int>(devicePixels.y / scale));
}

}  // namespace

const char* HelpAddress() {
    return VANTISCO_HELP_URL;
}

// The About and error boxes live on the stack of their lambdas, which works because ShowModal
// returns only once the box is closed. The startTool lambda leaves StartTool's check hook empty.
LauncherServices LauncherServices::System() {
    LauncherServices services;
    services.toolkitFolder = [] { return ToolkitFolder(); };
    services.startTool = [](Tool tool, const std::string& folder) {
        return StartTool(tool, folder);
    };
    services.openUrl = [](const std::string& url) {
        return quandrel::DesktopLauncher().OpenUrl(url);
    };
    services.showAbout = [](wxWindow* parent) {
        LauncherAbout about(parent);
        about.ShowModal();
    };
    services.showError = [](wxWindow* parent, const wxString& message) {
        CMessage box(parent, kErrorMessage, message);
        box.ShowModal();
    };
    return services;
}

CVantiscoDlg::CVantiscoDlg(LauncherServices services)
    : wxDialog(nullptr, wxID_ANY, "Harrowin", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE),
      m_services(std::move(services)),
      m_band(LauncherBand(theme::Look().m_fDpiX)) {
    SetBackgroundColour(theme::kWhite);
    // With wxID_NONE, wxDialog does not turn Esc into a click on a cancel or OK button.
    SetEscapeId(wxID_NONE);
    SetAffirmativeId(wxID_NONE);
    const wxBitmap banner = DrawBanner(m_band);
    // The bitmap carries the content scale, so its logical size, not its pixel size, fits the
    // window to the picture.
    SetClientSize(banner.GetLogicalSize());
    {
        wxIcon icon;
        icon.CopyFromBitmap(DrawLogo(48));
        SetIcon(icon);
    }

    auto button = [this](int id) {
        auto* b = new CiPhoneButton(this, id, m_band, ToUnits(ControlPixels(id, m_band)));
        b->Bind(wxEVT_CONTEXT_MENU, &CVantiscoDlg::OnContextMenu, this);
        return b;
    };
    // Tab order: the tiles from left to right, then About, Help and Close.
    m_btnRepair = button(kRepairTile);
    m_btnLogAnalyzer = button(kAnalyzerTile);
    m_btnConverter = button(kConverterTile);
    m_btnAbout = button(kAboutButton);
    m_btnHelp = button(kHelpButton);
    m_btnClose = button(kCloseButton);
    // The banner is the window's own background, under every button.
    m_banner = banner;
    // wxAutoBufferedPaintDC needs this style. The system then no longer erases the background, so
    // the paint handler has to fill the whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.DrawBitmap(m_banner, 0, 0);
        // The window's thin border.
        dc.SetPen(wxPen(kBorder));
        // A transparent brush leaves just the outline, drawn last so that the banner does not
        // cover it.
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(wxRect(GetClientSize()));
    });
    Bind(wxEVT_CONTEXT_MENU, &CVantiscoDlg::OnContextMenu, this);

    for (CiPhoneButton* tile : {m_btnRepair, m_btnLogAnalyzer, m_btnConverter})
        tile->SetCursor(wxCursor(wxCURSOR_HAND));
    m_btnAbout->SetToolTip("About");
    m_btnHelp->SetToolTip("Help");
    m_btnClose->SetToolTip("Close");

    m_btnConverter->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStartTool(Tool::kConverter); });
    m_btnRepair->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStartTool(Tool::kRepair); });
    m_btnLogAnalyzer->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStartTool(Tool::kAnalyzer); });
    m_btnAbout->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAbout(); });
    m_btnHelp->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnHelp(); });
    m_btnClose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); });
    Bind(wxEVT_CHAR_HOOK, &CVantiscoDlg::OnCharHook, this);
    // The handler must not destroy the window: CVantiscoApp::OnInit keeps it on the stack, so
    // closing only ends the modal loop.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(); });
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnAbout(); }, kAboutCommand);
    CentreOnScreen();
}

// Gives null for an id without a button, kBanner included, since the banner is painted and not a
// control.
CiPhoneButton* CVantiscoDlg::Button(int id) const {
    switch (id) {
        case kConverterTile:
            return m_btnConverter;
        case kRepairTile:
            return m_btnRepair;
        case kAnalyzerTile:
            return m_btnLogAnalyzer;
        case kCloseButton:
            return m_btnClose;
        case kAboutButton:
            return m_btnAbout;
        case kHelpButton:
            return m_btnHelp;
        default:
            return nullptr;
    }
}

// The folder is read again at each click, so a changed setting counts at the next try without a
// restart.
void CVantiscoDlg::OnStartTool(Tool tool) {
    const StartResult result = m_services.startTool(tool, m_services.toolkitFolder());
    if (!result.started) {
        // Nothing started: say why and stay, so the user can pick again.
        m_services.showError(this, wxString::FromUTF8(result.message));
        return;
    }
    OnClose();
}

void CVantiscoDlg::OnHelp() {
    // Only a web address is opened; the launcher stays open whatever happens.
    (void)m_services.openUrl(HelpAddress());
}

void CVantiscoDlg::OnAbout() {
    m_services.showAbout(this);
}

// EndModal is allowed only during ShowModal; a window shown otherwise is hidden. OnInit ignores
// the result, so every way of closing counts the same.
void CVantiscoDlg::OnClose() {
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Hide();
}

// The hook sees a key before the focused button does. Returning without Skip stops it there, while
// the default branch passes other keys on, Tab among them.
void CVantiscoDlg::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
        case WXK_ESCAPE:
        case WXK_SPACE:
        case WXK_NUMPAD_SPACE:
            return;  // eaten
        default:
            event.Skip();
    }
}

void CVantiscoDlg::OnContextMenu(wxContextMenuEvent&) {
    // The window menu of a window without a caption bar.
    wxMenu menu;
    menu.Append(kAboutCommand,
                wxString::FromUTF8(resources::LoadString(resources::IDS_ABOUT_LAUNCHER)));
    // PopupMenu returns once the menu is dismissed, so the menu can live on the stack. Its command
    // arrives at the wxEVT_MENU handler bound in the constructor.
    PopupMenu(&menu);
}

}  // namespace vantisco
