#include "server/server_save_job.h"

#include <algorithm>
#include <ctime>

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/job_dialogs.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "resources/strings.h"
#include "server/live_connection.h"

bool SaveToServerRoad(CRecoverThread& job, CLogEngine& engine) {
    AppState& app = engine.m_app;
    const int result = SaveToServer(engine, job.dialogs());
    CloseServerConnection(engine);
    // The password is needed only while the save runs.
    std::fill(app.connectionPassword.begin(), app.connectionPassword.end(), '\0');
    app.connectionPassword.clear();
    app.saveRequested = 0;
    if (result != 1) {
        engine.LogLine(resources::LoadString(resources::IDS_CONNECTION_FAILED));
        return false;
    }
    app.messageText.clear();
    engine.LogLine("");
    if (app.StopRequested()) {
        app.saveDone = 0;
        return true;
    }
    if (!app.otherTransactionsSelection.empty()) {
        app.currentKind = 4;
        engine.SendToFrame(UWM_UNCHECK_LOG_FILE, 0, 0);
    }
    const std::string when = FormatReportTime(std::time(nullptr));
    const int failures = app.failureCount.load();
    if (failures == 0) {
        engine.LogLine(resources::LoadString(resources::IDS_SERVER_SAVE_COMPLETED_ON) + when);
        app.messageText = "\n\nSaving process completed.";
        app.resultTitle = "Save Complete";
    } else {
        engine.LogLine("Saving process completed with errors (" + std::to_string(failures) + ") on " + when);
        app.messageText = "\n\nSaving process completed with errors. See the log for details.";
        app.resultTitle = "Save Complete with Errors";
    }
    job.dialogs().ShowResultBox(app.messageText, app.resultTitle);
    return true;
}
