// The live-server road of the save job: the checked tables' transactions saved
// into recovered databases of a running server.
#pragma once

class CLogEngine;
class CRecoverThread;

// Connects with the save settings of the application, creates the recovered
// databases and tables, and executes every transaction of the checked tables.
// Failures are written to the log pane and counted; returns false when the
// save could not be done at all (its box was shown). The closing lines and
// box of the save are the caller's. The password is wiped when it returns.
bool SaveToServerRoad(CRecoverThread& job, CLogEngine& engine);
