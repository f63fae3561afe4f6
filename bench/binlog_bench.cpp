// Benchmark of the binary-log analysis.
//
// "generate" writes a large binary log by repeating the events of a genuine
// MySQL log (row and statement events, CRC32): every repetition renames the
// databases (so the log holds many tables), and every event gets its true
// position and a fresh checksum, so the result is a log a server could have
// written. "run" first scans a quarter, a half and the whole of it, each as a
// process of its own ("scan-alone"), against `cat` of the same bytes, and prints the
// medians of alternating rounds: wall and processor time of both, the ratios,
// and the scan's peak memory. It then lists the table with the most rows
// events and prints rows per second, next to `mariadb-binlog
// --base64-output=decode-rows -v` on the same file when that is installed;
// and the same for the listed events of one row and of many rows apart, each
// kind copied into a log of its own for the reference decoder; and last the
// rows per processor second of the tables' whole walks (what the listing and
// the saves run), next to the reference decoder's on the whole log. "scan"
// scans a log once in its own process (for profilers too) and prints its
// time, peak memory and the size of the definition files it wrote;
// "scan-alone" the same without the sizes, its memory left to the process's
// end.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#include <algorithm>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "binlog/binlog_events.h"
#include "binlog/binlog_file.h"
#include "binlog/binlog_scan.h"
#include "binlog/definition_file.h"
#include "binlog/rows_decode.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "output/output_jobs.h"
#include "output/output_rows.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::CountingFrame;
using bench::ScanFigures;
using bench::Seconds;
using bench::ShellQuote;
using bench::TimeCommand;

namespace {

void PutLE(std::string& s, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// --- generate --------------------------------------------------------------------

// The events to repeat: everything after the description but the events that
// belong to a file's start or end.
std::vector<std::string> SourceEvents(const fs::path& source, std::string& head) {
    std::ifstream in(source, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> events;
    std::size_t at = 4;
    bool first = true;
    while (at + 19 <= bytes.size()) {
        const std::uint32_t size =
            static_cast<std::uint8_t>(bytes[at + 9]) |
            static_cast<std::uint8_t>(bytes[at + 10]) << 8 |
            static_cast<std::uint8_t>(bytes[at + 11]) << 16 |
            static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 12])) << 24;
        if (size < 19 || at + size > bytes.size()) break;
        const auto type = static_cast<std::uint8_t>(bytes[at + 4]);
        std::string event = bytes.substr(at, size);
        if (first) {
            head = bytes.substr(0, at) + event;
            first = false;
        } else if (type != kStopEvent && type != kRotateEvent && type != 35 /* PREVIOUS_GTIDS */) {
            events.push_back(event);
        }
        at += size;
    }
    return events;
}

// The event with its database name (query and table-map events) made `db`.
std::string Renamed(const std::string& event, const std::string& from, const std::string& to) {
    const auto type = static_cast<std::uint8_t>(event[4]);
    std::size_t lengthAt = 0;
    if (type == kQueryEvent)
        lengthAt = 19 + 8;
    else if (type == kTableMapEvent)
        lengthAt = 19 + 8;
    else
        return event;
    const std::size_t n = static_cast<std::uint8_t>(event[lengthAt]);
    std::size_t nameAt = lengthAt + 1;
    if (type == kQueryEvent) {
        const std::size_t status = static_cast<std::uint8_t>(event[19 + 11]) |
                                   static_cast<std::uint8_t>(event[19 + 12]) << 8;
        nameAt = 19 + 13 + status;
    }
    if (nameAt + n > event.size() || event.compare(nameAt, n, from) != 0) return event;
    std::string out = event.substr(0, nameAt) + to + event.substr(nameAt + n);
    out[lengthAt] = static_cast<char>(to.size());
    return out;
}

