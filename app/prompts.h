// The modal dialogs the main window shows, and the way it opens folders, web
// pages and programs, behind interfaces: the program uses the real dialogs and
// the desktop, tests script the answers and record what would have opened.
// Every call runs on the UI thread. Texts are passed by value, so no dialog
// reads state that another thread may be writing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class wxWindow;
struct AppState;

namespace quandrel {

// The row texts the query detail dialog shows.
struct QueryDetails {
    std::string type, time, name, table, query;
    bool otherTransaction = false;  // no table line
    int kind = 1;                   // LogKind of the list the row came from
};

class AppPrompts {
public:
    virtual ~AppPrompts() = default;

    // "Select Data Folder": the folder chosen (it holds ib_logfile0), or
    // nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> SelectDataFolder(wxWindow* parent) = 0;
    // The log-selection dialog of a scan (see JobDialogs::ShowLogDetail).
    virtual int LogDetail(wxWindow* parent, AppState& app, bool mysql8) = 0;
    // The save-options dialog (see JobDialogs::ShowSaveAs).
    virtual int SaveAs(wxWindow* parent, AppState& app) = 0;
    // The result box: `message` under `title` ("Error" shows the error sign).
    virtual void ResultBox(wxWindow* parent, const std::string& message, const std::string& title) = 0;
    // A Yes/No question under `title`; true for Yes.
    virtual bool AskYesNo(wxWindow* parent, const std::string& title, const std::string& message) = 0;
    // A notice with OK only.
    virtual void Notice(wxWindow* parent, const std::string& message) = 0;
    // "Can't exit!": a job runs.
    virtual void CantExit(wxWindow* parent) = 0;
    // The save-file dialog of Save Log; nothing when cancelled.
    virtual std::optional<std::filesystem::path> SaveLogPath(wxWindow* parent,
                                                              const std::string& defaultName) = 0;
    // "File exists. Do you want to overwrite?"; true for Yes.
    virtual bool ConfirmOverwrite(wxWindow* parent) = 0;
    // The query detail dialog of a double-clicked list row.
    virtual void QueryDetail(wxWindow* parent, const QueryDetails& details) = 0;
};

// Opening things outside the program. Each returns whether the start worked.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool OpenFolder(const std::filesystem::path& folder) = 0;
    // Only http and https addresses are opened.
    virtual bool OpenUrl(const std::string& url) = 0;
    virtual bool OpenFile(const std::filesystem::path& file) = 0;
    // Starts a program by its argument vector, without a shell.
    virtual bool StartProgram(const std::vector<std::string>& argv) = 0;
};

// The program's own: wxWidgets dialogs and the desktop.
class DesktopLauncher final : public Launcher {
public:
    bool OpenFolder(const std::filesystem::path& folder) override;
    bool OpenUrl(const std::string& url) override;
    bool OpenFile(const std::filesystem::path& file) override;
    bool StartProgram(const std::vector<std::string>& argv) override;
};

class StandardPrompts final : public AppPrompts {
public:
    explicit StandardPrompts(AppState& app) : app_(app) {}
    std::optional<std::filesystem::path> SelectDataFolder(wxWindow* parent) override;
    int LogDetail(wxWindow* parent, AppState& app, bool mysql8) override;
    int SaveAs(wxWindow* parent, AppState& app) override;
    void ResultBox(wxWindow* parent, const std::string& message, const std::string& title) override;
    bool AskYesNo(wxWindow* parent, const std::string& title, const std::string& message) override;
    void Notice(wxWindow* parent, const std::string& message) override;
    void CantExit(wxWindow* parent) override;
    std::optional<std::filesystem::path> SaveLogPath(wxWindow* parent,
                                                     const std::string& defaultName) override;
    bool ConfirmOverwrite(wxWindow* parent) override;
    void QueryDetail(wxWindow* parent, const QueryDetails& details) override;

private:
    AppState& app_;
};

[[nodiscard]] bool IsWebAddress(const std::string& text);

}  // namespace quandrel
