// CSaveAsDlg, the "Save" dialog a save job begins with: the mode ("Log
// Record" or "Log Transaction"), the operations to keep, an optional date
// range, and the target: a live MySQL server (user, host, password) or CSV,
// HTML or XLS files in a destination folder.
//
// OK runs the save checks: a destination inside the folder being analysed or
// a server's data folder, or a folder that cannot be made, is refused with
// the reason and the dialog stays open. On success the settings and the
// connection texts are stored in the AppState (the dated folder and its three
// kind folders made) and the dialog ends with wxID_OK. Cancel (or Esc) ends
// with wxID_CANCEL; opening the dialog clears the operation and date-range
// settings, as it always has. Enter presses OK while it is enabled.
//
// The dialog opens with the user and host (host[:port]) of the last save
// into a server and the password typed in this run, so a failed connection
// is corrected rather than typed again; user, host and the destination
// folder are remembered in the user's profile, the password never is.
#pragma once

#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "dialogs/log_detail.h"
#include "dialogs/pickers.h"
#include "dialogs/small_controls.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"

struct AppState;

class CSaveAsDlg : public CThemedDialog {
  public:
    CSaveAsDlg(wxWindow* parent, AppState& app, FilePickers pickers,
               ResultFunction showResult = ShowResultBoxDialog());

    // The clock the dated folder is named from (tests fix it).
    std::function<void(std::time_t& when, unsigned& milliseconds)> clock;

    wxRadioButton* LogRecord() const { return m_logRecord; }
    wxRadioButton* LogTransaction() const { return m_logTransaction; }
    wxCheckBox* Operation(int i) const { return m_operations[i]; }  // Insert, Delete, Update
    wxCheckBox* DateRange() const { return m_dateRange; }
    wxDatePickerCtrl* From() const { return m_from; }
    wxDatePickerCtrl* To() const { return m_to; }
    wxRadioButton* Target(int target) const { return m_targets[target - 1]; }  // 1..4
    wxTextCtrl* UserBox() const { return m_user; }
    wxTextCtrl* HostBox() const { return m_host; }
    wxTextCtrl* PasswordBox() const { return m_password; }
    wxTextCtrl* PathBox() const { return m_path; }
    MyMFCButton* BrowseButton() const { return m_browse; }
    CMyMFCColorButton* OkButton() const { return m_ok; }
    MyMFCButton* CancelButton() const { return m_cancel; }

  protected:
    void OnOK() override;

  private:
    void UpdateOk();
    void ShowMySqlGroup(bool mysql);
    void OnLogRecord();
    void OnLogTransaction();
    void OnTarget(int target);
    void OnBrowse();
    int CheckedTarget() const;

    AppState& m_app;
    FilePickers m_pickers;
    ResultFunction m_showResult;
    std::filesystem::path m_destination;
    wxRadioButton* m_logRecord;
    wxRadioButton* m_logTransaction;
    wxCheckBox* m_operations[3];
    wxCheckBox* m_dateRange;
    wxDatePickerCtrl* m_from;
    wxDatePickerCtrl* m_to;
    wxRadioButton* m_targets[4];
    wxStaticText* m_userLabel;
    wxStaticText* m_hostLabel;
    wxStaticText* m_passwordLabel;
    wxStaticText* m_destinationLabel;
    wxTextCtrl* m_user;
    wxTextCtrl* m_host;
    wxTextCtrl* m_password;
    wxTextCtrl* m_path;
    MyMFCButton* m_browse;
    wxCheckBox* m_openDestination;
    wxWindow* m_separator;
    CMyMFCColorButton* m_ok;
    MyMFCButton* m_cancel;
    CMyToolTipCtrl m_tips;
    wxFont m_headingFont;
    wxSize m_mysqlSize;
    int m_separatorTop = 0;
    int m_buttonTop = 0;
};
