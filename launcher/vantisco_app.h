// CVantiscoApp: the launcher program. Start-up measures the screen's DPI
// (the application font and the pictures follow it), makes sure that only one
// launcher runs for the user, and shows the launcher window until it closes;
// then the program ends. A second launcher shows the error box "Another
// instance of this application is already running." and ends, leaving the
// first one alone. Where the mark of a running launcher cannot be made (an
// unwritable home folder), the launcher runs unguarded and says so on its
// error stream.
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
};

}  // namespace vantisco
