// Tab on every dialog: the focus walks the enabled, shown controls in the
// order they stand in the dialog and comes back round to the first, and
// never rests anywhere else.
#include <wx/radiobut.h>

#include <functional>
#include <memory>

#include "dialogs/about_dialog.h"
#include "dialogs/log_detail.h"
#include "dialogs/message_boxes.h"
#include "dialogs/query_details.h"
#include "dialogs/save_as_dialog.h"
#include "dialogs/select_data_folder.h"
#include "dialogs_test_util.h"
#include "engine/app_state.h"
#include "gui_harness.h"

using namespace gui_test;

namespace {

const auto* const kLook = ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

// The controls Tab should visit, in order. Of a radio group only the checked
// button takes the focus from the keyboard.
std::vector<wxWindow*> TabStops(wxDialog& dialog) {
    std::vector<wxWindow*> stops;
    for (wxWindow* child : dialog.GetChildren()) {
        if (!child->IsShown() || !child->IsEnabled() || !child->AcceptsFocusFromKeyboard())
            continue;
        if (auto* radio = dynamic_cast<wxRadioButton*>(child); radio && !radio->GetValue())
            continue;
        stops.push_back(child);
    }
    return stops;
}

// The control that holds the focus, or the child of the dialog it lies in
// (a date picker's entry).
wxWindow* FocusedChild(wxDialog& dialog) {
    wxWindow* focus = wxWindow::FindFocus();
    while (focus && focus->GetParent() != &dialog) focus = focus->GetParent();
    return focus;
}

}  // namespace

TEST(TabOrderTest, EveryDialogWalksItsControlsInOrder) {
    AppState app;
    app.foundFiles[kRedo] = {"/d/ib_logfile0"};
    app.foundFiles[kBinary] = {"/d/mysql-bin.000001"};
    app.kindFlags[kBinary] = 1;
    app.mysqlServiceFlag = 1;
    app.selections[kBinary] = {{"t1", "db"}};
    CAboutDlg::Services about;
    about.osRelease = "/nonexistent";
    const std::pair<const char*, std::function<wxDialog*()>> dialogs[] = {
        {"CMessage", [] { return new CMessage(nullptr, "x"); }},
        {"UserMessage", [] { return new UserMessage(nullptr, "Error", "x"); }},
        {"CStop", [] { return new CStop(nullptr, "Stop", "x"); }},
        {"CExitApp", [] { return new CExitApp(nullptr); }},
        {"CFileExist", [] { return new CFileExist(nullptr); }},
        {"AnotherInstance", [] { return new AnotherInstance(nullptr); }},
        {"CSelectFile", [&] { return new CSelectFile(nullptr, app, FilePickers{}, {}); }},
        {"CLogDetail", [&] { return new CLogDetail(nullptr, app, FilePickers{}); }},
        {"LogDetailVer8", [&] { return new LogDetailVer8(nullptr, app, FilePickers{}); }},
        {"CQueryDetails", [] { return new CQueryDetails(nullptr); }},
        {"CAboutDlg",
         [&] { return new CAboutDlg(nullptr, CAboutDlg::Form::kQuandrel, false, about); }},
        {"CSaveAsDlg", [&] { return new CSaveAsDlg(nullptr, app, FilePickers{}); }},
    };
    for (const auto& [name, make] : dialogs) {
        SCOPED_TRACE(name);
        std::unique_ptr<wxDialog> dialog(make());
        RunModal(*dialog, [&](wxDialog& d) {
            const std::vector<wxWindow*> stops = TabStops(d);
            ASSERT_FALSE(stops.empty());
            stops.front()->SetFocus();
            Pump();
            for (size_t i = 1; i <= stops.size(); ++i) {
                PressKey(WXK_TAB);
                wxWindow* expected = stops[i % stops.size()];
                EXPECT_EQ(FocusedChild(d), expected)
                    << "after " << i << " Tab(s), expected "
                    << expected->GetName().utf8_str().data() << ", got "
                    << (FocusedChild(d) ? FocusedChild(d)->GetName().utf8_str().data() : "nothing");
            }
            d.EndModal(wxID_CANCEL);
        });
    }
}
