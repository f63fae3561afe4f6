/*
 * Runs the dialog that follows an update check, from the announcement through the download to an
 * installer ready to start. OnNext drives it by m_nStep: 1 fills the first page, 2 switches to the
 * download page and starts a one-shot timer, whose tick starts the worker thread. The worker
 * reports through Forwarder and CallAfter, so the handlers that touch controls run on the UI
 * thread, guarded by the shared alive_ flag. The outcome goes back through UpdateWizardContext.
 * Stopping takes two steps in order: set m_bWizardCancel, then call StopDownload, which just waits
 * for the thread.
 */
#include "updater/update_wizard.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "dialogs/pictures.h"
#include "dialogs/theme.h"
#include "dialogs/themed_button.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "updater/auto_updater.h"
#include "updater/update_texts.h"

namespace quandrel {

namespace {

wxString W(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
std::string Str(unsigned id) { return resources::LoadString(id); }

// A label set after construction gets the width its text needs, up to the
// dialog's edge; a longer text wraps inside that room and the label grows to
// its lines.
void FitLabel(wxWindow* label) {
    // The toolkit's own measure runs a little wider than the text's extent.
    const int needed = label->GetTextExtent(label->GetLabel()).x * 11 / 10 + theme::Px(8);
    const wxSize size = label->GetSize();
    // The room runs from the label's left edge to 8 scaled pixels before the parent's right edge,
    // so the label must already be in its final position.
    const int room = label->GetParent()->GetClientSize().x - label->GetPosition().x - theme::Px(8);
    auto* text = dynamic_cast<wxStaticText*>(label);
    if (needed <= room || text == nullptr) {
        // Widens but never shrinks: a label already wider than the room keeps its width.
        if (needed > size.x) label->SetSize(wxSize(std::min(needed, std::max(room, size.x)), size.y));
        return;
    }
    // Wrapped well inside the room: the toolkit draws text wider than the
    // extent measured here, and would break a line that only just fits
    // once more on its own, below the label's last line.
    text->Wrap(room * 3 / 4);
    // Wrap writes its line breaks into the label itself, so reading the label back and counting
    // them gives the number of lines. With a character height of 15 and a gap of 2, three lines
    // need 51 pixels.
    const wxString wrapped = text->GetLabel();
    const int lines = 1 + static_cast<int>(std::count(wrapped.begin(), wrapped.end(), '\n'));
    text->SetSize(wxSize(room, std::max(size.y, lines * (text->GetCharHeight() + theme::Px(2)))));
}

bool IsWebLink(const std::string& text) {
    auto starts = [&](const std::string& prefix) {
        if (text.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
        return true;
    };
    return starts("https://") || starts("http://");
}

// The wizard's picture: a house-blue tile with a white arrow into a tray.
wxBitmap DrawUpdatePicture(wxSize size) {
    wxBitmap bitmap(size);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const int w = size.x, h = size.y;
    // All parts are fractions of the tile's side, so the picture scales with the size asked for.
    // For 149 x 152 the side is 111; the shaft starts 18 below the tile's top and is 37 high, so
    // it ends at 55, just where the arrow head begins (111 / 2).
    const int side = std::min(w, h) * 3 / 4;
    const wxRect tile((w - side) / 2, (h - side) / 2, side, side);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(theme::kBand));
    dc.DrawRoundedRectangle(tile, side / 8.0);
    dc.SetBrush(*wxWHITE_BRUSH);
    const int cx = tile.x + side / 2;
    const int shaft = side / 8;
    dc.DrawRectangle(cx - shaft / 2, tile.y + side / 6, shaft, side / 3);
    const wxPoint head[] = {{cx - side / 5, tile.y + side / 2}, {cx + side / 5, tile.y + side / 2},
                            {cx, tile.y + side * 7 / 10}};
    dc.DrawPolygon(3, head);
    dc.DrawRectangle(tile.x + side / 5, tile.y + side * 4 / 5, side * 3 / 5, shaft / 2 + 1);
    // The bitmap has to be released from the drawing context before it is used elsewhere; Windows
    // does not let a bitmap be selected in two contexts.
    dc.SelectObject(wxNullBitmap);
    return bitmap;
}

// Hands the download's reports to the wizard through the event loop; a
// report that arrives after the wizard has gone is dropped.
class Forwarder final : public DownloadObserver {
  public:
    Forwarder(std::shared_ptr<bool> alive, std::function<void(std::uint64_t)> length,
              std::function<void(std::uint64_t, const std::string&)> progress)
        : alive_(std::move(alive)), length_(std::move(length)), progress_(std::move(progress)) {}
    void OnLength(std::uint64_t length) override {
        // Called on the download thread. The lambda holds its own copies of the flag, the function
        // and the values, because the Forwarder lives on the worker's stack and may be gone when
        // the event loop gets to the call. The flag is tested inside the lambda, on the UI thread,
        // where the destructor also clears it.
        wxTheApp->CallAfter([alive = alive_, f = length_, length] {
            if (*alive) f(length);
        });
    }
    void OnProgress(std::uint64_t received, const std::string& text) override {
        wxTheApp->CallAfter([alive = alive_, f = progress_, received, text] {
            if (*alive) f(received, text);
        });
    }

  private:
    std::shared_ptr<bool> alive_;
    std::function<void(std::uint64_t)> length_;
    std::function<void(std::uint64_t, const std::string&)> progress_;
};

}  // namespace

// Any result other than the three that offer a version gives the "already updated" text, so a
// failed check must be sorted out before a wizard is made for it.
std::string CUpdateNewWizard::PageText(int result, const std::string& offered, const std::string& second) {
    if (result == kUpdateNewer || result == kUpdateNewMajor)
        return Str(resources::IDS_NEW_UPDATE) + offered + " " + " is available. Click Next to proceed further.";
    if (result == kUpdateSecondLine)
        return Str(resources::IDS_NEW_UPDATE) + second + " " + " is available. Click Next to proceed further.";
    return Str(resources::IDS_ALREADY_UPDATED_CLICK_CANCEL);
}

CUpdateNewWizard::CUpdateNewWizard(wxWindow* parent, UpdateWizardContext& context,
                                   const std::string& checkUpdate)
    : CThemedDialog(parent, W(Str(resources::IDS_UPDATE_WIZARD)), theme::DluSize(339, 197),
                    [] {
                        // The style is built in a lambda because the base class needs it before
                        // the constructor's body can run.
                        ThemedDialogStyle style;
                        style.keys = ThemedDialogStyle::Keys::kSwallowEnterEsc;
                        return style;
                    }()),
      ctx_(context),
      m_strCheckUpdate(checkUpdate),
      timer_(this) {
    // The context outlives a single wizard, so a 0 left by an earlier one must not count as this
    // wizard's finished download.
    ctx_.m_bUpdateCancelled = 1;

    auto text = [this](int id, const wxString& label, int x, int y, int w, int h) {
        const wxRect r = DluRect(x, y, w, h);
        // Without automatic resizing a later SetLabel leaves the label's box alone; FitLabel then
        // decides its new size.
        auto* t = new wxStaticText(this, id, label, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
        t->SetForegroundColour(theme::kBlack);
        return t;
    };
    wxRect r = DluRect(0, 23, 100, 90);
    new PictureBox(this, kPicture, DrawUpdatePicture(theme::Px(wxSize(149, 152))), r.GetPosition(), r.GetSize());
    m_productName = text(kProductName, "Quandrel", 105, 10, 197, 15);
    r = DluRect(105, 33, 226, 81);
    m_editText = new wxTextCtrl(this, kPageText, wxEmptyString, r.GetPosition(), r.GetSize(),
                                wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxBORDER_SIMPLE);
    m_upgradeLink = text(kUpgradeLink, "Visit upgrade page", 105, 122, 174, 10);
    m_whatsNewLink = text(kWhatsNewLink, "What's New?", 105, 136, 174, 10);
    r = DluRect(105, 153, 174, 10);
    m_checkUpdate = new wxCheckBox(this, kCheckAtStartup, "Check update at startup", r.GetPosition(), r.GetSize());
    // These controls share the area of the first page's text and links, so one of the two sets has
    // to be hidden at any time.
    m_downloading = text(kDownloading, "Downloading files...", 105, 29, 169, 12);
    m_pleaseWait = text(kPleaseWait, "Please wait process will take few seconds or minutes.", 105, 54, 203, 21);
    r = DluRect(105, 85, 203, 14);
    m_progress = new wxGauge(this, kProgress, 100, r.GetPosition(), r.GetSize(), wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_timeElapsed = text(kTimeElapsed, "Time elapsed:", 105, 123, 52, 10);
    m_rate = text(kRate, "", 152, 123, 156, 16);
    m_underProcess = text(kUnderProcess, "Download under process...", 105, 149, 170, 10);
    r = DluRect(229, 177, 50, 14);
    m_next = new CMyMFCColorButton(this, kNext, "Next >", r.GetPosition(), r.GetSize());
    r = DluRect(283, 177, 50, 14);
    m_cancel = new MyMFCButton(this, kCancel, "Cancel", r.GetPosition(), r.GetSize());

    ApplyButtonLook(m_next, true);
    ApplyButtonLook(m_cancel, false);
    SetDefaultButton(m_next);
    const wxFont bold(wxFontInfo(wxSize(0, theme::Px(16))).FaceName("Segoe UI").Weight(600));
    m_productName->SetFont(bold);
    m_downloading->SetFont(bold);
    if (theme::Look().m_fontApp.IsOk())
        for (wxWindow* w : std::initializer_list<wxWindow*>{m_editText, m_upgradeLink, m_whatsNewLink, m_checkUpdate})
            w->SetFont(theme::Look().m_fontApp);
    for (wxStaticText* link : {m_upgradeLink, m_whatsNewLink}) {
        link->SetForegroundColour(theme::kHouseBlue);
        link->SetCursor(wxCursor(wxCURSOR_HAND));
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_productName, m_upgradeLink, m_whatsNewLink,
                                                        m_downloading, m_pleaseWait, m_underProcess})
        theme::GrowToFit(w);

    // The download page waits hidden.
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_downloading, m_pleaseWait, m_progress,
                                                        m_timeElapsed, m_rate, m_underProcess})
        w->Hide();
    m_checkUpdate->SetValue(m_strCheckUpdate != "0");
    FinishControls();

