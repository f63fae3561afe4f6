#include "engine/app_state.h"

AppState::AppState() = default;
AppState::~AppState() = default;
