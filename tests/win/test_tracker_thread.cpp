// The sampler as the program starts it: setup_app's thread over the registered state, on
// the headless shell, with ticks let through one by one.
#include "lib/app.h"
#include "support/headless_app.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

std::string const XTERM = "/usr/bin/xterm";
std::int64_t const MORNING_MS = 1'741'320'000'000; // 2025-03-07 11:00:00 in Bangkok

struct Started {
    HeadlessApp h { { "orven", "--hidden" } };

    explicit Started(char const* store = nullptr)
    {
        h.clock.set_unix_ms(MORNING_MS);
        h.platform.show(XTERM);
        h.platform.set_description(XTERM, "XTerm");
        if (store)
            h.write_store(store);
        h.start();
    }
    std::optional<std::string> tooltip()
    {
        h.shell.run_pending();
        return h.shell.tray_tooltip("main");
    }
    nlohmann::json stored() { return nlohmann::json::parse(h.read_store()); }
};

}

TEST(TrackerThread, refreshes_the_tooltip_on_the_fifth_tick_and_saves_on_the_thirtieth)
{
    ScopedTimeZone tz(BANGKOK);
    Started s;
    s.h.tick(4);
    EXPECT_EQ(s.tooltip(), "ORVEN");
    s.h.tick();
    EXPECT_EQ(s.tooltip(), "ORVEN — วันนี้ 0:00");

    // The start-up save holds no day yet; the thirtieth tick's save holds 30 s of xterm.
    EXPECT_TRUE(s.stored()["days"].empty());
    s.h.tick(24);
    EXPECT_TRUE(s.stored()["days"].empty());
    s.h.tick();
    auto const day = s.stored()["days"]["2025-03-07"];
    EXPECT_EQ(day["apps"]["xterm"], 30);
    EXPECT_EQ(day["first"], MORNING_MS / 1000 + 1);
    EXPECT_EQ(day["last"], MORNING_MS / 1000 + 30);
    EXPECT_EQ(s.stored()["names"]["xterm"], "XTerm");
    EXPECT_EQ(s.tooltip(), "ORVEN — วันนี้ 0:01");
}

TEST(TrackerThread, paused_ticks_bring_no_refresh_and_no_save)
{
    ScopedTimeZone tz(BANGKOK);
    Started s(R"({"paused":true})");
    s.h.tick(40);
    EXPECT_EQ(s.tooltip(), "ORVEN");
    EXPECT_TRUE(s.stored()["days"].empty());
    auto data = s.h.app.state().data->lock();
    EXPECT_TRUE(data->days.empty());
}

TEST(TrackerThread, records_a_new_game_in_the_store)
{
    ScopedTimeZone tz(BANGKOK);
    Started s;
    std::string const game = "/home/u/.local/share/Steam/steamapps/common/Celeste/Celeste";
    s.h.platform.show(game);
    s.h.tick(30);
    EXPECT_EQ(s.stored()["games"], nlohmann::json::array({ "celeste" }));
    EXPECT_EQ(s.stored()["days"]["2025-03-07"]["hours"]["11"]["play"], 30);
}
