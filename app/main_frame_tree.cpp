// The result tree of the main window: building it from what a scan reports,
// the clicks on its labels, the collection of its checked tables for a save
// and the unchecking of saved ones; and the clicks on the transaction list.
#include <algorithm>
#include <cctype>
#include <map>

#include <wx/notebook.h>

#include "app/gui_frame_link.h"
#include "app/gui_job_dialogs.h"
#include "app/left_view.h"
#include "app/main_frame.h"
#include "app/prompts.h"
#include "engine/app_state.h"
#include "engine/log_engine.h"
#include "engine/recover_thread.h"
#include "platform/text.h"
#include "resources/strings.h"

namespace quandrel {

namespace {

// Indexed by kind, so the order has to match the values of kRedo, kBinary and kGeneral (0, 1, 2);
// kindLabel in FillTreeFromScan reads it without a range check.
constexpr const char* kKindSuffix[] = {"(REDO LOGS)", "(BINARY LOGS)", "(GENERAL LOGS)"};

// The size test comes first because the subtraction is unsigned: a string shorter than the suffix
// would wrap to a huge position and make compare throw.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Labels are kept as UTF-8 in std::string and converted here for wxWidgets; text that is not valid
// UTF-8 comes out as an empty wxString.
wxString W(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

bool SameNoCase(const std::string& a, const std::string& b) { return platform::CompareNoCase(a, b) == 0; }

std::string Upper(std::string s) {
    // std::toupper is undefined for a negative char, so bytes above 127 go through unsigned char
    // first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A database the tree does not show: the server's own and nameless ones.
bool Hidden(const std::string& database) {
    // The names are compared with their case, so "mysql" is hidden while "MySQL" is shown.
    return database.empty() || database == "mysql" || database == "sys";
}

// A length is printed even when it is 0, a scale when it is not 0. Name "price", type "decimal",
// length 10, scale 2 and null text "NULL" give "price ( decimal ( 10 , 2 )  , NULL ) "; the
// doubled space comes from joining two padded pieces.
std::string RedoColumnLabel(const std::string& name, const ColumnInfo& c) {
    std::string label = name + " ( " + c.typeName + " ( " + std::to_string(c.length);
    if (c.scale != 0) label += " , " + std::to_string(c.scale);
    return label + " ) " + " , " + c.nullText + " ) ";
}

// Unlike the redo label, a length of 0 drops the whole inner bracket, and the scale with it. Name
// "c", type "varchar", length 20, scale 0 and null text "not null" give "c ( varchar ( 20 )  ,
// NOT NULL ) ".
std::string BinaryColumnLabel(const BinColumnInfo& c) {
    std::string label = c.name + " ( " + c.typeText;
    if (c.length != 0) {
        label += " ( " + std::to_string(c.length);
        if (c.scale != 0) label += " , " + std::to_string(c.scale);
        label += " ) ";
    }
    return label + " , " + " " + Upper(c.nullText) + " ) ";
}

// The column facts of a general log lie in parallel vectors. The caller keeps k inside
// columnNames; the other vectors may be shorter, and a missing entry reads as empty text.
std::string GeneralColumnLabel(const GeneralLogInfo& t, std::size_t k) {
    auto at = [&](const std::vector<std::string>& v) { return k < v.size() ? v[k] : std::string(); };
    const std::string type = at(t.columnTypes);
    const std::string length = at(t.columnLengths);
    std::string label = t.columnNames[k] + " ( " + type;
    if (!length.empty() && length != "0") {
        // For enum and set the label shows 1 in place of the stored length, so an enum with length
        // "3" reads "( enum ( 1 ) ". An empty or "0" length still shows no bracket.
        const bool members = SameNoCase(type, "enum") || SameNoCase(type, "set");
        label += " ( " + (members ? std::string("1") : length) + " ) ";
    }
    return label + " , " + " " + Upper(at(t.columnNullTexts)) + " ) ";
}

}  // namespace

// Looks at direct children in tree order and stops at the first that passes the test. An invalid
// parent or no match gives an invalid item, so callers can chain lookups and test IsOk once at the
// end.
wxTreeItemId CMainFrame::FindChild(const wxTreeItemId& parent,
                                   const std::function<bool(const wxTreeItemId&)>& test) const {
    if (!parent.IsOk()) return {};
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = m_pLeftView->GetFirstChild(parent, cookie); c.IsOk();
         c = m_pLeftView->GetNextChild(parent, cookie))
        if (test(c)) return c;
    return {};
}

// Goes by the role and kind stored with the node and not by its label, since the label is built
// from the log name of the current engine.
wxTreeItemId CMainFrame::KindNode(int kind) const {
    return FindChild(m_pLeftView->m_hRoot, [&](const wxTreeItemId& c) {
        const TreeNode* n = m_pLeftView->Node(c);
        return n && n->role == NodeRole::Kind && n->kind == kind;
    });
}

// May run more than once for one chosen folder, as scans report. The m_b...Made flags and the
// stored node handles tell what an earlier call has built; OnSelectDataFolder clears them, so the
// next call starts a fresh tree. Nodes are made from the outside in: kind, "DataBase", database,
// "Tables", table, "Columns", column.
void CMainFrame::FillTreeFromScan() {
    CLeftView& tree = *m_pLeftView;
    std::size_t R = app_.redoTables.size();
    const std::size_t B = app_.binaryTables.size();
    const std::size_t G = app_.generalTables.size();
    // A general log whose statements all belong to no table still gets its
    // kind node, so its "Other Transaction" node can be opened.
    bool others = false;
    // Null entries are passed over: && binds tighter than |=, so the count is read only when the
    // pointer is set.
    for (const auto& o : app_.otherTransactions) others |= o && o->m_statementCount > 0;
    const bool general = G > 0 || others;

    if (!m_bTreeRootMade) {
        m_bTreeRootMade = true;
        ClearSearchState();
        std::string label = app_.chosenFolder.string();
        // A folder "/data/logs" becomes "/data/logs/", while "/" stays as it is.
        if (!label.empty() && label.back() != '/') label += '/';
        tree.ResetRoot(label);
        // Root and nodes with a box start checked, so a save made without touching the tree takes
        // everything it shows.
        tree.SetCheck(tree.m_hRoot, kChecked);
        // ResetRoot replaces the tree, so handles kept from the old one must not pass the IsOk
        // tests below.
        m_hRedoNode = m_hBinaryNode = m_hGeneralNode = m_hBinDataBaseNode = wxTreeItemId();
    }
    // The suffix is added without a space and just once: "ib_logfile0" becomes "ib_logfile0(REDO
    // LOGS)", and a name that already ends so is left alone. Without an engine the suffix alone is
    // the label.
    auto kindLabel = [&](int kind) {
        std::string text;
        if (engine_) text = kind == kRedo ? engine_->m_redoLogName
                            : kind == kBinary ? engine_->m_binaryLogName
                                              : engine_->m_generalLogName;
        if (!EndsWith(text, kKindSuffix[kind])) text += kKindSuffix[kind];
        return text;
    };
    auto addKind = [&](int kind, int image) {
        return tree.AddNode(tree.m_hRoot, kindLabel(kind), image, kChecked, new TreeNode(NodeRole::Kind, kind));
    };
    // Kind nodes stand in the order redo, binary, general, whatever order the
    // scans report in.
    auto insertKind = [&](int kind, int image) {
        wxTreeItemId before;
        // Finds the nearest kind that belongs after this one. For redo (0) with just a general
        // node (2) present, binary (1) gives nothing and the general node is taken, so redo goes
        // in front of it.
        for (int later = kind + 1; later < 3 && !before.IsOk(); ++later) before = KindNode(later);
        if (!before.IsOk()) return addKind(kind, image);
        // wxWidgets inserts after a sibling or at a position, not before an item. The sibling in
        // front of the later kind is therefore used, or position 0 when the later kind comes
        // first.
        const wxTreeItemId previous = tree.GetPrevSibling(before);
        wxTreeItemId item =
            previous.IsOk()
                ? tree.InsertItem(tree.m_hRoot, previous, W(kindLabel(kind)), image, image,
                                  new TreeNode(NodeRole::Kind, kind))
                : tree.InsertItem(tree.m_hRoot, 0, W(kindLabel(kind)), image, image, new TreeNode(NodeRole::Kind, kind));
        // InsertItem takes no check state, unlike AddNode, so the box has to be set separately.
        tree.SetCheck(item, kChecked);
        return item;
    };
    if (R > 0 && !m_bRedoTreeMade && !m_hRedoNode.IsOk()) m_hRedoNode = insertKind(kRedo, kImageRedo);
    // The flag is still false on the first call because it is set further down, where the
    // "DataBase" node is made. Setting it before this line would leave that node without a parent.
    if (B > 0 && !m_bBinaryTreeMade) m_hBinaryNode = insertKind(kBinary, kImageBinary);
    if (general && !m_hGeneralNode.IsOk()) m_hGeneralNode = insertKind(kGeneral, kImageGeneral);

    // A database node under `group`, found ignoring case or made with its
    // "Tables" node; returns the "Tables" node.
    auto tablesOf = [&](const wxTreeItemId& group, int kind, const std::string& database,
                        wxTreeItemId* databaseItem) {
        // "Shop" and "shop" share one node, labelled with the spelling met first, though each
        // table node keeps the database name of its own record.
        wxTreeItemId db = FindChild(group, [&](const wxTreeItemId& c) {
            const TreeNode* n = tree.Node(c);
            return n && n->role == NodeRole::Database && SameNoCase(n->database, database);
        });
        // The "Tables" node is added right away and so is the first child of its database. The
        // return below, TableWalk and OnUncheckLogFile all reach it through GetFirstChild and
        // depend on that place.
        if (!db.IsOk()) {
            auto* node = new TreeNode(NodeRole::Database, kind);
            node->database = database;
            db = tree.AddNode(group, database, kImageDatabase, kChecked, node);
            auto* tables = new TreeNode(NodeRole::TablesGroup, kind);
            tables->database = database;
            tree.AddNode(db, resources::LoadString(resources::IDS_TABLES), kImageFolder, kChecked, tables);
        }
        if (databaseItem) *databaseItem = db;
        wxTreeItemIdValue cookie;
        return tree.GetFirstChild(db, cookie);
    };
    // recordIndex ties the node to its record in app_.redoTables or app_.generalTables, where
    // OnTreeLabelClick and TableWalk look it up again, so those vectors must keep their order
    // while the tree stands. The returned pair holds the table item and its "Columns" node, which
    // has no check box because a save works on whole tables.
    auto addTable = [&](const wxTreeItemId& tables, int kind, const std::string& database,
                        const std::string& table, int recordIndex) {
        auto* node = new TreeNode(NodeRole::Table, kind);
        node->database = database;
        node->table = table;
        node->recordIndex = recordIndex;
        const wxTreeItemId item = tree.AddNode(tables, table, kImageTable, kChecked, node);
        auto* columns = new TreeNode(NodeRole::ColumnsGroup, kind);
        columns->database = database;
        columns->table = table;
        return std::make_pair(item, tree.AddNode(item, resources::LoadString(resources::IDS_COLUMNS), kImageFolder,
                                                 kNoBox, columns));
    };
    auto addColumn = [&](const wxTreeItemId& columns, int kind, const std::string& label) {
        tree.AddNode(columns, label, kImageColumn, kNoBox, new TreeNode(NodeRole::Column, kind));
    };

    wxTreeItemId redoGroup, redoLastDb, generalGroup, generalLastDb;
    bool redoBuilt = false;
    if (R > 0 && !m_bRedoTreeMade) {
        app_.recordCount = 0;
        OnRecordCount();
        // Every table the scan lists gets its node: versions of one table
        // come with names of their own (see redo_scanner.h).
        m_bRedoTreeMade = true;
        // m_bRedoTreeMade is already true when the nodes are expanded below, so this local
        // remembers that the redo group was built in this very call and that redoGroup is valid.
        redoBuilt = true;
        redoGroup = tree.AddNode(m_hRedoNode, "DataBase", kImageFolder, kChecked,
                                 new TreeNode(NodeRole::DatabaseGroup, kRedo));
        // The scan report counts the tables the tree shows.
        app_.counters.redoTables = 0;
        // The stored index is the place in app_.redoTables, not among the shown tables. With
        // "mysql.user" first and "shop.orders" second, the tree shows one table, the counter is 1,
        // and its node holds index 1.
        for (std::size_t i = 0; i < R; ++i) {
            const TableInfo& t = *app_.redoTables[i];
            if (Hidden(t.databaseName)) continue;
            // Runs before the test for a table name, so a record that names just a database still
            // gets its database node.
            const wxTreeItemId tables = tablesOf(redoGroup, kRedo, t.databaseName, &redoLastDb);
            if (t.tableName.empty()) continue;
            ++app_.counters.redoTables;
            const auto columns = addTable(tables, kRedo, t.databaseName, t.tableName, static_cast<int>(i)).second;
            for (std::size_t k = 0; k < t.columnNames.size(); ++k) {
                // Stands in for a column whose definition is missing or null, so a name without a
                // matching columnArray entry still gets a label instead of a null access.
                static const ColumnInfo none;
                const ColumnInfo& c = k < t.columnArray.size() && t.columnArray[k] ? *t.columnArray[k] : none;
                addColumn(columns, kRedo, RedoColumnLabel(t.columnNames[k], c));
            }
        }
    }

    if (B > 0) {
        // OnTreeLabelClick opens a binary table only while this flag is set, and OnSaveSelection
        // drops the loaded binary records when it is.
        app_.binaryTablesFlag = 1;
        if (!m_bBinaryTreeMade) {
            m_bBinaryTreeMade = true;
            app_.counters.binaryTables = 0;
            // Kept in a member, unlike the redo and general groups: later calls add their tables
            // to this same node instead of making another.
            m_hBinDataBaseNode = tree.AddNode(m_hBinaryNode, "DataBase", kImageFolder, kChecked,
                                              new TreeNode(NodeRole::DatabaseGroup, kBinary));
        }
        for (const auto& info : app_.binaryTables) {
            const BinLogInfo& t = *info;
            if (Hidden(t.databaseName)) continue;
            const wxTreeItemId tables = tablesOf(m_hBinDataBaseNode, kBinary, t.databaseName, nullptr);
            if (t.listedFlag != 0 || t.tableName.empty()) continue;
            ++app_.counters.binaryTables;
            // Binary nodes carry -1 because app_.binaryTables is emptied by a click or a save, so
            // an index would not last. They are found again by database and table name.
            const auto columns = addTable(tables, kBinary, t.databaseName, t.tableName, -1).second;
            for (const BinColumnInfo* c : t.columns)
                if (c) addColumn(columns, kBinary, BinaryColumnLabel(*c));
        }
    }

    if (general) {
        app_.counters.generalTables = 0;
        generalGroup = tree.AddNode(m_hGeneralNode, "DataBase", kImageFolder, kChecked,
                                    new TreeNode(NodeRole::DatabaseGroup, kGeneral));
        // Added whether or not the log touched a table, and beside the "DataBase" node, so
        // CollectCheckedItems can tell the two apart by role.
        tree.AddNode(m_hGeneralNode, "Other Transaction", kImageRecord, kChecked,
                     new TreeNode(NodeRole::OtherTransactions, kGeneral));
        for (std::size_t i = 0; i < G; ++i) {
            const GeneralLogInfo& t = *app_.generalTables[i];
            if (Hidden(t.databaseName)) continue;
            const wxTreeItemId tables = tablesOf(generalGroup, kGeneral, t.databaseName, &generalLastDb);
            if (t.tableName.empty()) continue;
            ++app_.counters.generalTables;
            const auto columns = addTable(tables, kGeneral, t.databaseName, t.tableName, static_cast<int>(i)).second;
            for (std::size_t k = 0; k < t.columnNames.size(); ++k)
                addColumn(columns, kGeneral, GeneralColumnLabel(t, k));
        }
    }

    // Expansion goes from the root inwards. For redo and general logs the last database handled is
    // opened down to its tables; binary logs open as far as their databases.
    if (R > 0 || B > 0 || general) tree.Expand(tree.m_hRoot);
    if (R > 0 && m_hRedoNode.IsOk()) {
        tree.Expand(m_hRedoNode);
        if (redoBuilt) {
            tree.Expand(redoGroup);
            // Stays invalid when every redo record was hidden, and there is then no database to
            // open.
            if (redoLastDb.IsOk()) {
                tree.Expand(redoLastDb);
                wxTreeItemIdValue cookie;
                tree.Expand(tree.GetFirstChild(redoLastDb, cookie));
            }
        }
    }
    if (B > 0) {
        tree.Expand(m_hBinaryNode);
        tree.Expand(m_hBinDataBaseNode);
    }
    if (general) {
        tree.Expand(m_hGeneralNode);
        tree.Expand(generalGroup);
        if (generalLastDb.IsOk()) {
            tree.Expand(generalLastDb);
            wxTreeItemIdValue cookie;
            tree.Expand(tree.GetFirstChild(generalLastDb, cookie));
        }
    }
}

// ---------------------------------------------------------------------------
// A click on a label.

void CMainFrame::PreparePanes() {
    // The two calls come first because the list and the data view are used right after without a
    // null check, while other methods treat both pointers as possibly null.
    m_pRightView->SetPaneMode(1);
    CreateDataView();
    m_pRightView->m_pListCtrl->ClearAll();
    m_pDataView->ClearAll();
}

// Needs an engine, which is dereferenced here unchecked. An earlier job is joined before it is
// destroyed; callers check IsIdle first, so that join should not hold up the window. The setup
// runs before Start, so the worker finds its fields filled, and setup may capture the caller's
// locals by reference. jobKind_ is not touched: callers that need it set it afterwards.
void CMainFrame::StartJob(const std::function<void(CRecoverThread&)>& setup) {
    if (job_) {
        job_->Join();
        job_.reset();
    }
    job_ = std::make_unique<CRecoverThread>(app_, *engine_, services_, *jobDialogs_);
    job_->mainWindow = link_.get();
    setup(*job_);
    job_->Start();
}

// Callers set the headings before this call, so the sort mark has a first column to return to; a
// list without columns is skipped. The count is cleared before the start, so the reset cannot wipe
// anything the new job counts.
void CMainFrame::StartTableJob(ListMode mode, const std::function<void(CRecoverThread&)>& setup) {
    listMode_ = mode;
    CMyListCtrl* list = m_pRightView->m_pListCtrl;
    if (list->GetColumnCount() > 0) list->ShowSortIndicator(0, true);
    app_.recordCount = 0;
    StartJob(setup);
    jobKind_ = JobKind::List;
    StartPulse();
}

// Selecting and marking happen before the test for scan data, so a label still reacts to the click
// when there is nothing to list. The role and kind of the node then choose one list job, or an
// empty pane for nodes that have no list.
void CMainFrame::OnTreeLabelClick(const wxTreeItemId& item) {
    if (!IsIdle() || !item.IsOk()) return;
    app_.saveSettings.saveTarget = 0;
    m_pLeftView->SelectItem(item);
    m_pLeftView->MarkFound(item);
    if (!engine_ || !app_.HasScanData() || !m_pLeftView->ItemHasChildren(m_pLeftView->m_hRoot)) return;
    // OnStopProcess leaves the flag at 1 after a stop; without this reset the next job would start
    // out as already stopped.
    app_.stopFlag = 0;

    const TreeNode* node = m_pLeftView->Node(item);
    // At most one flag is set again below. A click on a database, kind or column node leaves all
    // three at 0, which leads to the branch that empties the pane.
    app_.kindFlags = {0, 0, 0};
    app_.otherTransactionsMode = 0;
    const bool table = node && node->role == NodeRole::Table;
    const bool other = node && node->role == NodeRole::OtherTransactions;
    if (other) {
        app_.kindFlags[kGeneral] = 1;
        app_.otherTransactionsMode = 1;
    } else if (table) {
        app_.kindFlags[node->kind] = 1;
    }

    // Returns true after the notice, and the caller then leaves without starting a job. The
    // wording depends on the server because MySQL 8 keeps table definitions in its data dictionary
    // and has no .frm files.
    auto missingDefinition = [&](bool noColumns) {
        if (!noColumns) return false;
        prompts_.Notice(this, app_.serverMajorVersion == 8 ? "Table definition not found.......   "
                                                           : ".frm file not found.......   ");
        return true;
    };
    auto dataViewColumns = [&](const std::vector<std::string>& names) { m_pDataView->SetColumns(names); };

    if (table && node->kind == kRedo && !app_.redoTables.empty()) {
        const int i = node->recordIndex;
        if (i < 0 || static_cast<std::size_t>(i) >= app_.redoTables.size()) return;
        const TableInfo& t = *app_.redoTables[static_cast<std::size_t>(i)];
        // The panes are emptied before the definition is tested, so a table without columns does
        // not leave the previous table's rows on screen.
        PreparePanes();
        if (missingDefinition(t.columnNames.empty())) return;
        dataViewColumns(t.columnNames);
        m_pRightView->m_pListCtrl->SetHeadings(kRedoHeadings);
        m_pRightView->m_pListCtrl->LoadColumnState(kListCtrlsKey);
        m_nSelectedIndex = i;
        const std::string database = t.databaseName, name = t.tableName;
        StartTableJob(ListMode::Redo, [&](CRecoverThread& job) {
            job.tableIndex = i;
            job.databaseName = database;
            job.tableName = name;
        });
    } else if (table && node->kind == kBinary && app_.binaryTablesFlag) {
        // Database and table name come from the node, since the records are dropped next. The
        // columns are not tested or shown here because the definition arrives with the job.
        PreparePanes();
        m_pRightView->m_pListCtrl->SetHeadings(kTableHeadings);
        // The job loads the clicked table's definition as the first record.
        app_.binaryTables.clear();
        // The pointer must not outlive the records just cleared; OnSaveSelection resets the same
        // pair.
        if (engine_) engine_->m_currentBinlogTable = nullptr;
        m_nSelectedIndex = 0;
        const std::string database = node->database, name = node->table;
        StartTableJob(ListMode::Table, [&](CRecoverThread& job) {
            job.tableIndex = 0;
            job.databaseName = database;
            job.tableName = name;
        });
    } else if (other) {
        // The statements of no table are listed even when the log touched
        // no table at all.
        PreparePanes();
        m_pRightView->m_pListCtrl->SetHeadings(kOtherHeadings);
        m_nSelectedIndex = 0;
        StartTableJob(ListMode::Other, [](CRecoverThread& job) { job.tableIndex = 0; });
    } else if (app_.generalTables.empty() || !app_.kindFlags[kGeneral]) {
        app_.recordCount = 0;
        OnRecordCount();
        m_pRightView->SetPaneMode(2);
    } else if (table) {
        const int i = node->recordIndex;
        if (i < 0 || static_cast<std::size_t>(i) >= app_.generalTables.size()) return;
        const GeneralLogInfo& t = *app_.generalTables[static_cast<std::size_t>(i)];
        PreparePanes();
        if (missingDefinition(t.columnNames.empty())) return;
        dataViewColumns(t.columnNames);
        m_pRightView->m_pListCtrl->SetHeadings(kTableHeadings);
        m_nSelectedIndex = i;
        StartTableJob(ListMode::Table, [i](CRecoverThread& job) { job.tableIndex = i; });
    }
}

// ---------------------------------------------------------------------------
// Clicks on the transaction list.

void CMainFrame::OnRowClick(long viewRow) {
    if (!IsIdle() || !engine_) return;
    CMyListCtrl* list = m_pRightView->m_pListCtrl;
    if (!list || viewRow < 0 || viewRow >= list->GetItemCount()) return;
    app_.stopFlag = 0;
    if (m_pDataView) ShowBottomPage(m_pDataView, true);

    const ListMode mode = CurrentListMode();
    if (mode != ListMode::Redo && mode != ListMode::Table) return;
    const std::string type = list->CellText(viewRow, 0);
    // The redo list has one column less, so the record id stands in column 4 there and in column 5
    // in the table list.
    const std::string recordId = list->CellText(viewRow, mode == ListMode::Redo ? 4 : 5);
    // Emptied before the type is tested, so a row that is no insert, delete or update shows no
    // values left from the row before.
    if (m_pDataView) m_pDataView->DeleteAllItems();
    if (!SameNoCase(type, "INSERT") && !SameNoCase(type, "DELETE") && !SameNoCase(type, "UPDATE")) return;

    std::int32_t index = 0;
    std::string text;
    if (mode == ListMode::Redo) {
        // A redo id may have two parts joined by '$': "12$345" gives text "12" and index 345.
        // Without a '$', "345" gives an empty text and index 345.
        const std::size_t dollar = recordId.find('$');
        text = dollar == std::string::npos ? std::string() : recordId.substr(0, dollar);
        index = platform::ParseInt(dollar == std::string::npos ? recordId : recordId.substr(dollar + 1));
    } else {
        // The job gets the whole id as text and its leading digits as index: "1024:7" gives text
        // "1024:7" and index 1024.
        text = recordId;
        std::size_t digits = 0;
        while (digits < recordId.size() && std::isdigit(static_cast<unsigned char>(recordId[digits]))) ++digits;
        index = platform::ParseInt(recordId.substr(0, digits));
    }
    if (index < 0) return;
    // Every kind's detail is read on the worker, so the window stays live.
    StartJob([&](CRecoverThread& job) {
        job.rowDetailRequest = 1;
        job.recordId = index;
        job.recordIdText = text;
        // Set by the label click that filled this list, so the row is looked up in the table it
        // belongs to.
        job.tableIndex = m_nSelectedIndex;
    });
    jobKind_ = JobKind::Row;
    StartPulse();
}

// Builds the dialog from the list's cells alone, so it needs neither an engine nor an idle worker.
// The three lists differ in columns, and a field a list does not have is passed as empty text.
void CMainFrame::OnRowDoubleClick(long viewRow) {
    CMyListCtrl* list = m_pRightView->m_pListCtrl;
    if (!list || viewRow < 0) return;
    const ListMode mode = CurrentListMode();
    auto cell = [&](int c) { return list->CellText(viewRow, c); };
    QueryDetails d;
    if (mode == ListMode::Redo) {
        d = {cell(0), "", cell(1), cell(2), cell(3), false};
    } else if (mode == ListMode::Table) {
        d = {cell(0), cell(1), cell(2), cell(3), cell(4), false};
    } else if (mode == ListMode::Other) {
        d = {cell(0), cell(1), cell(2), "", cell(3), true};
    } else {
        return;
    }
    // Taken from the flags of the last label click, with general as the fallback when neither redo
    // nor binary is set.
    d.kind = app_.kindFlags[kRedo] ? kRedo : app_.kindFlags[kBinary] ? kBinary : kGeneral;
    prompts_.QueryDetail(this, d);
}

// ---------------------------------------------------------------------------
// The checked tables of a save, and the unchecking of saved ones.

void CMainFrame::TableWalk(const wxTreeItemId& group, int kind) {
    CLeftView& tree = *m_pLeftView;
    const int groupState = tree.GetCheck(group);
    if (groupState != kChecked && groupState != kPartial) return;
    wxTreeItemIdValue dbCookie;
    for (wxTreeItemId db = tree.GetFirstChild(group, dbCookie); db.IsOk(); db = tree.GetNextChild(group, dbCookie)) {
        wxTreeItemIdValue cookie;
        const wxTreeItemId tables = tree.GetFirstChild(db, cookie);
        const TreeNode* tn = tree.Node(tables);
        if (!tn || tn->role != NodeRole::TablesGroup) continue;
        wxTreeItemIdValue tableCookie;
        for (wxTreeItemId t = tree.GetFirstChild(tables, tableCookie); t.IsOk();
             t = tree.GetNextChild(tables, tableCookie)) {
            const TreeNode* n = tree.Node(t);
            // The box of the table alone decides; the state of its database is not asked, so a
            // partly checked database needs no handling of its own.
            if (!n || n->role != NodeRole::Table || tree.GetCheck(t) != kChecked) continue;
            // An index of -1 becomes a huge unsigned number here, which is why both uses test the
            // signed value first. Binary tables have no record to mark and add just their names
            // below.
            const std::size_t i = static_cast<std::size_t>(n->recordIndex);
            if (kind == kRedo && n->recordIndex >= 0 && i < app_.redoTables.size()) {
                TableInfo& r = *app_.redoTables[i];
                r.selected = 1;
                r.creationHandled = 0;
                r.createdOnServer = 0;
            } else if (kind == kGeneral && n->recordIndex >= 0 && i < app_.generalTables.size()) {
                GeneralLogInfo& r = *app_.generalTables[i];
                r.flag = 1;
                r.firstValue = 0;
                r.secondValue = 0;
            }
            app_.selections[static_cast<std::size_t>(kind)].push_back({n->table, n->database});
        }
    }
}

// Returns 1 on every path, so the result says nothing about whether a table was found; callers
// look at the selections instead.
int CMainFrame::CollectCheckedItems(int kind) {
    if (kind < 0 || kind > 2) return 1;
    CLeftView& tree = *m_pLeftView;
    if (!tree.ItemHasChildren(tree.m_hRoot)) return 1;
    // Every kind replaces its selection, so collecting twice never lists a
    // table twice.
    app_.selections[static_cast<std::size_t>(kind)].clear();
    const wxTreeItemId kindNode = KindNode(kind);
    if (!kindNode.IsOk()) return 1;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree.GetFirstChild(kindNode, cookie); c.IsOk(); c = tree.GetNextChild(kindNode, cookie)) {
        const TreeNode* n = tree.Node(c);
        if (!n) continue;
        if (n->role == NodeRole::DatabaseGroup) {
            TableWalk(c, kind);
        } else if (n->role == NodeRole::OtherTransactions) {
            app_.otherTransactionsSelection.clear();
            // Holds at most one entry, so the index that comes back for it in OnUncheckLogFile can
            // only be 0.
            if (tree.GetCheck(c) == kChecked && !app_.otherTransactions.empty())
                app_.otherTransactionsSelection.push_back("Other Transaction");
        }
    }
    return 1;
}

// app_.currentKind counts from 1 here: 1 redo, 2 binary, 3 general, 4 the statements of no table,
// which sit under the general node. lParam is the position in the matching selection. With
// currentKind 2 and lParam 0, the first entry of the binary selection is unchecked.
void CMainFrame::OnUncheckLogFile(std::intptr_t lParam) {
    const int saveKind = app_.currentKind;
    // A negative lParam is refused before the cast, which would turn it into a huge index.
    if (saveKind < 1 || saveKind > 4 || lParam < 0) return;
    const std::size_t index = static_cast<std::size_t>(lParam);
    CLeftView& tree = *m_pLeftView;
    const wxTreeItemId kindNode = KindNode(saveKind == 4 ? kGeneral : saveKind - 1);
    if (!kindNode.IsOk()) return;
    // The parents are brought up to date at once because OnSaveSelection decides from the states
    // of the root and the kind nodes whether and what to save.
    auto uncheck = [&](const wxTreeItemId& item) {
        tree.SetCheck(item, kUnchecked);
        tree.UpdateParentCheckState(item);
    };
    if (saveKind == 4) {
        if (index >= app_.otherTransactionsSelection.size()) return;
        const wxTreeItemId other = FindChild(kindNode, [&](const wxTreeItemId& c) {
            const TreeNode* n = tree.Node(c);
            return n && n->role == NodeRole::OtherTransactions;
        });
        if (other.IsOk()) uncheck(other);
        return;
    }
    const auto& selection = app_.selections[static_cast<std::size_t>(saveKind - 1)];
    // The index is tested against the selection as it stands now, which may have been cleared or
    // collected anew since the save began.
    if (index >= selection.size() || app_.currentDatabaseName.empty()) return;
    const std::string& name = selection[index].tableName;
    wxTreeItemIdValue groupCookie;
    for (wxTreeItemId group = tree.GetFirstChild(kindNode, groupCookie); group.IsOk();
         group = tree.GetNextChild(kindNode, groupCookie)) {
        const TreeNode* g = tree.Node(group);
        if (!g || g->role != NodeRole::DatabaseGroup) continue;
        const wxTreeItemId db = FindChild(group, [&](const wxTreeItemId& c) {
            const TreeNode* n = tree.Node(c);
            return n && n->database == app_.currentDatabaseName;
        });
        if (!db.IsOk()) continue;
        wxTreeItemIdValue cookie;
        const wxTreeItemId tables = tree.GetFirstChild(db, cookie);
        const wxTreeItemId t = FindChild(tables, [&](const wxTreeItemId& c) {
            const TreeNode* n = tree.Node(c);
            return n && n->role == NodeRole::Table && n->table == name;
        });
        if (t.IsOk()) uncheck(t);
    }
}

}  // namespace quandrel
