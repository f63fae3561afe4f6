// The frame link between the worker and the window, the status bar, and the
// commands around a job: Stop, the close of the window, Save Log and the
// pane and help commands.
#include <fstream>
#include <regex>
#include <thread>

#include <wx/timer.h>

#include "app/dpi.h"
#include "app/gui_frame_link.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "main_window_fixture.h"
#include "platform/settings.h"
#include "resources/strings.h"

using namespace mw_test;
using quandrel::GuiFrameLink;

// The four sizes do not share their cut points, so the table samples both sides of several. From
// 110 to 111 DPI only the pane widths grow (225 to 275, 115 to 145). The picture already widens
// between 96 and 110 (750 to 937), and the tree image between 120 and 131 (16 to 24).
TEST(MainWindowSizes, FollowTheDpiBands) {
    struct Case {
        double dpi;
        int left, record, image, picture;
    } cases[] = {
        {72, 225, 115, 16, 750},  // 90 DPI or less: the lowest band
        {96, 225, 115, 16, 750},   {110, 225, 115, 16, 937},  {111, 275, 145, 16, 937},
        {120, 275, 145, 16, 937},  {131, 275, 145, 24, 937},  {144, 325, 170, 24, 1125},
        {157, 375, 200, 24, 1125}, {180, 375, 200, 24, 1125}, {192, 400, 240, 24, 1125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(quandrel::LeftPaneWidth(c.dpi), c.left);
        EXPECT_EQ(quandrel::RecordPaneWidth(c.dpi), c.record);
        EXPECT_EQ(quandrel::TreeImageSize(c.dpi), c.image);
        EXPECT_EQ(quandrel::CQuandrelDatabaseView::PictureWidth(c.dpi), c.picture);
    }
}

// The handler answers with twice its w argument, so a reply can be matched to its send. It fills
// the two vectors on the UI thread, while the worker fills only the results, which are read after
// the join; that is why no lock is needed.
TEST(GuiFrameLinkTest, RunsSendsOnTheUiThreadInOrderAndNeverHangsOnceClosed) {
    std::vector<unsigned> seen;
    std::vector<bool> onUi;
    GuiFrameLink link([&](unsigned m, std::uintptr_t w, std::intptr_t) {
        seen.push_back(m);
        onUi.push_back(wxIsMainThread());
        return static_cast<std::intptr_t>(w * 2);
    });
    // From the UI thread itself, inline.
    EXPECT_EQ(link.Send(UWM_RECORD_COUNT, 21, 0), 42);
    std::vector<std::intptr_t> results;
    std::thread worker([&] {
        for (std::uintptr_t i = 0; i < 50; ++i) results.push_back(link.Send(UWM_LOG_MESSAGE, i, 0));
        link.Post(UWM_JOB_FINISHED, 0, 0);
    });
    // The pump has to come before the join: a worker inside Send waits for this thread to handle
    // its message, so joining first would block both. The posted finish message is the last thing
    // the worker queues, so seeing it at the back means the sends before it were handled.
    EXPECT_TRUE(gui_test::PumpUntil([&] { return !seen.empty() && seen.back() == UWM_JOB_FINISHED; }));
    worker.join();
    ASSERT_EQ(results.size(), 50u);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(results[i], static_cast<std::intptr_t>(i * 2));
    // One inline send, 50 from the worker and one post make 52.
    EXPECT_EQ(seen.size(), 52u);
    EXPECT_EQ(std::count(onUi.begin(), onUi.end(), false), 0);

    // A worker waiting in Send is let go when the window closes; later
    // sends and posts are dropped.
    std::atomic<bool> returned{false};
    // Starts at -1 so that the 0 checked below must come from Send itself. Had the handler run,
    // the answer would have been 14.
    std::intptr_t late = -1;
    std::thread waiting([&] {
        late = link.Send(UWM_LOG_MESSAGE, 7, 0);
        link.Post(UWM_JOB_FINISHED, 0, 0);
        returned = true;
    });
    // This loop must not pump events, or the queued send would be handled normally and the case of
    // closing under a waiting worker would never arise.
    while (!returned) {
        // The send is queued but never handled: the window closes first.
        if (wxTheApp->HasPendingEvents()) break;
        std::this_thread::yield();
    }
    // Close has to precede the join, because nothing pumps events here and only Close can release
    // the worker.
    link.Close();
    waiting.join();
    // Counted after the worker has ended and before the pump, so a leftover queued event that
    // still reached the handler would show as growth.
    const std::size_t before = seen.size();
    gui_test::Pump();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(seen.size(), before);
    // After Close even an inline send from the UI thread skips the handler: it gives 0, where an
    // open link would give 2.
    EXPECT_EQ(link.Send(UWM_LOG_MESSAGE, 1, 0), 0);
}

// The worker floods the link with 100000 steps and the handler must be called fewer than 2000
// times for them. The l argument of a step carries the number gathered; a step with 0 adds nothing
// to this sum, so the sum is checked only against its upper limit.
TEST(GuiFrameLinkTest, ProgressStepsAreThinnedButCounted) {
    int calls = 0;
    std::intptr_t steps = 0;
    GuiFrameLink link([&](unsigned m, std::uintptr_t w, std::intptr_t l) {
        if (m == UWM_PROGRESS && w == kProgressStep) {
            ++calls;
            steps += l;
        }
        return std::intptr_t{0};
    });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        link.Send(UWM_PROGRESS, kProgressCreate, 100000);
        for (int i = 0; i < 100000; ++i) link.Send(UWM_PROGRESS, kProgressStep, 0);
        done = true;
    });
    gui_test::PumpUntil([&] { return done.load(); }, std::chrono::milliseconds(30000));
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_LT(calls, 2000);
    EXPECT_GT(calls, 0);
    EXPECT_LE(steps, 100000);
}

