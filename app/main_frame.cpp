#include "app/main_frame.h"

#include <chrono>

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "app/dpi.h"
#include "app/gui_frame_link.h"
#include "app/gui_job_dialogs.h"
#include "app/left_view.h"
#include "app/search_bar.h"
#include "app/theme_images.h"
#include "dialogs/ribbon_art.h"
#include "dialogs/search_bar.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "resources/strings.h"
#include "updater/update_flow.h"

namespace quandrel {

namespace {

wxString W(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The profile key of the window's own settings.
constexpr const char* kProfileKey = "Software\\Local AppWizard-Generated Applications\\Quandrel\\Settings";

}  // namespace

CMainFrame::CMainFrame(MainWindowEnv env)
    // Made at a working size, so that no pane is laid out smaller than
    // nothing before the window takes its place on the screen.
    : wxFrame(nullptr, wxID_ANY, resources::LoadString(resources::IDS_APP_TITLE), wxDefaultPosition,
              wxSize(1024, 768)),
      app_(env.app),
      services_(env.services),
      prompts_(env.prompts),
      launcher_(env.launcher),
      dpi_(env.dpi),
      updater_(env.updater),
      showAbout_(std::move(env.showAbout)) {
    link_ = std::make_unique<GuiFrameLink>(
        [this](unsigned m, std::uintptr_t w, std::intptr_t l) { return OnFrameMessage(m, w, l); });
    jobDialogs_ = std::make_unique<GuiJobDialogs>(*link_, prompts_, this);

    // The window may not shrink below half the screen.
    const wxRect screen = wxDisplay(0u).GetClientArea();
    SetMinSize(wxSize(screen.width / 2, screen.height / 2));
    SetSize(wxSize(std::max(screen.width * 3 / 4, screen.width / 2), std::max(screen.height * 3 / 4, screen.height / 2)));

    BuildMenu();
    BuildRibbon();
    // The look is fixed; the profile records it at every start.
    ApplyApplicationLook(ID_VIEW_APPLOOK_FIRST);

    CreateStatusBar(2);
    ApplyStatusBarLook(GetStatusBar());
    // The record count shows whole in the font of this screen.
    const int countWidth = GetStatusBar()->GetTextExtent(" Records: 000000000").x + FromDIP(40);
    const int widths[] = {-1, std::max(RecordPaneWidth(dpi_), countWidth)};
    GetStatusBar()->SetStatusWidths(2, widths);
    SetStatusText(resources::LoadString(resources::IDS_READY), 0);
    SetStatusText(wxEmptyString, 1);
    GetStatusBar()->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        PlaceProgressBar();
    });

