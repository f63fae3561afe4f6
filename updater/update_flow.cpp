/*
 * Carries an update from the check to the start of the installer, on the UI thread except for the
 * server request. A worker thread asks the server and queues OnCheckDone back to the UI thread. A
 * useful result opens the wizard, directly after a manual check, or through a timer that waits for
 * a free window at start-up. The wizard shares ctx_ with this class, and InstallStep reads the
 * outcome there once the dialog has closed. Busy keeps a new check from starting during any of
 * these stages.
 */
#include "updater/update_flow.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/utils.h>

#include "platform/settings.h"
#include "platform/text.h"
#include "resources/strings.h"
#include "updater/installer_start.h"
#include "updater/update_texts.h"

namespace quandrel {

namespace {

// An up-to-date result opens the wizard too, but only after a manual check; at start-up
// OnCheckDone filters with IsNewer first.
bool OffersWizard(int result) {
    return result == kUpdateNewer || result == kUpdateNewMajor || result == kUpdateSecondLine ||
           result == kUpdateUpToDate;
}

bool IsNewer(int result) {
    return result == kUpdateNewer || result == kUpdateNewMajor || result == kUpdateSecondLine;
}

}  // namespace

CUpdateFlow::CUpdateFlow(std::unique_ptr<CAutoUpdater> updater, std::string baseUrl, Services services)
    : updater_(std::move(updater)),
      baseUrl_(std::move(baseUrl)),
      services_(std::move(services)),
      pendingTimer_(this) {
    ctx_.updater = updater_.get();
    ctx_.baseUrl = baseUrl_;
    ctx_.openUrl = services_.openUrl;
    ctx_.resultBox = services_.resultBox;
    if (!services_.startInstaller) services_.startInstaller = StartInstaller;
    Bind(wxEVT_TIMER, &CUpdateFlow::OnPendingTimer, this);
}

std::unique_ptr<CUpdateFlow> CUpdateFlow::ForThisBuild(Services services) {
    auto updater = std::make_unique<CAutoUpdater>(QUANDREL_UPDATE_PUBLIC_KEY);
    updater->Http().caFile = UpdateCaFile();
    updater->Http().connectTimeoutMs = 10000;
    updater->Http().lowSpeedBytes = 1;
    updater->Http().lowSpeedSeconds = 30;
    return std::make_unique<CUpdateFlow>(std::move(updater), UpdateBaseUrl(QUANDREL_UPDATE_HOST),
                                         std::move(services));
}

// Clearing the flag turns a callback the worker has already queued into a no-op, since the
// callback holds its own copy of alive_. The join must finish before the members go, because the
// worker uses checkCancel_ and the updater.
CUpdateFlow::~CUpdateFlow() {
    *alive_ = false;
    pendingTimer_.Stop();
    checkCancel_ = true;
    if (check_.joinable()) check_.join();
    if (busyCursor_) wxEndBusyCursor();
}

void CUpdateFlow::SetFrame(Frame frame) {
    frame_ = std::move(frame);
    // Losing the window drops a waiting offer; a check still running is left to finish, and
    // OnCheckDone then shows nothing.
    if (!frame_.window) {
        wizardPending_ = false;
        pendingTimer_.Stop();
    }
}

std::string CUpdateFlow::ReadCheckUpdate() {
    const std::string key = resources::LoadString(resources::IDS_PRODUCT_KEY);
    // A sentinel default tells a missing user value from an empty one, so even an empty user value
    // overrides the machine setting. With user "0" and machine "1" the result is "0", and no
    // start-up check runs.
    const std::string missing = "\x01";
    const std::string user = platform::Settings::ReadString(platform::Hive::CurrentUser, key, "CheckUpdate", missing);
    if (user != missing) return user;
    return platform::Settings::ReadString(platform::Hive::LocalMachine, key, "CheckUpdate");
}

bool CUpdateFlow::StartupCheckEnabled(const std::string& checkUpdate) {
    return checkUpdate == "1";
}

bool CUpdateFlow::Busy() const { return checking_ || wizardOpen_ || wizardPending_; }

void CUpdateFlow::OnCheckForUpdate() {
    if (Busy() || !frame_.window) return;
    m_strCheckUpdate = ReadCheckUpdate();
    StartCheck(false);
}

void CUpdateFlow::StartupCheck() {
    if (Busy() || !frame_.window) return;
    m_strCheckUpdate = ReadCheckUpdate();
    if (!StartupCheckEnabled(m_strCheckUpdate)) return;
    StartCheck(true);
}

void CUpdateFlow::StartCheck(bool startup) {
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // worker is joined first.
    if (check_.joinable()) check_.join();
    checking_ = true;
    checkCancel_ = false;
    if (!startup) {
        wxBeginBusyCursor();
        busyCursor_ = true;
    }
    auto alive = alive_;
    CAutoUpdater* updater = updater_.get();
    const std::string base = baseUrl_;
    check_ = std::thread([this, alive, updater, base, startup] {
        const int result = updater->CheckForUpdate(base, &checkCancel_);
        wxTheApp->CallAfter([this, alive, startup, result] {
            if (*alive) OnCheckDone(startup, result);
        });
    });
}

void CUpdateFlow::OnCheckDone(bool startup, int result) {
    // Queuing this call was the worker's last step, so the join is brief; after it, LastError can
    // be read with no other thread writing it.
    if (check_.joinable()) check_.join();
    checking_ = false;
    if (busyCursor_) {
        wxEndBusyCursor();
        busyCursor_ = false;
    }
    ctx_.m_nUpdateResult = result;
    if (!frame_.window) return;
    if (startup) {
        // Only a newer version is worth a word at start-up; it waits until
        // the window is free.
        if (!IsNewer(result)) return;
        wizardPending_ = true;
        ctx_.m_bWizardCancel = false;
        // The timer starts before the first tick is made by hand: a free window gets the wizard at
        // once and the tick stops the timer, while a busy one is tried again every 200 ms.
        pendingTimer_.Start(200);
        wxTimerEvent tick(pendingTimer_);
        OnPendingTimer(tick);
        return;
    }
    if (OffersWizard(result)) {
        OnRunUpdate();
        return;
    }
    UpdateMessage message = CheckFailureMessage(result);
    if (!updater_->LastError().empty()) message.text += "\n\n" + updater_->LastError();
    if (services_.resultBox) services_.resultBox(frame_.window, message.text, message.title);
}

bool CUpdateFlow::ModalDialogOpen() const {
    for (wxWindow* top : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(top, wxDialog);
        if (dialog && dialog->IsModal() && dialog->IsShown()) return true;
    }
    return false;
}

void CUpdateFlow::OnPendingTimer(wxTimerEvent&) {
    if (!wizardPending_ || !frame_.window) {
        pendingTimer_.Stop();
        return;
    }
    if ((frame_.isIdle && !frame_.isIdle()) || ModalDialogOpen()) return;
    pendingTimer_.Stop();
    wizardPending_ = false;
    OnRunUpdate();
}

void CUpdateFlow::OnRunUpdate() {
    if (!frame_.window) return;
    wizardOpen_ = true;
    {
        CUpdateNewWizard wizard(frame_.window, ctx_, m_strCheckUpdate);
        wizard.ShowModal();
    }
    wizardOpen_ = false;
    InstallStep();
}

void CUpdateFlow::InstallStep() {
    if (ctx_.m_bUpdateCancelled != 0 || !frame_.window) return;
    const std::filesystem::path installer = ctx_.m_strInstallerPath;
    // Marks the download as used before any of the exits below, so a later pass starts an
    // installer only if this field has been set to 0 again.
    ctx_.m_bUpdateCancelled = 1;
    if (frame_.isIdle && !frame_.isIdle()) {
        if (services_.resultBox)
            services_.resultBox(frame_.window,
                                "\nThe installer was not started because a job is running. It is kept in " +
                                    installer.string(),
                                "Error");
        return;
    }
    std::string error;
    if (!services_.startInstaller(installer, error)) {
        if (services_.resultBox)
            services_.resultBox(frame_.window, "\nThe downloaded update could not be installed.\n\n" + error, "Error");
        return;
    }
    if (frame_.exitForInstall) frame_.exitForInstall();
}

}  // namespace quandrel