TEST_F(WindowFixture, StatusBarShowsProgressAndTheRecordCount) {
    frame->OnProgress(kProgressStep, 0);  // no bar: nothing
    EXPECT_FALSE(frame->ProgressShown());
    frame->OnProgress(kProgressCreate, 40);
    EXPECT_TRUE(frame->ProgressShown());
    EXPECT_EQ(frame->StatusText(0), "Processing");
    EXPECT_EQ(frame->ProgressRange(), 40);
    // Creating the bar puts it at 1, not 0.
    EXPECT_EQ(frame->ProgressValue(), 1);
    frame->OnProgress(kProgressStep, 0);
    frame->OnProgress(kProgressStep, 5);  // five steps gathered on the way
    // An argument of 0 counts as one step and a larger one as that many: 1 + 1 + 5 = 7.
    EXPECT_EQ(frame->ProgressValue(), 7);
    frame->OnProgress(kProgressFinish, 0);
    EXPECT_FALSE(frame->ProgressShown());
    EXPECT_EQ(frame->StatusText(0), "Ready");

    app.recordCount = 0;
    frame->OnRecordCount();
    // The count is padded with zeros to eight digits; the nine digits of the next case are shown
    // in full, not cut.
    EXPECT_EQ(frame->StatusText(1), " Records: 00000000");
    app.recordCount = 123456789;
    frame->OnRecordCount();
    EXPECT_EQ(frame->StatusText(1), " Records: 123456789");
}

namespace {

// A scan that runs until Stop, stepping its bar all the while.
struct RunningScan : WindowFixture {
    // Starts a job through the normal open command, with the scan replaced by a loop that ends
    // only when the engine reports a stop request. It returns once the bar shows, so a test that
    // calls it begins with the worker already sending.
    void StartEndlessScan() {
        const fs::path folder = root / "endless";
        fs::create_directories(folder);
        std::ofstream(folder / "ib_logfile0").put('\0');
        prompts.kinds = {0, 1, 0};
        // The replacement has to be in place before the command runs, since the command starts the
        // job.
        services.binaryScan = [](CLogEngine& e) {
            e.SendToFrame(UWM_PROGRESS, kProgressCreate, 1000000);
            while (!e.StopRequested()) e.SendToFrame(UWM_PROGRESS, kProgressStep, 0);
        };
        prompts.folder = folder;
        frame->RunCommand(quandrel::ID_DBFILE_OPEN);
        ASSERT_TRUE(gui_test::PumpUntil([&] { return frame->ProgressShown(); }));
    }
};

}  // namespace

