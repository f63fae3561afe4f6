// The update wizard and the update flow on a real display, against the local
// HTTPS update server: the first page's texts per check result, the download
// page with a transfer that runs on its own thread while the window keeps
// serving events, Cancel usable during the transfer, Finish followed by the
// start of the verified installer and the program's exit, the start-up
// setting written to the user's profile (and put back when it cannot be),
// and links that open only web addresses.
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "dialogs/themed_button.h"
#include "dialogs_test_util.h"
#include "gui_harness.h"
#include "platform/settings.h"
#include "update_server.h"
#include "updater/installer_start.h"
#include "updater/update_flow.h"
#include "updater/update_wizard.h"
#include "updater_test_support.h"

namespace {

namespace fs = std::filesystem;
using gui_test::Capture;
using gui_test::Click;
using gui_test::PumpUntil;
using gui_test::SaveScreenshot;
using quandrel::CAutoUpdater;
using quandrel::CUpdateFlow;
using quandrel::CUpdateNewWizard;

// Registering at namespace scope makes the environment known during static initialisation, before
// any test runs. GoogleTest takes ownership of the object, so the pointer must not be deleted; it
// is kept only so that there is a variable to initialise.
const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

// One recorded message box. The fields are filled by position with text first and title second,
// and both are strings, so swapping them would still compile.
struct Box {
    std::string text, title;
};

// Runs the real update flow with its outward steps replaced by recorders: opened links, message
// boxes, started installers and exit requests land in the members below. The replaced services
// capture this fixture, so the flow must not outlive it.
class UpdaterGuiTest : public updater_test::UpdateServerSuite {
  protected:

    void SetUp() override {
        UseSettingsIn(scratch_.path());
        frame_ = new wxFrame(nullptr, wxID_ANY, "Quandrel", wxDefaultPosition, wxSize(900, 700));
        // The settings already point at the scratch folder here, so no window or flow of a test
        // reads or writes the real user's profile.
        frame_->Show();
        ASSERT_TRUE(gui_test::WaitShown(frame_));
    }
    void TearDown() override {
        // The flow goes before the frame because it was given the raw frame pointer. Destroy() on
        // a top-level window only queues the deletion; the pump afterwards lets it happen before
        // the settings are dropped.
        flow_.reset();
        if (frame_) frame_->Destroy();
        gui_test::Pump();
        ForgetSettings();
    }

    // Publishes the product `name` with a version file and a signed
    // installer, and makes the flow that serves frame_.
    void Prepare(const std::string& name, const std::string& versionFile, const std::string& installer,
                 const std::string& mode = "", const std::string& extraSettings = {}) {
        // The paths published here have no mode prefix, while the base address below does: with
        // the mode "slow/" the flow asks under "slow/upgrade/" for files put under "upgrade/". The
        // signature must be made from the same string that is published, padding included.
        server_->Put("upgrade/" + name + "/" + name + ".txt", versionFile);
        server_->Put("upgrade/" + name + "/" + name + ".run", installer);
        server_->Put("upgrade/" + name + "/" + name + ".run.sig", key_.Sign(installer));
        updater_test::WriteMachineIni(scratch_.path() / "machine.ini", name, "2.3.0.1", extraSettings);
        auto updater = std::make_unique<CAutoUpdater>(key_.PublicHex());
        updater->Http().caFile = server_->CaFile().string();
        updater->Http().connectTimeoutMs = 3000;
        updater->SetPauseBeforeOpen(std::chrono::milliseconds(0));
        // Downloads go into the scratch folder, where the cancel test later counts what is left.
        updater->SetDownloadRoot(scratch_.path() / "cache");
        CUpdateFlow::Services services;
        services.openUrl = [this](const std::string& url) {
            opened_.push_back(url);
            return true;
        };
        services.resultBox = [this](wxWindow*, const std::string& text, const std::string& title) {
            boxes_.push_back({text, title});
        };
        // Records the path and then really starts the file, so a test can check both that the flow
        // asked for a start and that the script ran.
        services.startInstaller = [this](const fs::path& path, std::string& error) {
            started_.push_back(path);
            return quandrel::StartInstaller(path, error);
        };
        // The updater moves into the flow, so tests reach it through flow_->Updater() from here
        // on. Calling Prepare again replaces the whole flow, and references to the old context end
        // with it.
        flow_ = std::make_unique<CUpdateFlow>(std::move(updater), server_->Url(mode + "upgrade/"), services);
        // The exit callback only counts, which keeps the test process alive after the flow asks
        // for the end of the program.
        flow_->SetFrame({frame_, [] { return true; }, [this] { ++exits_; }});
    }

