// The job driver, run on the test's thread against a recording main window,
// scripted dialogs and recording scanners.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "job_fakes.h"
#include "resources/strings.h"

namespace {

namespace fs = std::filesystem;

// The order of the members matters: engine and frame are built from app, so app must be declared
// first, which also makes it the last to be destroyed.
struct JobHarness {
    AppState app;
    CLogEngine engine{app};
    RecordingFrameLink frame{app};
    ScriptedDialogs dialogs;
    RecordingServices services;

    // These settings are those of a folder picked by hand, which leads the job into a scan. The
    // folder is only named here, not created, as recording services take the place of the
    // scanners.
    JobHarness() {
        app.handPicked = 1;
        app.chosenFolder = fs::temp_directory_path() / "quandrel-job-test" / "data";
        app.binaryLogPath = app.chosenFolder;
    }
    // The job runs on the calling thread, so a test can read the results without locking or
    // joining as soon as this returns.
    int Run() {
        CRecoverThread job(app, engine, services, dialogs);
        job.mainWindow = &frame;
        return job.Run();
    }
    // Matches a whole line, spacing included. Lines that end in the current time need HasPrefix
    // instead.
    bool Has(const std::string& line) const {
        auto lines = frame.LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool HasPrefix(const std::string& prefix) const {
        for (const auto& l : frame.LogLines())
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

TEST(JobDriver, ScanRunsChosenScannersInOrderAndReports) {
    JobHarness h;
    // The hook runs within each service call and plays the scanner's part: it fills the counters
    // that the job reads when it writes its report.
    h.services.onCall = [&](const std::string& call, CLogEngine&) {
        if (call == "ScanBinaryLogs") {
            h.app.counters.binaryCreates = 2;
            h.app.counters.binaryInserts = 5;
            h.app.counters.binaryUpdates = 1;
            h.app.counters.binaryDeletes = 1;
        }
        if (call == "ScanGeneralLog") h.app.counters.generalOthers = 4;
    };
    // 999 is below the limit of 1000 at which sizes change to KB, so the report gives it in bytes.
    h.engine.m_binaryTotalSize = 999;
    EXPECT_EQ(h.Run(), 0);

    // The survey must come first, since it finds out what there is to scan; the scanners then
    // follow in a fixed order: redo, binary, general.
    EXPECT_EQ(h.services.calls, (std::vector<std::string>{"FindDataFolderLogs", "ScanRedoLog",
                                                           "ScanBinaryLogs", "ScanGeneralLog"}));
    EXPECT_EQ(h.services.lastSurveyPath, h.app.chosenFolder / "ib_logfile0");
    EXPECT_EQ(h.services.lastRedoPath, h.app.chosenFolder / "ib_logfile0");
    EXPECT_EQ(h.engine.m_mainWindow, &h.frame);
    EXPECT_EQ(h.app.dataFolder, h.app.chosenFolder);

    auto lines = h.frame.LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].rfind("Scanning process started on ", 0), 0u) << lines[1];
    EXPECT_TRUE(h.Has("Detected Log file size : 999 BYTE"));
    // Binary logs: the total is the inserts, updates and deletes, and is kept.
    EXPECT_TRUE(h.Has("Total transactions present    :  7"));
    // 5 inserts + 1 update + 1 delete = 7; the 2 creates are left out.
    EXPECT_EQ(h.app.counters.binaryTransactions, 7);
    EXPECT_TRUE(h.Has("Total other transactions present :  4"));
    EXPECT_TRUE(h.HasPrefix("Redo Logs scanning process completed on "));
    EXPECT_TRUE(h.HasPrefix("General Logs scanning process completed on "));
    EXPECT_TRUE(h.Has(std::string(62, '-')));

    ASSERT_EQ(h.dialogs.resultBoxes.size(), 1u);
    EXPECT_EQ(h.dialogs.resultBoxes[0].first, "\n\nSelected MySQL database analyzed successfully.");
    EXPECT_EQ(h.dialogs.resultBoxes[0].second, "Scan Complete");

    auto messages = h.frame.Messages();
    ASSERT_FALSE(messages.empty());
    // The finish message must be the last one and must be posted, not sent, so that the job does
    // not wait for the window to handle it.
    EXPECT_EQ(messages.back().message, UWM_JOB_FINISHED);
    EXPECT_TRUE(messages.back().posted);
    EXPECT_EQ(h.frame.Count(UWM_JOB_FINISHED), 1);
    EXPECT_EQ(h.frame.Count(UWM_RECORD_COUNT), 1);
    EXPECT_EQ(h.frame.Count(UWM_PROGRESS), 1);
}

TEST(JobDriver, ReportFiguresAgreeForEveryKindRowFormatIncluded) {
    JobHarness h;
    // Redo and binary logs are chosen, general logs are not. Each figure should therefore appear
    // twice: zeros for redo, the counters set below for binary.
    h.dialogs.kindsToChoose = {1, 1, 0};
    h.app.rowFormatFlag = 1;
    h.services.onCall = [&](const std::string& call, CLogEngine&) {
        if (call == "ScanBinaryLogs") {
            // The tables are those the tree shows, not the creates.
            h.app.counters.binaryTables = 2;
            h.app.counters.binaryCreates = 3;
            h.app.counters.binaryInserts = 4;
            h.app.counters.binaryUpdates = 2;
            h.app.counters.binaryDeletes = 1;
        }
    };
    h.Run();
    auto lines = h.frame.LogLines();
    int creates = 0, totals = 0, inserts = 0;
    for (const auto& l : lines) {
        // Each comparison adds 1 for a match and 0 otherwise. The prefixes differ right after
        // "Total ", so no line is counted under two of them.
        creates += l.rfind("Total create transactions present    :", 0) == 0;
        totals += l.rfind("Total transactions present    :", 0) == 0;
        inserts += l.rfind("Total insert transactions present    :", 0) == 0;
    }
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(totals, 2);  // a row-format binary report gives every figure too
    EXPECT_EQ(inserts, 2);
    EXPECT_TRUE(h.Has("Total create transactions present    :  0"));
    EXPECT_TRUE(h.Has("Total Tables present  :  2"));
    EXPECT_TRUE(h.Has("Total transactions present    :  7"));  // 4 + 2 + 1
    EXPECT_TRUE(h.Has("Total create transactions present    :  3"));
}

TEST(JobDriver, CancelledLogDialogRunsNoScanner) {
    JobHarness h;
    h.dialogs.logDetailAnswer = 2;
    // All kinds are set beforehand, as if left over from an earlier job; the zeros checked below
    // can then only come from the cancelled dialog.
    h.app.chosenKinds = {1, 1, 1};
    h.Run();
    EXPECT_EQ(h.services.calls, std::vector<std::string>{"FindDataFolderLogs"});
    EXPECT_EQ(h.app.chosenKinds, (std::array<int, 3>{0, 0, 0}));
    EXPECT_TRUE(h.frame.LogLines().empty());
    EXPECT_TRUE(h.dialogs.resultBoxes.empty());
    EXPECT_EQ(h.frame.Count(UWM_PROGRESS), 1);
    EXPECT_EQ(h.frame.Count(UWM_JOB_FINISHED), 1);
}

TEST(JobDriver, Mysql8GetsItsOwnDialog) {
    JobHarness h;
    h.services.onCall = [&](const std::string& call, CLogEngine&) {
        // The version is set during the survey, not before the job, so the job must read it after
        // the survey to pick the right dialog. With version 8 the redo scanner is left out of the
        // calls.
        if (call == "FindDataFolderLogs") h.app.serverMajorVersion = 8;
    };
    h.Run();
    EXPECT_TRUE(h.dialogs.lastLogDetailWasMysql8);
    EXPECT_EQ(h.services.calls, (std::vector<std::string>{"FindDataFolderLogs", "ScanBinaryLogs",
                                                           "ScanGeneralLog"}));
}

TEST(JobDriver, NoFolderChosenDoesNothingButFinish) {
    JobHarness h;
    // chosenFolder keeps the path that the harness gave it, so it is handPicked that decides here,
    // not an empty path.
    h.app.handPicked = 0;
    h.Run();
    EXPECT_TRUE(h.services.calls.empty());
    EXPECT_EQ(h.dialogs.logDetailShown, 0);
    EXPECT_EQ(h.frame.Count(UWM_PROGRESS), 1);
    EXPECT_EQ(h.frame.Count(UWM_JOB_FINISHED), 1);
}

// Stop pressed at each point where the job tests it: the job ends cleanly,
// finishes exactly once, and leaves no completion lines.
TEST(JobDriver, StopAtEachTestPointEndsCleanly) {
    struct Case {
        const char* name;
        std::string stopAfter;  // the service call after which Stop is pressed; "" = before start
    };
    const Case cases[] = {{"before the job", ""},
                          {"after the survey", "FindDataFolderLogs"},
                          {"during the redo scan", "ScanRedoLog"},
                          {"during the binary scan", "ScanBinaryLogs"},
                          {"during the general scan", "ScanGeneralLog"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobHarness h;
        if (c.stopAfter.empty()) h.app.stopFlag = 1;
        // No service call has an empty name, so in the "before the job" case this hook does
        // nothing and the flag set above is the only stop.
        h.services.onCall = [&](const std::string& call, CLogEngine&) {
            if (call == c.stopAfter) h.app.stopFlag = 1;
        };
        // A stopped job still returns 0; Stop is not treated as a failure.
        EXPECT_EQ(h.Run(), 0);
        EXPECT_EQ(h.frame.Count(UWM_JOB_FINISHED), 1);
        EXPECT_TRUE(h.dialogs.resultBoxes.empty());
        // This holds even when Stop comes during the general scan, after the redo scan has run to
        // its end. The completion lines must therefore wait until the last scanner has returned
        // and the flag has been tested again.
        EXPECT_FALSE(h.HasPrefix("Redo Logs scanning process completed on "));
        EXPECT_FALSE(h.Has(std::string(62, '-')));
        if (c.stopAfter.empty()) {
            EXPECT_TRUE(h.services.calls.empty());
            EXPECT_TRUE(h.frame.LogLines().empty());
        }
        // Stop during the survey must be noticed before the dialog opens, or the user would be
        // asked about a job already called off.
        if (c.stopAfter == "FindDataFolderLogs") {
            EXPECT_EQ(h.dialogs.logDetailShown, 0);
        }
    }
}

TEST(JobDriver, StopInTheMiddleOfAThreadedJobIsIdleAfterJoin) {
    JobHarness h;
    h.services.onCall = [&](const std::string& call, CLogEngine&) {
        if (call == "ScanRedoLog") h.app.stopFlag = 1;
    };
    {
        CRecoverThread job(h.app, h.engine, h.services, h.dialogs);
        job.mainWindow = &h.frame;
        job.Start();
        // This check does not depend on how far the thread has got: on this path the job leaves
        // the idle state to the window's handler, so even a finished job still shows 0.
        EXPECT_EQ(h.app.idleFlag.load(), 0);
        // The thread uses the harness, and its messages are counted below, so it must have ended
        // before either the checks or the end of the scope.
        job.Join();
    }
    // The UI's job-finished handler restores the idle state; the job posted it.
    EXPECT_EQ(h.frame.Count(UWM_JOB_FINISHED), 1);
    EXPECT_TRUE(h.dialogs.resultBoxes.empty());
}

TEST(JobDriver, InstalledServerFolderIsRefusedByWholeComponents) {
    const fs::path base = fs::temp_directory_path() / "quandrel-refusal-test";
    struct Case {
        const char* name;
        fs::path dataFolder;
        bool refused;
    };
    // A match needs every component of the server's folder, in order from the root. "mysql2"
    // begins with the same letters but is another component; "backup/mysql" ends in the same name
    // but differs earlier; the trailing separator adds just an empty component, which must not
    // count.
    const Case cases[] = {
        {"the server's own folder", base / "mysql", true},
        {"a folder inside it", base / "mysql" / "sub", true},
        {"the same folder with a trailing separator", base / "mysql" / "", true},
        {"a sibling whose name starts the same", base / "mysql2", false},
        {"a folder that only contains the name", base / "backup" / "mysql", false},
        {"differing in letter case", base / "MySQL", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobHarness h;
        // The empty entry must match nothing. Taken as a prefix it would fit every path, and the
        // cases that expect no refusal would fail.
        h.app.serverDataFolders = {fs::path(), base / "mysql"};
        h.app.dataFolder = c.dataFolder;
        // Run is called directly, without Start, so the busy state is set by hand. The 1 expected
        // after a refusal then shows that the job itself restored it.
        h.app.idleFlag = 0;
        h.Run();
        if (c.refused) {
            ASSERT_EQ(h.dialogs.resultBoxes.size(), 1u);
            EXPECT_EQ(h.dialogs.resultBoxes[0].first, "\n\nSelected MySQL server logs are in use.");
            EXPECT_EQ(h.dialogs.resultBoxes[0].second, "Log Files in Use");
            EXPECT_TRUE(h.services.calls.empty());
            EXPECT_EQ(h.app.idleFlag.load(), 1);
            EXPECT_EQ(h.app.resetViews.load(), 1);
            // A refusal also drops the selection, both the folder and the binary log path, so that
            // the next job does not begin with the refused folder.
            EXPECT_TRUE(h.app.chosenFolder.empty());
            EXPECT_TRUE(h.app.binaryLogPath.empty());
        } else {
            EXPECT_FALSE(h.services.calls.empty());
        }
        EXPECT_EQ(h.frame.Count(UWM_JOB_FINISHED), 1);
    }
}

TEST(JobDriver, ScanDataChoosesTheLaterJobs) {
    struct Case {
        const char* name;
        int definitionNode, saveRequested, rowDetail;
        const char* expected;  // nullptr: no job
    };
    // The rows show the precedence: a save wins over a row detail request, and a definition node
    // wins over both and runs nothing.
    const Case cases[] = {{"table", 0, 0, 0, "RunTableJob"},
                          {"row detail", 0, 0, 1, "RunRowDetailJob"},
                          {"save", 0, 1, 1, "RunSaveJob"},
                          {"definition node", 1, 1, 0, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobHarness h;
        // One table already loaded counts as scan data, so the job skips the survey and the
        // scanners and goes on to the later jobs.
        h.app.generalTables.push_back(std::make_unique<GeneralLogInfo>());
        h.app.definitionNode = c.definitionNode;
        h.app.saveRequested = c.saveRequested;
        // The job is built here rather than through h.Run(), because the row detail request is a
        // member of the job, not of app.
        CRecoverThread job(h.app, h.engine, h.services, h.dialogs);
        job.mainWindow = &h.frame;
        job.rowDetailRequest = c.rowDetail;
        job.Run();
        if (c.expected) {
            EXPECT_EQ(h.services.calls, std::vector<std::string>{c.expected});
        } else {
            EXPECT_TRUE(h.services.calls.empty());
        }
        EXPECT_EQ(h.frame.Count(UWM_JOB_FINISHED), 1);
    }
}

TEST(JobDriver, FailuresTurnTheEndIntoCompletedWithErrors) {
    JobHarness h;
    h.dialogs.kindsToChoose = {0, 1, 0};
    h.services.onCall = [&](const std::string& call, CLogEngine& e) {
        // The scanner reports damage through the engine and returns normally. The scan still runs
        // to its end; the recorded failure changes the title of the closing box and adds the line
        // with the count, here 1.
        if (call == "ScanBinaryLogs") e.LogFailure("mysql-bin.000002: event at 4711 is damaged");
    };
    h.Run();
    ASSERT_EQ(h.dialogs.resultBoxes.size(), 1u);
    EXPECT_EQ(h.dialogs.resultBoxes[0].second, "Scan Complete with Errors");
    EXPECT_TRUE(h.Has("mysql-bin.000002: event at 4711 is damaged"));
    EXPECT_TRUE(h.HasPrefix("Scan completed with errors: 1 problem"));
}

TEST(BinaryLogSizeText, Bands) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // The limits between the bands are powers of ten, but the divisors are powers of 1024, so a
    // band can start below 1: 1000 / 1024 gives 0.97 KB and 1000000 / 1048576 gives 0 MB. Figures
    // are cut, not rounded: 0.976 becomes 0.97, and 953.67 becomes 953 MB. Zero and negative sizes
    // both give "0 BYTE".
    const Case cases[] = {{0, "0 BYTE"},          {-5, "0 BYTE"},          {1, "1 BYTE"},
                          {999, "999 BYTE"},      {1000, "0.97 KB"},       {1536, "1.50 KB"},
                          {999999, "976.56 KB"},  {1000000, "0 MB"},       {1048575, "0 MB"},
                          {1048576, "1 MB"},      {999999999, "953 MB"},   {1000000000, "0.93 GB"},
                          {5368709120, "5.00 GB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(BinaryLogSizeText(c.bytes), c.text);
    }
}

TEST(FormatReportTime, EnglishDateLayout) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean February 2024, a leap year
    // with a 29th.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 15;
    t.tm_min = 4;
    t.tm_sec = 5;
    // -1 lets mktime decide whether daylight saving time applies. It reads the fields as local
    // time, so the expected text is the same in whatever time zone the test runs.
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    // The weekday was not set above and has to be derived from the date; hour 15 becomes 03 PM,
    // with a leading zero.
    EXPECT_EQ(FormatReportTime(when), "Thursday, February 29, 2024, 03:04:05 PM");
}

}  // namespace
