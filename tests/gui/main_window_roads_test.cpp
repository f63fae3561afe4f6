// The roads a DBA takes with genuine logs, driven as a user would: a general
// log whose statements touch no table, binary logs in a folder without redo
// logs, an index written on Windows picked by hand, and a listing stopped
// through its question.
#include <fstream>
#include <thread>

#include <wx/uiaction.h>

#include "binlog/binlog_index.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "main_window_fixture.h"

using namespace mw_test;

namespace {

// The figure of the first log line that starts with `label`, or -1.
long long Figure(const std::vector<std::string>& lines, const std::string& label,
                 std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind(label, 0) == 0)
            return std::stoll(lines[i].substr(lines[i].rfind(':') + 1));
    return -1;
}

std::size_t LineStarting(const std::vector<std::string>& lines, const std::string& start) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(start, 0) == 0) return i;
    return lines.size();
}

std::vector<fs::path> FilesBelow(const fs::path& folder) {
    std::vector<fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

// A real click on the label of `item`.
void ClickLabel(quandrel::CLeftView& tree, const wxTreeItemId& item) {
    tree.EnsureVisible(item);
    gui_test::Pump();
    wxRect rect;
    ASSERT_TRUE(tree.GetBoundingRect(item, rect, true));
    gui_test::Click(&tree, rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
}

int TableNodes(WindowFixture& f, const wxTreeItemId& kind) {
    int n = 0;
    for (const auto& db : f.Children(f.Child(kind, "DataBase")))
        n += static_cast<int>(f.Children(f.Child(db, "Tables")).size());
    return n;
}

}  // namespace

// The general log of a server whose statements all touch no table, picked by
// hand: its "Other Transaction" node lists every statement (a click on the
// label, the list at its first row, End and Home), "Records" gives the
// count, the report's figures agree, and Save writes the statements.
TEST_F(WindowFixture, AGeneralLogOfNoTableListsAndSavesItsOtherStatements) {
    const fs::path log = FixturePath("general_log/mysql-5.7.24-iso/general.log");
    if (!fs::exists(log)) GTEST_SKIP() << "fixture missing: " << log;
    const fs::path folder = root / "data";
    fs::create_directories(folder);
    std::ofstream(folder / "ib_logfile0").put('\0');
    prompts.kinds = {0, 0, 1};
    prompts.inLogDetail = [&](AppState& a) {
        a.foundFiles[kGeneral] = {log};
        a.generalLogPath = log;
    };
    Scan(folder);

    const auto kinds = Children(Tree().m_hRoot);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(Label(kinds[0]), log.string() + "(GENERAL LOGS)");
    const wxTreeItemId other = Child(kinds[0], "Other Transaction");
    ASSERT_TRUE(other.IsOk());
    const auto lines = frame->Output().Lines();
    const long long others = Figure(lines, "Total other transactions present");
    ASSERT_GT(others, 100);
    EXPECT_EQ(Figure(lines, "Total Tables present"), 0);
    EXPECT_EQ(Figure(lines, "Total transactions present"),
              Figure(lines, "Total insert transactions") +
                  Figure(lines, "Total update transactions") +
                  Figure(lines, "Total delete transactions") + others);

    ClickLabel(Tree(), other);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return services.tableJobs.load() == 1; }));
    ASSERT_TRUE(WaitIdle());
    quandrel::CMyListCtrl* list = frame->GetRightView()->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    const long rows = list->GetItemCount();
    EXPECT_EQ(rows, others);
    EXPECT_EQ(frame->StatusText(1), " Records: " + wxString::Format("%08ld", rows).ToStdString());
    EXPECT_FALSE(frame->ProgressShown());
    gui_test::Pump();
    EXPECT_EQ(list->GetTopItem(), 0);  // the listing opens at its first row
    EXPECT_EQ(list->CellText(0, 0), "OTHER");

    // End and Home in the list, as a user presses them.
    wxRect first;
    ASSERT_TRUE(list->GetItemRect(0, first));
    gui_test::Click(list, first.GetPosition() + wxPoint(40, first.height / 2));
    gui_test::PressKey(WXK_END);
    EXPECT_TRUE(gui_test::PumpUntil(
        [&] { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) == rows - 1; }));
    EXPECT_GT(list->GetTopItem(), 0);
    gui_test::SaveScreenshot(gui_test::Capture(frame), "other_transactions_end");
    gui_test::PressKey(WXK_HOME);
    EXPECT_TRUE(gui_test::PumpUntil(
        [&] { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) == 0; }));
    EXPECT_EQ(list->GetTopItem(), 0);

    // Save them as CSV, in "Log Transaction" mode: no new scan, a file of the
    // statements, and the node unchecked.
    const fs::path out = root / "out";
    fs::create_directories(out);
    prompts.saveAs = [&](AppState& a) {
        a.saveSettings.saveTarget = 2;
        a.saveSettings.saveMode = 2;
        a.saveSettings.insertFilter = a.saveSettings.deleteFilter = a.saveSettings.updateFilter = 1;
        a.saveSettings.destinationFolder = out;
        a.saveSettings.redoFolder.clear();
        a.saveSettings.binaryFolder.clear();
        a.saveSettings.generalFolder.clear();
        return 1;
    };
    prompts.resultBoxes.clear();
    frame->RunCommand(quandrel::ID_FILE_REPAIR);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(services.saveJobs.load(), 1);
    ASSERT_FALSE(prompts.resultBoxes.empty());
    EXPECT_EQ(prompts.resultBoxes.back().second, "Save Complete");
    const auto files = FilesBelow(out);
    ASSERT_EQ(files.size(), 1u);
    // Only the kind that was saved has its folder.
    const fs::path dated = files[0].parent_path().parent_path();
    EXPECT_EQ(files[0].parent_path().filename(), "General Logs");
    EXPECT_FALSE(fs::exists(dated / "Redo Logs"));
    EXPECT_FALSE(fs::exists(dated / "Binary Logs"));
    std::ifstream csv(files[0]);
    long long csvLines = 0;
    for (std::string line; std::getline(csv, line);) csvLines += line.rfind("\"Other\",", 0) == 0;
    EXPECT_EQ(csvLines, others) << files[0];
    EXPECT_EQ(Tree().GetCheck(other), quandrel::kUnchecked);
}

