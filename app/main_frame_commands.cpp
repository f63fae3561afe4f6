// The commands of the main window: Select, Save, Stop, the close of the
// window, the log and Data View panes, help, update, and the tree search.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "app/gui_frame_link.h"
#include "app/left_view.h"
#include "app/main_frame.h"
#include "app/prompts.h"
#include "app/search_bar.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "resources/strings.h"
#include "updater/update_flow.h"
#include "server/live_connection.h"

namespace quandrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kToolkitKey = "SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco";
constexpr const char* kProductKey = "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel";

std::string Str(unsigned id) { return resources::LoadString(id); }

}  // namespace

std::string StopLogLine(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&local, "%A, %B %d, %Y  %I:%M:%S  %p");
    return Str(resources::IDS_STOPPED_BY_USER_ON) + out.str();
}

fs::path SaveLogFileName(const fs::path& chosen) {
    const std::string name = chosen.string();
    if (name.size() >= 4 && platform::CompareNoCase(name.substr(name.size() - 4), ".log") == 0) return chosen;
    return fs::path(name + ".log");
}

bool WriteLogFile(const fs::path& path, const std::string& text, std::string& error) {
    // UTF-16LE with its byte-order mark, so editors read it as such.
    const std::string bytes = "\xFF\xFE" + platform::ToUtf16LE(text);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string pattern = (folder / name).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(errno);
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    // The file gets the usual permissions of a new file of the user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(pattern.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(pattern.c_str());
    return ok;
}

// ---------------------------------------------------------------------------

void CMainFrame::ShowResultBox(const std::string& message, const std::string& title) {
    app_.resultTitle = title;
    prompts_.ResultBox(this, message, title);
}

std::string CMainFrame::ToolkitValue(const char* name) const {
    return platform::Settings::ReadString(platform::Hive::LocalMachine, kToolkitKey, name);
}

void CMainFrame::ClearSearchState() {
    // Hits name items of the tree that is about to go.
    m_arrSearchHits.clear();
    m_hSearchStart = wxTreeItemId();
    m_hSearchHit = wxTreeItemId();
}

bool CMainFrame::IsCommandEnabled(int id) const {
    if (id >= ID_VIEW_SMALLICON && id <= ID_VIEW_BYNAME) {
        // The transaction list holds its rows virtually, and the toolkit draws
        // such a list only as a report: the icon and list types, and the
        // arranging that only icons use, would show no row at all.
        return m_pRightView && m_pRightView->m_pListCtrl && (id == ID_VIEW_DETAILS || id == ID_VIEW_BYNAME);
    }
    const bool idle = IsIdle();
    switch (id) {
        case ID_DBFILE_OPEN:
        case ID_TOOLCLARLOG:
        case ID_TOOLSAVELOG: return idle;
        case ID_BTN_UPDATE: return idle && updater_ && !updater_->Busy();
        case ID_FILE_REPAIR:
            return idle && m_pLeftView->ItemHasChildren(m_pLeftView->m_hRoot) &&
                   m_pLeftView->GetCheck(m_pLeftView->m_hRoot) != kUnchecked;
        case ID_FILE_STOP: return !idle;
        case ID_VIEWDATA: return m_pDataView != nullptr;
        default: return true;
    }
}

bool CMainFrame::IsCommandChecked(int id) const {
    if (id >= ID_VIEW_APPLOOK_FIRST && id <= ID_VIEW_APPLOOK_LAST) return id == m_nApplicationLook;
    if (id == ID_VIEW_DETAILS) return m_pRightView && m_pRightView->m_pListCtrl;
    switch (id) {
        case ID_VIEW_STATUS_BAR: return GetStatusBar() && GetStatusBar()->IsShown();
        case ID_VIEWLOG: return logPaneShown_;
        case ID_VIEWDATA: return DataViewShown();
        default: return false;
    }
}

