// The tree's check boxes, the identity of its nodes, the search over its
// labels, and the collection of its checked tables for a save.
#include <wx/uiaction.h>

#include "app/search_bar.h"
#include "engine/frame_link.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "main_window_fixture.h"
#include "resources/strings.h"

using namespace mw_test;
using quandrel::kChecked;
using quandrel::kNoBox;
using quandrel::kPartial;
using quandrel::kUnchecked;

namespace {

// shop: Orders, Customers, Items; a database named "Other Transaction" whose
// first table is named "columns"; and statements of no table.
struct CheckTree : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        ScanRecords([](AppState& a) {
            for (const char* t : {"Orders", "Customers", "Items"}) a.generalTables.push_back(GeneralTable("shop", t));
            a.generalTables.push_back(GeneralTable("Other Transaction", "columns"));
            a.generalTables.push_back(GeneralTable("Other Transaction", "t2"));
            a.generalTables.push_back(GeneralTable("mysql", "user"));
            auto other = std::make_unique<OtherTransactionGeneral>();
            other->m_statementCount = 3;
            a.otherTransactions.push_back(std::move(other));
        });
        kind = Children(Tree().m_hRoot).at(0);
        group = Child(kind, "DataBase");
        shop = Child(group, "shop");
        shopTables = Child(shop, "Tables");
        hostile = Child(group, "Other Transaction");
        other = Child(kind, "Other Transaction");
    }
    wxTreeItemId Table(const wxTreeItemId& tables, const std::string& name) { return Child(tables, name); }
    wxTreeItemId kind, group, shop, shopTables, hostile, other;
};

}  // namespace

TEST_F(CheckTree, ClicksOnBoxesCarryTheStateDownToTablesAndUpToTheRoot) {
    auto& tree = Tree();
    ASSERT_EQ(Labels(group), (std::vector<std::string>{"shop", "Other Transaction"}));  // no "mysql"
    const wxTreeItemId orders = Table(shopTables, "Orders");

    tree.OnStateIconClick(orders);
    for (auto item : {shopTables, shop, group, kind, tree.m_hRoot}) EXPECT_EQ(tree.GetCheck(item), kPartial) << Label(item);
    tree.OnStateIconClick(Table(shopTables, "Customers"));
    tree.OnStateIconClick(Table(shopTables, "Items"));
    EXPECT_EQ(tree.GetCheck(shopTables), kUnchecked);
    EXPECT_EQ(tree.GetCheck(shop), kUnchecked);
    EXPECT_EQ(tree.GetCheck(group), kPartial);

    // A partly checked node becomes unchecked with everything below it.
    tree.OnStateIconClick(group);
    EXPECT_EQ(tree.GetCheck(group), kUnchecked);
    EXPECT_EQ(tree.GetCheck(Table(Child(hostile, "Tables"), "t2")), kUnchecked);
    EXPECT_EQ(tree.GetCheck(kind), kPartial);  // "Other Transaction" is still checked

    // Checking the kind checks every box below it, never a "Columns" node,
    // and a table named "columns" is a table like any other.
    tree.OnStateIconClick(kind);
    EXPECT_EQ(tree.GetCheck(other), kUnchecked);
    EXPECT_EQ(tree.GetCheck(tree.m_hRoot), kUnchecked);
    tree.OnStateIconClick(kind);
    const wxTreeItemId columnsTable = Table(Child(hostile, "Tables"), "columns");
    EXPECT_EQ(tree.GetCheck(columnsTable), kChecked);
    EXPECT_EQ(tree.GetCheck(Children(columnsTable)[0]), kNoBox);
    EXPECT_EQ(tree.GetCheck(tree.m_hRoot), kChecked);
    tree.OnStateIconClick(Child(hostile, "Tables"));
    EXPECT_EQ(tree.GetCheck(columnsTable), kUnchecked);
    EXPECT_EQ(tree.GetCheck(Table(Child(hostile, "Tables"), "t2")), kUnchecked);

    // And once with the real pointer, on the box of "Orders".
    wxRect rect;
    ASSERT_TRUE(tree.GetBoundingRect(orders, rect));
    int flags = 0;
    wxPoint box;
    for (int x = rect.x; x < rect.x + 40 && !(flags & wxTREE_HITTEST_ONITEMSTATEICON); ++x) {
        box = wxPoint(x, rect.y + rect.height / 2);
        tree.HitTest(box, flags);
    }
    ASSERT_TRUE(flags & wxTREE_HITTEST_ONITEMSTATEICON);
    const int before = tree.GetCheck(orders);
    gui_test::Click(&tree, box);
    EXPECT_TRUE(gui_test::PumpUntil([&] { return tree.GetCheck(orders) != before; }));
    EXPECT_EQ(tree.GetCheck(orders), before == kChecked ? kUnchecked : kChecked);
}

