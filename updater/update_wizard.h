// CUpdateNewWizard: the dialog that follows an update check. Its first page
// announces the newer version (or says the program is up to date) and offers
// the upgrade page, the "What's New?" page and the start-up check box; Next
// moves to the download page, and the download starts a second later on a
// thread of its own. Cancel stays usable throughout: it stops a download at
// once and the partial file is removed. After a verified download Cancel
// reads "Finish", and closing the wizard leaves the installer ready for the
// install step (UpdateWizardContext::updateCancelled is then 0).
//
// The download thread never touches a window: its progress and its end reach
// the wizard through the event loop, and are dropped once the wizard has
// closed. The wizard joins the thread before it goes.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <wx/timer.h>

#include "dialogs/themed_dialog.h"

class wxCheckBox;
class wxGauge;
class wxStaticText;
class wxTextCtrl;
class MyMFCButton;
class CMyMFCColorButton;

namespace quandrel {

class CAutoUpdater;

// What the wizard shares with the program: the updater and the result of
// its last check, the flags the install step reads, and the program's ways
// of opening a web page and showing a result box.
struct UpdateWizardContext {
    CAutoUpdater* updater = nullptr;
    std::string baseUrl;
    int m_nUpdateResult = 0;
    // Set by Cancel/Finish; stops a download.
    std::atomic<bool> m_bWizardCancel{false};
    // 1 until a download has completed and verified; the installer is
    // started only when it is 0.
    std::atomic<int> m_bUpdateCancelled{1};
    std::filesystem::path m_strInstallerPath;
    // Opens an http(s) address; returns whether it opened.
    std::function<bool(const std::string&)> openUrl;
    // The result box (message, title).
    std::function<void(wxWindow*, const std::string&, const std::string&)> resultBox;
    // How long after Next the download starts.
    std::chrono::milliseconds downloadDelay{1000};
};

class CUpdateNewWizard : public CThemedDialog {
  public:
    // Control ids.
    enum : int {
        kPicture = 1281,
        kProductName = 1049,
        kPageText = 1287,
        kUpgradeLink = 1283,
        kWhatsNewLink = 1284,
        kCheckAtStartup = 1285,
        kFooter = 1286,
        kDownloading = 1288,
        kPleaseWait = 1289,
        kProgress = 11050,
        kTimeElapsed = 1290,
        kRate = 1291,
        kUnderProcess = 1292,
        kNext = 1,
        kCancel = 2,
    };

    // `checkUpdate` is the "CheckUpdate" value: the box is checked unless it
    // is exactly "0".
    CUpdateNewWizard(wxWindow* parent, UpdateWizardContext& context, const std::string& checkUpdate);
    ~CUpdateNewWizard() override;

    int Step() const { return m_nStep; }
    // The first-page text for a result and the versions of the check.
    static std::string PageText(int updateResult, const std::string& offered, const std::string& second);
    // True while the download thread runs.
    bool Downloading() const { return worker_.joinable() && !workerDone_; }

  protected:
    void OnCancel() override;
    void OnOK() override {}

  private:
    void OnNext();
    void OnTimer(wxTimerEvent&);
    void OnLink(int id);
    void OnCheckBox();
    void StartDownload();
    void OnDownloadLength(std::uint64_t length);
    void OnDownloadProgress(std::uint64_t received, const std::string& text);
    void OnDownloadFinished(int result, const std::filesystem::path& installer, const std::string& error);
    void StopDownload();
    void PlaceRateText();

    UpdateWizardContext& ctx_;
    std::string m_strCheckUpdate;
    int m_nStep = 1;
    std::uint64_t length_ = 0;
    int gaugeShift_ = 0;

    wxTextCtrl* m_editText = nullptr;
    wxStaticText* m_productName = nullptr;
    wxStaticText* m_upgradeLink = nullptr;
    wxStaticText* m_whatsNewLink = nullptr;
    wxCheckBox* m_checkUpdate = nullptr;
    wxStaticText* m_downloading = nullptr;
    wxStaticText* m_pleaseWait = nullptr;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_timeElapsed = nullptr;
    wxStaticText* m_rate = nullptr;
    wxStaticText* m_underProcess = nullptr;
    CMyMFCColorButton* m_next = nullptr;
    MyMFCButton* m_cancel = nullptr;

    wxTimer timer_;
    std::thread worker_;
    std::atomic<bool> workerDone_{false};
    // Read and cleared on the UI thread only: continuations of a wizard that
    // has gone are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quandrel
