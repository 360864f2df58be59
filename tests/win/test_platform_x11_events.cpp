// The X11 backend answers from what the server reported rather than asking again each
// time. Here every answer of a backend that has seen the whole story is held against a
// fresh one, after each change a desktop goes through: a backend made just then, and for
// the idle time the screen saver's own query, asked just before and just after.
#include "support/scoped_env.h"
#include "win/platform.h"

#include <gtest/gtest.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <vector>

#include "x_server.h"

using namespace xtest;

namespace {

struct Front {
    std::uint64_t window = 0;
    std::uint32_t pid = 0;
    bool operator==(Front const&) const = default;
};

void PrintTo(Front const& front, std::ostream* out)
{
    *out << "window 0x" << std::hex << front.window << std::dec << " of pid " << front.pid;
}

std::optional<Front> front_of(Platform& platform)
{
    auto const front = platform.foreground_process();
    if (!front)
        return std::nullopt;
    return Front { front->window, front->pid };
}

// The answer of a backend that remembers, given the moment its events are in: the server
// sends them along with the reply that told the test its change was made.
void expect_as_fresh(Platform& remembered, std::optional<Front> const& expected)
{
    EXPECT_EQ(front_of(*make_platform()), expected) << "a fresh backend";
    EXPECT_TRUE(eventually([&] { return front_of(remembered) == expected; }, 2s)) << "the backend that saw it all";
    EXPECT_EQ(front_of(remembered), expected) << "and again";
}

// The screen saver's idle time, asked on a connection of the test's own.
class ScreenSaverIdle {
public:
    explicit ScreenSaverIdle(std::string const& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ScreenSaverIdle() { xcb_disconnect(m_connection); }
    ScreenSaverIdle(ScreenSaverIdle const&) = delete;
    ScreenSaverIdle& operator=(ScreenSaverIdle const&) = delete;

    std::uint64_t ms()
    {
        auto* info = xcb_screensaver_query_info_reply(m_connection, xcb_screensaver_query_info(m_connection, m_root), nullptr);
        std::uint64_t const ms = info ? info->ms_since_user_input : ~0ull;
        std::free(info);
        return ms;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// The sockets this process holds open.
std::set<std::string> open_sockets()
{
    std::set<std::string> sockets;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string().starts_with("socket:"))
            sockets.insert(entry.path().filename().string());
    }
    return sockets;
}

// The descriptor of the one socket `open` opens (the backend's connection); -1 when it
// opens none or more than one.
int socket_opened_by(std::function<void()> const& open)
{
    auto const before = open_sockets();
    open();
    int found = -1;
    for (auto const& fd : open_sockets()) {
        if (before.contains(fd))
            continue;
        if (found != -1)
            return -1;
        found = std::stoi(fd);
    }
    return found;
}

// What the server sent on a connection and nobody has read yet: the bytes in its socket,
// once the server has had two round trips of the test's own to write what it held back.
int unread_bytes(Client& x, int fd)
{
    XSync(x.display(), False);
    XSync(x.display(), False);
    int bytes = -1;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// The changes a program makes in a loop, sent as fast as the server takes them, with
// one wait at the end.
constexpr int BURST = 5000;

void retitle(Client& x, Window window)
{
    for (int i = 0; i < BURST; ++i) {
        auto const title = "title " + std::to_string(i);
        XStoreName(x.display(), window, title.c_str());
    }
    XSync(x.display(), False);
}

void restack_the_root(Client& x, Window window)
{
    long const item = static_cast<long>(window);
    for (int i = 0; i < BURST; ++i)
        XChangeProperty(x.display(), x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<unsigned char const*>(&item), 1);
    XSync(x.display(), False);
}

void move(Client& x, Window window)
{
    for (int i = 0; i < BURST; ++i)
        XMoveWindow(x.display(), window, i % 200, i % 100);
    XSync(x.display(), False);
}

}

// A manager played by the test, so that every mark changes exactly when a step says.
TEST(X11PlatformEvents, the_window_in_front_equals_a_fresh_query_through_every_change)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    auto const own_pid = static_cast<std::uint32_t>(getpid());

