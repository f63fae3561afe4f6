/*
 * Implements the panes that show transactions, table data and the log. The transaction list is
 * virtual: rows go into a row store, the control is told only their count, and it asks back for
 * the text, image and colour of the rows it draws. Sorting never moves stored rows; it builds a
 * table from shown position to stored row, which each lookup goes through. A listing is built in
 * the order ClearAll, SetHeadings, LoadColumnState, AddTransactionRows, ShowAddedRows, because
 * later steps rely on the columns made earlier. The right pane holds at most one child, the list
 * or the text, and paints its start picture when it has neither.
 */
#include "app/views.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>

#include "app/list_sort.h"
#include "app/theme_images.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace quandrel {

namespace {

// Reads up to the first NUL byte; bytes that are not valid UTF-8 give an empty string.
wxString W(const std::string& s) { return wxString::FromUTF8(s.c_str()); }

// The words and the icon for one kind of transaction; `image` is an index into the list from
// MakeRowImages.
struct TypeShown {
    const char* text;
    std::uint8_t image;
};

TypeShown ShownType(std::uint8_t type, ListMode mode) {
    // This mode ignores the kind, so all its rows look alike. In the other modes a kind outside 1
    // to 3 is shown as Create.
    if (mode == ListMode::Other) return {"OTHER", 8};
    switch (type) {
        case 1: return {"Insert", 0};
        case 2: return {"Delete", 1};
        case 3: return {"Update", 2};
        default: return {"Create", 7};
    }
}

}  // namespace

// ---------------------------------------------------------------------------

CMyListCtrl::CMyListCtrl(wxWindow* parent)
    : wxListCtrl(parent, 1012, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL) {
    // The two attributes are members because OnGetItemAttr hands out pointers to them, which must
    // stay valid after it returns.
    oddAttr_.SetBackgroundColour(kListOddRow);
    evenAttr_.SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
        // While `isIdle` answers false a click does not sort, so the order is not rebuilt in the
        // middle of a job. With no callback set, sorting is allowed.
        if (isIdle && !isIdle()) return;
        OnHeaderClick(e.GetColumn());
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        int flags = 0;
        const long row = HitTest(e.GetPosition(), flags);
        // Skip lets the control do its own selecting. The work below is deferred with CallAfter,
        // so it runs after that and sees the final selection.
        e.Skip();
        if (row < 0) {
            // A click beside the rows leaves no selected row behind.
            CallAfter([this] {
                for (long r = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r >= 0;
                     r = GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
                    SetItemState(r, 0, wxLIST_STATE_SELECTED);
            });
            return;
        }
        CallAfter([this, row] {
            // The row is checked again because the list may have been emptied between the click
            // and this deferred call.
            if (onRowClick && row < GetItemCount()) onRowClick(row);
        });
    });
    Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
        if (onRowDoubleClick) onRowDoubleClick(e.GetIndex());
    });
    // After a column is resized the rows are drawn again under the headers,
    // and the widths are kept once the new one is in place.
    Bind(wxEVT_LIST_COL_END_DRAG, [this](wxListEvent& e) {
        e.Skip();
        CallAfter([this] {
            Refresh();
            if (onColumnsResized) onColumnsResized();
        });
    });
}

// The value is named by the control's id, so changing the id loses the saved widths. Five redo
// columns are written as, for example, "100,100,100,1000,1".
bool CMyListCtrl::SaveColumnState(const std::string& keyPath) const {
    std::string state;
    for (int i = 0; i < GetColumnCount(); ++i) {
        if (i > 0) state += ',';
        state += std::to_string(GetColumnWidth(i));
    }
    return platform::Settings::WriteString(platform::Hive::CurrentUser, keyPath,
                                           std::to_string(GetId()), state);
}

// Each turn takes a name up to the comma and a width up to the semicolon: "Table Name,100;" gives
// one column. The loop ends when no comma is left, so a closing semicolon adds no empty column.
// Columns are inserted from index 0, so old ones must be cleared first.
bool CMyListCtrl::SetHeadings(const std::string& headings) {
    m_nColumns = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = headings.find(',', pos);
        if (comma == std::string::npos) return true;
        const std::string name = headings.substr(pos, comma - pos);
        std::size_t semi = headings.find(';', comma + 1);
        if (semi == std::string::npos) semi = headings.size();
        const int width = platform::ParseInt(headings.substr(comma + 1, semi - comma - 1));
        pos = semi < headings.size() ? semi + 1 : headings.size();
        // A visible column is at least as wide as its title (the hidden
        // record id keeps its one pixel).
        const int title = width > 1 ? GetTextExtent(W(name)).x + FromDIP(16) : 0;
        const long made =
            InsertColumn(m_nColumns, W(name), wxLIST_FORMAT_LEFT, std::max(width, title));
        ++m_nColumns;
        if (made < 0) return false;
    }
}

