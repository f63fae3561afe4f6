/*
 * Shows one transaction's details: four caption lines above a query pane. The constructor lays out
 * the controls with bare captions; the mode and text members must be filled before the dialog is
 * shown, because the init event copies them into the controls.
 */
#include "dialogs/query_details.h"

#include "dialogs/theme.h"

CQueryDetails::CQueryDetails(wxWindow* parent)
    : CThemedDialog(parent, "Query Detail", theme::DluSize(356, 213)) {
    auto label = [this](wxWindowID id, const wxString& text, wxRect r) {
        // The fixed size survives a later SetLabel, so long values are cut off rather than running
        // into the next column.
        return new wxStaticText(this, id, text, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
    };
    m_type = label(1003, "Transaction Type :", DluRect(7, 14, 168, 11));
    m_name = label(1007, "Transaction Name :", DluRect(180, 14, 168, 11));
    m_time = label(1004, "Transaction Time  :", DluRect(7, 31, 168, 11));
    m_table = label(1005, "Table Name          :", DluRect(180, 31, 168, 11));
    const wxRect pane = DluRect(7, 49, 341, 128);
    m_query = new CMyRichEditCtl(this, 1006, pane.GetPosition(), pane.GetSize());
    const wxRect ok = DluRect(292, 193, 58, 15);
    m_btnOK = new MyMFCButton(this, wxID_OK, "OK", ok.GetPosition(), ok.GetSize());
    ApplyButtonLook(m_btnOK, false);
    if (theme::Look().m_fontApp.IsOk()) {
        for (wxWindow* w :
             std::initializer_list<wxWindow*>{m_type, m_time, m_table, m_query, m_name})
            w->SetFont(theme::Look().m_fontApp);
    }
    SetDefaultButton(m_btnOK);
    FinishControls();
    m_btnOK->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
    Bind(wxEVT_INIT_DIALOG, &CQueryDetails::OnInitDialog, this);
}

// Prefixes the members in place, so they must hold bare values on entry: "INSERT" becomes
// "Transaction Type : INSERT" in both member and label.
void CQueryDetails::OnInitDialog(wxInitDialogEvent& event) {
    switch (m_mode) {
        // The time label is not touched here and keeps its bare caption from the constructor.
        case Mode::kRedo:
            m_strType = "Transaction Type : " + m_strType;
            m_strName = "Transaction Name : " + m_strName;
            m_strTable = "Transaction Table : " + m_strTable;
            m_type->SetLabel(m_strType);
            m_name->SetLabel(m_strName);
            m_table->SetLabel(m_strTable);
            break;
        case Mode::kBinary:
        case Mode::kGeneral:
        case Mode::kOtherTransactions:
            m_strType = "Transaction Type : " + m_strType;
            m_strTime = "Transaction Time : " + m_strTime;
            m_strName = "Transaction Name : " + m_strName;
            // A statement of no table shows no table line.
            if (m_mode == Mode::kOtherTransactions) {
                // The empty text still goes to the label below, replacing the constructor's
                // caption.
                m_strTable.clear();
            } else {
                m_strTable = "Transaction Table : " + m_strTable;
            }
            m_type->SetLabel(m_strType);
            m_time->SetLabel(m_strTime);
            m_name->SetLabel(m_strName);
            m_table->SetLabel(m_strTable);
            break;
        case Mode::kNone:
            break;
    }
    m_query->ChangeValue(m_strQuery);
    // Puts the caret at the start, so a long query shows from its first line.
    m_query->SetInsertionPoint(0);
    // Lets the toolkit's own dialog initialisation run too.
    event.Skip();
}

bool CQueryDetails::FilterKey(wxKeyEvent& event) {
    // Copying with the keyboard is not offered here.
    return event.GetModifiers() == wxMOD_CONTROL && event.GetKeyCode() == 'C';
}
