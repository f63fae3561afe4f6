/*
 * The frame link guards both of its lists with one mutex and hands out copies, so a test can read
 * them while another thread is sending. The dialogs and services take no lock. Each service call
 * that gets a path stores it before Record, so the onCall hook already sees it.
 */
#include "job_fakes.h"

std::intptr_t RecordingFrameLink::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Runs before the lock is taken, so the hook may call Count() or Messages() without
    // deadlocking on the non-recursive mutex.
    if (onSend) onSend(message);
    std::lock_guard lock(mutex_);
    messages_.push_back({message, wParam, lParam, false});
    // Copied at send time, because later messages may overwrite the shared text.
    if (message == UWM_LOG_MESSAGE) logLines_.push_back(app_.messageText);
    return 0;
}

void RecordingFrameLink::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard lock(mutex_);
    messages_.push_back({message, wParam, lParam, true});
}

std::vector<RecordingFrameLink::Message> RecordingFrameLink::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingFrameLink::LogLines() const {
    std::lock_guard lock(mutex_);
    return logLines_;
}

int RecordingFrameLink::Count(unsigned message) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& m : messages_) n += m.message == message;
    return n;
}

int ScriptedDialogs::ShowLogDetail(AppState& app, bool mysql8) {
    ++logDetailShown;
    lastLogDetailWasMysql8 = mysql8;
    // Any other answer leaves chosenKinds untouched.
    if (logDetailAnswer == 1) {
        app.chosenKinds = kindsToChoose;
        if (mysql8) app.chosenKinds[kRedo] = 0;
    }
    return logDetailAnswer;
}

void RecordingServices::FindDataFolderLogs(CLogEngine& e, const std::filesystem::path& p) {
    lastSurveyPath = p;
    Record("FindDataFolderLogs", e);
}
void RecordingServices::ScanRedoLog(CLogEngine& e, const std::filesystem::path& p) {
    lastRedoPath = p;
    Record("ScanRedoLog", e);
}
void RecordingServices::ScanBinaryLogs(CLogEngine& e, const std::filesystem::path& p) {
    lastBinaryPath = p;
    Record("ScanBinaryLogs", e);
}
void RecordingServices::ScanGeneralLog(CLogEngine& e) { Record("ScanGeneralLog", e); }