// `sources` names one log or several joined by commas: the events of each
// follow one another in every repetition, and the file's start is the first's.
int Generate(const fs::path& out, std::uint64_t megabytes, const std::string& sources,
             const std::string& database) {
    std::string head;
    std::vector<std::string> events;
    for (std::size_t at = 0; at <= sources.size();) {
        std::size_t end = sources.find(',', at);
        if (end == std::string::npos) end = sources.size();
        const fs::path source = sources.substr(at, end - at);
        std::string sourceHead;
        auto more = SourceEvents(source, sourceHead);
        if (more.empty() || sourceHead.size() < 4 + 19) {
            std::fprintf(stderr, "no events in %s\n", source.c_str());
            return 1;
        }
        if (head.empty()) head = std::move(sourceHead);
        events.insert(events.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
        at = end + 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::uint64_t position = head.size();
    const std::uint64_t target = megabytes * 1024 * 1024;
    std::uint64_t round = 0;
    while (position < target) {
        const std::string db = database + "_" + std::to_string(round % 64);
        for (const std::string& original : events) {
            std::string e = Renamed(original, database, db);
            PutLE(e, 9, e.size(), 4);
            PutLE(e, 13, position + e.size(), 4);
            const std::uint32_t crc = Crc32(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(e.data()), e.size() - 4));
            PutLE(e, e.size() - 4, crc, 4);
            file.write(e.data(), static_cast<std::streamsize>(e.size()));
            position += e.size();
        }
        ++round;
    }
    std::printf("wrote %s: %.1f MiB, %llu repetitions of %zu events of %s\n", out.c_str(),
                static_cast<double>(position) / 1048576.0, static_cast<unsigned long long>(round),
                events.size(), sources.c_str());
    return file ? 0 : 1;
}

// --- the scan against cat ---------------------------------------------------------

// What one process cost from its start to its end.
struct ProcessFigures {
    double seconds = -1;    // -1: the process failed
    double cpuSeconds = 0;  // user and system time
    long peakKiB = 0;
};

// Runs `args` (no shell) with its output thrown away, and waits for it. A
// child's peak memory counts the memory of the process it was started from
// (the kernel keeps the larger of the two across the exec), so the command
// runs under /usr/bin/time, a small process, which writes the command's own
// peak to a file; without it the peak is not known (0).
// With `cpu` (0 and up), the command runs on that processor alone.
ProcessFigures RunProcess(const std::vector<std::string>& args, int cpu = -1) {
    static const bool timeTool = access("/usr/bin/time", X_OK) == 0;
    const std::string peakFile =
        (fs::temp_directory_path() / ("quandrel-binlog-bench-peak-" + std::to_string(getpid())))
            .string();
    std::vector<std::string> full;
    if (timeTool) full = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const std::string& a : full) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ProcessFigures f;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child takes the processors of the thread that starts it.
    cpu_set_t before;
    bool pinned = false;
    if (cpu >= 0 && sched_getaffinity(0, sizeof before, &before) == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    const auto a = Clock::now();
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    if (pinned) (void)sched_setaffinity(0, sizeof before, &before);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return f;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "  (\"%s\" failed)\n", args.front().c_str());
        return f;
    }
    f.seconds = Seconds(a, Clock::now());
    f.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (timeTool) {
        std::ifstream peak(peakFile);
        if (!(peak >> f.peakKiB)) f.peakKiB = 0;
        std::error_code ec;
        fs::remove(peakFile, ec);
    }
    return f;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The log's events up to about `fraction` of it, cut at an event's end, copied
// to `out`.
bool WriteLogPart(const fs::path& path, double fraction, const fs::path& out) {
    std::error_code ec;
    const double size = static_cast<double>(fs::file_size(path, ec));
    BinlogFileReader reader;
    std::string error;
    std::uint64_t cut = 0;
    if (!reader.Open(path, error)) return false;
    while (reader.Next() == BinlogFileReader::Step::kEvent &&
           static_cast<double>(reader.EventStart()) < size * fraction)
        cut = reader.EventStart() + reader.Header().eventSize;
    std::ifstream in(path, std::ios::binary);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(1 << 20);
    std::uint64_t left = cut;
    while (left > 0 && in) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
        in.read(buffer.data(), n);
        file.write(buffer.data(), in.gcount());
        left -= static_cast<std::uint64_t>(in.gcount());
    }
    return left == 0 && static_cast<bool>(file);
}

