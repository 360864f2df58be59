#include "day/classifier.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/time_zone.h"
#include "win/tracker_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

std::string const XTERM = "/usr/bin/xterm";

// The sampler's shared records, a desktop and a clock, and hooks that count their calls.
struct Rig {
    Guarded<Data> data { LockRank::data };
    Guarded<Tracker> tracker { LockRank::tracker };
    FakePlatform platform;
    FakeClock clock { 1'741'320'000'000, 5'000'000 }; // 2025-03-07 11:00:00 in Bangkok
    DisplayNameCache names { LockRank::alone };
    std::vector<std::uint64_t> refreshed_at;
    std::vector<std::uint64_t> saved_at;
    SamplerContext context {
        data, tracker, platform, clock, names,
        [this] { refreshed_at.push_back(hook_tick()); },
        [this] { saved_at.push_back(hook_tick()); },
    };
    SamplerClock sampler = start_clock(clock);

    Rig()
    {
        GAMES.lock()->clear();
        platform.show(XTERM);
        platform.set_description(XTERM, "XTerm");
    }

    // The hooks take the locks themselves, which the lock-order check would refuse if the
    // tick still held one.
    std::uint64_t hook_tick()
    {
        auto d = data.lock();
        auto t = tracker.lock();
        return sampler.ticks;
    }

    TickKind tick(std::int64_t elapsed_ms = 1000)
    {
        clock.advance_ms(elapsed_ms);
        return run_tick(context, sampler);
    }
    void set_paused(bool paused) { data.lock()->paused = paused; }
    Data snapshot() { return *data.lock(); }
};

}

TEST(RunTick, refreshes_every_fifth_and_saves_every_thirtieth_unpaused_tick)
{
    struct Case {
        char const* name;
        std::vector<bool> paused; // one entry per tick
        std::vector<std::uint64_t> refreshed;
        std::vector<std::uint64_t> saved;
    };
    std::vector<bool> sixty(60, false);
    std::vector<bool> mixed { false, false, false };
    mixed.insert(mixed.end(), 10, true);
    mixed.insert(mixed.end(), 2, false);
    Case const cases[] = {
        { "three, ten paused, two: one refresh after the last", mixed, { 5 }, {} },
        { "sixty unpaused ticks", sixty, { 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60 }, { 30, 60 } },
        { "paused ticks never count", std::vector<bool>(40, true), {}, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone tz(BANGKOK);
        Rig rig;
        for (bool paused : c.paused) {
            rig.set_paused(paused);
            EXPECT_EQ(rig.tick(), paused ? TickKind::paused : TickKind::counted);
        }
        EXPECT_EQ(rig.refreshed_at, c.refreshed);
        EXPECT_EQ(rig.saved_at, c.saved);
    }
}

TEST(RunTick, idle_ticks_and_ticks_without_a_program_count_toward_the_hooks)
{
    ScopedTimeZone tz(BANGKOK);
    Rig rig;
    rig.platform.set_idle_seconds(500);
    for (int i = 0; i < 3; ++i)
        rig.tick();
    rig.platform.set_idle_seconds(0);
    rig.platform.show_nothing();
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.refreshed_at, (std::vector<std::uint64_t> { 5 }));
}

TEST(RunTick, paused_tick_keeps_the_carry_and_forgets_the_program)
{
    ScopedTimeZone tz(BANGKOK);
    Rig rig;
    rig.tick(1700); // 1 s credited, carry 700
    EXPECT_EQ(rig.sampler.carry_ms, 700u);
    EXPECT_EQ(*rig.tracker.lock()->current, "xterm");
    auto const before = rig.snapshot();

    rig.set_paused(true);
    rig.tick(1500);
    EXPECT_EQ(rig.sampler.carry_ms, 200u);
    EXPECT_FALSE(rig.tracker.lock()->current.has_value());
    auto after = rig.snapshot();
    after.paused = false;
    EXPECT_EQ(after, before);

    // Back from the pause: the carry of the paused tick is still there, and no switch.
    rig.set_paused(false);
    rig.tick(800);
    auto const day = rig.snapshot().days.at("2025-03-07");
    EXPECT_EQ(day.apps.at("xterm"), 2u);
    EXPECT_EQ(day.switches, 0u);
    EXPECT_EQ(rig.sampler.carry_ms, 0u);
}