void CMyListCtrl::LoadColumnState(const std::string& keyPath) {
    const std::string state = platform::Settings::ReadString(platform::Hive::CurrentUser, keyPath,
                                                             std::to_string(GetId()));
    if (state.empty()) return;
    std::vector<int> widths;
    // `<=` gives a closing comma one more turn: in "100," the second field is empty and the whole
    // value is refused, where `<` would accept it as one width.
    for (std::size_t pos = 0; pos <= state.size();) {
        std::size_t comma = state.find(',', pos);
        if (comma == std::string::npos) comma = state.size();
        const std::string field = state.substr(pos, comma - pos);
        if (field.empty() || field.find_first_not_of(" 0123456789") != std::string::npos) return;
        const int width = platform::ParseInt(field);
        if (width < 0 || width > 10000) return;
        widths.push_back(width);
        pos = comma + 1;
    }
    // Widths are applied only after the whole value has been read and its count matches, so a bad
    // value never leaves the columns half changed. The columns must therefore exist before this is
    // called.
    if (widths.size() != static_cast<std::size_t>(GetColumnCount())) return;
    for (std::size_t i = 0; i < widths.size(); ++i) SetColumnWidth(static_cast<int>(i), widths[i]);
}

void CMyListCtrl::ClearAll() {
    rows_.Clear();
    // An empty table means the order in which rows were added, so the next listing starts
    // unsorted. The shrink asks for the memory of a large sort to be given back.
    order_.clear();
    order_.shrink_to_fit();
    SetItemCount(0);
    DeleteAllColumns();
    m_nColumns = 0;
    Refresh();
}

std::size_t CMyListCtrl::AddTransactionRows(const std::vector<StructQueryListAll>& batch, ListMode mode) {
    if (mode == ListMode::None) return 0;
    // The statement and the record id differ from row to row; the other
    // cells mostly repeat and are kept once.
    using Keep = ListRowStore::Keep;
    // `cells` and `keep` are parallel: entry i of each describes column i, in the order of the
    // heading constants. A column added to one has to be added to the other and to the headings.
    std::vector<std::string_view> cells;
    std::vector<Keep> keep;
    switch (mode) {
        case ListMode::Redo:
            keep = {Keep::kShared, Keep::kShared, Keep::kShared, Keep::kStatement, Keep::kBytes};
            break;
        case ListMode::Table:
            keep = {Keep::kShared, Keep::kShared,    Keep::kShared,
                    Keep::kShared, Keep::kStatement, Keep::kBytes};
            break;
        default:
            keep = {Keep::kShared, Keep::kShared, Keep::kShared, Keep::kStatement};
            break;
    }
    for (const auto& r : batch) {
        const TypeShown shown = ShownType(r.kind, mode);
        switch (mode) {
            case ListMode::Redo:
                cells = {shown.text, r.transactionName, r.tableName, r.query, r.recordId};
                break;
            case ListMode::Table:
                cells = {shown.text,  r.transactionTime, r.transactionName,
                         r.tableName, r.query,           r.recordId};
                break;
            default:
                cells = {shown.text, r.transactionTime, r.transactionName, r.query};
                break;
        }
        // Each row gets exactly one cell per column, by cutting or adding empty ones. SetHeadings
        // must have run, since with no columns every cell would be cut away.
        cells.resize(static_cast<std::size_t>(m_nColumns));
        // Once sorted, the table needs an entry for every row or RowAt would read past its end.
        // Size() is the new row's index only before Add: with three rows sorted as 2, 0, 1, the
        // fourth adds 3 and shows last, not sorted in.
        if (!order_.empty()) order_.push_back(static_cast<std::uint32_t>(rows_.Size()));
        rows_.Add(shown.image, cells, keep);
    }
    return batch.size();
}

void CMyListCtrl::ShowAddedRows() {
    const long count = static_cast<long>(rows_.Size());
    // With no new rows the control is left alone, which spares a redraw.
    if (GetItemCount() == count) return;
    // The list stays where the user has it: a new listing opens at its first row.
    SetItemCount(count);
}

// `viewRow` is the position on screen, so after a sort the same number gives a different
// transaction. A position outside the list gives an empty text.
std::string CMyListCtrl::CellText(long viewRow, int column) const {
    if (viewRow < 0 || static_cast<std::size_t>(viewRow) >= rows_.Size() || column < 0) return {};
    std::string scratch;
    return std::string(rows_.Cell(RowAt(viewRow), static_cast<std::size_t>(column), scratch));
}

