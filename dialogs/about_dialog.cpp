/*
 * Builds an About box in one of two forms and answers its support link and its licence button. The
 * constructor lays out the controls first, then fills the empty value texts: the operating system
 * from uname and an os-release file, the version and edition from the local-machine settings.
 * SettingsKey picks the one key that the constructor and both click handlers read, so what is
 * shown and what is opened belong to the same installation. Opening and reporting go through the
 * functions in Services, and the handlers read their own setting at the click, not when the dialog
 * is built.
 */
#include "dialogs/about_dialog.h"

#include <sys/utsname.h>
#include <wx/utils.h>

#include <fstream>
#include <system_error>

#include "dialogs/message_boxes.h"
#include "dialogs/theme.h"
#include "platform/settings.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProductKey = "SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel";
constexpr const char* kToolkitKey = "SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco";

// Settings, paths and os-release lines are byte strings taken as UTF-8 here, rather than converted
// by the current locale as a plain wxString construction would do.
wxString Utf8(const std::string& text) {
    return wxString::FromUTF8(text);
}

}  // namespace

// Entry 0 belongs to ProductType "1" and entry 1 to "2"; EditionText relies on this order.
const char* const CAboutDlg::kEditionNames[2] = {"Standard Edition", "Professional Edition"};

// Fills in the functions that act on the real desktop. osRelease is not set here and keeps its
// default from the header.
CAboutDlg::Services CAboutDlg::Services::System() {
    Services services;
    services.openUrl = [](const wxString& url) { return wxLaunchDefaultBrowser(url); };
    services.openFile = [](const fs::path& file) {
        return wxLaunchDefaultApplication(Utf8(file.string()));
    };
    services.showMessage = [](wxWindow* parent, const wxString& text) {
        UserMessage box(parent, "About", text);
        box.ShowModal();
    };
    return services;
}

// `present` tells a value that is absent from one that is stored. Only "1" and "2" gain the ": "
// in front, so "2" gives ": Professional Edition"; another stored value comes back as it stands.
wxString CAboutDlg::EditionText(const std::string& productType, bool present) {
    if (!present) return wxEmptyString;
    if (productType == "1") return wxString(": ") + kEditionNames[0];
    if (productType == "2") return wxString(": ") + kEditionNames[1];
    return Utf8(productType);
}