    // Text controls come first because their content is in GetValue(), not in the label. The null
    // check may follow the cast, since dynamic_cast of a null pointer gives null; a missing
    // control then yields a readable mismatch instead of a crash.
    static std::string Text(wxWindow& w, int id) {
        wxWindow* c = w.FindWindow(id);
        if (auto* t = dynamic_cast<wxTextCtrl*>(c)) return std::string(t->GetValue().utf8_str());
        if (c == nullptr) return "<none>";
        // A label wrapped to the dialog's width reads as one line.
        std::string label(c->GetLabel().utf8_str());
        std::replace(label.begin(), label.end(), '\n', ' ');
        return label;
    }
    // A control that does not exist counts as not shown. IsShown() tells only the control's own
    // state, not whether its parents are visible.
    static bool Shown(wxWindow& w, int id) { return w.FindWindow(id) && w.FindWindow(id)->IsShown(); }

    dialogs_test::ScratchFolder scratch_;
    updater_test::TestSigningKey key_;
    // Not a smart pointer: wxWidgets deletes a frame itself once Destroy() has been called.
    wxFrame* frame_ = nullptr;
    std::unique_ptr<CUpdateFlow> flow_;
    std::vector<std::string> opened_;
    std::vector<Box> boxes_;
    std::vector<fs::path> started_;
    int exits_ = 0;
};


// In the script "$0" is its own path, so a file started as /x/a.run leaves /x/a.run.marker. It
// ends in a newline, so '#' characters appended by a test form a shell comment: they change the
// size and the signature, not what the script does.
const std::string kInstaller = "#!/bin/sh\necho installed > \"$0.marker\"\n";

TEST_F(UpdaterGuiTest, FirstPageTextsFollowTheCheck) {
    struct Case {
        const char* name;
        const char* versionFile;
        std::string checkUpdate;
        int result;
        const char* text;
        bool nextShown, boxChecked;
    };
    const Case cases[] = {
        {"newer", "2.3.0.4\n", "1", 1, "A new update2.3.0.4  is available. Click Next to proceed further.", true, true},
        {"second line", "2.3.0.4\n3.0.0.0\n", "", 3, "A new update3.0.0.0  is available. Click Next to proceed further.",
         true, true},
        {"up to date", "2.3.0.1\n", "0", 9,
         "Application has all latest updates. Click 'Cancel' to close the window.", false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A product name for each case (qpage0, qpage1, qpage2) keeps the published files of one
        // case apart from those of the next.
        const std::string name = "qpage" + std::to_string(n++);
        Prepare(name, c.versionFile, kInstaller);
        auto& ctx = flow_->Context();
        // The check runs directly, without OnCheckForUpdate, so its result must be stored in the
        // context by hand before the wizard is built from that context.
        ctx.m_nUpdateResult = flow_->Updater().CheckForUpdate(flow_->BaseUrl());
        ASSERT_EQ(ctx.m_nUpdateResult, c.result) << flow_->Updater().LastError();
        CUpdateNewWizard wizard(frame_, ctx, c.checkUpdate);
        const int ended = gui_test::RunModal(wizard, [&](wxDialog& d) {
            EXPECT_EQ(Text(d, CUpdateNewWizard::kPageText), c.text);
            EXPECT_EQ(Text(d, CUpdateNewWizard::kProductName), "Quandrel");
            EXPECT_EQ(Shown(d, CUpdateNewWizard::kNext), c.nextShown);
            for (int id : {CUpdateNewWizard::kUpgradeLink, CUpdateNewWizard::kWhatsNewLink, CUpdateNewWizard::kCheckAtStartup})
                EXPECT_EQ(Shown(d, id), c.nextShown) << id;
            EXPECT_FALSE(Shown(d, CUpdateNewWizard::kProgress));
            EXPECT_TRUE(Shown(d, CUpdateNewWizard::kCancel));
            EXPECT_EQ(static_cast<wxCheckBox*>(d.FindWindow(CUpdateNewWizard::kCheckAtStartup))->GetValue(), c.boxChecked);
            EXPECT_EQ(d.GetTitle(), "Update Wizard");
            // The results 1, 3 and 9 differ, so each case keeps its own picture.
            SaveScreenshot(Capture(&d), std::string("wizard_first_page_") + std::to_string(c.result));
            // Esc does nothing; the wizard ends through its Cancel button.
            gui_test::PressKey(WXK_ESCAPE);
            EXPECT_TRUE(d.IsShown());
            Click(d.FindWindow(CUpdateNewWizard::kCancel));
        });
        EXPECT_EQ(ended, wxID_CANCEL);
        EXPECT_TRUE(ctx.m_bWizardCancel);
        EXPECT_EQ(ctx.m_bUpdateCancelled, 1);
    }
}

TEST_F(UpdaterGuiTest, DownloadRunsBesideTheWindowAndFinishStartsTheInstaller) {
    // The padding of 30 KiB, sent over the slow path, stretches the transfer enough to observe it
    // while it runs.
    Prepare("qflow", "2.3.0.4\n", kInstaller + std::string(30 * 1024, '#') + "\n", "slow/");
    int ticks = 0, ticksDuringDownload = 0;
    wxTimer heartbeat;
    // The timer's events arrive only while the event loop is being served, so the tick count
    // measures whether the window stays responsive.
    heartbeat.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    heartbeat.Start(20);
    bool driven = false;
    // Must be set up before the check starts, because the wizard runs modally and the test body
    // gets no turn while it is open. The flag proves that the callback ran; without it, a wizard
    // that never opened would skip all the checks inside.
    gui_test::DriveNextModal<CUpdateNewWizard>([&](CUpdateNewWizard& w) {
        driven = true;
        SaveScreenshot(Capture(&w), "wizard_newer");
        Click(w.FindWindow(CUpdateNewWizard::kNext));
        // The download page shows at once; the transfer starts a second later.
        EXPECT_TRUE(Shown(w, CUpdateNewWizard::kProgress));
        EXPECT_FALSE(Shown(w, CUpdateNewWizard::kPageText));
        EXPECT_FALSE(Shown(w, CUpdateNewWizard::kNext));
        EXPECT_EQ(Text(w, CUpdateNewWizard::kDownloading), "Downloading files...");
        EXPECT_EQ(Text(w, CUpdateNewWizard::kUnderProcess), "Downloading under process...");
        EXPECT_EQ(Text(w, CUpdateNewWizard::kTimeElapsed), "Time elapsed:");
        EXPECT_EQ(w.Step(), 3);
        EXPECT_FALSE(w.Downloading());
        ASSERT_TRUE(PumpUntil([&] { return w.Downloading(); }, std::chrono::milliseconds(3000)));
        ASSERT_TRUE(PumpUntil([&] { return !Text(w, CUpdateNewWizard::kRate).empty(); }));
        // Cancel stays usable while the transfer runs, and the window keeps
        // serving its events.
        EXPECT_TRUE(w.FindWindow(CUpdateNewWizard::kCancel)->IsEnabled());
        // Taken only after the transfer has begun, so ticks from the waiting time before it do not
        // count.
        const int before = ticks;
        SaveScreenshot(Capture(&w), "wizard_downloading");
        // Cancel and Finish are the same button with a changed label, so the label is the sign
        // that the download has ended, and the click below on kCancel means Finish.
        ASSERT_TRUE(PumpUntil([&] { return Text(w, CUpdateNewWizard::kCancel) == "Finish"; },
                              std::chrono::milliseconds(15000)));
        ticksDuringDownload = ticks - before;
        EXPECT_EQ(Text(w, CUpdateNewWizard::kPleaseWait), "Updates downloaded successfully.");
        EXPECT_EQ(Text(w, CUpdateNewWizard::kUnderProcess), "Click finish button to install the downloaded updates.");
        auto* gauge = static_cast<wxGauge*>(w.FindWindow(CUpdateNewWizard::kProgress));
        EXPECT_EQ(gauge->GetValue(), gauge->GetRange());
        EXPECT_NE(Text(w, CUpdateNewWizard::kRate).find("copied))"), std::string::npos);
        gui_test::Pump();
        SaveScreenshot(Capture(&w), "wizard_finished");
        Click(w.FindWindow(CUpdateNewWizard::kCancel));
    });
    flow_->OnCheckForUpdate();
    // The call returns while the check is still under way; the wizard and the rest of the flow
    // follow from events pumped below.
    EXPECT_TRUE(flow_->Busy());
    ASSERT_TRUE(PumpUntil([&] { return exits_ > 0; }, std::chrono::milliseconds(25000)));
    EXPECT_TRUE(driven);
    // Ten ticks of 20 ms stand for at least about 200 ms of served events during the transfer.
    EXPECT_GE(ticksDuringDownload, 10);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Update wizard");
    EXPECT_EQ(boxes_[0].text, "\n\nDownload completed.");
    ASSERT_EQ(started_.size(), 1u);
    const fs::path marker = started_[0].string() + ".marker";
    // The script is a process of its own and may still be running when the exit is requested, so
    // the marker has to be waited for.
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(marker); }));
}

