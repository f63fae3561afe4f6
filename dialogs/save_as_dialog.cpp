/*
 * Builds the save dialog, keeps its controls consistent with each other, and turns them into
 * SaveSettings when OK is pressed. The constructor creates the controls, sets their starting state
 * from the AppState and the remembered values, and binds the events last. Later changes of mode or
 * target go through ShowMySqlGroup(), which swaps two groups of fields sharing the same space, and
 * through UpdateOk(), which decides whether OK is enabled. OnOK() works on a copy of the settings
 * and stores nothing until the save folders have been made.
 */
#include "dialogs/save_as_dialog.h"

#include <chrono>

#include "dialogs/theme.h"
#include "engine/app_state.h"
#include "engine/save_settings.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "resources/strings.h"

namespace fs = std::filesystem;

namespace {

// Where the dialog remembers the user, the host and the destination folder.
constexpr const char* kSaveKey = "Software\\Local AppWizard-Generated Applications\\Quandrel\\Save";

// The password typed last in this run. It is kept in memory only, for the
// next Save of the same run (the save itself forgets its copy when done).
std::string& SessionPassword() {
    // Created at the first call and shared by all dialogs of the process; the constructor reads it
    // and OnOK() assigns through the returned reference.
    static std::string password;
    return password;
}

wxString PathText(const fs::path& path) {
    return wxString::FromUTF8(path.string());
}

// "MM/DD/YYYY".
std::string DateText(const wxDateTime& date) {
    // wxDateTime counts months from 0, hence the 1 added: 5 March 2021 becomes "03/05/2021".
    return std::string(wxString::Format("%02d/%02d/%04d", static_cast<int>(date.GetMonth()) + 1,
                                        date.GetDay(), date.GetYear())
                           .utf8_str());
}

// The buttons' height in device pixels by DPI, in window units.
int ButtonHeight() {
    // Picks the pixel height first, then divides by the content scale and rounds to the nearest
    // unit. At 144 DPI the height is 35 pixels; with a scale of 1.5 that gives 23.3, so 23 units.
    const double dpi = theme::Look().m_fDpiX;
    const int pixels = dpi < 120 ? 23 : dpi < 144 ? 28 : 35;
    return static_cast<int>(pixels / theme::ContentScale() + 0.5);
}

}  // namespace

