// What a job of the worker calls in the other subsystems: the data-folder
// survey, the three scanners, and the table, row-detail and save jobs. The
// program wires the real ones; tests record the calls.
#pragma once

#include <filesystem>

class CLogEngine;
class CRecoverThread;

class JobServices {
public:
    virtual ~JobServices() = default;

    // Finds the redo logs, binary-log index, general logs and mysql.ibd of the
    // folder of `redoLogPath`; fills the found-file lists, the binary-log path
    // and index path, and the server major version.
    virtual void FindDataFolderLogs(CLogEngine& engine, const std::filesystem::path& redoLogPath) = 0;

    // The scanners test the stop flag themselves and return early when it is
    // set; they send their own progress and tree messages.
    virtual void ScanRedoLog(CLogEngine& engine, const std::filesystem::path& redoLogPath) = 0;
    virtual void ScanBinaryLogs(CLogEngine& engine, const std::filesystem::path& binaryLogPath) = 0;
    virtual void ScanGeneralLog(CLogEngine& engine) = 0;

    // The jobs that run once scan data is present.
    virtual void RunTableJob(CRecoverThread& job, CLogEngine& engine) = 0;
    virtual void RunRowDetailJob(CRecoverThread& job, CLogEngine& engine) = 0;
    virtual void RunSaveJob(CRecoverThread& job, CLogEngine& engine) = 0;
};
