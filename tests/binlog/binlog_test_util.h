// Shared pieces of the binary-log tests: an engine wired to a recording main
// window with its own work folder, the real logs the tests read, and a parser
// of the independent reading (FILE.decoded.txt, or mariadb-binlog run now)
// that the scans and decoded rows are compared with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "job_fakes.h"

namespace binlog_test {

namespace fs = std::filesystem;

// An engine of its own, with a recording frame link and a fresh work folder
// that is removed afterwards. Tree announcements are copied as they arrive.
struct TestEngine {
    TestEngine();
    ~TestEngine();
    AppState app;
    RecordingFrameLink frame{app};
    std::unique_ptr<CLogEngine> engine;
    fs::path workFolder;
    struct Announced {
        std::string database, table;
        std::vector<std::string> columnNames;
        std::uint8_t listedFlag = 0;
    };
    std::vector<Announced> announced;
    std::vector<std::string> LogLines() const { return frame.LogLines(); }
    int Failures() const { return app.failureCount.load(); }
};

// A scratch folder removed at the end of the test.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    fs::path path;
};

fs::path DebianTestData();  // /usr/share/mysql/mysql-test
fs::path FixturesDir();     // ../shared/fixtures

// The genuine logs the suites check, each with where its reading comes from.
struct RealLog {
    std::string name;
    fs::path path;
    bool rowBased = false;  // holds version-2 rows events to compare
};
std::vector<RealLog> RealLogs();

// --- the independent reading -------------------------------------------------

struct ReadingValue {
    int column = 0;    // @N, from 1
    std::string text;  // as printed, without the trailing comment
    std::string type;  // the comment's type word (INT, VARSTRING, ...)
};
struct ReadingRow {
    std::string database, table;       // from its INSERT/UPDATE/DELETE line
    std::vector<ReadingValue> before;  // WHERE
    std::vector<ReadingValue> after;   // SET
};
struct ReadingEvent {
    std::uint64_t position = 0;
    std::string header;           // the event's kind word: Query, Table_map, Write_rows ...
    std::string database, table;  // rows events: from their INSERT/UPDATE/DELETE lines
    std::string kind;             // INSERT, UPDATE, DELETE for rows events
    // The reading prints the rows of one statement's rows events together,
    // after the last of them: they are kept with that one, and every event of
    // the statement carries the same group number.
    int group = 0;
    std::vector<ReadingRow> rows;
    std::string defaultDatabase;  // query events
    std::string statement;        // query events: the statement itself
};
struct Reading {
    std::vector<ReadingEvent> events;
    std::uint64_t lastPosition = 0;  // the last "# at" the reading reached
    bool stoppedEarly = false;       // it reported an error and stopped
};

// The reading of `log`: FILE.decoded.txt (or .gz) beside it, else mariadb-binlog
// run now. False when neither is available.
bool LoadReading(const fs::path& log, Reading& out);
Reading ParseReading(const std::string& text);

// Whether a value this program shows matches the reading's, allowing only for
// the reading's own layout (quoting, dates with ":", TIMESTAMP as seconds, ENUM
// and SET as numbers, BIT as b'..', FLOAT and DOUBLE rounding).
bool SameValue(const ReadingValue& reading, const std::string& shown, std::string& why);

std::string ReadFile(const fs::path& path);

// Scans `log` alone, decodes every rows event of a user table the reading
// shows through the road a table listing takes (scan, definition file,
// reload, decoder, row builders) and checks each value against the reading.
// Returns the number of values compared.
int CompareRowsWithReading(const fs::path& log, const Reading& reading);

}  // namespace binlog_test