    m_wndBottomSplit = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                            wxSP_LIVE_UPDATE | wxSP_3DSASH);
    m_wndBottomSplit->SetMinimumPaneSize(60);
    m_wndBottomSplit->SetSashGravity(1.0);
    m_wndSplitter = new wxSplitterWindow(m_wndBottomSplit, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                         wxSP_LIVE_UPDATE | wxSP_3DSASH);
    m_wndSplitter->SetMinimumPaneSize(80);
    m_pLeftView = new CLeftView(m_wndSplitter, dpi_);
    m_pRightView = new CQuandrelDatabaseView(m_wndSplitter, dpi_);
    // The tree pane opens as wide as the user left it, else wide enough for
    // a path and its kind; a moved sash is remembered.
    int treeWidth =
        platform::Settings::ReadInt(platform::Hive::CurrentUser, kProfileKey, "TreeWidth", 0);
    if (treeWidth < 100 || treeWidth > 4000) treeWidth = LeftPaneWidth(dpi_) * 3 / 2;
    m_wndSplitter->SplitVertically(m_pLeftView, m_pRightView, treeWidth);
    m_wndSplitter->Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, [this](wxSplitterEvent& e) {
        e.Skip();
        (void)platform::Settings::WriteInt(platform::Hive::CurrentUser, kProfileKey, "TreeWidth",
                                           e.GetSashPosition());
    });

    m_wndBottom = new wxNotebook(m_wndBottomSplit, wxID_ANY);
    m_wndOutput = new COutputWnd(m_wndBottom);
    m_wndBottom->AddPage(m_wndOutput, resources::LoadString(resources::IDS_LOG_REPORT), true);
    m_wndBottomSplit->SplitHorizontally(m_wndSplitter, m_wndBottom, -180);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_wndRibbonBar, 0, wxEXPAND);
    sizer->Add(m_wndBottomSplit, 1, wxEXPAND);
    SetSizer(sizer);

    m_wndOutput->AddLogLine(resources::LoadString(resources::IDS_LOG_BANNER), 0);

    m_pLeftView->isIdle = [this] { return IsIdle(); };
    m_pLeftView->onLabelClick = [this](const wxTreeItemId& item) { OnTreeLabelClick(item); };
    m_pRightView->onListMade = [this](CMyListCtrl& list) {
        list.isIdle = [this] { return IsIdle(); };
        list.onRowClick = [this](long row) { OnRowClick(row); };
        list.onRowDoubleClick = [this](long row) { OnRowDoubleClick(row); };
        // The redo columns' widths, which a redo listing restores, are kept
        // when the user changes them.
        list.onColumnsResized = [this, &list] {
            if (listMode_ == ListMode::Redo) (void)list.SaveColumnState(kListCtrlsKey);
        };
        list.AssignImageList(MakeRowImages(16), wxIMAGE_LIST_SMALL);
    };
    m_pRightView->SetPaneMode(2);

    pulseTimer_ = new wxTimer(this);
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            if (pulsing_ && m_pProgressBar)
                m_pProgressBar->Pulse();
            else
                pulseTimer_->Stop();
        },
        pulseTimer_->GetId());

    // The search bar starts disabled; the end of a scan enables it.
    for (int id : {kSearchText, kSearchFind, kSearchMatchCase, kSearchWholeWord})
        m_dlgSearch->FindWindow(id)->Disable();

    // Enter and Esc that reach the frame neither close nor run anything.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) return;
        if (key == WXK_F3 && (e.GetModifiers() == wxMOD_NONE || e.GetModifiers() == wxMOD_SHIFT)) {
            OnSearchKey(e.ShiftDown());
            return;
        }
        e.Skip();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (!OnCloseRequest() && e.CanVeto()) e.Veto();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        e.Skip();
        CallAfter([this] { PlaceSearchBar(); });
    });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
        e.Skip();
        if (!m_wndRibbonBar) return;
        KeepRibbonExpanded();
        // The ribbon's buttons follow the same rules as the menu.
        for (auto* page : m_wndRibbonBar->GetChildren()) {
            for (auto* panel : page->GetChildren()) {
                for (auto* child : panel->GetChildren()) {
                    auto* buttons = wxDynamicCast(child, wxRibbonButtonBar);
                    if (!buttons) continue;
                    for (size_t i = 0; i < buttons->GetButtonCount(); ++i) {
                        const int wxId = buttons->GetItemId(buttons->GetItem(i));
                        const int id = wxId + kWxIdOffset;
                        // Only a change is passed on: each one repaints the ribbon.
                        const int state = (IsCommandEnabled(id) ? 1 : 0) | (IsCommandChecked(id) ? 2 : 0);
                        auto [known, added] = ribbonStates_.try_emplace(id, -1);
                        if (known->second == state) continue;
                        known->second = state;
                        buttons->EnableButton(wxId, (state & 1) != 0);
                        if (id == ID_VIEW_STATUS_BAR || id == ID_VIEWLOG || id == ID_VIEWDATA)
                            buttons->ToggleButton(wxId, (state & 2) != 0);
                    }
                }
            }
        }
    });
    Layout();
    PlaceSearchBar();

    // The updater serves this window; its start-up check runs off the UI
    // thread when "CheckUpdate" says so.
    if (updater_) {
        updater_->SetFrame({this, [this] { return IsIdle(); }, [this] { ExitForInstall(); }});
        updater_->StartupCheck();
    }
}

CMainFrame::~CMainFrame() {
    if (updater_) updater_->SetFrame({});
    // A job still running is asked to stop and released from any wait on the
    // window before it is joined.
    link_->Close();
    app_.stopFlag = 1;
    if (job_) job_->Join();
    job_.reset();
    engine_.reset();
    delete pulseTimer_;
}

