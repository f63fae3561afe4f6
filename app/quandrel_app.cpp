/*
 * Starts and ends the application. OnInit first makes sure no other copy is running, then fills
 * the shared state with the installed MySQL servers, creates the updater and passes all of these
 * to the main window by reference or raw pointer. The application object therefore has to outlive
 * the window.
 */
#include "app/quandrel_app.h"

#include <wx/dcscreen.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>

#include "app/main_frame.h"
#include "dialogs/about_dialog.h"
#include "dialogs/message_boxes.h"
#include "dialogs/theme.h"
#include "resources/strings.h"
#include "server/mysql_services.h"
#include "updater/update_flow.h"

namespace quandrel {

CQuandrelDatabaseApp::CQuandrelDatabaseApp() = default;
CQuandrelDatabaseApp::~CQuandrelDatabaseApp() = default;

bool CQuandrelDatabaseApp::OnInit() {
    SetAppName("quandrel");
    SetAppDisplayName(resources::LoadString(resources::IDS_APP_TITLE));
    instance_ = std::make_unique<wxSingleInstanceChecker>();
    // The user id in the lock name limits each user to one copy, while different users can run
    // their own.
    if (!instance_->Create("quandrel-" + wxGetUserId() + ".lock")) {
        wxMessageBox("Quandrel cannot check for another running copy of itself.", "Quandrel",
                     wxOK | wxICON_ERROR);
        return false;
    }
    if (instance_->IsAnotherRunning()) {
        AnotherInstance box(nullptr);
        box.ShowModal();
        // Returning false makes wxWidgets quit without entering the event loop or calling OnExit.
        return false;
    }
    theme::MeasureLook(nullptr);

    // The installed servers: their data folders are never analysed in place.
    const std::vector<MYSQL_SERVICE> services = FindMySqlServices();
    m_state.serverDataFolders = ReadMySqlDataLocations(services);
    m_state.mysqlServiceFlag = services.empty() ? 0 : 1;

    m_pAutoUpdater = CUpdateFlow::ForThisBuild(
        {[this](const std::string& url) { return launcher_.OpenUrl(url); },
         [this](wxWindow* parent, const std::string& message, const std::string& title) {
             prompts_.ResultBox(parent, message, title);
         },
         {}});

    const double dpi = wxScreenDC().GetPPI().x;
    // A reported resolution of 0 falls back to 96, while 144 is passed on as it is.
    MainWindowEnv env{m_state, services_, prompts_, launcher_, dpi > 0 ? dpi : 96.0, m_pAutoUpdater.get(),
                      [](wxWindow* parent) {
                          CAboutDlg about(parent, CAboutDlg::Form::kQuandrel, true);
                          about.ShowModal();
                      }};
    // wxWidgets destroys top-level windows itself, so the frame is not deleted here.
    auto* frame = new CMainFrame(env);
    SetTopWindow(frame);
    frame->Show();
    frame->Maximize();
    // The program opens on the Select Data Folder dialog (centred on the
    // window as it is when the dialog shows).
    frame->CallAfter([frame] { frame->OnSelectDataFolder(); });
    return true;
}

int CQuandrelDatabaseApp::OnExit() {
    // wxWidgets calls OnExit once the windows are destroyed, so the frame's raw updater pointer is
    // no longer in use.
    m_pAutoUpdater.reset();
    instance_.reset();
    return wxApp::OnExit();
}

}  // namespace quandrel