wxString CMyListCtrl::OnGetItemText(long item, long column) const {
    if (item < 0 || static_cast<std::size_t>(item) >= rows_.Size() || column < 0) return {};
    std::string scratch;
    const std::string_view cell =
        rows_.Cell(RowAt(item), static_cast<std::size_t>(column), scratch);
    // The length is passed along, so a NUL byte inside a statement does not cut the text short.
    wxString text = wxString::FromUTF8(cell.data(), cell.size());
    // A row is one line: a statement over lines is shown with its line breaks
    // and tabs as blanks, which would otherwise draw over the rows below it.
    // The cell keeps its text as it is (the query detail shows it whole).
    if (cell.find_first_of("\r\n\t") != std::string_view::npos) {
        // Characters are replaced one for one, so a CR LF pair becomes two blanks and the length
        // stays the same.
        for (auto it = text.begin(); it != text.end(); ++it)
            if (*it == '\r' || *it == '\n' || *it == '\t') *it = ' ';
    }
    return text;
}

int CMyListCtrl::OnGetItemImage(long item) const {
    // -1 tells the control to draw no icon.
    if (item < 0 || static_cast<std::size_t>(item) >= rows_.Size()) return -1;
    return rows_.Image(RowAt(item));
}

wxItemAttr* CMyListCtrl::OnGetItemAttr(long item) const {
    // The colour follows the position, not the record, also after a sort.
    return (item % 2) ? &oddAttr_ : &evenAttr_;
}

void CMyListCtrl::SortByColumn(int column, bool ascending) {
    m_nSortColumn = column;
    m_bSortAscending = ascending;
    // The callback gets stored row numbers, not shown ones, so every sort starts from the order of
    // adding and not from the sort before. A negative column gives all rows an empty text to
    // compare.
    order_ = SortedOrder(
        rows_.Size(),
        [&](std::size_t r, std::string& scratch) {
            return column < 0 ? std::string_view()
                              : rows_.Cell(r, static_cast<std::size_t>(column), scratch);
        },
        ascending);
    // The row count has not changed, so the control has to be told to draw again.
    Refresh();
}

void CMyListCtrl::OnHeaderClick(int column) {
    RemoveSortIndicator();
    // The last column is left out: of the five redo columns, 0 to 3 sort and 4, the record id,
    // does not.
    if (column < 0 || column >= GetColumnCount() - 1) return;
    // A new column starts ascending; a second click on it finds the column in `m_nSortColumn` and
    // turns the direction round.
    const bool ascending = column == m_nSortColumn ? !m_bSortAscending : true;
    ShowSortIndicator(column, ascending);
    SortByColumn(column, ascending);
}

std::size_t CMyListCtrl::RowBytes() const {
    // Capacity counts the memory reserved, not just used: a million sorted rows take at least
    // 4,000,000 bytes here.
    return rows_.Bytes() + order_.capacity() * sizeof(std::uint32_t);
}

// ---------------------------------------------------------------------------

CQuandrelDatabaseView::CQuandrelDatabaseView(wxWindow* parent, double dpi)
    : wxPanel(parent, wxID_ANY), dpi_(dpi) {
    // wxAutoBufferedPaintDC needs this style, set before the first paint; OnPaint then clears the
    // whole area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CQuandrelDatabaseView::OnPaint, this);
    Bind(wxEVT_SIZE, &CQuandrelDatabaseView::OnSize, this);
}

// The steps are 100, 125 and 150 percent of 750, rounded down: 96 DPI gives 750, 120 gives 937,
// and 144 or more gives 1125.
int CQuandrelDatabaseView::PictureWidth(double dpi) {
    if (dpi < 110) return 750;
    if (dpi < 144) return 937;
    return 1125;
}

// Destroy deletes a child window at once, so the pointers are cleared with it: OnPaint and OnSize
// test them to see what is there. A list pointer kept elsewhere is dead after a change to mode 2
// or 3.
void CQuandrelDatabaseView::SetPaneMode(int mode) {
    if (mode == 1) {
        if (m_pRichEdit) {
            m_pRichEdit->Destroy();
            m_pRichEdit = nullptr;
        }
        if (!m_pListCtrl) {
            m_pListCtrl = new CMyListCtrl(this);
            m_pListCtrl->SetSize(GetClientSize());
            // The callbacks of a list go with it, so each new list has to be wired again, here
            // after it has its size.
            if (onListMade) onListMade(*m_pListCtrl);
        }
    } else if (mode == 2) {
        if (m_pListCtrl) {
            m_pListCtrl->Destroy();
            m_pListCtrl = nullptr;
        }
        if (m_pRichEdit) {
            m_pRichEdit->Destroy();
            m_pRichEdit = nullptr;
        }
        Refresh();
    } else if (mode == 3) {
        if (m_pListCtrl) {
            m_pListCtrl->Destroy();
            m_pListCtrl = nullptr;
        }
        if (!m_pRichEdit) {
            m_pRichEdit = new wxTextCtrl(this, 1013, wxEmptyString, wxPoint(0, 0), GetClientSize(),
                                         wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
        }
    } else {
        // Leaves before `mode_` is set, so PaneMode still names what is on show.
        return;
    }
    mode_ = mode;
}

void CQuandrelDatabaseView::OnPaint(wxPaintEvent&) {
    // The DC is made before the test below because a paint handler must create one even when it
    // draws nothing of its own.
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    if (m_pListCtrl || m_pRichEdit) return;
    // The start picture: the program's band with its name, drawn at the
    // picture's size for the screen, top left.
    const int width = PictureWidth(dpi_);
    // Keeps the picture's proportions in whole numbers: 750 gives 379 and 937 gives 473.
    // Multiplying first matters, as 379 / 750 alone would be 0.
    const int height = width * 379 / 750;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(kBandBlue));
    dc.DrawRectangle(0, 0, width, height);
    dc.SetTextForeground(*wxWHITE);
    dc.SetFont(wxFontInfo(height / 8).Bold());
    dc.DrawText("Quandrel", width / 12, height / 3);
    dc.SetFont(wxFontInfo(height / 24));
    dc.DrawText("Analyzes MySQL Server Logs", width / 12, height / 3 + height / 6);
}