// The scan of a quarter, a half and the whole of the log, each a whole process
// ("binlog_bench scan-alone"), against `cat` of the same bytes to /dev/null:
// rounds of the two run one after the other, in turns which goes first, the page
// cache warm, and the medians printed. The processor-time ratio holds on a
// loaded machine, where the scan's threads wait for processors and its wall
// time suffers; the peak memory shows whether the scan's memory grows with the
// log. `other`, another build of this program, is timed in the same rounds,
// for figures before and after a change side by side.
void ScanAgainstCat(const fs::path& path, int rounds, const std::string& other = {}) {
    std::error_code ec;
    // Outside the work folder: the scan refuses a work folder inside the
    // folder of the logs it reads.
    const fs::path parts =
        fs::temp_directory_path() / ("quandrel-binlog-bench-parts-" + std::to_string(getpid()));
    fs::create_directories(parts, ec);
    std::vector<std::string> scanners = {fs::read_symlink("/proc/self/exe", ec).string()};
    if (!other.empty()) scanners.push_back(other);
    std::printf(
        "binary-log scan against cat, whole processes, page cache warm, medians of %d "
        "alternating rounds:\n",
        rounds);
    std::printf("  %-6s %9s %9s %9s %9s %9s %8s %8s %9s %11s\n", "part", "MB", "cat s", "cat cpu",
                "scan s", "scan cpu", "MB/s", "speed", "cpu ratio", "peak MiB");
    const struct {
        const char* name;
        double fraction;
    } kParts[] = {{"1/4", 0.25}, {"1/2", 0.5}, {"whole", 1.0}};
    for (const auto& part : kParts) {
        // Every size, the whole log too, is read from a copy just written the
        // same way: the page cache keeps a file just written in larger pieces
        // than one that has sat in it a while, and cat of the two differs
        // about threefold, so the sizes are only alike when all are copies.
        // The copy is made before the rounds, outside their timing.
        const fs::path file = parts / (std::string(part.fraction < 0.3   ? "quarter"
                                                   : part.fraction < 0.6 ? "half"
                                                                         : "whole") +
                                       ".000001");
        if (!WriteLogPart(path, part.fraction, file)) {
            std::printf("  %-6s could not be copied from the log\n", part.name);
            continue;
        }
        const double mb = static_cast<double>(fs::file_size(file, ec)) / 1e6;
        // The commands of a round: cat first, then each scanner.
        std::vector<std::vector<std::string>> commands = {{"cat", file.string()}};
        for (const std::string& scanner : scanners)
            commands.push_back({scanner, "scan-alone", file.string()});
        (void)RunProcess(commands.front());  // warm
        std::vector<std::vector<double>> seconds(commands.size()), cpu(commands.size());
        std::vector<long> peak(commands.size(), 0);
        bool failed = false;
        for (int i = 0; i < rounds && !failed; ++i) {
            for (std::size_t k = 0; k < commands.size() && !failed; ++k) {
                const std::size_t which = (k + static_cast<std::size_t>(i)) % commands.size();
                const ProcessFigures f = RunProcess(commands[which]);
                failed = f.seconds < 0;
                seconds[which].push_back(f.seconds);
                cpu[which].push_back(f.cpuSeconds);
                peak[which] = std::max(peak[which], f.peakKiB);
            }
        }
        if (failed) {
            std::printf("  %-6s cat or the scan failed\n", part.name);
            fs::remove(file, ec);
            continue;
        }
        const double cs = Median(seconds[0]), cc = Median(cpu[0]);
        for (std::size_t k = 1; k < commands.size(); ++k) {
            const double ss = Median(seconds[k]), sc = Median(cpu[k]);
            const std::string name = std::string(part.name) + (k == 1 ? "" : " (other)");
            std::printf("  %-6s %9.1f %9.3f %9.3f %9.3f %9.3f %8.0f %7.2fx %8.2fx %11.1f\n",
                        name.c_str(), mb, cs, cc, ss, sc, mb / ss, cs / ss, sc / cc,
                        static_cast<double>(peak[k]) / 1024.0);
        }
        fs::remove(file, ec);
    }
    fs::remove_all(parts, ec);
}

// "scan-alone", the process against-cat times: the scan, then the removal of
// its work folder, as the program's close removes it, and nothing else (the
// sizes of the definition files take a call per file, which is the bench's
// cost, not the program's). The engine's memory is left to the process's
// end, which hands it back whole, instead of being freed piece by piece.
int ScanAlone(const fs::path& log) {
    const fs::path work = bench::BenchWorkFolder("binlog");
    std::error_code ec;
    fs::create_directories(work, ec);
    auto* app = new AppState;
    auto* frame = new CountingFrame(*app);
    auto* engine = new CLogEngine(*app);
    engine->m_mainWindow = frame;
    engine->m_workFolder = work;
    const auto a = Clock::now();
    ScanBinaryLogs(*engine, log);
    const double seconds = Seconds(a, Clock::now());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::string error;
    const bool removed = platform::RemoveWorkFolder(work, error);
    engine->m_workFolder.clear();
    if (!removed) std::fprintf(stderr, "%s\n", error.c_str());
    std::printf("scan: %.3f s (cpu %.3f s), peak memory %ld KiB\n", seconds,
                static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                usage.ru_maxrss);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(removed ? 0 : 1);
}

// --- run -------------------------------------------------------------------------

// Scans `path` in a child process and reports its time and peak memory. The
// work folder outlives the child's engine: the listing reads it afterwards.
ScanFigures ScanInChild(const fs::path& path, const fs::path& workFolder) {
    return bench::ScanInChild(workFolder, [&](AppState&, CLogEngine& engine) {
        ScanBinaryLogs(engine, path);
        engine.m_workFolder.clear();
    });
}

