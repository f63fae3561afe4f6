// What the main window's tests share: scripted dialogs, a launcher that only
// records, job services with a data-folder survey of the test's own, and a
// fixture that makes the window over a private settings folder and cache.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/left_view.h"
#include "app/main_frame.h"
#include "app/prompts.h"
#include "app/search_bar.h"
#include "engine/app_state.h"
#include "engine/program_job_services.h"
#include "gui_harness.h"

namespace mw_test {

namespace fs = std::filesystem;

class ScriptedPrompts final : public quandrel::AppPrompts {
public:
    std::optional<fs::path> folder;
    std::array<int, 3> kinds{0, 1, 1};
    int logDetailAnswer = 1;
    std::function<int(AppState&)> saveAs = [](AppState&) { return 0; };
    std::deque<bool> yesNo;  // answers in order; true when it runs out
    std::deque<std::optional<fs::path>> logPaths;
    std::deque<bool> overwrite;

    std::vector<std::pair<std::string, std::string>> resultBoxes;  // message, title
    std::vector<std::pair<std::string, std::string>> questions;    // title, message
    std::vector<std::string> notices;
    int cantExit = 0;
    std::vector<quandrel::QueryDetails> details;
    // Runs inside the result box, as if the user looked at it a while.
    std::function<void()> whileResultBoxOpen;
    // Runs while a Yes/No question is open, before its answer.
    std::function<void()> whileQuestionOpen;
    // What the user does in Log Detail before Start (a pick by hand).
    std::function<void(AppState&)> inLogDetail;

    std::optional<fs::path> SelectDataFolder(wxWindow*) override { return folder; }
    int LogDetail(wxWindow*, AppState& app, bool) override {
        if (logDetailAnswer == 1) app.chosenKinds = kinds;
        if (logDetailAnswer == 1 && inLogDetail) inLogDetail(app);
        return logDetailAnswer;
    }
    int SaveAs(wxWindow*, AppState& app) override { return saveAs(app); }
    void ResultBox(wxWindow*, const std::string& message, const std::string& title) override {
        resultBoxes.emplace_back(message, title);
        if (whileResultBoxOpen) whileResultBoxOpen();
    }
    bool AskYesNo(wxWindow*, const std::string& title, const std::string& message) override {
        questions.emplace_back(title, message);
        if (whileQuestionOpen) whileQuestionOpen();
        if (yesNo.empty()) return true;
        const bool answer = yesNo.front();
        yesNo.pop_front();
        return answer;
    }
    void Notice(wxWindow*, const std::string& message) override { notices.push_back(message); }
    void CantExit(wxWindow*) override { ++cantExit; }
    std::optional<fs::path> SaveLogPath(wxWindow*, const std::string&) override {
        if (logPaths.empty()) return std::nullopt;
        auto p = logPaths.front();
        logPaths.pop_front();
        return p;
    }
    bool ConfirmOverwrite(wxWindow*) override {
        if (overwrite.empty()) return true;
        const bool answer = overwrite.front();
        overwrite.pop_front();
        return answer;
    }
    void QueryDetail(wxWindow*, const quandrel::QueryDetails& d) override { details.push_back(d); }
};

class RecordingLauncher final : public quandrel::Launcher {
public:
    std::vector<std::string> opened;  // "folder:", "url:", "file:", "program:" + text
    bool OpenFolder(const fs::path& f) override { return Add("folder:" + f.string()); }
    bool OpenUrl(const std::string& u) override {
        return quandrel::IsWebAddress(u) && Add("url:" + u);
    }
    bool OpenFile(const fs::path& f) override { return Add("file:" + f.string()); }
    bool StartProgram(const std::vector<std::string>& argv) override {
        std::string line = "program:";
        for (const auto& a : argv) line += a + " ";
        return Add(line);
    }

private:
    bool Add(std::string s) {
        opened.push_back(std::move(s));
        return true;
    }
};

// The program's own services, with stand-ins for single jobs where a test
// needs them, and counts of the jobs run.
class SurveyServices : public JobServices {
public:
    void FindDataFolderLogs(CLogEngine& e, const fs::path& p) override { real.FindDataFolderLogs(e, p); }
    void ScanRedoLog(CLogEngine& e, const fs::path& p) override { real.ScanRedoLog(e, p); }
    void ScanBinaryLogs(CLogEngine& e, const fs::path& p) override {
        if (binaryScan) binaryScan(e);
        else real.ScanBinaryLogs(e, p);
    }
    void ScanGeneralLog(CLogEngine& e) override { real.ScanGeneralLog(e); }
    void RunTableJob(CRecoverThread& j, CLogEngine& e) override {
        ++tableJobs;
        if (tableJob) tableJob(j, e);
        else real.RunTableJob(j, e);
    }
    void RunRowDetailJob(CRecoverThread& j, CLogEngine& e) override {
        ++rowJobs;
        if (rowJob) rowJob(j, e);
        else real.RunRowDetailJob(j, e);
    }
    void RunSaveJob(CRecoverThread& j, CLogEngine& e) override {
        ++saveJobs;
        if (saveJob) saveJob(j, e);
        else real.RunSaveJob(j, e);
    }

    ProgramJobServices real;
    // Stand-ins, when set.
    std::function<void(CLogEngine&)> binaryScan;
    std::function<void(CRecoverThread&, CLogEngine&)> tableJob, rowJob, saveJob;
    std::atomic<int> tableJobs{0}, rowJobs{0}, saveJobs{0};
};

struct WindowFixture : ::testing::Test {
    fs::path root;
    AppState app;
    ScriptedPrompts prompts;
    RecordingLauncher launcher;
    SurveyServices services;
    quandrel::CMainFrame* frame = nullptr;

    void SetUp() override;
    void TearDown() override;

    // Chooses `folder` in Select and waits for the scan's end.
    void Scan(const fs::path& folder);
    // A scan whose scanner is `fill`: it leaves records in the application
    // and the tree is filled from them, as a real scanner would.
    void ScanRecords(const std::function<void(AppState&)>& fill);
    bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));
    quandrel::CLeftView& Tree() { return *frame->GetLeftView(); }
    // The children of `item`, and their labels.
    std::vector<wxTreeItemId> Children(const wxTreeItemId& item);
    std::vector<std::string> Labels(const wxTreeItemId& item);
    std::string Label(const wxTreeItemId& item);
    wxTreeItemId Child(const wxTreeItemId& item, const std::string& label);
};

// A general-log table record with columns of type int.
std::unique_ptr<GeneralLogInfo> GeneralTable(const std::string& database, const std::string& table,
                                             std::vector<std::string> columns = {"id"});

// A data folder of the test: an empty ib_logfile0, the binary logs of
// `binlogFixture` with their index, `generalLog` as general.log, and the .frm
// files of `frmFixture` in the folder of `database`.
fs::path MakeDataFolder(const fs::path& folder, const std::string& binlogFixture,
                        const std::string& generalLog, const std::string& frmFixture = {},
                        const std::string& database = {});
fs::path FixturePath(const std::string& relative);
// True when the genuine files (../shared/fixtures beside the source tree) are
// there. A test that needs them starts with QUANDREL_NEEDS_FIXTURES(), which
// skips it with a line saying so on a clone without them.
bool HaveFixtures();

}  // namespace mw_test

#define QUANDREL_NEEDS_FIXTURES()                                                                       \
    if (!::mw_test::HaveFixtures())                                                                    \
    GTEST_SKIP() << "the genuine files are not there (" << ::mw_test::FixturePath("").string()        \
                 << " is missing); this test reads them"

