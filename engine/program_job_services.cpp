/*
 * Hands each job on, with its arguments unchanged, to the free function of the same name in the
 * subsystem that does it, and keeps no state of its own.
 */
#include "engine/program_job_services.h"

#include "binlog/binlog_scan.h"
#include "genlog/general_log.h"
#include "output/output_jobs.h"
#include "redo/redo_scan_job.h"
#include "server/data_folder_logs.h"

// The leading :: is needed here and in the other forwarders: inside a member function the plain
// name finds the member first, so the call would run itself again without end.
void ProgramJobServices::FindDataFolderLogs(CLogEngine& engine, const std::filesystem::path& redoLogPath) {
    ::FindDataFolderLogs(engine, redoLogPath);
}

void ProgramJobServices::ScanRedoLog(CLogEngine& engine, const std::filesystem::path& redoLogPath) {
    ::ScanRedoLog(engine, redoLogPath);
}

void ProgramJobServices::ScanBinaryLogs(CLogEngine& engine, const std::filesystem::path& binaryLogPath) {
    ::ScanBinaryLogs(engine, binaryLogPath);
}

void ProgramJobServices::ScanGeneralLog(CLogEngine& engine) { ::ScanGeneralLog(engine); }

void ProgramJobServices::RunTableJob(CRecoverThread& job, CLogEngine& engine) { ::RunTableJob(job, engine); }

void ProgramJobServices::RunRowDetailJob(CRecoverThread& job, CLogEngine& engine) {
    ::RunRowDetailJob(job, engine);
}

void ProgramJobServices::RunSaveJob(CRecoverThread& job, CLogEngine& engine) { ::RunSaveJob(job, engine); }
