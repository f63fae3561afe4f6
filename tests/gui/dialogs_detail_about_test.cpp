// The query detail dialog and the About dialog.
#include <filesystem>

#include <wx/clipbrd.h>

#include "dialogs/about_dialog.h"
#include "dialogs/query_details.h"
#include "dialogs_test_util.h"
#include "gui_harness.h"
#include "platform/settings.h"

using namespace gui_test;
using dialogs_test::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// Both dialogs are run modally and driven through real clicks and key presses: the callback given
// to RunModal checks and operates the open dialog, and the value it returns is the modal result.
// Query details are fed through public members set before the run. The About dialog gets its
// outside actions as callbacks that record into vectors, so a test can see what would have been
// opened or shown. Its settings come from a scratch ini file whose path is static state, set
// before a dialog is constructed and cleared at the end.
const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

}  // namespace

// The labels by the list the row came from; the members keep the labelled
// texts; OK, Enter and Esc close; Ctrl+C is not offered.
TEST(QueryDetailsTest, LabelsByModeAndKeys) {
    // Every case gets the same member values, so the differences come from the mode alone: kRedo
    // shows no time although 12:00 is set, kOtherTransactions blanks the table label, and kNone
    // leaves all three labels without values.
    struct Case {
        CQueryDetails::Mode mode;
        const char* type;
        const char* time;
        const char* table;
    } const cases[] = {
        {CQueryDetails::Mode::kRedo, "Transaction Type : Insert",
         "Transaction Time  :", "Transaction Table : t1"},
        {CQueryDetails::Mode::kBinary, "Transaction Type : Insert", "Transaction Time : 12:00",
         "Transaction Table : t1"},
        {CQueryDetails::Mode::kOtherTransactions, "Transaction Type : Insert",
         "Transaction Time : 12:00", ""},
        {CQueryDetails::Mode::kNone,
         "Transaction Type :", "Transaction Time  :", "Table Name          :"},
    };
    int key = 0;
    // Paired with the cases by position, so a new case needs an entry here too. 0 means a click on
    // OK: kRedo and kNone are clicked, kBinary gets Enter and kOtherTransactions gets Esc.
    const int keys[] = {0, WXK_RETURN, WXK_ESCAPE, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        CQueryDetails dialog(nullptr);
        dialog.m_mode = c.mode;
        dialog.m_strType = "Insert";
        dialog.m_strTime = "12:00";
        dialog.m_strName = "T1";
        dialog.m_strTable = "t1";
        dialog.m_strQuery = "INSERT INTO t1 VALUES (1)";
        const int pressed = keys[key++];
        const int result = RunModal(dialog, [&](wxDialog&) {
            EXPECT_EQ(dialog.TypeLabel()->GetLabel(), c.type);
            EXPECT_EQ(dialog.TimeLabel()->GetLabel(), c.time);
            EXPECT_EQ(dialog.TableLabel()->GetLabel(), c.table);
            EXPECT_EQ(dialog.QueryPane()->GetValue(), "INSERT INTO t1 VALUES (1)");
            if (c.mode == CQueryDetails::Mode::kBinary) {
                SaveScreenshot(Capture(&dialog), "query_detail");
                // Ctrl+C on a selection copies nothing.
                wxTheClipboard->Open();
                // The clipboard takes ownership of the data object, so it is not deleted here. The
                // known text makes an unwanted copy visible.
                wxTheClipboard->SetData(new wxTextDataObject("before"));
                wxTheClipboard->Close();
                dialog.QueryPane()->SetFocus();
                // Selects "INSERT", so a copy that worked would replace "before".
                dialog.QueryPane()->SetSelection(0, 6);
                PressKey('C', wxMOD_CONTROL);
                wxTextDataObject data;
                wxTheClipboard->Open();
                wxTheClipboard->GetData(data);
                wxTheClipboard->Close();
                EXPECT_EQ(data.GetText(), "before");
            }
            if (pressed) {
                PressKey(pressed);
            } else {
                Click(dialog.OkButton());
            }
        });
        EXPECT_EQ(result, pressed == WXK_ESCAPE ? wxID_CANCEL : wxID_OK);
        // The run writes the labelled text back into the member, for example "Insert" becomes
        // "Transaction Type : Insert"; kNone leaves the raw value alone.
        EXPECT_EQ(dialog.m_strType, c.mode == CQueryDetails::Mode::kNone ? "Insert" : c.type);
    }
}

