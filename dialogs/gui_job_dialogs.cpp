/*
 * Runs modal dialogs for callers on any thread by passing each one as a function to OnUiThread,
 * which queues it for the UI thread and blocks the caller until it is answered. The mutex,
 * condition and shut-down flag live in a shared block that queued calls keep alive after this
 * object is gone.
 */
#include "dialogs/gui_job_dialogs.h"

#include <wx/app.h>
#include <wx/thread.h>

#include "dialogs/message_boxes.h"
#include "dialogs/save_as_dialog.h"
#include "engine/app_state.h"

GuiJobDialogs::GuiJobDialogs(wxWindow* owner, FilePickers pickers)
    : m_owner(owner), m_pickers(std::move(pickers)) {}

GuiJobDialogs::~GuiJobDialogs() {
    Shutdown();
}

void GuiJobDialogs::Shutdown() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->shutDown = true;
    m_shared->answered.notify_all();
}

int GuiJobDialogs::OnUiThread(std::function<int()> show) {
    // The UI thread must not queue and wait: it would block the very thread that has to run the
    // queued call.
    if (wxIsMainThread()) {
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            if (m_shared->shutDown) return 0;
        }
        return show();
    }
    struct Request {
        int answer = 0;
        bool done = false;
    };
    // Shared with the queued call, so a dialog that closes after its worker was released by
    // Shutdown still has a place to store its answer.
    auto request = std::make_shared<Request>();
    auto shared = m_shared;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->shutDown) return 0;
        ++shared->pending;
    }
    // The continuation holds the shared state, not this object: it may run
    // after the window has shut the dialogs down, and then shows nothing.
    wxTheApp->CallAfter([shared, request, show = std::move(show)] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->shutDown) return;
        }
        // The mutex is not held while the dialog runs; otherwise Shutdown, called from the
        // dialog's event loop, would block on it.
        const int answer = show();
        std::lock_guard<std::mutex> lock(shared->mutex);
        request->answer = answer;
        request->done = true;
        shared->answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->answered.wait(lock, [&] { return request->done || shared->shutDown; });
    --shared->pending;
    return request->done ? request->answer : 0;
}

int GuiJobDialogs::ShowLogDetail(AppState& app, bool mysql8) {
    return OnUiThread([this, &app, mysql8] {
        LogSelectionDialog dialog(m_owner, app, mysql8, m_pickers);
        return dialog.ShowModal() == wxID_OK ? 1 : 0;
    });
}

int GuiJobDialogs::ShowSaveAs(AppState& app) {
    return OnUiThread([this, &app] {
        CSaveAsDlg dialog(m_owner, app, m_pickers);
        return dialog.ShowModal() == wxID_OK ? 1 : 0;
    });
}

void GuiJobDialogs::ShowResultBox(const std::string& message, const std::string& title) {
    // The texts are captured by copy because the caller may return on shutdown while this call is
    // still queued.
    OnUiThread([this, message, title] {
        UserMessage box(m_owner, wxString::FromUTF8(title), wxString::FromUTF8(message));
        box.ShowModal();
        return 1;
    });
}