    Window check = x.window();
    auto const manage = [&](Window by) {
        x.set_window(by, "_NET_SUPPORTING_WM_CHECK", by);
        x.set_window(x.root(), "_NET_SUPPORTING_WM_CHECK", by);
    };
    manage(check);
    Window const first = x.window(4242);
    Window const second = x.window(4343);
    Window later = 0;
    auto remembered = make_platform();
    EXPECT_EQ(front_of(*remembered), std::nullopt);

    struct Step {
        char const* name;
        std::function<void()> change;
        std::function<std::optional<Front>()> expected;
    };
    auto const front = [](Window const& window, std::uint32_t pid) {
        return [&window, pid] { return std::optional(Front { window, pid }); };
    };
    auto const nothing = [] { return std::optional<Front>(); };
    Step const steps[] = {
        { "the manager names a window", [&] { x.set_window(x.root(), "_NET_ACTIVE_WINDOW", first); }, front(first, 4242) },
        { "the manager names another", [&] { x.set_window(x.root(), "_NET_ACTIVE_WINDOW", second); }, front(second, 4343) },
        { "the front window's pid changes", [&] { x.set_cardinal(second, "_NET_WM_PID", 4545); }, front(second, 4545) },
        { "its pid property goes: the server knows its client", [&] { x.remove(second, "_NET_WM_PID"); }, front(second, own_pid) },
        { "its pid property comes back", [&] { x.set_cardinal(second, "_NET_WM_PID", 4343); }, front(second, 4343) },
        { "the front window goes while the manager still names it", [&] { x.destroy(second); }, nothing },
        { "the manager names a new window", [&] {
             later = x.window(4646);
             x.set_window(x.root(), "_NET_ACTIVE_WINDOW", later);
         },
            front(later, 4646) },
        { "the manager names no window", [&] { x.set_window(x.root(), "_NET_ACTIVE_WINDOW", 0); }, nothing },
        { "the manager's mark goes", [&] { x.remove(x.root(), "_NET_ACTIVE_WINDOW"); }, nothing },
        { "the manager names the first window again", [&] { x.set_window(x.root(), "_NET_ACTIVE_WINDOW", first); }, front(first, 4242) },
        { "the check window loses its own mark: the focus", [&] {
             x.focus(later);
             x.remove(check, "_NET_SUPPORTING_WM_CHECK");
         },
            front(later, 4646) },
        { "the check window names itself again", [&] { x.set_window(check, "_NET_SUPPORTING_WM_CHECK", check); }, front(first, 4242) },
        { "the check window goes", [&] { x.destroy(check); }, front(later, 4646) },
        { "a new manager's check window", [&] {
             check = x.window();
             manage(check);
         },
            front(first, 4242) },
        { "the root's check mark goes", [&] { x.remove(x.root(), "_NET_SUPPORTING_WM_CHECK"); }, front(later, 4646) },
        { "the focus moves", [&] { x.focus(first); }, front(first, 4242) },
        { "the focused window's pid changes", [&] { x.set_cardinal(first, "_NET_WM_PID", 4747); }, front(first, 4747) },
        { "the focused window goes", [&] { x.destroy(first); }, nothing },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        expect_as_fresh(*remembered, step.expected());
    }
}

// A manager that keeps the list of the windows it manages names only those: its mark
// on any other window is one it forgot to take back.
TEST(X11PlatformEvents, the_managers_mark_counts_only_on_a_window_it_lists_among_its_clients)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    x.manager_marks();
    Window const first = x.window(4242);
    Window const second = x.window(4343);
    auto remembered = make_platform();
    EXPECT_EQ(front_of(*remembered), std::nullopt);