    m_next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNext(); });
    m_cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        // The flag comes before the wait: the other way round, the UI thread would sit in join
        // until the whole download had ended. Finish takes this same path and also ends with
        // wxID_CANCEL, so m_bUpdateCancelled is what tells the two apart.
        ctx_.m_bWizardCancel = true;
        StopDownload();
        if (IsModal()) EndModal(wxID_CANCEL);
    });
    m_upgradeLink->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OnLink(kUpgradeLink); });
    m_whatsNewLink->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OnLink(kWhatsNewLink); });
    m_checkUpdate->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCheckBox(); });
    Bind(wxEVT_TIMER, &CUpdateNewWizard::OnTimer, this);

    // The first call fills the page instead of moving on; m_nStep becomes 2 when there is a
    // version to offer and otherwise stays 1.
    m_nStep = 1;
    OnNext();
}

// Clearing alive_ first makes calls still queued in the event loop drop out. The thread must then
// be joined before the members go, since it writes workerDone_ and a std::thread destroyed while
// joinable ends the program.
CUpdateNewWizard::~CUpdateNewWizard() {
    *alive_ = false;
    timer_.Stop();
    ctx_.m_bWizardCancel = true;
    StopDownload();
}

void CUpdateNewWizard::OnCancel() {
    // The close mark in the caption is only drawn; Esc is swallowed. The
    // wizard ends through its Cancel (or Finish) button.
}

