// Lists one large general-log table in the main window, as a DBA does: the
// program's own scan of a generated general log (one table, created in the
// log, then STATEMENTS inserts, updates and deletes of it), a click on the
// table's node, and the transaction list filled by the table job. It prints
// the process's resident memory after the scan and when a quarter, a half
// and all of the table's rows are in the list, the resident memory each
// listed row adds, the bytes the list itself holds per row and the peak while
// listing; then a click on the last row, whose Data View is worked out by
// interpreting every statement before it, and the memory that leaves held.
// Run it with a display: xvfb-run.
//
//   general_list_bench [STATEMENTS]     default 732000 (a log of about 110 MB)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <wx/evtloop.h>
#include <wx/wx.h>

#include "app/left_view.h"
#include "app/main_frame.h"
#include "app/prompts.h"
#include "bench/bench_common.h"
#include "bench/main_window/window_stubs.h"
#include "engine/app_state.h"
#include "engine/program_job_services.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The fixed seed makes runs of one build with the same count write the same log. The state must
// not be zero, which the shifts would never leave.
struct Rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    std::uint64_t Below(std::uint64_t n) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s % n;
    }
};

// A MySQL 5.7 general log: the table's CREATE TABLE, then `statements`
// statements of it from a few connections, about 155 bytes a line.
std::uint64_t WriteLog(const fs::path& path, long statements) {
    std::ofstream out(path, std::ios::binary);
    out << "/usr/sbin/mysqld, Version: 5.7.24-log (MySQL Community Server (GPL)). started with:\n"
           "Tcp port: 3306  Unix socket: /var/run/mysqld/mysqld.sock\n"
           "Time                 Id Command    Argument\n"
           "2024-06-01T10:00:00.000001Z\t    2 Connect\tapp@localhost on shop using TCP/IP\n"
           "2024-06-01T10:00:00.000002Z\t    2 Query\tCREATE TABLE orders (\n"
           "  id INT NOT NULL AUTO_INCREMENT,\n  name VARCHAR(60) NOT NULL,\n  qty INT DEFAULT 0,\n"
           "  price DECIMAL(10,2) DEFAULT NULL,\n  note VARCHAR(200),\n  created DATETIME,\n"
           "  PRIMARY KEY (id)\n) ENGINE=InnoDB\n";
    // Threads 3 to 9 join thread 2, connected above, which makes the eight ids the loop below
    // draws from.
    for (int thread = 3; thread < 10; ++thread)
        out << "2024-06-01T10:00:00.000003Z\t    " << thread
            << " Connect\tapp@localhost on shop using TCP/IP\n";
    // The apostrophe is already doubled, because the words go between quotes as they are.
    static const char* kWords[] = {"alpha", "O''Brien", "widget", "gadget", "plain", "naïve café"};
    Rng r;
    std::uint64_t micros = 10;
    std::uint64_t nextId = 1;
    std::string line;
    char head[96];
    for (long i = 0; i < statements; ++i) {
        // Steps of 1 to 400 microseconds keep the times rising; the default 732000 statements span
        // about two and a half minutes, well before the Quit at 11:00.
        micros += 1 + r.Below(400);
        const std::time_t seconds = static_cast<std::time_t>(1717236000 + micros / 1000000);
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
        std::snprintf(head, sizeof head, "%s.%06" PRIu64 "Z\t%5d Query\t", when, micros % 1000000,
                      2 + static_cast<int>(r.Below(8)));
        line = head;
        const std::uint64_t pick = r.Below(100);
        // Aims at one of the newest 400 ids: with nextId at 1000, 600 to 999. In a younger table
        // the draw runs from 1 to nextId, and nextId itself is not inserted yet, so it matches no
        // row.
        const std::uint64_t id = nextId > 400 ? nextId - 1 - r.Below(400) : 1 + r.Below(nextId);
        // Until nine rows are in, every statement is an INSERT; after that INSERT, UPDATE and
        // DELETE share 60, 25 and 15 in a hundred. An INSERT holds one row, so raising nextId by
        // one keeps step with the auto-increment id.
        if (pick < 60 || nextId < 10) {
            line += "INSERT INTO orders (name, qty, price, note, created) VALUES ('";
            line += kWords[r.Below(6)];
            line += " " + std::to_string(r.Below(100000)) + "', " + std::to_string(r.Below(1000)) +
                    ", " + std::to_string(r.Below(100000)) + ".25, '" + kWords[r.Below(6)] + "; " +
                    kWords[r.Below(6)] + "', '2024-06-01 10:0" + std::to_string(r.Below(10)) +
                    ":00')";
            ++nextId;
        } else if (pick < 85) {
            line += "UPDATE orders SET qty = qty + 1, price = price * 1.05, note = '" +
                    std::string(kWords[r.Below(6)]) + "' WHERE id = " + std::to_string(id);
        } else {
            line += "DELETE FROM orders WHERE id = " + std::to_string(id);
        }
        line += '\n';
        out << line;
    }
    out << "2024-06-01T11:00:00.000001Z\t    2 Quit\t\n";
    out.flush();
    return static_cast<std::uint64_t>(out.tellp());
}