// The rows events of one kind of the listing, and how long they took.
struct ListedEvents {
    std::size_t events = 0;
    std::size_t rows = 0;
    double seconds = 0;
    double cpuSeconds = 0;  // of this thread: the figure a loaded machine leaves fair
    // Where each event and its table map start, to copy them into a log of
    // their own for the reference decoder.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> positions;
};
struct Listing {
    fs::path log;
    ListedEvents oneRow, manyRows;
    // Where the listed tables' statements (their CREATE TABLE) lie: copied
    // into each log of their events, so their tables keep their definitions.
    std::vector<std::uint64_t> statements;
    // The tables' walks: rows of rows events handed on, and processor time.
    std::size_t walkedRows = 0;
    double walkCpuSeconds = 0;
};

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// User and system time of the children waited for so far.
double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Decodes every rows event of (db, table) as a listing of the table does;
// each event's time goes to the one-row or the many-row figures. Returns the
// rows and the seconds, reload included.
std::pair<std::size_t, double> ListTable(CLogEngine& engine, const std::string& db,
                                         const std::string& table, Listing& listing) {
    AppState& app = engine.m_app;
    app.binaryTables.clear();
    if (!LoadBinlogTableColumns(engine, db, table)) return {0, 0.0};
    const std::size_t index = app.binaryTables.size() - 1;
    const auto a = Clock::now();
    ReloadBinlogTables(engine, index, db, table);
    const BinLogInfo& info = *app.binaryTables[index];
    std::size_t rows = 0;
    for (std::size_t i = 0; i < info.positions.size(); ++i) {
        // The table's statement records (its CREATE TABLE) hold no rows.
        if (info.tableMapPositions[i] == 0) {
            listing.statements.push_back(info.positions[i]);
            continue;
        }
        std::string time;
        engine.m_currentBinlogTable = app.binaryTables[index].get();
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        // As the table's walk asks for them: typed rows and the UPDATE and
        // DELETE texts.
        RowsEventRequest request{info.logFilePaths[i], info.positions[i], -1,
                                 info.tableMapPositions[i]};
        request.eventSize = static_cast<std::uint32_t>(info.sizes[i]);
        request.displayTexts = false;
        request.insertTexts = false;
        (void)DecodeRowsEvent(engine, request, time);
        // A walk's inserts are in the decoder's walk rows alone.
        const TableMapTracker* decoded = engine.binlog.m_tableMaps.get();
        const std::size_t eventRows = decoded != nullptr && decoded->walkInserts
                                          ? decoded->walkRowCount
                                          : engine.binlog.m_statements.size();
        engine.binlog.ClearRowResults();
        engine.ClearRowImageNodes();
        ListedEvents& kind = eventRows > 1 ? listing.manyRows : listing.oneRow;
        kind.cpuSeconds += ThreadCpuSeconds() - cpuStart;
        kind.seconds += Seconds(start, Clock::now());
        ++kind.events;
        kind.rows += eventRows;
        kind.positions.emplace_back(info.tableMapPositions[i], info.positions[i]);
        listing.log = info.logFilePaths[i];
        rows += eventRows;
    }
    const double seconds = Seconds(a, Clock::now());
    // The whole walk the table's listing and saves make: every transaction
    // with its typed rows and its statement, handed to a sink.
    const double cpuStart = ThreadCpuSeconds();
    (void)output::WalkBinlogTable(engine, index, output::WalkDepth::kRows, output::TransactionFilter{},
                                  [&](const output::OutputTable&, const output::OutputTransaction& t) {
                                      if (t.rowEvent) ++listing.walkedRows;
                                      return true;
                                  });
    listing.walkCpuSeconds += ThreadCpuSeconds() - cpuStart;
    return {rows, seconds};
}

