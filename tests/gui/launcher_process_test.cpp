// The built launcher program, started as a user would on this test's display
// with settings and a home of its own, and driven through the X server: a
// tile click starts a stub tool (which writes its arguments to a marker file)
// and ends the launcher; a tool that cannot start shows the error box and the
// launcher stays; a second launcher shows the error box and ends, leaving the
// first one running. Every process started here is ended here, by its id.
#include <sys/stat.h>

#include "dialogs_test_util.h"
#include "gui_harness.h"
#include "launcher/launcher_look.h"

#include <wx/uiaction.h>

// After every header that has names X11 takes as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using dialogs_test::ScratchFolder;

struct TopWindow {
    Window window = 0;
    std::string title;
    wxPoint at;  // on the screen
};

// The mapped top-level windows of process `pid`.
std::vector<TopWindow> WindowsOf(Display* display, pid_t pid) {
    std::vector<TopWindow> out;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) != Success ||
            data == nullptr)
            continue;
        const bool ours =
            items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
        if (!ours) continue;
        TopWindow w;
        w.window = children[i];
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            w.title = name;
            XFree(name);
        }
        Window child = 0;
        XTranslateCoordinates(display, children[i], root, 0, 0, &w.at.x, &w.at.y, &child);
        out.push_back(w);
    }
    if (children) XFree(children);
    return out;
}

// A launcher process of this test, ended by its id when the test is done.
class LauncherProcess {
  public:
    LauncherProcess(const fs::path& home, const fs::path& machineIni, const fs::path& marker) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
                entry.rfind("QUANDREL_MACHINE_INI=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
        env.push_back("QUANDREL_MACHINE_INI=" + machineIni.string());
        env.push_back("VANTISCO_TEST_MARKER=" + marker.string());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = VANTISCO_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    }
    ~LauncherProcess() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &m_status, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    // True once the process has ended; its status is then ExitStatus().
    bool Ended() {
        if (!m_ended && m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
        return m_ended;
    }
    int ExitStatus() const { return m_status; }

  private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = -1;
};

// Waits (pumping this program's own loop) for a window of `pid` titled `title`.
bool WaitForWindow(Display* display, pid_t pid, const std::string& title, TopWindow* found,
                   std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const TopWindow& w : WindowsOf(display, pid)) {
            if (w.title == title) {
                if (found) *found = w;
                return true;
            }
        }
        gui_test::Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool WaitForEnd(LauncherProcess& process, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process.Ended()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void ClickAt(wxPoint screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    gui_test::Pump();
    sim.MouseClick();
    gui_test::Pump();
}

// The centre of a button of the launcher window `w` (band 1 at 96 DPI).
wxPoint ButtonCentre(const TopWindow& w, int id) {
    const wxPoint at = vantisco::ControlPixels(id, 1);
    const wxSize size = vantisco::ButtonPixels(id, 1);
    return w.at + at + wxPoint(size.x / 2, size.y / 2);
}

class LauncherProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (gui_test::ContentScale() != 1)
            GTEST_SKIP() << "the program's cases are the same at every scale; they run at scale 1";
        m_cwd = fs::current_path();
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
        m_toolkit = m_scratch.path() / "toolkit";
        fs::create_directories(m_toolkit);
        fs::create_directories(home());
        // The stub analyser writes its path and arguments to the marker file.
        const fs::path stub = m_scratch.Write(
            "toolkit/quandreltk",
            "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$VANTISCO_TEST_MARKER\"\n");
        ::chmod(stub.c_str(), 0755);
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_cwd.empty()) fs::current_path(m_cwd, ec);
        if (m_display) XCloseDisplay(m_display);
    }
    fs::path home() const { return m_scratch.path() / "home"; }
    fs::path marker() const { return m_scratch.path() / "marker"; }
    fs::path Settings(const std::string& path) const {
        return m_scratch.Write("machine.ini",
                               "[SOFTWARE\\WOW6432Node\\Kelvoro\\Vantisco]\nPath=" + path + "\n");
    }

    ScratchFolder m_scratch;
    fs::path m_toolkit;
    fs::path m_cwd;
    Display* m_display = nullptr;
};

TEST_F(LauncherProgram, ATileStartsItsToolOnlyFromAnInstalledToolkit) {
    struct Case {
        const char* name;
        std::string path;
        int tile;
        bool starts;
    } cases[] = {
        {"installed analyser", m_toolkit.string(), vantisco::kAnalyzerTile, true},
        {"converter not installed", m_toolkit.string(), vantisco::kConverterTile, false},
        {"empty Path", "", vantisco::kAnalyzerTile, false},
        {"relative Path", "toolkit", vantisco::kAnalyzerTile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(marker(), ec);
        // A relative Path must not be taken from the launcher's working folder.
        ASSERT_EQ(::chdir(m_scratch.path().c_str()), 0);
        LauncherProcess launcher(home(), Settings(c.path), marker());
        TopWindow window;
        ASSERT_TRUE(WaitForWindow(m_display, launcher.pid(), "Harrowin", &window));
        ClickAt(ButtonCentre(window, c.tile));
        if (c.starts) {
            ASSERT_TRUE(WaitForEnd(launcher));
            ASSERT_TRUE(WIFEXITED(launcher.ExitStatus()));
            EXPECT_EQ(WEXITSTATUS(launcher.ExitStatus()), 0);
            ASSERT_TRUE(gui_test::PumpUntil(
                [&] { return fs::exists(marker()) && fs::file_size(marker()) > 0; }));
            std::ifstream in(marker());
            std::stringstream text;
            text << in.rdbuf();
            // A script started from its open file reads itself from descriptor 3.
            EXPECT_EQ(text.str(), "/dev/fd/3\n");
        } else {
            EXPECT_TRUE(WaitForWindow(m_display, launcher.pid(), "Error", nullptr));
            EXPECT_FALSE(launcher.Ended());
            EXPECT_FALSE(fs::exists(marker()));
        }
    }
}

TEST_F(LauncherProgram, ASecondLauncherShowsTheErrorAndEndsLeavingTheFirst) {
    LauncherProcess first(home(), Settings(m_toolkit.string()), marker());
    TopWindow main;
    ASSERT_TRUE(WaitForWindow(m_display, first.pid(), "Harrowin", &main));
    LauncherProcess second(home(), Settings(m_toolkit.string()), marker());
    TopWindow error;
    ASSERT_TRUE(WaitForWindow(m_display, second.pid(), "Error", &error));
    EXPECT_TRUE(WindowsOf(m_display, second.pid()).size() == 1u)
        << "the second shows no window of its own";
    // OK, at its place in the box (dialog units 251, 74 below the band).
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(m_display, error.window, &attributes));
    ClickAt(error.at + wxPoint(attributes.width - 40, attributes.height - 20));
    ASSERT_TRUE(WaitForEnd(second));
    EXPECT_TRUE(WIFEXITED(second.ExitStatus()));
    EXPECT_FALSE(first.Ended());
    EXPECT_TRUE(
        WaitForWindow(m_display, first.pid(), "Harrowin", nullptr, std::chrono::seconds(1)));

    // The window manager's close (Alt+F4, the task bar) ends the first one.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = main.window;
    close.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, main.window, False, NoEventMask, &close);
    XFlush(m_display);
    ASSERT_TRUE(WaitForEnd(first));
    ASSERT_TRUE(WIFEXITED(first.ExitStatus()));
    EXPECT_EQ(WEXITSTATUS(first.ExitStatus()), 0);
}

}  // namespace
