// The real program on the headless desktop: started hidden with an xterm in front, it
// counts the xterm's seconds, shows the counted time in its tray tooltip, and quitting
// from the tray menu leaves them in the store. With its own window opening, nothing of
// its web engine is counted.
#include "desktop_process.h"
#include "base/local_time.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "x_server.h"
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

std::int64_t unix_now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}

TEST(SamplerDesktop, counts_the_focused_xterm_and_keeps_it_in_the_store)
{
    ScopedTimeZone tz(BANGKOK);
    TestUser user;
    auto env = user.env();
    env["TZ"] = BANGKOK;

    Program xterm("/usr/bin/xterm", { "-title", "counted", "-e", "sleep", "120" }, env);
    auto const activate = "for w in $(xdotool search --onlyvisible --pid " + std::to_string(xterm.pid())
        + "); do xdotool windowactivate \"$w\"; done 2>/dev/null; xprop -root _NET_ACTIVE_WINDOW";
    std::string const xterm_pid = "_NET_WM_PID(CARDINAL) = " + std::to_string(xterm.pid());
    ASSERT_TRUE(eventually([&] {
        auto const active = sh(activate);
        auto const id = active.substr(active.find_last_of(' ') + 1);
        return sh("xprop -id " + id + " _NET_WM_PID 2>/dev/null").find(xterm_pid) != std::string::npos;
    })) << "the xterm is in front";

    auto const started = unix_now();
    Program orven(ORVEN_PROGRAM, { "--hidden" }, env);
    ASSERT_TRUE(eventually([&] { return item_registered(orven.pid()); })) << "the SNI item registered";
    auto const first_tooltip = tooltip(orven.pid());
    EXPECT_NE(first_tooltip.find("'ORVEN'"), std::string::npos) << first_tooltip;

    // The fifth tick rewrites the tooltip with the time counted today.
    ASSERT_TRUE(eventually([&] { return tooltip(orven.pid()).find("ORVEN — วันนี้ 0:00") != std::string::npos; }, 15s))
        << tooltip(orven.pid());
    auto const counting_seen = unix_now();
    std::this_thread::sleep_for(2s);

    auto const quit_at = unix_now();
    ASSERT_TRUE(choose_menu_entry(orven.pid(), "ออกจาก ORVEN"));
    EXPECT_EQ(orven.wait_exit(10s), 0);

    std::ifstream in(user.store());
    auto const store = nlohmann::json::parse(in);
    auto const today = store["days"][day_key_at(quit_at)];
    ASSERT_TRUE(today.is_object()) << store.dump();
    auto const seconds = today["apps"]["xterm"].get<std::int64_t>();
    // Every whole second between the sampler's first tick and the quit went to the xterm.
    // The first tick comes after the launch and before the fifth one was seen; how long
    // the start-up took is no part of this, and a busy machine makes it longer.
    auto const first = today["first"].get<std::int64_t>();
    EXPECT_GE(first, started);
    EXPECT_LE(first, counting_seen);
    EXPECT_GE(seconds, quit_at - first - 2) << store.dump();
    EXPECT_LE(seconds, quit_at - first + 2) << store.dump();
    EXPECT_GE(today["last"].get<std::int64_t>(), quit_at - 2);
    EXPECT_LE(today["last"].get<std::int64_t>(), quit_at + 1);
    EXPECT_EQ(today["switches"], 0);
    EXPECT_EQ(store["names"]["xterm"], "XTerm");
}

namespace {

std::string command_name(pid_t pid)
{
    auto name = read_file("/proc/" + std::to_string(pid) + "/comm");
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::optional<pid_t> process_named(std::vector<pid_t> const& pids, std::string const& name)
{
    for (auto pid : pids)
        if (command_name(pid) == name)
            return pid;
    return std::nullopt;
}

// A process stopped for a test, continued however the test leaves its scope, so a failed
// check never leaves it holding ctest's output open.
class Stopped {
public:
    explicit Stopped(pid_t pid)
        : m_pid(pid)
    {
        kill(m_pid, SIGSTOP);
    }
    Stopped(Stopped const&) = delete;
    Stopped& operator=(Stopped const&) = delete;
    ~Stopped() { resume(); }

    void resume()
    {
        if (m_pid > 0)
            kill(m_pid, SIGCONT);
        m_pid = -1;
    }

private:
    pid_t m_pid;
};

// The web engine's top-level window (its toolkit's hidden leader), found by its class: the
// engine runs in a sandbox of its own process ids, so it names no pid of ours.
bool is_the_engines(xtest::Client& x, Window window)
{
    XClassHint hint {};
    if (!XGetClassHint(x.display(), window, &hint))
        return false;
    bool const engines = std::string(hint.res_name) == "WebKitWebProcess";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return engines;
}

std::optional<Window> engine_window(xtest::Client& x)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(x.display(), x.root(), &root, &parent, &children, &count))
        for (unsigned int i = 0; i < count && !found; ++i)
            if (is_the_engines(x, children[i]))
                found = children[i];
    if (children)
        XFree(children);
    return found;
}

