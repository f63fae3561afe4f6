// CLeftView: the result tree at the left of the main window. Every node
// carries what it stands for as item data (its role, its log kind, its
// database, table and record), and every reader of the tree decides by that,
// never by the labels: a folder path with "(" in it, a database named "Other
// Transaction" or a table named "columns" are ordinary names here. The labels
// are only what the user reads.
//
// Check boxes are the nodes' state images: 0 none, 1 unchecked, 2 checked, 3
// partly checked. A click on a box toggles it and carries the change down to
// the tables (never into "Columns") and up through every ancestor; a click on
// a label is handed to the frame, which decides what to show.
#pragma once

#include <functional>
#include <string>

#include <wx/treectrl.h>

namespace quandrel {

enum class NodeRole {
    Root,
    Kind,
    DatabaseGroup,
    OtherTransactions,
    Database,
    TablesGroup,
    Table,
    ColumnsGroup,
    Column
};

struct TreeNode final : wxTreeItemData {
    TreeNode(NodeRole r, int k) : role(r), kind(k) {}
    NodeRole role;
    int kind;  // LogKind of the subtree, -1 above the kind nodes
    std::string database;
    std::string table;
    int recordIndex = -1;  // redo and general tables: index in their result array
};

enum CheckState : int { kNoBox = 0, kUnchecked = 1, kChecked = 2, kPartial = 3 };

// Node images, by the index the tree uses.
enum NodeImage : int {
    kImageServer = 0,
    kImageDatabase = 1,
    kImageSheet = 2,
    kImageTable = 3,
    kImageRecord = 4,
    kImageFolder = 5,
    kImageColumn = 6,
    kImageRedo = 7,
    kImageBinary = 8,
    kImageGeneral = 9,
};

class CLeftView final : public wxTreeCtrl {
public:
    CLeftView(wxWindow* parent, double dpi);

    // Empties the tree and makes a root without a box, labelled `label`.
    wxTreeItemId ResetRoot(const std::string& label);
    wxTreeItemId m_hRoot;

    [[nodiscard]] const TreeNode* Node(const wxTreeItemId& item) const;
    [[nodiscard]] int GetCheck(const wxTreeItemId& item) const;
    void SetCheck(const wxTreeItemId& item, int state);

    // Appends a child with its item data (owned by the tree from then on).
    wxTreeItemId AddNode(const wxTreeItemId& parent, const std::string& label, int image,
                         int check, TreeNode* node);

    // The check logic of a click on a box: the new state of `item`, then its
    // ancestors and descendants.
    void ToggleCheck(const wxTreeItemId& item);
    void UpdateParentCheckState(const wxTreeItemId& item);
    void PropagateCheckState(const wxTreeItemId& item);
    [[nodiscard]] bool AreAllSiblingsChecked(const wxTreeItemId& item) const;
    [[nodiscard]] bool AreAllSiblingsUnchecked(const wxTreeItemId& item) const;

    // Total number of items.
    [[nodiscard]] int CountAll() const;

    // Keeps `item` highlighted while the focus is elsewhere (the node a click
    // or a search found); the previous one loses the mark.
    void MarkFound(const wxTreeItemId& item);
    [[nodiscard]] wxTreeItemId Found() const { return m_hFound; }

    // Set by the frame: whether clicks may change anything (no job runs), and
    // what a click on a label does.
    std::function<bool()> isIdle;
    std::function<void(const wxTreeItemId&)> onLabelClick;

    // The mouse handler's two cases, callable directly.
    void OnStateIconClick(const wxTreeItemId& item);

private:
    void OnLButtonDown(wxMouseEvent& event);
    wxTreeItemId m_hFound;
};

}  // namespace quandrel