void CMainFrame::RunCommand(int id) {
    if (!IsCommandEnabled(id)) return;
    if (id >= ID_VIEW_APPLOOK_FIRST && id <= ID_VIEW_APPLOOK_LAST) {
        ApplyApplicationLook(id);
        return;
    }
    // The report is the list's one type (IsCommandEnabled): nothing to change.
    if (id >= ID_VIEW_SMALLICON && id <= ID_VIEW_BYNAME) return;
    switch (id) {
        case ID_DBFILE_OPEN: OnSelectDataFolder(); break;
        case ID_FILE_REPAIR: OnSaveSelection(); break;
        case ID_FILE_STOP: OnStopProcess(); break;
        case ID_EXIT: Close(); break;
        case ID_TOOLSAVELOG: OnSaveLog(); break;
        case ID_TOOLCLARLOG: OnClearLog(); break;
        case ID_BTN_UPDATE: OnCheckForUpdate(); break;
        case ID_HELP_HELP: OnHelpTopics(); break;
        case ID_HELP_SUBMITT: OnHelpSupport(); break;
        case ID_HELP_KNOWLEDGEBASE: OnHelpKnowledgebase(); break;
        case ID_VIEWLOG: OnViewLog(); break;
        case ID_VIEWDATA: OnViewData(); break;
        case ID_VIEW_STATUS_BAR:
            GetStatusBar()->Show(!GetStatusBar()->IsShown());
            SendSizeEvent();
            break;
        case ID_APP_ABOUT:
            if (showAbout_) showAbout_(this);
            else prompts_.Notice(this, Str(resources::IDS_LOG_BANNER));
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Select.

void CMainFrame::ResetViews() {
    // A job that still runs is never touched here: Select and the end of a
    // job are the only callers, and both run with the worker finished.
    if (job_ && IsIdle()) {
        job_->Join();
        job_.reset();
    }
    ClearSearchState();
    const bool logs = !app_.redoLogPaths[0].empty();
    m_pLeftView->ResetRoot(logs ? app_.redoLogPaths[0].string() : Str(resources::IDS_APP_TITLE));
    if (m_pDataView) m_pDataView->ClearAll();
    m_pRightView->SetPaneMode(2);
}

int CMainFrame::ReleaseScanData() {
    if (!engine_) return 0;
    engine_->m_currentTable = nullptr;
    engine_->m_currentBinlogTable = nullptr;
    engine_->m_currentGeneralTable = nullptr;
    engine_->m_loadingGeneralTable = nullptr;
    engine_->m_currentOtherTransaction = nullptr;
    app_.redoTables.clear();
    app_.binaryTables.clear();
    app_.generalTables.clear();
    app_.otherTransactions.clear();
    for (auto& files : app_.foundFiles) files.clear();
    app_.binaryTablesFlag = 0;
    // The old analysis goes with its work folder; no record belongs to it.
    engine_.reset();
    return 1;
}

void CMainFrame::OnSelectDataFolder() {
    if (!IsIdle()) return;
    const std::optional<fs::path> folder = prompts_.SelectDataFolder(this);
    if (!folder) return;

    // What the dialog's OK stores.
    m_bTreeRootMade = m_bBinaryTreeMade = m_bRedoTreeMade = false;
    app_.handPicked = 1;
    app_.liveFolder = 0;
    app_.chosenFolder = *folder;
    app_.dataFolder = *folder;
    app_.ibdataPath = *folder / "ibdata1";
    app_.dictionaryLoaded = 0;
    for (auto& p : app_.redoLogPaths) p = *folder / "ib_logfile0";
    app_.binaryLogPath = *folder;
    app_.generalLogPath.clear();
    app_.binaryIndexPath.clear();
    ResetViews();

    app_.chosenKinds = {0, 0, 0};
    app_.kindFlags = {0, 0, 0};
    for (auto& s : app_.selections) s.clear();
    app_.otherTransactionsSelection.clear();
    if (job_) {
        job_->Join();
        job_.reset();
    }
    (void)ReleaseScanData();
    app_.counters = ScanCounters{};
    m_hRedoNode = m_hBinaryNode = m_hGeneralNode = m_hBinDataBaseNode = wxTreeItemId();

    engine_ = std::make_unique<CLogEngine>(app_);
    m_bSearchStarted = false;
    app_.saveSettings.saveTarget = 0;
    app_.saveRequested = 0;
    StartJob([](CRecoverThread&) {});

    // The search bar waits for the end of the scan.
    static_cast<wxCheckBox*>(m_dlgSearch->FindWindow(kSearchMatchCase))->SetValue(false);
    static_cast<wxCheckBox*>(m_dlgSearch->FindWindow(kSearchWholeWord))->SetValue(false);
    static_cast<wxTextCtrl*>(m_dlgSearch->FindWindow(kSearchText))->ChangeValue(wxEmptyString);
    m_dlgSearch->FindWindow(kSearchFind)->SetLabel(Str(resources::IDS_FIND_RESET));
    for (int id : {kSearchText, kSearchFind, kSearchMatchCase, kSearchWholeWord}) m_dlgSearch->FindWindow(id)->Disable();
}

// ---------------------------------------------------------------------------
// Save.

void CMainFrame::OnSaveSelection() {
    if (!IsIdle() || !engine_) return;
    CLeftView& tree = *m_pLeftView;
    if (app_.binaryTablesFlag) {
        engine_->m_currentBinlogTable = nullptr;
        app_.binaryTables.clear();
    }
    for (auto& s : app_.selections) s.clear();
    for (auto& t : app_.redoTables) t->selected = t->creationHandled = t->createdOnServer = 0;
    for (auto& t : app_.generalTables) t->flag = t->firstValue = t->secondValue = 0;
    app_.otherTransactionsSelection.clear();

    const int root = tree.GetCheck(tree.m_hRoot);
    bool start = false;
    if (root == kUnchecked) {
        ShowResultBox(Str(resources::IDS_SELECT_A_TABLE), app_.resultTitle);
    } else if (root == kChecked || root == kPartial) {
        app_.saveRequested = 1;
        app_.kindFlags = {0, 0, 0};
        app_.otherTransactionsMode = 0;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId k = tree.GetFirstChild(tree.m_hRoot, cookie); k.IsOk();
             k = tree.GetNextChild(tree.m_hRoot, cookie)) {
            const TreeNode* n = tree.Node(k);
            const int s = tree.GetCheck(k);
            if (n && n->role == NodeRole::Kind && (s == kChecked || (root == kPartial && s == kPartial)))
                app_.kindFlags[static_cast<std::size_t>(n->kind)] = 1;
        }
        // Only what the tree shows and has checked is saved, in the order
        // redo, general, binary.
        if (app_.kindFlags[kRedo]) CollectCheckedItems(kRedo);
        if (app_.kindFlags[kGeneral]) CollectCheckedItems(kGeneral);
        if (app_.kindFlags[kBinary]) CollectCheckedItems(kBinary);
        if (root == kChecked) app_.binaryTablesFlag = app_.kindFlags[kBinary] ? 1 : app_.binaryTablesFlag;
        start = true;
    }
    if (start) {
        m_pRightView->SetPaneMode(2);
        tree.SelectItem(tree.m_hRoot);
        if (m_pDataView) m_pDataView->ClearAll();
        StartJob([](CRecoverThread&) {});
        jobKind_ = JobKind::Save;
    }
    static_cast<wxTextCtrl*>(m_dlgSearch->FindWindow(kSearchText))->ChangeValue(wxEmptyString);
    m_dlgSearch->FindWindow(kSearchFind)->SetLabel(Str(resources::IDS_FIND_RESET));
    for (int id : {kSearchText, kSearchFind, kSearchMatchCase, kSearchWholeWord}) m_dlgSearch->FindWindow(id)->Disable();
}

// ---------------------------------------------------------------------------
// Stop and close.

void CMainFrame::OnStopProcess() {
    // The job waits at its next check until the question is answered.
    app_.stopQuestionOpen = 1;
    const bool yes = prompts_.AskYesNo(this, "Stop", Str(resources::IDS_ABORT_QUESTION));
    if (yes) app_.stopFlag = 1;
    app_.stopQuestionOpen = 0;
    if (!yes) return;
    if (IsIdle()) return;
    ShowResultBox(Str(resources::IDS_STOPPED_BY_USER), "Process Aborted");
    // The worker may still be writing its own lines through the shared
    // message text; the window's own lines go to the pane directly.
    if (!logPaneShown_) ShowBottomPage(m_wndOutput, true);
    m_wndOutput->AddLogLine(StopLogLine(std::time(nullptr)), 0);
    m_wndOutput->AddLogLine("", 0);
    if (app_.stoppedInSave) {
        app_.saveDone = 0;
        OpenSaveDestination();
    }
    // The writer closes its connection itself; the running statement is
    // only asked to end, so the window never waits on the server.
    if (engine_ && engine_->server.m_serverConnected.load()) CancelServerStatement(*engine_);
    if (app_.viewKind[kRedo]) {
        app_.kindFlags = {1, 0, 0};
    } else if (app_.viewKind[kBinary]) {
        app_.kindFlags = {0, 1, 0};
    } else if (app_.viewKind[kGeneral]) {
        app_.kindFlags = {0, 0, 1};
        if (app_.otherTransactionsView) app_.otherTransactionsMode = 1;
    }
}

bool CMainFrame::OnCloseRequest() {
    if (!IsIdle()) {
        prompts_.CantExit(this);
        return false;
    }
    if (!prompts_.AskYesNo(this, "Exit", Str(resources::IDS_EXIT_QUESTION))) return false;
    link_->Close();
    if (job_) {
        job_->Join();
        job_.reset();
    }
    // The toolkit's launcher starts only from its own installation folder.
    const fs::path folder = ToolkitValue("Path");
    if (folder.is_absolute()) {
        const fs::path program = folder / "vantisco";
        std::error_code ec;
        if (fs::is_regular_file(program, ec) && ::access(program.c_str(), X_OK) == 0)
            (void)launcher_.StartProgram({program.string()});
    }
    // Only the analysis's own work folder goes, with the engine.
    (void)ReleaseScanData();
    Destroy();
    return true;
}

// ---------------------------------------------------------------------------
// Panes, log and help.

void CMainFrame::OnViewLog() { ShowBottomPage(m_wndOutput, !logPaneShown_); }

void CMainFrame::OnViewData() {
    if (m_pDataView) ShowBottomPage(m_pDataView, !dataViewShown_);
}

void CMainFrame::OnClearLog() {
    m_wndOutput->ClearLog();
    m_wndOutput->AddLogLine(Str(resources::IDS_LOG_BANNER), 0);
}

void CMainFrame::OnSaveLog() {
    for (;;) {
        const std::optional<fs::path> chosen = prompts_.SaveLogPath(this, "Quandrel.log");
        if (!chosen) return;
        const fs::path path = SaveLogFileName(*chosen);
        std::error_code ec;
        if (fs::exists(path, ec) && !prompts_.ConfirmOverwrite(this)) continue;
        std::string error;
        if (!WriteLogFile(path, m_wndOutput->GetLogText(), error))
            ShowResultBox("\n\nThe log could not be saved to " + path.string() + ": " + error, "Error");
        return;
    }
}

// Support and Knowledgebase open the address the toolkit's settings give; a
// missing or unusable one is said, not passed over in silence.
void CMainFrame::OpenHelpAddress(const char* value, const char* what) {
    const std::string address = ToolkitValue(value);
    if (address.empty()) {
        ShowResultBox(
            std::string("\n\nNo ") + what + " address is configured for this installation.", what);
    } else if (!launcher_.OpenUrl(address)) {
        ShowResultBox(
            std::string("\n\nThe ") + what + " address \"" + address + "\" could not be opened.",
            what);
    }
}

void CMainFrame::OnHelpSupport() {
    OpenHelpAddress("SupTick", "Support");
}

void CMainFrame::OnHelpKnowledgebase() {
    OpenHelpAddress("KB", "Knowledgebase");
}

void CMainFrame::OnHelpTopics() {
    // The help file sits in the toolkit's folder; it is opened once, at its
    // start page (there is no topic viewer to open it at a topic).
    const fs::path folder = ToolkitValue("Path");
    if (!folder.is_absolute()) {
        ShowResultBox("\n\nNo help file is configured: the toolkit's folder is not set.",
                      "Help Topics");
        return;
    }
    const fs::path file = folder / "help.chm";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        ShowResultBox("\n\nNo help file is installed (looked for \"" + file.string() + "\").",
                      "Help Topics");
    } else if (!launcher_.OpenFile(file)) {
        ShowResultBox("\n\nThe help file \"" + file.string() + "\" could not be opened.",
                      "Help Topics");
    }
}