void CMainFrame::ApplyApplicationLook(int /*id*/) {
    wxBusyCursor wait;
    m_nApplicationLook = kApplicationLook;
    if (auto* look = m_wndRibbonBar ? dynamic_cast<CMFCVisualManagerDeviant*>(m_wndRibbonBar->GetArtProvider())
                                    : nullptr) {
        look->SetBarBkColor(wxColour(43, 83, 154));
        look->SetBarTextColor(wxColour(255, 255, 255));
        look->SetActiveTabTextColor(wxColour(43, 83, 154));
        look->SetCategoryBkFinishColor(wxColour(241, 241, 241));
        look->SetCategoryBkStartColor(wxColour(241, 241, 241));
        look->SetFaceFinishColor(wxColour(241, 241, 241));
        look->SetFaceStartColor(wxColour(241, 241, 241));
        look->SetPanelCaptionBkColor(wxColour(230, 230, 230));
        look->SetPanelCaptionTextColor(wxColour(0, 0, 0));
        look->SetPanelTextColor(wxColour(0, 0, 0));
        look->SetPanelBorderColor(wxColour(230, 230, 230));
        m_wndRibbonBar->Refresh();
    }
    Refresh();
    (void)platform::Settings::WriteInt(platform::Hive::CurrentUser, kProfileKey, "ApplicationLook",
                                       m_nApplicationLook);
}

void CMainFrame::KeepRibbonExpanded() {
    // The ribbon is never left minimised: its panels come back, with the
    // search bar that sits on them.
    if (!m_wndRibbonBar || m_wndRibbonBar->ArePanelsShown()) return;
    m_wndRibbonBar->ShowPanels(true);
    Layout();
    PlaceSearchBar();
    m_wndRibbonBar->Refresh();
}

bool CMainFrame::IsIdle() const { return app_.idleFlag.load() != 0; }

void CMainFrame::BuildMenu() {
    auto* menu = new wxMenu;
    menu->Append(ID_DBFILE_OPEN - kWxIdOffset, "Select\tCtrl+O");
    menu->Append(ID_FILE_REPAIR - kWxIdOffset, "Save\tCtrl+R");
    menu->Append(ID_FILE_STOP - kWxIdOffset, "Stop\tCtrl+T");
    menu->AppendSeparator();
    menu->Append(ID_TOOLSAVELOG - kWxIdOffset, "Save Log\tCtrl+S");
    menu->Append(ID_TOOLCLARLOG - kWxIdOffset, "Clear Log\tCtrl+L");
    menu->Append(ID_BTN_UPDATE - kWxIdOffset, "Update\tCtrl+U");
    menu->AppendSeparator();
    menu->Append(ID_HELP_HELP - kWxIdOffset, "Help Topics");
    menu->Append(ID_HELP_SUBMITT - kWxIdOffset, "Support\tCtrl+E");
    menu->Append(ID_HELP_KNOWLEDGEBASE - kWxIdOffset, "Knowledgebase");
    menu->Append(ID_APP_ABOUT - kWxIdOffset, "About");
    menu->AppendSeparator();
    menu->Append(ID_EXIT - kWxIdOffset, "Exit");
    auto* bar = new wxMenuBar;
    bar->Append(menu, "&File");
    SetMenuBar(bar);
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { RunCommand(e.GetId() + kWxIdOffset); });
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
        const int id = e.GetId() + kWxIdOffset;
        if (id < ID_FILE_REPAIR || (id > ID_BTN_UPDATE && id != ID_APP_ABOUT)) {
            e.Skip();
            return;
        }
        e.Enable(IsCommandEnabled(id));
    });
}

