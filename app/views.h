// The right pane and the bottom panes of the main window:
//  - CMyListCtrl, the transaction list: a virtual report list, so a table of a
//    million transactions shows at once; it keeps its own compact copy of
//    every cell (list_rows.h), sorts by a column on a header click, and
//    paints every second row light blue;
//  - CQuandrelDatabaseView, the right pane, which shows the list, a start
//    picture, or an empty read-only text;
//  - CMyLogList, the Data View's report list;
//  - COutputWnd, the log pane "Log Report".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "app/list_rows.h"
#include "engine/app_state.h"

class wxImageList;

namespace quandrel {

// Which column set the transaction list shows.
enum class ListMode { None, Redo, Table, Other };

// Where the transaction list keeps the redo columns' widths.
inline constexpr const char* kListCtrlsKey =
    "Software\\Local AppWizard-Generated Applications\\Quandrel\\ListCtrls";

inline constexpr const char* kRedoHeadings =
    "Transaction Type,100;Transaction Name,100;Table Name,100;Query,1000;Record Id,1";
inline constexpr const char* kTableHeadings =
    "Transaction Type,100;Transaction Time,100;Transaction Name,100;Table Name,100;Query,700;Record "
    "Id,1";
inline constexpr const char* kOtherHeadings =
    "Transaction Type,100;Transaction Time,100;Transaction Name,100;Query,700;";

class CMyListCtrl final : public wxListCtrl {
public:
    explicit CMyListCtrl(wxWindow* parent);

    // Columns from "Heading,width;Heading,width;...". Returns false when a
    // column could not be made (those made so far stay).
    bool SetHeadings(const std::string& headings);
    // Removes every row and every column.
    void ClearAll();
    // Restores the column widths the profile holds for this control: the
    // value named by the control's id under `keyPath`, widths separated by
    // commas. A missing value, or one that does not fit the columns shown,
    // changes nothing.
    void LoadColumnState(const std::string& keyPath);
    // Writes the widths of the columns shown, in the form LoadColumnState
    // reads; false when the profile cannot be written.
    bool SaveColumnState(const std::string& keyPath) const;
    // Appends the rows of `batch` in `mode`'s column set; returns how many.
    // The control shows them once ShowAddedRows runs.
    std::size_t AddTransactionRows(const std::vector<StructQueryListAll>& batch, ListMode mode);
    // Lets the control know of every row added so far and scrolls to the last.
    void ShowAddedRows();

    [[nodiscard]] std::size_t RowCount() const { return rows_.Size(); }
    // The text of a cell of the row shown at `viewRow`.
    [[nodiscard]] std::string CellText(long viewRow, int column) const;
    [[nodiscard]] int ColumnCount() const { return m_nColumns; }

    // Sorts by `column`; the last column (the hidden record id) never sorts.
    void SortByColumn(int column, bool ascending);
    // What a header click does: toggles the direction on the same column.
    void OnHeaderClick(int column);
    [[nodiscard]] int SortColumn() const { return m_nSortColumn; }
    [[nodiscard]] bool SortAscending() const { return m_bSortAscending; }

    std::function<bool()> isIdle;
    std::function<void(long viewRow)> onRowClick;
    std::function<void(long viewRow)> onRowDoubleClick;
    // After the user resized a column.
    std::function<void()> onColumnsResized;

    // Bytes the rows hold, for the benchmark.
    [[nodiscard]] std::size_t RowBytes() const;

  private:
    wxString OnGetItemText(long item, long column) const override;
    int OnGetItemImage(long item) const override;
    wxItemAttr* OnGetItemAttr(long item) const override;

    // The row shown at a view row: the same until the list is sorted.
    [[nodiscard]] std::size_t RowAt(long viewRow) const {
        return order_.empty() ? static_cast<std::size_t>(viewRow)
                              : order_[static_cast<std::size_t>(viewRow)];
    }

    ListRowStore rows_;
    // View row -> row once sorted; empty while the rows show in the order
    // added (a listing of a million rows then keeps no list of them here).
    std::vector<std::uint32_t> order_;
    int m_nColumns = 0;
    int m_nSortColumn = -1;
    bool m_bSortAscending = true;
    mutable wxItemAttr oddAttr_, evenAttr_;
};

class CQuandrelDatabaseView final : public wxPanel {
public:
    CQuandrelDatabaseView(wxWindow* parent, double dpi);

    // 1 the transaction list, 2 the picture, 3 an empty read-only text; any
    // other value changes nothing. Asking for the current list or text keeps
    // it as it is.
    void SetPaneMode(int mode);
    [[nodiscard]] int PaneMode() const { return mode_; }

    CMyListCtrl* m_pListCtrl = nullptr;
    wxTextCtrl* m_pRichEdit = nullptr;

    // Wiring given to each new list.
    std::function<void(CMyListCtrl&)> onListMade;

    // Width of the start picture for a DPI.
    [[nodiscard]] static int PictureWidth(double dpi);

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    double dpi_;
    int mode_ = 2;
};

class CMyLogList final : public wxListCtrl {
public:
    explicit CMyLogList(wxWindow* parent);
    void ClearAll();
    // Adds one column per name, 100 wide; an empty name gets an empty
    // heading, so every value still stands under its own column.
    void SetColumns(const std::vector<std::string>& names);
    void AddRow(const std::vector<std::string>& cells);
};

class COutputWnd final : public wxPanel {
public:
    explicit COutputWnd(wxWindow* parent);
    // 0 adds a new last line and selects it; 1 appends to the last line; any
    // other mode does nothing.
    void AddLogLine(const std::string& text, std::uint8_t mode);
    void ClearLog();
    // Every line followed by CR LF.
    [[nodiscard]] std::string GetLogText() const;
    [[nodiscard]] std::vector<std::string> Lines() const;

    wxListBox* m_wndOutputList = nullptr;
};

}  // namespace quandrel
