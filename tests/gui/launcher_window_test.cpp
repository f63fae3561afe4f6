// The launcher's window, its picture buttons, its error box and the start of
// a tool, driven in this process with real pointer and key input. What the
// window would start or open outside is recorded instead; the program itself
// is started in launcher_process_test.cpp.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <thread>

#include <wx/dcmemory.h>
#include <wx/display.h>

#include "dialogs/about_dialog.h"
#include "dialogs/theme.h"
#include "dialogs_test_util.h"
#include "gui_harness.h"
#include "launcher/launcher_look.h"
#include "launcher/launcher_message.h"
#include "launcher/tool_start.h"
#include "launcher/vantisco_dlg.h"
#include "platform/settings.h"

#include <wx/uiaction.h>

namespace {

namespace fs = std::filesystem;
using dialogs_test::Dev;
using dialogs_test::ScopedDpi;
using dialogs_test::ScratchFolder;
using gui_test::Capture;
using gui_test::PixelIs;
using gui_test::PumpUntil;
using namespace vantisco;

const ::testing::Environment* const kLook =
    ::testing::AddGlobalTestEnvironment(new dialogs_test::LookEnvironment);

// What the window asked for, and the answers it gets.
struct Recorder {
    std::vector<Tool> started;
    std::string folderSeen;
    bool startSucceeds = true;
    std::vector<std::string> urls;
    int abouts = 0;
    std::vector<wxString> errors;