TEST_F(RunningScan, StopEndsTheScanAndTheWindowAnswersThroughout) {
    StartEndlessScan();
    EXPECT_FALSE(frame->IsCommandEnabled(quandrel::ID_DBFILE_OPEN));
    EXPECT_FALSE(frame->IsCommandEnabled(quandrel::ID_TOOLSAVELOG));
    EXPECT_TRUE(frame->IsCommandEnabled(quandrel::ID_FILE_STOP));

    // A timer of the UI thread keeps ticking while the worker sends.
    wxTimer timer;
    // Set before the timer starts, so the wait for the first tick counts as a gap too.
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration worst{};
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        const auto now = std::chrono::steady_clock::now();
        worst = std::max(worst, now - last);
        last = now;
        ++ticks;
    });
    timer.Start(10);
    gui_test::PumpUntil([&] { return ticks >= 30; });
    timer.Stop();
    const auto worstMs = std::chrono::duration_cast<std::chrono::milliseconds>(worst).count();
    RecordProperty("worst_timer_gap_ms", static_cast<int>(worstMs));
    // Checked again because the pump may also end by running out of time, and a worst gap measured
    // over too few ticks would prove little.
    EXPECT_GE(ticks, 30);
    EXPECT_LT(worstMs, 500);

    // "No" leaves the job alone.
    prompts.yesNo = {false};
    frame->RunCommand(quandrel::ID_FILE_STOP);
    EXPECT_FALSE(frame->IsIdle());
    EXPECT_EQ(prompts.questions.back().first, "Stop");

    // The close of the window is refused while the job runs.
    EXPECT_FALSE(frame->OnCloseRequest());
    EXPECT_EQ(prompts.cantExit, 1);

    prompts.yesNo = {true};
    const auto pressed = std::chrono::steady_clock::now();
    frame->RunCommand(quandrel::ID_FILE_STOP);
    // The five seconds only keep a stuck job from hanging the test; the required limit is the two
    // seconds measured from the command.
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(5000)));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(2));
    EXPECT_EQ(prompts.resultBoxes.front().second, "Process Aborted");
    const auto lines = frame->Output().Lines();
    ASSERT_GE(lines.size(), 2u);
    const std::regex stopped(
        R"(Process stopped by user on [A-Z][a-z]+day, [A-Z][a-z]+ \d\d, \d{4}  \d\d:\d\d:\d\d  (AM|PM))");
    bool found = false;
    // Stops one short of the end so that the following line can be read: the stop message must
    // have an empty line after it.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (std::regex_match(lines[i], stopped)) found = lines[i + 1].empty();
    EXPECT_TRUE(found) << ::testing::PrintToString(lines);
    EXPECT_FALSE(frame->ProgressShown());
    EXPECT_TRUE(frame->IsCommandEnabled(quandrel::ID_DBFILE_OPEN));
}

