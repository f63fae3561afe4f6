/*
 * Holds the worker in 10 ms sleeps until the window's Stop question is closed.
 */
#include "engine/app_state.h"

#include <chrono>

AppState::AppState() = default;
AppState::~AppState() = default;

void AppState::WaitForStopAnswer() const {
    while (stopQuestionOpen.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
