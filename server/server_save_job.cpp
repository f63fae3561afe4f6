/*
 * Runs one save into a live server from start to end: it makes sure a row writer is set, saves,
 * closes the connection and empties the password.
 */
#include "server/server_save_job.h"

#include <algorithm>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "server/live_connection.h"
#include "server/row_insert.h"

bool SaveToServerRoad(CRecoverThread& job, CLogEngine& engine) {
    AppState& app = engine.m_app;
    if (!engine.server.m_saveTableRows) engine.server.m_saveTableRows = SaveTableRowsToServer;
    const int result = SaveToServer(engine, job.dialogs());
    CloseServerConnection(engine);
    // The password is needed only while the save runs.
    std::fill(app.connectionPassword.begin(), app.connectionPassword.end(), '\0');
    // clear() only sets the length to zero, so the characters are overwritten first.
    app.connectionPassword.clear();
    return result == 1;
}