void CMainFrame::BuildRibbon() {
    m_wndRibbonBar = new CMYRibbonBar(this);
    // The house colours are set by the look (ApplyApplicationLook).
    m_wndRibbonBar->SetArtProvider(new CMFCVisualManagerDeviant);
    const int big = FromDIP(32);
    auto image = [&](const wxColour& c, const char* letter) { return MakeButtonImage(big, c, letter); };

    auto* file = new wxRibbonPage(m_wndRibbonBar, wxID_ANY, "File");
    auto* filePanel = new wxRibbonPanel(file, wxID_ANY, "File");
    auto* fileButtons = new wxRibbonButtonBar(filePanel);
    fileButtons->AddButton(ID_DBFILE_OPEN - kWxIdOffset, "Select", image(wxColour(43, 83, 154), "O"));
    fileButtons->AddButton(ID_FILE_REPAIR - kWxIdOffset, "Save", image(wxColour(40, 140, 70), "S"));
    fileButtons->AddButton(ID_FILE_STOP - kWxIdOffset, "Stop", image(wxColour(190, 50, 50), "X"));
    auto* viewPanel = new wxRibbonPanel(file, wxID_ANY, "View");
    m_viewButtons = new wxRibbonButtonBar(viewPanel);
    m_viewButtons->AddToggleButton(ID_VIEW_STATUS_BAR - kWxIdOffset, "Status Bar", image(wxColour(110, 110, 110), "B"));
    m_viewButtons->AddToggleButton(ID_VIEWLOG - kWxIdOffset, "Log Window", image(wxColour(110, 110, 110), "L"));
    m_viewButtons->AddToggleButton(ID_VIEWDATA - kWxIdOffset, "Data View", image(wxColour(110, 110, 110), "D"));

    auto* tools = new wxRibbonPage(m_wndRibbonBar, wxID_ANY, "Tools");
    auto* logPanel = new wxRibbonPanel(tools, wxID_ANY, "Log");
    auto* logButtons = new wxRibbonButtonBar(logPanel);
    logButtons->AddButton(ID_TOOLSAVELOG - kWxIdOffset, "Save Log", image(wxColour(43, 83, 154), "S"));
    logButtons->AddButton(ID_TOOLCLARLOG - kWxIdOffset, "Clear Log", image(wxColour(150, 110, 60), "C"));
    auto* updatePanel = new wxRibbonPanel(tools, wxID_ANY, "Update");
    auto* updateButtons = new wxRibbonButtonBar(updatePanel);
    updateButtons->AddButton(ID_BTN_UPDATE - kWxIdOffset, "Update", image(wxColour(40, 140, 70), "U"));

    auto* help = new wxRibbonPage(m_wndRibbonBar, wxID_ANY, "Help");
    auto* helpPanel = new wxRibbonPanel(help, wxID_ANY, "Help");
    auto* helpButtons = new wxRibbonButtonBar(helpPanel);
    helpButtons->AddButton(ID_HELP_HELP - kWxIdOffset, "Help Topics", image(wxColour(43, 83, 154), "?"));
    helpButtons->AddButton(ID_HELP_SUBMITT - kWxIdOffset, "Support", image(wxColour(40, 140, 70), "S"));
    helpButtons->AddButton(ID_HELP_KNOWLEDGEBASE - kWxIdOffset, "Knowledgebase", image(wxColour(150, 110, 60), "K"));
    helpButtons->AddButton(ID_APP_ABOUT - kWxIdOffset, "About", image(wxColour(110, 110, 110), "i"));

    m_wndRibbonBar->Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, [this](wxRibbonButtonBarEvent& e) {
        RunCommand(e.GetId() + kWxIdOffset);
    });
    m_wndRibbonBar->Bind(wxEVT_RIBBONBAR_PAGE_CHANGED, [this](wxRibbonBarEvent& e) {
        e.Skip();
        CallAfter([this] { PlaceSearchBar(); });
    });
    m_wndRibbonBar->Realize();

    m_dlgSearch = new CSearch(m_wndRibbonBar, link_.get(), m_searchForward);
}

void CMainFrame::PlaceSearchBar() {
    if (!m_dlgSearch || !m_wndRibbonBar) return;
    // A minimised ribbon has no panels to sit on.
    if (!m_wndRibbonBar->ArePanelsShown()) {
        m_dlgSearch->Hide();
        return;
    }
    // Right of the last panel of the page shown, at the bottom of the ribbon.
    int right = FromDIP(200);
    int pageTop = 0;
    if (wxRibbonPage* page = m_wndRibbonBar->GetPage(m_wndRibbonBar->GetActivePage())) {
        for (auto* child : page->GetChildren()) {
            const wxRect r = child->GetRect();
            right = std::max(right, r.GetRight() + page->GetPosition().x);
        }
        pageTop = page->GetPosition().y;
    }
    const wxSize bar = m_dlgSearch->GetBestSize();
    const wxSize ribbon = m_wndRibbonBar->GetClientSize();
    // Never over the tab row: a bar taller than the page is cut at its top.
    const int top = std::max(pageTop, ribbon.y - bar.y - FromDIP(2));
    m_dlgSearch->SetSize(right + FromDIP(10), top, bar.x, std::min(bar.y, ribbon.y - top));
    m_dlgSearch->Show();
    m_dlgSearch->Raise();
}

