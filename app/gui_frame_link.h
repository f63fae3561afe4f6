// The main window's side of the frame link. A message sent from the worker
// runs its handler on the UI thread while the worker waits; sent from the UI
// thread itself it runs at once, inline. Posted messages are queued behind
// what the UI thread already has to do. Once the link is closed (the window
// is going away) nothing more is delivered: a send returns 0 at once, a
// waiting sender is released with 0, and posts are dropped, so a worker can
// never hang on a window that no longer exists.
//
// Progress steps are thinned out on their way: a step that comes sooner than
// kStepInterval after the last delivered one is only counted, and the count
// rides on the next delivered step (its lParam), so the bar ends where the
// job's steps say while the UI thread sees a few dozen updates a second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/frame_link.h"

namespace quandrel {

class GuiFrameLink final : public FrameLink {
public:
    using Handler = std::function<std::intptr_t(unsigned, std::uintptr_t, std::intptr_t)>;
    static constexpr std::chrono::milliseconds kStepInterval{40};

    // `handler` runs on the UI thread only.
    explicit GuiFrameLink(Handler handler);
    ~GuiFrameLink() override;

    std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Runs `call` on the UI thread and returns its result; from the UI thread
    // it runs inline. Returns `whenClosed` without running it once closed.
    std::intptr_t RunOnUi(std::function<std::intptr_t()> call, std::intptr_t whenClosed = 0);

    // UI thread only. Idempotent.
    void Close();
    bool IsClosed() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::atomic<std::int64_t> pendingSteps_{0};
    std::atomic<std::int64_t> lastStepNs_{0};
};

}  // namespace quandrel