// Binary logs in a folder without redo logs are offered and read; the
// report's figures agree with each other and its tables with the tree, for
// row-format logs too.
TEST_F(WindowFixture, BinaryLogsWithoutRedoLogsReportWhatTheTreeShows) {
    const fs::path fixture = FixturePath("binlog/mysql-5.7.18-row");
    if (!fs::exists(fixture)) GTEST_SKIP() << "fixture missing: " << fixture;
    const fs::path folder = root / "binlogs";
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(fixture)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("mysql-bin.", 0) == 0 && name.find("decoded") == std::string::npos)
            fs::copy_file(e.path(), folder / name);
    }
    prompts.kinds = {0, 1, 0};
    Scan(folder);
    EXPECT_EQ(app.foundFiles[kBinary].size(), 8u);
    EXPECT_TRUE(app.foundFiles[kRedo].empty());
    const auto kinds = Children(Tree().m_hRoot);
    ASSERT_EQ(kinds.size(), 1u);
    const auto lines = frame->Output().Lines();
    const std::size_t report = LineStarting(lines, "Selected Log file name");
    ASSERT_LT(report, lines.size());
    EXPECT_EQ(Figure(lines, "Total Tables present", report), TableNodes(*this, kinds[0]));
    const long long inserts = Figure(lines, "Total insert transactions", report);
    const long long updates = Figure(lines, "Total update transactions", report);
    const long long deletes = Figure(lines, "Total delete transactions", report);
    EXPECT_GT(inserts, 0);
    EXPECT_EQ(Figure(lines, "Total transactions present", report), inserts + updates + deletes);
}

