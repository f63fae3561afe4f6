// The redo scan as the worker's job: what it reports to the main window and
// leaves for the scan report.
#include <gtest/gtest.h>

#include "engine/program_job_services.h"
#include "redo/redo_scan_job.h"
#include "scan_env.h"
#include "support/redo_fixtures.h"

TEST(RedoScanJob, SizeTextOfTheLog) {
    EXPECT_EQ(RedoLogSizeText(5242880), "5 MB");
    EXPECT_EQ(RedoLogSizeText(943718400), "900 MB");
    EXPECT_EQ(RedoLogSizeText(944766976), "0.88 GB");
    EXPECT_EQ(RedoLogSizeText(0), "0 MB");
}

// The program's job services run the scan: progress from creation to its
// end (at most a hundred steps), the tree built when no other log kind
// follows, the totals and the end time for the report.
TEST(RedoScanJob, ProgramServicesRunTheScanAndReportIt) {
    const auto folder = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    for (const int binaryChosen : {0, 1}) {
        SCOPED_TRACE(binaryChosen);
        AppState app;
        RecordingFrameLink frame(app);
        CLogEngine engine(app);
        app.dataFolder = folder;
        app.chosenKinds = {1, binaryChosen, 0};
        engine.m_mainWindow = &frame;
        ProgramJobServices services;
        services.ScanRedoLog(engine, folder / "ib_logfile0");

        const auto messages = frame.Messages();
        int created = 0, steps = 0, finished = 0;
        for (const auto& m : messages) {
            if (m.message != UWM_PROGRESS) continue;
            if (m.wParam == kProgressCreate) ++created;
            if (m.wParam == kProgressStep) ++steps;
            if (m.wParam == kProgressFinish) ++finished;
        }
        EXPECT_GE(created, 1);
        EXPECT_LE(steps, 100);
        EXPECT_GE(finished, 1);
        EXPECT_EQ(frame.Count(UWM_FILL_TREE), binaryChosen ? 0 : 1);
        EXPECT_EQ(engine.m_redoSizeText, "5 MB");
        EXPECT_NE(app.scanEndTimes[kRedo], 0);
        EXPECT_EQ(app.counters.redoInserts,
                  44);  // 41 schema_migrations rows, one users row under each of three ids
        EXPECT_EQ(app.counters.redoTables, static_cast<int>(app.redoTables.size()));
        EXPECT_EQ(app.failureCount.load(), 0);
        EXPECT_EQ(engine.schema.m_redoScanner, engine.redo.m_scanner.get());
    }
}
