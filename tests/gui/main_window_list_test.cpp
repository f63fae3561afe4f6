// A table of genuine binary logs opened in the window: its transactions in
// the list, one row's data in the Data View, the sort by a column, and the
// query detail of a double click.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "engine/log_engine.h"
#include "platform/text.h"
#include "main_window_fixture.h"

using namespace mw_test;

namespace {

struct OpenTable : WindowFixture {
    fs::path folder;
    void SetUp() override {
        WindowFixture::SetUp();
        QUANDREL_NEEDS_FIXTURES();
        folder = MakeDataFolder(root / "data", "binlog/mysql-5.0.67-community-win-statement", "",
                                "frm/mysql-5.0.67-win", "biz");
        prompts.kinds = {0, 1, 0};
        Scan(folder);
    }
    wxTreeItemId TableNode(const std::string& name) {
        const auto kind = Children(Tree().m_hRoot).at(0);
        return Child(Child(Child(Child(kind, "DataBase"), "biz"), "Tables"), name);
    }
};

// The statements of the decoded logs that change `table`, in log order.
std::vector<std::string> DecodedStatements(const std::string& fixture, const std::string& table) {
    std::vector<std::string> out;
    const std::regex change("^(INSERT INTO|insert into|UPDATE|update|DELETE FROM|delete from) `?" + table + "`?[ (]");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(FixturePath(fixture)))
        if (e.path().string().find(".decoded.txt") != std::string::npos) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f);
        std::string line;
        while (std::getline(in, line))
            if (std::regex_search(line, change)) out.push_back(line);
    }
    return out;
}

}  // namespace

TEST_F(OpenTable, TableClickListsItsTransactionsAndARowClickFillsTheDataView) {
    const wxTreeItemId member = TableNode("member");
    ASSERT_TRUE(member.IsOk());
    frame->OnTreeLabelClick(member);
    ASSERT_TRUE(WaitIdle());
    auto* list = frame->GetRightView()->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetColumnCount(), 6);

    // Every insert, update and delete the server's own tool decoded for the
    // table, in log order; the table's CREATE comes as a "Create" row.
    const auto expected = DecodedStatements("binlog/mysql-5.0.67-community-win-statement", "member");
    ASSERT_EQ(expected.size(), 261u);
    std::vector<std::string> shown;
    for (long r = 0; r < list->GetItemCount(); ++r) {
        EXPECT_EQ(list->CellText(r, 3), "member");
        if (list->CellText(r, 0) != "Create") shown.push_back(list->CellText(r, 4));
    }
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << i;
    EXPECT_EQ(frame->StatusText(1), platform::Format(" Records: %08d", list->GetItemCount()));
    // The CREATE and ALTER statements are over lines: each row shows its
    // statement on one line, and keeps it whole for the query detail.
    long overLines = 0;
    for (long r = 0; r < list->GetItemCount(); ++r) {
        const std::string kept = list->CellText(r, 4);
        if (kept.find('\n') == std::string::npos) continue;
        ++overLines;
        const std::string shownText = list->GetItemText(r, 4).utf8_string();
        EXPECT_EQ(shownText.find_first_of("\r\n\t"), std::string::npos) << r;
        EXPECT_EQ(shownText.size(), kept.size()) << r;
    }
    EXPECT_GT(overLines, 0);

    // A click on an insert row shows its row in the Data View, under the
    // table's columns.
    long insert = 0;
    while (insert < list->GetItemCount() && list->CellText(insert, 0) != "Insert") ++insert;
    ASSERT_LT(insert, list->GetItemCount());
    frame->OnRowClick(insert);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(services.rowJobs.load(), 1);
    auto* data = frame->DataViewList();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(frame->DataViewShown());
    ASSERT_EQ(data->GetItemCount(), 1);
    // insert into member (name,pwd,money) values ('asdfasdf','xxx…',100000.00)
    ASSERT_EQ(list->CellText(insert, 4).rfind("insert into member (name,pwd,money) values ('asdfasdf',", 0), 0u);
    std::map<std::string, std::string> cells;
    for (int c = 0; c < data->GetColumnCount(); ++c) {
        wxListItem heading;
        data->GetColumn(c, heading);
        cells[std::string(heading.GetText().utf8_str())] = data->GetItemText(0, c).utf8_str();
    }
    EXPECT_EQ(cells["name"], "asdfasdf");
    EXPECT_EQ(cells["pwd"], std::string(32, 'x'));
    EXPECT_EQ(cells["money"], "100000");
    EXPECT_EQ(cells["tel"], "NULL");
    gui_test::SaveScreenshot(gui_test::Capture(frame), "table_open");

    // A double click shows the row's texts.
    frame->OnRowDoubleClick(insert);
    ASSERT_EQ(prompts.details.size(), 1u);
    EXPECT_EQ(prompts.details[0].type, "Insert");
    EXPECT_EQ(prompts.details[0].table, "member");
    EXPECT_EQ(prompts.details[0].query, list->CellText(insert, 4));
}

