// A real scan through the window: a data folder holding genuine binary logs
// with their index and a genuine general log is chosen in Select, scanned by
// the program's scanners on the worker, and shown in the tree.
#include <fstream>
#include <regex>
#include <set>

#include "app/left_view.h"
#include "engine/log_engine.h"
#include "main_window_fixture.h"
#include "resources/strings.h"

using namespace mw_test;
using quandrel::NodeRole;

namespace {

// The tables the decoded copies of a fixture's binary logs create, read from
// the text the server's own tool printed: "use `db`" lines give the database.
std::set<std::pair<std::string, std::string>> CreatedTables(const std::string& fixture) {
    std::set<std::pair<std::string, std::string>> tables;
    const std::regex use(R"(^use `([^`]+)`)");
    const std::regex create(R"(CREATE TABLE (IF NOT EXISTS )?`?([A-Za-z0-9_$]+)`?(\.`?([A-Za-z0-9_$]+)`?)?)",
                            std::regex::icase);
    for (const auto& entry : fs::directory_iterator(FixturePath(fixture))) {
        if (entry.path().string().find(".decoded.txt") == std::string::npos) continue;
        std::ifstream in(entry.path());
        std::string line, database;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, use)) database = m[1];
            if (std::regex_search(line, m, create)) {
                if (m[4].matched) tables.insert({m[2], m[4]});
                else tables.insert({database, m[2]});
            }
        }
    }
    return tables;
}

}  // namespace

TEST_F(WindowFixture, ScanFillsTheTreeWithKindsDatabasesTablesAndColumns) {
    QUANDREL_NEEDS_FIXTURES();
    // A folder name with a parenthesis of its own: kinds are told by what the
    // nodes are, never by their labels.
    const fs::path folder =
        MakeDataFolder(root / "data (copy)", "binlog/mysql-5.0.67-community-win-statement",
                       "general_log/mysql-5.7.24-iso/general.log", "frm/mysql-5.0.67-win", "biz");
    Scan(folder);
    gui_test::SaveScreenshot(gui_test::Capture(frame), "after_scan");

    auto& tree = Tree();
    EXPECT_EQ(Label(tree.m_hRoot), folder.string() + "/");
    EXPECT_EQ(tree.GetCheck(tree.m_hRoot), quandrel::kChecked);
    ASSERT_EQ(Labels(tree.m_hRoot),
              (std::vector<std::string>{(folder / "mysql-bin").string() + ".00000(BINARY LOGS)",
                                        (folder / "general.log").string() + "(GENERAL LOGS)"}));
    const auto kinds = Children(tree.m_hRoot);
    EXPECT_EQ(Labels(kinds[0]), std::vector<std::string>{"DataBase"});
    EXPECT_EQ(Labels(kinds[1]), (std::vector<std::string>{"DataBase", "Other Transaction"}));

    // Binary part: the databases and tables the logs created, "mysql" and
    // "sys" left out, each table with its "Columns".
    std::set<std::pair<std::string, std::string>> shown;
    const wxTreeItemId group = Children(kinds[0])[0];
    for (const auto& db : Children(group)) {
        ASSERT_EQ(Labels(db), std::vector<std::string>{"Tables"});
        for (const auto& table : Children(Children(db)[0])) {
            shown.insert({Label(db), Label(table)});
            EXPECT_EQ(Labels(table), std::vector<std::string>{"Columns"});
            EXPECT_EQ(tree.GetCheck(table), quandrel::kChecked);
            EXPECT_EQ(tree.GetCheck(Children(table)[0]), quandrel::kNoBox);
        }
    }
    // The tables the logs create.
    std::set<std::pair<std::string, std::string>> expected;
    for (const auto& t : CreatedTables("binlog/mysql-5.0.67-community-win-statement"))
        if (t.first != "mysql" && t.first != "sys") expected.insert(t);
    EXPECT_EQ(expected.size(), 25u);
    // And the tables that ALTER TABLE ... RENAME made of them.
    for (const char* renamed : {"ssc_b", "ssc_c", "ssc_d", "ssc_e", "sscorder", "takeorder"})
        expected.insert({"biz", renamed});
    EXPECT_EQ(shown, expected);

    // One column label, as its CREATE TABLE gave it.
    const wxTreeItemId db = Children(group)[0];
    const wxTreeItemId addon = Child(Children(db)[0], "users");
    ASSERT_TRUE(addon.IsOk());
    const auto columns = Labels(Children(addon)[0]);
    ASSERT_FALSE(columns.empty());
    // `id` bigint(20) NOT NULL AUTO_INCREMENT, in the decoded log.
    EXPECT_EQ(columns[0], "id ( bigint ( 20 )  ,  NOT NULL ) ");

    // The scan said so, and the search bar is ready.
    ASSERT_FALSE(prompts.resultBoxes.empty());
    EXPECT_EQ(prompts.resultBoxes.back().second, "Scan Complete");
    EXPECT_TRUE(frame->Search().FindWindow(quandrel::kSearchText)->IsEnabled());
    EXPECT_FALSE(frame->Search().FindWindow(quandrel::kSearchFind)->IsEnabled());
    EXPECT_EQ(frame->StatusText(0), "Ready");
}

TEST_F(WindowFixture, ASecondSelectReplacesTheAnalysisAndCancelKeepsIt) {
    QUANDREL_NEEDS_FIXTURES();
    const fs::path folder = MakeDataFolder(root / "data", "binlog/mysql-5.7.26-statement-gtid", "");
    prompts.kinds = {0, 1, 0};
    Scan(folder);
    const CLogEngine* first = frame->Engine();
    const fs::path firstWork = first->m_workFolder;
    ASSERT_TRUE(fs::exists(firstWork));
    const auto tree = Labels(Tree().m_hRoot);
    ASSERT_EQ(tree.size(), 1u);  // the binary kind

    // Cancel in the dialog: the analysis, its tree and its files stay.
    prompts.folder.reset();
    frame->RunCommand(quandrel::ID_DBFILE_OPEN);
    EXPECT_TRUE(frame->IsIdle());
    EXPECT_EQ(frame->Engine(), first);
    EXPECT_EQ(Labels(Tree().m_hRoot), tree);
    EXPECT_TRUE(fs::exists(firstWork));

    // A second Select: a new engine, and the old analysis's work folder gone.
    Scan(folder);
    EXPECT_FALSE(fs::exists(firstWork));
    ASSERT_NE(frame->Engine(), nullptr);
    EXPECT_NE(frame->Engine()->m_workFolder, firstWork);
    EXPECT_EQ(Labels(Tree().m_hRoot), tree);
}