// Lists the table with the most rows events, from the definition files a scan
// left in `workFolder`, and prints rows per second; with `everyTable`, then
// every other table with rows events too. The events of one row and of many
// rows are timed apart.
Listing ListTables(const fs::path& workFolder, bool everyTable) {
    Listing listing;
    std::error_code ec;
    AppState app;
    CountingFrame frame(app);
    CLogEngine engine(app);
    engine.m_mainWindow = &frame;
    engine.m_workFolder = workFolder;
    engine.binlog.m_tmpFolder = workFolder / "tmp";
    app.saveSettings.saveTarget = 1;
    // Tables with rows events, the one with the most first.
    std::vector<std::pair<std::size_t, std::pair<std::string, std::string>>> tables;
    for (const auto& entry : fs::recursive_directory_iterator(engine.binlog.m_tmpFolder, ec)) {
        DefinitionFileReader reader;
        if (!reader.Open(entry.path())) continue;
        DefinitionRecord r;
        std::size_t rows = 0;
        std::string d, t;
        while (reader.Next(r))
            if (r.logFormat == "ROW") {
                ++rows;
                d = r.databaseName;
                t = r.tableName;
            }
        if (rows > 0) tables.push_back({rows, {d, t}});
    }
    // Tables of as many rows in the order of their names, not of the folders'
    // listing: the parts of the log made of the listed events are then the
    // same whatever the working files' layout.
    std::sort(tables.begin(), tables.end(), [](const auto& x, const auto& y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    if (tables.empty()) {
        std::printf("no rows events to list\n");
        return listing;
    }
    const auto& [db, table] = tables.front().second;
    const auto [rows, seconds] = ListTable(engine, db, table, listing);
    std::printf("listing %s.%s: %zu rows in %.3f s, %.0f rows/s\n", db.c_str(), table.c_str(), rows,
                seconds, static_cast<double>(rows) / seconds);
    if (!everyTable) return listing;
    std::size_t allRows = rows;
    double allSeconds = seconds;
    for (std::size_t i = 1; i < tables.size(); ++i) {
        const auto [n, s] =
            ListTable(engine, tables[i].second.first, tables[i].second.second, listing);
        allRows += n;
        allSeconds += s;
    }
    std::printf("listing all %zu tables with rows events: %zu rows in %.3f s, %.0f rows/s\n",
                tables.size(), allRows, allSeconds, static_cast<double>(allRows) / allSeconds);
    return listing;
}

// A log of the file's start, the query events that hold the listed tables'
// statements, and for each pair the table map and the rows event at those
// positions, in the order of the source, with their positions and checksums
// made right.
bool WriteEventsLog(const fs::path& source, const ListedEvents& events,
                    const std::vector<std::uint64_t>& statements, const fs::path& out) {
    BinlogFileReader reader;
    std::string error;
    if (!reader.Open(source, error)) return false;
    const bool crc = reader.Description().checksum == ChecksumAlgorithm::kCrc32;
    const std::uint64_t headLength = reader.EventStart() + reader.Header().eventSize;
    // The events to copy, by their start: a statement's position lies inside
    // its query event.
    std::vector<std::uint64_t> starts;
    for (const auto& [map, rows] : events.positions) {
        starts.push_back(map);
        starts.push_back(rows);
    }
    std::vector<std::uint64_t> inside(statements);
    std::sort(inside.begin(), inside.end());
    std::size_t next = 0;
    while (next < inside.size() && reader.Next() == BinlogFileReader::Step::kEvent) {
        const std::uint64_t start = reader.EventStart();
        const std::uint64_t end = start + reader.Header().eventSize;
        if (inside[next] < start) {
            ++next;
            continue;
        }
        if (inside[next] < end) {
            starts.push_back(start);
            while (next < inside.size() && inside[next] < end) ++next;
        }
    }
    reader.Close();
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::ifstream in(source, std::ios::binary);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    std::string bytes(headLength, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(headLength));
    file.write(bytes.data(), static_cast<std::streamsize>(headLength));
    std::uint64_t position = headLength;
    for (const std::uint64_t at : starts) {
        std::string header(19, '\0');
        in.seekg(static_cast<std::streamoff>(at));
        in.read(header.data(), 19);
        const std::uint32_t size = static_cast<std::uint32_t>(
            LittleEndianAt(reinterpret_cast<const std::uint8_t*>(header.data()) + 9, 4));
        std::string e(size, '\0');
        in.seekg(static_cast<std::streamoff>(at));
        in.read(e.data(), size);
        PutLE(e, 13, position + e.size(), 4);
        if (crc) {
            const std::uint32_t sum = Crc32(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(e.data()), e.size() - 4));
            PutLE(e, e.size() - 4, sum, 4);
        }
        file.write(e.data(), static_cast<std::streamsize>(e.size()));
        position += e.size();
    }
    return static_cast<bool>(file);
}

// --- whole processes ---------------------------------------------------------------

// The main window of a listing process: it keeps the tables the scan puts in
// the tree and counts the rows listed.
class ListingFrame : public FrameLink {
  public:
    explicit ListingFrame(AppState& app) : app_(app) {}
    std::intptr_t Send(unsigned message, std::uintptr_t, std::intptr_t) override {
        if (message == UWM_FILL_TREE && !app_.binaryTables.empty() && app_.binaryTables.front()) {
            const BinLogInfo& t = *app_.binaryTables.front();
            if (seen_.insert({t.databaseName, t.tableName}).second)
                tables.emplace_back(t.databaseName, t.tableName);
        } else if (message == UWM_ADD_LIST_ROW) {
            rows += app_.resultList.size();
            // A digest of everything listed, when asked for, so two builds can
            // be shown to list the same.
            if (!digesting) return 0;
            for (const StructQueryListAll& r : app_.resultList)
                for (const std::string* field : {&r.transactionTime, &r.transactionName,
                                                 &r.tableName, &r.query, &r.recordId}) {
                    for (const char c : *field)
                        digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
                    digest = (digest ^ 0xFFu) * 1099511628211ull;
                }
        } else if (message == UWM_LOG_MESSAGE) {
            std::fprintf(stderr, "  log: %s\n", app_.messageText.c_str());
        }
        return 0;
    }
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::vector<std::pair<std::string, std::string>> tables;
    std::size_t rows = 0;
    bool digesting = false;
    std::uint64_t digest = 14695981039346656037ull;

  private:
    AppState& app_;
    std::set<std::pair<std::string, std::string>> seen_;
};

// The list of tables a scan process leaves in its work folder: what the
// program's tree holds after a scan.
const char* const kTablesFile = "bench-tables";

// A process that scans `log` into `work` as the program does, and keeps the
// work folder and the tables of its tree for a listing process.
int ScanProcess(const fs::path& log, const fs::path& work) {
    std::error_code ec;
    fs::create_directories(work, ec);
    AppState app;
    ListingFrame frame(app);
    CLogEngine engine(app);
    engine.m_mainWindow = &frame;
    engine.m_workFolder = work;
    ScanBinaryLogs(engine, log);
    std::string names;
    for (const auto& [db, table] : frame.tables) {
        names += db;
        names += '\0';
        names += table;
        names += '\0';
    }
    std::ofstream(work / kTablesFile, std::ios::binary) << names;
    engine.m_workFolder.clear();  // kept for the listing
    return 0;
}

// A process that lists every table a scan process left in `work`, each as a
// click on it lists it (the list rows handed to the window in batches, the
// position file written). Prints the rows listed, and with `digest` a digest
// of every row's texts.
int ListProcess(const fs::path& log, const fs::path& work, bool digest) {
    AppState app;
    ListingFrame frame(app);
    frame.digesting = digest;
    CLogEngine engine(app);
    engine.m_mainWindow = &frame;
    engine.binlog.m_tmpFolder = work / "tmp";
    engine.binlog.m_logBaseName = log.stem().string();
    engine.m_workFolder = work;
    std::ifstream in(work / kTablesFile, std::ios::binary);
    std::string db, table;
    std::vector<std::pair<std::string, std::string>> tables;
    while (std::getline(in, db, '\0') && std::getline(in, table, '\0'))
        tables.emplace_back(db, table);
    app.kindFlags = {0, 1, 0};
    for (const auto& [d, t] : tables) {
        engine.m_currentBinlogTable = nullptr;
        app.binaryTables.clear();
        if (!LoadBinlogTableColumns(engine, d, t) || app.binaryTables.empty()) continue;
        SaveSelection(engine, 0);
    }
    std::printf("listed %zu rows of %zu tables", frame.rows, tables.size());
    if (digest) std::printf(" (digest %016llx)", static_cast<unsigned long long>(frame.digest));
    std::printf("\n");
    engine.m_workFolder.clear();  // the next listing process reads it again
    return 0;
}

// The listing process and the reference decoder on `log`, in alternating
// pairs: medians of wall time, processor time and peak memory of each. The
// scan the listing reads is made once before, by a process of its own.
void CompareProcesses(const char* name, const fs::path& log, const fs::path& work,
                      const std::string& other) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string tag = std::string("binlog-") + name;
    for (char& c : tag)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '-';
    const fs::path scanned = bench::BenchWorkFolder(tag);
    const ProcessFigures scan = RunProcess({self, "scan-process", log.string(), scanned.string()});
    const std::vector<std::string> ours{self, "list-process", log.string(), scanned.string()};
    // Another build's listing of the same log, timed in the same rounds, from
    // working files of its own scan (the builds need not lay them out alike).
    const fs::path theirScan = bench::BenchWorkFolder(tag + "-other");
    if (!other.empty()) (void)RunProcess({other, "scan-process", log.string(), theirScan.string()});
    const std::vector<std::string> theirs{other, "list-process", log.string(), theirScan.string()};
    const std::vector<std::string> reference{"mariadb-binlog", "--local-load=" + work.string(),
                                             "--base64-output=decode-rows", "-v", log.string()};
    // What the listing lists, once, outside the timing.
    std::string listed;
    if (FILE* p = popen((ShellQuote(self) + " list-process " + ShellQuote(log.string()) + " " +
                         ShellQuote(scanned.string()) + " digest 2>/dev/null")
                            .c_str(),
                        "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p) != nullptr) listed += line;
        pclose(p);
    }
    if (!listed.empty() && listed.back() == '\n') listed.pop_back();
    (void)RunProcess(ours);  // warm
    (void)RunProcess(reference);
    if (!other.empty()) (void)RunProcess(theirs);
    // The processors of a virtual machine need not run alike (one may share
    // its core with another machine's work): the processes of a pair run on
    // one processor, the pairs on one after another, so that each side meets
    // the same processors; the ratio of each pair is kept as well.
    std::vector<int> cpus;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    constexpr int kPairs = 7;
    std::vector<double> oursWall, oursCpu, oursPeak, refWall, refCpu, refPeak, otherWall, otherCpu;
    std::vector<double> pairWall, pairCpu, otherPairCpu;
    for (int i = 0; i < kPairs; ++i) {
        const int cpu = cpus.empty() ? -1 : cpus[static_cast<std::size_t>(i) % cpus.size()];
        double pairOurs[2] = {-1, -1}, pairRef[2] = {-1, -1};
        for (int side = 0; side < 2; ++side) {
            // Alternating which goes first, so a change of load hits both.
            const bool oursNow = (i + side) % 2 == 0;
            const ProcessFigures f = RunProcess(oursNow ? ours : reference, cpu);
            if (f.seconds < 0) break;
            (oursNow ? oursWall : refWall).push_back(f.seconds);
            (oursNow ? oursCpu : refCpu).push_back(f.cpuSeconds);
            (oursNow ? oursPeak : refPeak).push_back(static_cast<double>(f.peakKiB));
            double* pair = oursNow ? pairOurs : pairRef;
            pair[0] = f.seconds;
            pair[1] = f.cpuSeconds;
        }
        if (pairOurs[0] > 0 && pairRef[0] > 0) {
            pairWall.push_back(pairRef[0] / pairOurs[0]);
            if (pairOurs[1] > 0) pairCpu.push_back(pairRef[1] / pairOurs[1]);
        }
        if (other.empty()) continue;
        const ProcessFigures f = RunProcess(theirs, cpu);
        if (f.seconds < 0) continue;
        otherWall.push_back(f.seconds);
        otherCpu.push_back(f.cpuSeconds);
        if (pairRef[1] > 0 && f.cpuSeconds > 0) otherPairCpu.push_back(pairRef[1] / f.cpuSeconds);
    }
    std::error_code ec;
    fs::remove_all(scanned, ec);
    fs::remove_all(theirScan, ec);
    if (oursWall.size() != kPairs || refWall.size() != kPairs) return;
    std::printf(
        "  %s events, whole processes (medians of %d alternating pairs): the listing (%s) %.3f s, "
        "processor %.3f s, peak %.0f KiB; mariadb-binlog -v %.3f s, processor %.3f s, peak %.0f "
        "KiB; ratio %.2fx wall, %.2fx processor (the scan before it, a process of its own: %.3f "
        "s, processor %.3f s)\n",
        name, kPairs, listed.c_str(), Median(oursWall), Median(oursCpu), Median(oursPeak),
        Median(refWall), Median(refCpu), Median(refPeak), Median(refWall) / Median(oursWall),
        Median(refCpu) / Median(oursCpu), scan.seconds, scan.cpuSeconds);
    std::printf(
        "  %s events, the pairs' own ratios (median, lowest): %.2fx / %.2fx wall, %.2fx / "
        "%.2fx processor\n",
        name, Median(pairWall),
        pairWall.empty() ? 0.0 : *std::min_element(pairWall.begin(), pairWall.end()),
        Median(pairCpu), pairCpu.empty() ? 0.0 : *std::min_element(pairCpu.begin(), pairCpu.end()));
    if (otherWall.size() == kPairs)
        std::printf(
            "  %s events, the other build in the same rounds: %.3f s, processor %.3f s; ratio to "
            "mariadb-binlog -v %.2fx wall, %.2fx processor (pairs' own: %.2fx processor)\n",
            name, Median(otherWall), Median(otherCpu), Median(refWall) / Median(otherWall),
            Median(refCpu) / Median(otherCpu), Median(otherPairCpu));
}

// The reference decoder on `log`: its time, its processor time and the rows
// it printed.
void TimeReference(const fs::path& log, const fs::path& work, double& seconds, double& cpuSeconds,
                   unsigned long long& rows) {
    const std::string decode = "mariadb-binlog --local-load=" + ShellQuote(work.string()) +
                               " --base64-output=decode-rows -v " + ShellQuote(log.string());
    (void)TimeCommand(decode + " > /dev/null 2>&1");  // warm
    const double cpuBefore = ChildrenCpuSeconds();
    seconds = TimeCommand(decode + " > /dev/null 2>&1");
    cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    FILE* p = popen(
        (decode + " 2>/dev/null | grep -c '^### \\(INSERT\\|UPDATE\\|DELETE\\)'").c_str(), "r");
    rows = 0;
    if (p != nullptr) {
        if (std::fscanf(p, "%llu", &rows) != 1) rows = 0;
        pclose(p);
    }
}

// The listing's rows per second for events of one row and of many rows, each
// next to the reference decoder's on a log of just those events.
void CompareWithReference(const Listing& listing, const fs::path& work, const std::string& other) {
    const bool reference = std::system("command -v mariadb-binlog > /dev/null 2>&1") == 0;
    const struct {
        const char* name;
        const ListedEvents* events;
    } kinds[] = {{"one-row", &listing.oneRow}, {"many-row", &listing.manyRows}};
    for (const auto& kind : kinds) {
        const ListedEvents& e = *kind.events;
        if (e.events == 0) continue;
        std::printf(
            "  %s events: %zu events, %zu rows, listed at %.0f rows/s (%.0f per processor "
            "second)",
            kind.name, e.events, e.rows, static_cast<double>(e.rows) / e.seconds,
            static_cast<double>(e.rows) / e.cpuSeconds);
        const fs::path log = work / (std::string(kind.name) + ".000001");
        double seconds = 0, cpuSeconds = 0;
        unsigned long long rows = 0;
        if (reference && WriteEventsLog(listing.log, e, listing.statements, log)) {
            TimeReference(log, work, seconds, cpuSeconds, rows);
            std::printf(
                "; mariadb-binlog -v on them: %llu rows, %.0f rows/s (%.0f per processor "
                "second)",
                rows, static_cast<double>(rows) / seconds, static_cast<double>(rows) / cpuSeconds);
        }
        std::printf("\n");
        if (!reference || !fs::exists(log)) continue;
        // The whole processes on the first quarter, the first half and all of
        // the events: time grows with the rows, memory stays flat.
        for (const std::size_t part : {4u, 2u, 1u}) {
            ListedEvents some = e;
            some.positions.resize(e.positions.size() / part);
            const fs::path partLog =
                part == 1
                    ? log
                    : work / (std::string(kind.name) + "-1of" + std::to_string(part) + ".000001");
            if (part != 1 && !WriteEventsLog(listing.log, some, listing.statements, partLog))
                continue;
            const std::string what =
                std::string(kind.name) +
                (part == 1 ? std::string(", all") : ", 1/" + std::to_string(part));
            CompareProcesses(what.c_str(), partLog, work, other);
        }
    }
}

int Run(const fs::path& path, int rounds, const std::string& other) {
    std::error_code ec;
    const fs::path work = bench::BenchWorkFolder("binlog");
    fs::create_directories(work);

    ScanAgainstCat(path, rounds);
    // The scan whose definition files the listing reads.
    (void)ScanInChild(path, work / "whole");

    const Listing listing = ListTables(work / "whole", true);
    CompareWithReference(listing, work, other);
    std::printf("table walks (typed rows and statements, as the listing and saves make them): %zu "
                "rows of rows events, %.0f per processor second\n",
                listing.walkedRows,
                static_cast<double>(listing.walkedRows) / listing.walkCpuSeconds);

    if (std::system("command -v mariadb-binlog > /dev/null 2>&1") == 0) {
        double seconds = 0, cpuSeconds = 0;
        unsigned long long printed = 0;
        TimeReference(path, work, seconds, cpuSeconds, printed);
        std::printf(
            "mariadb-binlog --base64-output=decode-rows -v on the whole log: %.3f s, %llu rows, "
            "%.0f rows/s (%.0f per processor second)\n",
            seconds, printed, static_cast<double>(printed) / seconds,
            static_cast<double>(printed) / cpuSeconds);
    }
    fs::remove_all(work, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "generate") == 0) {
        const std::uint64_t mb = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 1100;
        const std::string source =
            argc >= 5
                ? std::string(argv[4])
                : (fs::path(QUANDREL_BENCH_FIXTURES) / "binlog/mysql-5.7.18-row/mysql-bin.000006")
                      .string();
        const std::string database = argc >= 6 ? argv[5] : "b2b";
        return Generate(argv[2], mb, source, database);
    }
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0)
        return Run(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 7,
                   argc >= 5 ? argv[4] : "");
    if (argc >= 3 && std::strcmp(argv[1], "against-cat") == 0) {
        // The scan's figures of "run" alone.
        ScanAgainstCat(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 7,
                       argc >= 5 ? argv[4] : "");
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "scan-process") == 0)
        return ScanProcess(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "list-process") == 0)
        return ListProcess(argv[2], argv[3], argc >= 5 && std::strcmp(argv[4], "digest") == 0);
    if (argc >= 4 && std::strcmp(argv[1], "split") == 0) {
        // The logs of one-row and of many-row events alone, kept (for profilers).
        const fs::path work = bench::BenchWorkFolder("binlog");
        (void)ScanInChild(argv[2], work);
        const Listing listing = ListTables(work, true);
        std::error_code ec;
        fs::create_directories(argv[3], ec);
        for (const auto& [name, events] :
             {std::pair{"one-row", &listing.oneRow}, std::pair{"many-row", &listing.manyRows}})
            if (!WriteEventsLog(listing.log, *events, listing.statements,
                                fs::path(argv[3]) / (std::string(name) + ".000001")))
                std::fprintf(stderr, "cannot write the %s log\n", name);
        fs::remove_all(work, ec);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "list") == 0) {
        // A scan in a child process, then the listing alone in this one (for profilers).
        const fs::path work = bench::BenchWorkFolder("binlog");
        (void)ScanInChild(argv[2], work);
        (void)ListTables(work, true);
        std::error_code ec;
        fs::remove_all(work, ec);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "scan-alone") == 0) return ScanAlone(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        // The scan alone, in this process (for profilers), with the size of
        // the definition files it wrote.
        const fs::path work = bench::BenchWorkFolder("binlog");
        std::error_code ec;
        std::uintmax_t workBytes = 0;
        const ScanFigures f = bench::ScanHere(work, [&](AppState&, CLogEngine& engine) {
            ScanBinaryLogs(engine, argv[2]);
            for (const auto& entry : fs::recursive_directory_iterator(work, ec))
                if (entry.is_regular_file(ec)) workBytes += entry.file_size(ec);
            // The definition files, to compare two builds' byte for byte.
            if (argc >= 4) fs::copy(work, argv[3], fs::copy_options::recursive, ec);
        });
        std::printf("scan: %.3f s (cpu %.3f s), peak memory %ld KiB", f.seconds, f.cpuSeconds,
                    f.peakKiB);
        std::printf(", work files %.1f MiB\n", static_cast<double>(workBytes) / 1048576.0);
        fs::remove_all(work, ec);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s generate OUT [SIZE_MB [SOURCE_LOG [DATABASE]]]\n"
                 "       %s run FILE [ROUNDS [OTHER_BINLOG_BENCH]]\n"
                 "       %s against-cat FILE [ROUNDS [OTHER_BINLOG_BENCH]]\n"
                 "       %s list FILE\n"
                 "       %s scan FILE [COPY_WORK_FOLDER_TO]\n"
                 "       %s scan-alone FILE\n"
                 "       %s scan-process FILE WORK_FOLDER\n"
                 "       %s list-process FILE WORK_FOLDER [digest]\n"
                 "       %s split FILE OUT_FOLDER\n",
                 argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
