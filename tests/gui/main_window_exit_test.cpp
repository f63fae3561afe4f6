// The built program, started as a user would on this test's virtual display
// with a home of its own, is closed through its windows' close buttons and
// must end with status 0, leaving its settings and other work folders alone.
#include "main_window_fixture.h"

// After every header that has names X11 takes as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The viewable top-level windows of process `pid`, and which of them are
// dialogs (they name the window they belong to).
struct TopWindows {
    std::vector<Window> dialogs, frames;
};

TopWindows WindowsOf(Display* display, pid_t pid) {
    TopWindows out;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) != Success || data == nullptr)
            continue;
        const bool ours = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
        XFree(data);
        if (!ours) continue;
        Window owner = 0;
        (XGetTransientForHint(display, children[i], &owner) ? out.dialogs : out.frames).push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

void SendClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

}  // namespace

TEST(ProgramExit, ClosingTheWindowEndsWithStatusZeroAndKeepsOtherFolders) {
    char pattern[] = "/tmp/quandrel-exit.XXXXXX";
    const fs::path home = mkdtemp(pattern);
    // Another analysis's work folder and the settings stay where they are.
    fs::create_directories(home / "cache" / "quandrel" / "other-analysis");
    std::ofstream(home / "cache" / "quandrel" / "other-analysis" / "rows.dat") << "x";
    fs::create_directories(home / "config");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("QUANDREL_ANSWER_EXIT=yes");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUANDREL_PROGRAM;
    char* argv[] = {program.data(), nullptr};

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // The program opens on Select Data Folder: its close is a Cancel. Then
    // the main window's close, whose question the environment answers.
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool sawFrame = false, sawDialog = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        const TopWindows windows = WindowsOf(display, pid);
        if (!windows.dialogs.empty()) {
            sawDialog = true;
            SendClose(display, windows.dialogs.front());
        } else if (!windows.frames.empty() && sawDialog) {
            sawFrame = true;
            SendClose(display, windows.frames.front());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end after its window was closed";
    }
    XCloseDisplay(display);

    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(sawFrame);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(home / "cache" / "quandrel" / "other-analysis" / "rows.dat"));
    EXPECT_TRUE(fs::exists(home / "config"));
    std::error_code ec;
    fs::remove_all(home, ec);
}
