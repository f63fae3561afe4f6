#include "server/server_save_job.h"

// Placeholder until the live-server writer is built.
bool SaveToServerRoad(CRecoverThread&, CLogEngine&) { return false; }
