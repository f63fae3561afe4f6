// The modal dialogs that a job shows from the worker thread. The GUI runs each
// dialog on the UI thread and hands the answer back; tests script the answers.
#pragma once

#include <string>

struct AppState;

class JobDialogs {
public:
    virtual ~JobDialogs() = default;

    // The log-selection dialog ("Log Detail"; without the redo kind for a
    // MySQL 8 server). Returns 1 for Start, after setting the chosen kinds and
    // any hand-picked binary-log index or general log in `app`; anything else
    // means the user closed it.
    virtual int ShowLogDetail(AppState& app, bool mysql8) = 0;

    // The save-options dialog. Returns 1 for OK after storing the choices in
    // app.saveSettings and the connection texts. Its destination starts as
    // DefaultSaveDestination(); its OK runs MakeSaveFolders (save_settings.h)
    // with app.dataFolder and app.serverDataFolders and, when that refuses,
    // shows the error and stays open.
    virtual int ShowSaveAs(AppState& app) = 0;

    // The result box: the message text under a title.
    virtual void ShowResultBox(const std::string& message, const std::string& title) = 0;
};
