// Benchmark of saving one very large general-log statement.
//
//   genlog_statement_bench [SIZE_MB [FORMAT]]
//   genlog_statement_bench --log FILE [FORMAT]
//
// Writes a general log holding one multi-row INSERT of SIZE_MB megabytes
// (default 200) into a table created in the log, then, each in a process of
// its own so that the figures do not mix: scans it, and scans it and saves the
// table as files (FORMAT csv, html or xls; default csv) in "Log Record" and in
// "Log Transaction" mode, as the save job does. It prints the time and the
// peak memory of each, for a quarter, a half and the whole statement: peak
// memory that stays near the scan's shows that the save streams the
// statement, and times that grow with the size show a linear save. With
// --log it scans FILE instead and saves every table it holds in both modes.
// With KEEP=FOLDER in the environment the saved files are kept there, to be
// compared with another build's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_common.h"
#include "bench/bench_run_folder.h"
#include "engine/app_state.h"
#include "engine/job_dialogs.h"
#include "engine/log_engine.h"
#include "engine/program_job_services.h"
#include "engine/recover_thread.h"
#include "genlog/general_log.h"

namespace fs = std::filesystem;

namespace {

// Writes the log: a CREATE TABLE and one INSERT of about `bytes` bytes.
void WriteLog(const fs::path& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << "/usr/sbin/mysqld, Version: 5.7.30-log (MySQL Community Server (GPL)). started with:\n"
           "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
           "Time                 Id Command    Argument\n"
           "2024-03-06T10:00:00.000001Z\t7 Connect\troot@localhost on shop using TCP/IP\n"
           "2024-03-06T10:00:01.000001Z\t7 Query\tCREATE TABLE big (id int NOT NULL, name "
           "varchar(40), note text, PRIMARY KEY (id))\n"
           "2024-03-06T10:00:02.000001Z\t7 Query\tINSERT INTO big VALUES ";
    const std::string note(60, 'n');
    std::uint64_t written = 0;
    std::string chunk;
    for (std::uint64_t id = 1; written < bytes; ++id) {
        chunk.clear();
        if (id > 1) chunk += ",";
        // Appended piece by piece (GCC's overlap warning trips on a chain of +).
        const std::string number = std::to_string(id);
        chunk.append("(").append(number).append(",'name ").append(number).append("','");
        chunk.append(note).append("')");
        out << chunk;
        written += chunk.size();
    }
    out << "\n2024-03-06T10:00:03.000001Z\t7 Quit\t\n";
}

class SaveDialogs : public JobDialogs {
  public:
    SaveDialogs(fs::path destination, std::uint8_t target, std::uint8_t mode)
        : destination_(std::move(destination)), target_(target), mode_(mode) {}
    int ShowLogDetail(AppState&, bool) override { return 0; }
    int ShowSaveAs(AppState& app) override {
        SaveSettings& s = app.saveSettings;
        s.saveTarget = target_;
        s.saveMode = mode_;
        s.insertFilter = s.deleteFilter = s.updateFilter = 1;
        s.destinationFolder = destination_;
        return 1;
    }
    void ShowResultBox(const std::string& message, const std::string& title) override {
        std::fprintf(stderr, "  result: %s %s\n", title.c_str(), message.c_str());
    }

  private:
    fs::path destination_;
    std::uint8_t target_, mode_;
};

struct Figures {
    bench::ScanFigures f;
    std::uint64_t savedBytes = 0;
};

// Where a run in the work folder `work` saves its files: beside that folder, as
// the engine removes its own work folder when it ends.
fs::path SavedFolder(const fs::path& work) {
    return work.parent_path() / (work.filename().string() + "-saved");
}

// Scans `log` and, when `mode` is 1 or 2, saves its table in that mode (with
// `everyTable`, every table the scan found).
bench::ScanFigures Run(const fs::path& log, const fs::path& work, std::uint8_t target,
                       std::uint8_t mode, bool everyTable = false) {
    return bench::ScanInChild(work, [&](AppState& app, CLogEngine& engine) {
        app.dataFolder = log.parent_path();
        app.foundFiles[kGeneral] = {log};
        ScanGeneralLog(engine);
        if (mode == 0) return;
        ProgramJobServices services;
        SaveDialogs dialogs(SavedFolder(work), target, mode);
        CRecoverThread job(app, engine, services, dialogs);
        job.mainWindow = engine.m_mainWindow;
        app.kindFlags = {0, 0, 1};
        app.selections[kGeneral] = {{"big", "shop"}};
        if (everyTable) {
            app.selections[kGeneral].clear();
            for (const auto& t : app.generalTables)
                if (t) app.selections[kGeneral].push_back({t->tableName, t->databaseName});
        }
        app.saveRequested = 1;
        services.RunSaveJob(job, engine);
    });
}

std::uint64_t FolderBytes(const fs::path& folder) {
    std::uint64_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) n += it->file_size(ec);
    return n;
}

