/*
 * Shows how many logs of each kind were found, lets the user tick kinds or pick a general log or a
 * binary log index by hand, and passes the choice to the job. The constructor takes its starting
 * state from AppState's foundFiles. Picks are then held in members, and only OnStart writes them
 * to AppState, so a pick alone changes nothing for the job. UpdateStart has to run after each
 * change of a box or path, and ShowSeries after each new index, because OnStart relies on the
 * series stored there.
 */
#include "dialogs/log_detail.h"

#include <algorithm>

#include "binlog/binlog_index.h"
#include "dialogs/message_boxes.h"
#include "dialogs/theme.h"
#include "engine/app_state.h"

namespace fs = std::filesystem;

// The function takes the message before the title, while UserMessage takes the title first.
ResultFunction ShowResultBoxDialog() {
    return [](wxWindow* parent, const wxString& message, const wxString& title) {
        UserMessage box(parent, title, message);
        box.ShowModal();
    };
}

namespace {

// Rows of the two dialogs in dialog units: the MySQL 8 dialog has no redo row
// and sits 16 units higher from the count of general logs down.
struct Geometry {
    int height;
    int shift;  // subtracted from the y of every row below the redo count
};

wxString CountLabel(size_t count) {
    return wxString::Format(": %zu", count);
}

}  // namespace

