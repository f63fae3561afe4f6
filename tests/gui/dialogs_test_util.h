// Small helpers the dialog tests share.
#pragma once

#include <wx/wx.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/theme.h"
#include "gui_harness.h"

namespace dialogs_test {

// Window units to device pixels (what a capture holds).
inline int Dev(int units) {
    return static_cast<int>(units * gui_test::ContentScale() + 0.5);
}
inline wxRect Dev(const wxRect& r) {
    return wxRect(Dev(r.x), Dev(r.y), Dev(r.width), Dev(r.height));
}

// A child's rectangle in its top-level window, in device pixels.
inline wxRect DevRectIn(wxWindow* top, wxWindow* child) {
    const wxPoint at = top->ScreenToClient(child->GetScreenPosition());
    return Dev(wxRect(at, child->GetSize()));
}

// Sets the DPI the dialogs read for the scope of a test, and puts back what
// start-up measured afterwards.
class ScopedDpi {
  public:
    explicit ScopedDpi(double dpiX) : m_saved(theme::Look()) {
        theme::Look().m_fDpiX = dpiX;
        theme::Look().m_fontApp = theme::MakeAppFont(dpiX);
    }
    ~ScopedDpi() { theme::Look() = m_saved; }

  private:
    theme::LookSettings m_saved;
};

// The screen's DPI as start-up measures it, set for every dialog test.
class LookEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { theme::MeasureLook(nullptr); }
};

// A scratch folder that removes itself.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quandrel-gui-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    // Makes `name` (with its folders) holding `bytes`, and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes = "x") const {
        const std::filesystem::path file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

  private:
    std::filesystem::path m_path;
};

// Picks scripted for a test: each call of a chooser takes the next answer
// (nothing = the user cancelled) and counts the call.
struct ScriptedPicks {
    std::vector<std::optional<std::filesystem::path>> answers;
    int calls = 0;
    std::optional<std::filesystem::path> Next() {
        if (calls >= static_cast<int>(answers.size())) {
            ++calls;
            return std::nullopt;
        }
        return answers[calls++];
    }
};

}  // namespace dialogs_test
