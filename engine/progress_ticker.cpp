/*
 * Sends a progress step to a window about every 100 ms on a thread of its own, until Stop clears
 * the shared running flag, then sends one finish message.
 */
#include "engine/progress_ticker.h"

#include <chrono>

#include "engine/frame_link.h"

ShowProgressThread::~ShowProgressThread() { Stop(); }

void ShowProgressThread::Start(FrameLink* window) {
    if (thread_.joinable()) return;
    window_ = window;
    // Set before the thread exists; otherwise Run could find 0 and finish without a single step.
    running_ = 1;
    thread_ = std::thread([this] { Run(); });
}

void ShowProgressThread::Stop() {
    running_ = 0;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ShowProgressThread::Run() {
    while (running_.load() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (window_) window_->Send(UWM_PROGRESS, kProgressStep, 0);
    }
    if (window_) window_->Send(UWM_PROGRESS, kProgressFinish, 0);
}
