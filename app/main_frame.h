// CMainFrame: the program's one top-level window. It holds the ribbon with the
// search bar, the status bar with its progress bar and record count, the
// splitter with the result tree (CLeftView) and the right pane
// (CQuandrelDatabaseView), and the bottom panes "Log Report" and "Data View".
// It is the sink of the worker's messages (the frame link) and of the
// commands, and it owns the analysis: the engine of the chosen data folder and
// the worker thread of the job that runs. The UI thread never waits for the
// worker; the worker is joined when its UWM_JOB_FINISHED arrives, or at exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/treebase.h>

#include "app/views.h"

struct AppState;
class CLogEngine;
class CRecoverThread;
class JobServices;
class wxGauge;
class wxNotebook;
class wxRibbonBar;
class wxRibbonButtonBar;
class wxSplitterWindow;
class wxTimer;

namespace quandrel {

class AppPrompts;
class CLeftView;
class CUpdateFlow;
class GuiFrameLink;
class GuiJobDialogs;
class Launcher;

// Command ids. The toolkit's own window ids must stay below 32767, so the
// menu and the ribbon carry them less kWxIdOffset.
inline constexpr int kWxIdOffset = 30000;
enum CommandId : int {
    ID_FILE_REPAIR = 32772,
    ID_EXIT = 32773,
    ID_TOOLCLARLOG = 32778,
    ID_TOOLSAVELOG = 32779,
    ID_VIEWLOG = 32782,
    ID_VIEWDATA = 32783,
    ID_DBFILE_OPEN = 32785,
    ID_HELP_KNOWLEDGEBASE = 32786,
    ID_HELP_HELP = 32787,
    ID_FILE_STOP = 32789,
    ID_HELP_SUBMITT = 32791,
    ID_BTN_UPDATE = 32806,
    ID_VIEW_STATUS_BAR = 59393,
    ID_APP_ABOUT = 57664,
    // The look commands; nothing on the ribbon issues them, creation runs
    // the first.
    ID_VIEW_APPLOOK_FIRST = 205,
    ID_VIEW_APPLOOK_LAST = 219,
    // The list styles of the transaction list; nothing on the ribbon issues
    // them either.
    ID_VIEW_SMALLICON = 59408,
    ID_VIEW_LARGEICON = 59409,
    ID_VIEW_LIST = 59410,
    ID_VIEW_DETAILS = 59411,
    ID_VIEW_LINEUP = 59412,
    ID_VIEW_BYNAME = 59413,
};

// The one look of the window, whatever look command runs.
inline constexpr int kApplicationLook = 215;

// What the window works with; the application owns all of it.
struct MainWindowEnv {
    AppState& app;
    JobServices& services;
    AppPrompts& prompts;
    Launcher& launcher;
    double dpi = 96.0;
    // The updater, when the program has one (it outlives the window).
    // Without one the Update command is not offered and no start-up check runs.
    CUpdateFlow* updater = nullptr;
    // The About box, when there is one.
    std::function<void(wxWindow*)> showAbout;
};

class CMainFrame final : public wxFrame {
public:
    explicit CMainFrame(MainWindowEnv env);
    ~CMainFrame() override;

    // Parts of the window.
    CLeftView* GetLeftView() const { return m_pLeftView; }
    CQuandrelDatabaseView* GetRightView() const { return m_pRightView; }
    COutputWnd& Output() const { return *m_wndOutput; }
    CMyLogList* DataViewList() const { return m_pDataView; }
    // The search bar; its controls by their ids (search_bar.h).
    wxWindow& Search() const { return *m_dlgSearch; }
    wxRibbonBar* Ribbon() const { return m_wndRibbonBar; }
    GuiFrameLink& Link() const { return *link_; }
    AppState& App() const { return app_; }
    CLogEngine* Engine() const { return engine_.get(); }
    bool HasJob() const { return job_ != nullptr; }
    bool IsIdle() const;
    bool ProgressShown() const;
    int ProgressValue() const;
    int ProgressRange() const;
    bool LogPaneShown() const;
    bool DataViewShown() const;

    // The worker's messages (the frame link's handler); each returns 0 but
    // the selection collection, which returns 1.
    std::intptr_t OnFrameMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void OnProgress(std::uintptr_t wParam, std::intptr_t lParam);
    void OnRecordCount();
    void OnAddListRow(std::intptr_t lParam);
    void OnUncheckLogFile(std::intptr_t lParam);
    void OnJobFinished();
    void OnLogMessage(std::intptr_t lParam);
    void OnAddDataRow(std::intptr_t lParam);
    void OnDataColumns(std::uintptr_t wParam);
    void FillTreeFromScan();
    int CollectCheckedItems(int kind);

    // Commands.
    void OnSelectDataFolder();
    void ResetViews();
    int ReleaseScanData();
    void OnSaveSelection();
    void OnStopProcess();
    // The close of the window; false when it was refused.
    bool OnCloseRequest();
    void OnViewLog();
    void OnViewData();
    void OnClearLog();
    void OnSaveLog();
    void OnHelpSupport();
    void OnHelpKnowledgebase();
    void OnHelpTopics();
    void OnCheckForUpdate();
    // Ends the program after the updater has started a verified installer:
    // no question and no launcher, but the same clean-up as any exit.
    void ExitForInstall();
    // Whether a command may run now, and whether its box shows a tick.
    bool IsCommandEnabled(int id) const;
    bool IsCommandChecked(int id) const;
    // Runs a command as the ribbon or the menu would.
    void RunCommand(int id);
    // The look commands: whatever the id, the house look (kApplicationLook)
    // is applied and recorded in the profile value "ApplicationLook".
    void ApplyApplicationLook(int id);
    [[nodiscard]] int ApplicationLook() const { return m_nApplicationLook; }
    // A minimised ribbon shows its panels again at the next event.
    void KeepRibbonExpanded();