TEST(RunTick, credits_the_program_in_front_with_its_display_name)
{
    ScopedTimeZone tz(BANGKOK);
    Rig rig;
    for (int i = 0; i < 4; ++i)
        rig.tick(1400);
    auto const data = rig.snapshot();
    auto const& day = data.days.at("2025-03-07");
    EXPECT_EQ(day.apps.at("xterm"), 5u); // 1 + 1 + 2 + 1
    EXPECT_EQ(day.hours.at(11).other, 5u);
    EXPECT_EQ(day.first, 1'741'320'001);
    EXPECT_EQ(day.last, 1'741'320'005);
    EXPECT_EQ(data.names.at("xterm"), "XTerm");
    EXPECT_EQ(rig.platform.description_reads(XTERM), 1);
}

TEST(RunTick, a_tick_just_after_midnight_belongs_to_the_new_day)
{
    for (auto zone : { BANGKOK, NEW_YORK }) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        Rig rig;
        // November: New York has left daylight time on the 2nd.
        std::int64_t const midnight = local_unix_sec(2025, 11, 3);
        rig.clock.set_unix_ms(midnight * 1000 - 600);
        rig.tick(1000); // 00:00:00.4
        auto const data = rig.snapshot();
        ASSERT_EQ(data.days.size(), 1u);
        auto const& day = data.days.at("2025-11-03");
        EXPECT_EQ(day.first, midnight);
        EXPECT_EQ(day.hours.begin()->first, 0);
    }
}

TEST(RunTick, an_absence_that_began_before_a_pause_ends_after_it_with_its_break)
{
    ScopedTimeZone tz(BANGKOK);
    Rig rig;
    rig.tick();
    rig.platform.set_idle_seconds(200);
    rig.tick();
    ASSERT_TRUE(rig.tracker.lock()->idle);
    rig.set_paused(true);
    rig.tick();
    EXPECT_TRUE(rig.tracker.lock()->idle);
    rig.set_paused(false);
    rig.platform.set_idle_seconds(0);
    // Back 400 s after the absence began.
    auto const since = rig.tracker.lock()->away_since;
    rig.clock.set_unix_ms((since + 399) * 1000); // the tick adds its second
    rig.tick();
    auto const day = rig.snapshot().days.at("2025-03-07");
    EXPECT_EQ(day.breaks, 1u);
    EXPECT_EQ(day.away, 400u);
    EXPECT_EQ(day.back, since + 400);
}

TEST(RunTick, asks_for_the_program_then_the_idle_time_then_reads_the_clock)
{
    ScopedTimeZone tz(BANGKOK);
    Rig rig;
    std::vector<std::string> asked;
    // Each query takes a second of wall time, so the instant the tick writes shows when it
    // read the clock.
    rig.platform.on_query([&](std::string_view query) {
        asked.emplace_back(query);
        rig.clock.set_unix_ms(rig.clock.now_unix_ms() + 1000);
    });
    auto const start = rig.clock.now_unix_ms() / 1000;
    rig.tick();
    EXPECT_EQ(asked, (std::vector<std::string> { "foreground_process", "process_exe_path", "file_description", "idle_seconds" }));
    EXPECT_EQ(rig.snapshot().days.at("2025-03-07").last, start + 1 + 4);

    // While nobody is there the program in front is still asked for, before the idle time.
    asked.clear();
    rig.platform.set_idle_seconds(500);
    rig.tick();
    EXPECT_EQ(asked, (std::vector<std::string> { "foreground_process", "process_exe_path", "idle_seconds" }));

    // A paused tick asks the desktop nothing.
    asked.clear();
    rig.set_paused(true);
    rig.tick();
    EXPECT_TRUE(asked.empty());
}

// The program's pacer against the real monotonic clock: ticks fall on whole seconds from
// the first, whatever each tick took, and after a stall the next is a second away, not
// made up at once.
TEST(OneSecondPacer, wakes_on_whole_seconds_from_the_first_tick_whatever_each_tick_takes)
{
    using namespace std::chrono;
    struct Case {
        char const* name;
        std::vector<milliseconds> work; // what each tick takes before the next wait
        std::vector<milliseconds> due;  // when each wait returns, from the first return's due time
    };
    Case const cases[] = {
        { "ticks that take 300 ms", { 300ms, 300ms, 300ms }, { 1000ms, 2000ms, 3000ms } },
        { "a tick that stalls past the next", { 1500ms, 100ms }, { 2500ms, 3500ms } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto pacer = one_second_pacer();
        // The pacer counts from the instant its first wait begins, which is no earlier than
        // this; the return of that wait would be late by its own wake-up on a busy machine.
        auto const start = steady_clock::now();
        pacer->wait();
        for (std::size_t i = 0; i < c.work.size(); ++i) {
            std::this_thread::sleep_for(c.work[i]);
            pacer->wait();
            auto const at = duration_cast<milliseconds>(steady_clock::now() - start) - 1000ms;
            // Never early; late only by the wake-up, far less than what a tick takes.
            EXPECT_GE(at.count(), c.due[i].count()) << "wait " << i;
            EXPECT_LT(at.count(), c.due[i].count() + 150) << "wait " << i;
        }
    }
}
