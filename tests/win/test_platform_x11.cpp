// The real X11 backend against real X servers: the session's (with its window manager)
// and private ones started here without any.
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "win/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// After gtest: Xlib's None and Bool macros would break its headers.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A child process, ended by its pid when the holder goes.
class Child {
public:
    explicit Child(std::vector<std::string> argv)
    {
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
            m_pid = -1;
    }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;
    ~Child() { stop(); }

    pid_t pid() const { return m_pid; }
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Runs a command to its end; true when it exits 0.
bool run(std::vector<std::string> argv)
{
    Child child(std::move(argv));
    int status = 0;
    if (child.pid() <= 0 || waitpid(child.pid(), &status, 0) != child.pid())
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template<typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// A private X server without a window manager, on a free display number.
class PrivateServer {
public:
    PrivateServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_server.emplace(std::vector<std::string> { "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp" });
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }
    std::string const& name() const { return m_name; }
    void stop() { m_server->stop(); }

private:
    std::optional<Child> m_server;
    std::string m_name;
};

}

TEST(X11Platform, reports_the_focused_xterm_and_the_idle_time)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the desktop session";
    auto platform = make_platform();
    Child xterm({ "xterm", "-title", "orven-probe", "-e", "sleep", "60" });
    ASSERT_GT(xterm.pid(), 0);
    auto const pid = static_cast<std::uint32_t>(xterm.pid());
    // Activate the new window through the window manager, found by its pid.
    ASSERT_TRUE(eventually([&] {
        run({ "sh", "-c", "for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) + "); do xdotool windowactivate \"$w\"; done" });
        auto const front = platform->foreground_process();
        return front && front->pid == pid;
    }));
    auto const front = platform->foreground_process();
    EXPECT_NE(front->window, 0u);
    EXPECT_EQ(platform->process_exe_path(pid), "/usr/bin/xterm");
    EXPECT_EQ(platform->file_description("/usr/bin/xterm"), "XTerm");
    EXPECT_EQ(platform->other_process_child(front->window, pid), std::nullopt);

    // Idle time grows while nobody moves, and input brings it back to 0.
    ASSERT_TRUE(run({ "xdotool", "mousemove", "10", "10" }));
    EXPECT_LE(platform->idle_seconds(), 1u);
    ASSERT_TRUE(eventually([&] { return platform->idle_seconds() >= 2; }, 5s));
    ASSERT_TRUE(run({ "xdotool", "mousemove", "200", "150" }));
    EXPECT_EQ(platform->idle_seconds(), 0u);

    // The process ends: its path is gone, and with no window active nothing is in front
    // (not the window manager, which holds the focus now).
    xterm.stop();
    EXPECT_EQ(platform->process_exe_path(pid), std::nullopt);
    EXPECT_TRUE(eventually([&] {
        auto const now = platform->foreground_process();
        return !now.has_value();
    }));
}

TEST(X11Platform, without_a_window_manager_follows_the_input_focus_and_survives_the_server)
{
    PrivateServer server;
    ASSERT_FALSE(server.name().empty());
    ScopedEnv use("DISPLAY", server.name().c_str());
    auto platform = make_platform();

    // Nothing has the focus yet.
    EXPECT_EQ(platform->foreground_process(), std::nullopt);

    // A top-level window of this very process, with a child that takes the focus. It
    // never sets _NET_WM_PID, so the pid comes from the server's client ids.
    Display* own = XOpenDisplay(server.name().c_str());
    ASSERT_NE(own, nullptr);
    Window const top = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 100, 100, 0, 0, 0);
    Window const inner = XCreateSimpleWindow(own, top, 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(own, top);
    XMapWindow(own, inner);
    XSync(own, False);
    XSetInputFocus(own, inner, RevertToParent, CurrentTime);
    XSync(own, False);

    auto const front = platform->foreground_process();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->window, top);
    EXPECT_EQ(front->pid, static_cast<std::uint32_t>(getpid()));
    auto const self = platform->process_exe_path(front->pid);
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(self->ends_with("/test_platform_x11")) << *self;

    // The window vanishes between two queries: an X error, swallowed, and nothing.
    XDestroyWindow(own, top);
    XSync(own, False);
    EXPECT_EQ(platform->foreground_process(), std::nullopt);
    XCloseDisplay(own);

    // The server goes away: every query gives nothing, and the process lives on.
    server.stop();
    EXPECT_EQ(platform->foreground_process(), std::nullopt);
    EXPECT_EQ(platform->idle_seconds(), 0u);
    EXPECT_EQ(platform->foreground_process(), std::nullopt);
}

TEST(X11Platform, image_paths_enter_as_valid_utf8_and_outlive_an_upgrade)
{
    struct Case {
        char const* name;
        std::string file;
        std::string reported;
        bool remove_after_start;
    };
    Case const cases[] = {
        { "plain name", "tool", "tool", false },
        { "a name that is not UTF-8 is repaired", "caf\xE9-tool", "caf\xEF\xBF\xBD-tool", false },
        { "an executable replaced on disk keeps its path", "upgraded", "upgraded", true },
    };
    auto platform = make_platform();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto const exe = dir.path() / c.file;
        std::filesystem::copy_file("/bin/sleep", exe);
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
        Child child({ exe.string(), "30" });
        ASSERT_GT(child.pid(), 0);
        auto const pid = static_cast<std::uint32_t>(child.pid());
        // The exec has happened once the link names the copy.
        ASSERT_TRUE(eventually([&] {
            auto const path = platform->process_exe_path(pid);
            return path && !path->ends_with("/sleep");
        }));
        if (c.remove_after_start)
            std::filesystem::remove(exe);
        EXPECT_EQ(platform->process_exe_path(pid), (dir.path() / c.reported).string());
    }
}

TEST(X11Platform, without_any_display_gives_nothing)
{
    ScopedEnv use("DISPLAY", ":99999");
    auto platform = make_platform();
    EXPECT_EQ(platform->foreground_process(), std::nullopt);
    EXPECT_EQ(platform->idle_seconds(), 0u);
    // Paths come from /proc, not from X.
    EXPECT_TRUE(platform->process_exe_path(static_cast<std::uint32_t>(getpid())).has_value());
}
