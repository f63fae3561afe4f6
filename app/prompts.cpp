/*
 * Shows the program's modal dialogs and hands folders, files, web pages and programs to the
 * desktop. Each prompt builds its dialog on the stack, blocks in ShowModal until the user closes
 * it, then turns the outcome into a plain value: 1 or 0, a bool, or an optional path that is empty
 * on cancel. The launcher methods check their argument first and return false without starting
 * anything if it fails. Text is UTF-8 in std::string and is converted at the wxWidgets boundary.
 */
#include "app/prompts.h"

#include <cstdlib>

#include <wx/filedlg.h>
#include <wx/utils.h>

#include "dialogs/log_detail.h"
#include "dialogs/query_details.h"
#include "dialogs/save_as_dialog.h"
#include "dialogs/message_boxes.h"
#include "dialogs/select_data_folder.h"
#include "engine/app_state.h"

namespace quandrel {

namespace {

wxString W(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }


}  // namespace

bool IsWebAddress(const std::string& text) {
    auto starts = [&](const char* prefix) {
        const std::string p(prefix);
        if (text.size() <= p.size()) return false;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != p[i]) return false;
        return true;
    };
    if (!starts("http://") && !starts("https://")) return false;
    // Bytes of 0x80 and above pass, so UTF-8 text outside ASCII is not rejected here.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

bool DesktopLauncher::OpenFolder(const std::filesystem::path& folder) {
    // The error_code overload keeps a missing or unreadable path from throwing; it simply counts
    // as not a folder.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return false;
    return wxLaunchDefaultApplication(W(folder.string()));
}

bool DesktopLauncher::OpenUrl(const std::string& url) {
    if (!IsWebAddress(url)) return false;
    return wxLaunchDefaultBrowser(W(url));
}

bool DesktopLauncher::OpenFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    return wxLaunchDefaultApplication(W(file.string()));
}

bool DesktopLauncher::StartProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<wxString> args;
    for (const auto& a : argv) args.push_back(W(a));
    // Pointers are taken only after args is complete, because growing that vector could move the
    // strings and leave earlier pointers dangling. args must also outlive the wxExecute call.
    std::vector<const wchar_t*> raw;
    for (const auto& a : args) raw.push_back(a.wc_str());
    // wxExecute finds the end of the argument array by this null.
    raw.push_back(nullptr);
    // An asynchronous start returns the process id at once, or 0 on failure, so true means
    // started, not finished.
    return wxExecute(raw.data(), wxEXEC_ASYNC) > 0;
}

std::optional<std::filesystem::path> StandardPrompts::SelectDataFolder(wxWindow* parent) {
    // The dialog stores the folder itself on Analyze; the window resets its
    // views once the dialog has closed.
    CSelectFile dialog(parent, app_, FilePickers::System(), [] {});
    // OK with no accepted folder is treated like a cancel, so callers never receive an empty path.
    if (dialog.ShowModal() != wxID_OK || dialog.AcceptedFolder().empty()) return std::nullopt;
    return dialog.AcceptedFolder();
}

int StandardPrompts::LogDetail(wxWindow* parent, AppState& app, bool mysql8) {
    if (mysql8) {
        LogDetailVer8 dialog(parent, app, FilePickers::System());
        return dialog.ShowModal() == wxID_OK ? 1 : 0;
    }
    CLogDetail dialog(parent, app, FilePickers::System());
    return dialog.ShowModal() == wxID_OK ? 1 : 0;
}

int StandardPrompts::SaveAs(wxWindow* parent, AppState& app) {
    CSaveAsDlg dialog(parent, app, FilePickers::System());
    return dialog.ShowModal() == wxID_OK ? 1 : 0;
}

void StandardPrompts::ResultBox(wxWindow* parent, const std::string& message, const std::string& title) {
    UserMessage box(parent, W(title), W(message));
    box.ShowModal();
}

bool StandardPrompts::AskYesNo(wxWindow* parent, const std::string& title, const std::string& message) {
    // A scripted run of the whole program (its tests) answers the exit
    // question through the environment; every other question is asked.
    if (title == "Exit") {
        // Only the exact text "yes" means Yes; any other value, even an empty one, answers No
        // without showing a box.
        if (const char* answer = std::getenv("QUANDREL_ANSWER_EXIT")) return std::string(answer) == "yes";
    }
    CStop box(parent, W(title), W(message));
    return box.ShowModal() == wxID_OK;
}

void StandardPrompts::Notice(wxWindow* parent, const std::string& message) {
    CMessage box(parent, W(message));
    box.ShowModal();
}

void StandardPrompts::CantExit(wxWindow* parent) {
    CExitApp box(parent);
    box.ShowModal();
}

std::optional<std::filesystem::path> StandardPrompts::SaveLogPath(wxWindow* parent,
                                                                  const std::string& defaultName) {
    // Without wxFD_OVERWRITE_PROMPT the picker does not ask about an existing file;
    // ConfirmOverwrite is the separate question for that.
    wxFileDialog dialog(parent, "Save Log", wxEmptyString, W(defaultName), "All Files(*.log)|*.log",
                        wxFD_SAVE);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return std::filesystem::path(U(dialog.GetPath()));
}

bool StandardPrompts::ConfirmOverwrite(wxWindow* parent) {
    CFileExist box(parent);
    return box.ShowModal() == wxID_OK;
}

void StandardPrompts::QueryDetail(wxWindow* parent, const QueryDetails& d) {
    CQueryDetails dialog(parent);
    dialog.m_strType = W(d.type);
    dialog.m_strTime = W(d.time);
    dialog.m_strName = W(d.name);
    dialog.m_strTable = W(d.table);
    dialog.m_strQuery = W(d.query);
    // otherTransaction outranks kind: a row with it set and kind kRedo still opens in
    // kOtherTransactions. Kinds other than kRedo and kBinary fall back to kGeneral.
    dialog.m_mode = d.otherTransaction ? CQueryDetails::Mode::kOtherTransactions
                    : d.kind == kRedo  ? CQueryDetails::Mode::kRedo
                    : d.kind == kBinary ? CQueryDetails::Mode::kBinary
                                        : CQueryDetails::Mode::kGeneral;
    dialog.ShowModal();
}

}  // namespace quandrel
