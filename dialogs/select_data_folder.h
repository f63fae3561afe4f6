// CSelectFile, the "Select Data Folder" dialog that starts every analysis.
// Browse picks a folder; the folder is accepted when it holds a readable
// ib_logfile0, binary logs or a general log, and then Analyze is enabled. Nothing reaches the
// program's state before Analyze: Analyze stores the folder and its paths in the AppState, has the
// main window reset its views and ends with wxID_OK; Cancel (or Esc) ends with wxID_CANCEL and
// leaves the current analysis as it was. Enter presses Analyze while it is enabled.
#pragma once

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>

#include "dialogs/pickers.h"
#include "dialogs/small_controls.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"

struct AppState;

// Shows a "Log Not Found" notice; the dialogs' default opens CMessage.
using NoticeFunction = std::function<void(wxWindow* parent, const wxString& notice)>;
NoticeFunction ShowNoticeBox();

// True when `path` names a regular file that opens for reading.
bool IsReadableFile(const std::filesystem::path& path);

class CSelectFile : public CThemedDialog {
  public:
    // `resetViews` is the main window's reset of its views, called on
    // Analyze before the dialog closes.
    CSelectFile(wxWindow* parent, AppState& app, FilePickers pickers,
                std::function<void()> resetViews, NoticeFunction showNotice = ShowNoticeBox());

    MyMFCButton* BrowseButton() const { return m_browse; }
    MyMFCButton* CancelButton() const { return m_cancel; }
    CMyMFCColorButton* AnalyzeButton() const { return m_analyze; }
    wxTextCtrl* PathBox() const { return m_path; }
    const CMyToolTipCtrl& ToolTips() const { return m_tips; }
    // The folder accepted by the last Browse (empty when none is).
    const std::filesystem::path& AcceptedFolder() const { return m_accepted; }

    void OnBrowse();

  protected:
    void OnOK() override;

  private:
    AppState& m_app;
    FilePickers m_pickers;
    std::function<void()> m_resetViews;
    NoticeFunction m_showNotice;
    wxStaticText* m_instruction;
    wxTextCtrl* m_path;
    MyMFCButton* m_browse;
    MyMFCButton* m_cancel;
    CMyMFCColorButton* m_analyze;
    CMyToolTipCtrl m_tips;
    std::filesystem::path m_accepted;
};
