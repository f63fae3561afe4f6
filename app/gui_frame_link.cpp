#include "app/gui_frame_link.h"

#include <wx/app.h>
#include <wx/thread.h>

namespace quandrel {

struct GuiFrameLink::Shared {
    Handler handler;
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
};

GuiFrameLink::GuiFrameLink(Handler handler) : shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
}

GuiFrameLink::~GuiFrameLink() { Close(); }

void GuiFrameLink::Close() {
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closed = true;
    }
    shared_->done.notify_all();
}

bool GuiFrameLink::IsClosed() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->closed;
}

std::intptr_t GuiFrameLink::RunOnUi(std::function<std::intptr_t()> call, std::intptr_t whenClosed) {
    if (wxIsMainThread()) return IsClosed() ? whenClosed : call();
    struct Pending {
        std::intptr_t result = 0;
        bool finished = false;
    };
    auto pending = std::make_shared<Pending>();
    auto shared = shared_;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed || wxTheApp == nullptr) return whenClosed;
    }
    wxTheApp->CallAfter([shared, pending, call = std::move(call), whenClosed] {
        bool closed;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            closed = shared->closed;
        }
        const std::intptr_t result = closed ? whenClosed : call();
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            pending->result = result;
            pending->finished = true;
        }
        shared->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait(lock, [&] { return pending->finished || shared->closed; });
    return pending->finished ? pending->result : whenClosed;
}

std::intptr_t GuiFrameLink::Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == UWM_PROGRESS) {
        if (wParam == kProgressStep) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
            const std::int64_t last = lastStepNs_.load(std::memory_order_relaxed);
            const std::int64_t steps = pendingSteps_.fetch_add(1, std::memory_order_relaxed) + 1;
            if (nowNs - last < std::chrono::nanoseconds(kStepInterval).count()) return 0;
            lastStepNs_.store(nowNs, std::memory_order_relaxed);
            pendingSteps_.fetch_sub(steps, std::memory_order_relaxed);
            lParam = static_cast<std::intptr_t>(steps);
        } else {
            pendingSteps_.store(0, std::memory_order_relaxed);
            lastStepNs_.store(0, std::memory_order_relaxed);
        }
    }
    auto shared = shared_;
    return RunOnUi([shared, message, wParam, lParam] { return shared->handler(message, wParam, lParam); });
}

void GuiFrameLink::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    auto shared = shared_;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->closed || wxTheApp == nullptr) return;
    }
    wxTheApp->CallAfter([shared, message, wParam, lParam] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->closed) return;
        }
        shared->handler(message, wParam, lParam);
    });
}

}  // namespace quandrel