    auto const list = [&](std::vector<Window> const& clients) { return [&x, clients] { x.set_windows(x.root(), "_NET_CLIENT_LIST", clients); }; };
    struct Step {
        char const* name;
        std::function<void()> change;
        std::optional<Front> expected;
    };
    Step const steps[] = {
        { "a manager without a list: its mark alone", [&] { x.set_window(x.root(), "_NET_ACTIVE_WINDOW", first); }, Front { first, 4242 } },
        { "it lists the window it names", list({ second, first }), Front { first, 4242 } },
        { "the named window leaves the list", list({ second }), std::nullopt },
        { "it names a listed window", [&] { x.set_window(x.root(), "_NET_ACTIVE_WINDOW", second); }, Front { second, 4343 } },
        { "it names one it does not list", [&] { x.set_window(x.root(), "_NET_ACTIVE_WINDOW", first); }, std::nullopt },
        { "the list empties", list({}), std::nullopt },
        { "the named window comes into the list", list({ first }), Front { first, 4242 } },
        { "the list goes: the mark alone again", [&] { x.remove(x.root(), "_NET_CLIENT_LIST"); }, Front { first, 4242 } },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        expect_as_fresh(*remembered, step.expected);
    }
}

// The session's real window manager: windows brought to the front by a pager's request,
// and one that ends while in front.
TEST(X11PlatformEvents, switching_and_closing_xterms_equals_a_fresh_query)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the desktop session";
    auto remembered = make_platform();
    // Each xterm is started once the one before is in front: a window the manager maps
    // later takes the front itself, which would undo a switch the test has just seen.
    auto const in_front = [](Child const& xterm) {
        auto const pid = static_cast<std::uint32_t>(xterm.pid());
        return eventually([&] {
            auto const fresh = front_of(*make_platform());
            return fresh && fresh->pid == pid;
        });
    };
    Child one({ "xterm", "-title", "orven-one", "-e", "sleep", "60" });
    ASSERT_GT(one.pid(), 0);
    ASSERT_TRUE(in_front(one)) << "the first xterm mapped and in front";
    Child two({ "xterm", "-title", "orven-two", "-e", "sleep", "60" });
    ASSERT_GT(two.pid(), 0);
    ASSERT_TRUE(in_front(two)) << "the second xterm mapped and in front";
    auto const bring_forward = [&](Child const& xterm) {
        auto const pid = static_cast<std::uint32_t>(xterm.pid());
        return eventually([&] {
            run({ "sh", "-c", "for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) + "); do xdotool windowactivate \"$w\"; done 2>/dev/null" });
            auto const fresh = front_of(*make_platform());
            return fresh && fresh->pid == pid;
        });
    };
    for (auto const* xterm : { &one, &two, &one, &two }) {
        SCOPED_TRACE(xterm == &one ? "the first xterm" : "the second xterm");
        ASSERT_TRUE(bring_forward(*xterm));
        expect_as_fresh(*remembered, front_of(*make_platform()));
    }
    auto const closed = static_cast<std::uint32_t>(two.pid());
    two.stop();
    // The manager moves on to what it chooses, in its own time: the backend agrees with
    // fresh answers given just before and just after its own.
    std::optional<Front> agreed;
    EXPECT_TRUE(eventually([&] {
        auto const before = front_of(*make_platform());
        agreed = front_of(*remembered);
        return before == agreed && front_of(*make_platform()) == agreed;
    }));
    EXPECT_TRUE(!agreed || agreed->pid != closed) << "the closed xterm is not in front";
}

// Input from the test's own XTest client, and quiet spells across whole seconds: each
// answer lies between the screen saver's answers just before and just after it.
TEST(X11PlatformEvents, idle_seconds_equal_the_screen_savers_fresh_answer)
{
    PrivateServer server;
    ASSERT_FALSE(server.name().empty());
    ScopedEnv use("DISPLAY", server.name().c_str());
    ScreenSaverIdle fresh(server.name());
    auto platform = make_platform();

    // The server takes input in, and reports it, a moment after the test sends it: an
    // answer may lag for that moment, never longer.
    auto const watch = [&](std::chrono::milliseconds spell, std::function<void()> const& between = {}) {
        auto const end = std::chrono::steady_clock::now() + spell;
        while (std::chrono::steady_clock::now() < end) {
            if (between)
                between();
            std::uint64_t before = 0, seen = 0, after = 0;
            auto const agrees = [&] {
                before = fresh.ms();
                seen = platform->idle_seconds();
                after = fresh.ms();
                return before / 1000 <= seen && seen <= after / 1000;
            };
            ASSERT_TRUE(agrees() || eventually(agrees, 100ms))
                << seen << " s, fresh " << before << " ms before and " << after << " ms after";
            std::this_thread::sleep_for(40ms);
        }
    };
    int moves = 0;
    auto const move = [&] { ASSERT_TRUE(run({ "xdotool", "mousemove", std::to_string(10 + moves % 50), "20" })); ++moves; };

    struct Spell {
        char const* name;
        std::function<void()> start;
        std::chrono::milliseconds length;
        std::function<void()> between;
    };
    Spell const spells[] = {
        { "since the server started", {}, 1500ms, {} },
        { "quiet after a mouse move", move, 2600ms, {} },
        { "quiet after a key", [] { ASSERT_TRUE(run({ "xdotool", "key", "shift" })); }, 1300ms, {} },
        { "moves a tenth of a second apart", move, 1500ms, move },
        { "quiet again", {}, 2200ms, {} },
        { "a move after two quiet seconds", move, 1200ms, {} },
    };
    for (auto const& spell : spells) {
        SCOPED_TRACE(spell.name);
        if (spell.start)
            spell.start();
        watch(spell.length, spell.between);
    }
    EXPECT_GE(fresh.ms(), 1000u) << "the last spell reached a quiet second";
}