TEST_F(CheckTree, ADatabaseNamedOtherTransactionIsAnOrdinaryDatabase) {
    // A click on that database's label shows the picture and starts no job;
    // the real "Other Transaction" node starts the job of statements of no table.
    frame->OnTreeLabelClick(hostile);
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(services.tableJobs.load(), 0);
    EXPECT_EQ(frame->GetRightView()->PaneMode(), 2);

    frame->OnTreeLabelClick(other);
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(services.tableJobs.load(), 1);
    EXPECT_EQ(frame->GetRightView()->PaneMode(), 1);
    EXPECT_EQ(app.otherTransactionsMode, 1);
    EXPECT_EQ(frame->GetRightView()->m_pListCtrl->GetColumnCount(), 4);

    // A general table: its columns head the Data View, the kind's headings
    // the list, and the job is told the table's record.
    int index = -1;
    services.tableJob = [&](CRecoverThread& job, CLogEngine&) { index = job.tableIndex; };
    frame->OnTreeLabelClick(Table(Child(hostile, "Tables"), "t2"));
    EXPECT_TRUE(WaitIdle());
    EXPECT_EQ(index, 4);
    EXPECT_EQ(app.otherTransactionsMode, 0);
    EXPECT_EQ(frame->GetRightView()->m_pListCtrl->GetColumnCount(), 6);
    ASSERT_NE(frame->DataViewList(), nullptr);
    EXPECT_EQ(frame->DataViewList()->GetColumnCount(), 1);
    EXPECT_TRUE(frame->IsCommandEnabled(quandrel::ID_VIEWDATA));
}

TEST_F(CheckTree, SaveCollectsOnlyCheckedTablesAndUnchecksEachSavedOne) {
    // Nothing checked: the box, and no job.
    Tree().OnStateIconClick(kind);
    ASSERT_EQ(Tree().GetCheck(Tree().m_hRoot), kUnchecked);
    EXPECT_FALSE(frame->IsCommandEnabled(quandrel::ID_FILE_REPAIR));
    frame->OnSaveSelection();
    EXPECT_EQ(prompts.resultBoxes.back().first, resources::LoadString(resources::IDS_SELECT_A_TABLE));
    EXPECT_EQ(services.saveJobs.load(), 0);
    EXPECT_EQ(app.saveRequested.load(), 0);

    // One table of each of two databases, and the other statements.
    Tree().OnStateIconClick(Table(shopTables, "Customers"));
    Tree().OnStateIconClick(Table(Child(hostile, "Tables"), "columns"));
    Tree().OnStateIconClick(other);
    std::vector<StructTableSel> seen;
    services.saveJob = [&](CRecoverThread&, CLogEngine& e) {
        seen = e.m_app.selections[kGeneral];
        // A second collection replaces the first, never doubles it.
        e.SendToFrame(UWM_COLLECT_SELECTION, 0, kGeneral);
        e.m_app.currentKind = 3;
        for (std::size_t i = 0; i < e.m_app.selections[kGeneral].size(); ++i) {
            e.m_app.currentDatabaseName = e.m_app.selections[kGeneral][i].databaseName;
            e.SendToFrame(UWM_UNCHECK_LOG_FILE, 0, static_cast<std::intptr_t>(i));
        }
    };
    frame->RunCommand(quandrel::ID_FILE_REPAIR);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(services.saveJobs.load(), 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].tableName, "Customers");
    EXPECT_EQ(seen[0].databaseName, "shop");
    EXPECT_EQ(seen[1].tableName, "columns");
    EXPECT_EQ(seen[1].databaseName, "Other Transaction");
    EXPECT_EQ(app.selections[kGeneral].size(), 2u);
    EXPECT_EQ(app.otherTransactionsSelection, std::vector<std::string>{"Other Transaction"});
    EXPECT_EQ(app.generalTables[1]->flag, 1);  // Customers marked
    EXPECT_EQ(app.generalTables[0]->flag, 0);  // Orders not
    // Both saved tables are unchecked again; "Other Transaction" was not saved.
    EXPECT_EQ(Tree().GetCheck(Table(shopTables, "Customers")), kUnchecked);
    EXPECT_EQ(Tree().GetCheck(Table(Child(hostile, "Tables"), "columns")), kUnchecked);
    EXPECT_EQ(Tree().GetCheck(other), kChecked);
    EXPECT_EQ(Tree().GetCheck(kind), kPartial);
    EXPECT_EQ(app.saveRequested.load(), 0);
}

