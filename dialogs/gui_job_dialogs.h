// The job dialogs as the window shows them: a worker thread that asks for a
// dialog waits while the UI thread builds it, runs it modally and hands the
// answer back. Called on the UI thread itself, the dialog simply runs there.
//
// Shutdown() (called by the window before it goes away) answers every
// waiting and every later request with 0 ("closed"), so no worker can wait
// for a window that is gone.
#pragma once

#include <wx/window.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "dialogs/log_detail.h"
#include "dialogs/pickers.h"
#include "engine/job_dialogs.h"

class GuiJobDialogs : public JobDialogs {
  public:
    // `owner` is the window the dialogs are shown over (may be null).
    explicit GuiJobDialogs(wxWindow* owner, FilePickers pickers = FilePickers::System());
    ~GuiJobDialogs() override;

    int ShowLogDetail(AppState& app, bool mysql8) override;
    int ShowSaveAs(AppState& app) override;
    void ShowResultBox(const std::string& message, const std::string& title) override;

    void Shutdown();

  private:
    // Runs `show` on the UI thread and returns its answer, or 0 when shut down.
    int OnUiThread(std::function<int()> show);

    struct Shared {
        std::mutex mutex;
        std::condition_variable answered;
        bool shutDown = false;
        unsigned long pending = 0;
    };
    wxWindow* m_owner;
    FilePickers m_pickers;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};
