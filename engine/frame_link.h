// How the worker and the engine reach the main window. The GUI implements
// FrameLink; tests implement it with recorders. Send runs the handler on the
// UI thread and returns its result only after it ran (the worker waits); Post
// queues the message and returns at once. The UI thread never waits for the
// worker. Payload pointers passed in lParam stay valid until Send returns.
#pragma once

#include <cstdint>

enum : unsigned {
    kWmUser = 0x0400,
    UWM_RUN_UPDATE = kWmUser + 1038,
    UWM_PROGRESS = kWmUser + 1125,
    UWM_RECORD_COUNT = kWmUser + 1126,
    UWM_FILL_TREE = kWmUser + 1127,
    UWM_ADD_LIST_ROW = kWmUser + 1128,
    UWM_UNCHECK_LOG_FILE = kWmUser + 1131,
    UWM_JOB_FINISHED = kWmUser + 1134,
    UWM_LOG_MESSAGE = kWmUser + 1135,
    UWM_FIND_NEXT = kWmUser + 1141,
    UWM_FIND_RESET = kWmUser + 1142,
    UWM_ADD_DATA_ROW = kWmUser + 1144,
    UWM_COLLECT_SELECTION = kWmUser + 1146,
    UWM_DATA_COLUMNS = kWmUser + 1148,
    UWM_FIND_PREVIOUS = kWmUser + 1149,
};

// wParam values of UWM_PROGRESS.
enum : unsigned { kProgressCreate = 1, kProgressStep = 2, kProgressFinish = 3 };

class FrameLink {
public:
    virtual ~FrameLink() = default;
    virtual std::intptr_t Send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual void Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
};