// ---------------------------------------------------------------------------

namespace {

struct SearchTree : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        ScanRecords([](AppState& a) {
            for (const char* t : {"Customers", "user id", "userid", "id_user", "abab x"})
                a.generalTables.push_back(GeneralTable("shop", t, {}));
        });
    }
    // A click on a button of the search bar.
    void Press(int id) {
        wxWindow* button = frame->Search().FindWindow(id);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }
    // Types `text` into the search bar, sets the options, and collects the
    // labels of every hit of one search, up to its end.
    std::vector<std::string> Search(const std::string& text, bool matchCase, bool wholeWord) {
        auto& bar = frame->Search();
        static_cast<wxCheckBox*>(bar.FindWindow(quandrel::kSearchMatchCase))->SetValue(matchCase);
        static_cast<wxCheckBox*>(bar.FindWindow(quandrel::kSearchWholeWord))->SetValue(wholeWord);
        static_cast<wxTextCtrl*>(bar.FindWindow(quandrel::kSearchText))->SetValue(wxString::FromUTF8(text.c_str()));
        const std::size_t boxes = prompts.resultBoxes.size();
        std::vector<std::string> hits;
        Press(quandrel::kSearchFind);
        while (prompts.resultBoxes.size() == boxes && hits.size() < 20) {
            hits.push_back(Label(Tree().GetSelection()));
            Press(quandrel::kSearchNext);
        }
        return hits;
    }
};

}  // namespace

TEST_F(SearchTree, FindsLabelsAsTyped) {
    struct Case {
        const char* text;
        bool matchCase, wholeWord;
        std::vector<std::string> hits;
    } cases[] = {
        {"cust", false, false, {"Customers"}},
        {"cust", true, false, {}},
        {"user ", false, false, {"user id", "userid", "id_user"}},  // the trailing blank is dropped
        {"   ", false, false, {}},
        {"id", false, true, {"user id"}},
        {"ab", false, true, {"abab x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Search(c.text, c.matchCase, c.wholeWord), c.hits);
        EXPECT_EQ(prompts.resultBoxes.back().second, "Search Completed");
        EXPECT_EQ(prompts.resultBoxes.back().first,
                  resources::LoadString(c.hits.empty() ? resources::IDS_SEARCH_NO_MATCH
                                                       : resources::IDS_SEARCH_NO_MORE_MATCHES));
    }
}

TEST_F(SearchTree, PreviousGoesBackThroughTheHits) {
    EXPECT_EQ(Search("user", false, false).size(), 3u);
    // After the end the last hit is selected again, and stands twice.
    EXPECT_EQ(Label(Tree().GetSelection()), "id_user");
    Press(quandrel::kSearchPrevious);
    EXPECT_EQ(Label(Tree().GetSelection()), "id_user");
    Press(quandrel::kSearchPrevious);
    EXPECT_EQ(Label(Tree().GetSelection()), "userid");
    Press(quandrel::kSearchPrevious);
    EXPECT_EQ(Label(Tree().GetSelection()), "user id");
    EXPECT_FALSE(frame->Search().FindWindow(quandrel::kSearchPrevious)->IsEnabled());
    EXPECT_TRUE(frame->Search().FindWindow(quandrel::kSearchNext)->IsEnabled());

    // A new Select resets the bar and forgets the hits of the old tree.
    ScanRecords([](AppState& a) { a.generalTables.push_back(GeneralTable("db", "t")); });
    EXPECT_TRUE(frame->SearchHits().empty());
    EXPECT_EQ(static_cast<wxTextCtrl*>(frame->Search().FindWindow(quandrel::kSearchText))->GetValue(), "");
}