// Closing asks first, then starts the launcher and deletes the engine's own work folder. The
// folder named tmp inside the scanned data must survive, so the cleanup may not go by that name.
TEST_F(WindowFixture, ExitStartsTheLauncherAndRemovesOnlyTheAnalysisWorkFolder) {
    QUANDREL_NEEDS_FIXTURES();
    const fs::path folder = MakeDataFolder(root / "data", "binlog/mysql-5.0.67-community-win-statement", "",
                                           "frm/mysql-5.0.67-win", "biz");
    // A database of the analysed server may well be called "tmp".
    fs::create_directories(folder / "tmp");
    std::ofstream(folder / "tmp" / "keep.frm") << "x";
    prompts.kinds = {0, 1, 0};
    Scan(folder);
    // Copied while the engine exists, because the path is needed after the window has gone. The
    // two assertions below keep the later check from passing on a folder that never existed.
    const fs::path work = frame->Engine()->m_workFolder;
    ASSERT_FALSE(work.empty());
    ASSERT_TRUE(fs::exists(work));

    // The toolkit's launcher, where the toolkit's settings say it is.
    const fs::path toolkit = root / "toolkit";
    fs::create_directories(toolkit);
    std::ofstream(toolkit / "vantisco") << "#!/bin/sh\n";
    fs::permissions(toolkit / "vantisco", fs::perms::owner_all);
    std::ofstream(root / "machine.ini") << "[SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco]\nPath=" << toolkit.string()
                                        << "\n";

    prompts.yesNo = {false};
    EXPECT_FALSE(frame->OnCloseRequest());
    EXPECT_EQ(prompts.questions.back().first, "Exit");
    EXPECT_TRUE(launcher.opened.empty());

    prompts.yesNo = {true};
    EXPECT_TRUE(frame->OnCloseRequest());
    frame = nullptr;  // the window is going
    gui_test::Pump();
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"program:" + (toolkit / "vantisco").string() + " "});
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::exists(folder / "tmp" / "keep.frm"));
    EXPECT_TRUE(fs::exists(folder / "mysql-bin.index"));
}

