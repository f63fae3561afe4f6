// The window's jobs run on an engine of the tests, with what they send the
// window recorded: the rows the list got and the rows the Data View got.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/frame_link.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "job_fakes.h"

template <typename Engine>
struct RecordedJobs {
    Engine t;
    ScriptedDialogs dialogs;
    ProgramJobServices services;
    std::vector<StructQueryListAll> listed;
    std::vector<std::vector<std::string>> shown;

    RecordedJobs() {
        t.frame.onSend = [this](unsigned message) {
            if (message == UWM_ADD_LIST_ROW)
                listed.insert(listed.end(), t.app.resultList.begin(), t.app.resultList.end());
            if (message == UWM_ADD_DATA_ROW)
                shown.insert(shown.end(), t.app.dataViewRows.begin(), t.app.dataViewRows.end());
        };
    }
    RecordedJobs(const RecordedJobs&) = delete;
    RecordedJobs& operator=(const RecordedJobs&) = delete;

    // Runs one job as the window starts it, `setUp` naming what it is for.
    void Run(const std::function<void(CRecoverThread&)>& setUp) {
        CRecoverThread job(t.app, *t.engine, services, dialogs);
        job.mainWindow = &t.frame;
        setUp(job);
        job.Run();
    }
};