bool marks_the_engine(xtest::Client& x)
{
    auto const active = x.window_property(x.root(), "_NET_ACTIVE_WINDOW");
    return active && is_the_engines(x, *active);
}

// The latest time the store says the sampler ticked; today's record takes every active
// tick's time, with or without a program in front.
std::int64_t last_tick(std::filesystem::path const& store)
{
    auto const data = nlohmann::json::parse(read_file(store), nullptr, false);
    std::int64_t last = 0;
    if (data.is_object() && data.contains("days") && data["days"].is_object())
        for (auto const& [date, day] : data["days"].items())
            if (day.contains("last") && day["last"].is_number_integer())
                last = std::max(last, day["last"].get<std::int64_t>());
    return last;
}

}

// openbox leaves its active mark on a window whose client has ended, and the server hands
// that client's ids to the next client, so the mark may come to name the hidden leader
// window of the web engine's process. Which client gets the freed ids turns on the order
// the program's connections open in, so the test leaves that mark itself, on the engine's
// window once it exists: the root then holds what openbox would have left. Until ORVEN's
// window shows and takes the mark (held back here, as on a busy machine, by stopping its
// window process), the sampler must see nothing in front, not the engine.
TEST(SamplerDesktop, a_mark_left_on_a_gone_window_never_counts_the_web_engine_that_reuses_its_id)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty());
    TestUser user;
    auto env = user.env();
    env["DISPLAY"] = display.name();
    env["TZ"] = BANGKOK;
    xtest::Client x(display.name());
    ASSERT_TRUE(x.ok());

    Program orven(ORVEN_PROGRAM, {}, env);
    std::optional<pid_t> host, engine;
    ASSERT_TRUE(eventually([&] {
        host = process_named(children_of(orven.pid()), "orven");
        if (host)
            engine = process_named(descendants_of(*host), "WebKitWebProces");
        return engine.has_value();
    }, 30s)) << "the window process started the engine";
    Stopped stopped(*host);
    std::optional<Window> leader;
    ASSERT_TRUE(eventually([&] {
        leader = engine_window(x);
        return leader.has_value();
    }, 20s)) << "the engine made its hidden leader window";
    auto const clients = x.windows_property(x.root(), "_NET_CLIENT_LIST");
    ASSERT_EQ(std::find(clients.begin(), clients.end(), *leader), clients.end()) << "openbox does not list the engine's window";

    auto const marked_at = unix_now();
    x.set_window(x.root(), "_NET_ACTIVE_WINDOW", *leader);
    ASSERT_TRUE(marks_the_engine(x));
    // The periodic save after ticks that came with the mark in place (a tick's second
    // after the one it was left in): the window process is held, so nothing moves the mark.
    ASSERT_TRUE(eventually([&] { return last_tick(user.store()) >= marked_at + 2; }, 60s))
        << "a save of the sampler's ticks under the mark: " << read_file(user.store());
    EXPECT_TRUE(marks_the_engine(x)) << "the mark stayed on the engine's window through those ticks";
    EXPECT_EQ(counted_seconds(user.store(), "WebKitWebProcess"), 0u) << read_file(user.store());

    stopped.resume();
    ASSERT_TRUE(eventually([&] {
        auto const window = orven_window(orven.pid(), display.name());
        return window && is_mapped(*window, display.name());
    }, 30s)) << "ORVEN's window shows once its process goes on";
    kill(orven.pid(), SIGTERM);
    EXPECT_EQ(orven.wait_exit(10s), 0);
    auto const store = nlohmann::json::parse(read_file(user.store()), nullptr, false);
    ASSERT_TRUE(store.is_object());
    EXPECT_EQ(counted_seconds(user.store(), "WebKitWebProcess"), 0u) << store.dump();
    for (auto const& [date, day] : store["days"].items())
        EXPECT_TRUE(day["apps"].empty()) << "nothing was in front on " << date << ": " << store.dump();
}