// Does not ask the thread to stop; the caller sets m_bWizardCancel first or knows that the work is
// over. After the join the thread is no longer joinable, so a second call does nothing.
void CUpdateNewWizard::StopDownload() {
    if (worker_.joinable()) worker_.join();
}

void CUpdateNewWizard::OnNext() {
    if (m_nStep == 1) {
        const CAutoUpdater* updater = ctx_.updater;
        const std::string page = PageText(ctx_.m_nUpdateResult, updater ? updater->OfferedVersion() : "",
                                          updater ? updater->SecondVersion() : "");
        m_editText->SetValue(W(page));
        const int r = ctx_.m_nUpdateResult;
        if (r == kUpdateNewer || r == kUpdateNewMajor || r == kUpdateSecondLine) {
            m_nStep = 2;
        } else {
            // With nothing to install, Cancel is the one button left, and the hidden Next must not
            // remain the default.
            for (wxWindow* w : std::initializer_list<wxWindow*>{m_upgradeLink, m_whatsNewLink, m_checkUpdate, m_next})
                w->Hide();
            SetDefaultButton(nullptr);
        }
        return;
    }
    if (m_nStep == 2) {
        for (wxWindow* w : std::initializer_list<wxWindow*>{m_downloading, m_pleaseWait, m_progress,
                                                            m_timeElapsed, m_rate, m_underProcess})
            w->Show();
        for (wxWindow* w : std::initializer_list<wxWindow*>{m_upgradeLink, m_whatsNewLink, m_checkUpdate,
                                                            m_productName, m_editText, m_next})
            w->Hide();
        SetDefaultButton(nullptr);
        m_downloading->SetLabel(W(Str(resources::IDS_DOWNLOADING_FILES)));
        m_pleaseWait->SetLabel(W(Str(resources::IDS_PLEASE_WAIT)));
        m_timeElapsed->SetLabel(W(Str(resources::IDS_TIME_ELAPSED)));
        m_underProcess->SetLabel(W(Str(resources::IDS_DOWNLOADING_UNDER_PROCESS)));
        for (wxWindow* w : std::initializer_list<wxWindow*>{m_downloading, m_pleaseWait, m_timeElapsed, m_underProcess})
            FitLabel(w);
        // Has to follow FitLabel, because the rate is placed from the final right edge of the
        // "Time elapsed" label.
        PlaceRateText();
        m_nStep = 3;
        // At least 1 ms, because wxTimer takes -1 as "use the previous interval". A downloadDelay
        // of 0 thus starts the download almost at once.
        timer_.StartOnce(static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, ctx_.downloadDelay.count())));
    }
}

