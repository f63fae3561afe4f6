// CVantiscoApp: the launcher program. Start-up measures the screen's DPI
// (the application font and the pictures follow it), makes sure that only one
// launcher runs for the user, and shows the launcher window until it closes;
// then the program ends. A second launcher shows the error box "Another
// instance of this application is already running." and ends, leaving the
// first one alone.
#pragma once

#include <wx/app.h>

#include <memory>

class wxSingleInstanceChecker;

namespace vantisco {

// The name of the file that marks a running launcher, for `user`.
wxString InstanceLockName(const wxString& user);

class CVantiscoApp : public wxApp {
  public:
    CVantiscoApp();
    ~CVantiscoApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

  private:
    std::unique_ptr<wxSingleInstanceChecker> m_instance;
    int m_exitCode = 0;
};

}  // namespace vantisco