// Keeps the files a save wrote under `keep` (when set) as `name`, to compare
// them with another build's.
void KeepSaved(const fs::path& saved, const char* keep, const std::string& name) {
    if (keep == nullptr || !fs::exists(saved)) return;
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::remove_all(fs::path(keep) / name, ec);
    fs::rename(saved, fs::path(keep) / name, ec);
    if (ec) fs::copy(saved, fs::path(keep) / name, fs::copy_options::recursive, ec);
}

int Main(int argc, char** argv) {
    // With KEEP set, the saved files stay there, one folder per size and mode.
    const char* keep = std::getenv("KEEP");
    if (argc >= 3 && std::string(argv[1]) == "--log") {
        // A log of one's own (a genuine one): every table saved in both modes.
        const std::string format = argc >= 4 ? argv[3] : "csv";
        const std::uint8_t target = format == "html" ? 3 : format == "xls" ? 4 : 2;
        const bench::RunFolder run("genlog-statement");
        const fs::path& work = run.Path();
        for (const std::uint8_t mode : {1, 2}) {
            const bench::ScanFigures f = Run(argv[2], work / "save", target, mode, true);
            std::printf("%s, %s mode %d: %.2f s, peak %.1f MiB\n", argv[2], format.c_str(), mode,
                        f.seconds, f.peakKiB / 1024.0);
            KeepSaved(SavedFolder(work / "save"), keep, format + (mode == 1 ? "-lr" : "-lt"));
            std::error_code ec;
            fs::remove_all(work / "save", ec);
            fs::remove_all(SavedFolder(work / "save"), ec);
        }
        return 0;
    }
    const std::uint64_t megabytes = argc >= 2 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const std::string format = argc >= 3 ? argv[2] : "csv";
    const std::uint8_t target = format == "html" ? 3 : format == "xls" ? 4 : 2;
    const bench::RunFolder run("genlog-statement");
    const fs::path& work = run.Path();
    const fs::path logs = work / "logs";
    fs::create_directories(logs);
    std::printf("one INSERT statement, saved as %s\n", format.c_str());
    std::printf("%10s %12s %14s %14s %14s %14s\n", "MB", "scan s", "scan peak MiB", "LR save s",
                "LR peak MiB", "LT peak MiB");
    for (const std::uint64_t quarter : {1, 2, 4}) {
        const std::uint64_t bytes = megabytes * 1000000 * quarter / 4;
        const fs::path log = logs / ("big-" + std::to_string(quarter) + ".log");
        WriteLog(log, bytes);
        const bench::ScanFigures scan = Run(log, work / "scan", target, 0);
        const bench::ScanFigures lr = Run(log, work / "lr", target, 1);
        const std::uint64_t saved = FolderBytes(SavedFolder(work / "lr"));
        const bench::ScanFigures lt = Run(log, work / "lt", target, 2);
        std::printf("%10.1f %12.2f %14.1f %14.2f %14.1f %14.1f   (%.1f MB of LR files)\n",
                    static_cast<double>(bytes) / 1e6, scan.seconds, scan.peakKiB / 1024.0,
                    lr.seconds - scan.seconds, lr.peakKiB / 1024.0, lt.peakKiB / 1024.0,
                    static_cast<double>(saved) / 1e6);
        std::fflush(stdout);
        const std::string size = std::to_string(bytes / 1000000);
        KeepSaved(SavedFolder(work / "lr"), keep, format + "-" + size + "-lr");
        KeepSaved(SavedFolder(work / "lt"), keep, format + "-" + size + "-lt");
        std::error_code ec;
        fs::remove(log, ec);
        fs::remove_all(work / "lr", ec);
        fs::remove_all(work / "lt", ec);
        fs::remove_all(SavedFolder(work / "lr"), ec);
        fs::remove_all(SavedFolder(work / "lt"), ec);
        fs::remove_all(work / "scan", ec);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Caught so that the run's work folder is removed on the way out.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "genlog_statement_bench: %s\n", e.what());
        return 1;
    }
}