void CMainFrame::PlaceProgressBar() {
    if (!m_pProgressBar) return;
    wxRect r;
    if (!GetStatusBar()->GetFieldRect(0, r)) return;
    wxClientDC dc(GetStatusBar());
    const int label = dc.GetTextExtent(resources::LoadString(resources::IDS_PROCESSING)).x + FromDIP(12);
    m_pProgressBar->SetSize(r.x + label, r.y + 2, std::max(10, r.width - label - 4), r.height - 4);
}

bool CMainFrame::ProgressShown() const { return m_pProgressBar != nullptr; }
int CMainFrame::ProgressValue() const { return m_pProgressBar ? m_pProgressBar->GetValue() : 0; }
int CMainFrame::ProgressRange() const { return m_pProgressBar ? m_pProgressBar->GetRange() : 0; }

std::string CMainFrame::StatusText(int field) const {
    return std::string(GetStatusBar()->GetStatusText(field).utf8_str());
}

bool CMainFrame::LogPaneShown() const { return logPaneShown_; }
bool CMainFrame::DataViewShown() const { return m_pDataView && dataViewShown_; }

void CMainFrame::ShowBottomPage(wxWindow* page, bool show) {
    // Showing a pane leaves the keyboard where the user has it (a click on
    // the list keeps Home and End in the list).
    wxWindow* focus = wxWindow::FindFocus();
    const bool keepFocus = focus && focus != m_wndBottom && !m_wndBottom->IsDescendant(focus);
    const int index = m_wndBottom->FindPage(page);
    if (show && index == wxNOT_FOUND) {
        // The log pane stays the first tab.
        if (page == m_wndOutput)
            m_wndBottom->InsertPage(0, page, resources::LoadString(resources::IDS_LOG_REPORT));
        else
            m_wndBottom->AddPage(page, "Data View");
    } else if (!show && index != wxNOT_FOUND) {
        m_wndBottom->RemovePage(static_cast<size_t>(index));
        page->Hide();
    }
    if (show) m_wndBottom->SetSelection(static_cast<size_t>(m_wndBottom->FindPage(page)));
    if (page == m_wndOutput) logPaneShown_ = show;
    else dataViewShown_ = show;
    if (m_wndBottom->GetPageCount() == 0) {
        if (m_wndBottomSplit->IsSplit()) m_wndBottomSplit->Unsplit(m_wndBottom);
    } else if (!m_wndBottomSplit->IsSplit()) {
        m_wndBottomSplit->SplitHorizontally(m_wndSplitter, m_wndBottom, -180);
    }
    if (keepFocus && wxWindow::FindFocus() != focus) focus->SetFocus();
}

void CMainFrame::CreateDataView() {
    if (!m_pDataView) m_pDataView = new CMyLogList(m_wndBottom);
    ShowBottomPage(m_pDataView, true);
}

// ---------------------------------------------------------------------------
// The worker's messages.

std::intptr_t CMainFrame::OnFrameMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
        case UWM_PROGRESS: OnProgress(wParam, lParam); break;
        case UWM_RECORD_COUNT: OnRecordCount(); break;
        case UWM_FILL_TREE: FillTreeFromScan(); break;
        case UWM_ADD_LIST_ROW: OnAddListRow(lParam); break;
        case UWM_UNCHECK_LOG_FILE: OnUncheckLogFile(lParam); break;
        case UWM_JOB_FINISHED: OnJobFinished(); break;
        case UWM_LOG_MESSAGE: OnLogMessage(lParam); break;
        case UWM_ADD_DATA_ROW: OnAddDataRow(lParam); break;
        case UWM_COLLECT_SELECTION: return CollectCheckedItems(static_cast<int>(lParam));
        case UWM_DATA_COLUMNS:
            OnDataColumns(wParam);
            break;
        case UWM_FIND_NEXT: OnFindNext(static_cast<int>(wParam)); break;
        case UWM_FIND_RESET: OnFindReset(); break;
        case UWM_FIND_PREVIOUS: OnFindPrevious(); break;
        default: break;
    }
    return 0;
}

