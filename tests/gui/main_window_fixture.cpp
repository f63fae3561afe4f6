/*
 * Builds the data folders and the live main window that the GUI tests drive. A test lays out a
 * folder under the fixture's temporary root, then has the window scan it through the Open command,
 * with the scripted prompts giving the answers. Waiting pumps events until the window is idle, and
 * the tree helpers then read what the scan produced. Teardown destroys the window before deleting
 * the root.
 */
#include "main_window_fixture.h"

#include <cstdlib>
#include <fstream>

#include "binlog/binlog_index.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "platform/settings.h"

namespace mw_test {

fs::path FixturePath(const std::string& relative) { return fs::path(QUANDREL_FIXTURES_DIR) / relative; }

bool HaveFixtures() {
    std::error_code ec;
    return fs::is_directory(FixturePath("binlog"), ec) && fs::is_directory(FixturePath("frm"), ec);
}

// An empty fixture name skips that part. Copying does not overwrite, so a file already there under
// the same name makes it throw.
fs::path MakeDataFolder(const fs::path& folder, const std::string& binlogFixture,
                        const std::string& generalLog, const std::string& frmFixture,
                        const std::string& database) {
    fs::create_directories(folder);
    if (!frmFixture.empty()) {
        fs::create_directories(folder / database);
        for (const auto& entry : fs::directory_iterator(FixturePath(frmFixture)))
            fs::copy_file(entry.path(), folder / database / entry.path().filename());
    }
    // Writes a single zero byte, so the file exists with size 1.
    std::ofstream(folder / "ib_logfile0").put('\0');
    if (!binlogFixture.empty()) {
        for (const auto& entry : fs::directory_iterator(FixturePath(binlogFixture))) {
            const std::string name = entry.path().filename().string();
            // Takes mysql-bin.000024 and mysql-bin.index, but leaves out
            // mysql-bin.000024.decoded.txt, which tests read as expected output.
            if (name.rfind("mysql-bin.", 0) == 0 && name.find("decoded") == std::string::npos) {
                fs::copy_file(entry.path(), folder / name);
                // The copy takes over the source's permission bits, so a read-only fixture would
                // otherwise stay read-only here.
                fs::permissions(folder / name, fs::perms::owner_write, fs::perm_options::add);
            }
        }
    }
    if (!generalLog.empty()) {
        fs::copy_file(FixturePath(generalLog), folder / "general.log");
        fs::permissions(folder / "general.log", fs::perms::owner_write, fs::perm_options::add);
    }
    return folder;
}

void WindowFixture::SetUp() {
    char pattern[] = "/tmp/quandrel-mw.XXXXXX";
    root = mkdtemp(pattern);
    // The cache, config and ini paths must point below the root before the window is constructed.
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    platform::Settings::SetUserIniPath(root / "profile.ini");
    platform::Settings::SetMachineIniPath(root / "machine.ini");
    quandrel::MainWindowEnv env{app, services, prompts, launcher, 96.0, {}, {}};
    frame = new quandrel::CMainFrame(env);
    frame->SetSize(1200, 800);
    frame->Show();
    ASSERT_TRUE(gui_test::WaitShown(frame));
}

void WindowFixture::TearDown() {
    if (frame) {
        // Destroying a top-level window is deferred in wxWidgets; pumping lets it finish before
        // its folders go.
        frame->Destroy();
        gui_test::Pump();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

bool WindowFixture::WaitIdle(std::chrono::milliseconds timeout) {
    return gui_test::PumpUntil([&] { return frame->IsIdle() && !frame->HasJob(); }, timeout);
}

// The four column vectors run in parallel: two names give two entries in each.
std::unique_ptr<GeneralLogInfo> GeneralTable(const std::string& database, const std::string& table,
                                             std::vector<std::string> columns) {
    auto t = std::make_unique<GeneralLogInfo>();
    t->databaseName = database;
    t->tableName = table;
    for (const auto& c : columns) {
        t->columnNames.push_back(c);
        t->columnTypes.push_back("int");
        t->columnLengths.push_back("11");
        t->columnNullTexts.push_back("NOT NULL");
    }
    return t;
}

void WindowFixture::ScanRecords(const std::function<void(AppState&)>& fill) {
    const fs::path folder = root / "records";
    fs::create_directories(folder);
    std::ofstream(folder / "ib_logfile0").put('\0');
    prompts.kinds = {0, 1, 0};
    services.binaryScan = [fill](CLogEngine& e) {
        fill(e.m_app);
        e.SendToFrame(UWM_FILL_TREE);
    };
    Scan(folder);
}

void WindowFixture::Scan(const fs::path& folder) {
    // Set first, since the command asks the prompts for the folder.
    prompts.folder = folder;
    frame->RunCommand(quandrel::ID_DBFILE_OPEN);
    ASSERT_TRUE(WaitIdle());
}

std::vector<wxTreeItemId> WindowFixture::Children(const wxTreeItemId& item) {
    std::vector<wxTreeItemId> out;
    wxTreeItemIdValue cookie;
    for (auto c = Tree().GetFirstChild(item, cookie); c.IsOk(); c = Tree().GetNextChild(item, cookie))
        out.push_back(c);
    return out;
}

std::string WindowFixture::Label(const wxTreeItemId& item) {
    return std::string(Tree().GetItemText(item).utf8_str());
}

std::vector<std::string> WindowFixture::Labels(const wxTreeItemId& item) {
    std::vector<std::string> out;
    for (const auto& c : Children(item)) out.push_back(Label(c));
    return out;
}

// Gives the first exact match, or an invalid id that callers can test with IsOk.
wxTreeItemId WindowFixture::Child(const wxTreeItemId& item, const std::string& label) {
    for (const auto& c : Children(item))
        if (Label(c) == label) return c;
    return {};
}

}  // namespace mw_test
