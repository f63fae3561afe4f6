// Stand-ins for the main window, the job dialogs and the scanners, for driving
// jobs in tests: each records what the job did to it, in order.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/job_dialogs.h"
#include "engine/job_services.h"

// Records every message; on UWM_LOG_MESSAGE it keeps the application's message
// text as the log pane would show it.
class RecordingFrameLink : public FrameLink {
public:
    explicit RecordingFrameLink(AppState& app) : app_(app) {}
    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool posted;
    };
    std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    std::vector<Message> Messages() const;
    std::vector<std::string> LogLines() const;
    int Count(unsigned message) const;
    // Runs on every sent message, before it is recorded (e.g. to press Stop).
    std::function<void(unsigned message)> onSend;

private:
    AppState& app_;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    std::vector<std::string> logLines_;
};

class ScriptedDialogs : public JobDialogs {
public:
    int logDetailAnswer = 1;
    std::array<int, 3> kindsToChoose{1, 1, 1};
    int saveAsAnswer = 1;
    int logDetailShown = 0;
    bool lastLogDetailWasMysql8 = false;
    std::vector<std::pair<std::string, std::string>> resultBoxes;  // message, title

    int ShowLogDetail(AppState& app, bool mysql8) override;
    int ShowSaveAs(AppState&) override { return saveAsAnswer; }
    void ShowResultBox(const std::string& message, const std::string& title) override {
        resultBoxes.emplace_back(message, title);
    }
};

// Records the calls of a job in order ("FindDataFolderLogs", "ScanRedoLog" ...).
class RecordingServices : public JobServices {
public:
    std::vector<std::string> calls;
    std::function<void(const std::string& call, CLogEngine&)> onCall;

    void FindDataFolderLogs(CLogEngine& e, const std::filesystem::path& p) override;
    void ScanRedoLog(CLogEngine& e, const std::filesystem::path& p) override;
    void ScanBinaryLogs(CLogEngine& e, const std::filesystem::path& p) override;
    void ScanGeneralLog(CLogEngine& e) override;
    void RunTableJob(CRecoverThread&, CLogEngine& e) override { Record("RunTableJob", e); }
    void RunRowDetailJob(CRecoverThread&, CLogEngine& e) override { Record("RunRowDetailJob", e); }
    void RunSaveJob(CRecoverThread&, CLogEngine& e) override { Record("RunSaveJob", e); }

    std::filesystem::path lastRedoPath, lastBinaryPath, lastSurveyPath;

private:
    void Record(const std::string& call, CLogEngine& e) {
        calls.push_back(call);
        if (onCall) onCall(call, e);
    }
};