TEST_F(OpenTable, HeaderClicksSortTheListAndTheHiddenRecordIdNever) {
    frame->OnTreeLabelClick(TableNode("member"));
    ASSERT_TRUE(WaitIdle());
    auto* list = frame->GetRightView()->m_pListCtrl;
    const long n = list->GetItemCount();
    auto column = [&](int c) {
        std::vector<std::string> v;
        for (long r = 0; r < n; ++r) v.push_back(list->CellText(r, c));
        return v;
    };
    const auto original = column(4);
    list->OnHeaderClick(5);  // Record Id: no sort
    EXPECT_EQ(column(4), original);
    list->OnHeaderClick(4);
    auto ascending = column(4);
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end(), [](const std::string& a, const std::string& b) {
        return std::strcoll(a.c_str(), b.c_str()) < 0;
    }));
    EXPECT_TRUE(list->SortAscending());
    list->OnHeaderClick(4);
    EXPECT_FALSE(list->SortAscending());
    auto descending = column(4);
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(std::multiset<std::string>(descending.begin(), descending.end()),
              std::multiset<std::string>(original.begin(), original.end()));
    // Numbers sort by value: the record ids of rows ascending by id.
    list->OnHeaderClick(0);
    list->SortByColumn(5, true);
    for (long r = 1; r < n; ++r) EXPECT_LT(std::stol(list->CellText(r - 1, 5)), std::stol(list->CellText(r, 5)));
}

// A table of a row-based log: a click lists every row its insert events hold,
// each as an INSERT of the values the server's own tool decodes, in log order.
TEST_F(WindowFixture, ARowLogTableListsEveryInsertedRowWithItsValues) {
    QUANDREL_NEEDS_FIXTURES();
    const std::string fixture = "binlog/mysql-5.7.18-row";
    // The decoded rows of the table's inserts: "( v1 , v2 , … )" each.
    std::vector<std::string> expected;
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(FixturePath(fixture)))
            if (e.path().string().find(".decoded.txt") != std::string::npos)
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        const std::regex value(R"(^###   @[0-9]+=(.*) /\* )");
        for (const auto& f : files) {
            std::ifstream in(f);
            std::string line;
            bool inInsert = false;
            while (std::getline(in, line)) {
                std::smatch m;
                if (line.rfind("### INSERT INTO `b2b`.`tp_goods_category`", 0) == 0) {
                    if (inInsert) expected.back() += " )";
                    expected.push_back("(");
                    inInsert = true;
                } else if (inInsert && std::regex_search(line, m, value)) {
                    std::string& row = expected.back();
                    row += (row.size() > 1 ? " , " : " ") + m[1].str();
                } else if (line.rfind("### SET", 0) != 0) {
                    if (inInsert) expected.back() += " )";
                    inInsert = false;
                }
            }
            if (inInsert) expected.back() += " )";
        }
    }
    ASSERT_EQ(expected.size(), 846u);

    const fs::path folder = MakeDataFolder(root / "data", fixture, "");
    prompts.kinds = {0, 1, 0};
    Scan(folder);
    const auto kind = Children(Tree().m_hRoot).at(0);
    const wxTreeItemId table =
        Child(Child(Child(Child(kind, "DataBase"), "b2b"), "Tables"), "tp_goods_category");
    ASSERT_TRUE(table.IsOk());
    frame->OnTreeLabelClick(table);
    ASSERT_TRUE(WaitIdle());
    auto* list = frame->GetRightView()->m_pListCtrl;
    ASSERT_NE(list, nullptr);
    std::vector<std::string> shown;
    for (long r = 0; r < list->GetItemCount(); ++r) {
        if (list->CellText(r, 0) != "Insert") continue;
        const std::string text = list->CellText(r, 4);
        ASSERT_EQ(text.rfind("insert into `tp_goods_category`( `id` , `name` , ", 0), 0u) << text;
        const std::size_t values = text.find(" values  ");
        ASSERT_NE(values, std::string::npos) << text;
        std::string row = text.substr(values + 9);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        shown.push_back(row);
    }
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << i;
    gui_test::SaveScreenshot(gui_test::Capture(frame), "row_table_open");
}

