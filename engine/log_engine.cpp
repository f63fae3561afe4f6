/*
 * Passes log lines to the main window through shared application state, and appends the engine's
 * working nodes to its result lists, from which a record's column flags can later be restored.
 */
#include "engine/log_engine.h"

#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "platform/paths.h"

CLogEngine::CLogEngine(AppState& app) : m_app(app) {}

CLogEngine::~CLogEngine() {
    // The analysis's working files die with it. The removal refuses anything
    // outside the program's own cache folder, so a work folder a caller chose
    // elsewhere is left alone.
    if (!m_workFolder.empty()) {
        std::string error;
        (void)platform::RemoveWorkFolder(m_workFolder, error);
    }
}

std::intptr_t CLogEngine::SendToFrame(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Without a main window the message is dropped and the result is 0.
    return m_mainWindow ? m_mainWindow->Send(message, wParam, lParam) : 0;
}

void CLogEngine::LogLine(std::string line) {
    // The message carries no text, so the line must be stored before it is sent.
    m_app.messageText = std::move(line);
    SendToFrame(UWM_LOG_MESSAGE);
}

void CLogEngine::LogFailure(std::string line) {
    m_app.failureCount.fetch_add(1, std::memory_order_relaxed);
    LogLine(std::move(line));
}

bool CLogEngine::StopRequested() const { return m_app.StopRequested(); }

GeneralOutputNode& CLogEngine::AppendGeneralOutputNode() {
    return m_generalOutputs.Append() = m_generalOutput;
}

BinlogOutputNode& CLogEngine::AppendBinlogOutputNode() {
    return m_binlogOutputs.Append() = m_binlogOutput;
}

RowImageNode& CLogEngine::AppendRowImageNode() { return m_rowImages.Append() = m_rowImage; }

ValueChunkNode& CLogEngine::AppendValueChunk() {
    ValueChunkNode& chunk = m_valueChunks.Append();
    // One zeroed flag per current column, so m_columnFlags must already have its final size.
    chunk.flags.assign(m_columnFlags.size(), 0);
    return chunk;
}

bool CLogEngine::RestoreColumnFlags(std::size_t recordIndex) {
    // Chunk n must belong to record n; with 2 chunks, index 2 returns false and leaves
    // m_columnFlags unchanged.
    if (StopRequested() || recordIndex >= m_valueChunks.Size()) return false;
    m_columnFlags = m_valueChunks[recordIndex].flags;
    return true;
}
