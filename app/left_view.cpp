#include "app/left_view.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>

#include "app/dpi.h"
#include "app/theme_images.h"

namespace quandrel {

CLeftView::CLeftView(wxWindow* parent, double dpi)
    : wxTreeCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE | wxBORDER_NONE) {
    const int size = TreeImageSize(dpi);
    AssignImageList(MakeNodeImages(size));
    AssignStateImageList(MakeCheckImages(this, size));
    Bind(wxEVT_LEFT_DOWN, &CLeftView::OnLButtonDown, this);
    ResetRoot("Quandrel");
}

void CLeftView::MarkFound(const wxTreeItemId& item) {
    if (m_hFound.IsOk() && m_hFound != item) SetItemDropHighlight(m_hFound, false);
    m_hFound = item;
    if (item.IsOk()) SetItemDropHighlight(item, true);
}

wxTreeItemId CLeftView::ResetRoot(const std::string& label) {
    m_hFound = wxTreeItemId();
    DeleteAllItems();
    m_hRoot = AddRoot(wxString::FromUTF8(label.c_str()), kImageServer, kImageServer,
                      new TreeNode(NodeRole::Root, -1));
    SetCheck(m_hRoot, kNoBox);
    return m_hRoot;
}

const TreeNode* CLeftView::Node(const wxTreeItemId& item) const {
    return item.IsOk() ? static_cast<const TreeNode*>(GetItemData(item)) : nullptr;
}

int CLeftView::GetCheck(const wxTreeItemId& item) const {
    if (!item.IsOk()) return kNoBox;
    const int state = GetItemState(item);
    return state >= kUnchecked && state <= kPartial ? state : kNoBox;
}

void CLeftView::SetCheck(const wxTreeItemId& item, int state) {
    if (!item.IsOk()) return;
    SetItemState(item, state == kNoBox ? wxTREE_ITEMSTATE_NONE : state);
}

wxTreeItemId CLeftView::AddNode(const wxTreeItemId& parent, const std::string& label, int image,
                                int check, TreeNode* node) {
    wxTreeItemId item = AppendItem(parent, wxString::FromUTF8(label.c_str()), image, image, node);
    SetCheck(item, check);
    return item;
}

bool CLeftView::AreAllSiblingsUnchecked(const wxTreeItemId& item) const {
    const wxTreeItemId parent = GetItemParent(item);
    if (!parent.IsOk()) return GetCheck(item) == kUnchecked;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(parent, cookie); c.IsOk(); c = GetNextChild(parent, cookie))
        if (GetCheck(c) != kUnchecked) return false;
    return true;
}

bool CLeftView::AreAllSiblingsChecked(const wxTreeItemId& item) const {
    const wxTreeItemId parent = GetItemParent(item);
    if (!parent.IsOk()) return GetCheck(item) != kUnchecked && GetCheck(item) != kPartial;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(parent, cookie); c.IsOk(); c = GetNextChild(parent, cookie)) {
        const int s = GetCheck(c);
        if (s == kUnchecked || s == kPartial) return false;
    }
    return true;
}

void CLeftView::UpdateParentCheckState(const wxTreeItemId& item) {
    wxTreeItemId current = item;
    for (wxTreeItemId target = GetItemParent(current); target.IsOk();
         current = target, target = GetItemParent(target)) {
        if (AreAllSiblingsUnchecked(current))
            SetCheck(target, kUnchecked);
        else if (AreAllSiblingsChecked(current))
            SetCheck(target, kChecked);
        else
            SetCheck(target, kPartial);
    }
}

void CLeftView::PropagateCheckState(const wxTreeItemId& item) {
    if (!ItemHasChildren(item)) return;
    const int state = GetCheck(item);
    wxTreeItemIdValue cookie;
    wxTreeItemId child = GetFirstChild(item, cookie);
    // The columns of a table have no boxes: the push ends at the table.
    if (const TreeNode* n = Node(child); n && n->role == NodeRole::ColumnsGroup) return;
    for (; child.IsOk(); child = GetNextChild(item, cookie)) {
        SetCheck(child, state);
        PropagateCheckState(child);
    }
}

void CLeftView::ToggleCheck(const wxTreeItemId& item) {
    if (GetCheck(item) == kNoBox) return;
    const int state = GetCheck(item) == kUnchecked ? kChecked : kUnchecked;
    SetCheck(item, state);
    const wxTreeItemId parent = GetItemParent(item);
    if (parent.IsOk()) {
        if (state == kUnchecked && AreAllSiblingsUnchecked(item)) {
            SetCheck(parent, kUnchecked);
            UpdateParentCheckState(parent);
        } else if (state == kChecked && AreAllSiblingsChecked(item)) {
            SetCheck(parent, kChecked);
            UpdateParentCheckState(parent);
        } else {
            UpdateParentCheckState(item);
        }
    }
    if (ItemHasChildren(item)) PropagateCheckState(item);
}

int CLeftView::CountAll() const { return static_cast<int>(GetCount()); }

void CLeftView::OnStateIconClick(const wxTreeItemId& item) {
    if (isIdle && !isIdle()) return;
    ToggleCheck(item);
}

void CLeftView::OnLButtonDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId item = HitTest(event.GetPosition(), flags);
    if (item.IsOk()) SelectItem(item);
    if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON)) {
        OnStateIconClick(item);
        SetFocus();
        return;
    }
    if (item.IsOk() && (flags & (wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMICON))) {
        SetFocus();
        if (onLabelClick) onLabelClick(item);
        return;
    }
    event.Skip();
}

}  // namespace quandrel