// An index written on Windows, picked by hand from a folder of its own: the
// log pane names that index, and the kind's node the folder the logs are
// read from.
TEST_F(WindowFixture, AHandPickedWindowsIndexNamesItsOwnFolder) {
    const fs::path fixture = FixturePath("binlog/mysql-5.5.24-win-statement");
    if (!fs::exists(fixture)) GTEST_SKIP() << "fixture missing: " << fixture;
    const fs::path logs = root / "elsewhere";
    fs::create_directories(logs);
    for (const auto& e : fs::directory_iterator(fixture))
        if (e.path().filename().string().find("decoded") == std::string::npos)
            fs::copy_file(e.path(), logs / e.path().filename());
    const fs::path data = root / "data";
    fs::create_directories(data);
    std::ofstream(data / "ib_logfile0").put('\0');
    prompts.kinds = {0, 1, 0};
    const fs::path index = logs / "mysql-bin.index";
    prompts.inLogDetail = [&](AppState& a) {
        a.foundFiles[kBinary] = FindBinaryLogSeries(index).files;
        a.binaryIndexPath = index;
        a.binaryLogPath = index;
    };
    Scan(data);
    ASSERT_EQ(app.foundFiles[kBinary].size(), 8u);
    const auto kinds = Children(Tree().m_hRoot);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(Label(kinds[0]), (logs / "mysql-bin").string() + ".00000(BINARY LOGS)");
    const std::string text = frame->Output().GetLogText();
    EXPECT_NE(text.find("Binary logs to read: 8, listed in the index \"" + index.string() + "\"."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Selected Log file name: " + (logs / "mysql-bin").string()),
              std::string::npos);
    EXPECT_EQ(text.find(data.string() + "/.00000"), std::string::npos);
    gui_test::SaveScreenshot(gui_test::Capture(frame), "hand_picked_index");
}

// A listing shows its progress and can be stopped: while the Stop question
// is open the job waits at its next check; No lets it go on, Yes stops it.
TEST_F(WindowFixture, StopHoldsTheListingUntilAnsweredAndYesStopsIt) {
    ScanRecords([](AppState& a) { a.generalTables.push_back(GeneralTable("shop", "orders")); });
    std::atomic<int> checks{0};
    std::atomic<bool> stopped{false};
    services.tableJob = [&](CRecoverThread&, CLogEngine& e) {
        for (int i = 0; i < 20000; ++i) {
            if (e.StopRequested()) {
                stopped = true;
                return;
            }
            ++checks;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const auto kind = Children(Tree().m_hRoot).at(0);
    const auto orders = Child(Child(Child(Child(kind, "DataBase"), "shop"), "Tables"), "orders");
    ClickLabel(Tree(), orders);
    ASSERT_TRUE(gui_test::PumpUntil([&] { return checks.load() > 5; }));
    EXPECT_TRUE(frame->ProgressShown());
    EXPECT_EQ(frame->StatusText(0), "Processing");
    EXPECT_TRUE(frame->IsCommandEnabled(quandrel::ID_FILE_STOP));
    gui_test::SaveScreenshot(gui_test::Capture(frame), "listing_in_progress");

    int held = -1;
    prompts.whileQuestionOpen = [&] {
        gui_test::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        held = checks.load();
        gui_test::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(checks.load(), held);  // the job waits for the answer
    };
    prompts.yesNo = {false};
    prompts.resultBoxes.clear();
    frame->RunCommand(quandrel::ID_FILE_STOP);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return checks.load() > held + 5; }));
    EXPECT_FALSE(stopped.load());
    EXPECT_TRUE(prompts.resultBoxes.empty());

    prompts.yesNo = {true};
    frame->RunCommand(quandrel::ID_FILE_STOP);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(stopped.load());
    ASSERT_FALSE(prompts.resultBoxes.empty());
    EXPECT_EQ(prompts.resultBoxes.back().second, "Process Aborted");
    EXPECT_FALSE(frame->ProgressShown());
}

// F3 finds the next hit down the tree and Shift+F3 the next one up, from
// the search text as the user types it; the hit stays marked while the focus
// is in the search bar; the arrows keep their tips when disabled (the pointer
// resting on a disabled ">" shows "Next").
TEST_F(WindowFixture, F3AndShiftF3SearchBothWaysAndTheHitStaysMarked) {
    ScanRecords([](AppState& a) {
        for (const char* t : {"alpha1", "beta", "alpha2"})
            a.generalTables.push_back(GeneralTable("shop", t));
    });
    const auto kind = Children(Tree().m_hRoot).at(0);
    const auto tables = Child(Child(Child(kind, "DataBase"), "shop"), "Tables");
    const wxTreeItemId alpha1 = Child(tables, "alpha1"), alpha2 = Child(tables, "alpha2");
    wxWindow& bar = frame->Search();
    gui_test::Click(bar.FindWindow(quandrel::kSearchText));
    gui_test::TypeText("alpha");
    ASSERT_TRUE(
        gui_test::PumpUntil([&] { return bar.FindWindow(quandrel::kSearchFind)->IsEnabled(); }));

    gui_test::PressKey(WXK_F3);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return Tree().GetSelection() == alpha1; }));
    EXPECT_EQ(Tree().Found(), alpha1);
    EXPECT_FALSE(bar.FindWindow(quandrel::kSearchFind)->IsShown());
    gui_test::PressKey(WXK_F3);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return Tree().GetSelection() == alpha2; }));
    EXPECT_EQ(Tree().Found(), alpha2);
    EXPECT_FALSE(Tree().IsSelected(alpha1) && Tree().Found() == alpha1);
    gui_test::PressKey(WXK_F3, wxMOD_SHIFT);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return Tree().GetSelection() == alpha1; }));
    EXPECT_FALSE(frame->SearchForward());
    EXPECT_EQ(Tree().Found(), alpha1);
    // The focus stayed in the search text; the hit is marked all the same.
    EXPECT_EQ(wxWindow::FindFocus(), bar.FindWindow(quandrel::kSearchText));
    gui_test::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    gui_test::SaveScreenshot(gui_test::Capture(frame), "search_hit_marked");

    // Up past the first hit the search runs out, says so and goes forward again.
    gui_test::PressKey(WXK_F3, wxMOD_SHIFT);
    EXPECT_TRUE(gui_test::PumpUntil([&] {
        return !prompts.resultBoxes.empty() &&
               prompts.resultBoxes.back().second == "Search Completed";
    }));
    EXPECT_TRUE(frame->SearchForward());
    wxWindow* next = bar.FindWindow(quandrel::kSearchNext);
    EXPECT_FALSE(next->IsEnabled());
    EXPECT_EQ(next->GetToolTipText(), "Next");
    {
        gui_test::MoveTo(next);
        gui_test::PumpUntil([] { return false; }, std::chrono::milliseconds(1500));
        const wxRect r(next->GetScreenRect().GetPosition() - wxPoint(60, 20), wxSize(240, 90));
        wxScreenDC screen;
        wxBitmap shot(r.width, r.height);
        wxMemoryDC mem(shot);
        mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
        mem.SelectObject(wxNullBitmap);
        const wxImage image = shot.ConvertToImage();
        gui_test::SaveScreenshot(image, "disabled_next_tip");
        // The disabled ">" still shows its tip: a dark box below it.
        int dark = 0;
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                dark += image.GetRed(x, y) < 16 && image.GetGreen(x, y) < 16 &&
                        image.GetBlue(x, y) < 16;
        EXPECT_GT(dark, 500);
    }
    EXPECT_EQ(bar.FindWindow(quandrel::kSearchPrevious)->GetToolTipText(), "Back");
}

