// The program's own JobServices: each job goes to the subsystem that does it.
// The window creates one and hands it to every CRecoverThread it starts.
#pragma once

#include "engine/job_services.h"

class ProgramJobServices final : public JobServices {
public:
    void FindDataFolderLogs(CLogEngine& engine, const std::filesystem::path& redoLogPath) override;
    void ScanRedoLog(CLogEngine& engine, const std::filesystem::path& redoLogPath) override;
    void ScanBinaryLogs(CLogEngine& engine, const std::filesystem::path& binaryLogPath) override;
    void ScanGeneralLog(CLogEngine& engine) override;
    void RunTableJob(CRecoverThread& job, CLogEngine& engine) override;
    void RunRowDetailJob(CRecoverThread& job, CLogEngine& engine) override;
    void RunSaveJob(CRecoverThread& job, CLogEngine& engine) override;
};