// Answers the log dialog without showing it: the general log alone is chosen, and its one file is
// log, which main must set before it starts the scan.
class Prompts final : public bench::QuietPrompts {
  public:
    fs::path log;
    int LogDetail(wxWindow*, AppState& app, bool) override {
        app.chosenKinds = {0, 0, 1};
        app.foundFiles[kGeneral] = {log};
        app.generalLogPath = log;
        return 1;
    }
};

// Runs the event loop by hand, as main does not call its Run. It needs an active loop, and returns
// what done says at the end, so false means the time ran out. The callback each also runs after
// every dispatched event, so a caller can sample in the middle of a burst.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout,
               const std::function<void()>& each = {}) {
    const auto end = Clock::now() + timeout;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done() && Clock::now() < end) {
        wxTheApp->ProcessPendingEvents();
        while (loop->Pending()) {
            loop->Dispatch();
            if (each) each();
        }
        wxTheApp->ProcessIdle();
        // Waits at most 1 ms for an event, so the loop neither spins nor is late to see done turn
        // true.
        loop->DispatchTimeout(1);
        if (each) each();
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    const long statements = argc > 1 ? std::atol(argv[1]) : 732000;
    char folderPattern[] = "/tmp/quandrel-bench.XXXXXX";
    const fs::path root = mkdtemp(folderPattern);
    // Cache and settings are pointed under the temporary root before any window or engine object
    // exists, and go with it at the end.
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    platform::Settings::SetUserIniPath(root / "profile.ini");
    fs::create_directories(root / "data");
    fs::create_directories(root / "logs");
    std::ofstream(root / "data" / "ib_logfile0").put('\0');
    const fs::path log = root / "logs" / "general.log";
    const std::uint64_t logBytes = WriteLog(log, statements);

    wxApp::SetInstance(new wxApp);
    // wx is told of the program name alone, so it does not take STATEMENTS for an argument of its
    // own.
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        fs::remove_all(root);
        return 1;
    }
    int status = 0;
    {
        // The enclosing block ends these objects before wxEntryCleanup runs. PumpUntil finds this
        // loop through GetActive, which the activator below sets.
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        AppState app;
        Prompts prompts;
        prompts.folder = root / "data";
        prompts.log = log;
        bench::QuietLauncher launcher;
        ProgramJobServices services;
        auto* frame = new quandrel::CMainFrame({app, services, prompts, launcher, 96.0, {}, {}});
        frame->SetSize(1280, 900);
        frame->Show();
        // Taken with the log written and the window already shown, so neither counts as memory of
        // the scan.
        const long started = bench::ProcessStatusKiB("VmRSS:");
        frame->OnSelectDataFolder();
        PumpUntil([&] { return frame->IsIdle() && !frame->HasJob(); }, std::chrono::seconds(600));

        quandrel::CLeftView& tree = *frame->GetLeftView();
        wxTreeItemIdValue c1, c2, c3, c4;
        // The log holds one database and one table, so the first child at each step leads to the
        // table; between kind and database, and again between database and table, one level is
        // passed through. The IsOk tests stop the walk where a level is missing.
        const auto kind = tree.GetFirstChild(tree.m_hRoot, c1);
        const auto db =
            kind.IsOk() ? tree.GetFirstChild(tree.GetFirstChild(kind, c2), c3) : wxTreeItemId();
        const auto table =
            db.IsOk() ? tree.GetFirstChild(tree.GetFirstChild(db, c4), c4) : wxTreeItemId();
        if (!table.IsOk()) {
            std::fprintf(stderr, "the scan found no table\n");
            status = 1;
        } else {
            const long scanned = bench::ProcessStatusKiB("VmRSS:");
            std::printf("general log: %.1f MB, %ld statements of one table\n", logBytes / 1e6,
                        statements);
            std::printf("resident: %.1f MiB before the scan, %.1f MiB after it\n", started / 1024.0,
                        scanned / 1024.0);
            const long rows = statements + 1;  // and its CREATE TABLE
            const auto listingStart = Clock::now();
            frame->OnTreeLabelClick(table);
            quandrel::CMyListCtrl* list = nullptr;
            int next = 1;
            // The marks stand for the scan, a quarter, a half and all of the rows. The lambda
            // sample fills the middle two; the last is taken once the job has ended.
            long marks[4] = {scanned, 0, 0, 0};
            long markRows[4] = {0, 0, 0, 0};
            auto sample = [&] {
                if (!list) list = frame->GetRightView()->m_pListCtrl;
                if (!list || next > 2) return;
                const long have = static_cast<long>(list->RowCount());
                // Compares in whole numbers: of 732001 rows the quarter is reached at 183001, as
                // 183001 * 4 = 732004. One call takes one mark, so a batch that passes both leaves
                // the half to the next call.
                if (have * 4 >= rows * next) {
                    marks[next] = bench::ProcessStatusKiB("VmRSS:");
                    markRows[next] = have;
                    ++next;
                }
            };
            // The job ends when its last batch is in; a listing that ends
            // short is waited for a while, then said.
            long lastCount = -1;
            auto lastChange = Clock::now();
            PumpUntil(
                [&] {
                    const long have = list ? static_cast<long>(list->RowCount()) : 0;
                    if (have != lastCount) {
                        lastCount = have;
                        lastChange = Clock::now();
                    }
                    // The full count ends the wait at once; a short listing ends it after five
                    // seconds without a new row, and those seconds are then part of the listing
                    // time.
                    return have >= rows || (frame->IsIdle() && !frame->HasJob() &&
                                            Clock::now() - lastChange > std::chrono::seconds(5));
                },
                std::chrono::seconds(1200), sample);
            // The last row can be in while the job is still running, so the closing figures wait
            // for its end.
            PumpUntil([&] { return frame->IsIdle() && !frame->HasJob(); },
                      std::chrono::seconds(60));
            const double seconds =
                std::chrono::duration<double>(Clock::now() - listingStart).count();
            list = frame->GetRightView()->m_pListCtrl;
            marks[3] = bench::ProcessStatusKiB("VmRSS:");
            markRows[3] = list ? static_cast<long>(list->RowCount()) : 0;
            std::printf("rows listed: %ld in %.2f s\n", markRows[3], seconds);
            std::printf("%8s %10s %14s %16s\n", "part", "rows", "resident MiB", "bytes/row added");
            const char* names[4] = {"scan", "1/4", "1/2", "all"};
            for (int k = 0; k < 4; ++k) {
                // Growth since the scan, spread over the rows listed so far: from 200000 to 300000
                // KiB at 500000 rows is 204.8 bytes a row. The scan's own line has no rows and
                // gives 0.
                const double perRow =
                    markRows[k] > 0 ? (marks[k] - scanned) * 1024.0 / markRows[k] : 0.0;
                std::printf("%8s %10ld %14.1f %16.1f\n", names[k], markRows[k], marks[k] / 1024.0,
                            perRow);
            }
            if (list && markRows[3] > 0)
                std::printf("list memory per row: %.1f bytes held by the list\n",
                            static_cast<double>(list->RowBytes()) / markRows[3]);
            // VmHWM is the highest resident size since the process began, the scan included.
            std::printf("peak resident while listing: %.1f MiB\n",
                        bench::ProcessStatusKiB("VmHWM:") / 1024.0);
            // The last row's Data View: a walk of the whole table's rows.
            long clicked = -1;
            // Goes back from the end to the nearest row that changes data, so the click has as
            // many statements before it as the list offers.
            for (long r = markRows[3] - 1; list && r >= 0 && clicked < 0; --r) {
                const std::string type = list->CellText(r, 0);
                if (type == "Insert" || type == "Update" || type == "Delete") clicked = r;
            }
            if (clicked >= 0) {
                const auto clickStart = Clock::now();
                frame->OnRowClick(clicked);
                PumpUntil([&] { return frame->IsIdle() && !frame->HasJob(); },
                          std::chrono::seconds(1200));
                const double clickSeconds =
                    std::chrono::duration<double>(Clock::now() - clickStart).count();
                auto* data = frame->DataViewList();
                std::printf(
                    "row %ld clicked: %d Data View row(s) in %.2f s; resident %.1f MiB (%.1f "
                    "bytes per listed row above the listed state); peak %.1f MiB\n",
                    clicked, data ? data->GetItemCount() : -1, clickSeconds,
                    bench::ProcessStatusKiB("VmRSS:") / 1024.0,
                    (bench::ProcessStatusKiB("VmRSS:") - marks[3]) * 1024.0 / markRows[3],
                    bench::ProcessStatusKiB("VmHWM:") / 1024.0);
            }
            if (markRows[3] != rows) {
                std::fprintf(stderr, "expected %ld rows; the log pane ends:\n", rows);
                const auto lines = frame->Output().Lines();
                // The sizes are unsigned, so the test keeps a short pane from wrapping round: 40
                // lines start at 28, 12 or fewer at 0.
                for (std::size_t k = lines.size() > 12 ? lines.size() - 12 : 0; k < lines.size();
                     ++k)
                    std::fprintf(stderr, "  %s\n", lines[k].c_str());
                status = 1;
            }
        }
        frame->Destroy();
        PumpUntil([] { return false; }, std::chrono::seconds(0));
    }
    wxEntryCleanup();
    std::error_code ec;
    // With an error code a failed removal does not throw, so status still reports how the listing
    // went.
    fs::remove_all(root, ec);
    return status;
}
