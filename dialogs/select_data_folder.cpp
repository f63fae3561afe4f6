/*
 * Lets the user pick a folder, checks it for database logs and, once confirmed, writes it into the
 * shared AppState. OnBrowse resolves the picked folder to a real path and looks for a redo log
 * first, then for other logs. m_accepted carries the outcome to OnOK, which alone writes to the
 * AppState here. The pickers, the view reset and the notice arrive as functions, so the caller
 * decides what they open or change.
 */
#include "dialogs/select_data_folder.h"

#include <fstream>
#include <system_error>

#include "binlog/binlog_index.h"
#include "dialogs/message_boxes.h"
#include "dialogs/theme.h"
#include "engine/app_state.h"

namespace fs = std::filesystem;

NoticeFunction ShowNoticeBox() {
    return [](wxWindow* parent, const wxString& notice) {
        CMessage box(parent, notice);
        box.ShowModal();
    };
}

bool IsReadableFile(const fs::path& path) {
    // The type test comes before the open because opening a directory as a stream can succeed on
    // some platforms. The error_code form turns a missing or forbidden path into false instead of
    // an exception.
    if (path.empty()) return false;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream file(path, std::ios::binary);
    return file.is_open();
}

namespace {

wxString PathText(const fs::path& path) {
    return wxString::FromUTF8(path.string());
}

// The folder as the system names it: absolute, with links resolved where
// they exist.
fs::path RealFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    // weakly_canonical accepts a path whose last parts do not exist. If it fails, the absolute
    // path is tried with the same ec, which that call resets, so the final test judges the last
    // attempt; if both fail, the folder comes back as given.
    if (ec || real.empty()) real = fs::absolute(folder, ec);
    return ec ? folder : real;
}

// Binary logs (an index or numbered logs) or a general log that opens with
// the server's banner: a folder of logs without redo logs is analysed too.
bool HoldsOtherLogs(const fs::path& folder) {
    if (!FindFolderLogSeries(folder).files.empty()) return true;
    std::error_code ec;
    // An unreadable folder gives an end iterator, and a failed increment sets ec, so either ends
    // the search with false rather than throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string ext = p.extension().string();
        if (ext == ".index" && IsReadableFile(p)) return true;
        if ((ext == ".log" || ext == ".LOG") && IsReadableFile(p)) {
            std::ifstream file(p, std::ios::binary);
            std::string head(1024, '\0');
            file.read(head.data(), static_cast<std::streamsize>(head.size()));
            // A file shorter than 1024 bytes ends the read early; cutting head to gcount keeps
            // only the bytes really read. Both banner parts must lie within this first block.
            head.resize(static_cast<std::size_t>(file.gcount()));
            if (head.find(", Version: ") != std::string::npos &&
                head.find("started with:") != std::string::npos)
                return true;
        }
    }
    return false;
}

}  // namespace

// The dialog keeps a reference to `app`, which must therefore outlive it. The callables are moved
// into members because the button handlers use them after the constructor has returned.
CSelectFile::CSelectFile(wxWindow* parent, AppState& app, FilePickers pickers,
                         std::function<void()> resetViews, NoticeFunction showNotice)
    : CThemedDialog(parent, "Select Data Folder", theme::DluSize(337, 89)),
      m_app(app),
      m_pickers(std::move(pickers)),
      m_resetViews(std::move(resetViews)),
      m_showNotice(std::move(showNotice)) {
    const wxRect instruction = DluRect(7, 12, 327, 20);
    m_instruction = new wxStaticText(
        this, 1085, "Select the folder of the MySQL database that you want to analyze.",
        instruction.GetPosition(), instruction.GetSize(), wxST_NO_AUTORESIZE);
    const wxRect path = DluRect(7, 38, 250, 14);
    m_path = new wxTextCtrl(this, 1002, wxEmptyString, path.GetPosition(), path.GetSize(),
                            wxTE_READONLY);
    const wxRect browse = DluRect(266, 37, 58, 15);
    m_browse = new MyMFCButton(this, 1003, "Browse", browse.GetPosition(), browse.GetSize());
    const wxRect cancel = DluRect(199, 70, 58, 15);
    m_cancel = new MyMFCButton(this, wxID_CANCEL, "Cancel", cancel.GetPosition(), cancel.GetSize());
    const wxRect analyze = DluRect(268, 70, 58, 15);
    m_analyze =
        new CMyMFCColorButton(this, wxID_OK, "Analyze", analyze.GetPosition(), analyze.GetSize());

    ApplyButtonLook(m_analyze, true);
    ApplyButtonLook(m_browse, false);
    ApplyButtonLook(m_cancel, false);
    if (theme::Look().m_fontApp.IsOk()) {
        m_instruction->SetFont(theme::Look().m_fontApp);
        m_path->SetFont(theme::Look().m_fontApp);
    }
    m_path->Disable();
    m_analyze->Disable();
    SetDefaultButton(m_analyze);
    FinishControls();

    m_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
    m_analyze->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
}

void CSelectFile::OnBrowse() {
    // The earlier acceptance is dropped before the picker opens, so each early return below leaves
    // Analyze disabled.
    m_accepted.clear();
    m_analyze->Disable();
    const std::optional<fs::path> picked = m_pickers.pickFolder(this, "Select a Folder");
    // A cancelled picker leaves the path box as it was, with nothing accepted.
    if (!picked || picked->empty()) return;
    const fs::path folder = RealFolder(*picked);
    // ChangeValue sets the text without sending a text event.
    m_path->ChangeValue(PathText(folder));
    m_tips.AddControlTool(m_path, PathText(folder));
    if (IsReadableFile(folder / "ib_logfile0") || HoldsOtherLogs(folder)) {
        m_accepted = folder;
        m_analyze->Enable();
        return;
    }
    // The notice comes up while the refused path still stands in the box; with the default notice
    // the box is cleared only after the user closes it.
    m_showNotice(this, "\n\nNo log file of MySQL found at the specified path.");
    m_path->ChangeValue(wxEmptyString);
}

void CSelectFile::OnOK() {
    // This override can also be reached without a click on the button, so it checks for an
    // accepted folder itself.
    if (m_accepted.empty() || !m_analyze->IsEnabled()) return;
    AppState& app = m_app;
    app.dataFolder = m_accepted;
    app.chosenFolder = m_accepted;
    app.handPicked = 1;
    app.liveFolder = 0;
    // These paths are set without a check: a folder accepted for its binary or general logs alone
    // may hold neither file.
    for (auto& path : app.redoLogPaths) path = m_accepted / "ib_logfile0";
    app.ibdataPath = m_accepted / "ibdata1";
    // The next scan looks for the binary logs and the general log in the
    // folder itself; nothing picked by hand for the previous folder remains.
    app.binaryLogPath = m_accepted;
    app.binaryIndexPath.clear();
    app.generalLogPath.clear();
    app.dictionaryLoaded = 0;
    app.binaryTablesFlag = 0;
    // The reset runs after the state is complete, so the views see the new folder. An empty
    // std::function would throw when called, hence the test.
    if (m_resetViews) m_resetViews();
    if (IsModal()) EndModal(wxID_OK);
}
