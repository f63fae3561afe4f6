/*
 * Checks the row values that the engine decodes from binary logs against a text reading of the
 * same logs by mariadb-binlog. LoadReading fetches that text and ParseReading turns it into events
 * and rows. CompareRowsWithReading then scans the log with a TestEngine, has DecodeTable decode
 * each table once, and pairs the two sides row by row, with SameValue bridging their different
 * spellings. The engine keeps its results in shared members, so they are cleared before each
 * decode and copied out before the next. The settings must be in place before the scan, and the
 * scan must run before any table is decoded.
 */
#include "binlog_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include <stdlib.h>

#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "output/output_rows.h"
#include "platform/text.h"

namespace binlog_test {

namespace {

// Event times are shown in local time: the suites pin the zone so that their
// expected texts hold on every machine.
const bool kZonePinned = [] {
    // The last argument replaces a zone already set in the environment, and tzset makes the C
    // library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

// A sequence is four characters long, so "\x41" becomes the byte 'A': the branch moves on by 3 and
// the loop by 1. A backslash too close to the end for two digits is copied as it is.
std::string Unescape(const std::string& quoted) {
    // The reading writes bytes it cannot show as \xNN.
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 3 < quoted.size() + 0 && quoted[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(quoted[i]);
        }
    }
    return out;
}

// Returns the standard output as raw bytes, zero bytes included. The exit status is dropped, so a
// caller notices a command that could not start or wrote nothing only by the empty text.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 65536> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// The single quotes keep blanks in the path inside one shell argument.
std::string Gunzip(const fs::path& path) {
    return RunCommand("gzip -dc '" + path.string() + "'");
}

// `db`.`t` of an INSERT INTO / UPDATE / DELETE FROM line of the reading.
void TakeNames(const std::string& line, std::string& db, std::string& table) {
    // With "`a`.`bc`" the finds give a = 0, b = 2 and c = 7, so db is "a" and table is the 7 - 2 -
    // 3 = 2 characters from position 5, "bc". When the last backtick is only the one that opens
    // the table name, or a part is missing, both outputs keep what they held.
    const std::size_t a = line.find('`');
    const std::size_t b = line.find("`.`", a + 1);
    const std::size_t c = line.rfind('`');
    if (a == std::string::npos || b == std::string::npos || c <= b + 2) return;
    db = line.substr(a + 1, b - a - 1);
    table = line.substr(b + 3, c - b - 3);
}

// The whole text has to be a number: an empty text leaves end at the start, and "12x" leaves it on
// the x, and both give false.
bool ParseNumber(const std::string& text, long double& out) {
    char* end = nullptr;
    out = std::strtold(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

// Takes off one outer pair only. The size test keeps a lone quote from being counted as both the
// opening and the closing one.
std::string StripQuotes(const std::string& s) {
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

TempFolder::TempFolder() {
    std::random_device rd;
    // Two random numbers in the name keep test processes that run side by side out of each other's
    // folders.
    path = fs::temp_directory_path() /
           ("quandrel-binlog-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
}
TempFolder::~TempFolder() {
    // The error_code form is used because an exception must not leave a destructor; a folder that
    // cannot be removed is left behind.
    std::error_code ec;
    fs::remove_all(path, ec);
}

TestEngine::TestEngine() {
    (void)kZonePinned;
    engine = std::make_unique<CLogEngine>(app);
    engine->m_mainWindow = &frame;
    std::random_device rd;
    workFolder = fs::temp_directory_path() /
                 ("quandrel-binlog-work-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(workFolder);
    engine->m_workFolder = workFolder;
    // Each UWM_FILL_TREE appends a copy of the table list as it stands at that moment. Copies are
    // needed because app.binaryTables changes later; DecodeTable, for one, clears it. The handler
    // captures this, so the object must stay where it was built.
    frame.onSend = [this](unsigned message) {
        if (message != UWM_FILL_TREE) return;
        for (const auto& info : app.binaryTables) {
            Announced a;
            a.database = info->databaseName;
            a.table = info->tableName;
            a.listedFlag = info->listedFlag;
            for (const BinColumnInfo* c : info->columns) a.columnNames.push_back(c->name);
            announced.push_back(std::move(a));
        }
    };
}

TestEngine::~TestEngine() {
    // The engine goes first, while the app and frame it was given still exist and before its work
    // folder is deleted.
    engine.reset();
    std::error_code ec;
    fs::remove_all(workFolder, ec);
}

fs::path DebianTestData() {
    return "/usr/share/mysql/mysql-test";
}
fs::path FixturesDir() {
    return fs::path(QUANDREL_FIXTURES_DIR);
}

// Collects the logs found on this machine: first those of the installed server test data in the
// order listed, then the fixtures by path. The first text of each entry is a label that does not
// depend on where the folders lie.
std::vector<RealLog> RealLogs() {
    std::vector<RealLog> logs;
    const fs::path d = DebianTestData();
    const char* debian[] = {
        "std_data/mdev35643_mysql_80_binlog.000001",
        "suite/binlog/std_data/ver_trunk_row_v2.001",
        "std_data/rpl/mysql-5.7.11-stm-temporal-round-binlog.000001",
        "std_data/rpl/mysql-8.0.13-stm-temporal-round-binlog.000001",
        "std_data/bug11747416_32228_binlog.000001",
        "suite/binlog/std_data/binlog_old_version_4_1.000001",
        "suite/binlog/std_data/ver_5_1_23.001",
        "suite/binlog/std_data/update-partial-row.binlog",
        "std_data/binlog_transaction.000001",
        "std_data/bug16266.000001",
        "std_data/bug33029-slave-relay-bin.000001",
        "std_data/binlog_savepoint.000001",
        "std_data/corrupt-relay-bin.000624",
        "std_data/rpl/master-bin-seq_10.3.36.000001",
        "std_data/mdev6020-mysql-bin.000001",
    };
    for (const char* name : debian) {
        const fs::path p = d / name;
        // A log that is not installed is left out, so the list is shorter on such a machine and
        // callers must not count on a fixed size.
        if (fs::exists(p)) logs.push_back({std::string("debian/") + name, p});
    }
    std::error_code ec;
    std::vector<fs::path> fixtures;
    // With ec given, a missing fixtures folder yields an empty walk instead of an exception.
    for (const auto& entry : fs::recursive_directory_iterator(FixturesDir() / "binlog", ec)) {
        const fs::path p = entry.path();
        const std::string ext = p.extension().string();
        // Accepts a dot and exactly six digits, 7 characters in all: "x.000001" passes, while its
        // stored reading "x.000001.decoded.txt" has the extension ".txt" and is passed over.
        if (!entry.is_regular_file() || ext.size() != 7 || ext[0] != '.' ||
            ext.find_first_not_of("0123456789", 1) != std::string::npos)
            continue;
        fixtures.push_back(p);
    }
    // A directory walk has no defined order; sorting keeps the list the same from run to run.
    std::sort(fixtures.begin(), fixtures.end());
    for (const auto& p : fixtures)
        logs.push_back(
            {"fixtures/" + p.parent_path().filename().string() + "/" + p.filename().string(), p});
    return logs;
}

// Binary mode keeps the offsets in the string equal to those in the file, which
// CompareRowsWithReading needs to index by event position. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Works line by line with state carried between lines: "# at" gives a position, a header line
// opens an event, "### " lines fill rows, and other lines are gathered as statement text while a
// Query event is open. The tests run in that order and each handled line ends its turn with
// continue.
Reading ParseReading(const std::string& text) {
    Reading reading;
    std::istringstream in(text);
    std::string line;
    std::vector<std::uint64_t> positions;  // "# at" lines not yet matched with a header
    // A later Table_map with the same number replaces the names, so a rows event gets the names
    // announced most recently before it.
    std::map<std::uint64_t, std::pair<std::string, std::string>> tableIds;
    ReadingEvent* current = nullptr;
    // The largest size_t stands for no rows event yet; it is never below events.size(), so "### "
    // lines that come too early are skipped.
    std::size_t lastRows = static_cast<std::size_t>(-1);
    ReadingRow* row = nullptr;
    bool inWhere = false;
    bool previousWasRows = false;
    int group = 0;
    std::string defaultDatabase;
    std::string pending;  // statement text being collected
    bool collecting = false;
    while (std::getline(in, line)) {
        if (line.rfind("# at ", 0) == 0) {
            const std::uint64_t at = std::stoull(line.substr(5));
            // Several "# at" lines may come before their headers, so positions wait in a queue and
            // are handed out first in, first out.
            positions.push_back(at);
            reading.lastPosition = at;
            collecting = false;
            continue;
        }
        // Reading goes on after an error line, but the result is marked as cut short. An offset
        // named in the message replaces the position of the last "# at" line.
        if (line.rfind("ERROR:", 0) == 0) {
            reading.stoppedEarly = true;
            const std::size_t at = line.find("at offset ");
            if (at != std::string::npos) reading.lastPosition = std::stoull(line.substr(at + 10));
            continue;
        }
        if (line.size() > 1 && line[0] == '#' && line[1] >= '0' && line[1] <= '9' &&
            line.find("server id") != std::string::npos) {
            const std::size_t tab = line.find('\t');
            const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
            // The kind is the first word after the tab: "Write_rows: table id 31 flags" gives
            // "Write_rows". Text without any of the three separators is taken whole.
            const std::string kind = rest.substr(0, rest.find_first_of(":\t "));
            reading.events.push_back({});
            // push_back may move the events, so current is taken again for each header.
            current = &reading.events.back();
            if (!positions.empty()) {
                current->position = positions.front();
                positions.erase(positions.begin());
            }
            current->header = kind;
            current->defaultDatabase = defaultDatabase;
            collecting = kind == "Query";
            pending.clear();
            const bool rowsEvent = kind == "Write_rows" || kind == "Update_rows" ||
                                   kind == "Delete_rows" || kind == "Write_rows_v1" ||
                                   kind == "Update_rows_v1" || kind == "Delete_rows_v1";
            if (kind == "Table_map") {
                std::string db, table;
                TakeNames(rest, db, table);
                const std::size_t number = rest.rfind("number ");
                if (number != std::string::npos)
                    tableIds[std::stoull(rest.substr(number + 7))] = {db, table};
            } else if (rowsEvent) {
                // Rows events that follow one another directly share a group, and any other header
                // ends it. Table_map, Write_rows, Write_rows, Table_map, Write_rows gives the
                // groups 1, 1 and 2.
                if (!previousWasRows) ++group;
                current->group = group;
                current->kind = kind.rfind("Write", 0) == 0    ? "INSERT"
                                : kind.rfind("Update", 0) == 0 ? "UPDATE"
                                                               : "DELETE";
                const std::size_t id = rest.find("table id ");
                if (id != std::string::npos) {
                    const auto found = tableIds.find(std::stoull(rest.substr(id + 9)));
                    if (found != tableIds.end()) {
                        current->database = found->second.first;
                        current->table = found->second.second;
                    }
                }
                // Row lines go to the latest rows event, so when the headers of a group stand
                // together before the rows, its last event holds the rows of them all.
                // CompareRowsWithReading relies on this when it takes rows from events.back().
                lastRows = reading.events.size() - 1;
            }
            previousWasRows = rowsEvent;
            // row points into an event's vector, which the next header may move, so it is dropped
            // here and set again by the next row line.
            row = nullptr;
            continue;
        }
        if (line.rfind("### ", 0) == 0) {
            if (lastRows >= reading.events.size()) continue;
            ReadingEvent& target = reading.events[lastRows];
            if (line.rfind("### INSERT INTO ", 0) == 0 || line.rfind("### UPDATE ", 0) == 0 ||
                line.rfind("### DELETE FROM ", 0) == 0) {
                target.rows.push_back({});
                row = &target.rows.back();
                TakeNames(line, row->database, row->table);
                inWhere = false;
            } else if (line == "### WHERE") {
                // Values under WHERE are the row before the change and those under SET the row
                // after it. An UPDATE has both parts, an INSERT only SET and a DELETE only WHERE.
                inWhere = true;
            } else if (line == "### SET") {
                inWhere = false;
            } else if (row != nullptr && line.rfind("###   @", 0) == 0) {
                const std::size_t eq = line.find('=');
                const std::size_t comment = line.rfind(" /* ");
                ReadingValue v;
                v.column = std::stoi(line.substr(7, eq - 7));
                std::string value = line.substr(eq + 1, comment - eq - 1);
                while (!value.empty() && value.back() == ' ') value.pop_back();
                v.text = value;
                const std::string rest = line.substr(comment + 4);
                v.type = rest.substr(0, rest.find_first_of("( "));
                (inWhere ? row->before : row->after).push_back(v);
            }
            continue;
        }
        if (current != nullptr && collecting) {
            pending += (pending.empty() ? "" : "\n") + line;
            // A statement may span lines and is complete only when the text so far ends with the
            // six characters of the delimiter; the same characters further inside do not end it.
            const std::size_t end = pending.rfind("/*!*/;");
            if (end != std::string::npos && end + 6 == pending.size()) {
                std::string command = pending.substr(0, end);
                pending.clear();
                // The database named here counts for this event and is kept for later headers,
                // since a reading need not repeat it before each statement.
                if (command.rfind("use `", 0) == 0) {
                    defaultDatabase = command.substr(5, command.rfind('`') - 5);
                    current->defaultDatabase = defaultDatabase;
                } else if (command.rfind("SET ", 0) != 0 && command.rfind("/*!", 0) != 0) {
                    while (!command.empty() && command.back() == '\n') command.pop_back();
                    current->statement = command;
                }
            }
        }
    }
    return reading;
}

// Tries a stored reading first, then a compressed one, then the tool itself, so logs with a stored
// reading need no tool installed. Returns false and leaves out as it was when no source gives any
// text.
bool LoadReading(const fs::path& log, Reading& out) {
    fs::path decoded = log;
    decoded += ".decoded.txt";
    std::string text;
    if (fs::exists(decoded)) {
        text = ReadFile(decoded);
    } else if (fs::exists(fs::path(decoded.string() + ".gz"))) {
        text = Gunzip(decoded.string() + ".gz");
    } else if (std::system("command -v mariadb-binlog > /dev/null 2>&1") == 0) {
        // The files it writes for LOAD DATA events go to a folder of their own.
        std::string scratch = (fs::temp_directory_path() / "quandrel-binlog-load-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // buffer, and scratch holds the real folder name afterwards.
        if (mkdtemp(scratch.data()) == nullptr) return false;
        // Error output is joined to the text so that ParseReading can see the "ERROR:" lines, and
        // -vv adds the type comments from which it takes each column's type.
        text = RunCommand("mariadb-binlog --local-load='" + scratch +
                          "' --base64-output=decode-rows -vv '" + log.string() + "' 2>&1");
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    if (text.empty()) return false;
    out = ParseReading(text);
    return true;
}

// Chooses the rule by the reading's type, because the two sides spell the same value differently.
// why is filled in before the comparison, so it is set on a match as well.
bool SameValue(const ReadingValue& r, const std::string& shown, std::string& why) {
    why = "reading " + r.text + " (" + r.type + ") vs shown " + shown;
    if (r.text == "NULL") return shown == "NULL";
    const std::string& t = r.type;
    if (t == "TIMESTAMP") {
        // The reading gives seconds since 1970; this program a UTC date.
        const std::string s = StripQuotes(shown);
        // The zero date is no real moment and cannot go through timegm; it matches only a reading
        // of 0 seconds.
        if (s == "0000-00-00 00:00:00") return std::strtoull(r.text.c_str(), nullptr, 10) == 0;
        std::tm tm{};
        if (sscanf(s.c_str(), "%d-%d-%d  %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                   &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
            return false;
        // struct tm counts years from 1900 and months from 0. Shown "1970-01-02 00:00:00.5" gives
        // 86400 seconds and matches the reading "86400.5"; the fractions are compared as text, so
        // ".5" and ".50" differ.
        tm.tm_year -= 1900;
        tm.tm_mon -= 1;
        const std::string seconds = r.text.substr(0, r.text.find('.'));
        const std::string fraction =
            r.text.find('.') == std::string::npos ? "" : r.text.substr(r.text.find('.'));
        const std::string shownFraction =
            s.find('.') == std::string::npos ? "" : s.substr(s.find('.'));
        return static_cast<long long>(timegm(&tm)) == std::atoll(seconds.c_str()) &&
               fraction == shownFraction;
    }
    if (t == "FLOAT" || t == "DOUBLE") {
        long double a = 0, b = 0;
        if (!ParseNumber(r.text, a) || !ParseNumber(shown, b)) return false;
        // Both sides are narrowed to float, so "0.1" and "0.100000001" match: they are two
        // spellings of one stored float. Doubles get a relative tolerance of 1e-15 instead.
        if (t == "FLOAT") return static_cast<float>(a) == static_cast<float>(b);
        return a == b ||
               std::fabs(static_cast<double>(a - b)) <= 1e-15 * std::fabs(static_cast<double>(a));
    }
    if (t == "BIT" || (t == "SET" && r.text.rfind("b'", 0) == 0)) {
        // b'0101' in the reading. A SET whose members are not known is shown
        // by its stored number.
        unsigned long long v = 0;
        // Builds the number from the highest bit down: b'101' goes through 1 and 2 to 5. A BIT
        // column then expects FALSE for 0, TRUE for 1 and the number otherwise, while a SET
        // expects the number in every case.
        for (char c : StripQuotes(r.text.substr(r.text[0] == 'b' ? 1 : 0))) v = v * 2 + (c == '1');
        if (t == "SET") return shown == std::to_string(v);
        const std::string expected = v == 0 ? "FALSE" : v == 1 ? "TRUE" : std::to_string(v);
        return shown == expected;
    }
    if (!r.text.empty() && r.text[0] == '\'') {
        const std::string bytes = Unescape(StripQuotes(r.text));
        std::string mine = StripQuotes(shown);
        // The reading separates date parts with colons, so '2020:01:31' becomes 2020-01-31 before
        // the comparison.
        if (t == "DATE") {
            std::string d = bytes;
            for (char& c : d)
                if (c == ':') c = '-';
            // The reading pads the year to four digits; this program does not.
            while (d.size() > mine.size() && d[0] == '0') d.erase(0, 1);
            return d == mine;
        }
        if (bytes == mine) return true;
        if (platform::DisplayText(bytes) == shown) return true;
        // Binary data that is not text is shown in hexadecimal.
        if (shown.rfind("0x", 0) == 0) {
            static const char* const kDigits = "0123456789ABCDEF";
            std::string hex = "0x";
            // The bytes are taken as unsigned char so that values from 0x80 up do not become
            // negative indexes into the digit table.
            for (unsigned char b : bytes) {
                hex.push_back(kDigits[b >> 4]);
                hex.push_back(kDigits[b & 15]);
            }
            return hex == shown;
        }
        return false;
    }
    // Numbers; a negative integer also shows its unsigned reading in brackets.
    const std::string plain = r.text.substr(0, r.text.find(' '));
    if (plain == StripQuotes(shown)) return true;
    const std::size_t open = r.text.find('(');
    if (open != std::string::npos) {
        // For "-1 (255)" the part before the blank is "-1" and the part in brackets is "255";
        // either may be what is shown.
        const std::string alternative = r.text.substr(open + 1, r.text.find(')') - open - 1);
        if (alternative == shown) return true;
    }
    return false;
}

namespace {

// One decoded row as text. Which images are filled depends on the event: an INSERT leaves before
// empty, a DELETE leaves after empty, and an UPDATE fills both.
struct ShownRow {
    std::vector<std::string> before, after;
    std::string statement;
    // ENUM and SET members per column, when the table's definition has them.
    std::shared_ptr<const std::vector<std::vector<std::string>>> members;
};

// Decodes every ROW transaction of (db, table) and returns the rows per event.
std::map<std::uint64_t, std::vector<ShownRow>> DecodeTable(TestEngine& t, const std::string& db,
                                                           const std::string& table) {
    // Keyed by event position, as the caller looks events up. A table whose columns or definition
    // file cannot be read gives an empty map, which the caller then reports as a wrong number of
    // rows.
    std::map<std::uint64_t, std::vector<ShownRow>> rows;
    CLogEngine& e = *t.engine;
    // Starts from an empty list so that the table just loaded can be taken as the last entry.
    e.m_app.binaryTables.clear();
    if (!LoadBinlogTableColumns(e, db, table)) return rows;
    const std::size_t index = e.m_app.binaryTables.size() - 1;
    ReloadBinlogTables(e, index, db, table);
    DefinitionFileReader reader;
    if (!reader.Open(DefinitionFilePath(e, db, table))) return rows;
    auto members = std::make_shared<std::vector<std::vector<std::string>>>();
    for (const BinColumnInfo* c : e.m_app.binaryTables[index]->columns)
        members->push_back(c->members);
    DefinitionRecord record;
    int walked = 0;
    // The definition in force at each event: every record with columns of a
    // definition (an ALTER TABLE the scan followed) starts a version.
    std::unique_ptr<BinLogInfo> version;
    while (reader.Next(record)) {
        if (!record.columns.empty() && !ColumnsNamedByPosition(record.columns)) {
            version = MakeBinLogInfo(record);
            // A new list is made instead of changing the old one, because rows already collected
            // share the old one and must keep the members of their own time.
            members = std::make_shared<std::vector<std::vector<std::string>>>();
            for (const BinColumnInfo* c : version->columns) members->push_back(c->members);
        }
        if (record.logFormat != "ROW") continue;
        // Set again for each record: a new version frees the one before it, to which this pointer
        // may still refer. Before the first version, the table as loaded is used.
        e.m_currentBinlogTable = version ? version.get() : e.m_app.binaryTables[index].get();
        e.binlog.ClearRowResults();
        e.ClearRowImageNodes();
        std::string time;
        // Every other event through the table-map position the scan recorded, the
        // rest by walking the file to find the map.
        const std::uint64_t map = (walked++ % 2 == 0) ? record.tableMapPosition : 0;
        (void)DecodeRowsEvent(e, {record.logFilePath, record.position, -1, map}, time);
        auto& list = rows[record.position];
        std::size_t k = 0;
        for (const RowImageNode& node : e.m_rowImages) {
            ShownRow r;
            r.members = members;
            // In a node, first holds the new values for an UPDATE or INSERT but the old values for
            // a DELETE; an UPDATE keeps its old values in third.
            if (record.kind == "UPDATE") {
                r.before = node.third;
                r.after = node.first;
            } else if (record.kind == "DELETE") {
                r.before = node.first;
            } else {
                r.after = node.first;
            }
            if (k < e.binlog.m_statements.size()) r.statement = e.binlog.m_statements[k];
            ++k;
            list.push_back(std::move(r));
        }
        // The same event read as a table's walk reads it (typed cells only; an
        // insert's read straight into them): the same cells, row by row.
        std::vector<std::pair<std::vector<output::OutputCell>, std::vector<output::OutputCell>>>
            typed;
        // The cells are copied before the nodes are cleared, since the next decode is compared
        // with them. In each pair first is the row after the change and second the row before it.
        for (const RowImageNode& node : e.m_rowImages)
            typed.emplace_back(node.afterCells, node.beforeCells);
        e.binlog.ClearRowResults();
        e.ClearRowImageNodes();
        RowsEventRequest walk{record.logFilePath, record.position, -1, map};
        walk.displayTexts = false;
        walk.insertTexts = false;
        (void)DecodeRowsEvent(e, walk, time);
        const std::size_t walkRows = e.binlog.m_tableMaps ? e.binlog.m_tableMaps->walkRowCount : 0;
        EXPECT_EQ(walkRows, typed.size()) << "event at " << record.position;
        const auto same = [&](const std::vector<output::OutputCell>& a,
                              const std::vector<output::OutputCell>& b) {
            EXPECT_EQ(a.size(), b.size()) << "event at " << record.position;
            // Stops at the shorter row, so a difference in length is reported above without
            // reading past either end.
            for (std::size_t c = 0; c < a.size() && c < b.size(); ++c) {
                EXPECT_EQ(a[c].kind, b[c].kind)
                    << "event at " << record.position << ", column " << c;
                EXPECT_EQ(a[c].text, b[c].text)
                    << "event at " << record.position << ", column " << c;
            }
        };
        for (std::size_t j = 0; j < walkRows && j < typed.size(); ++j) {
            const TableMapTracker::WalkRow& w = e.binlog.m_tableMaps->walkRows[j];
            if (record.kind != "DELETE") same(w.after, typed[j].first);
            if (record.kind != "INSERT") same(w.before, typed[j].second);
        }
        // An insert read as a listing reads it: each row's INSERT written as
        // its values are read is the one made of its cells; a row is read
        // into cells instead only when a column is unnamed or a text is not
        // UTF-8.
        if (record.kind == "INSERT" && walkRows > 0) {
            output::OutputTable shape;
            shape.tableName = e.m_currentBinlogTable->tableName;
            shape.columnNames = e.binlog.m_rowColumnNames;
            output::MakeInsertHead(shape);
            const bool named =
                std::all_of(e.binlog.m_rowColumnNamed.begin(), e.binlog.m_rowColumnNamed.end(),
                            [](std::uint8_t n) { return n != 0; });
            std::vector<std::string> expected;
            std::vector<bool> written;
            for (std::size_t j = 0; j < walkRows; ++j) {
                const std::vector<output::OutputCell>& cells =
                    e.binlog.m_tableMaps->walkRows[j].after;
                // Built before the results are cleared below, because cells refers to rows held by
                // the tracker that the next decode fills again.
                expected.push_back(output::BuildRowInsert(shape, {cells}));
                written.push_back(named &&
                                  std::all_of(cells.begin(), cells.end(), [](const auto& c) {
                                      return (c.kind != output::CellKind::kText &&
                                              c.kind != output::CellKind::kTemporal) ||
                                             platform::IsValidUtf8(c.text);
                                  }));
            }
            e.binlog.ClearRowResults();
            RowsEventRequest listing = walk;
            // The request keeps a pointer to the head inside shape, so shape has to outlive the
            // decode.
            listing.statementHead = &shape.insertHead;
            listing.statementWidth = shape.columnNames.size();
            (void)DecodeRowsEvent(e, listing, time);
            const TableMapTracker& decoded = *e.binlog.m_tableMaps;
            EXPECT_TRUE(decoded.walkInserts);
            EXPECT_EQ(decoded.walkRowCount, walkRows) << "event at " << record.position;
            for (std::size_t j = 0; j < decoded.walkRowCount && j < walkRows; ++j) {
                const TableMapTracker::WalkRow& w = decoded.walkRows[j];
                EXPECT_EQ(w.statementMade, written[j]) << "event at " << record.position;
                // A row without a ready statement has one built from its cells, so both ways must
                // end in the same text.
                EXPECT_EQ(w.statementMade ? std::string(decoded.WalkStatement(w))
                                          : output::BuildRowInsert(shape, {w.after}),
                          expected[j])
                    << "event at " << record.position << ", row " << j;
            }
        }
    }
    return rows;
}

// The reading shows ENUM and SET values by number; with the members of the
// definition this program shows their text.
ReadingValue WithMembers(const ReadingValue& v, const std::vector<std::string>& members) {
    // Returns the value unchanged when there is nothing to name: no members known, another type,
    // or NULL.
    if (members.empty() || (v.type != "ENUM" && v.type != "SET") || v.text == "NULL") return v;
    // A SET may come as its bits (b'00000101') rather than as a number.
    unsigned long long n = 0;
    if (v.text.size() >= 3 && v.text[0] == 'b' && v.text[1] == '\'') {
        for (std::size_t i = 2; i < v.text.size() && v.text[i] != '\''; ++i)
            n = (n << 1) | (v.text[i] == '1' ? 1u : 0u);
    } else {
        n = std::strtoull(v.text.c_str(), nullptr, 10);
    }
    ReadingValue named = v;
    // As a quoted STRING the value takes the path in SameValue for quoted text instead of being
    // compared as a number.
    named.type = "STRING";
    std::string text;
    if (v.type == "ENUM") {
        // ENUM numbers start at 1, so 2 with the members a, b, c gives b. Zero is tested first
        // because n - 1 would wrap around; a number without a member stays a number.
        if (n == 0 || n > members.size()) return v;
        text = members[n - 1];
    } else {
        // Bit i stands for member i: 5 with the members a, b, c gives "a,c". The limit of 64
        // matches the bits of n, and a larger shift would be undefined.
        for (std::size_t i = 0; i < members.size() && i < 64; ++i)
            if ((n >> i) & 1) text += (text.empty() ? "" : ",") + members[i];
    }
    named.text = "'" + text + "'";
    return named;
}

// Goes by the columns the reading lists, so a shown column that the reading leaves out is not
// compared. The reading counts columns from 1 and shown from 0, hence the - 1 below.
void CompareImage(const std::vector<ReadingValue>& reading, const ShownRow& row,
                  const std::vector<std::string>& shown, int& values) {
    for (const ReadingValue& v : reading) {
        const auto column = static_cast<std::size_t>(v.column);
        if (column > shown.size()) {
            ADD_FAILURE() << "column @" << v.column << " of " << shown.size();
            return;
        }
        const bool named = row.members && column <= row.members->size();
        const ReadingValue expected = named ? WithMembers(v, (*row.members)[column - 1]) : v;
        std::string why;
        EXPECT_TRUE(SameValue(expected, shown[column - 1], why))
            << "column @" << v.column << ": " << why;
        // Counts values compared, matching or not, so that a caller can tell a run that compared
        // nothing from one that passed.
        ++values;
    }
}

}  // namespace

int CompareRowsWithReading(const fs::path& log, const Reading& reading) {
    int values = 0;
    const std::string bytes = ReadFile(log);
    // Groups of rows events, per table.
    std::map<int, std::vector<const ReadingEvent*>> groups;
    for (const ReadingEvent& e : reading.events) {
        if (e.kind.empty() || e.position + 4 >= bytes.size()) continue;
        // The type code is the fifth byte of an event header, after the four-byte timestamp, so an
        // event at 256 has it at 260. The test above keeps this index inside the file.
        const auto type = static_cast<std::uint8_t>(bytes[e.position + 4]);
        if (!IsRowsEvent(type)) continue;
        if (platform::CompareNoCase(e.database, "mysql") == 0) continue;
        groups[e.group].push_back(&e);
    }
    if (groups.empty()) return 0;
    TestEngine t;
    t.app.saveSettings.saveTarget = 1;  // values as saved into a server, no placeholders
    ScanBinaryLogs(*t.engine, log);
    std::map<std::pair<std::string, std::string>, std::map<std::uint64_t, std::vector<ShownRow>>>
        decoded;
    for (const auto& [group, events] : groups) {
        // A statement may change rows of several tables; each is compared
        // with the reading's rows of that table.
        std::set<std::pair<std::string, std::string>> tables;
        for (const ReadingEvent* e : events) tables.insert({e->database, e->table});
        const ReadingEvent& last = *events.back();
        for (const auto& key : tables) {
            // Decoding a table covers its events in the whole log, so the result is kept for later
            // groups of the same table.
            if (!decoded.count(key)) decoded[key] = DecodeTable(t, key.first, key.second);
            std::vector<ShownRow> mine;
            std::vector<std::string> kinds;
            for (const ReadingEvent* e : events) {
                if (std::make_pair(e->database, e->table) != key) continue;
                const auto& rows = decoded[key][e->position];
                mine.insert(mine.end(), rows.begin(), rows.end());
                // Repeats the event's kind for each of its rows, keeping kinds in step with mine,
                // as one group may mix events of different kinds.
                kinds.insert(kinds.end(), rows.size(), e->kind);
            }
            std::vector<const ReadingRow*> theirs;
            for (const ReadingRow& r : last.rows)
                if (r.database == key.first && r.table == key.second) theirs.push_back(&r);
            SCOPED_TRACE("rows event group at " + std::to_string(events.front()->position) +
                         " of " + key.first + "." + key.second);
            EXPECT_EQ(mine.size(), theirs.size());
            // Rows are paired by their order alone, so with unequal counts the pairs would be
            // meaningless; the mismatch is reported and the next table goes on.
            if (mine.size() != theirs.size()) continue;
            for (std::size_t r = 0; r < mine.size(); ++r) {
                SCOPED_TRACE("row " + std::to_string(r) + ": " + mine[r].statement);
                if (kinds[r] != "INSERT")
                    CompareImage(theirs[r]->before, mine[r], mine[r].before, values);
                if (kinds[r] != "DELETE")
                    CompareImage(theirs[r]->after, mine[r], mine[r].after, values);
            }
        }
    }
    // Checked last so that it covers the scan and all the decodes above; the engine's log lines
    // are printed when it fails.
    EXPECT_EQ(t.Failures(), 0) << ::testing::PrintToString(t.LogLines());
    return values;
}

}  // namespace binlog_test