void CQuandrelDatabaseView::OnSize(wxSizeEvent& event) {
    event.Skip();
    // The pane has no sizer, so its child is fitted to it by hand.
    if (m_pListCtrl) m_pListCtrl->SetSize(GetClientSize());
    if (m_pRichEdit) m_pRichEdit->SetSize(GetClientSize());
    Refresh();
}

// ---------------------------------------------------------------------------

CMyLogList::CMyLogList(wxWindow* parent)
    : wxListCtrl(parent, 1012, wxDefaultPosition, wxSize(400, 120),
                 wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL) {}

void CMyLogList::ClearAll() {
    DeleteAllItems();
    DeleteAllColumns();
}

void CMyLogList::SetColumns(const std::vector<std::string>& names) {
    // Columns are added after those already there, so a new set needs ClearAll first.
    for (const auto& name : names) InsertColumn(GetColumnCount(), W(name), wxLIST_FORMAT_LEFT, 100);
}

void CMyLogList::AddRow(const std::vector<std::string>& cells) {
    if (cells.empty()) return;
    const long row = InsertItem(GetItemCount(), W(cells[0]));
    // Cells beyond the last column are dropped, and a short row leaves its remaining columns
    // empty. The columns must be set before any row is added.
    for (std::size_t i = 1; i < cells.size() && static_cast<int>(i) < GetColumnCount(); ++i)
        SetItem(row, static_cast<long>(i), W(cells[i]));
    // The colour is fixed when the row is added. Rows are only ever appended here, so the stripes
    // stay regular: row 0 is white and row 1 is coloured.
    SetItemBackgroundColour(row, (row % 2) ? kDataViewOddRow : *wxWHITE);
}

// ---------------------------------------------------------------------------

COutputWnd::COutputWnd(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    // Made at a working size: a list box laid out at its small default size
    // has no room for its scroll bars before the pane is sized.
    m_wndOutputList = new wxListBox(this, 1, wxDefaultPosition, wxSize(400, 120), 0, nullptr,
                                    wxLB_SINGLE | wxLB_HSCROLL | wxLB_NEEDED_SB);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_wndOutputList, 1, wxEXPAND);
    SetSizer(sizer);
}

void COutputWnd::AddLogLine(const std::string& text, std::uint8_t mode) {
    if (mode == 0) {
        const int n = m_wndOutputList->Append(W(text));
        m_wndOutputList->SetSelection(n);
        // Keeps the newest line in view as the log grows.
        m_wndOutputList->EnsureVisible(n);
    } else if (mode == 1) {
        const unsigned count = m_wndOutputList->GetCount();
        // With nothing to extend, the text becomes the first line instead.
        if (count == 0) {
            m_wndOutputList->Append(W(text));
            return;
        }
        const wxString last = m_wndOutputList->GetString(count - 1);
        // A list box cannot extend an entry, so the whole line is replaced: "Reading" followed by
        // " done" becomes "Reading done".
        m_wndOutputList->SetString(count - 1, last + W(text));
        m_wndOutputList->SetSelection(wxNOT_FOUND);
    }
}

void COutputWnd::ClearLog() { m_wndOutputList->Clear(); }

std::vector<std::string> COutputWnd::Lines() const {
    std::vector<std::string> lines;
    for (unsigned i = 0; i < m_wndOutputList->GetCount(); ++i)
        lines.emplace_back(m_wndOutputList->GetString(i).utf8_str());
    return lines;
}

std::string COutputWnd::GetLogText() const {
    std::string text;
    // The last line gets its line end too, so two lines "a" and "b" give "a\r\nb\r\n", and an
    // empty log gives an empty text.
    for (const auto& line : Lines()) text += line + "\r\n";
    return text;
}

}  // namespace quandrel