// A row of a table changed by a statement the logs do not hold (the 5.7
// logs' `tp_cart_batch` gained a column at its third place after its logged
// CREATE TABLE): the Data View heads the row's values as its statement names
// them, "@N" where the definition's column does not fit, and drops none;
// a row of a table whose definition fits keeps the definition's heads.
TEST_F(WindowFixture, TheDataViewShowsEveryValueOfARowThatOutgrewItsLoggedDefinition) {
    QUANDREL_NEEDS_FIXTURES();
    const fs::path folder = MakeDataFolder(root / "data", "binlog/mysql-5.7.18-row", "");
    prompts.kinds = {0, 1, 0};
    Scan(folder);
    const auto kind = Children(Tree().m_hRoot).at(0);
    const wxTreeItemId tables = Child(Child(Child(kind, "DataBase"), "b2b"), "Tables");
    auto heads = [&] {
        std::vector<std::string> out;
        auto* data = frame->DataViewList();
        for (int c = 0; c < data->GetColumnCount(); ++c) {
            wxListItem head;
            head.SetMask(wxLIST_MASK_TEXT);
            data->GetColumn(c, head);
            out.push_back(head.GetText().utf8_string());
        }
        return out;
    };
    auto clickFirst = [&](const std::string& type) {
        auto* list = frame->GetRightView()->m_pListCtrl;
        for (long r = 0; r < list->GetItemCount(); ++r) {
            if (list->CellText(r, 0) != type) continue;
            frame->OnRowClick(r);
            EXPECT_TRUE(WaitIdle());
            return list->CellText(r, 4);
        }
        ADD_FAILURE() << "no " << type << " row";
        return std::string();
    };

    frame->OnTreeLabelClick(Child(tables, "tp_cart_batch"));
    ASSERT_TRUE(WaitIdle());
    const std::vector<std::string> definition = heads();
    ASSERT_EQ(definition.size(), 26u);
    const std::string statement = clickFirst("Update");
    // The first update of the fourth log (mysql-bin.000024): 27 values.
    ASSERT_EQ(statement.rfind(
                  "update `tp_cart_batch` set `@11` = 2 where `id` <=> 7 and `user_id` <=> 2597 "
                  "and `@3` <=> '234'",
                  0),
              0u)
        << statement;
    const std::vector<std::string> shown = heads();
    ASSERT_EQ(shown.size(), 27u);
    EXPECT_EQ(shown[0], "id");
    EXPECT_EQ(shown[2], "@3");
    EXPECT_EQ(shown[26], "@27");
    for (const std::string& head : shown) {
        if (head.rfind('@', 0) == 0) continue;
        EXPECT_NE(statement.find("`" + head + "` <=> "), std::string::npos) << head;
    }
    auto* data = frame->DataViewList();
    ASSERT_EQ(data->GetItemCount(), 2);  // the row after the change, then before it
    EXPECT_EQ(data->GetItemText(0, 10).utf8_string(), "2");
    EXPECT_EQ(data->GetItemText(1, 10).utf8_string(), "1");
    EXPECT_EQ(data->GetItemText(0, 25).utf8_string(), "13800000001");
    EXPECT_EQ(data->GetItemText(0, 26).utf8_string(), "0");

    // A table whose definition fits its rows: the heads stay the definition's.
    frame->OnTreeLabelClick(Child(tables, "tp_ad_position"));
    ASSERT_TRUE(WaitIdle());
    const std::vector<std::string> fitting = heads();
    ASSERT_FALSE(fitting.empty());
    (void)clickFirst("Update");
    EXPECT_EQ(heads(), fitting);
    EXPECT_GT(frame->DataViewList()->GetItemCount(), 0);
    gui_test::SaveScreenshot(gui_test::Capture(frame), "row_data_view_outgrown_definition");
}
