// Opens a table of a million transactions in the main window: a table job
// hands the rows over in batches, as the output does, and the bench prints
// the time from the job's end to the first page of the list painted, and the
// memory the list adds per row. Run it with a display: xvfb-run.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/evtloop.h>
#include <wx/wx.h>

#include "app/left_view.h"
#include "app/main_frame.h"
#include "app/prompts.h"
#include "bench/bench_common.h"
#include "bench/main_window/window_stubs.h"
#include "engine/app_state.h"
#include "engine/frame_link.h"
#include "engine/job_services.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "platform/settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ticks the second kind alone, because ScanBinaryLogs is the one scan in Services that adds a
// table; with another kind ticked the tree would have nothing to click.
class Prompts final : public bench::QuietPrompts {
  public:
    int LogDetail(wxWindow*, AppState& app, bool) override {
        app.chosenKinds = {0, 1, 0};
        return 1;
    }
};

// One general-log table found by the "scan"; its listing is `rows` rows.
class Services final : public JobServices {
  public:
    explicit Services(long rows) : rows_(rows) {}
    // Stays at the clock's epoch until RunTableJob ends, and the paint handler in main reads that
    // default as "job not finished".
    Clock::time_point jobEnd;
    void FindDataFolderLogs(CLogEngine&, const std::filesystem::path&) override {}
    void ScanRedoLog(CLogEngine&, const std::filesystem::path&) override {}
    // The four column lists run in parallel, one entry per column. The table is stored before
    // UWM_FILL_TREE goes out, since the message itself carries no table.
    void ScanBinaryLogs(CLogEngine& e, const std::filesystem::path&) override {
        auto t = std::make_unique<GeneralLogInfo>();
        t->databaseName = "bench";
        t->tableName = "orders";
        t->columnNames = {"id", "amount"};
        t->columnTypes = {"int", "decimal"};
        t->columnLengths = {"11", "10,2"};
        t->columnNullTexts = {"NOT NULL", "NULL"};
        e.m_app.generalTables.push_back(std::move(t));
        e.SendToFrame(UWM_FILL_TREE);
    }
    void ScanGeneralLog(CLogEngine&) override {}
    // Builds rows in batches of 512 and hands each over through app.resultList. A million rows
    // make 1953 full batches and a last one of 64.
    void RunTableJob(CRecoverThread&, CLogEngine& e) override {
        AppState& app = e.m_app;
        std::vector<StructQueryListAll> batch;
        for (long i = 0; i < rows_; ++i) {
            StructQueryListAll row;
            // Kind and name must stay in step: i = 0, 1, 2 gives 1 insert, 2 delete, 3 update,
            // then repeats.
            row.kind = static_cast<std::uint8_t>(1 + i % 3);
            row.transactionTime = "2024-03-04 09:15:02";
            row.transactionName = i % 3 == 0 ? "insert" : i % 3 == 1 ? "delete" : "update";
            row.tableName = "orders";
            row.query = "insert into orders (id,amount) values (" + std::to_string(i) + ",12.50)";
            row.recordId = std::to_string(i);
            batch.push_back(std::move(row));
            // The second test sends the short last batch, which never reaches 512.
            if (batch.size() == 512 || i + 1 == rows_) {
                app.resultList = std::move(batch);
                batch.clear();
                // A running total, not the batch size: 512 after the first batch, 1024 after the
                // second. It is set before the messages that announce it.
                app.recordCount = i + 1;
                e.SendToFrame(UWM_ADD_LIST_ROW);
                e.SendToFrame(UWM_RECORD_COUNT);
                // The frame must have taken the rows by the time the sends return, as they are
                // dropped here.
                app.resultList.clear();
            }
        }
        jobEnd = Clock::now();
    }
    void RunRowDetailJob(CRecoverThread&, CLogEngine&) override {}
    void RunSaveJob(CRecoverThread&, CLogEngine&) override {}

  private:
    long rows_;
};