// Builds one of two layouts. The MySQL 8 form has no redo controls, so code that walks the kinds
// must allow for a null entry at kRedo. Control ids also differ between the forms.
LogSelectionDialog::LogSelectionDialog(wxWindow* parent, AppState& app, bool mysql8,
                                       FilePickers pickers, NoticeFunction showNotice,
                                       ResultFunction showResult)
    : CThemedDialog(parent, "Log Detail", theme::DluSize(mysql8 ? 306 : 307, mysql8 ? 198 : 214)),
      m_app(app),
      m_mysql8(mysql8),
      m_pickers(std::move(pickers)),
      m_showNotice(std::move(showNotice)),
      m_showResult(std::move(showResult)) {
    // Rows placed through `at` move up by 16 units in the MySQL 8 form to close the gap of the
    // redo row: the binary count goes from y 26 to 10, and the Start button from 192 to 176. The
    // form's height shrinks by the same amount, from 214 to 198.
    const int up = mysql8 ? 16 : 0;
    auto at = [&](int x, int y, int w, int h) { return DluRect(x, y - up, w, h); };
    auto label = [&](wxWindowID id, const wxString& text, wxRect r) {
        return new wxStaticText(this, id, text, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
    };
    const wxFont& appFont = theme::Look().m_fontApp;
    m_headingFont = wxFont(wxFontInfo(8).FaceName("Segoe UI").Bold());

    // Counts.
    std::array<wxStaticText*, 3> labels{};
    if (!mysql8) {
        labels[kRedo] = label(1000, "Total Redo Logs Found", DluRect(10, 10, 164, 11));
        m_counts[kRedo] = label(1001, ": 0", DluRect(185, 10, 45, 11));
    }
    labels[kBinary] = label(mysql8 ? 1052 : 1002, "Total Binary Logs Found", at(10, 26, 168, 11));
    m_counts[kBinary] = label(mysql8 ? 1054 : 1003, ": 0", at(185, 27, 45, 11));
    labels[kGeneral] = label(mysql8 ? 1053 : 1004, "Total General Logs Found", at(10, 42, 167, 11));
    m_counts[kGeneral] = label(mysql8 ? 1055 : 1005, ": 0", at(185, 43, 45, 11));

    // Kinds to analyse.
    auto* first = label(mysql8 ? 1065 : 1043, "Select To Analyze", at(10, 59, 89, 11));
    if (!mysql8) {
        const wxRect r = DluRect(10, 75, 55, 11);
        m_boxes[kRedo] = new wxCheckBox(this, 1014, "Redo Logs", r.GetPosition(), r.GetSize());
    }
    // Without a redo box before it, the binary box takes the left column.
    const wxRect binaryBox = mysql8 ? at(10, 75, 55, 11) : DluRect(98, 75, 55, 11);
    m_boxes[kBinary] = new wxCheckBox(this, mysql8 ? 1056 : 1006, "Binary Logs",
                                      binaryBox.GetPosition(), binaryBox.GetSize());
    const wxRect generalBox = mysql8 ? at(115, 75, 64, 11) : DluRect(180, 75, 64, 11);
    m_boxes[kGeneral] = new wxCheckBox(this, mysql8 ? 1057 : 1007, "General Logs",
                                       generalBox.GetPosition(), generalBox.GetSize());

    // Picks by hand.
    auto* second = label(mysql8 ? 1066 : 1042, "Select Log File Manually", at(10, 93, 95, 11));
    auto* generalRow = label(mysql8 ? 1064 : 1040, "General Log", at(10, 112, 46, 11));
    wxRect r = at(60, 110, 175, 14);
    m_generalPath = new wxTextCtrl(this, mysql8 ? 1059 : 1010, wxEmptyString, r.GetPosition(),
                                   r.GetSize(), wxTE_READONLY);
    r = at(239, 109, 58, 15);
    m_generalSelect =
        new MyMFCButton(this, mysql8 ? 1061 : 1011, "Select", r.GetPosition(), r.GetSize());
    auto* binaryRow = label(mysql8 ? 1063 : 1041, "Binary Log", at(10, 131, 46, 11));
    r = at(60, 130, 175, 14);
    m_indexPath = new wxTextCtrl(this, mysql8 ? 1060 : 1009, wxEmptyString, r.GetPosition(),
                                 r.GetSize(), wxTE_READONLY);
    r = at(239, 129, 58, 15);
    m_binarySelect =
        new MyMFCButton(this, mysql8 ? 1062 : 1012, "Select", r.GetPosition(), r.GetSize());
    // What the index leaves out: the logs it lists that are not here, and
    // the logs of its series that lie beside it unlisted (offered, unticked).
    r = at(10, 149, 287, 20);
    m_seriesNote = new wxStaticText(this, wxID_ANY, wxEmptyString, r.GetPosition(), r.GetSize(),
                                    wxST_NO_AUTORESIZE);
    r = at(10, 171, 287, 11);
    m_unlistedBox = new wxCheckBox(this, wxID_ANY, wxEmptyString, r.GetPosition(), r.GetSize());
    // Stays hidden until ShowSeries has unlisted logs to offer.
    m_unlistedBox->Hide();
    r = at(176, 192, 58, 15);
    m_cancel =
        new MyMFCButton(this, mysql8 ? 1068 : wxID_CANCEL, "Cancel", r.GetPosition(), r.GetSize());
    r = at(239, 192, 58, 15);
    m_start =
        new CMyMFCColorButton(this, mysql8 ? 1058 : 1008, "Start ", r.GetPosition(), r.GetSize());

    // Initial state: everything off, then each kind that has logs checked.
    for (wxCheckBox* box : m_boxes) {
        if (!box) continue;
        box->SetValue(false);
        box->Disable();
    }
    m_generalPath->Disable();
    m_indexPath->Disable();
    m_generalSelect->Disable();
    m_binarySelect->Disable();
    ApplyButtonLook(m_start, true);
    ApplyButtonLook(m_generalSelect, false);
    ApplyButtonLook(m_binarySelect, false);
    ApplyButtonLook(m_cancel, false);
    // A kind with no logs stays unticked and disabled; for the binary and general kinds a
    // successful pick can enable it later.
    for (int kind : {kRedo, kBinary, kGeneral}) {
        if (!m_boxes[kind] || m_app.foundFiles[kind].empty()) continue;
        m_boxes[kind]->Enable();
        m_boxes[kind]->SetValue(true);
        SetCount(kind, m_app.foundFiles[kind].size());
    }
    // Picking by hand is offered only for a kind that was not found. With 3 binary logs and no
    // general log, the binary box is ticked with ": 3" and only the general Select button is
    // enabled.
    if (m_app.foundFiles[kBinary].empty()) {
        m_indexPath->Enable();
        m_binarySelect->Enable();
    }
    if (m_app.foundFiles[kGeneral].empty()) {
        m_generalPath->Enable();
        m_generalSelect->Enable();
    }
    if (appFont.IsOk()) {
        for (wxWindow* w : std::initializer_list<wxWindow*>{
                 labels[kRedo], labels[kBinary], labels[kGeneral], m_counts[kRedo],
                 m_counts[kBinary], m_counts[kGeneral], m_boxes[kRedo], m_boxes[kBinary],
                 m_boxes[kGeneral], m_generalPath, m_indexPath, generalRow, binaryRow, m_seriesNote,
                 m_unlistedBox}) {
            // Skips the redo label, count and box, which the MySQL 8 form does not create.
            if (w) w->SetFont(appFont);
        }
    }
    first->SetFont(m_headingFont);
    second->SetFont(m_headingFont);
    for (wxWindow* w : std::initializer_list<wxWindow*>{first, second, m_boxes[kRedo],
                                                        m_boxes[kBinary], m_boxes[kGeneral]})
        theme::GrowToFit(w);
    // Found logs may come without an index; there is then no series to compare them with.
    if (!m_app.foundFiles[kBinary].empty() && !m_app.binaryIndexPath.empty())
        ShowSeries(FindBinaryLogSeries(m_app.binaryIndexPath));
    SetDefaultButton(m_start);
    FinishControls();
    // Setting a check box from code sends no wxEVT_CHECKBOX, so the Start button has to be brought
    // up to date by hand here and after each pick.
    UpdateStart();

    for (wxCheckBox* box : m_boxes) {
        if (box) box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateStart(); });
    }
    m_generalSelect->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSelectGeneralLog(); });
    m_binarySelect->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSelectBinaryIndex(); });
    m_start->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStart(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
}