CSaveAsDlg::CSaveAsDlg(wxWindow* parent, AppState& app, FilePickers pickers,
                       ResultFunction showResult)
    : CThemedDialog(parent, "Save", theme::DluSize(314, 248)),
      m_app(app),
      m_pickers(std::move(pickers)),
      m_showResult(std::move(showResult)) {
    // Both values come from one reading of the time, so the milliseconds belong to the same
    // instant as the seconds. The remainder keeps them in 0 to 999. A caller may replace this
    // function until OK is pressed.
    clock = [](std::time_t& when, unsigned& milliseconds) {
        const auto now = std::chrono::system_clock::now();
        when = std::chrono::system_clock::to_time_t(now);
        milliseconds = static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000);
    };
    m_headingFont = wxFont(wxFontInfo(8).FaceName("Segoe UI").Bold());
    auto label = [this](wxWindowID id, const wxString& text, wxRect r, bool heading = false) {
        auto* t =
            new wxStaticText(this, id, text, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
        if (heading) t->SetFont(m_headingFont);
        return t;
    };
    // Only the position and width of the rectangle count: a rule is a plain window one unit high,
    // coloured by its background.
    auto rule = [this](wxWindowID id, wxRect r) {
        auto* line = new wxWindow(this, id, r.GetPosition(), wxSize(r.width, 1), wxBORDER_NONE);
        line->SetBackgroundColour(theme::kCaptionStrip);
        return line;
    };
    // A radio button joins the group opened by the last wxRB_GROUP button created before it. The
    // mode pair and the four targets are therefore separate groups only as long as this creation
    // order is kept.
    auto radio = [this](wxWindowID id, const wxString& text, wxRect r, bool group = false) {
        return new wxRadioButton(this, id, text, r.GetPosition(), r.GetSize(),
                                 group ? wxRB_GROUP : 0);
    };
    auto check = [this](wxWindowID id, const wxString& text, wxRect r) {
        return new wxCheckBox(this, id, text, r.GetPosition(), r.GetSize());
    };
    auto edit = [this](wxWindowID id, wxRect r, long style = 0) {
        return new wxTextCtrl(this, id, wxEmptyString, r.GetPosition(), r.GetSize(), style);
    };

    // The creation order below is also the order in which Tab moves through the controls.
    std::vector<wxWindow*> headings;
    headings.push_back(label(1034, "Save Log", DluRect(10, 12, 80, 11), true));
    rule(1046, DluRect(120, 17, 183, 1));
    m_logRecord = radio(1008, "Log Record", DluRect(10, 28, 80, 11), true);
    m_logTransaction = radio(1009, "Log Transaction", DluRect(100, 28, 90, 11));
    headings.push_back(label(1035, "Select Transacations", DluRect(10, 47, 120, 11), true));
    rule(1048, DluRect(120, 52, 183, 1));
    m_operations[0] = check(1010, "Insert", DluRect(10, 64, 50, 11));
    m_operations[1] = check(1011, "Delete", DluRect(80, 64, 50, 11));
    m_operations[2] = check(1012, "Update", DluRect(152, 64, 50, 11));
    m_dateRange = check(1015, "Select date range", DluRect(10, 83, 105, 11));
    m_dateRange->SetFont(m_headingFont);
    rule(1047, DluRect(120, 89, 183, 1));
    auto* fromLabel = label(1049, "From", DluRect(10, 103, 25, 11));
    wxRect r = DluRect(40, 101, 90, 14);
    m_from = new wxDatePickerCtrl(this, 1013, wxDefaultDateTime, r.GetPosition(), r.GetSize(),
                                  wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    auto* toLabel = label(1050, "To", DluRect(147, 103, 15, 11));
    r = DluRect(176, 101, 90, 14);
    m_to = new wxDatePickerCtrl(this, 1014, wxDefaultDateTime, r.GetPosition(), r.GetSize(),
                                wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    headings.push_back(label(1032, "Save As", DluRect(10, 123, 55, 11), true));
    rule(1045, DluRect(120, 128, 183, 1));
    // The array order sets the target numbers used everywhere else: index 0 to 3 stands for target
    // 1 to 4, so CSV is target 2. The window ids do not follow that order.
    m_targets[0] = radio(1024, "MySQL", DluRect(10, 140, 53, 11), true);
    m_targets[1] = radio(1029, "CSV", DluRect(80, 140, 53, 11));
    m_targets[2] = radio(1030, "HTML", DluRect(156, 140, 50, 11));
    m_targets[3] = radio(1027, "XLS", DluRect(226, 140, 53, 11));
    // From here the server fields and the destination fields are laid over each other, for example
    // the two labels at heights 157 and 161. ShowMySqlGroup() must hide one group before the
    // dialog is usable.
    m_destinationLabel = label(1031, "Destination Path:", DluRect(10, 157, 118, 11));
    m_userLabel = label(1005, "User Name", DluRect(10, 161, 60, 11));
    m_user = edit(1016, DluRect(122, 159, 184, 14));
    m_path = edit(1023, DluRect(10, 173, 233, 14), wxTE_READONLY);
    r = DluRect(248, 173, 58, 15);
    m_browse = new MyMFCButton(this, 1028, "Browse", r.GetPosition(), r.GetSize());
    m_hostLabel = label(1006, "Host[:Port]", DluRect(10, 181, 99, 11));
    m_host = edit(1017, DluRect(122, 178, 184, 14));
    m_openDestination = check(1033, "Automatically open the destination folder after saving.",
                              DluRect(10, 191, 259, 11));
    m_passwordLabel = label(1007, "Password", DluRect(10, 201, 60, 11));
    m_password = edit(1018, DluRect(122, 197, 184, 14), wxTE_PASSWORD);
    m_separator = rule(1044, DluRect(0, 221, 319, 1));
    r = DluRect(185, 228, 58, 15);
    m_cancel = new MyMFCButton(this, wxID_CANCEL, "Cancel", r.GetPosition(), r.GetSize());
    r = DluRect(248, 227, 58, 15);
    m_ok = new CMyMFCColorButton(this, wxID_OK, "OK", r.GetPosition(), r.GetSize());

    // 1. Looks and fonts.
    ApplyButtonLook(m_ok, true);
    ApplyButtonLook(m_cancel, false);
    ApplyButtonLook(m_browse, false);
    if (theme::Look().m_fontApp.IsOk()) {
        // The headings and the date-range box are left out of this list so that they keep the bold
        // font set above.
        for (wxWindow* w :
             std::initializer_list<wxWindow*>{m_logRecord,     m_logTransaction, m_operations[0],
                                              m_operations[1], m_operations[2],  m_openDestination,
                                              fromLabel,       toLabel,          m_userLabel,
                                              m_hostLabel,     m_passwordLabel,  m_destinationLabel,
                                              m_user,          m_host,           m_password,
                                              m_path,          m_targets[0],     m_targets[1],
                                              m_targets[2],    m_targets[3]})
            w->SetFont(theme::Look().m_fontApp);
    }
    for (wxWindow* w : headings) theme::GrowToFit(w);
    theme::GrowToFit(m_dateRange);

    // 2. All three operations kept.
    for (wxCheckBox* box : m_operations) box->SetValue(true);
    // 3. The date range is offered for binary and general tables only.
    const bool datedKinds = app.kindFlags[kBinary] != 0 || app.kindFlags[kGeneral] != 0;
    m_dateRange->Enable(datedKinds);
    // The pickers stay disabled until the date-range box is ticked; its handler switches both
    // together.
    m_from->Disable();
    m_to->Disable();
    // 4. Mode: only the other transactions checked means "Log Transaction".
    const bool onlyOthers = app.selections[kRedo].empty() && app.selections[kBinary].empty() &&
                            app.selections[kGeneral].empty() &&
                            !app.otherTransactionsSelection.empty();
    if (onlyOthers) {
        // Log Record is disabled, so the mode cannot be changed back. The operation boxes are
        // disabled but stay ticked, because UpdateOk() still needs one ticked box before it
        // enables OK. With nothing selected in any list this branch is not taken.
        m_logTransaction->SetValue(true);
        m_logRecord->Disable();
        for (wxCheckBox* box : m_operations) box->Disable();
    } else {
        m_logRecord->SetValue(true);
    }
    // 5. The operation and date-range settings start cleared.
    SaveSettings& settings = app.saveSettings;
    // This writes to the AppState at once, not to a copy, so the cleared values remain even if the
    // user cancels.
    settings.insertFilter = settings.deleteFilter = settings.updateFilter = 0;
    settings.dateRangeFlag = 0;
    // 6. The path box only shows the destination.
    m_path->Disable();
    // 7. Target.
    m_mysqlSize = GetSize();
    // These are taken from the full server layout before anything moves. ShowMySqlGroup() works
    // from them rather than from the current positions, so switching back and forth does not add
    // up shifts.
    m_separatorTop = m_separator->GetPosition().y;
    m_buttonTop = m_ok->GetPosition().y;
    if (app.mysqlServiceFlag != 0 && !onlyOthers) {
        // Setting a radio button from code sends no event, so the matching group has to be shown
        // by a direct call. The same holds wherever the handlers below change a target.
        m_targets[0]->SetValue(true);
        ShowMySqlGroup(true);
    } else {
        m_targets[0]->Disable();
        m_targets[1]->SetValue(true);
        ShowMySqlGroup(false);
    }
    // 8. The destination starts at the user's documents, never inside the
    // folder being analysed.
    // The last save's destination is offered again while it is not inside
    // the folder being analysed.
    m_destination = DefaultSaveDestination();
    const fs::path remembered(
        platform::Settings::ReadString(platform::Hive::CurrentUser, kSaveKey, "Destination"));
    // With an error code, a remembered folder that is gone or cannot be read makes the test false
    // instead of throwing, and the default stays. An empty data folder means there is nothing to
    // compare against.
    std::error_code ec;
    if (!remembered.empty() && remembered.is_absolute() && fs::is_directory(remembered, ec) &&
        (app.dataFolder.empty() || !platform::IsInsideFolder(remembered, app.dataFolder)))
        m_destination = remembered;
    m_path->ChangeValue(PathText(m_destination));
    m_tips.AddControlTool(m_path, PathText(m_destination));
    m_tips.AddControlTool(m_dateRange, "Only Binary log and General log");
    // Ticked and then hidden: OnOK() still reads the box, so the stored setting is 1.
    m_openDestination->SetValue(true);
    m_openDestination->Hide();

    // The connection of this run (after a failure the user corrects it rather
    // than types it again); user and host are remembered between runs, the
    // password never is.
    m_host->SetHint("host[:port]");
    // A user name already used in this run wins over the one remembered in the profile; the host
    // follows the same rule.
    m_user->ChangeValue(wxString::FromUTF8(
        !app.connectionUser.empty()
            ? app.connectionUser
            : platform::Settings::ReadString(platform::Hive::CurrentUser, kSaveKey, "User")));
    m_host->ChangeValue(wxString::FromUTF8(
        !app.connectionHost.empty()
            ? app.connectionHost
            : platform::Settings::ReadString(platform::Hive::CurrentUser, kSaveKey, "Host")));
    m_password->ChangeValue(wxString::FromUTF8(SessionPassword()));

    SetDefaultButton(m_ok);
    FinishControls();
    // Comes after the destination, user and host are filled in, because the first state of OK
    // depends on them.
    UpdateOk();

    m_logRecord->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnLogRecord(); });
    m_logTransaction->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnLogTransaction(); });
    // The target number is captured by value, so each handler keeps its own.
    for (int t = 1; t <= 4; ++t)
        m_targets[t - 1]->Bind(wxEVT_RADIOBUTTON, [this, t](wxCommandEvent&) { OnTarget(t); });
    m_dateRange->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
        m_from->Enable(m_dateRange->GetValue());
        m_to->Enable(m_dateRange->GetValue());
    });
    for (wxCheckBox* box : m_operations)
        box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateOk(); });
    // The password box is not watched: an empty password is accepted and does not affect OK.
    for (wxTextCtrl* box : {m_user, m_host})
        box->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { UpdateOk(); });
    m_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
    m_ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
}