void CMainFrame::OnCheckForUpdate() {
    // The check runs off the UI thread; its answer opens the wizard or a box.
    if (!updater_ || !IsIdle()) return;
    updater_->OnCheckForUpdate();
}

void CMainFrame::ExitForInstall() {
    if (!IsIdle()) return;
    if (updater_) updater_->SetFrame({});
    link_->Close();
    if (job_) {
        job_->Join();
        job_.reset();
    }
    // Only the analysis's own work folder goes, with the engine.
    (void)ReleaseScanData();
    Destroy();
}

// ---------------------------------------------------------------------------
// The tree search.

void CMainFrame::SelectTreeItem(const wxTreeItemId& item) {
    if (!item.IsOk()) return;
    m_pLeftView->EnsureVisible(item);
    m_pLeftView->SelectItem(item);
    // The node stays marked while the focus is in the search bar.
    m_pLeftView->MarkFound(item);
}

void CMainFrame::OnFindReset() {
    m_dlgSearch->FindWindow(kSearchFind)->SetLabel(Str(resources::IDS_FIND));
    const wxString text = static_cast<wxTextCtrl*>(m_dlgSearch->FindWindow(kSearchText))->GetValue();
    if (text.empty()) {
        m_dlgSearch->FindWindow(kSearchFind)->Disable();
    } else {
        m_hSearchStart = m_pLeftView->m_hRoot;
        SelectTreeItem(m_hSearchStart);
        m_dlgSearch->FindWindow(kSearchFind)->Enable();
    }
    m_arrSearchHits.clear();
    m_dlgSearch->FindWindow(kSearchFind)->Show();
    m_dlgSearch->FindWindow(kSearchPrevious)->Hide();
    m_dlgSearch->FindWindow(kSearchNext)->Hide();
    m_dlgSearch->Layout();
}

