// Benchmark of the transaction output: one table of many rows in a generated
// row-based binary log (rows events of 100 rows, each after its table map),
// scanned once; then the listing and the saves as CSV, HTML and XLS, each in a
// child process so that its peak memory is its own. Prints rows per second and
// the peak memory of each step; the memory of a save should not grow with the
// table (run it with 250000 and 1000000 rows to compare).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/bench_common.h"
#include "binlog/binlog_events.h"
#include "binlog/binlog_scan.h"
#include "engine/app_state.h"
#include "engine/job_dialogs.h"
#include "engine/log_engine.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "event_builder.h"

namespace fs = std::filesystem;
using bench::Clock;
using bench::Seconds;

namespace {

// Answers at once in place of a user, so that a job never waits on a dialog.
class Dialogs : public JobDialogs {
  public:
    int ShowLogDetail(AppState&, bool) override { return 1; }
    int ShowSaveAs(AppState&) override { return 1; }
    void ShowResultBox(const std::string&, const std::string&) override {}
};

// Writes transactions of up to 100 inserts each: 250 rows give groups of 100, 100 and 50. `id`
// runs on across the groups.
void Generate(const fs::path& path, long rows) {
    using namespace binlog_test;
    LogBuilder log("8.0.36");
    // The two bytes are a VARCHAR's maximum length, low byte first: 40 and 60. The explicit size
    // keeps the zero byte, where a plain literal would end. Both are below 256, so each value
    // below takes a single length byte.
    const std::vector<BuiltColumn> columns = {{kTypeLong, "", false},
                                              {kTypeVarchar, std::string("\x28\x00", 2), true},
                                              {kTypeVarchar, std::string("\x3c\x00", 2), true}};
    long id = 0;
    while (id < rows) {
        std::string images;
        for (int k = 0; k < 100 && id < rows; ++k, ++id) {
            std::string name = "name ";
            name.append(std::to_string(id));
            std::string note;
            // Every seventh note is NULL, starting with id 0. The others hold quotes, a comma and
            // angle brackets, which CSV and HTML have to escape.
            if (id % 7 != 0) note.append("a \"quoted\", <note> ").append(std::to_string(id * 31));
            // The null bitmap opens each row image. Bit 2 is the third column, hence 4 for a NULL
            // note, which then adds no bytes of its own.
            images.push_back(note.empty() ? '\x04' : '\0');
            images.append(LE(static_cast<std::uint64_t>(id), 4));
            images.push_back(static_cast<char>(name.size()));
            images.append(name);
            if (!note.empty()) {
                images.push_back(static_cast<char>(note.size()));
                images.append(note);
            }
        }
        log.Query("bench", "BEGIN");
        // The rows event names its table only by the id 7, so the map has to come before it.
        log.TableMap(7, "bench", "t", columns);
        log.Rows(kWriteRowsEvent, 7, 3, images);
        // `id` has already moved past the group, so the numbers differ: 100, 200 and so on.
        log.Xid(static_cast<std::uint64_t>(id));
    }
    if (!log.Write(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

struct Step {
    double seconds = 0;
    long peakKiB = 0;
    long long rows = 0;
};

// Runs `work` in a child; its wall time, peak memory and the rows it reports.
Step InChild(const std::function<long long()>& work) {
    // The pipe carries the row count back, because what the child changes in its copy of memory is
    // lost to the parent.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const long long rows = work();
        if (::write(fds[1], &rows, sizeof rows) != sizeof rows) _exit(1);
        // _exit skips flushing the stdio buffers copied from the parent, which could otherwise
        // print its pending lines twice.
        _exit(0);
    }
    ::close(fds[1]);
    Step s;
    // Waits for the child's answer. If the child dies without writing, the pipe closes, the read
    // comes up short and rows becomes -1.
    if (::read(fds[0], &s.rows, sizeof s.rows) != sizeof s.rows) s.rows = -1;
    ::close(fds[0]);
    int status = 0;
    // wait4 reports this one child's usage, whereas RUSAGE_CHILDREN would give the largest peak of
    // all children so far. Linux counts ru_maxrss in KiB.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    s.seconds = Seconds(start, Clock::now());
    s.peakKiB = usage.ru_maxrss;
    return s;
}

// `app` must stay the first member, as frame and engine are built from it.
struct Analysis {
    AppState app;
    bench::CountingFrame frame{app};
    CLogEngine engine{app};
    Dialogs dialogs;
    ProgramJobServices services;
    explicit Analysis(const fs::path& work) {
        engine.m_mainWindow = &frame;
        engine.m_workFolder = work;
    }
    // Makes a new job each time and lets `setUp` fill in its fields before it runs.
    void Run(const std::function<void(CRecoverThread&)>& setUp) {
        CRecoverThread job(app, engine, services, dialogs);
        job.mainWindow = &frame;
        setUp(job);
        job.Run();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc >= 2 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const fs::path out = argc >= 3 ? fs::path(argv[2]) : fs::temp_directory_path() / "quandrel-output-bench";
    std::error_code ec;
    // Starts from an empty folder: whatever `out` held is deleted, also when it was named on the
    // command line.
    fs::remove_all(out, ec);
    fs::create_directories(out / "work");
    fs::create_directories(out / "logs");
    const fs::path log = out / "logs" / "mysql-bin.000001";
    std::printf("generating %ld rows ...\n", rows);
    Generate(log, rows);
    std::printf("log: %.1f MB\n", static_cast<double>(fs::file_size(log)) / 1e6);

    Analysis a(out / "work");
    const auto scanStart = Clock::now();
    // Scanned in the parent, so each child forked later starts from the same result without
    // scanning again.
    ScanBinaryLogs(a.engine, log);
    std::printf("scan: %.2f s\n", Seconds(scanStart, Clock::now()));
    a.app.binaryTablesFlag = 1;

    const Step list = InChild([&] {
        a.app.kindFlags = {0, 1, 0};
        const std::string database = "bench", table = "t";
        // The listing gets its table by name in the job; the saves below take theirs from
        // app.selections instead.
        a.Run([&](CRecoverThread& job) {
            job.databaseName = database;
            job.tableName = table;
        });
        return static_cast<long long>(a.app.recordCount);
    });
    std::printf("list: %lld rows in %.2f s: %.0f rows/s, peak %ld KiB\n", list.rows, list.seconds,
                static_cast<double>(list.rows) / list.seconds, list.peakKiB);
    for (const auto& [target, name] : {std::pair{2, "CSV"}, std::pair{3, "HTML"}, std::pair{4, "XLS"}}) {
        // A C++17 lambda cannot capture a structured binding, so `target` is copied into a
        // variable of its own.
        const Step save = InChild([&, target = target] {
            SaveSettings& s = a.app.saveSettings;
            s.saveTarget = static_cast<std::uint8_t>(target);
            s.saveMode = 1;
            s.insertFilter = s.deleteFilter = s.updateFilter = 1;
            s.destinationFolder = out / "saved";
            a.app.kindFlags = {0, 1, 0};
            // The table name comes first, then the database.
            a.app.selections[kBinary] = {{"t", "bench"}};
            a.app.saveRequested = 1;
            a.Run([](CRecoverThread&) {});
            return static_cast<long long>(a.app.recordCount);
        });
        // The ratio compares speeds: 150000 rows/s against a listing at 200000 prints 0.75.
        std::printf("save %s: %lld rows in %.2f s: %.0f rows/s (%.2f of the listing's), peak %ld KiB\n",
                    name, save.rows, save.seconds, static_cast<double>(save.rows) / save.seconds,
                    (static_cast<double>(save.rows) / save.seconds) /
                        (static_cast<double>(list.rows) / list.seconds),
                    save.peakKiB);
    }
    fs::remove_all(out, ec);
    return 0;
}