void CMainFrame::OnProgress(std::uintptr_t wParam, std::intptr_t lParam) {
    if (wParam == kProgressCreate) {
        pulsing_ = false;
        if (m_pProgressBar) m_pProgressBar->Destroy();
        m_pProgressBar = new wxGauge(GetStatusBar(), wxID_ANY, static_cast<int>(std::max<std::intptr_t>(lParam, 1)),
                                     wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
        m_pProgressBar->SetForegroundColour(wxColour(0, 255, 0));
        m_pProgressBar->SetValue(std::min(1, m_pProgressBar->GetRange()));
        SetStatusText(resources::LoadString(resources::IDS_PROCESSING), 0);
        PlaceProgressBar();
    } else if (wParam == kProgressStep) {
        if (!m_pProgressBar) return;
        const int steps = static_cast<int>(std::max<std::intptr_t>(lParam, 1));
        m_pProgressBar->SetValue(std::min(m_pProgressBar->GetRange(), m_pProgressBar->GetValue() + steps));
    } else if (wParam == kProgressFinish) {
        pulsing_ = false;
        if (!m_pProgressBar) return;
        m_pProgressBar->Destroy();
        m_pProgressBar = nullptr;
        SetStatusText(resources::LoadString(resources::IDS_READY), 0);
    }
}

void CMainFrame::StartPulse() {
    OnProgress(kProgressCreate, 100);
    pulsing_ = true;
    m_pProgressBar->Pulse();
    pulseTimer_->Start(100);
}

void CMainFrame::OnRecordCount() {
    // While rows stream in, the count is shown a few times a second; the
    // end of the job shows the last one.
    if (!IsIdle() && app_.recordCount != 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCountShown_ < std::chrono::milliseconds(100)) return;
        lastCountShown_ = now;
    }
    SetStatusText(W(resources::LoadString(resources::IDS_RECORDS_LABEL) +
                    platform::Format("%08lld", static_cast<long long>(app_.recordCount))),
                  1);
}

ListMode CMainFrame::CurrentListMode() const {
    if (app_.kindFlags[kRedo]) return ListMode::Redo;
    if (app_.kindFlags[kBinary]) return ListMode::Table;
    if (app_.kindFlags[kGeneral]) return app_.otherTransactionsMode ? ListMode::Other : ListMode::Table;
    return ListMode::None;
}

void CMainFrame::OnAddListRow(std::intptr_t) {
    // Every row the job has gathered, in order. The batch is only read: the job
    // keeps its rows, and their room, for the next one.
    CMyListCtrl* list = m_pRightView->m_pListCtrl;
    if (list) {
        list->AddTransactionRows(app_.resultList, CurrentListMode());
        // The control is told a few times a second: each telling repaints it,
        // and a repaint per batch would hold the worker at the screen's pace.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastListShown_ >= std::chrono::milliseconds(100)) {
            lastListShown_ = now;
            list->ShowAddedRows();
        }
    }
}

void CMainFrame::OnLogMessage(std::intptr_t lParam) {
    if (!logPaneShown_) ShowBottomPage(m_wndOutput, true);
    m_wndOutput->AddLogLine(app_.messageText, static_cast<std::uint8_t>(lParam & 0xFF));
}

void CMainFrame::OnAddDataRow(std::intptr_t) {
    if (m_pDataView) {
        for (const auto& row : app_.dataViewRows) m_pDataView->AddRow(row);
        if (m_pDataView->GetItemCount() > 0) m_pDataView->EnsureVisible(m_pDataView->GetItemCount() - 1);
    }
    app_.dataViewRows.clear();
}

