// The file and folder choosers the dialogs open, behind one seam so that
// tests can script the user's pick. System() gives the toolkit's own dialogs.
#pragma once

#include <wx/string.h>

#include <filesystem>
#include <functional>
#include <optional>

class wxWindow;

struct FilePickers {
    // A folder; nothing when the user cancels.
    std::function<std::optional<std::filesystem::path>(wxWindow* parent, const wxString& title)>
        pickFolder;
    // An existing file, starting in `initialFolder`, offering `wildcard`
    // ("Log Files (*.log)|*.log"); nothing when the user cancels.
    std::function<std::optional<std::filesystem::path>(wxWindow* parent, const wxString& wildcard,
                                                       const std::filesystem::path& initialFolder)>
        pickFile;

    static FilePickers System();
};
