// CUpdateFlow: the updater as the main window uses it. The Update command
// and the start-up check ask the update server off the UI thread (the window
// stays usable, the Update command is not offered meanwhile); the answer
// comes back through the event loop and opens the wizard, or a result box
// that says what went wrong. A newer version found at start-up waits until
// the window is idle and no other dialog is open. After the wizard, a
// verified installer is started (by its path alone) and only when it has
// started does the program end, normally, through the window's exit for an
// install; when it cannot start, a box says why and the program stays.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "updater/auto_updater.h"
#include "updater/update_wizard.h"

namespace quandrel {

class CUpdateFlow final : public wxEvtHandler {
  public:
    struct Services {
        // Opens an http(s) address (the wizard's links).
        std::function<bool(const std::string&)> openUrl;
        // The result box (message, title); "Error" shows the error sign.
        std::function<void(wxWindow*, const std::string&, const std::string&)> resultBox;
        // Starts the verified installer; false with the reason when it did not.
        std::function<bool(const std::filesystem::path&, std::string&)> startInstaller;
    };
    // The window it serves.
    struct Frame {
        wxWindow* window = nullptr;
        std::function<bool()> isIdle;
        // Ends the program normally after the installer has started.
        std::function<void()> exitForInstall;
    };

    CUpdateFlow(std::unique_ptr<CAutoUpdater> updater, std::string baseUrl, Services services);
    // The program's own: the build's signing key and update host, the
    // machine settings' UpdateBaseUrl and UpdateCaFile, StartInstaller.
    static std::unique_ptr<CUpdateFlow> ForThisBuild(Services services);
    ~CUpdateFlow() override;

    // Attaches the window (or detaches it, with an empty Frame): answers that
    // arrive for a detached window are dropped.
    void SetFrame(Frame frame);

    // "CheckUpdate": the user's profile first, then the installed settings;
    // empty when neither has it.
    [[nodiscard]] static std::string ReadCheckUpdate();
    // True when the start-up check is on ("1", any case).
    [[nodiscard]] static bool StartupCheckEnabled(const std::string& checkUpdate);

    // The Update command.
    void OnCheckForUpdate();
    // The start-up check: a wizard only for a newer version; nothing is shown
    // otherwise.
    void StartupCheck();
    // A check runs, or the wizard is open or waiting to open.
    [[nodiscard]] bool Busy() const;

    UpdateWizardContext& Context() { return ctx_; }
    CAutoUpdater& Updater() { return *updater_; }
    const std::string& BaseUrl() const { return baseUrl_; }
    // The "CheckUpdate" text handed to the wizard (m_strCheckUpdate).
    const std::string& CheckUpdateText() const { return m_strCheckUpdate; }

  private:
    void StartCheck(bool startup);
    void OnCheckDone(bool startup, int result);
    void OnPendingTimer(wxTimerEvent&);
    void OnRunUpdate();
    void InstallStep();
    bool ModalDialogOpen() const;

    std::unique_ptr<CAutoUpdater> updater_;
    std::string baseUrl_;
    Services services_;
    Frame frame_;
    UpdateWizardContext ctx_;
    std::string m_strCheckUpdate;
    std::thread check_;
    std::atomic<bool> checkCancel_{false};
    bool checking_ = false;
    bool wizardOpen_ = false;
    bool wizardPending_ = false;
    bool busyCursor_ = false;
    wxTimer pendingTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quandrel
