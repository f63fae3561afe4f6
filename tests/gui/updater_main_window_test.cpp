// The updater inside the main window: the Update command is offered only
// with an updater and while the window is idle and no check runs; the
// start-up check runs when the profile says "CheckUpdate=1", opens the wizard
// once the window is free, and a finished download ends the program through
// the install road (installer started, window gone, no launcher). A failed
// check tells the user so and never says the program is up to date.
#include <memory>
#include <type_traits>

#include <wx/weakref.h>

#include "app/main_frame.h"
#include "dialogs_test_util.h"
#include "gui_harness.h"
#include "main_window_fixture.h"
#include "platform/settings.h"
#include "update_server.h"
#include "updater/installer_start.h"
#include "updater/update_flow.h"
#include "updater/update_wizard.h"
#include "updater_test_support.h"

namespace {

namespace fs = std::filesystem;
using gui_test::Click;
using gui_test::PumpUntil;
using quandrel::CMainFrame;
using quandrel::CUpdateFlow;
using quandrel::CUpdateNewWizard;
using quandrel::ID_BTN_UPDATE;

class UpdaterMainWindowTest : public updater_test::UpdateServerSuite {
  protected:
    void SetUp() override {
        UseSettingsIn(scratch_.path());
        setenv("XDG_CACHE_HOME", (scratch_.path() / "cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch_.path() / "config").c_str(), 1);
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui_test::Pump();
        flow_.reset();
        ForgetSettings();
    }
    void MakeFlow(const std::string& base) {
        auto updater = std::make_unique<quandrel::CAutoUpdater>(key_.PublicHex());
        updater->Http().caFile = server_->CaFile().string();
        updater->Http().connectTimeoutMs = 3000;
        updater->SetPauseBeforeOpen(std::chrono::milliseconds(0));
        CUpdateFlow::Services services;
        services.resultBox = [this](wxWindow* w, const std::string& m, const std::string& t) {
            prompts_.ResultBox(w, m, t);
        };
        services.startInstaller = [this](const fs::path& path, std::string& error) {
            started_.push_back(path);
            return quandrel::StartInstaller(path, error);
        };
        flow_ = std::make_unique<CUpdateFlow>(std::move(updater), base, services);
    }
    void MakeWindow() {
        quandrel::MainWindowEnv env{app_, services_, prompts_, launcher_, 96.0, flow_.get(), {}};
        frame_ = new CMainFrame(env);
        frame_->SetSize(1000, 700);
        frame_->Show();
        ASSERT_TRUE(gui_test::WaitShown(frame_));
    }

    dialogs_test::ScratchFolder scratch_;
    updater_test::TestSigningKey key_;
    AppState app_;
    mw_test::SurveyServices services_;
    mw_test::ScriptedPrompts prompts_;
    mw_test::RecordingLauncher launcher_;
    std::unique_ptr<CUpdateFlow> flow_;
    wxWeakRef<CMainFrame> frame_;
    std::vector<fs::path> started_;
};


TEST_F(UpdaterMainWindowTest, StartupCheckOpensTheWizardAndTheInstallRoadEndsTheProgram) {
    const std::string installer = "#!/bin/sh\necho installed > \"$0.marker\"\n";
    server_->Put("upgrade/qmain/qmain.txt", "2.3.0.4\n");
    server_->Put("upgrade/qmain/qmain.run", installer);
    server_->Put("upgrade/qmain/qmain.run.sig", key_.Sign(installer));
    updater_test::WriteMachineIni(scratch_.path() / "machine.ini", "qmain", "2.3.0.1");
    ASSERT_TRUE(platform::Settings::WriteString(platform::Hive::CurrentUser,
                                                "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel", "CheckUpdate", "1"));
    MakeFlow(server_->Url("upgrade/"));
    bool driven = false;
    gui_test::DriveNextModal<CUpdateNewWizard>([&](CUpdateNewWizard& w) {
        driven = true;
        EXPECT_EQ(w.GetParent(), frame_.get());
        EXPECT_FALSE(frame_->IsCommandEnabled(ID_BTN_UPDATE));  // the wizard is open
        Click(w.FindWindow(CUpdateNewWizard::kNext));
        ASSERT_TRUE(PumpUntil([&] { return w.FindWindow(CUpdateNewWizard::kCancel)->GetLabel() == "Finish"; },
                              std::chrono::milliseconds(10000)));
        Click(w.FindWindow(CUpdateNewWizard::kCancel));
    });
    MakeWindow();
    ASSERT_TRUE(PumpUntil([&] { return !frame_; }, std::chrono::milliseconds(20000)));
    EXPECT_TRUE(driven);
    ASSERT_EQ(started_.size(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(started_[0].string() + ".marker"); }));
    // The install road asks nothing and starts no launcher.
    EXPECT_TRUE(prompts_.questions.empty());
    EXPECT_TRUE(launcher_.opened.empty());
}

TEST_F(UpdaterMainWindowTest, UpdateCommandReportsAFailedCheck) {
    updater_test::WriteMachineIni(scratch_.path() / "machine.ini", "qmissing", "2.3.0.1");
    MakeFlow(server_->Url("upgrade/"));
    MakeWindow();
    EXPECT_TRUE(frame_->IsCommandEnabled(ID_BTN_UPDATE));
    app_.idleFlag = 0;
    EXPECT_FALSE(frame_->IsCommandEnabled(ID_BTN_UPDATE));
    app_.idleFlag = 1;

    frame_->RunCommand(ID_BTN_UPDATE);
    EXPECT_FALSE(frame_->IsCommandEnabled(ID_BTN_UPDATE));  // the check runs
    ASSERT_TRUE(PumpUntil([&] { return !prompts_.resultBoxes.empty(); }));
    EXPECT_EQ(prompts_.resultBoxes[0].second, "Update Check Failed");
    EXPECT_EQ(prompts_.resultBoxes[0].first.find("latest updates"), std::string::npos);
    EXPECT_TRUE(frame_->IsCommandEnabled(ID_BTN_UPDATE));
    EXPECT_TRUE(frame_);  // the program goes on
}

}  // namespace