int CSaveAsDlg::CheckedTarget() const {
    // Returns 1 to 4, or 0 if no target is checked. UpdateOk() treats anything other than 1 as a
    // file target.
    for (int t = 1; t <= 4; ++t)
        if (m_targets[t - 1]->GetValue()) return t;
    return 0;
}

// OK needs an operation, and user and host for the server or a destination
// for files.
void CSaveAsDlg::UpdateOk() {
    bool ok = false;
    for (wxCheckBox* box : m_operations) ok = ok || box->GetValue();
    if (ok) {
        if (CheckedTarget() == 1) {
            ok = !m_user->GetValue().empty() && !m_host->GetValue().empty();
        } else {
            ok = !m_destination.empty();
        }
    }
    m_ok->Enable(ok);
}

void CSaveAsDlg::ShowMySqlGroup(bool mysql) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_userLabel, m_hostLabel, m_passwordLabel,
                                                        m_user, m_host, m_password})
        w->Show(mysql);
    // Exactly one of the two groups is visible after these loops.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_browse, m_path, m_destinationLabel})
        w->Show(!mysql);
    m_separator->Show();
    // The file group is one row shorter: the window, the rule and the buttons
    // move up.
    const int up = mysql ? 0 : theme::Px(26);
    SetSize(wxSize(m_mysqlSize.x, m_mysqlSize.y - up));
    m_separator->Move(m_separator->GetPosition().x, m_separatorTop - up);
    for (ThemedButton* b : std::initializer_list<ThemedButton*>{m_ok, m_cancel}) {
        // Both buttons get the top position of OK. They were created one dialog unit apart, at 228
        // and 227, so this call also lines them up and gives them the same height.
        b->SetSize(b->GetPosition().x, m_buttonTop - up, b->GetSize().x, ButtonHeight());
    }
    m_cancel->Enable();
    Refresh();
}

