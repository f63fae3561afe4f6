// Benchmark of the general query log analysis.
//
// Scans a general log (as genlog_generate writes one) through the engine with
// a main window that only counts messages, and prints the throughput next to
// that of `grep -c Query FILE` on the same file, and the peak memory of scans
// of the first half and of the whole log (each in a process of its own, so the
// figures do not mix). Then replays the statements of the table with the most
// statements through the interpreter, as the transaction output walks it, and
// prints statements per second for each quarter of them: a steady rate shows
// that the cost follows the statements and the rows they touch, not the
// length of the log before them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Scans `path` in a child process, leaving the working files in `workFolder`.
ScanFigures ScanInChild(const fs::path& path, const fs::path& workFolder) {
    return bench::ScanInChild(workFolder, [&](AppState& app, CLogEngine& engine) {
        app.generalLogPath = path;
        app.foundFiles[kGeneral] = {path};
        ScanGeneralLog(engine);
    });
}

// Copies the lines of `path` that begin in its first `bytes` bytes.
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
    std::getline(in, rest);
    out << rest << '\n';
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
    ReloadGeneralTableInfo(engine, index);
    GeneralLogInfo& record = *app.generalTables[static_cast<std::size_t>(index)];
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [MAX_STATEMENTS]\n       %s scan FILE\n", argv[0],
                     argv[0]);
        return 2;
    }
    if (argc >= 3 && std::strcmp(argv[1], "scan") == 0) {
        // The scan alone (for profilers).
        const fs::path work = bench::BenchWorkFolder("genlog");
        const ScanFigures f = ScanInChild(fs::absolute(argv[2]), work);
        std::printf("scan: %.3f s (cpu %.3f s), peak memory %ld KiB\n", f.seconds, f.cpuSeconds,
                    f.peakKiB);
        std::error_code ec;
        fs::remove_all(work, ec);
        return 0;
    }
    const fs::path path = fs::absolute(argv[1]);
    const std::size_t maxStatements =
        argc >= 3 ? static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10)) : SIZE_MAX;
    std::error_code ec;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", path.string().c_str(), ec.message().c_str());
        return 1;
    }
    const double mb = static_cast<double>(size) / 1e6;
    const fs::path work = bench::BenchWorkFolder("genlog");
    fs::create_directories(work);

    {
        const std::string quoted = ShellQuote(path.string());
        (void)TimeCommand("cat " + quoted + " > /dev/null");  // warm the page cache
        // Not to /dev/null: grep stops at the first match when it sees its
        // output is discarded.
        const std::string count = (work / "grep-count").string();
        const double grep = TimeCommand("grep -c Query " + quoted + " > " + ShellQuote(count));
        std::printf("grep -c Query FILE: %.3f s, %.0f MB/s\n", grep, mb / grep);
    }

    const fs::path half = work / "half.log";
    CopyHead(path, half, size / 2);
    const ScanFigures halfScan = ScanInChild(half, work / "half");
    fs::remove(half, ec);
    fs::remove_all(work / "half", ec);
    const ScanFigures scan = ScanInChild(path, work / "whole");
    std::printf("scan: %.3f s (cpu %.3f s), %.0f MB/s; %d tables, %d other statements\n",
                scan.seconds, scan.cpuSeconds, mb / scan.seconds, scan.counters.generalTables,
                scan.counters.generalOthers);
    std::printf("peak memory: %ld KiB for the whole log, %ld KiB for its first half\n",
                scan.peakKiB, halfScan.peakKiB);

    ReplayLargestTable(path, work / "whole", maxStatements);
    fs::remove_all(work, ec);
    return 0;
}
