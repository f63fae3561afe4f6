// The redo part of the tree: a genuine data folder written by a MySQL 5.5
// server is chosen, the redo kind picked in the log-selection dialog, and the
// program's redo scanner runs on the worker.
#include <set>

#include "app/left_view.h"
#include "engine/log_engine.h"
#include "main_window_fixture.h"
#include "support/redo_fixtures.h"

using namespace mw_test;
using quandrel::NodeRole;

TEST_F(WindowFixture, RedoScanShowsItsDatabasesAndTablesAndATableClickSaysRecordsAreNotDecoded) {
    const fs::path folder = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    prompts.kinds = {1, 0, 0};
    Scan(folder);
    gui_test::SaveScreenshot(gui_test::Capture(frame), "after_redo_scan");

    auto& tree = Tree();
    ASSERT_EQ(Labels(tree.m_hRoot), std::vector<std::string>{(folder / "ib_logfile0").string() + "(REDO LOGS)"});
    const wxTreeItemId kind = Children(tree.m_hRoot)[0];
    ASSERT_EQ(Labels(kind), std::vector<std::string>{"DataBase"});
    const wxTreeItemId group = Children(kind)[0];

    // Every table the scanner listed, but those of "mysql" and "sys", stands
    // under its database with its columns, in the scanner's order.
    const AppState& scanned = frame->App();
    std::set<std::pair<std::string, std::string>> expected;
    std::map<std::string, std::size_t> columnCounts;
    for (const auto& t : scanned.redoTables) {
        if (t->databaseName == "mysql" || t->databaseName == "sys") continue;
        expected.insert({t->databaseName, t->tableName});
        columnCounts[t->databaseName + "." + t->tableName] = t->columnNames.size();
    }
    std::set<std::pair<std::string, std::string>> shown;
    std::size_t nodes = 0;
    for (const auto& db : Children(group)) {
        ASSERT_EQ(Labels(db), std::vector<std::string>{"Tables"});
        for (const auto& table : Children(Children(db)[0])) {
            shown.insert({Label(db), Label(table)});
            ++nodes;
            EXPECT_EQ(tree.GetCheck(table), quandrel::kChecked);
            ASSERT_EQ(Labels(table), std::vector<std::string>{"Columns"});
            EXPECT_EQ(Children(Children(table)[0]).size(), columnCounts[Label(db) + "." + Label(table)])
                << Label(table);
        }
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(nodes, shown.size()) << "a table is shown twice";
    // The user tables the server itself listed for this folder, each read
    // with its definition.
    const std::set<std::string> known = {
        "schema_migrations",   "project_configurations", "stage_configurations", "deployments_roles",
        "configuration_parameters", "recipes_stages",    "roles",                "projects",
        "hosts",               "recipes",                "recipe_versions",      "stages",
        "users",               "projects_users",         "stages_users",         "deployments"};
    std::set<std::string> webistrano;
    for (const auto& [db, table] : shown)
        if (db == "webistrano_production") webistrano.insert(table);
    EXPECT_EQ(webistrano, known);
    for (const auto& name : known) EXPECT_GT(columnCounts["webistrano_production." + name], 0u) << name;

    // A table click ends with the line that redo records are not decoded, and
    // the window takes the next command.
    const wxTreeItemId db = Child(group, "webistrano_production");
    ASSERT_TRUE(db.IsOk());
    const wxTreeItemId users = Child(Children(db)[0], "users");
    ASSERT_TRUE(users.IsOk());
    frame->OnTreeLabelClick(users);
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(10000)));
    const auto lines = frame->Output().Lines();
    bool said = false;
    for (const auto& line : lines)
        said |= line.find("redo-log table webistrano_production.users are not read: redo records cannot be "
                          "decoded yet") != std::string::npos;
    EXPECT_TRUE(said) << ::testing::PrintToString(lines);
    EXPECT_TRUE(frame->IsCommandEnabled(quandrel::ID_DBFILE_OPEN));
    const wxTreeItemId hosts = Child(Children(db)[0], "hosts");
    ASSERT_TRUE(hosts.IsOk());
    frame->OnTreeLabelClick(hosts);
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(10000)));
    EXPECT_EQ(frame->StatusText(0), "Ready");
}
