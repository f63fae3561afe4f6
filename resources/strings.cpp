// The texts of the string table. A switch keeps the numbers unique: the
// compiler rejects a number given twice.
#include "resources/strings.h"

namespace resources {

// Turns a text number from strings.h into its fixed text through one switch, in which each case
// returns a string literal. It keeps no state and copies nothing, so calls may come in any order,
// and the same number gives the same text each time. The caller gets a pointer into the program's
// constant data and must neither free it nor write to it. The parameter is a plain unsigned rather
// than StringId, so a number without an enumerator can also be asked for; it matches no case and
// reaches the return after the switch.
const char* LoadString(unsigned id) {
    switch (id) {
        // Start-up and application frame.
        case IDS_OLE_INIT_FAILED:
            // The compiler joins the two literals into one text; the blank before the first
            // closing quote is what separates the last two words.
            return "OLE initialization failed.  Make sure that the OLE libraries are the correct "
                   "version.";
        case IDS_DOC_TEMPLATE:
            // The line feeds fix the position of each field: the second, fourth and fifth are
            // empty, and dropping one of their line feeds would move every later field forward.
            // The sixth field is written without a blank, while the seventh has one, which comes
            // from the end of the first literal.
            return "Quandrel\n\nQuandrel\n\n\nQuandrelDatabase.Document\nQuandrel "
                   "Database.Document";
        case IDS_APP_TITLE:
            return "Quandrel";
        case IDS_READY:
            return "Ready";
        case IDS_EXIT_COMMAND:
            return "\nExit";
        case IDS_ANOTHER_INSTANCE:
            // Differs from the launcher's text for the same situation only by the leading line
            // feed, so the two cannot share one literal.
            return "\nAnother instance of this application is already running.";
        case IDS_CANT_EXIT:
            return "Can't exit!\n\n\nPlease stop the current process before exiting Quandrel.";
        case IDS_EXIT_QUESTION:
            return "\n\nAre you sure you want to exit?";

        // Launcher.
        case IDS_ABOUT_LAUNCHER:
            // In Windows menu and control text the ampersand is not shown as such: it marks the
            // next letter, here A, as the keyboard shortcut.
            return "&About Vantisco...";
        case IDS_LAUNCHER_ALREADY_RUNNING:
            return "Another instance of this application is already running.";

        // Status bar, log pane and tree.
        case IDS_PROCESSING:
            return "Processing";
        case IDS_COLUMNS:
            return "Columns";
        case IDS_TABLES:
            return "Tables";
        case IDS_LOG_REPORT:
            return "Log Report";
        case IDS_LOG_BANNER:
            return "Quandrel v2.0.0.2..... Analyzes MySQL Server Logs.. Log Report";
        case IDS_RECORDS_LABEL:
            return " Records: ";
        case IDS_SEPARATOR_LINE:
            return "--------------------------------------------------------------";

        // Scan report.
        case IDS_READING_STRUCTURES:
            return "Reading database structures...";
        case IDS_TOTAL_DELETES:
            // No blank follows the colon, so a count of 12 appended directly reads ":12". The
            // labels that end in a blank, such as the one for the log file name, bring their own
            // gap.
            return "Total delete transactions present    :";
        case IDS_TOTAL_INSERTS:
            return "Total insert transactions present    :";
        case IDS_TOTAL_UPDATES:
            return "Total update transactions present    :";
        case IDS_TOTAL_TRANSACTIONS:
            return "Total transactions present    :";
        case IDS_SCAN_SUCCEEDED:
            return "\n\nSelected MySQL database analyzed successfully.";
        case IDS_SELECTED_LOG_FILE:
            return "Selected Log file name: ";
        case IDS_SCAN_COMPLETED_ON:
            return "scanning process completed on ";
        case IDS_SCAN_STARTED_ON:
            return "Scanning process started on ";
        case IDS_TOTAL_TABLES:
            return "Total Tables present  :";
        case IDS_LOG_FILE_SIZE:
            return "Detected Log file size : ";
        case IDS_TOTAL_CREATES:
            return "Total create transactions present    :";
        case IDS_TOTAL_OTHERS:
            return "Total other transactions present :";

        // Saving.
        case IDS_SAVED_DATABASE_PATH:
            return "Saved database path: ";
        case IDS_SELECT_A_TABLE:
            return "Please select at least one table from left view.";
        case IDS_SERVER_SAVE_COMPLETED_ON:
            // The same words as the text for IDS_FILE_SAVE_COMPLETED_ON, but under a separate
            // number: a change to one does not reach the other. The closing blank separates the
            // date appended after it.
            return "Saving process completed on ";
        case IDS_TOTAL_FIELDS:
            return "Total fields present  :  ";
        case IDS_SAVE_STARTED_ON:
            return "Saving process started on ";
        case IDS_SAVING_TABLE:
            return "Saving Table: ";
        case IDS_FILE_SAVE_COMPLETED_ON:
            return "Saving process completed on ";
        case IDS_TOTAL_RECORDS_SAVED:
            return "Total records saved  :";
        case IDS_SELECT_DESTINATION:
            return "Select destination to store saved database.";
        case IDS_CONNECTION_FAILED:
            return "Unable to create connection. Please verify login information.";
        case IDS_DATA_FOLDER_NOT_FOUND:
            return "MySQL data folder path is not found.";
        case IDS_SERVER_RECORDS_SAVED:
            return "Total records Saved:";
        case IDS_DATABASE_ACCESS_FAILED:
            return "Initilizing OLE";
        case IDS_DATABASE_LABEL:
            return "Database:";
        case IDS_OTHER_TRANSACTIONS:
            return "Other Transactions...........";
        case IDS_TOTAL_ROWS_SAVED:
            return "Total rows saved  :";

        // Stop.
        case IDS_ABORT_QUESTION:
            // Two line feeds and a blank stand before the question, and the blank at the end of
            // the first literal keeps "to" and "abort" apart.
            return "\nThis process can not be resumed from the current stage.\n\n Do you want to "
                   "abort the current process?";
        case IDS_STOPPED_BY_USER:
            return "\n\nCurrent process stopped by user.";
        case IDS_STOPPED_BY_USER_ON:
            // A prefix that ends in a blank for what is appended, unlike the text above it, which
            // is a complete message with leading line feeds.
            return "Process stopped by user on ";

        // Tree search.
        case IDS_FIND:
            return "Find";
        case IDS_SEARCH_NO_MATCH:
            return "\n\nSearch completed. No matching record found.";
        case IDS_FIND_RESET:
            return "Find";
        case IDS_SEARCH_NO_MORE_MATCHES:
            return "\n\nSearch completed. No more matching record found.";
        case IDS_FIND_NEXT:
            return "Find Next";

        // Updater.
        case IDS_DOWNLOAD_COMPLETED:
            return "\n\nDownload completed.";
        case IDS_ALREADY_UPDATED:
            return "\nApplication has all latest updates.";
        case IDS_ALREADY_UPDATED_CLICK_CANCEL:
            return "Application has all latest updates. Click 'Cancel' to close the window.";
        case IDS_SERVER_UNREACHABLE:
            return "\nConnection to server could not be established. Please try later.";
        case IDS_UPDATE_WIZARD:
            return "Update Wizard";
        case IDS_UPDATES_DOWNLOADED:
            return "Updates downloaded successfully.";
        case IDS_DOWNLOADING_UNDER_PROCESS:
            return "Downloading under process...";
        case IDS_TIME_ELAPSED:
            return "Time elapsed:";
        case IDS_PLEASE_WAIT:
            return "Please wait process will take few seconds or minutes.";
        case IDS_DOWNLOADING_FILES:
            return "Downloading files...";
        case IDS_NEW_UPDATE:
            return "A new update";
        case IDS_PRODUCT_KEY_FALLBACK:
            // Each doubled backslash is a single one in the text. The path names no root key, so
            // whoever opens it has to supply one. WOW6432Node is where 64-bit Windows keeps the
            // software keys of 32-bit programs.
            return "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel";
        case IDS_PRODUCT_KEY:
            return "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel";
        case IDS_CLICK_FINISH:
            return "Click finish button to install the downloaded updates.";
    }
    // Reached when no case matches, as the switch has no default. A new text needs both an
    // enumerator and a case: since id is unsigned, compilers do not warn about an enumerator left
    // without a case, and its number would end here. The result is still a valid pointer, never
    // null.
    return "";
}

}  // namespace resources