void CSaveAsDlg::OnLogRecord() {
    // Nothing changes if the server is already the target or is not available. Otherwise going
    // back to Log Record selects the server again, even when the user had picked HTML in the
    // meantime.
    if (m_targets[0]->GetValue() || m_app.mysqlServiceFlag == 0) return;
    m_targets[0]->Enable();
    m_targets[0]->SetValue(true);
    OnTarget(1);
}

// The server takes records only: "Log Transaction" goes to files.
void CSaveAsDlg::OnLogTransaction() {
    // If the server was the target, the choice moves to CSV and the file fields appear. A file
    // target already chosen is kept, and only the server button is disabled.
    if (m_targets[0]->GetValue()) {
        m_targets[0]->Disable();
        m_targets[1]->SetValue(true);
        OnTarget(2);
    } else {
        m_targets[0]->Disable();
    }
    UpdateOk();
}

void CSaveAsDlg::OnTarget(int target) {
    ShowMySqlGroup(target == 1);
    UpdateOk();
}

void CSaveAsDlg::OnBrowse() {
    const std::optional<fs::path> picked = m_pickers.pickFolder(
        this, wxString::FromUTF8(resources::LoadString(resources::IDS_SELECT_DESTINATION)));
    // A cancelled picker returns no path, and the previous destination stays. The folder is not
    // checked here; a refusal comes from MakeSaveFolders() on OK.
    if (picked && !picked->empty()) m_destination = *picked;
    m_path->ChangeValue(PathText(m_destination));
    m_tips.AddControlTool(m_path, PathText(m_destination));
    UpdateOk();
}

