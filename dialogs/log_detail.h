// The log-selection dialogs a scan asks after a data folder was accepted:
// CLogDetail offers the redo, binary and general logs, LogDetailVer8 (for a
// MySQL 8 folder) the binary and general logs only. Each shows how many logs
// of each kind were found, checks the kinds that have logs, and lets the user
// pick a binary-log index or a general log by hand for a kind of which
// nothing was found.
//
// Picks stay in the dialog until Start: Start (and Enter, which presses it)
// stores the chosen kinds and any hand-picked files in the AppState and ends
// with wxID_OK; Cancel (and Esc) ends with wxID_CANCEL and stores nothing.
// A hand-picked index lists the binary logs it names, found by file name in
// its own folder when written for another machine (its own folder's files
// when the index cannot be read), and ticks the binary box; a hand-picked
// general log is taken from its own folder, whatever the case of its
// extension, and ticks the general box. Logs an index lists that are missing
// are named before the scan; logs of its series that it does not list are
// offered under a box of their own, unticked.
#pragma once

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include "binlog/binlog_index.h"
#include "dialogs/pickers.h"
#include "dialogs/select_data_folder.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"

struct AppState;

// Shows the result box with a message under a title; the default opens
// UserMessage.
using ResultFunction =
    std::function<void(wxWindow* parent, const wxString& message, const wxString& title)>;
ResultFunction ShowResultBoxDialog();

class LogSelectionDialog : public CThemedDialog {
  public:
    LogSelectionDialog(wxWindow* parent, AppState& app, bool mysql8, FilePickers pickers,
                       NoticeFunction showNotice = ShowNoticeBox(),
                       ResultFunction showResult = ShowResultBoxDialog());

    bool IsMySql8() const { return m_mysql8; }
    // Controls by kind (kRedo, kBinary, kGeneral); the redo ones are null in
    // the MySQL 8 dialog.
    wxCheckBox* KindBox(int kind) const { return m_boxes[kind]; }
    wxStaticText* CountText(int kind) const { return m_counts[kind]; }
    wxTextCtrl* GeneralPathBox() const { return m_generalPath; }
    wxTextCtrl* IndexPathBox() const { return m_indexPath; }
    MyMFCButton* GeneralSelect() const { return m_generalSelect; }
    MyMFCButton* BinarySelect() const { return m_binarySelect; }
    CMyMFCColorButton* StartButton() const { return m_start; }
    MyMFCButton* CancelButton() const { return m_cancel; }

    void OnSelectGeneralLog();
    void OnSelectBinaryIndex();
    void OnStart();

    wxStaticText* SeriesNote() const { return m_seriesNote; }
    wxCheckBox* UnlistedBox() const { return m_unlistedBox; }

  private:
    void UpdateStart();
    void ShowSeries(const BinaryLogSeries& series);
    void SetCount(int kind, size_t count);

    AppState& m_app;
    bool m_mysql8;
    FilePickers m_pickers;
    NoticeFunction m_showNotice;
    ResultFunction m_showResult;
    std::array<wxCheckBox*, 3> m_boxes{};
    std::array<wxStaticText*, 3> m_counts{};
    wxTextCtrl* m_generalPath = nullptr;
    wxTextCtrl* m_indexPath = nullptr;
    MyMFCButton* m_generalSelect = nullptr;
    MyMFCButton* m_binarySelect = nullptr;
    CMyMFCColorButton* m_start = nullptr;
    MyMFCButton* m_cancel = nullptr;
    wxFont m_headingFont;
    wxStaticText* m_seriesNote = nullptr;
    wxCheckBox* m_unlistedBox = nullptr;
    BinaryLogSeries m_series;

    // Hand picks, stored on Start.
    std::filesystem::path m_pickedIndex;
    std::vector<std::filesystem::path> m_pickedBinaryFiles;
    std::filesystem::path m_pickedGeneral;
};

class CLogDetail : public LogSelectionDialog {
  public:
    CLogDetail(wxWindow* parent, AppState& app, FilePickers pickers,
               NoticeFunction showNotice = ShowNoticeBox(),
               ResultFunction showResult = ShowResultBoxDialog())
        : LogSelectionDialog(parent, app, false, std::move(pickers), std::move(showNotice),
                             std::move(showResult)) {}
};

class LogDetailVer8 : public LogSelectionDialog {
  public:
    LogDetailVer8(wxWindow* parent, AppState& app, FilePickers pickers,
                  NoticeFunction showNotice = ShowNoticeBox(),
                  ResultFunction showResult = ShowResultBoxDialog())
        : LogSelectionDialog(parent, app, true, std::move(pickers), std::move(showNotice),
                             std::move(showResult)) {}
};