void CMainFrame::OnFindNext(int wParam) {
    m_bSearchStarted = true;
    const wxString text = static_cast<wxTextCtrl*>(m_dlgSearch->FindWindow(kSearchText))->GetValue();
    m_dlgSearch->FindWindow(kSearchFind)->Hide();
    for (int id : {kSearchPrevious, kSearchNext}) {
        m_dlgSearch->FindWindow(id)->Show();
        m_dlgSearch->FindWindow(id)->Enable();
    }
    m_dlgSearch->Layout();
    if (wParam == 1) Refresh();
    if (!text.empty()) m_dlgSearch->FindWindow(kSearchFind)->SetLabel(Str(resources::IDS_FIND_NEXT));
    m_bMatchCase = static_cast<wxCheckBox*>(m_dlgSearch->FindWindow(kSearchMatchCase))->GetValue();
    m_bMatchWholeWord = static_cast<wxCheckBox*>(m_dlgSearch->FindWindow(kSearchWholeWord))->GetValue();
    m_hSearchHit = FindTreeItem(text, m_bMatchCase, m_bMatchWholeWord);
    if (m_hSearchHit.IsOk()) {
        SelectTreeItem(m_hSearchHit);
        m_arrSearchHits.push_back(m_hSearchStart);
        return;
    }
    // A search that ran out goes forward again.
    m_searchForward = 1;
    if (m_arrSearchHits.empty()) {
        m_dlgSearch->FindWindow(kSearchNext)->Disable();
        m_dlgSearch->FindWindow(kSearchPrevious)->Disable();
        ShowResultBox(Str(resources::IDS_SEARCH_NO_MATCH), "Search Completed");
    } else {
        m_dlgSearch->FindWindow(kSearchNext)->Disable();
        ShowResultBox(Str(resources::IDS_SEARCH_NO_MORE_MATCHES), "Search Completed");
    }
    if (!m_hSearchStart.IsOk()) m_hSearchStart = m_pLeftView->m_hRoot;
    SelectTreeItem(m_hSearchStart);
    m_arrSearchHits.push_back(m_hSearchStart);
}