// Reads the whole file before choosing, because PRETTY_NAME wins over NAME whichever comes first.
// If a key is repeated, its last line counts.
wxString CAboutDlg::OsName(const fs::path& osRelease) {
    std::ifstream file(osRelease);
    if (!file) return "Error";
    std::string line, name, pretty;
    while (std::getline(file, line)) {
        // Gives the text after `key=` when the current line starts with it, else nothing. The
        // match is tied to the start of the line, so NAME does not also match inside PRETTY_NAME=.
        auto value = [&](const char* key) -> std::optional<std::string> {
            const std::string prefix = std::string(key) + "=";
            if (line.rfind(prefix, 0) != 0) return std::nullopt;
            std::string v = line.substr(prefix.size());
            // One pair of matching quotes is taken off. The size test keeps a lone quote character
            // from counting as both the opening and the closing one.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        };
        if (auto v = value("PRETTY_NAME")) pretty = *v;
        if (auto v = value("NAME")) name = *v;
    }
    if (!pretty.empty()) return Utf8(pretty);
    if (!name.empty()) return Utf8(name);
    return "Error";
}

// Reads up to three numbers parted by dots and stops at the first other character.
// "5.15.0-91-generic" gives 5, 15 and 0, shown as "5. 15.0"; "6.8" gives "6. 8.0", and an empty
// text gives "0. 0.0".
wxString CAboutDlg::OsVersion(const std::string& kernelRelease) {
    long part[3] = {0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3 && at < kernelRelease.size(); ++i) {
        size_t used = 0;
        try {
            part[i] = std::stol(kernelRelease.substr(at), &used);
        } catch (...) {
            // stol throws when no digits stand here or the number is too large; this part and
            // those after it then stay 0.
            break;
        }
        at += used;
        if (at < kernelRelease.size() && kernelRelease[at] == '.')
            ++at;
        else
            break;
    }
    return wxString::Format("%ld. %ld.%ld", part[0], part[1], part[2]);
}

// The launcher's form uses the toolkit key whatever m_inToolkit says.
std::string CAboutDlg::SettingsKey() const {
    return m_form == Form::kLauncher || m_inToolkit ? kToolkitKey : kProductKey;
}

// The base class is built before m_form is set, so the dialog's size has to come from the `form`
// parameter.
CAboutDlg::CAboutDlg(wxWindow* parent, Form form, bool inToolkit, Services services)
    : CThemedDialog(parent, "About", theme::DluSize(418, form == Form::kLauncher ? 207 : 213),
                    [] {
                        ThemedDialogStyle style;
                        style.titleRowByDpi = true;
                        return style;
                    }()),
      m_form(form),
      m_inToolkit(inToolkit),
      m_services(std::move(services)) {
    const bool launcher = form == Form::kLauncher;
    const double dpi = theme::Look().m_fDpiX;
    const wxRect side = DluRect(0, 0, 139, 213);
    m_picture = new PictureBox(this, launcher ? 1006 : 1085,
                               DrawAboutPicture(dpi, launcher ? "Vantisco" : "Quandrel", launcher),
                               side.GetPosition(), side.GetSize());

    // Positions are in dialog units. Labels do not resize themselves when their text changes,
    // which is why the long ones are passed to GrowToFit once their texts and fonts are final.
    auto text = [this](wxWindowID id, const wxString& label, int x, int y, int w, int h) {
        const wxRect r = DluRect(x, y, w, h);
        auto* t =
            new wxStaticText(this, id, label, r.GetPosition(), r.GetSize(), wxST_NO_AUTORESIZE);
        t->SetForegroundColour(theme::kBlack);
        return t;
    };
    auto* product =
        text(launcher ? 1011 : 1213, launcher ? "Vantisco" : " Quandrel", 160, 16, 170, 12);
    auto* copyright = text(launcher ? 1010 : 1150,
                           wxString::FromUTF8("Copyright \u00a9 Kelvoro. All rights reserved."),
                           160, 31, 190, 10);
    auto* productInfo = text(launcher ? 1012 : 1214, "Product Information", 160, 52, 100, 11);
    auto* editionLabel = text(launcher ? 1014 : 1154, "Edition", 160, 68, 65, 9);
    m_edition = text(launcher ? 1017 : 1157, "", 266, 68, 140, 9);
    auto* versionLabel = text(launcher ? 1015 : 1155, "Version", 160, 82, 65, 9);
    m_version = text(launcher ? 1018 : 1158, "", 266, 82, 100, 9);
    auto* systemInfo = text(launcher ? 1013 : 1215, "System Information", 160, 117, 100, 11);
    auto* osLabel = text(launcher ? 1021 : 1160, launcher ? "O. S." : "O.S.", 160, 133, 50, 9);
    m_osName = text(launcher ? 1022 : 1163, "", 266, 133, 110, 9);
    auto* osVersionLabel = text(launcher ? 1020 : 1161, "Version", 160, 147, 50, 9);
    m_osVersion = text(launcher ? 1023 : 1164, "", 266, 147, 100, 9);
    m_link = text(launcher ? 1024 : 1180, "Contact Support", 160, 173, 75, 9);
    wxRect r = DluRect(160, 191, 87, 15);
    // The ids depend on the form: 1 is the licence button in the launcher but the Close button in
    // the other form, so an id alone does not identify a button.
    m_licence = new MyMFCButton(this, launcher ? 1 : 1149, "View User License", r.GetPosition(),
                                r.GetSize());
    r = DluRect(275, 191, 58, 15);
    m_close = new MyMFCButton(this, launcher ? 1005 : 1, "Close", r.GetPosition(), r.GetSize());

    // System information.
    struct utsname names {};
    // If uname fails, the empty release text is shown as "0. 0.0".
    m_osVersion->SetLabel(": " + OsVersion(uname(&names) == 0 ? names.release : ""));
    m_osName->SetLabel(": " + OsName(m_services.osRelease));

    // Product information, read only.
    using platform::Hive;
    using platform::Settings;
    const std::string key = SettingsKey();
    // Passed as the fallback for a value that is not there, so that an absent value can be told
    // from one stored as empty.
    const std::string missing = "\x01";
    const std::string version = Settings::ReadString(Hive::LocalMachine, key, "Version", missing);
    // Without an installed version the program's own build version is shown.
    m_version->SetLabel(": " +
                        Utf8(version != missing && !version.empty() ? version : QUANDREL_VERSION));
    // The edition has no fallback text: without a ProductType the label stays blank.
    const std::string type = Settings::ReadString(Hive::LocalMachine, key, "ProductType", missing);
    m_edition->SetLabel(EditionText(type, type != missing));

    m_headingFont =
        wxFont(wxFontInfo(12).FaceName(launcher ? "Segoe UI" : "Lucida Sans Unicode").Bold());
    for (wxStaticText* t : {product, productInfo, systemInfo}) t->SetFont(m_headingFont);
    const wxFont& appFont = theme::Look().m_fontApp;
    // Without a usable application font these controls keep the font they were created with.
    if (appFont.IsOk()) {
        for (wxWindow* w : std::initializer_list<wxWindow*>{editionLabel, versionLabel, m_edition,
                                                            m_version, osVersionLabel, osLabel,
                                                            m_osVersion, m_osName, copyright})
            w->SetFont(appFont);
    }
    // A copy of the dialog's font is underlined, so the dialog's own font is unchanged.
    wxFont linkFont = GetFont();
    linkFont.SetUnderlined(true);
    m_link->SetFont(linkFont);
    m_link->SetForegroundColour(theme::kLink);
    m_link->SetCursor(wxCursor(wxCURSOR_HAND));
    // This must follow the SetLabel and SetFont calls, since the width needed depends on both.
    for (wxWindow* w :
         std::initializer_list<wxWindow*>{product, copyright, productInfo, systemInfo, m_edition,
                                          m_version, m_osName, m_osVersion, m_link})
        theme::GrowToFit(w);
    ApplyButtonLook(m_licence, false);
    ApplyButtonLook(m_close, false);
    SetDefaultButton(m_close);
    FinishControls();

    // The link is a static text, which has no click event of its own, so the release of the left
    // mouse button stands for the click.
    m_link->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OnSupport(); });
    m_licence->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnLicence(); });
    m_close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
}

