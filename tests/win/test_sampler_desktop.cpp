// The real program on the headless desktop: started hidden with an xterm in front, it
// counts the xterm's seconds, shows the counted time in its tray tooltip, and quitting
// from the tray menu leaves them in the store. With its own window opening, nothing of
// its web engine is counted.
#include "desktop_process.h"
#include "base/local_time.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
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
    std::this_thread::sleep_for(2s);

    auto const quit_at = unix_now();
    ASSERT_TRUE(choose_menu_entry(orven.pid(), "ออกจาก ORVEN"));
    EXPECT_EQ(orven.wait_exit(10s), 0);

    std::ifstream in(user.store());
    auto const store = nlohmann::json::parse(in);
    auto const today = store["days"][day_key_at(quit_at)];
    ASSERT_TRUE(today.is_object()) << store.dump();
    auto const seconds = today["apps"]["xterm"].get<std::int64_t>();
    // Every whole second between the sampler's start and the quit went to the xterm.
    EXPECT_GE(seconds, quit_at - started - 3) << store.dump();
    EXPECT_LE(seconds, quit_at - started + 1) << store.dump();
    EXPECT_GE(today["first"].get<std::int64_t>(), started);
    EXPECT_LE(today["first"].get<std::int64_t>(), started + 3);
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

bool marks_the_engine(xtest::Client& x)
{
    auto const active = x.window_property(x.root(), "_NET_ACTIVE_WINDOW");
    XClassHint hint {};
    if (!active || !XGetClassHint(x.display(), *active, &hint))
        return false;
    bool const engines = std::string(hint.res_name) == "WebKitWebProcess";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return engines;
}

}

// openbox leaves its active mark on a window whose client has ended, and the server hands
// that client's ids to the next client: here the web engine's process, whose first window
// (a hidden leader) then bears the marked id. Until ORVEN's window shows and takes the
// mark (held back here, as on a busy machine, by stopping its window process), the
// sampler must see nothing in front, not the engine.
TEST(SamplerDesktop, a_mark_left_on_a_gone_window_never_counts_the_web_engine_that_reuses_its_id)
{
    // Which client gets the freed ids depends on the order the program's connections
    // open in, so the scene is set again, on a fresh display, until the engine gets them.
    constexpr int ATTEMPTS = 4;
    for (int attempt = 1; attempt <= ATTEMPTS; ++attempt) {
        PrivateDisplay display;
        ASSERT_FALSE(display.name().empty());
        TestUser user;
        auto env = user.env();
        env["DISPLAY"] = display.name();
        env["TZ"] = BANGKOK;

        // Three clients take the three ids that ORVEN's program, its window process and the
        // engine's process are given next; the third one's window is made active and goes.
        {
            std::vector<std::unique_ptr<xtest::Client>> held;
            for (int i = 0; i < 3; ++i) {
                held.push_back(std::make_unique<xtest::Client>(display.name()));
                ASSERT_TRUE(held.back()->ok());
            }
            auto& last = *held.back();
            Window const window = last.window();
            ASSERT_TRUE(eventually([&] {
                last.activate(window);
                return last.window_property(last.root(), "_NET_ACTIVE_WINDOW") == window;
            })) << "openbox made the window active";
            held.pop_back();
            auto& first = *held.front();
            ASSERT_TRUE(eventually([&] {
                auto const clients = first.windows_property(first.root(), "_NET_CLIENT_LIST");
                return std::find(clients.begin(), clients.end(), window) == clients.end();
            })) << "openbox let go of the window";
            ASSERT_EQ(first.window_property(first.root(), "_NET_ACTIVE_WINDOW"), window) << "its mark stays";
        }

        Program orven(ORVEN_PROGRAM, {}, env);
        std::optional<pid_t> host, engine;
        auto const deadline = std::chrono::steady_clock::now() + 30s;
        while (!engine && std::chrono::steady_clock::now() < deadline) {
            host = process_named(children_of(orven.pid()), "orven");
            if (host)
                engine = process_named(descendants_of(*host), "WebKitWebProces");
        }
        ASSERT_TRUE(engine) << "the window process started the engine";
        Stopped stopped(*host);
        xtest::Client x(display.name());
        ASSERT_TRUE(x.ok());
        if (!eventually([&] { return marks_the_engine(x); }, 10s)) {
            stopped.resume();
            kill(orven.pid(), SIGTERM);
            EXPECT_EQ(orven.wait_exit(10s), 0);
            continue;
        }
        // The sampler's ticks while the mark names it.
        std::this_thread::sleep_for(3s);
        stopped.resume();
        ASSERT_TRUE(eventually([&] {
            auto const window = orven_window(orven.pid(), display.name());
            return window && is_mapped(*window, display.name());
        }));

        kill(orven.pid(), SIGTERM);
        EXPECT_EQ(orven.wait_exit(10s), 0);
        auto const store = nlohmann::json::parse(read_file(user.store()), nullptr, false);
        ASSERT_TRUE(store.is_object());
        EXPECT_EQ(counted_seconds(user.store(), "WebKitWebProcess"), 0u) << store.dump();
        for (auto const& [date, day] : store["days"].items())
            EXPECT_TRUE(day["apps"].empty()) << "nothing was in front on " << date << ": " << store.dump();
        return;
    }
    FAIL() << "in " << ATTEMPTS << " attempts the mark never named the engine's window";
}
