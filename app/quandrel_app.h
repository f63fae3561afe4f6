// CQuandrelDatabaseApp: the program. It holds the state the jobs share with
// the window (AppState, under its own names), the program's job services,
// dialogs and desktop access, guards against a second instance, makes the main
// window and opens on the Select Data Folder dialog.
#pragma once

#include <memory>

#include <wx/app.h>

#include "app/prompts.h"
#include "engine/app_state.h"
#include "engine/program_job_services.h"

class wxSingleInstanceChecker;

namespace quandrel {

class CUpdateFlow;

class CQuandrelDatabaseApp final : public wxApp {
public:
    CQuandrelDatabaseApp();
    ~CQuandrelDatabaseApp() override;
    bool OnInit() override;
    int OnExit() override;

    AppState m_state;

private:
    ProgramJobServices services_;
    StandardPrompts prompts_{m_state};
    DesktopLauncher launcher_;
    std::unique_ptr<wxSingleInstanceChecker> instance_;
    // The updater: one for the program's life, never replaced.
    std::unique_ptr<CUpdateFlow> m_pAutoUpdater;
};

}  // namespace quandrel
