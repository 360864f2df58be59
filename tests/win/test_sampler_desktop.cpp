// The real program on the headless desktop: started hidden with an xterm in front, it
// counts the xterm's seconds, shows the counted time in its tray tooltip, and quitting
// from the tray menu leaves them in the store.
#include "desktop_process.h"
#include "base/local_time.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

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
