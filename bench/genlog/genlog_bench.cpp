// Benchmark of the general query log analysis.
//
// Scans a general log (as genlog_generate writes one) through the engine with
// a main window that only counts messages, side by side with `grep -c Query`
// on the same file, at a quarter, a half and the whole of it: each scan and
// each grep runs as a whole process of its own, in alternating rounds, and the
// line of each size gives the medians of the wall time, the processor time
// (user and system, which other load on the machine disturbs little), the
// ratios of the two, the peak memory and the size of the scan's working files.
// Time that grows with the log and memory that stays flat show at a glance.
// All three sizes are read from copies the bench writes itself, one writer for
// all: the kernel keeps a freshly written file in the page cache in larger
// pieces than one that has sat there a while, and reading it is much cheaper,
// so the quarter and half would otherwise be measured against a faster grep
// than the whole. Another build of this program can be timed in the same
// rounds, for figures before and after a change side by side.
// Then replays the statements of the table with the most statements through
// the interpreter, as the transaction output walks it, and prints statements
// per second for each quarter of them: a steady rate shows that the cost
// follows the statements and the rows they touch, not the length of the log
// before them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "genlog/general_log.h"
#include "genlog/general_working_files.h"
#include "genlog/genlog_records.h"
#include "statements/interpreter.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::CountingFrame;
using bench::ScanFigures;
using bench::Seconds;
using bench::ShellQuote;
using bench::TimeCommand;

namespace {

// Scans `path` in this process, leaving the working files in `workFolder`.
ScanFigures ScanHere(const fs::path& path, const fs::path& workFolder) {
    return bench::ScanHere(workFolder, [&](AppState& app, CLogEngine& engine) {
        app.generalLogPath = path;
        app.foundFiles[kGeneral] = {path};
        ScanGeneralLog(engine);
    });
}

// What one whole process cost, as its parent sees it.
struct ProcessFigures {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system
    long peakKiB = 0;
    bool ok = false;
};

ProcessFigures Reap(pid_t child, Clock::time_point start) {
    ProcessFigures f;
    int status = 0;
    rusage usage{};
    if (child <= 0 || wait4(child, &status, 0, &usage) != child) return f;
    f.seconds = Seconds(start, Clock::now());
    f.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.peakKiB = usage.ru_maxrss;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

// `args` as a process of its own, its output into `outFile`.
ProcessFigures RunProcess(const std::vector<std::string>& args, const fs::path& outFile) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return Reap(child, start);
}

// `grep -c Query FILE`. Its count goes to a file, not to /dev/null: grep stops
// at the first match when it sees its output is discarded.
ProcessFigures Grep(const fs::path& log, const fs::path& countFile) {
    return RunProcess({"grep", "-c", "Query", log.string()}, countFile);
}

// `program scan LOG FOLDER`: the scan of this build or another, as a whole
// process, its working files left in `folder` (emptied first).
ProcessFigures ScanProcess(const std::string& program, const fs::path& log, const fs::path& folder,
                           const fs::path& outFile) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return RunProcess({program, "scan", log.string(), folder.string()}, outFile);
}

struct ScanRun {
    ProcessFigures process;
    ScanCounters counters;
    std::uint64_t workBytes = 0;  // the working files the scan left
};

std::uint64_t FolderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.is_regular_file(ec)) total += e.file_size(ec);
    }
    return total;
}

