// CRecoverThread: one long job of the program (a scan, a table listing, the
// detail of one list row, or a save) on its own thread. The UI makes a fresh
// object per job, writes the job fields, and starts it; the job itself decides
// what to do from the application state. It reports only through the frame
// link and posts UWM_JOB_FINISHED as its last act. The UI owns the object and
// joins the thread when UWM_JOB_FINISHED arrives (or at exit).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

struct AppState;
class CLogEngine;
class FrameLink;
class JobDialogs;
class JobServices;

class CRecoverThread {
public:
    CRecoverThread(AppState& app, CLogEngine& engine, JobServices& services, JobDialogs& dialogs);
    ~CRecoverThread();  // joins a thread still running
    CRecoverThread(const CRecoverThread&) = delete;
    CRecoverThread& operator=(const CRecoverThread&) = delete;

    // Job fields, written by the starter before Start.
    FrameLink* mainWindow = nullptr;
    std::string tableName;     // table of a binary-log table click
    std::string databaseName;  // its database
    std::int32_t rowDetailRequest = 0;
    std::int32_t recordId = -1;
    std::string recordIdText;
    std::int32_t tableIndex = 0;

    // What the UI does to start a job: clears the stop flag and the idle flag
    // and runs Run on a new thread.
    void Start();
    // Waits for the thread; harmless when it never started or already ended.
    void Join();

    // The job driver. Always returns 0. Runs on the calling thread, so tests
    // can drive it directly.
    int Run();

    AppState& app() { return app_; }
    CLogEngine& engine() { return engine_; }
    JobDialogs& dialogs() { return dialogs_; }

private:
    bool RefuseInstalledServerFolder();
    void ScanJob();
    void WriteScanReport();
    // Names where the binary logs come from before they are read.
    void ReportBinaryLogSource();
    void Report(const std::string& line);
    void Finish();

    AppState& app_;
    CLogEngine& engine_;
    JobServices& services_;
    JobDialogs& dialogs_;
    std::thread thread_;
};

// The size text of the binary logs in the scan report, from their total size in
// bytes: "N BYTE", "N.M KB", "N MB" or "N.NN GB".
std::string BinaryLogSizeText(std::int64_t totalBytes);

// A time in the program's date format, "%A, %B %d, %Y, %I:%M:%S %p" in English,
// in the machine's local time zone.
std::string FormatReportTime(std::time_t when);
