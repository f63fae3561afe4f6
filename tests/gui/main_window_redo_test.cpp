// The redo part of the tree: a genuine data folder written by a MySQL 5.5
// server is chosen, the redo kind picked in the log-selection dialog, and the
// program's redo scanner runs on the worker.
#include <map>
#include <set>

#include "app/left_view.h"
#include "engine/log_engine.h"
#include "main_window_fixture.h"
#include "support/redo_fixtures.h"

using namespace mw_test;
using quandrel::NodeRole;

TEST_F(WindowFixture, RedoScanShowsItsDatabasesAndTablesAndATableClickListsItsRecords) {
    const fs::path folder = RedoFixtures::DataFolder("mysql-5.5.50-debian-webistrano");
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    prompts.kinds = {1, 0, 0};
    Scan(folder);
    gui_test::SaveScreenshot(gui_test::Capture(frame), "after_redo_scan");

    auto& tree = Tree();
    ASSERT_EQ(Labels(tree.m_hRoot),
              std::vector<std::string>{(folder / "ib_logfile0").string() + "(REDO LOGS)"});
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
            EXPECT_EQ(Children(Children(table)[0]).size(),
                      columnCounts[Label(db) + "." + Label(table)])
                << Label(table);
        }
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(nodes, shown.size()) << "a table is shown twice";
    // The user tables the server itself listed for this folder, each read
    // with its definition.
    const std::set<std::string> known = {"schema_migrations",
                                         "project_configurations",
                                         "stage_configurations",
                                         "deployments_roles",
                                         "configuration_parameters",
                                         "recipes_stages",
                                         "roles",
                                         "projects",
                                         "hosts",
                                         "recipes",
                                         "recipe_versions",
                                         "stages",
                                         "users",
                                         "projects_users",
                                         "stages_users",
                                         "deployments"};
    // (Earlier versions of a table, told apart by their id, count as it.)
    std::set<std::string> webistrano;
    for (const auto& [db, table] : shown)
        if (db == "webistrano_production") webistrano.insert(table.substr(0, table.find(" (id ")));
    EXPECT_EQ(webistrano, known);
    for (const auto& name : known)
        EXPECT_GT(columnCounts["webistrano_production." + name], 0u) << name;

    // A table click lists its logged records: the insert with its row, the
    // updates not decoded yet, counted in the log pane; a click on the insert
    // shows its row in the Data View. The window takes the next command.
    const wxTreeItemId db = Child(group, "webistrano_production");
    ASSERT_TRUE(db.IsOk());
    const wxTreeItemId users = Child(Children(db)[0], "users");
    ASSERT_TRUE(users.IsOk());
    frame->OnTreeLabelClick(users);
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(10000)));
    const auto lines = frame->Output().Lines();
    bool said = false;
    for (const auto& line : lines)
        said |= line.rfind("Redo records of webistrano_production.users not decoded: ", 0) == 0;
    EXPECT_TRUE(said) << ::testing::PrintToString(lines);
    auto* list = frame->GetRightView()->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    long insert = 0;
    while (insert < list->GetItemCount() && list->CellText(insert, 1) != "INSERT") ++insert;
    ASSERT_LT(insert, list->GetItemCount()) << list->GetItemCount();
    EXPECT_EQ(list->CellText(insert, 3).rfind("insert into `users`( ", 0), 0u);
    frame->OnRowClick(insert);
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(10000)));
    auto* data = frame->DataViewList();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetItemCount(), 1);
    std::map<std::string, std::string> cells;
    for (int c = 0; c < data->GetColumnCount(); ++c) {
        wxListItem heading;
        data->GetColumn(c, heading);
        cells[std::string(heading.GetText().utf8_str())] = data->GetItemText(0, c).utf8_str();
    }
    EXPECT_EQ(cells["login"], "admin");
    gui_test::SaveScreenshot(gui_test::Capture(frame), "redo_table_open");
    EXPECT_TRUE(frame->IsCommandEnabled(quandrel::ID_DBFILE_OPEN));
    const wxTreeItemId hosts = Child(Children(db)[0], "hosts");
    ASSERT_TRUE(hosts.IsOk());
    frame->OnTreeLabelClick(hosts);
    ASSERT_TRUE(WaitIdle(std::chrono::milliseconds(10000)));
    EXPECT_EQ(frame->StatusText(0), "Ready");
}

// Every version of every redo table is reachable from the tree: on a folder
// whose tables were dropped and created again, truncated and altered, each
// table the scanner listed with records has its own node, and the nodes'
// records add up to every record the scanner kept.
TEST_F(WindowFixture, EveryVersionOfARedoTableHasItsNode) {
    const fs::path folder = RedoFixtures::DataFolder("mysql-5.5.44-debian-unipub-wrapped");
    if (folder.empty()) GTEST_SKIP() << RedoFixtures::Problem();
    prompts.kinds = {1, 0, 0};
    Scan(folder);

    auto& tree = Tree();
    const AppState& scanned = frame->App();
    const wxTreeItemId group = Children(Children(tree.m_hRoot)[0])[0];
    std::map<int, int> nodesOf;
    std::uint64_t reachable = 0;
    for (const auto& db : Children(group)) {
        for (const auto& table : Children(Children(db)[0])) {
            const quandrel::TreeNode* node = tree.Node(table);
            ASSERT_NE(node, nullptr);
            ASSERT_GE(node->recordIndex, 0);
            const auto& t = *scanned.redoTables[static_cast<std::size_t>(node->recordIndex)];
            EXPECT_EQ(Label(table), t.tableName);
            if (++nodesOf[node->recordIndex] == 1) reachable += t.redoRecords.size();
        }
    }
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < scanned.redoTables.size(); ++i) {
        const auto& t = *scanned.redoTables[i];
        if (t.databaseName == "mysql" || t.databaseName == "sys") continue;
        kept += t.redoRecords.size();
        EXPECT_EQ(nodesOf[static_cast<int>(i)], 1) << t.databaseName << "." << t.tableName;
    }
    EXPECT_EQ(reachable, kept);
    // The genuine folder's 5,981 records: none of them is lost to a version
    // of the same name.
    EXPECT_EQ(kept, 5981u);
    EXPECT_EQ(scanned.counters.redoInserts + scanned.counters.redoUpdates +
                  scanned.counters.redoDeletes,
              5981);
}
