// The job dialogs asked for from a worker thread: the dialog is made and run
// on the UI thread (the dialogs check that they are made there), the worker
// gets the answer, and a shut-down answers a waiting worker at once.
#include <atomic>
#include <thread>

#include "dialogs/gui_job_dialogs.h"
#include "dialogs/message_boxes.h"
#include "dialogs_test_util.h"
#include "engine/app_state.h"
#include "gui_harness.h"

using namespace gui_test;

namespace {

const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

}  // namespace

TEST(GuiJobDialogsTest, WorkerGetsTheLogChoiceAndTheResultBox) {
    AppState app;
    app.foundFiles[kBinary] = {"/d/mysql-bin.000001"};
    GuiJobDialogs dialogs(nullptr);
    std::atomic<int> answer{-1};
    std::atomic<bool> done{false};
    bool mysql8Shown = false;
    wxString title, text;
    DriveNextModal<LogSelectionDialog>([&](LogSelectionDialog& detail) {
        mysql8Shown = detail.IsMySql8();
        Click(detail.StartButton());
    });
    DriveNextModal<UserMessage>([&](UserMessage& box) {
        title = box.GetTitle();
        text = box.Text()->GetLabel();
        Click(box.RightButton());
    });
    std::thread worker([&] {
        answer = dialogs.ShowLogDetail(app, true);
        dialogs.ShowResultBox("\n\nSelected MySQL database analyzed.", "Scan Complete");
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, std::chrono::seconds(20)));
    worker.join();
    EXPECT_TRUE(mysql8Shown);
    EXPECT_EQ(title, "Scan Complete");
    EXPECT_EQ(text, "\n\nSelected MySQL database analyzed.");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(app.chosenKinds, (std::array<int, 3>{0, 1, 0}));
}

TEST(GuiJobDialogsTest, ShutdownAnswersAWaitingWorker) {
    AppState app;
    auto dialogs = std::make_unique<GuiJobDialogs>(nullptr);
    std::atomic<int> answer{-1};
    // The worker asks before the UI thread gets to the request; the window
    // shuts the dialogs down first, so the request shows nothing.
    std::thread worker([&] { answer = dialogs->ShowLogDetail(app, false); });
    while (answer == -1 && !wxTheApp->HasPendingEvents()) std::this_thread::yield();
    dialogs->Shutdown();
    worker.join();
    EXPECT_EQ(answer, 0);
    Pump();
    for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<LogSelectionDialog*>(w), nullptr);
    EXPECT_EQ(dialogs->ShowSaveAs(app), 0);
}
