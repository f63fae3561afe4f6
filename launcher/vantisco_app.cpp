#include "launcher/vantisco_app.h"

#include <wx/snglinst.h>
#include <wx/utils.h>

#include <cstdio>

#include "dialogs/theme.h"
#include "launcher/launcher_message.h"
#include "launcher/vantisco_dlg.h"
#include "resources/strings.h"

namespace vantisco {

wxString InstanceLockName(const wxString& user) {
    // The name the launcher has always been known by across the toolkit,
    // made a file name: "Harrowin-ToolKit-<user>.lock".
    wxString safe;
    for (wxUniChar c : user) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        safe += plain ? c : wxUniChar('_');
    }
    return "Harrowin-ToolKit-" + safe + ".lock";
}

CVantiscoApp::CVantiscoApp() = default;
CVantiscoApp::~CVantiscoApp() = default;

bool CVantiscoApp::OnInit() {
    SetAppName("vantisco");
    SetAppDisplayName("Vantisco");
    theme::MeasureLook(nullptr);

    m_instance = std::make_unique<wxSingleInstanceChecker>();
    if (!m_instance->Create(InstanceLockName(wxGetUserId()))) {
        // The launcher only starts programs: without the mark of a running
        // copy it still does its work, and says on its error stream why a
        // second copy could not be kept out.
        std::fprintf(stderr,
                     "vantisco: cannot mark this launcher as running in %s; another copy will not "
                     "be kept from starting\n",
                     static_cast<const char*>(wxGetHomeDir().utf8_str()));
    } else if (m_instance->IsAnotherRunning()) {
        CMessage box(
            nullptr, kErrorMessage,
            wxString::FromUTF8(resources::LoadString(resources::IDS_LAUNCHER_ALREADY_RUNNING)));
        box.CentreOnScreen();
        box.ShowModal();
        return true;
    }

    CVantiscoDlg dialog;
    SetTopWindow(&dialog);
    dialog.ShowModal();
    SetTopWindow(nullptr);
    return true;
}

// All the work is done by the modal windows of OnInit.
int CVantiscoApp::OnRun() {
    return 0;
}

int CVantiscoApp::OnExit() {
    m_instance.reset();
    return wxApp::OnExit();
}

}  // namespace vantisco
