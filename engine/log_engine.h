// CLogEngine: the state of one analysis. Everything the scans, decoders,
// statement interpreter, output and live-server writer keep between their
// steps for one chosen data folder lives here: the redo log cursor (the base
// class), the record lists, the current-record pointers, the texts that cross
// subsystems, and one work-state struct per subsystem, which that subsystem
// declares in its own folder.
//
// Lifetime: the Select command makes a new engine for each data folder and
// deletes the previous one between jobs; every job of the worker runs on the
// current engine. The records the current-record pointers name belong to the
// application's result arrays, never to the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "binlog/binlog_work.h"
#include "engine/log_cursor.h"
#include "engine/record_lists.h"
#include "genlog/genlog_work.h"
#include "output/output_work.h"
#include "redo/redo_work.h"
#include "schema/schema_work.h"
#include "server/server_work.h"
#include "statements/interpreter_work.h"

struct AppState;
class FrameLink;
struct TableInfo;
struct BinLogInfo;
struct GeneralLogInfo;
struct OtherTransactionGeneral;
struct GenTableInfo;

class CLogEngine : public LogCursor {
public:
    explicit CLogEngine(AppState& app);
    ~CLogEngine();
    CLogEngine(const CLogEngine&) = delete;
    CLogEngine& operator=(const CLogEngine&) = delete;

    AppState& m_app;
    // The main window; every message an engine operation sends goes here. The
    // worker sets it at the start of each job.
    FrameLink* m_mainWindow = nullptr;

    // Sets the application's message text to `line` and sends it to the log
    // pane as a new line (an empty text gives an empty line).
    void LogLine(std::string line);
    // The same for a failure: the line is written and counted, so the job's
    // last line can say that the work completed with errors.
    void LogFailure(std::string line);
    // Sends a message to the main window when one is set; returns 0 otherwise.
    std::intptr_t SendToFrame(unsigned message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    bool StopRequested() const;

    // Record lists: appended at the tail by the interpreter, the row builders
    // and the definition readers; emptied by the transaction output.
    RecordList<BinlogStatementNode> m_binlogStatements;
    RecordList<GeneralStatementNode> m_generalStatements;
    RecordList<GeneralOutputNode> m_generalOutputs;
    RecordList<BinlogOutputNode> m_binlogOutputs;
    RecordList<RowImageNode> m_rowImages;
    RecordList<TableDefinitionNode> m_tableDefinitions;  // grows for the engine's life
    RecordList<ValueChunkNode> m_valueChunks;

    BinlogStatementNode& AppendBinlogStatementNode() { return m_binlogStatements.Append(); }
    GeneralStatementNode& AppendGeneralStatementNode() { return m_generalStatements.Append(); }
    // Output and row-image nodes are copies of the engine's work node.
    GeneralOutputNode& AppendGeneralOutputNode();
    BinlogOutputNode& AppendBinlogOutputNode();
    RowImageNode& AppendRowImageNode();
    TableDefinitionNode& AppendTableDefinitionNode() { return m_tableDefinitions.Append(); }
    // A new chunk of zero flags, as wide as the current m_columnFlags.
    ValueChunkNode& AppendValueChunk();

    void ClearBinlogStatementNodes() { m_binlogStatements.Clear(); }
    void ClearGeneralStatementNodes() { m_generalStatements.Clear(); }
    void ClearGeneralOutputNodes() { m_generalOutputs.Clear(); }
    void ClearBinlogOutputNodes() { m_binlogOutputs.Clear(); }
    void ClearRowImageNodes() { m_rowImages.Clear(); }
    void FreeValueChunks() { m_valueChunks.Clear(); }

    // Copies the flags of chunk `recordIndex` into m_columnFlags. Returns false,
    // leaving m_columnFlags as it was, when there is no such chunk or Stop was
    // requested.
    bool RestoreColumnFlags(std::size_t recordIndex);

    // Work nodes copied into lists 3, 4 and 5.
    GeneralOutputNode m_generalOutput;
    BinlogOutputNode m_binlogOutput;
    RowImageNode m_rowImage;

    // One flag byte per column of the record being decoded (redo) or of the
    // row event being parsed (binary log); sized per table by their users.
    std::vector<std::uint8_t> m_columnFlags;
    std::vector<std::uint8_t> m_rowEventFlags;

    // Current-record pointers: references, never owners.
    TableInfo* m_currentTable = nullptr;
    BinLogInfo* m_currentBinlogTable = nullptr;
    GeneralLogInfo* m_currentGeneralTable = nullptr;
    GeneralLogInfo* m_loadingGeneralTable = nullptr;
    OtherTransactionGeneral* m_currentOtherTransaction = nullptr;
    GenTableInfo* m_currentGenTable = nullptr;

    // Texts that cross subsystems.
    std::string m_serverVersion;  // "5.7", "8.0"
    std::filesystem::path m_myIniPath;
    std::filesystem::path m_ibdataPath;
    std::filesystem::path m_logFolder;
    std::string m_useStatement;
    std::filesystem::path m_installFolder;
    std::string m_port;
    std::filesystem::path m_dataFolder;
    std::string m_currentTableName;
    std::string m_currentDatabaseName;

    // The data folder and redo log of the installed server instance, when the
    // analysis runs on one.
    std::filesystem::path m_instanceDataFolder;
    std::filesystem::path m_instanceRedoLogPath;

    // What the scan report shows per kind.
    std::string m_redoLogName;
    std::string m_binaryLogName;
    std::string m_generalLogName;
    std::string m_redoSizeText;
    std::string m_generalSizeText;
    std::int64_t m_binaryTotalSize = 0;
    std::filesystem::path m_tempFilePath;

    // The folder this analysis writes its working files into: owned by the
    // program, never inside the folder being analysed. Removed with the
    // engine when it lies in the program's cache folder.
    std::filesystem::path m_workFolder;

    // Per-subsystem work state.
    SchemaWork schema;
    RedoWork redo;
    BinlogWork binlog;
    GeneralWork general;
    InterpreterWork interpreter;
    OutputWork output;
    ServerWork server;
};