// The scan as a whole process of its own, on a fresh engine whose work folder
// is `workFolder` (left in place for the replay).
ScanRun Scan(const fs::path& log, const fs::path& workFolder) {
    ScanRun run;
    std::error_code ec;
    fs::remove_all(workFolder, ec);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return run;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        fs::create_directories(workFolder, ec);
        AppState app;
        CountingFrame frame(app);
        CLogEngine engine(app);
        engine.m_mainWindow = &frame;
        engine.m_workFolder = workFolder;
        app.generalLogPath = log;
        app.foundFiles[kGeneral] = {log};
        ScanGeneralLog(engine);
        if (write(pipeFds[1], &app.counters, sizeof app.counters) != sizeof app.counters) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    if (child < 0 || read(pipeFds[0], &run.counters, sizeof run.counters) !=
                         static_cast<ssize_t>(sizeof run.counters))
        run.counters = {};
    close(pipeFds[0]);
    run.process = Reap(child, start);
    run.workBytes = FolderBytes(workFolder);
    return run;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Copies the lines of `path` that begin in its first `bytes` bytes (all of it,
// byte for byte, when `bytes` is its size).
void CopyHead(const fs::path& path, const fs::path& to, std::uint64_t bytes) {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    std::uint64_t left = bytes;
    while (left > 0 && in) {
        in.read(buffer.data(),
                static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size())));
        out.write(buffer.data(), in.gcount());
        left -= static_cast<std::uint64_t>(in.gcount());
    }
    std::string rest;
    if (std::getline(in, rest)) out << rest << '\n';
}

// Replays the table with the most statements from the working files a scan
// left in `workFolder`.
void ReplayLargestTable(const fs::path& path, const fs::path& workFolder,
                        std::size_t maxStatements) {
    AppState app;
    CountingFrame frame(app);
    CLogEngine engine(app);
    engine.m_mainWindow = &frame;
    engine.m_workFolder = workFolder;
    engine.general.m_scannedLogs = {path};
    engine.general.m_entryPath = workFolder / "GeneralTableInfo";
    engine.general.m_indexPath = workFolder / "GeneralTableInfo_index";
    app.kindFlags[kGeneral] = 1;

    std::map<std::string, std::size_t> counts;
    {
        GeneralTableInfoReader reader;
        GeneralTableEntry e;
        std::string error;
        if (!reader.Open(engine.general.m_entryPath, engine.general.m_indexPath, error)) {
            std::printf("replay: the working files cannot be read: %s\n", error.c_str());
            return;
        }
        while (reader.Next(e, error)) ++counts[e.databaseName + '\0' + e.tableName];
    }
    LoadGeneralTableInfo(engine, engine.general.m_indexPath, engine.general.m_entryPath);
    std::int32_t index = -1;
    std::size_t most = 0;
    for (std::size_t i = 0; i < app.generalTables.size(); ++i) {
        const GeneralLogInfo& t = *app.generalTables[i];
        const std::size_t n = counts[t.databaseName + '\0' + t.tableName];
        if (n > most) {
            most = n;
            index = static_cast<std::int32_t>(i);
        }
    }
    if (index < 0) {
        std::printf("replay: no table to replay\n");
        return;
    }
    // Listing the table reads every entry of the working files.
    const auto listStart = Clock::now();
    ReloadGeneralTableInfo(engine, index);
    const double listSeconds = Seconds(listStart, Clock::now());
    GeneralLogInfo& record = *app.generalTables[static_cast<std::size_t>(index)];
    std::printf("listing of its statements from the working files: %.3f s\n", listSeconds);
    const std::size_t total = std::min(record.statementPositions.size(), maxStatements);
    engine.m_currentGeneralTable = &record;
    engine.ClearGeneralStatementNodes();
    engine.interpreter.m_autoIncrement = 0;
    std::printf("replay of %s.%s: %zu statements (of %zu)\n", record.databaseName.c_str(),
                record.tableName.c_str(), total, record.statementPositions.size());
    const auto start = Clock::now();
    auto quarterStart = start;
    std::size_t rowsShown = 0, failed = 0;
    std::string text;
    for (std::size_t n = 0; n < total; ++n) {
        if (!ReadGeneralStatement(engine, record.statementLogs[n], record.statementPositions[n],
                                  record.statementLengths[n], text)) {
            ++failed;
            continue;
        }
        // The transaction output reads the lists after each statement and
        // starts the next with empty ones.
        engine.interpreter.m_general.matchCounts.clear();
        engine.interpreter.m_general.ClearRows();
        (void)InterpretStatement(engine, text, "",
                                 static_cast<std::int32_t>(record.columnNames.size()),
                                 static_cast<std::int32_t>(n), record.statementTimes[n]);
        rowsShown += engine.interpreter.m_general.affectedValues.size();
        if (total >= 4 && (n + 1) % (total / 4) == 0 && (n + 1) / (total / 4) <= 4) {
            const auto now = Clock::now();
            std::printf("  quarter %zu: %.0f statements/s\n", (n + 1) / (total / 4),
                        static_cast<double>(total / 4) / Seconds(quarterStart, now));
            quarterStart = now;
        }
    }
    const double s = Seconds(start, Clock::now());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "replay: %.3f s, %.0f statements/s, %zu values shown, %zu unreadable; peak memory %ld "
        "KiB\n",
        s, static_cast<double>(total) / s, rowsShown, failed, usage.ru_maxrss);
}