TEST_F(UpdaterGuiTest, CancelDuringTheDownloadLeavesNothingAndStartsNothing) {
    // Far more padding than in the finishing test, so the transfer is still running when Cancel is
    // pressed.
    Prepare("qcancel", "2.3.0.4\n", kInstaller + std::string(200 * 1024, '#'), "slow/");
    gui_test::DriveNextModal<CUpdateNewWizard>([&](CUpdateNewWizard& w) {
        Click(w.FindWindow(CUpdateNewWizard::kNext));
        ASSERT_TRUE(PumpUntil([&] { return !Text(w, CUpdateNewWizard::kRate).empty(); }, std::chrono::milliseconds(5000)));
        // Cancel may not hold up the window until the transfer has run its course. The steady
        // clock keeps the measure free of changes to the system time.
        const auto pressed = std::chrono::steady_clock::now();
        Click(w.FindWindow(CUpdateNewWizard::kCancel));
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(2));
    });
    flow_->OnCheckForUpdate();
    ASSERT_TRUE(PumpUntil([&] { return !flow_->Busy(); }, std::chrono::milliseconds(15000)));
    // Gives events still queued a chance to show a box or start something before the checks that
    // nothing happened.
    gui_test::Pump();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(exits_, 0);
    std::error_code ec;
    size_t files = 0;
    // With an error code, a cache folder that was never created gives the end iterator and a count
    // of zero instead of an exception. Empty folders may remain; only other entries are counted.
    for (auto it = fs::recursive_directory_iterator(scratch_.path() / "cache", ec);
         it != fs::recursive_directory_iterator(); ++it)
        files += !it->is_directory();
    EXPECT_EQ(files, 0u);
}