void CMainFrame::OnDataColumns(std::uintptr_t wParam) {
    if (!m_pDataView) return;
    if (wParam == 1) {
        // The heads of one row's values (see AppState::dataViewColumns).
        const std::vector<std::string>& names = app_.dataViewColumns;
        bool same = m_pDataView->GetColumnCount() == static_cast<int>(names.size());
        for (std::size_t c = 0; same && c < names.size(); ++c) {
            wxListItem head;
            head.SetMask(wxLIST_MASK_TEXT);
            same = m_pDataView->GetColumn(static_cast<int>(c), head) &&
                   head.GetText().utf8_string() == names[c];
        }
        if (!same) {
            m_pDataView->ClearAll();
            m_pDataView->SetColumns(names);
        }
        return;
    }
    if (app_.binaryTables.empty()) return;
    std::vector<std::string> names;
    for (const BinColumnInfo* c : app_.binaryTables.front()->columns) names.push_back(c ? c->name : std::string());
    m_pDataView->SetColumns(names);
}

void CMainFrame::OnJobFinished() {
    if (job_) job_->Join();
    job_.reset();
    if (m_pRightView->m_pListCtrl) m_pRightView->m_pListCtrl->ShowAddedRows();
    // "Records" ends on what the job shows: the rows listed, or the rows of
    // the record's detail.
    if (jobKind_ == JobKind::List && m_pRightView->m_pListCtrl)
        app_.recordCount = static_cast<std::int64_t>(m_pRightView->m_pListCtrl->RowCount());
    else if (jobKind_ == JobKind::Row && m_pDataView)
        app_.recordCount = m_pDataView->GetItemCount();
    if ((jobKind_ == JobKind::List || jobKind_ == JobKind::Row) && m_pProgressBar)
        OnProgress(kProgressFinish, 0);
    if (jobKind_ == JobKind::Save) {
        // A file save leaves no empty kind folder ("Redo Logs" of a save of
        // general-log tables, say); a folder with anything in it stays.
        const SaveSettings& s = app_.saveSettings;
        namespace fs = std::filesystem;
        for (const fs::path& folder : {s.redoFolder, s.binaryFolder, s.generalFolder}) {
            std::error_code ec;
            if (!folder.empty() && fs::is_directory(folder, ec) && fs::is_empty(folder, ec))
                fs::remove(folder, ec);
        }
    }
    jobKind_ = JobKind::Other;
    lastCountShown_ = {};
    OnRecordCount();
    if (app_.saveDone) {
        app_.saveDone = 0;
        app_.messageText = resources::LoadString(resources::IDS_SAVED_DATABASE_PATH);
        OpenSaveDestination();
    }
    if (!m_bSearchStarted) ResetSearchBar(true);
    app_.saveRequested = 0;
    if (app_.resetViews) ResetViews();
    app_.idleFlag = 1;
}

void CMainFrame::OpenSaveDestination() {
    const auto target = app_.saveSettings.saveTarget;
    if (app_.saveSettings.openDestination && target >= 2 && target <= 4 &&
        !app_.saveSettings.destinationFolder.empty())
        (void)launcher_.OpenFolder(app_.saveSettings.destinationFolder);
}

void CMainFrame::ResetSearchBar(bool clearChecks) {
    auto* text = static_cast<wxTextCtrl*>(m_dlgSearch->FindWindow(kSearchText));
    if (clearChecks) {
        static_cast<wxCheckBox*>(m_dlgSearch->FindWindow(kSearchMatchCase))->SetValue(false);
        static_cast<wxCheckBox*>(m_dlgSearch->FindWindow(kSearchWholeWord))->SetValue(false);
    }
    text->ChangeValue(wxEmptyString);
    m_dlgSearch->FindWindow(kSearchFind)->SetLabel(resources::LoadString(resources::IDS_FIND));
    m_dlgSearch->FindWindow(kSearchFind)->Show();
    m_dlgSearch->FindWindow(kSearchFind)->Disable();
    m_dlgSearch->FindWindow(kSearchPrevious)->Hide();
    m_dlgSearch->FindWindow(kSearchNext)->Hide();
    m_arrSearchHits.clear();
    // The bar is worth using once the tree holds more than its first levels.
    const bool enable = m_pLeftView->CountAll() >= 5;
    for (int id : {kSearchText, kSearchMatchCase, kSearchWholeWord}) m_dlgSearch->FindWindow(id)->Enable(enable);
    m_dlgSearch->Layout();
}

}  // namespace quandrel