    // Tree and list clicks.
    void OnTreeLabelClick(const wxTreeItemId& item);
    void OnRowClick(long viewRow);
    void OnRowDoubleClick(long viewRow);

    // The tree search.
    void OnFindNext(int wParam);
    void OnFindReset();
    void OnFindPrevious();
    // F3 (forward) and Shift+F3 (backward) anywhere in the window.
    void OnSearchKey(bool backward);
    [[nodiscard]] bool SearchForward() const { return m_searchForward != 0; }
    wxTreeItemId FindTreeItem(const wxString& text, bool matchCase, bool wholeWord);
    const std::vector<wxTreeItemId>& SearchHits() const { return m_arrSearchHits; }

    // Texts of the status bar's two fields.
    std::string StatusText(int field) const;
    // The Data View pane's list is made on the first table click.
    void CreateDataView();

private:
    void BuildRibbon();
    void BuildMenu();
    void PlaceSearchBar();
    void PlaceProgressBar();
    void ShowBottomPage(wxWindow* page, bool show);
    void ResetSearchBar(bool clearChecks);
    void ClearSearchState();
    void PreparePanes();
    void StartJob(const std::function<void(CRecoverThread&)>& setup);
    void StartTableJob(ListMode mode, const std::function<void(CRecoverThread&)>& setup);
    void SelectTreeItem(const wxTreeItemId& item);
    wxTreeItemId KindNode(int kind) const;
    wxTreeItemId FindChild(const wxTreeItemId& parent, const std::function<bool(const wxTreeItemId&)>& test) const;
    void TableWalk(const wxTreeItemId& group, int kind);
    void ShowResultBox(const std::string& message, const std::string& title);
    void OpenSaveDestination();
    std::string ToolkitValue(const char* name) const;
    void OpenHelpAddress(const char* value, const char* what);
    ListMode CurrentListMode() const;

    AppState& app_;
    JobServices& services_;
    AppPrompts& prompts_;
    Launcher& launcher_;
    double dpi_;
    CUpdateFlow* updater_ = nullptr;
    std::function<void(wxWindow*)> showAbout_;

    std::unique_ptr<GuiFrameLink> link_;
    std::unique_ptr<GuiJobDialogs> jobDialogs_;
    std::unique_ptr<CLogEngine> engine_;
    std::unique_ptr<CRecoverThread> job_;

    wxRibbonBar* m_wndRibbonBar = nullptr;
    wxWindow* m_dlgSearch = nullptr;
    int m_searchForward = 1;
    wxSplitterWindow* m_wndSplitter = nullptr;
    CLeftView* m_pLeftView = nullptr;
    CQuandrelDatabaseView* m_pRightView = nullptr;
    wxSplitterWindow* m_wndBottomSplit = nullptr;
    wxNotebook* m_wndBottom = nullptr;
    COutputWnd* m_wndOutput = nullptr;
    CMyLogList* m_pDataView = nullptr;
    wxGauge* m_pProgressBar = nullptr;
    wxRibbonButtonBar* m_viewButtons = nullptr;

    // Tree building, per scan.
    bool m_bTreeRootMade = false;
    bool m_bRedoTreeMade = false;
    bool m_bBinaryTreeMade = false;
    wxTreeItemId m_hRedoNode, m_hBinaryNode, m_hGeneralNode, m_hBinDataBaseNode;

    // The search.
    bool m_bSearchStarted = false;
    wxTreeItemId m_hSearchStart, m_hSearchHit;
    bool m_bMatchCase = false, m_bMatchWholeWord = false;
    std::vector<wxTreeItemId> m_arrSearchHits;

    // What the running job does: a listing or a row's detail shows a moving
    // bar until the worker gives figures of its own.
    enum class JobKind { Other, List, Row, Save };
    JobKind jobKind_ = JobKind::Other;
    bool pulsing_ = false;
    wxTimer* pulseTimer_ = nullptr;
    void StartPulse();

    ListMode listMode_ = ListMode::None;
    std::map<int, int> ribbonStates_;
    std::chrono::steady_clock::time_point lastListShown_{}, lastCountShown_{};  // command -> enabled (1) | checked (2) as last shown
    int m_nSelectedIndex = 0;
    bool logPaneShown_ = true;
    bool dataViewShown_ = false;
    int m_nApplicationLook = 0;
};

// The log line the Stop command writes: "Process stopped by user on " and the
// local time as "Monday, March 04, 2024  09:15:02  AM".
[[nodiscard]] std::string StopLogLine(std::time_t when);

// The name Save Log writes to: ".log" appended unless the name already ends
// in it, in any case.
[[nodiscard]] std::filesystem::path SaveLogFileName(const std::filesystem::path& chosen);

// Writes `text` (UTF-8) as UTF-16LE after its byte-order mark to `path`,
// through a temporary file in the same folder that replaces it only when
// complete. On failure the old file is untouched and `error` says why.
[[nodiscard]] bool WriteLogFile(const std::filesystem::path& path, const std::string& text, std::string& error);

}  // namespace quandrel