void CSaveAsDlg::OnOK() {
    // The state is worked out again, so a call that does not come from a click on the enabled
    // button does nothing when a required field is missing.
    UpdateOk();
    if (!m_ok->IsEnabled()) return;
    // A copy, so that a failed attempt leaves the settings in the AppState as they were.
    SaveSettings settings = m_app.saveSettings;
    settings.saveMode = m_logRecord->GetValue() ? 1 : 2;
    settings.insertFilter = m_operations[0]->GetValue() ? 1 : 0;
    settings.deleteFilter = m_operations[1]->GetValue() ? 1 : 0;
    settings.updateFilter = m_operations[2]->GetValue() ? 1 : 0;
    // When the range is off, the date texts keep whatever the copy held before, so they mean
    // something only while this flag is 1.
    settings.dateRangeFlag = 0;
    if (m_dateRange->IsEnabled() && m_dateRange->GetValue()) {
        settings.dateRangeFlag = 1;
        settings.dateFrom = DateText(m_from->GetValue());
        settings.dateTo = DateText(m_to->GetValue());
    }
    // The destination is filled in for every target, including the server, and goes through the
    // same folder step below.
    settings.saveTarget = static_cast<std::uint8_t>(CheckedTarget());
    settings.destinationFolder = m_destination;
    settings.openDestination = m_openDestination->GetValue() ? 1 : 0;
    std::time_t when = 0;
    unsigned milliseconds = 0;
    clock(when, milliseconds);
    std::string error;
    // On failure the reason is shown and the dialog stays open, with the AppState, the session
    // password and the remembered values not yet written by this method.
    if (!MakeSaveFolders(settings, m_app, when, milliseconds, error)) {
        m_showResult(this, "\n\n" + wxString::FromUTF8(error), "Error");
        return;
    }
    m_app.saveSettings = settings;
    // The connection texts are kept for file targets as well, so the next dialog of this run can
    // offer them again.
    m_app.connectionUser = m_user->GetValue().utf8_str().data();
    m_app.connectionHost = m_host->GetValue().utf8_str().data();
    m_app.connectionPassword = m_password->GetValue().utf8_str().data();
    SessionPassword() = m_app.connectionPassword;
    using platform::Hive;
    using platform::Settings;
    // Only the values belonging to the chosen target are remembered, so a CSV save does not
    // replace the stored user and host. The results are ignored: failing to remember a value does
    // not stop the save.
    if (settings.saveTarget == 1) {
        (void)Settings::WriteString(Hive::CurrentUser, kSaveKey, "User", m_app.connectionUser);
        (void)Settings::WriteString(Hive::CurrentUser, kSaveKey, "Host", m_app.connectionHost);
    } else {
        (void)Settings::WriteString(Hive::CurrentUser, kSaveKey, "Destination",
                                    m_destination.string());
    }
    // EndModal() is valid only for a dialog run with ShowModal(). If it was shown another way, the
    // settings are stored but the window is not closed here.
    if (IsModal()) EndModal(wxID_OK);
}
