// The string table: every fixed text the program shows or logs by number. The
// numbers are the ones the rest of the program uses for its messages, log lines
// and labels; keep the texts byte for byte, blanks and leading line feeds
// included, because log lines are built by appending counts and dates to them.
// The table serves both programs (the launcher's few texts have numbers of
// their own).
#pragma once

namespace resources {

enum StringId : unsigned {
    // Start-up and application frame.
    IDS_OLE_INIT_FAILED = 100,
    IDS_DOC_TEMPLATE = 128,  // the document template's seven fields, "\n"-separated
    IDS_APP_TITLE = 57344,
    IDS_READY = 57345,
    IDS_EXIT_COMMAND = 32773,
    IDS_ANOTHER_INSTANCE = 492,
    IDS_CANT_EXIT = 461,
    IDS_EXIT_QUESTION = 466,

    // Launcher.
    IDS_ABOUT_LAUNCHER = 101,
    IDS_LAUNCHER_ALREADY_RUNNING = 113,

    // Status bar, log pane and tree.
    IDS_PROCESSING = 130,
    IDS_COLUMNS = 131,
    IDS_TABLES = 156,
    IDS_LOG_REPORT = 160,
    IDS_LOG_BANNER = 384,
    IDS_RECORDS_LABEL = 439,
    IDS_SEPARATOR_LINE = 429,  // 62 hyphens

    // Scan report.
    IDS_READING_STRUCTURES = 118,
    IDS_TOTAL_DELETES = 344,
    IDS_TOTAL_INSERTS = 345,
    IDS_TOTAL_UPDATES = 346,
    IDS_TOTAL_TRANSACTIONS = 347,
    IDS_SCAN_SUCCEEDED = 380,
    IDS_SELECTED_LOG_FILE = 392,
    IDS_SCAN_COMPLETED_ON = 445,
    IDS_SCAN_STARTED_ON = 446,
    IDS_TOTAL_TABLES = 451,
    IDS_LOG_FILE_SIZE = 491,
    IDS_TOTAL_CREATES = 61487,
    IDS_TOTAL_OTHERS = 61489,

    // Saving.
    IDS_SAVED_DATABASE_PATH = 109,
    IDS_SELECT_A_TABLE = 357,
    IDS_SERVER_SAVE_COMPLETED_ON = 362,
    IDS_TOTAL_FIELDS = 425,
    IDS_SAVE_STARTED_ON = 438,
    IDS_SAVING_TABLE = 440,
    IDS_FILE_SAVE_COMPLETED_ON = 441,
    IDS_TOTAL_RECORDS_SAVED = 453,
    IDS_SELECT_DESTINATION = 493,
    IDS_CONNECTION_FAILED = 7001,
    IDS_DATA_FOLDER_NOT_FOUND = 7006,
    IDS_SERVER_RECORDS_SAVED = 7008,
    IDS_DATABASE_ACCESS_FAILED = 7009,
    IDS_DATABASE_LABEL = 61458,
    IDS_OTHER_TRANSACTIONS = 61488,
    IDS_TOTAL_ROWS_SAVED = 61490,

    // Stop.
    IDS_ABORT_QUESTION = 112,
    IDS_STOPPED_BY_USER = 365,
    IDS_STOPPED_BY_USER_ON = 403,

    // Tree search.
    IDS_FIND = 302,
    IDS_SEARCH_NO_MATCH = 382,
    IDS_FIND_RESET = 385,
    IDS_SEARCH_NO_MORE_MATCHES = 386,
    IDS_FIND_NEXT = 387,

    // Updater.
    IDS_DOWNLOAD_COMPLETED = 120,
    IDS_ALREADY_UPDATED = 149,
    IDS_ALREADY_UPDATED_CLICK_CANCEL = 150,
    IDS_SERVER_UNREACHABLE = 151,
    IDS_UPDATE_WIZARD = 399,
    IDS_UPDATES_DOWNLOADED = 409,
    IDS_DOWNLOADING_UNDER_PROCESS = 410,
    IDS_TIME_ELAPSED = 411,
    IDS_PLEASE_WAIT = 412,
    IDS_DOWNLOADING_FILES = 413,
    IDS_NEW_UPDATE = 415,
    IDS_PRODUCT_KEY_FALLBACK = 61280,
    IDS_PRODUCT_KEY = 61284,
    IDS_CLICK_FINISH = 61491,
};

// The text of string `id`; "" for a number the table does not hold (such as
// 123, which the status bar asks for and gets empty). The text lives as long
// as the program.
const char* LoadString(unsigned id);

}  // namespace resources
