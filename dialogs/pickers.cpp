/*
 * Wraps the toolkit's modal folder and file dialogs as functions that return the chosen path, or
 * nothing.
 */
#include "dialogs/pickers.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

namespace {

// Hands the UTF-8 bytes on as the path's narrow string, the reverse of how pickFile reads
// `initialFolder`.
std::filesystem::path ToPath(const wxString& text) {
    return std::filesystem::path(std::string(text.utf8_str()));
}

}  // namespace

FilePickers FilePickers::System() {
    FilePickers pickers;
    pickers.pickFolder = [](wxWindow* parent,
                            const wxString& title) -> std::optional<std::filesystem::path> {
        wxDirDialog dialog(parent, title, wxEmptyString, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        // An empty path counts as a cancel, so a returned path is never empty.
        if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return std::nullopt;
        return ToPath(dialog.GetPath());
    };
    pickers.pickFile =
        [](wxWindow* parent, const wxString& wildcard,
           const std::filesystem::path& initialFolder) -> std::optional<std::filesystem::path> {
        wxFileDialog dialog(parent, wxFileSelectorPromptStr,
                            wxString::FromUTF8(initialFolder.string()), wxEmptyString, wildcard,
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return std::nullopt;
        return ToPath(dialog.GetPath());
    };
    return pickers;
}