TEST_F(UpdaterGuiTest, FailedChecksSayWhatWentWrong) {
    Prepare("qfail", "not a version\n", kInstaller);
    flow_->OnCheckForUpdate();
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }));
    EXPECT_EQ(boxes_[0].title, "Update Check Failed");
    // "latest updates" is the wording of the up-to-date page, which a failed check must not use.
    EXPECT_EQ(boxes_[0].text.find("latest updates"), std::string::npos);

    // The old box has to go first, or the wait below would end at once on the message of the
    // previous check.
    boxes_.clear();
    updater_test::WriteMachineIni(scratch_.path() / "machine.ini", "qfail", "");
    flow_->OnCheckForUpdate();
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }));
    EXPECT_NE(boxes_[0].text.find("installed version"), std::string::npos);

    // At start-up a failure shows nothing, and an up-to-date answer neither.
    boxes_.clear();
    // The setting must be on, or the silence checked below would only show that no check ran. The
    // stream is a temporary, so the file is closed at the end of this statement, before
    // StartupCheck() can read it.
    std::ofstream(scratch_.path() / "profile.ini") << "[SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel]\nCheckUpdate=1\n";
    flow_->StartupCheck();
    ASSERT_TRUE(PumpUntil([&] { return !flow_->Busy(); }));
    gui_test::Pump();
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(UpdaterGuiTest, ACheckThatStallsLeavesTheWindowServing) {
    // The server sends the first KiB of the version file, then nothing.
    Prepare("qstall", "2.3.0.4\n" + std::string(3000, '#') + "\n", kInstaller, "stall/");
    // The version file has 8 + 3000 + 1 = 3009 bytes, so the stall after 1 KiB leaves it
    // incomplete. These tight limits let the check give up well within the 15 seconds waited for
    // below.
    flow_->Updater().Http().lowSpeedBytes = 4000;
    flow_->Updater().Http().lowSpeedSeconds = 1;
    int ticks = 0;
    wxTimer heartbeat;
    heartbeat.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    heartbeat.Start(20);
    flow_->OnCheckForUpdate();
    EXPECT_TRUE(flow_->Busy());
    ASSERT_TRUE(PumpUntil([&] { return !boxes_.empty(); }, std::chrono::milliseconds(15000)));
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(boxes_[0].title, "Update Check Failed");
    EXPECT_FALSE(flow_->Busy());
}

