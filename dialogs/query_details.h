// CQueryDetails, the "Query Detail" dialog a double click on the transaction
// list opens: the row's type, time, name and table in four labels and its
// whole statement in a read-only pane. The list sets the five texts and the
// mode before showing it; on showing, each text is joined to its label's
// prefix and kept that way ("Transaction Type : Insert"). Ctrl+C copies
// nothing here; the statement can still be selected with the mouse.
#pragma once

#include <wx/stattext.h>

#include "dialogs/small_controls.h"
#include "dialogs/themed_button.h"
#include "dialogs/themed_dialog.h"

class CQueryDetails : public CThemedDialog {
  public:
    // Which list the row came from.
    enum class Mode { kNone, kRedo, kBinary, kGeneral, kOtherTransactions };

    explicit CQueryDetails(wxWindow* parent);

    wxString m_strType, m_strName, m_strTime, m_strTable, m_strQuery;
    Mode m_mode = Mode::kNone;

    wxStaticText* TypeLabel() const { return m_type; }
    wxStaticText* NameLabel() const { return m_name; }
    wxStaticText* TimeLabel() const { return m_time; }
    wxStaticText* TableLabel() const { return m_table; }
    CMyRichEditCtl* QueryPane() const { return m_query; }
    MyMFCButton* OkButton() const { return m_btnOK; }

  protected:
    bool FilterKey(wxKeyEvent& event) override;

  private:
    void OnInitDialog(wxInitDialogEvent& event);

    wxStaticText* m_type;
    wxStaticText* m_name;
    wxStaticText* m_time;
    wxStaticText* m_table;
    CMyRichEditCtl* m_query;
    MyMFCButton* m_btnOK;
};