void CUpdateNewWizard::PlaceRateText() {
    // The label grows with the fonts here; the rate follows it on the same
    // row and may use the rest of the row.
    const wxRect home = DluRect(152, 123, 156, 22);
    const int left = std::max(home.x, m_timeElapsed->GetRect().GetRight() + theme::Px(6));
    // 331 is the right edge of the first page's text box (105 + 226). The rate may reach that far
    // but never gets narrower than its home width.
    const int right = DluRect(331, 123, 1, 1).x;
    m_rate->SetSize(left, home.y, std::max(home.width, right - left), home.height);
}

void CUpdateNewWizard::OnTimer(wxTimerEvent&) { StartDownload(); }

void CUpdateNewWizard::StartDownload() {
    // Assigning to a std::thread that is still joinable ends the program, so a second start is
    // refused while the first has not been joined.
    if (worker_.joinable() || !ctx_.updater) return;
    // Cleared here, on the UI thread, so a Cancel pressed from now on is
    // never undone by the download's start.
    ctx_.m_bWizardCancel = false;
    ctx_.m_bUpdateCancelled = 1;
    workerDone_ = false;
    auto alive = alive_;
    // The thread works on the context's own updater and cancel flag through pointers, so the
    // context must outlive the wizard; the base address is copied.
    CAutoUpdater* updater = ctx_.updater;
    const std::string base = ctx_.baseUrl;
    std::atomic<bool>* cancel = &ctx_.m_bWizardCancel;
    worker_ = std::thread([this, alive, updater, base, cancel] {
        Forwarder observer(
            alive, [this](std::uint64_t length) { OnDownloadLength(length); },
            [this](std::uint64_t received, const std::string& text) { OnDownloadProgress(received, text); });
        std::filesystem::path installer;
        const int result = updater->DownloadUpdate(base, observer, *cancel, installer);
        // Read on the worker straight after the download and passed on by value, so the UI thread
        // does not have to ask the updater for it.
        const std::string error = updater->LastError();
        // Set before the end is queued, so Downloading() can already be false while the thread
        // still waits to be joined.
        workerDone_ = true;
        wxTheApp->CallAfter([this, alive, result, installer, error] {
            if (*alive) OnDownloadFinished(result, installer, error);
        });
    });
}