TEST_F(UpdaterGuiTest, StartupSettingAndLinks) {
    Prepare("qlinks", "2.3.0.4\n", kInstaller, "",
            "Update=https://upgrade.quandrel.example/page\nWhatsNew=\n");
    auto& ctx = flow_->Context();
    ctx.m_nUpdateResult = flow_->Updater().CheckForUpdate(flow_->BaseUrl());
    CUpdateNewWizard wizard(frame_, ctx, "");
    gui_test::RunModal(wizard, [&](wxDialog& d) {
        auto* box = static_cast<wxCheckBox*>(d.FindWindow(CUpdateNewWizard::kCheckAtStartup));
        ASSERT_TRUE(box->GetValue());
        Click(box);
        EXPECT_FALSE(box->GetValue());
        EXPECT_EQ(CUpdateFlow::ReadCheckUpdate(), "0");
        // A profile that cannot be written: the box goes back and says why.
        platform::Settings::SetUserIniPath(scratch_.path() / "machine.ini" / "profile.ini");
        // The profile path leads through machine.ini, which is a file and not a folder, so the
        // write fails whatever rights the user has. The box was clear before this click and must
        // be clear again after it.
        Click(box);
        EXPECT_FALSE(box->GetValue());
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].title, "Error");
        // Put back at once, so that whatever the wizard does next uses the scratch profile again.
        platform::Settings::SetUserIniPath(scratch_.path() / "profile.ini");

        Click(d.FindWindow(CUpdateNewWizard::kUpgradeLink));
        Click(d.FindWindow(CUpdateNewWizard::kWhatsNewLink));  // empty: nothing opens
        Click(d.FindWindow(CUpdateNewWizard::kCancel));
    });
    // Exactly one entry after two clicks shows that the empty "WhatsNew" address did not reach the
    // openUrl service.
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], "https://upgrade.quandrel.example/page");
}

}  // namespace