// A kind without a count row in this form is passed over.
void LogSelectionDialog::SetCount(int kind, size_t count) {
    if (m_counts[kind]) m_counts[kind]->SetLabel(CountLabel(count));
}

// Start is on while any kind is checked or a path box shows a pick.
void LogSelectionDialog::UpdateStart() {
    bool any = !m_generalPath->GetValue().empty() || !m_indexPath->GetValue().empty();
    for (wxCheckBox* box : m_boxes) any = any || (box && box->GetValue());
    m_start->Enable(any);
}

void LogSelectionDialog::OnSelectGeneralLog() {
    const std::optional<fs::path> picked =
        m_pickers.pickFile(this, "Log Files (*.log)|*.log;*.LOG", m_app.dataFolder);
    // A cancelled picker leaves the earlier pick and its path as they were.
    if (!picked || picked->empty()) return;
    // A slow query log is no general log; a name that merely starts with
    // "-slow" is accepted.
    const std::string title = picked->stem().string();
    // "db-slow.log" has the stem "db-slow", where the text is found at 2, and is refused; in
    // "-slow.log" it is found at 0 and is accepted. A refusal returns before anything is changed,
    // so an earlier pick stays.
    const size_t slow = title.find("-slow");
    if (slow != std::string::npos && slow > 0) {
        m_showNotice(this, "\n\nPlease select general log");
        return;
    }
    m_generalPath->ChangeValue(wxString::FromUTF8(picked->string()));
    // Cleared first, so that when the new file cannot be read OnStart does not use the previous
    // pick while the box shows another path.
    m_pickedGeneral.clear();
    if (IsReadableFile(*picked)) {
        m_pickedGeneral = *picked;
        SetCount(kGeneral, 1);
        m_boxes[kGeneral]->Enable();
        m_boxes[kGeneral]->SetValue(true);
    }
    UpdateStart();
}

void LogSelectionDialog::OnSelectBinaryIndex() {
    const std::optional<fs::path> picked =
        m_pickers.pickFile(this, "Log Index Files (*.index)|*.index", m_app.dataFolder);
    if (!picked || picked->empty()) return;
    m_indexPath->ChangeValue(wxString::FromUTF8(picked->string()));
    // Set again only when the index leads to at least one log that is present. While it is empty,
    // OnStart leaves the job's binary files and paths alone.
    m_pickedIndex.clear();
    const BinaryLogSeries series = FindBinaryLogSeries(*picked);
    m_pickedBinaryFiles = series.files;
    if (!m_pickedBinaryFiles.empty()) {
        m_pickedIndex = *picked;
        SetCount(kBinary, m_pickedBinaryFiles.size());
        // The picked logs are what the scan reads: their kind is ticked.
        m_boxes[kBinary]->Enable();
        m_boxes[kBinary]->SetValue(true);
    }
    // Runs even when no listed log was found, so that the note still tells which ones are missing.
    ShowSeries(series);
    if (!series.missing.empty()) {
        wxString names;
        // At most ten names are listed: with 13 missing, ten are named and "(and 3 more)" follows.
        for (std::size_t i = 0; i < series.missing.size() && i < 10; ++i)
            names += "\n" + wxString::FromUTF8(series.missing[i]);
        if (series.missing.size() > 10)
            names += wxString::Format("\n(and %zu more)", series.missing.size() - 10);
        // The names are appended after formatting, so a percent sign in a file name is not read as
        // a format code.
        m_showNotice(this, wxString::Format(
                               "\n\nThe index lists %zu binary logs that are not in its folder; "
                               "their transactions cannot be read:",
                               series.missing.size()) +
                               names);
    }
    UpdateStart();
}