void CAboutDlg::OnSupport() {
    const wxString link = Utf8(
        platform::Settings::ReadString(platform::Hive::LocalMachine, SettingsKey(), "SupLink"));
    // The link counts as visited from the first click, whether or not an address is then opened.
    m_visited = true;
    m_link->SetForegroundColour(theme::kLinkVisited);
    m_link->Refresh();
    // Only a web address is handed on: the value is a setting, not a command.
    const bool web = link.StartsWith("https://") || link.StartsWith("http://");
    if (web && m_services.openUrl) m_services.openUrl(link);
}

void CAboutDlg::OnLicence() {
    const std::string folder =
        platform::Settings::ReadString(platform::Hive::LocalMachine, SettingsKey(), "Path");
    // The two forms name the document in different letter case, which matters on a case-sensitive
    // file system.
    const fs::path document =
        fs::path(folder) / (m_form == Form::kLauncher ? "Eula.PDF" : "eula.pdf");
    // With an error code, is_regular_file reports a path it cannot examine as false instead of
    // throwing out of the event handler.
    std::error_code ec;
    // Only a document inside an absolute install folder is opened: an empty
    // or relative folder would name a file anyone could put there.
    if (folder.empty() || !fs::path(folder).is_absolute() || !fs::is_regular_file(document, ec)) {
        if (m_services.showMessage)
            m_services.showMessage(this, "\n\nThe licence document is not installed.");
        return;
    }
    // The message appears only when an opener was supplied and reported failure; with no opener
    // nothing is tried.
    if (m_services.openFile && !m_services.openFile(document) && m_services.showMessage)
        m_services.showMessage(this, "\n\nThe licence document could not be opened.");
}