void CMainFrame::OnSearchKey(bool backward) {
    // F3 finds the next hit down the tree, Shift+F3 the next one up: a new
    // search while "Find" is offered, else the next step of the search.
    wxWindow* find = m_dlgSearch->FindWindow(kSearchFind);
    const bool searching = m_dlgSearch->FindWindow(kSearchNext)->IsShown();
    if (!searching && !(find->IsShown() && find->IsEnabled())) return;
    m_searchForward = backward ? 0 : 1;
    if (searching) {
        OnFindNext(0);
        return;
    }
    wxCommandEvent click(wxEVT_BUTTON, kSearchFind);
    click.SetEventObject(find);
    find->GetEventHandler()->ProcessEvent(click);
}

void CMainFrame::OnFindPrevious() {
    const std::size_t n = m_arrSearchHits.size();
    if (n >= 2) {
        SelectTreeItem(m_arrSearchHits[n - 2]);
        m_arrSearchHits.pop_back();
        m_dlgSearch->FindWindow(kSearchNext)->Enable();
    }
    if (m_arrSearchHits.size() == 1) {
        m_dlgSearch->FindWindow(kSearchPrevious)->Disable();
        ShowResultBox(Str(resources::IDS_SEARCH_NO_MORE_MATCHES), "Search Completed");
    }
}

