// The redo scan on large logs.
//
// "generate" writes a pair of redo files of about SIZE_MB together (1024 by
// default) from the log blocks of a genuine folder (the 5.7.30 one of the
// fixtures by default): its numbered blocks are repeated, renumbered to follow
// on, and their CRC-32C checksums written again, so the log runs through both
// files; the source's other entries (ibdata1, the database folders) are linked
// beside them, so the scan finds the same tables and records again and again.
//
// "decode" scans each folder, then re-reads every logged record of every
// table as the listing would, and prints records a second.
//
// "run" scans each folder through the engine in a process of its own and
// prints the time, the speed over the log files next to cat's over the same
// files (measured in the same run), the ratio of the two, the processor time,
// the peak memory, and the messages sent to the main window per second.
//
// "series" generates logs of a quarter, half and all of SIZE_MB from a
// genuine folder, runs each as "run" does and prints one line per size, so
// that linear time and flat memory show; "crafted" does the same with the
// crafted logs of the tests (support/redo_crafted.h). Their logs are written
// in the program's cache folder and removed when done, as is every run's work
// folder.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

#include "bench_common.h"
#include "redo/redo_log_stream.h"
#include "redo/redo_record_decoder.h"
#include "redo/redo_scan_job.h"
#include "redo_crafted.h"
#include "schema/table_info.h"

#include <sys/resource.h>
#include <time.h>