    LauncherServices Services() {
        LauncherServices s;
        s.toolkitFolder = [] { return std::string("/opt/toolkit"); };
        s.startTool = [this](Tool tool, const std::string& folder) {
            started.push_back(tool);
            folderSeen = folder;
            StartResult r;
            r.started = startSucceeds;
            if (!startSucceeds) r.message = "Brevask is not installed in /opt/toolkit.";
            return r;
        };
        s.openUrl = [this](const std::string& url) {
            urls.push_back(url);
            return true;
        };
        s.showAbout = [this](wxWindow*) { ++abouts; };
        s.showError = [this](wxWindow*, const wxString& message) { errors.push_back(message); };
        return s;
    }
};

wxSize DevSize(wxWindow* w) {
    return wxSize(Dev(w->GetSize().x), Dev(w->GetSize().y));
}

// Whether the window at the measured DPI fits on the screen: at 192 DPI the
// largest pictures (1748 x 1120) do not fit this test's 1280 x 1024 screen.
bool FitsTheScreen() {
    const wxSize banner = BannerPixels(LauncherBand(theme::Look().m_fDpiX));
    const wxRect screen = wxDisplay(0u).GetGeometry();
    return Dev(screen.width) >= banner.x && Dev(screen.height) >= banner.y;
}

// The window shown (not modally) for probing, at the screen's own DPI; where
// it would not fit on the screen, with the pictures of 96 DPI (the scale of
// the display still applies).
struct ShownLauncher {
    Recorder recorder;
    std::optional<ScopedDpi> dpi;
    std::unique_ptr<CVantiscoDlg> dialog;
    ShownLauncher() {
        if (!FitsTheScreen()) dpi.emplace(96);
        // The pointer starts off the window, which opens centred on the screen.
        wxUIActionSimulator().MouseMove(0, 0);
        gui_test::Pump();
        dialog = std::make_unique<CVantiscoDlg>(recorder.Services());
        dialog->Show();
        EXPECT_TRUE(gui_test::WaitShown(dialog.get()));
    }
    ~ShownLauncher() {
        dialog->Destroy();
        dialog.release();
        gui_test::Pump();
    }
};

// The window as the screen's DPI draws it, for a person to look at: what the
// screen shows of it, and its pictures put together off the screen.
TEST(LauncherLook, ScreenshotAtTheScreensDpi) {
    Recorder recorder;
    CVantiscoDlg dialog(recorder.Services());
    dialog.Show();
    ASSERT_TRUE(gui_test::WaitShown(&dialog));
    gui_test::SaveScreenshot(Capture(&dialog), "launcher-screen");
    const int band = dialog.Band();
    wxBitmap whole(BannerPixels(band), 24);
    {
        wxMemoryDC dc(whole);
        wxBitmap banner = dialog.BannerPicture();
        banner.SetScaleFactor(1);
        dc.DrawBitmap(banner, 0, 0);
        for (int id : {kConverterTile, kRepairTile, kAnalyzerTile, kCloseButton, kAboutButton,
                       kHelpButton}) {
            wxBitmap picture = DrawButtonPicture(id, band, id == kAnalyzerTile);
            picture.SetScaleFactor(1);
            dc.DrawBitmap(picture, ControlPixels(id, band));
        }
    }
    gui_test::SaveScreenshot(whole.ConvertToImage(), "launcher-pictures");
    dialog.Hide();
}

TEST(LauncherLook, PictureSizesAndFontFollowTheDpiBand) {
    struct Case {
        double dpi;
        int band;
        wxSize banner, tile;
        int close, round, font;
    } cases[] = {
        // At 90 DPI or less the pictures of band 1 still show; no font is made.
        {72, 1, {999, 640}, {281, 344}, 12, 32, 0},
        {96, 1, {999, 640}, {281, 344}, 12, 32, 14},
        {110, 1, {999, 640}, {281, 344}, 12, 32, 14},
        {111, 2, {1248, 800}, {340, 416}, 15, 40, 16},
        {120, 2, {1248, 800}, {340, 416}, 15, 40, 16},
        {132, 3, {1498, 960}, {421, 515}, 18, 48, 20},
        {144, 3, {1498, 960}, {421, 515}, 18, 48, 20},
        {157, 4, {1748, 1120}, {491, 601}, 21, 56, 24},
        {168, 4, {1748, 1120}, {491, 601}, 21, 56, 24},
        {192, 4, {1748, 1120}, {491, 601}, 21, 56, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        ScopedDpi dpi(c.dpi);
        EXPECT_EQ(LauncherBand(c.dpi), c.band);
        EXPECT_EQ(theme::AppFontHeight(c.dpi), c.font);
        EXPECT_EQ(theme::Look().m_fontApp.IsOk(), c.font != 0);
        // The window and its buttons take the sizes of their pictures (on a
        // scaled display to the nearest whole window unit).
        Recorder recorder;
        CVantiscoDlg dialog(recorder.Services());
        EXPECT_EQ(dialog.Band(), c.band);
        EXPECT_EQ(dialog.BannerPicture().GetSize(), c.banner);
        EXPECT_NEAR(Dev(dialog.GetClientSize().x), c.banner.x, 1);
        EXPECT_NEAR(Dev(dialog.GetClientSize().y), c.banner.y, 1);
        const struct {
            int id;
            wxSize size;
        } buttons[] = {{kConverterTile, c.tile},
                       {kRepairTile, c.tile},
                       {kAnalyzerTile, c.tile},
                       {kCloseButton, {c.close, c.close}},
                       {kAboutButton, {c.round, c.round}},
                       {kHelpButton, {c.round, c.round}}};
        for (const auto& b : buttons) {
            EXPECT_EQ(dialog.Button(b.id)->PicturePixels(), b.size) << b.id;
            EXPECT_NEAR(DevSize(dialog.Button(b.id)).x, b.size.x, 1) << b.id;
            EXPECT_NEAR(DevSize(dialog.Button(b.id)).y, b.size.y, 1) << b.id;
        }
        // Every button lies inside the banner.
        for (int id : {kConverterTile, kRepairTile, kAnalyzerTile, kCloseButton, kAboutButton,
                       kHelpButton}) {
            const wxRect r(ControlPixels(id, c.band), ButtonPixels(id, c.band));
            EXPECT_TRUE(wxRect(c.banner).Contains(r)) << id;
        }
    }
}

TEST(LauncherWindow, HoverSwapsThePictureAndAPressKeepsIt) {
    ShownLauncher shown;
    CVantiscoDlg& dialog = *shown.dialog;
    gui_test::SaveScreenshot(Capture(&dialog), "launcher");
    CiPhoneButton* tile = dialog.Button(kAnalyzerTile);
    const wxRect tileRect = dialogs_test::DevRectIn(&dialog, tile);
    // A point of the tile's ground, clear of its frame, icon and texts.
    const wxPoint ground(tileRect.x + tileRect.width / 10, tileRect.y + tileRect.height * 9 / 10);
    EXPECT_TRUE(PixelIs(Capture(&dialog), ground.x, ground.y, *wxWHITE));

    gui_test::MoveTo(tile);
    ASSERT_TRUE(PumpUntil([&] { return tile->ShowsHover(); }));
    wxImage shot = Capture(&dialog);
    EXPECT_TRUE(PixelIs(shot, ground.x, ground.y, wxColour(28, 28, 30)));
    gui_test::SaveScreenshot(shot, "launcher-hover");

    // Moving within the tile does not load the picture again; a press does,
    // and shows the hover picture, not one of its own.
    const int loads = tile->PictureLoads();
    gui_test::MoveTo(tile, wxPoint(10, 10));
    gui_test::MoveTo(tile, wxPoint(20, 30));
    EXPECT_EQ(tile->PictureLoads(), loads);
    wxUIActionSimulator sim;
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return tile->PictureLoads() > loads; }));
    EXPECT_TRUE(PixelIs(Capture(&dialog), ground.x, ground.y, wxColour(28, 28, 30)));

    // Released away from the tile: no start, and the normal picture again.
    gui_test::MoveTo(&dialog, wxPoint(5, 5));
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] { return !tile->ShowsHover(); }));
    EXPECT_TRUE(shown.recorder.started.empty());
    EXPECT_TRUE(PixelIs(Capture(&dialog), ground.x, ground.y, *wxWHITE));

    // Leaving after a plain hover also brings the normal picture back.
    CiPhoneButton* help = dialog.Button(kHelpButton);
    gui_test::MoveTo(help);
    ASSERT_TRUE(PumpUntil([&] { return help->ShowsHover(); }));
    gui_test::MoveTo(&dialog, wxPoint(5, 5));
    EXPECT_TRUE(PumpUntil([&] { return !help->ShowsHover() && !help->IsTracking(); }));
}