TEST_F(WindowFixture, SaveLogWritesUtf16WithItsMarkThroughATemporaryFile) {
    frame->OnClearLog();
    EXPECT_EQ(frame->Output().Lines(), std::vector<std::string>{resources::LoadString(resources::IDS_LOG_BANNER)});
    frame->Output().ClearLog();
    // The second argument decides the line: 0 starts a new one, 1 adds to the last one, so B and C
    // become BC, and 7 is dropped.
    frame->Output().AddLogLine("A", 0);
    frame->Output().AddLogLine("B", 0);
    frame->Output().AddLogLine("C", 1);
    frame->Output().AddLogLine("ignored", 7);
    EXPECT_EQ(frame->Output().Lines(), (std::vector<std::string>{"A", "BC"}));

    struct Case {
        // The ending is added only when missing, and is recognised in capitals as well, so
        // report.LOG keeps its name.
        const char* chosen;
        const char* written;
    } cases[] = {{"report", "report.log"}, {"report.LOG", "report.LOG"}, {"x.log", "x.log"}};
    for (const auto& c : cases) {
        prompts.logPaths = {root / c.chosen};
        frame->RunCommand(quandrel::ID_TOOLSAVELOG);
        std::string bytes;
        std::ifstream in(root / c.written, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        // The 16 bytes are the mark (2), A with its line end (6) and BC with its line end (8). The
        // length is given because the text holds zero bytes, and the literal is split after the
        // mark because the A would otherwise be read as part of the hex escape.
        EXPECT_EQ(bytes, std::string("\xFF\xFE"
                                     "A\0\r\0\n\0B\0C\0\r\0\n\0",
                                     16))
            << c.chosen;
    }
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();

    // An existing file: "No" asks for a name again, "Yes" replaces it.
    std::ofstream(root / "old.log") << "old";
    prompts.logPaths = {root / "old.log", root / "old.log"};
    prompts.overwrite = {false, true};
    frame->RunCommand(quandrel::ID_TOOLSAVELOG);
    // Both queued names are used up, which shows that the refusal led to a second request for a
    // name.
    EXPECT_TRUE(prompts.logPaths.empty());
    // The same 16 bytes as above, in place of the three of the old text.
    EXPECT_EQ(fs::file_size(root / "old.log"), 16u);

    // A folder that is not there: the error is shown with the reason.
    prompts.logPaths = {root / "gone" / "a.log"};
    frame->RunCommand(quandrel::ID_TOOLSAVELOG);
    ASSERT_FALSE(prompts.resultBoxes.empty());
    EXPECT_EQ(prompts.resultBoxes.back().second, "Error");
    EXPECT_NE(prompts.resultBoxes.back().first.find("a.log: No such file or directory"), std::string::npos)
        << prompts.resultBoxes.back().first;
    // A failed save must not create the missing folder.
    EXPECT_FALSE(fs::exists(root / "gone"));
}

TEST_F(WindowFixture, PanesAndHelpCommands) {
    EXPECT_TRUE(frame->LogPaneShown());
    frame->RunCommand(quandrel::ID_VIEWLOG);
    EXPECT_FALSE(frame->LogPaneShown());
    // A log line brings the pane back.
    app.messageText = "line";
    frame->OnLogMessage(0);
    EXPECT_TRUE(frame->LogPaneShown());
    EXPECT_EQ(frame->Output().Lines().back(), "line");
    EXPECT_FALSE(frame->IsCommandEnabled(quandrel::ID_VIEWDATA));  // no Data View yet
    EXPECT_FALSE(frame->IsCommandEnabled(quandrel::ID_FILE_REPAIR));  // only the root
    EXPECT_FALSE(frame->IsCommandEnabled(quandrel::ID_FILE_STOP));
    EXPECT_FALSE(frame->IsCommandEnabled(quandrel::ID_BTN_UPDATE));  // no updater in this build

    // Support and Knowledgebase open web addresses only.
    std::ofstream(root / "machine.ini") << "[SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco]\n"
                                           "SupTick=https://support.example/ticket\n"
                                           "KB=file:///etc/passwd\nPath=relative/folder\n";
    frame->RunCommand(quandrel::ID_HELP_SUBMITT);
    frame->RunCommand(quandrel::ID_HELP_KNOWLEDGEBASE);
    frame->RunCommand(quandrel::ID_HELP_HELP);
    // Three commands ran and only one thing was opened; the whole list is compared so that a stray
    // opening would fail.
    EXPECT_EQ(launcher.opened, std::vector<std::string>{"url:https://support.example/ticket"});
    // What opens nothing says so: an address that is no web address, and a
    // help folder that is not set.
    ASSERT_EQ(prompts.resultBoxes.size(), 2u);
    EXPECT_EQ(prompts.resultBoxes[0].second, "Knowledgebase");
    EXPECT_NE(prompts.resultBoxes[0].first.find("could not be opened"), std::string::npos);
    EXPECT_EQ(prompts.resultBoxes[1].second, "Help Topics");
    EXPECT_NE(prompts.resultBoxes[1].first.find("No help file is configured"), std::string::npos);

    // Nothing configured at all, or a folder without the help file.
    std::ofstream(root / "machine.ini")
        << "[SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco]\nPath=" << root.string() << "\n";
    // The file was rewritten while the window stayed open, and the commands below must follow the
    // new contents. Emptying the list lets the boxes be counted from zero.
    prompts.resultBoxes.clear();
    frame->RunCommand(quandrel::ID_HELP_SUBMITT);
    frame->RunCommand(quandrel::ID_HELP_HELP);
    ASSERT_EQ(prompts.resultBoxes.size(), 2u);
    EXPECT_EQ(prompts.resultBoxes[0].first,
              "\n\nNo Support address is configured for this installation.");
    EXPECT_NE(prompts.resultBoxes[1].first.find("No help file is installed"), std::string::npos);
    std::ofstream(root / "help.chm") << "help";
    frame->RunCommand(quandrel::ID_HELP_HELP);
    EXPECT_EQ(launcher.opened.back(), "file:" + (root / "help.chm").string());
    // Still the two boxes from before: once the help file exists, the same command opens it
    // without a message.
    EXPECT_EQ(prompts.resultBoxes.size(), 2u);
    gui_test::SaveScreenshot(gui_test::Capture(frame), "empty_window");
}
