// The real X11 backend against real X servers: the session's (with its window manager)
// and private ones started here without any.
#include "support/running_copy.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "win/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <optional>
#include <string>

#include "x_server.h"

using namespace xtest;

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

    // Idle time grows while nobody moves, and input brings it back to 0 (as soon as the
    // server has taken the input in and reported it).
    ASSERT_TRUE(run({ "xdotool", "mousemove", "10", "10" }));
    EXPECT_TRUE(eventually([&] { return platform->idle_seconds() == 0; }, 200ms));
    ASSERT_TRUE(eventually([&] { return platform->idle_seconds() >= 2; }, 5s));
    ASSERT_TRUE(run({ "xdotool", "mousemove", "200", "150" }));
    EXPECT_TRUE(eventually([&] { return platform->idle_seconds() == 0; }, 200ms));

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
    // What happens to the file it was started from while it runs.
    enum class Then {
        kept,
        removed,
        removed_with_a_hard_link_elsewhere, // as a store of hard links updates a program
    };
    struct Case {
        char const* name;
        std::string file;
        std::string reported;
        Then then;
    };
    Case const cases[] = {
        { "plain name", "tool", "tool", Then::kept },
        { "a name that is not UTF-8 is repaired", "caf\xE9-tool", "caf\xEF\xBF\xBD-tool", Then::kept },
        { "an executable replaced on disk keeps its path", "upgraded", "upgraded", Then::removed },
        { "a started name removed while a hard link keeps the file", "twin", "twin", Then::removed_with_a_hard_link_elsewhere },
        { "a file really named so keeps its whole name", "kept (deleted)", "kept (deleted)", Then::kept },
        { "an unlinked file named so loses only the mark of its unlinking", "kept (deleted)", "kept (deleted)", Then::removed },
        { "a file named so keeps its name when a hard link keeps it", "kept (deleted)", "kept (deleted)", Then::removed_with_a_hard_link_elsewhere },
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
        if (c.then == Then::removed_with_a_hard_link_elsewhere)
            remove_keeping_a_hard_link(exe, dir.path() / "store-copy");
        else if (c.then == Then::removed)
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

// Every failed request answers with an error, and none may stay behind in memory, however
// many ticks the window in front stays gone.
TEST(X11Platform, failed_requests_leave_no_memory_behind)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    x.manager_marks();
    auto platform = make_platform();

    Window const stale = x.window(4242);
    x.destroy(stale);
    struct Case {
        char const* name;
        bool new_window_each_tick;
    };
    Case const cases[] = {
        { "the same vanished window tick after tick", false },
        { "a new vanished window on every tick", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const tick = [&] {
            Window front = stale;
            if (c.new_window_each_tick) {
                front = x.window(4242);
                x.destroy(front);
            }
            x.set_window(x.root(), "_NET_ACTIVE_WINDOW", front);
            platform->foreground_process();
        };
        for (int i = 0; i < 50; ++i)
            tick();
        constexpr long ticks = 500;
        auto const before = static_cast<long>(mallinfo2().uordblks);
        for (int i = 0; i < ticks; ++i)
            tick();
        auto const grown = static_cast<long>(mallinfo2().uordblks) - before;
        // An error is 32 bytes: one kept per tick would be 16 000 bytes and more.
        EXPECT_LT(grown, ticks * 32 / 4) << grown << " bytes more after " << ticks << " ticks";
    }
}

namespace {

std::optional<std::uint32_t> front_pid(Platform& platform)
{
    auto const front = platform.foreground_process();
    return front ? std::optional(front->pid) : std::nullopt;
}

}

// The marks of a window manager outlive it on the root window: a manager runs only while
// the check window the root names exists and names itself. Without one, the focus says
// what is in front. Each answer is checked on a platform that has seen every earlier
// step and on a new one.
TEST(X11Platform, a_window_manager_runs_only_while_its_check_window_names_itself)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    auto seen_all = make_platform();

    Window const active = x.window(4242);
    Window const focused = x.window(4343);
    Window const other = x.window();
    x.focus(focused);
    enum class Check {
        none,
        gone,
        unmarked,
        names_another,
        names_itself,
    };
    enum class Active {
        live,
        gone,
        absent,
    };
    struct Case {
        char const* name;
        Check check;
        Active active;
        std::optional<std::uint32_t> pid;
    };
    Case const cases[] = {
        { "no check window: the focus", Check::none, Active::live, 4343 },
        { "a check window that is gone: the focus", Check::gone, Active::live, 4343 },
        { "a check window without the mark: the focus", Check::unmarked, Active::live, 4343 },
        { "a check window that names another: the focus", Check::names_another, Active::live, 4343 },
        { "a live manager: its active window", Check::names_itself, Active::live, 4242 },
        { "a live manager whose active window is gone: nothing", Check::names_itself, Active::gone, std::nullopt },
        { "a live manager with no active window: nothing", Check::names_itself, Active::absent, std::nullopt },
        { "the manager's check window goes: the focus again", Check::gone, Active::live, 4343 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.active) {
        case Active::live:
            x.set_window(x.root(), "_NET_ACTIVE_WINDOW", active);
            break;
        case Active::gone: {
            Window const gone = x.window(4444);
            x.destroy(gone);
            x.set_window(x.root(), "_NET_ACTIVE_WINDOW", gone);
            break;
        }
        case Active::absent:
            x.remove(x.root(), "_NET_ACTIVE_WINDOW");
            break;
        }
        Window const check = c.check == Check::none ? 0 : x.window();
        switch (c.check) {
        case Check::none:
            x.remove(x.root(), "_NET_SUPPORTING_WM_CHECK");
            break;
        case Check::gone:
            x.set_window(check, "_NET_SUPPORTING_WM_CHECK", check);
            x.set_window(x.root(), "_NET_SUPPORTING_WM_CHECK", check);
            x.destroy(check);
            break;
        case Check::unmarked:
            x.set_window(x.root(), "_NET_SUPPORTING_WM_CHECK", check);
            break;
        case Check::names_another:
            x.set_window(check, "_NET_SUPPORTING_WM_CHECK", other);
            x.set_window(x.root(), "_NET_SUPPORTING_WM_CHECK", check);
            break;
        case Check::names_itself:
            x.set_window(check, "_NET_SUPPORTING_WM_CHECK", check);
            x.set_window(x.root(), "_NET_SUPPORTING_WM_CHECK", check);
            break;
        }
        EXPECT_EQ(front_pid(*seen_all), c.pid);
        EXPECT_EQ(front_pid(*make_platform()), c.pid);
    }
}