TEST(LauncherWindow, TilesStartTheirToolsAndTheWindowClosesOnlyAfterAStart) {
    struct Case {
        int tile;
        Tool tool;
        bool succeeds;
    } cases[] = {
        {kRepairTile, Tool::kRepair, true},
        {kAnalyzerTile, Tool::kAnalyzer, true},
        {kConverterTile, Tool::kConverter, true},
        {kConverterTile, Tool::kConverter, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tile);
        std::optional<ScopedDpi> dpi;
        if (!FitsTheScreen()) dpi.emplace(96);
        Recorder recorder;
        recorder.startSucceeds = c.succeeds;
        CVantiscoDlg dialog(recorder.Services());
        bool stillOpen = false;
        const int result = gui_test::RunModal(dialog, [&](wxDialog&) {
            gui_test::Click(dialog.Button(c.tile));
            if (!c.succeeds) {
                stillOpen = dialog.IsShown();
                gui_test::Click(dialog.Button(kCloseButton));
            }
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(recorder.started, std::vector<Tool>{c.tool});
        EXPECT_EQ(recorder.folderSeen, "/opt/toolkit");
        EXPECT_EQ(recorder.errors.size(), c.succeeds ? 0u : 1u);
        if (!c.succeeds) {
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(recorder.errors.front(), "Brevask is not installed in /opt/toolkit.");
        }
    }
}

TEST(LauncherWindow, KeysDoNothingAndHelpAboutLeaveTheWindowOpen) {
    ShownLauncher shown;
    CVantiscoDlg& dialog = *shown.dialog;
    Recorder& recorder = shown.recorder;
    // Keys go to the window under the pointer here (there is no window
    // manager to give the focus): the pointer rests on the banner.
    gui_test::MoveTo(&dialog, wxPoint(5, 5));
    dialog.Button(kAnalyzerTile)->SetFocus();
    gui_test::Pump();
    for (int key : {WXK_RETURN, WXK_ESCAPE, WXK_SPACE}) gui_test::PressKey(key);
    EXPECT_TRUE(recorder.started.empty());
    EXPECT_TRUE(dialog.IsShown());
    // The keys did reach the window: Tab still moves on to the next tile.
    gui_test::PressKey(WXK_TAB);
    EXPECT_EQ(wxWindow::FindFocus(), dialog.Button(kConverterTile));

    gui_test::Click(dialog.Button(kHelpButton));
    EXPECT_EQ(recorder.urls, std::vector<std::string>{HelpAddress()});
    EXPECT_TRUE(std::string(HelpAddress()).rfind("https://", 0) == 0);
    gui_test::Click(dialog.Button(kAboutButton));
    EXPECT_EQ(recorder.abouts, 1);
    EXPECT_TRUE(dialog.IsShown());

    // The hand over the tiles only; tips on the small buttons only.
    for (int id : {kConverterTile, kRepairTile, kAnalyzerTile}) {
        EXPECT_TRUE(dialog.Button(id)->GetCursor().IsOk()) << id;
        EXPECT_EQ(dialog.Button(id)->GetToolTipText(), "") << id;
    }
    EXPECT_FALSE(dialog.Button(kCloseButton)->GetCursor().IsOk());
    EXPECT_EQ(dialog.Button(kAboutButton)->GetToolTipText(), "About");
    EXPECT_EQ(dialog.Button(kHelpButton)->GetToolTipText(), "Help");
    EXPECT_EQ(dialog.Button(kCloseButton)->GetToolTipText(), "Close");
    EXPECT_EQ(dialog.GetTitle(), "Harrowin");

    gui_test::Click(dialog.Button(kCloseButton));
    EXPECT_FALSE(dialog.IsShown());
}

TEST(LauncherWindow, TheAboutBoxIgnoresEnterEscAndSpace) {
    ScratchFolder scratch;
    const fs::path ini = scratch.Write("machine.ini", "");
    platform::Settings::SetMachineIniPath(ini);
    // The launcher's own About box, as the program shows it.
    LauncherServices services = LauncherServices::System();
    bool closedByKeys = false;
    gui_test::DriveNextModal<CAboutDlg>([&](CAboutDlg& about) {
        gui_test::MoveTo(&about, wxPoint(5, 5));
        about.CloseButton()->SetFocus();
        gui_test::Pump();
        for (int key : {WXK_RETURN, WXK_ESCAPE, WXK_SPACE}) gui_test::PressKey(key);
        closedByKeys = !about.IsShown();
        gui_test::SaveScreenshot(Capture(&about), "launcher-about");
        gui_test::Click(about.CloseButton());
    });
    services.showAbout(nullptr);
    EXPECT_FALSE(closedByKeys);
    platform::Settings::SetMachineIniPath({});
}

TEST(LauncherMessage, ErrorPictureAndCaptionRowFollowTheDpi) {
    struct Case {
        double dpi;
        int picture;
        int titleRow;
    } cases[] = {{96, 67, 8}, {120, 67, 14}, {140, 83, 14}, {144, 100, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        ScopedDpi dpi(c.dpi);
        CMessage box(nullptr, kErrorMessage,
                     "Another instance of this application is already running.");
        EXPECT_EQ(box.GetTitle(), "Error");
        EXPECT_EQ(box.Picture()->PicturePixels(), wxSize(c.picture, c.picture));
        EXPECT_EQ(Dev(box.TitlePosition().y), c.titleRow);
    }
}

TEST(LauncherMessage, EnterPressesOkAndEscCancels) {
    struct Case {
        int key;
        int result;
    } cases[] = {{WXK_RETURN, kMessageOk}, {WXK_ESCAPE, wxID_CANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CMessage box(nullptr, kErrorMessage, "Brevask is not installed in /opt/toolkit.");
        const int result = gui_test::RunModal(box, [&](wxDialog&) {
            gui_test::MoveTo(&box, wxPoint(5, 5));
            if (c.key == WXK_RETURN) {
                const wxImage shot = Capture(&box);
                gui_test::SaveScreenshot(shot, "launcher-error");
                // The band, the red sign and the grey rule are painted.
                EXPECT_TRUE(PixelIs(shot, shot.GetWidth() / 2, Dev(5), theme::kBand));
                EXPECT_TRUE(gui_test::AnyPixelIs(shot, dialogs_test::DevRectIn(&box, box.Picture()),
                                                 theme::kErrorSign, 8));
                const wxRect rule = dialogs_test::DevRectIn(&box, box.FindWindow(1068));
                EXPECT_TRUE(
                    PixelIs(shot, rule.x + rule.width / 2, rule.y, wxColour(186, 186, 186)));
            }
            gui_test::PressKey(c.key);
        });
        EXPECT_EQ(result, c.result);
    }
}

// The start itself, on real files: only an executable file in an absolute
// folder starts, and every refusal says why.
TEST(ToolStart, StartsOnlyAnExecutableToolFromAnAbsoluteFolder) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    const fs::path marker = folder / "marker";
    auto executable = [&](const std::string& name, const std::string& text) {
        const fs::path file = scratch.Write(name, text);
        ::chmod(file.c_str(), 0755);
        return file;
    };
    executable("quandreltk", "#!/bin/sh\necho \"$0\" \"$#\" > '" + marker.string() + "'\n");
    scratch.Write("dunmoretk", "#!/bin/sh\nexit 0\n");  // not executable
    fs::create_directories(folder / "brevask");         // a folder, not a program
    executable("sub/brevask", "neither a program nor a script\n");

    struct Case {
        const char* name;
        Tool tool;
        std::string folder;
        bool started;
        std::string message;  // a part of the message
    } cases[] = {
        {"starts", Tool::kAnalyzer, folder.string(), true, ""},
        {"empty folder", Tool::kAnalyzer, "", false, "installation folder is not set"},
        {"relative folder", Tool::kAnalyzer, "toolkit", false, "is not an absolute path"},
        {"missing", Tool::kAnalyzer, (folder / "none").string(), false,
         "Quandrel is not installed in"},
        {"a folder", Tool::kConverter, folder.string(), false, "Brevask is not installed in"},
        {"not executable", Tool::kRepair, folder.string(), false,
         "not a program this user may start"},
        {"exec fails", Tool::kConverter, (folder / "sub").string(), false,
         "Brevask could not be started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartResult result = StartTool(c.tool, c.folder);
        EXPECT_EQ(result.started, c.started);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
    // The started tool ran from its open file (a script reads itself from
    // descriptor 3) with no argument.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    std::ifstream in(marker);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "/dev/fd/3 0");
}

// A tool starts only from a folder and a file that no one but their owner
// (this user or root) can change, wherever the folder's path leads; what is
// checked is what runs, even when the file or the folder is swapped between
// the check and the start.
TEST(ToolStart, StartsOnlyFromAFolderAndFileThatOnlyTheirOwnerCanChange) {
    ScratchFolder scratch;
    const fs::path root = scratch.path();
    const fs::path planted = root / "planted";
    auto tool = [&](const fs::path& folder, const std::string& marker) {
        fs::create_directories(folder);
        const fs::path file = folder / "quandreltk";
        std::ofstream(file) << "#!/bin/sh\necho ran > '" << (root / marker).string() << "'\n";
        ::chmod(file.c_str(), 0755);
        return file;
    };
    const fs::path good = root / "good";
    tool(good, "good-ran");
    const fs::path open = root / "open";  // like /tmp: anyone may plant files
    tool(open, "planted");
    ::chmod(open.c_str(), 01777);
    const fs::path group = root / "group";
    tool(group, "planted");
    ::chmod(group.c_str(), 0775);
    const fs::path foreign = root / "foreign";
    const fs::path foreignTool = tool(foreign, "planted");
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(foreignTool.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const fs::path writable = root / "writable";
    const fs::path writableTool = tool(writable, "planted");
    ::chmod(writableTool.c_str(), 0757);
    const fs::path foreignFolder = root / "foreign-folder";
    tool(foreignFolder, "planted");
    ASSERT_EQ(::chown(foreignFolder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::create_directory_symlink(open, root / "link-to-open");
    fs::create_directory_symlink(good, root / "link-to-good");

    struct Case {
        const char* name;
        std::string folder;
        std::string message;  // empty: it starts
    } cases[] = {
        {"folder of mode 1777", open.string(), "can be changed by other users than its owner"},
        {"group-writable folder", group.string(), "can be changed by other users than its owner"},
        {"folder of another user", foreignFolder.string(), "belongs to another user"},
        {"through a link", (root / "link-to-open").string(), "can be changed by other users"},
        {"through ..", (good / ".." / "open").string(), "can be changed by other users"},
        {"trailing /", open.string() + "/", "can be changed by other users"},
        {"tool of another user", foreign.string(), "belongs to another user, so it is not started"},
        {"tool writable by others", writable.string(),
         "can be changed by other users than its owner, so it"},
        {"a sound folder through a link", (root / "link-to-good").string() + "/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartResult result = StartTool(Tool::kAnalyzer, c.folder);
        EXPECT_EQ(result.started, c.message.empty()) << result.message;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(root / "good-ran"); }));
    EXPECT_FALSE(fs::exists(planted));

    // Swaps between the check and the start: the tool replaced by a planted
    // one, then the whole folder replaced by a link to an open one.
    fs::remove(root / "good-ran");
    auto swapFile = [&](const fs::path& program) {
        fs::rename(program, root / "moved-away");
        tool(program.parent_path(), "planted");
    };
    auto swapFolder = [&](const fs::path& program) {
        fs::rename(program.parent_path(), root / "good-moved");
        fs::create_directory_symlink(open, program.parent_path());
    };
    for (const CheckedHook& swap : {CheckedHook(swapFile), CheckedHook(swapFolder)}) {
        fs::remove(root / "good-ran");
        const StartResult result = StartTool(Tool::kAnalyzer, good.string(), swap);
        EXPECT_TRUE(result.started) << result.message;
        ASSERT_TRUE(PumpUntil([&] { return fs::exists(root / "good-ran"); }));
        // The planted tool would have written its marker by now too.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(fs::exists(planted));
        if (fs::exists(root / "moved-away")) {
            fs::remove(good / "quandreltk");
            fs::rename(root / "moved-away", good / "quandreltk");
        }
    }
}

}  // namespace