// A program that retitles itself in a loop, a moved window, a manager restacking: each
// burst is behind the switch of the window in front, and the very next query names the
// new window, with nothing the server sent left unread.
TEST(X11PlatformEvents, after_a_burst_of_events_the_next_query_names_the_window_in_front)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    x.manager_marks();
    Window const windows[] = { x.window(4242), x.window(4343) };
    std::uint32_t const pids[] = { 4242, 4343 };
    auto platform = make_platform();
    x.set_window(x.root(), "_NET_ACTIVE_WINDOW", windows[0]);
    int const fd = socket_opened_by([&] { platform->foreground_process(); });
    ASSERT_GE(fd, 0) << "the backend's connection";

    struct Case {
        char const* name;
        std::function<void(Window front)> burst;
    };
    Case const cases[] = {
        { "the window in front retitles itself", [&](Window front) { retitle(x, front); } },
        { "the root's stacking list changes", [&](Window front) { restack_the_root(x, front); } },
        { "the window in front moves", [&](Window front) { move(x, front); } },
        { "all at once", [&](Window front) {
             retitle(x, front);
             restack_the_root(x, front);
             move(x, front);
         } },
    };
    int front = 0;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(front_of(*platform), (Front { windows[front], pids[front] })) << "before the burst";
        c.burst(windows[front]);
        front = 1 - front;
        x.set_window(x.root(), "_NET_ACTIVE_WINDOW", windows[front]);
        EXPECT_EQ(front_of(*platform), (Front { windows[front], pids[front] })) << "the first query after the switch";
        EXPECT_EQ(unread_bytes(x, fd), 0) << "what the server sent is all read";
    }
}

// Nobody at the keyboard while a burst of events comes, and then input: the idle time
// the next query gives is that of the return, not of the absence.
TEST(X11PlatformEvents, input_after_a_burst_while_idle_is_seen_by_the_next_query)
{
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    auto& x = desktop.x;
    ScreenSaverIdle fresh(desktop.server.name());
    auto platform = make_platform();
    int const fd = socket_opened_by([&] { platform->idle_seconds(); });
    ASSERT_GE(fd, 0) << "the backend's connection";
    ASSERT_TRUE(eventually([&] { return platform->idle_seconds() >= 2; }, 10s)) << "two quiet seconds";

    restack_the_root(x, x.root());
    // A backend made after the burst has none behind it: once it sees the return, the
    // server has sent both their alarms.
    auto const witness = make_platform();
    ASSERT_GE(witness->idle_seconds(), 2u);
    ASSERT_TRUE(run({ "timeout", "10", "xdotool", "mousemove", "30", "40" }));
    ASSERT_TRUE(eventually([&] { return witness->idle_seconds() == 0; }, 5s)) << "the server reported the input";
    XSync(x.display(), False);
    XSync(x.display(), False);

    EXPECT_EQ(platform->idle_seconds(), 0u) << "the first query after the return; the server says " << fresh.ms() << " ms";
    EXPECT_EQ(unread_bytes(x, fd), 0) << "what the server sent is all read";
}