// The redo list's column widths a user sets are kept under "ListCtrls" and
// given back at the next redo listing.
TEST_F(WindowFixture, RedoColumnWidthsAreKeptAndRestored) {
    ScanRecords([](AppState& a) {
        for (const char* name : {"t1", "t2"}) {
            auto t = std::make_unique<TableInfo>();
            t->databaseName = "shop";
            t->tableName = name;
            t->columnNames = {"id"};
            a.redoTables.push_back(std::move(t));
        }
    });
    services.tableJob = [](CRecoverThread&, CLogEngine&) {};
    const auto tables =
        Child(Child(Child(Children(Tree().m_hRoot).at(0), "DataBase"), "shop"), "Tables");
    ClickLabel(Tree(), Child(tables, "t1"));
    ASSERT_TRUE(WaitIdle());
    quandrel::CMyListCtrl* list = frame->GetRightView()->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetColumnCount(), 5);
    // Every title fits its column.
    for (int c = 0; c < 4; ++c) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, item);
        EXPECT_GE(list->GetColumnWidth(c), list->GetTextExtent(item.GetText()).x) << item.GetText();
    }

    // Drag the first column's right edge 60 pixels to the right.
    wxWindow* header = nullptr;
    for (wxWindow* child : list->GetChildren())
        if (child->GetPosition().y == 0 && child->GetSize().y < 60) header = child;
    ASSERT_NE(header, nullptr);
    const int before = list->GetColumnWidth(0);
    wxUIActionSimulator sim;
    // A drag that a busy display misses is tried again.
    bool dragged = false;
    for (int attempt = 0; attempt < 3 && !dragged; ++attempt) {
        const wxPoint edge =
            header->ClientToScreen(wxPoint(list->GetColumnWidth(0) - 1, header->GetSize().y / 2));
        sim.MouseMove(edge);
        gui_test::Pump();
        sim.MouseDown();
        gui_test::Pump();
        for (int dx = 10; dx <= 60; dx += 10) {
            sim.MouseMove(edge + wxPoint(dx, 0));
            gui_test::Pump();
        }
        sim.MouseUp();
        dragged = gui_test::PumpUntil([&] { return list->GetColumnWidth(0) >= before + 50; });
    }
    ASSERT_TRUE(dragged);
    // The widths are kept after each drag ends: a drag tried again was kept
    // at its own width first, so the wait is for the last one.
    const int widened = list->GetColumnWidth(0);
    std::string profile;
    EXPECT_TRUE(gui_test::PumpUntil([&] {
        profile.clear();
        std::ifstream in(root / "profile.ini");
        profile.assign(std::istreambuf_iterator<char>(in), {});
        return profile.find("1012=" + std::to_string(widened) + ",") != std::string::npos;
    })) << profile;
    gui_test::SaveScreenshot(gui_test::Capture(frame), "redo_columns_widened");

    ClickLabel(Tree(), Child(tables, "t2"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(list->GetColumnWidth(0), widened);
}