// The scan of a quarter, a half and the whole of `path` beside `grep -c
// Query` on the same bytes, `runs` rounds each, the order turning from round
// to round: one line of medians per size and scanner. `other`, another build
// of this program, is timed in the same rounds. Every size is read from a copy
// in `logs`, written by one writer and made before its rounds; the timed
// scans keep their working files beside that folder (the scan refuses a work
// folder inside the folder of the log it reads). The whole log's copy, `logs /
// "whole.log"`, and this build's working files of it, `work / "whole"`, stay
// for the replay.
bool Series(const fs::path& path, std::uint64_t size, int runs, const fs::path& work,
            const fs::path& logs, const std::string& other) {
    std::printf(
        "%s: %.0f MB, copied for each size; medians of %d alternating rounds (the scan%s, "
        "grep -c Query)\n",
        path.c_str(), static_cast<double>(size) / 1e6, runs,
        other.empty() ? "" : ", the other build's scan");
    std::printf("  %-7s %7s %8s %8s %7s %8s %8s %8s %9s %8s %6s\n", "build", "size MB", "scan s",
                "grep s", "speed", "scan cpu", "grep cpu", "cpu x", "peak KiB", "work MB", "work");
    std::error_code ec;
    std::vector<std::string> scanners = {fs::read_symlink("/proc/self/exe", ec).string()};
    if (!other.empty()) scanners.push_back(other);
    const fs::path output = work / "output";
    bool ok = true;
    for (const std::uint64_t part : {4u, 2u, 1u}) {
        const fs::path log =
            logs / (part > 1 ? "part-" + std::to_string(part) + ".log" : "whole.log");
        CopyHead(path, log, part > 1 ? size / part : size);
        const std::uint64_t bytes = fs::file_size(log, ec);
        const std::string quoted = ShellQuote(log.string());
        (void)TimeCommand("cat " + quoted + " > /dev/null");  // warm the page cache
        // Run k of a round: grep (0), then each scanner in turn.
        const std::size_t kinds = scanners.size() + 1;
        std::vector<std::vector<double>> wall(kinds), cpu(kinds);
        std::vector<long> peak(kinds, 0);
        std::vector<std::uint64_t> workBytes(kinds, 0);
        for (int r = 0; r < runs && ok; ++r) {
            for (std::size_t k = 0; k < kinds && ok; ++k) {
                const std::size_t which = (k + static_cast<std::size_t>(r)) % kinds;
                const fs::path scanWork = logs.parent_path() / ("scan-" + std::to_string(which));
                const ProcessFigures f =
                    which == 0 ? Grep(log, output)
                               : ScanProcess(scanners[which - 1], log, scanWork, output);
                if (!f.ok) {
                    std::fprintf(stderr, "  %s failed on %s\n",
                                 which == 0 ? "grep" : scanners[which - 1].c_str(), log.c_str());
                    ok = false;
                    break;
                }
                wall[which].push_back(f.seconds);
                cpu[which].push_back(f.cpuSeconds);
                peak[which] = std::max(peak[which], f.peakKiB);
                if (which > 0) workBytes[which] = FolderBytes(scanWork);
            }
        }
        if (!ok) break;
        const double gw = Median(wall[0]), gc = Median(cpu[0]);
        for (std::size_t k = 1; k < kinds; ++k) {
            const double sw = Median(wall[k]), sc = Median(cpu[k]);
            std::printf("  %-7s %7.0f %8.3f %8.3f %6.2fx %8.3f %8.3f %7.2fx %9ld %8.1f %5.1f%%\n",
                        k == 1 ? "this" : "other", static_cast<double>(bytes) / 1e6, sw, gw,
                        sw > 0 ? gw / sw : 0.0, sc, gc, gc > 0 ? sc / gc : 0.0, peak[k],
                        static_cast<double>(workBytes[k]) / 1e6,
                        bytes > 0
                            ? 100.0 * static_cast<double>(workBytes[k]) / static_cast<double>(bytes)
                            : 0.0);
            fs::remove_all(logs.parent_path() / ("scan-" + std::to_string(k)), ec);
        }
        if (part == 1) {
            // Once more, untimed, in a child of this process: what the whole log holds.
            const ScanRun last = Scan(log, work / "whole");
            std::printf(
                "  whole log: %d tables, %d creates, %d inserts, %d updates, %d deletes, "
                "%d other statements\n",
                last.counters.generalTables, last.counters.generalCreates,
                last.counters.generalInserts, last.counters.generalUpdates,
                last.counters.generalDeletes, last.counters.generalOthers);
        } else {
            fs::remove(log, ec);
        }
        std::fflush(stdout);
    }
    fs::remove(output, ec);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: %s FILE [RUNS [MAX_STATEMENTS]]   scans beside grep, then replays\n"
            "       %s against-grep FILE [RUNS [OTHER_GENLOG_BENCH]]\n"
            "                                        the scans beside grep alone, another\n"
            "                                        build's scan timed in the same rounds\n"
            "       %s scan FILE [FOLDER]            the scan alone (for profilers), its\n"
            "                                        working files kept in FOLDER\n",
            argv[0], argv[0], argv[0]);
        return 2;
    }
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        // With a folder, the working files stay there, to be compared.
        const bool keep = argc >= 4;
        const fs::path work = keep ? fs::absolute(argv[3]) : bench::BenchWorkFolder("genlog");
        // The scan runs in this process, which is the whole of what is timed
        // when another process runs this one: a child of its own would add a
        // process's start and end (its copied pages) to every scan.
        const ScanFigures f = ScanHere(fs::absolute(argv[2]), work);
        std::printf("scan: %.3f s (cpu %.3f s), peak memory %ld KiB, working files %.1f MB\n",
                    f.seconds, f.cpuSeconds, f.peakKiB,
                    static_cast<double>(FolderBytes(work)) / 1e6);
        std::error_code ec;
        if (!keep) fs::remove_all(work, ec);
        return 0;
    }
    const bool againstGrep = argc >= 3 && std::strcmp(argv[1], "against-grep") == 0;
    if (againstGrep) {
        --argc;
        ++argv;
    }
    const fs::path path = fs::absolute(argv[1]);
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string other = againstGrep && argc >= 4 ? argv[3] : "";
    const std::size_t maxStatements =
        againstGrep ? 0
        : argc >= 4 ? static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10))
                    : SIZE_MAX;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", path.string().c_str(), ec.message().c_str());
        return 1;
    }
    const fs::path work = bench::BenchWorkFolder("genlog");
    // The copies of the log in one folder, the timed scans' working files
    // beside it (outside the engine's work folder, which an engine removes
    // when it ends).
    const fs::path temporary =
        fs::temp_directory_path() / ("quandrel-genlog-bench-" + std::to_string(getpid()));
    const fs::path logs = temporary / "logs";
    fs::create_directories(work);
    fs::create_directories(logs);
    const bool ok = Series(path, size, runs, work, logs, other);
    if (ok && maxStatements > 0)
        ReplayLargestTable(logs / "whole.log", work / "whole", maxStatements);
    fs::remove_all(work, ec);
    fs::remove_all(temporary, ec);
    return ok ? 0 : 1;
}