namespace {

bool IsWordChar(wxUniChar c) {
    const wxUniChar::value_type v = c.GetValue();
    if (v == '_') return true;
    return wxIsalnum(static_cast<wxChar>(v)) != 0;
}

// Where `pattern` stands in `label` as the search takes it, or npos.
bool LabelMatches(wxString label, const wxString& pattern, bool wholeWord) {
    const std::size_t length = pattern.length();
    for (;;) {
        const std::size_t m = label.find(pattern);
        if (m == wxString::npos) return false;
        if (!wholeWord) return true;
        const bool before = m > 0 && IsWordChar(label[m - 1]);
        const bool atEnd = m + length == label.length();
        if (!before && (atEnd || !IsWordChar(label[m + length]))) return true;
        label = label.Mid(m + length);
    }
}

}  // namespace

wxTreeItemId CMainFrame::FindTreeItem(const wxString& text, bool matchCase, bool wholeWord) {
    CLeftView& tree = *m_pLeftView;
    if (text.empty()) return {};
    // The node after `n` in pre-order, children of collapsed nodes included.
    auto next = [&](wxTreeItemId n) -> wxTreeItemId {
        if (tree.ItemHasChildren(n)) {
            wxTreeItemIdValue cookie;
            const wxTreeItemId child = tree.GetFirstChild(n, cookie);
            if (child.IsOk()) return child;
        }
        for (; n.IsOk() && n != tree.m_hRoot; n = tree.GetItemParent(n)) {
            const wxTreeItemId sibling = tree.GetNextSibling(n);
            if (sibling.IsOk()) return sibling;
        }
        return {};
    };
    // Backwards (Shift+F3): the node before `n` in pre-order; the root is
    // never a hit.
    auto last = [&](wxTreeItemId n) {
        for (wxTreeItemId child; tree.ItemHasChildren(n) && (child = tree.GetLastChild(n)).IsOk();)
            n = child;
        return n;
    };
    auto previous = [&](const wxTreeItemId& n) -> wxTreeItemId {
        if (!n.IsOk() || n == tree.m_hRoot) return {};
        const wxTreeItemId sibling = tree.GetPrevSibling(n);
        if (sibling.IsOk()) return last(sibling);
        const wxTreeItemId parent = tree.GetItemParent(n);
        return parent == tree.m_hRoot ? wxTreeItemId() : parent;
    };
    const bool forward = m_searchForward != 0;
    const wxTreeItemId selected = tree.GetSelection();
    wxTreeItemId candidate;
    if (!selected.IsOk() || selected == tree.m_hRoot) {
        // From the root, the walk goes on only into an open tree.
        if (tree.IsExpanded(tree.m_hRoot)) {
            wxTreeItemIdValue cookie;
            candidate = forward ? tree.GetFirstChild(tree.m_hRoot, cookie) : last(tree.m_hRoot);
        }
    } else {
        candidate = forward ? next(selected) : previous(selected);
    }
    wxString pattern = text;
    while (!pattern.empty() && pattern.Last() == ' ') pattern.RemoveLast();
    if (!matchCase) pattern.MakeLower();
    if (pattern.empty()) return {};
    for (; candidate.IsOk(); candidate = forward ? next(candidate) : previous(candidate)) {
        wxString label = tree.GetItemText(candidate);
        if (!matchCase) label.MakeLower();
        if (LabelMatches(label, pattern, wholeWord)) {
            m_hSearchStart = candidate;
            return candidate;
        }
    }
    return {};
}

}  // namespace quandrel
