// Saving checked tables of a scan of genuine binary logs as CSV, HTML and XLS
// files from the window: only the checked tables are written, each saved
// table's box is unchecked, the destination opens, and the analysed folder is
// left as it was.
#include <fstream>
#include <map>

#include "engine/log_engine.h"
#include "main_window_fixture.h"

using namespace mw_test;

namespace {

// Every file below `folder` with its size and time, to see that nothing
// changed there.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(const fs::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    return out;
}

std::vector<fs::path> FilesBelow(const fs::path& folder) {
    std::vector<fs::path> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST_F(WindowFixture, SaveWritesTheCheckedTablesAsCsvHtmlAndXls) {
    QUANDREL_NEEDS_FIXTURES();
    const fs::path folder = MakeDataFolder(root / "data", "binlog/mysql-5.0.67-community-win-statement", "",
                                           "frm/mysql-5.0.67-win", "biz");
    prompts.kinds = {0, 1, 0};
    Scan(folder);
    const auto before = Snapshot(folder);

    // Only "config" and "roles" stay checked.
    const auto kind = Children(Tree().m_hRoot).at(0);
    const auto tables = Child(Child(Child(kind, "DataBase"), "biz"), "Tables");
    Tree().OnStateIconClick(Tree().m_hRoot);
    Tree().OnStateIconClick(Tree().m_hRoot);  // partly → unchecked → checked
    Tree().OnStateIconClick(tables);          // all tables unchecked
    for (const char* name : {"config", "roles"}) Tree().OnStateIconClick(Child(tables, name));
    ASSERT_EQ(Tree().GetCheck(Tree().m_hRoot), quandrel::kPartial);

    struct Case {
        std::uint8_t target;
        const char* extension;
    } cases[] = {{2, ".csv"}, {3, ".html"}, {4, ".xls"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        const fs::path out = root / ("out" + std::string(c.extension));
        fs::create_directories(out);
        prompts.saveAs = [&](AppState& a) {
            a.saveSettings.saveTarget = c.target;
            a.saveSettings.saveMode = 1;
            a.saveSettings.insertFilter = a.saveSettings.deleteFilter = a.saveSettings.updateFilter = 1;
            a.saveSettings.destinationFolder = out;
            a.saveSettings.redoFolder.clear();
            a.saveSettings.binaryFolder.clear();
            a.saveSettings.generalFolder.clear();
            a.saveSettings.openDestination = 1;
            return 1;
        };
        launcher.opened.clear();
        frame->RunCommand(quandrel::ID_FILE_REPAIR);
        ASSERT_TRUE(WaitIdle());
        std::vector<std::string> names;
        for (const auto& f : FilesBelow(out)) {
            EXPECT_EQ(f.extension(), c.extension) << f;
            EXPECT_GT(fs::file_size(f), 0u) << f;
            names.push_back(f.stem().string());
        }
        EXPECT_EQ(names, (std::vector<std::string>{"config_0", "roles_0"}));
        // Both saved tables are unchecked now, and the destination opened.
        EXPECT_EQ(Tree().GetCheck(Child(tables, "config")), quandrel::kUnchecked);
        EXPECT_EQ(Tree().GetCheck(Child(tables, "roles")), quandrel::kUnchecked);
        ASSERT_EQ(launcher.opened.size(), 1u);
        EXPECT_EQ(launcher.opened[0].rfind("folder:" + out.string() + "/", 0), 0u) << launcher.opened[0];
        if (c.target == 2) {
            // The config table's columns head the file, and a row the logs
            // inserted is in it: INSERT INTO `config` (`id`, `name`, `value`)
            // VALUES ('2', '收款卡号', '1234567989').
            std::ifstream csv(FilesBelow(out).front());
            std::string text((std::istreambuf_iterator<char>(csv)), {});
            EXPECT_EQ(text.rfind("\xEF\xBB\xBF\"id\",\"name\",\"value\",\r\n", 0), 0u) << text;
            EXPECT_NE(text.find("\"2\",\"收款卡号\",\"1234567989\","), std::string::npos) << text;
        }
        // Check them again for the next format.
        for (const char* name : {"config", "roles"}) Tree().OnStateIconClick(Child(tables, name));
    }
    EXPECT_EQ(Snapshot(folder), before);
}
