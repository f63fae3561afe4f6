// The program-wide state that the jobs share with the main window: job flags,
// the data folder and the paths chosen for it, the chosen log kinds, the scan
// results that feed the tree, the counters, the selections and the save
// options. The GUI's application object holds one; tests build their own.
//
// Threads: the UI thread writes the flags and paths between jobs; the worker
// writes results while a job runs, and the UI reads them only inside the
// synchronous frame-link calls the worker makes (the worker is then waiting).
// The flags that the two threads test while both run are atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binlog/binlog_records.h"
#include "engine/save_settings.h"
#include "genlog/genlog_records.h"
#include "schema/table_info.h"

// A checked table of the tree.
struct StructTableSel {
    std::string tableName;
    std::string databaseName;
};

// One row of the transaction list. Kind: 1 insert, 2 delete, 3 update, 0
// otherwise (a CREATE, or a statement of no table). The Record Id names the
// row for a later click: its number in the table's list, from 0.
struct StructQueryListAll {
    std::uint8_t kind = 0;
    std::string transactionTime;
    std::string transactionName;
    std::string tableName;
    std::string query;
    std::string extra;
    std::int64_t value = 0;
    std::string recordId;
};

// Index into the per-kind arrays of AppState.
enum LogKind : int { kRedo = 0, kBinary = 1, kGeneral = 2 };

struct ScanCounters {
    std::int32_t redoTables = 0, redoTransactions = 0, redoInserts = 0, redoDeletes = 0,
                 redoUpdates = 0;
    std::int32_t binaryTables = 0, binaryTransactions = 0, binaryCreates = 0, binaryInserts = 0,
                 binaryDeletes = 0, binaryUpdates = 0;
    std::int32_t generalTables = 0, generalTransactions = 0, generalCreates = 0,
                 generalInserts = 0, generalDeletes = 0, generalUpdates = 0, generalOthers = 0;
};

struct AppState {
    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Job flags.
    std::atomic<int> stopFlag{0};
    std::atomic<int> idleFlag{1};
    std::atomic<int> resetViews{0};
    std::atomic<int> stoppedInSave{0};
    std::atomic<int> saveRequested{0};
    std::atomic<int> saveDone{0};
    std::atomic<int> definitionNode{0};
    // Set while a save job walks the tables (the output then writes rather
    // than shows).
    std::atomic<int> savingFlag{0};
    // Failures written to the log pane during the current job; a job that met
    // any ends by saying it completed with errors.
    std::atomic<int> failureCount{0};

    // The data folder under analysis, and the installed servers' data folders.
    std::filesystem::path dataFolder;
    std::vector<std::filesystem::path> serverDataFolders;
    int liveFolder = 0;
    int handPicked = 0;

    // Paths chosen in the Select dialog: the folder, its ib_logfile0 (and the
    // two further copies the redo code keeps current), the binary-log path
    // (the folder, or an .index picked by hand) and the general-log path.
    std::filesystem::path chosenFolder;
    std::array<std::filesystem::path, 3> redoLogPaths;
    std::filesystem::path binaryLogPath;
    std::filesystem::path generalLogPath;
    std::filesystem::path binaryIndexPath;

    std::array<std::vector<std::filesystem::path>, 3> foundFiles;  // per LogKind
    std::array<std::filesystem::path, 3> backupFolders;            // per LogKind
    std::filesystem::path ibdataPath;
    std::filesystem::path dictionaryFilePath;
    int dictionaryLoaded = 0;
    int serverMajorVersion = 5;
    int mysqlServiceFlag = 0;

    std::array<int, 3> chosenKinds{};  // per LogKind, 1 = chosen in the log dialog
    std::array<int, 3> kindFlags{};
    std::array<std::uint8_t, 3> viewKind{};
    std::uint8_t otherTransactionsView = 0;
    std::uint8_t currentKind = 0;  // 1 redo, 2 binary, 3 general, 4 other transactions
    int otherTransactionsMode = 0;

    // Scan results.
    std::vector<std::unique_ptr<TableInfo>> redoTables;
    std::vector<std::unique_ptr<BinLogInfo>> binaryTables;
    std::vector<std::unique_ptr<GeneralLogInfo>> generalTables;
    std::vector<std::unique_ptr<OtherTransactionGeneral>> otherTransactions;
    int binaryTablesFlag = 0;
    int rowFormatFlag = 0;
    ScanCounters counters;
    std::array<std::time_t, 3> scanEndTimes{};  // per LogKind
    std::int64_t recordCount = 0;

    // Rows handed to the window in batches. UWM_ADD_LIST_ROW: the handler
    // appends every row of resultList to the transaction list, in order, and
    // leaves the rows as they are (the worker takes them back, with their
    // room, and empties the list). UWM_ADD_DATA_ROW: the handler appends every row of
    // dataViewRows to the Data View (first value as the item), in order, and
    // empties it. The worker fills them only between its synchronous sends.
    std::vector<StructQueryListAll> resultList;
    std::vector<std::vector<std::string>> dataViewRows;
    // UWM_DATA_COLUMNS with wParam 1: the Data View's column heads for the
    // row about to be shown (the handler changes the heads only when they
    // differ; the worker empties the list after the send).
    std::vector<std::string> dataViewColumns;
    // Position of the table being listed or saved in the array of its kind.
    std::int32_t currentEntryIndex = 0;

    // Selections for a save.
    std::array<std::vector<StructTableSel>, 3> selections;  // per LogKind
    std::vector<std::string> otherTransactionsSelection;

    // The one text that every log line and message box shows, and the result
    // box's title.
    std::string messageText;
    std::string resultTitle;

    std::string currentDatabaseName;
    std::string connectionHost;
    std::string connectionPassword;
    std::string connectionUser;
    SaveSettings saveSettings;

    // True when the scans left anything to show.
    // A general log whose statements all belong to no table has results too.
    bool HasScanData() const {
        if (!redoTables.empty() || binaryTablesFlag != 0 || !generalTables.empty()) return true;
        for (const auto& other : otherTransactions)
            if (other && other->m_statementCount > 0) return true;
        return false;
    }
    // Asked on the worker while the window's Stop question is open, it waits
    // for the answer: Yes stops the job at this check, No lets it go on.
    bool StopRequested() const {
        if (stopQuestionOpen.load(std::memory_order_acquire) != 0 &&
            std::this_thread::get_id() != uiThread)
            WaitForStopAnswer();
        return stopFlag.load(std::memory_order_relaxed) != 0;
    }
    std::atomic<int> stopQuestionOpen{0};
    // The thread that made the state: the window's.
    std::thread::id uiThread = std::this_thread::get_id();

  private:
    void WaitForStopAnswer() const;
};