// Runs the event loop by hand until `done` holds or the time is up, and returns the last answer of
// `done`. The deadline is checked only between passes, so a slow handler can overrun it. Needs an
// active event loop.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto end = Clock::now() + timeout;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done() && Clock::now() < end) {
        wxTheApp->ProcessPendingEvents();
        while (loop->Pending()) loop->Dispatch();
        wxTheApp->ProcessIdle();
        // Waits at most a millisecond for an event, so the loop neither spins nor leaves `done`
        // unchecked for long.
        loop->DispatchTimeout(1);
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char folderPattern[] = "/tmp/quandrel-bench.XXXXXX";
    const std::filesystem::path root = mkdtemp(folderPattern);
    // Cache and settings are redirected before the app and frame exist, so that the run uses the
    // temporary folder, not the user's own files.
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    platform::Settings::SetUserIniPath(root / "profile.ini");
    std::filesystem::create_directories(root / "data");
    // One byte is enough, as the scans in Services ignore the path they are given.
    std::ofstream(root / "data" / "ib_logfile0").put('\0');

    wxApp::SetInstance(new wxApp);
    // Passes only the program name to wxWidgets, which would otherwise try to parse the row count
    // as an option of its own.
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    wxGUIEventLoop loop;
    // Makes `loop` the one that wxEventLoopBase::GetActive returns in PumpUntil.
    wxEventLoopActivator active(&loop);
    {
        AppState app;
        Prompts prompts;
        prompts.folder = root / "data";
        bench::QuietLauncher launcher;
        Services services(rows);
        auto* frame = new quandrel::CMainFrame({app, services, prompts, launcher, 96.0, {}, {}});
        frame->SetSize(1280, 900);
        frame->Show();
        frame->OnSelectDataFolder();
        // The tree is read below, so the scan has to be over first.
        PumpUntil([&] { return frame->IsIdle() && !frame->HasJob(); }, std::chrono::seconds(30));

        quandrel::CLeftView& tree = *frame->GetLeftView();
        wxTreeItemIdValue c1, c2, c3, c4;
        // Follows first children from the root, five levels down to the table; this finds the
        // right item because the scan adds just one table. The cookies matter only to
        // GetNextChild, so c4 can be used twice.
        const auto kind = tree.GetFirstChild(tree.m_hRoot, c1);
        const auto db = tree.GetFirstChild(tree.GetFirstChild(kind, c2), c3);
        const auto table = tree.GetFirstChild(tree.GetFirstChild(db, c4), c4);

        const long before = bench::ProcessStatusKiB("VmRSS:");
        bool painted = false;
        Clock::time_point paintedAt;
        frame->OnTreeLabelClick(table);
        auto* list = frame->GetRightView()->m_pListCtrl;
        list->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
            // Lets the list's own paint handling run as well.
            e.Skip();
            // Ignores paints during the listing and later repaints: only the first one after the
            // job's end with every row present counts.
            if (services.jobEnd != Clock::time_point{} && !painted &&
                list->GetItemCount() == rows) {
                painted = true;
                paintedAt = Clock::now();
            }
        });
        const auto started = Clock::now();
        PumpUntil([&] { return frame->IsIdle() && !frame->HasJob(); }, std::chrono::seconds(600));
        // Asks for a paint in case nothing else causes one; if the full list was already painted,
        // paintedAt keeps its value.
        list->Refresh();
        PumpUntil([&] { return painted; }, std::chrono::seconds(30));
        const long after = bench::ProcessStatusKiB("VmRSS:");

        const double listing = std::chrono::duration<double>(services.jobEnd - started).count();
        const double toPaint =
            std::chrono::duration<double, std::milli>(paintedAt - services.jobEnd).count();
        std::printf("rows listed: %ld in %.2f s (%.0f rows/s through the frame link)\n",
                    static_cast<long>(list->GetItemCount()), listing, rows / listing);
        std::printf("job end to first painted page: %.1f ms\n", painted ? toPaint : -1.0);
        // The resident figure is the growth of the whole process: 100000 KiB more over a million
        // rows prints as 102.4 bytes.
        std::printf("list memory per row: %.1f bytes held by the list, %.1f bytes resident\n",
                    static_cast<double>(list->RowBytes()) / rows,
                    static_cast<double>(after - before) * 1024.0 / rows);
        const auto sortStart = Clock::now();
        list->OnHeaderClick(4);
        std::printf("sort by the query column: %.2f s\n",
                    std::chrono::duration<double>(Clock::now() - sortStart).count());
        frame->Destroy();
        PumpUntil([] { return false; }, std::chrono::seconds(0));
    }
    wxEntryCleanup();
    // With an error code, a failed clean-up does not throw after the figures are printed.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