namespace {

namespace fs = std::filesystem;

std::vector<char> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void Store32(char* p, std::uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

int Generate(const fs::path& out, std::uint64_t sizeMb, const fs::path& source,
             bool quiet = false) {
    const std::vector<char> file = ReadAll(source / "ib_logfile0");
    if (file.size() <= 2048) {
        std::fprintf(stderr, "no log in %s\n", source.c_str());
        return 1;
    }
    std::vector<const char*> blocks;
    for (std::size_t at = 2048; at + 512 <= file.size(); at += 512) {
        if ((file[at] | file[at + 1] | file[at + 2] | file[at + 3]) == 0) break;
        blocks.push_back(file.data() + at);
    }
    // The last block is partly filled: repeat only the full ones.
    if (!blocks.empty()) blocks.pop_back();
    const std::uint64_t perFile = (sizeMb << 20) / 2 / 512 * 512;
    fs::create_directories(out);
    std::uint32_t number = 100;
    std::size_t next = 0;
    for (int f = 0; f < 2; ++f) {
        std::ofstream o(out / ("ib_logfile" + std::to_string(f)), std::ios::binary);
        o.write(file.data(), 2048);
        std::vector<char> block(512);
        for (std::uint64_t k = 0; k + 2048 < perFile; k += 512) {
            std::copy(blocks[next], blocks[next] + 512, block.begin());
            next = (next + 1) % blocks.size();
            Store32(block.data(), number++);
            Store32(block.data() + 508,
                    RedoBlockCrc32c(reinterpret_cast<const std::uint8_t*>(block.data()), 508));
            o.write(block.data(), 512);
        }
    }
    // The definitions beside the logs, so the scan lists the tables.
    for (const auto& entry : fs::directory_iterator(source)) {
        const std::string name = entry.path().filename().string();
        std::error_code ec;
        if (name.rfind("ib_logfile", 0) != 0 && !fs::exists(out / name, ec))
            fs::create_symlink(entry.path(), out / name, ec);
    }
    if (!quiet)
        std::printf("wrote %s: 2 x %llu MB from %zu genuine blocks\n", out.c_str(),
                    static_cast<unsigned long long>(perFile >> 20), blocks.size());
    return 0;
}

// Counts what the scan sends to the main window, progress apart, and writes
// the log pane's lines to stderr.
class ProgressCounter : public FrameLink {
  public:
    explicit ProgressCounter(const AppState& app) : app_(app) {}
    std::intptr_t Send(unsigned message, std::uintptr_t, std::intptr_t) override {
        if (message == UWM_PROGRESS) ++progress;
        if (message == UWM_LOG_MESSAGE)
            std::fprintf(stderr, "  log: %s\n", app_.messageText.c_str());
        return 0;
    }
    void Post(unsigned, std::uintptr_t, std::intptr_t) override {}
    long progress = 0;

  private:
    const AppState& app_;
};

// Points the engine at one data folder's redo logs, with `frame` as its window.
void ChooseRedoFolder(AppState& app, CLogEngine& engine, FrameLink& frame, const fs::path& folder) {
    engine.m_mainWindow = &frame;
    app.dataFolder = folder;
    app.chosenKinds = {1, 0, 0};
}

struct RunFigures {
    double megabytes = 0;
    double catSeconds = 0;
    bench::ScanFigures scan;
};

RunFigures Measure(const fs::path& folder) {
    RunFigures r;
    std::uint64_t bytes = 0;
    for (int f = 0; f < 2; ++f) {
        std::error_code ec;
        const auto n = fs::file_size(folder / ("ib_logfile" + std::to_string(f)), ec);
        if (!ec) bytes += n;
    }
    r.megabytes = static_cast<double>(bytes) / 1048576.0;
    const fs::path work = bench::BenchWorkFolder("redo");
    r.scan = bench::ScanInChild(work, [&](AppState& app, CLogEngine& engine) {
        ProgressCounter frame(app);
        ChooseRedoFolder(app, engine, frame, folder);
        ScanRedoLog(engine, folder / "ib_logfile0");
        // The count goes back in a field the parent prints.
        app.counters.redoTransactions = static_cast<std::int32_t>(frame.progress);
    });
    std::error_code ec;
    fs::remove_all(work, ec);
    const std::string files = bench::ShellQuote((folder / "ib_logfile0").string()) + " " +
                              bench::ShellQuote((folder / "ib_logfile1").string());
    (void)bench::TimeCommand("cat " + files + " > /dev/null 2>&1");
    r.catSeconds = bench::TimeCommand("cat " + files + " > /dev/null 2>&1");
    return r;
}

double Ratio(const RunFigures& r) {
    return r.scan.seconds > 0 ? r.catSeconds / r.scan.seconds : 0.0;
}

int Run(const fs::path& folder) {
    const RunFigures r = Measure(folder);
    const bench::ScanFigures& figures = r.scan;
    const double mb = r.megabytes;
    const double cat = r.catSeconds;
    const double sent = static_cast<double>(figures.counters.redoTransactions);
    std::printf("%s\n", folder.c_str());
    std::printf("  log files     %.0f MB\n", mb);
    std::printf("  scan          %.2f s (cpu %.2f s), %.0f MB/s\n", figures.seconds,
                figures.cpuSeconds, figures.seconds > 0 ? mb / figures.seconds : 0.0);
    std::printf("  cat           %.2f s, %.0f MB/s\n", cat, cat > 0 ? mb / cat : 0.0);
    std::printf("  scan vs cat   %.3fx\n", Ratio(r));
    std::printf("  peak memory   %ld KiB\n", figures.peakKiB);
    std::printf("  progress      %.0f messages (%.1f a second)\n", sent,
                figures.seconds > 0 ? sent / figures.seconds : 0.0);
    std::printf("  tables %d, inserts %d, updates %d, deletes %d\n", figures.counters.redoTables,
                figures.counters.redoInserts, figures.counters.redoUpdates,
                figures.counters.redoDeletes);
    return 0;
}

// Writes the log of one size into `folder` (a genuine-based or crafted one).
using Writer = std::function<bool(const fs::path& folder, std::uint64_t megabytes)>;

// A quarter, a half and all of `megabytes`: one line each.
int Series(const std::string& title, std::uint64_t megabytes, const Writer& write) {
    std::printf("%s\n", title.c_str());
    std::printf("  %8s %9s %9s %9s %9s %8s %11s %7s\n", "size MB", "scan s", "cpu s", "cat s",
                "MB/s", "vs cat", "peak KiB", "tables");
    for (const std::uint64_t part : {4u, 2u, 1u}) {
        const std::uint64_t size = std::max<std::uint64_t>(1, megabytes / part);
        const fs::path folder = bench::BenchWorkFolder("redo-log");
        std::error_code ec;
        fs::remove_all(folder, ec);
        if (!write(folder, size)) {
            std::fprintf(stderr, "could not write %s\n", folder.c_str());
            fs::remove_all(folder, ec);
            return 1;
        }
        const RunFigures r = Measure(folder);
        fs::remove_all(folder, ec);
        std::printf("  %8.0f %9.2f %9.2f %9.2f %9.0f %7.3fx %11ld %7d\n", r.megabytes,
                    r.scan.seconds, r.scan.cpuSeconds, r.catSeconds,
                    r.scan.seconds > 0 ? r.megabytes / r.scan.seconds : 0.0, Ratio(r),
                    r.scan.peakKiB, r.scan.counters.redoTables);
        std::fflush(stdout);
    }
    return 0;
}

// Scans the folder, then re-reads every logged record of every table in
// table order, as the listing walks a table, and prints the decoding's speed.
// Both are timed kRuns times (scan and decoder made anew each time: the
// decoder starts with the log the scan kept read, as after a scan in the
// program) and the best time of each is printed: on a busy machine the
// others measure the machine more than the work.
constexpr int kRuns = 5;

// Processor time of this process so far (user and system), which other load
// on the machine disturbs less than the clock.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int Decode(const fs::path& folder) {
    double scanSeconds = 0, seconds = 0, scanCpu = 0, cpu = 0;
    std::uint64_t records = 0, inserts = 0, decoded = 0, updates = 0, updatesDecoded = 0;
    for (int run = 0; run < kRuns; ++run) {
        AppState app;
        ProgressCounter frame(app);
        CLogEngine engine(app);
        ChooseRedoFolder(app, engine, frame, folder);
        const auto scanStart = bench::Clock::now();
        const double scanCpuStart = CpuSeconds();
        ScanRedoLog(engine, folder / "ib_logfile0");
        const double scan = bench::Seconds(scanStart, bench::Clock::now());
        const double scanCpuRun = CpuSeconds() - scanCpuStart;
        records = inserts = decoded = updates = updatesDecoded = 0;
        const auto start = bench::Clock::now();
        const double cpuStart = CpuSeconds();
        for (auto& t : app.redoTables) {
            for (std::size_t i = 0; i < t->redoRecords.size(); ++i) {
                DecodedRedoRecord r;
                (void)ReadLoggedRecord(engine, *t, i, r);
                ++records;
                if (r.kind == RedoRecordKind::kInsert) ++inserts;
                if (r.decoded) ++decoded;
                if ((r.undoTypeByte & 0x0F) == 12 || (r.undoTypeByte & 0x0F) == 13) {
                    ++updates;
                    if (r.newValuesInLog) ++updatesDecoded;
                }
            }
        }
        const double decoding = bench::Seconds(start, bench::Clock::now());
        const double cpuRun = CpuSeconds() - cpuStart;
        if (run == 0 || scan < scanSeconds) scanSeconds = scan;
        if (run == 0 || decoding < seconds) seconds = decoding;
        if (run == 0 || scanCpuRun < scanCpu) scanCpu = scanCpuRun;
        if (run == 0 || cpuRun < cpu) cpu = cpuRun;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s\n", folder.c_str());
    std::printf("  records       %llu (%llu inserts, %llu decoded)\n",
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(inserts),
                static_cast<unsigned long long>(decoded));
    std::printf("  updates       %llu (%llu with their new values)\n",
                static_cast<unsigned long long>(updates),
                static_cast<unsigned long long>(updatesDecoded));
    std::printf("  scan          %.3f s (cpu %.3f s), %.0f records/s (best of %d)\n", scanSeconds,
                scanCpu, scanSeconds > 0 ? static_cast<double>(records) / scanSeconds : 0.0, kRuns);
    std::printf(
        "  decoding      %.3f s (cpu %.3f s), %.0f records/s (best of %d; %.2f x the scan's "
        "time, cpu %.2f x)\n",
        seconds, cpu, seconds > 0 ? static_cast<double>(records) / seconds : 0.0, kRuns,
        scanSeconds > 0 ? seconds / scanSeconds : 0.0, scanCpu > 0 ? cpu / scanCpu : 0.0);
    std::printf("  peak memory   %ld KiB (scan and decoding)\n", usage.ru_maxrss);
    return 0;
}

// Scans each folder and prints what the scan found, table by table (name,
// id, record count and a digest of the records' places), then a digest of
// every record decoded as the listing decodes it: two builds that print the
// same found and read the same.
std::uint64_t Mix(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
std::uint64_t MixText(std::uint64_t h, const std::string& text) {
    const std::uint64_t n = text.size();
    return Mix(Mix(h, &n, sizeof n), text.data(), text.size());
}

int Digest(const fs::path& folder) {
    AppState app;
    ProgressCounter frame(app);
    CLogEngine engine(app);
    ChooseRedoFolder(app, engine, frame, folder);
    ScanRedoLog(engine, folder / "ib_logfile0");
    std::printf("%s\n", folder.c_str());
    std::printf("  tables %d, inserts %d, updates %d, deletes %d\n", app.counters.redoTables,
                app.counters.redoInserts, app.counters.redoUpdates, app.counters.redoDeletes);
    std::printf("  undo records read %llu, across files %llu, unnamed %llu\n",
                static_cast<unsigned long long>(engine.redo.m_undoRecordsSeen),
                static_cast<unsigned long long>(engine.redo.m_recordsAcrossFiles),
                static_cast<unsigned long long>(engine.redo.m_recordsUnnamed));
    std::uint64_t all = 1469598103934665603ull;
    for (auto& t : app.redoTables) {
        std::uint64_t places = 1469598103934665603ull;
        for (const RedoRecordPlace& r : t->redoRecords) {
            const std::uint64_t v =
                r.Position() | (std::uint64_t(r.File()) << 48) | (std::uint64_t(r.Kind()) << 56);
            places = Mix(places, &v, sizeof v);
        }
        std::uint64_t rows = 1469598103934665603ull;
        for (std::size_t i = 0; i < t->redoRecords.size(); ++i) {
            DecodedRedoRecord r;
            const bool read = ReadLoggedRecord(engine, *t, i, r);
            rows = Mix(rows, &read, sizeof read);
            rows = Mix(rows, &r.kind, sizeof r.kind);
            rows = Mix(rows, &r.undoNumber, sizeof r.undoNumber);
            rows = Mix(rows, &r.decoded, sizeof r.decoded);
            rows = MixText(rows, r.reason);
            for (const auto& k : r.keyTexts) rows = MixText(rows, k);
            for (const auto& v : r.values) rows = MixText(rows, v);
            for (const auto& v : r.beforeValues) rows = MixText(rows, v);
        }
        std::printf("  %s.%s id %llu: %zu records, places %016llx, rows %016llx\n",
                    t->databaseName.c_str(), t->tableName.c_str(),
                    static_cast<unsigned long long>(t->tableId), t->redoRecords.size(),
                    static_cast<unsigned long long>(places), static_cast<unsigned long long>(rows));
        all = Mix(Mix(all, &places, sizeof places), &rows, sizeof rows);
    }
    std::printf("  digest %016llx\n", static_cast<unsigned long long>(all));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "generate" && argc >= 3) {
        const std::uint64_t size = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1024;
        const fs::path source = argc > 4 ? fs::path(argv[4]) : fs::path();
        if (source.empty()) {
            std::fprintf(stderr,
                         "give the folder of a genuine log, e.g. an unpacked "
                         "mysql-5.7.30-win-avito-test\n");
            return 2;
        }
        return Generate(argv[2], size, source);
    }
    if (what == "run" && argc >= 3) {
        for (int i = 2; i < argc; ++i) Run(argv[i]);
        return 0;
    }
    if (what == "series" && argc >= 4) {
        const fs::path source = argv[2];
        const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
        return Series("redo scan of logs generated from " + source.string(), size,
                      [&](const fs::path& folder, std::uint64_t mb) {
                          return Generate(folder, mb, source, true) == 0;
                      });
    }
    if (what == "crafted" && argc >= 4) {
        const std::string name = argv[2];
        const std::uint64_t size = std::strtoull(argv[3], nullptr, 10);
        for (const CraftedRedo kind :
             {CraftedRedo::kAlternateNumbers, CraftedRedo::kRepeatedUndoInsert,
              CraftedRedo::kLongKeyFields}) {
            if (name != CraftedRedoName(kind)) continue;
            return Series("redo scan of crafted logs: " + name, size,
                          [&](const fs::path& folder, std::uint64_t mb) {
                              return WriteCraftedRedo(folder, kind, mb << 20);
                          });
        }
    }
    if (what == "write-crafted" && argc >= 5) {
        const std::string name = argv[3];
        for (const CraftedRedo kind :
             {CraftedRedo::kAlternateNumbers, CraftedRedo::kRepeatedUndoInsert,
              CraftedRedo::kLongKeyFields}) {
            if (name == CraftedRedoName(kind))
                return WriteCraftedRedo(argv[2], kind, std::strtoull(argv[4], nullptr, 10) << 20)
                           ? 0
                           : 1;
        }
    }
    if (what == "digest" && argc >= 3) {
        for (int i = 2; i < argc; ++i) Digest(argv[i]);
        return 0;
    }
    if (what == "decode" && argc >= 3) {
        for (int i = 2; i < argc; ++i) Decode(argv[i]);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: redo_bench generate OUT [SIZE_MB] SOURCE_FOLDER\n"
                 "       redo_bench run FOLDER [FOLDER ...]\n"
                 "       redo_bench series SOURCE_FOLDER SIZE_MB\n"
                 "       redo_bench crafted KIND SIZE_MB\n"
                 "       redo_bench write-crafted OUT KIND SIZE_MB\n"
                 "  KIND: alternate-numbers, repeated-undo-insert or long-key-fields\n"
                 "       redo_bench decode FOLDER [FOLDER ...]\n"
                 "       redo_bench digest FOLDER [FOLDER ...]\n");
    return 2;
}