// The About dialog reads its settings without writing them, opens the
// support link only as a web address, and the licence only from an absolute
// install folder.
TEST(AboutDialogTest, SettingsLinkAndLicence) {
    ScratchFolder scratch;
    const fs::path install = scratch.path() / "install";
    scratch.Write("install/eula.pdf", "%PDF-1.4");
    const fs::path ini =
        scratch.Write("machine.ini",
                      "[SOFTWARE\\WOW6432Node\\Kelvoro\\Quandrel]\n"
                      "Version=2.3.0.4\nProductType=2\nSupLink=https://support.example/\nPath=" +
                          install.string() +
                          "\n[SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco]\n"
                          "ProductType=Trial\nSupLink=javascript:alert(1)\nPath=relative\n");
    const fs::path osRelease = scratch.Write("os-release",
                                             "NAME=\"Debian GNU/Linux\"\n"
                                             "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    // Has to come before the dialogs are constructed, since their labels are checked straight
    // after construction, before any modal run.
    platform::Settings::SetMachineIniPath(ini);
    // Shared by both blocks below and not cleared between them, so the second block's counts
    // include what the first one recorded.
    std::vector<wxString> urls, messages;
    std::vector<fs::path> files;
    CAboutDlg::Services services;
    services.openUrl = [&](const wxString& url) {
        urls.push_back(url);
        return true;
    };
    services.openFile = [&](const fs::path& file) {
        files.push_back(file);
        return true;
    };
    services.showMessage = [&](wxWindow*, const wxString& text) { messages.push_back(text); };
    services.osRelease = osRelease;

    {
        CAboutDlg about(nullptr, CAboutDlg::Form::kQuandrel, false, services);
        EXPECT_EQ(about.VersionText()->GetLabel(), ": 2.3.0.4");
        // The stored product type counts from one: 2 selects kEditionNames[1]. Free text is shown
        // as it is, without the ": " prefix.
        EXPECT_EQ(about.EditionText()->GetLabel(), wxString(": ") + CAboutDlg::kEditionNames[1]);
        EXPECT_EQ(about.OsNameText()->GetLabel(), ": Debian GNU/Linux 12 (bookworm)");
        const int result = RunModal(about, [&](wxDialog&) {
            SaveScreenshot(Capture(&about), "about");
            Click(about.SupportLink());
            EXPECT_TRUE(about.LinkVisited());
            const wxImage shot = Capture(&about);
            EXPECT_TRUE(AnyPixelIs(shot, dialogs_test::DevRectIn(&about, about.SupportLink()),
                                   theme::kLinkVisited));
            Click(about.LicenceButton());
            PressKey(WXK_RETURN);  // Close is the default button
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(urls, std::vector<wxString>{"https://support.example/"});
        EXPECT_EQ(files, std::vector<fs::path>{install / "eula.pdf"});
        EXPECT_TRUE(messages.empty());
    }
    {
        // The toolkit's key: a free-text edition, a link that is no web
        // address (opens nothing), a relative install folder (no document).
        CAboutDlg about(nullptr, CAboutDlg::Form::kQuandrel, true, services);
        EXPECT_EQ(about.EditionText()->GetLabel(), "Trial");
        // No installed version: the build's own.
        EXPECT_EQ(about.VersionText()->GetLabel(), ": " QUANDREL_VERSION);
        RunModal(about, [&](wxDialog&) {
            Click(about.SupportLink());
            Click(about.LicenceButton());
            Click(about.CloseButton());
        });
        // Still the one entry from the first block: neither the javascript: link nor the relative
        // folder reached its callback.
        EXPECT_EQ(urls.size(), 1u);
        EXPECT_EQ(files.size(), 1u);
        EXPECT_EQ(messages, std::vector<wxString>{"\n\nThe licence document is not installed."});
    }
    // The path outlives this test while the scratch folder is local to it, so it is reset for the
    // tests that follow.
    platform::Settings::SetMachineIniPath({});
}

TEST(AboutDialogTest, TextRulesAndSidePicture) {
    EXPECT_EQ(CAboutDlg::EditionText("1", true), wxString(": ") + CAboutDlg::kEditionNames[0]);
    EXPECT_EQ(CAboutDlg::EditionText("", false), "");
    EXPECT_EQ(CAboutDlg::OsVersion("6.1.0-28-amd64"), "6. 1.0");
    EXPECT_EQ(CAboutDlg::OsVersion("5.15.153.1-generic"), "5. 15.153");
    EXPECT_EQ(CAboutDlg::OsName("/nonexistent/os-release"), "Error");
    struct Case {
        double dpi;
        // The values sit on both sides of each switch: the picture grows at 110 and again at 144
        // DPI, so 109 still gives the smallest and 143 the middle size.
        wxSize size;
    } const cases[] = {{109, {211, 354}}, {110, {263, 441}}, {143, {263, 441}}, {144, {369, 619}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        // Declared before the dialog so that the DPI is in force while the dialog is constructed
        // and until it has been destroyed.
        dialogs_test::ScopedDpi dpi(c.dpi);
        CAboutDlg about(nullptr, CAboutDlg::Form::kLauncher, true);
        EXPECT_EQ(about.SidePicture()->PicturePixels(), c.size);
    }
}