void CUpdateNewWizard::OnDownloadLength(std::uint64_t length) {
    length_ = length;
    // The gauge takes an int, so a large length is halved until it fits. 5 GiB (5368709120) needs
    // a shift of 2 and gives a range of 1342177280; progress must be shifted by the same amount.
    gaugeShift_ = 0;
    while ((length >> gaugeShift_) > static_cast<std::uint64_t>(INT_MAX)) ++gaugeShift_;
    m_progress->SetRange(length > 0 ? static_cast<int>(length >> gaugeShift_) : 0);
    m_progress->SetValue(0);
}

void CUpdateNewWizard::OnDownloadProgress(std::uint64_t received, const std::string& text) {
    // Reports queued before Cancel was pressed may still arrive and are ignored.
    if (ctx_.m_bWizardCancel) return;
    // Capped at the length so the value cannot pass the gauge's range. With an unknown length (0)
    // the bar stays put and just the rate text changes.
    if (length_ > 0) m_progress->SetValue(static_cast<int>(std::min(received, length_) >> gaugeShift_));
    m_rate->SetLabel(W(text));
}

void CUpdateNewWizard::OnDownloadFinished(int result, const std::filesystem::path& installer,
                                          const std::string& error) {
    // The worker queued this call as its last act, so the join has next to nothing to wait for.
    StopDownload();
    // A cancelled download shows nothing and installs nothing.
    if (ctx_.m_bWizardCancel || (result == kDownloadDone && installer.empty())) return;
    if (result == kDownloadDone) {
        if (length_ > 0) m_progress->SetValue(m_progress->GetRange());
        m_pleaseWait->SetLabel(W(Str(resources::IDS_UPDATES_DOWNLOADED)));
        m_underProcess->SetLabel(W(Str(resources::IDS_CLICK_FINISH)));
        FitLabel(m_pleaseWait);
        FitLabel(m_underProcess);
        m_cancel->SetLabel("Finish");
        // The path is stored before the flag turns 0, so a 0 means that a path is there. After a
        // failure the flag stays 1 and the button keeps its "Cancel" label.
        ctx_.m_strInstallerPath = installer;
        ctx_.m_bUpdateCancelled = 0;
    }
    m_cancel->Enable();
    const UpdateMessage message = DownloadResultMessage(result, error);
    if (ctx_.resultBox) ctx_.resultBox(this, message.text, message.title);
}

void CUpdateNewWizard::OnLink(int id) {
    const std::string key = resources::LoadString(id == kUpgradeLink ? resources::IDS_PRODUCT_KEY
                                                                     : resources::IDS_PRODUCT_KEY_FALLBACK);
    // The two links differ in both key and value name. An empty value fails the IsWebLink test,
    // and the click then does nothing.
    const std::string url = platform::Settings::ReadString(platform::Hive::LocalMachine, key,
                                                           id == kUpgradeLink ? "Update" : "WhatsNew");
    // Only a web address is handed on: the value is a setting, not a command.
    if (!IsWebLink(url) || !ctx_.openUrl) return;
    // The address is opened for both links; the repaint follows just for "What's New?", and when
    // opening succeeded.
    if (ctx_.openUrl(url) && id == kWhatsNewLink) Refresh();
}

void CUpdateNewWizard::OnCheckBox() {
    const bool checked = m_checkUpdate->GetValue();
    std::string error;
    // The user's own profile: the installed settings are not the user's to change.
    if (!platform::Settings::WriteString(platform::Hive::CurrentUser, Str(resources::IDS_PRODUCT_KEY),
                                         "CheckUpdate", checked ? "1" : "0", &error)) {
        // Puts the old state back so the box shows what is really stored. SetValue raises no
        // checkbox event, so this does not write the setting again.
        m_checkUpdate->SetValue(!checked);
        if (ctx_.resultBox)
            ctx_.resultBox(this, "\nThe start-up update setting could not be saved: " + error, "Error");
    }
}

}  // namespace quandrel