// A real window manager killed: its marks stay on the root window, and the focus, moved
// by hand afterwards, says what is in front; restarted, it rules again.
TEST(X11Platform, after_the_window_manager_dies_follows_the_input_focus)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    auto const manager_runs = [&] {
        auto const check = x.window_property(x.root(), "_NET_SUPPORTING_WM_CHECK");
        return check && x.window_property(*check, "_NET_SUPPORTING_WM_CHECK") == check;
    };
    auto manager = std::make_unique<Child>(std::vector<std::string> { "openbox" });
    ASSERT_TRUE(eventually(manager_runs)) << "openbox started";
    auto seen_all = make_platform();

    Window const first = x.window(4242);
    Window const second = x.window(4343);
    ASSERT_TRUE(eventually([&] {
        x.activate(first);
        return front_pid(*seen_all) == 4242u;
    }));

    auto const check = x.window_property(x.root(), "_NET_SUPPORTING_WM_CHECK");
    manager->stop(SIGKILL);
    ASSERT_TRUE(eventually([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(x.display(), *check, &attributes) == 0;
    })) << "the server let go of the manager's windows";
    // The manager may have moved on to the second window by the time it died.
    auto const stale = x.window_property(x.root(), "_NET_ACTIVE_WINDOW");
    ASSERT_TRUE(stale == first || stale == second) << "the stale mark stays";
    ASSERT_EQ(x.window_property(x.root(), "_NET_SUPPORTING_WM_CHECK"), check);
    bool const first_was_active = stale == first;
    x.focus(first_was_active ? second : first);
    auto const focused_pid = first_was_active ? 4343u : 4242u;
    EXPECT_EQ(front_pid(*seen_all), focused_pid);
    EXPECT_EQ(front_pid(*make_platform()), focused_pid);

    manager = std::make_unique<Child>(std::vector<std::string> { "openbox" });
    ASSERT_TRUE(eventually(manager_runs)) << "openbox restarted";
    EXPECT_TRUE(eventually([&] {
        x.activate(first);
        return front_pid(*seen_all) == 4242u;
    }));
    EXPECT_EQ(front_pid(*make_platform()), 4242u);
}

// openbox leaves its active mark naming a window whose client has gone, and the server
// gives that client's ids to the next one that connects, so the mark comes to name a
// window nobody sees (the web engine's hidden leader window, say). Neither a backend
// made then, nor one that last looked before the window came, nor one that watched it
// go, may take that window for the one in front.
TEST(X11Platform, a_managers_mark_left_on_a_gone_window_names_nothing_when_its_id_comes_back)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    auto const own_pid = static_cast<std::uint32_t>(getpid());
    Child manager({ "openbox" });
    ASSERT_TRUE(eventually([&] {
        auto const check = x.window_property(x.root(), "_NET_SUPPORTING_WM_CHECK");
        return check && x.window_property(*check, "_NET_SUPPORTING_WM_CHECK") == check;
    })) << "openbox started";
    // Each connects now, so that the ids the server hands out next are known.
    auto watching = make_platform();
    auto asleep = make_platform();
    EXPECT_EQ(watching->foreground_process(), std::nullopt);
    EXPECT_EQ(asleep->foreground_process(), std::nullopt);

    auto gone = std::make_unique<Client>(desktop.server.name());
    ASSERT_TRUE(gone->ok());
    Window const window = gone->window();
    ASSERT_TRUE(eventually([&] {
        x.activate(window);
        auto const front = watching->foreground_process();
        return front && front->window == window;
    })) << "openbox made the window active";
    EXPECT_EQ(watching->foreground_process()->pid, own_pid) << "the server knows its client";

    gone.reset();
    ASSERT_TRUE(eventually([&] {
        auto const clients = x.windows_property(x.root(), "_NET_CLIENT_LIST");
        return std::find(clients.begin(), clients.end(), window) == clients.end();
    })) << "openbox let go of the window";
    Client next(desktop.server.name());
    ASSERT_TRUE(next.ok());
    ASSERT_EQ(next.unmapped_window(), window) << "the next client was given the same ids";
    ASSERT_EQ(x.window_property(x.root(), "_NET_ACTIVE_WINDOW"), window) << "openbox's mark stays on it";

    EXPECT_EQ(make_platform()->foreground_process(), std::nullopt) << "a backend made now";
    EXPECT_EQ(asleep->foreground_process(), std::nullopt) << "one that last looked before the window came";
    EXPECT_EQ(watching->foreground_process(), std::nullopt) << "one that watched it go";
}