// Says what the index leaves out, and offers the logs of its series that it
// does not list.
void LogSelectionDialog::ShowSeries(const BinaryLogSeries& series) {
    // A copy is kept because callers pass a local or temporary object, and OnStart needs the
    // unlisted logs later.
    m_series = series;
    // Joins at most three names, so five give "a, b, c and 2 more".
    auto nameList = [](const std::vector<std::string>& names) {
        wxString text;
        for (std::size_t i = 0; i < names.size() && i < 3; ++i)
            text += (i ? ", " : "") + wxString::FromUTF8(names[i]);
        if (names.size() > 3) text += wxString::Format(" and %zu more", names.size() - 3);
        return text;
    };
    wxString note;
    if (!series.missing.empty()) {
        std::vector<std::string> names;
        for (const std::string& entry : series.missing) names.push_back(entry);
        note = wxString::Format("Listed in the index but missing (%zu): ", series.missing.size()) +
               nameList(names);
    }
    // Set even when empty, which clears the note left by an index picked before.
    m_seriesNote->SetLabel(note);
    // The label has a fixed size, so the tooltip gives the whole note when it does not fit.
    m_seriesNote->SetToolTip(note);
    if (series.unlisted.empty()) {
        // Unticked as well as hidden, so no choice made for an earlier series remains.
        m_unlistedBox->SetValue(false);
        m_unlistedBox->Hide();
        return;
    }
    std::vector<std::string> names;
    for (const fs::path& p : series.unlisted) names.push_back(p.filename().string());
    m_unlistedBox->SetLabel(
        wxString::Format("Also read %zu not in the index: ", series.unlisted.size()) +
        nameList(names));
    // Each new series starts unticked: a tick given for one index must not carry over to the logs
    // of another.
    m_unlistedBox->SetValue(false);
    m_unlistedBox->Show();
}

void LogSelectionDialog::OnStart() {
    if (!m_start->IsEnabled()) return;
    if (m_app.StopRequested()) {
        // The job was stopped while the dialog was up: nothing is chosen, and
        // the dialog ends as cancelled so that no scan runs.
        m_showResult(this, "Process Stop By User ,Select File Again.", "Process Aborted");
        // EndModal is valid only while the dialog runs modally, so a dialog shown in another way
        // is left open.
        if (IsModal()) EndModal(wxID_CANCEL);
        return;
    }
    AppState& app = m_app;
    // The version test comes first, so the redo box is never touched in the form that does not
    // create it.
    app.chosenKinds[kRedo] = !m_mysql8 && m_boxes[kRedo]->GetValue() ? 1 : 0;
    // A pick ticks its kind's box; a box unticked afterwards leaves the kind out.
    app.chosenKinds[kBinary] = m_boxes[kBinary]->GetValue() ? 1 : 0;
    app.chosenKinds[kGeneral] = m_boxes[kGeneral]->GetValue() ? 1 : 0;
    // The pick replaces the list of found logs only if its kind is still ticked; both paths then
    // name the index file.
    if (!m_pickedIndex.empty() && app.chosenKinds[kBinary] == 1) {
        app.foundFiles[kBinary] = m_pickedBinaryFiles;
        app.binaryIndexPath = m_pickedIndex;
        app.binaryLogPath = m_pickedIndex;
    }
    // Has to come after the pick has replaced the list, or the logs added here would be lost with
    // the old one.
    if (app.chosenKinds[kBinary] == 1 && m_unlistedBox->IsShown() && m_unlistedBox->GetValue()) {
        // The logs the index does not list join the ones it does, in number
        // order.
        std::vector<fs::path>& files = app.foundFiles[kBinary];
        // Logs already in the list are not added twice, which would make them be listed twice for
        // the job.
        for (const fs::path& p : m_series.unlisted)
            if (std::find(files.begin(), files.end(), p) == files.end()) files.push_back(p);
        std::stable_sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            const std::string x = a.filename().string(), y = b.filename().string();
            // Shorter names come first, so "binlog.999999" stays ahead of "binlog.1000000";
            // comparing the text alone would put the longer number first. Names of equal length
            // compare correctly as text because their numbers have the same count of digits.
            return x.size() != y.size() ? x.size() < y.size() : x < y;
        });
    }
    // A picked general log becomes the only one of its kind.
    if (!m_pickedGeneral.empty() && app.chosenKinds[kGeneral] == 1) {
        app.foundFiles[kGeneral] = {m_pickedGeneral};
        app.generalLogPath = m_pickedGeneral;
    }
    if (IsModal()) EndModal(wxID_OK);
}
