#include "day/classifier.h"
#include "support/time_zone.h"
#include "win/tick.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

ForegroundProgram const WORK = ForegroundProgram::program("WINWORD", "Microsoft Word");
ForegroundProgram const PLAY = ForegroundProgram::program("cs2", "");
ForegroundProgram const OTHER = ForegroundProgram::program("xterm", "XTerm");
ForegroundProgram const BROWSER = ForegroundProgram::browser();
ForegroundProgram const NOTHING {};

// Drives credit_tick as the sampler does, one second of wall time per tick unless told.
struct Sampler {
    Data data;
    Tracker tracker;
    std::int64_t now;

    explicit Sampler(std::int64_t start)
        : now(start)
    {
    }

    void tick(ForegroundProgram const& program, std::uint64_t secs = 1, std::uint64_t idle = 0, std::int64_t step = 1)
    {
        now += step;
        credit_tick(data, tracker, tick_facts(secs, program, idle, now));
    }
    void ticks(int count, ForegroundProgram const& program)
    {
        for (int i = 0; i < count; ++i)
            tick(program);
    }
    void pause() { paused_tick(tracker); }
    Day& day(std::string const& key) { return data.days.at(key); }
};

std::int64_t const MORNING = 1'741'320'000; // 2025-03-07 11:00:00 in Bangkok

}

TEST(AdvanceClock, counts_whole_seconds_and_keeps_the_rest)
{
    struct Step {
        std::int64_t elapsed_ms;
        std::uint64_t secs;
        std::uint64_t carry;
    };
    struct Case {
        char const* name;
        std::uint64_t carry;
        std::vector<Step> steps;
    };
    Case const cases[] = {
        { "ticks of 1400 ms", 0, { { 1400, 1, 400 }, { 1400, 1, 800 }, { 1400, 2, 200 }, { 1400, 1, 600 }, { 1400, 2, 0 } } },
        { "a 5 s stall credits nothing and keeps the carry", 700, { { 5000, 0, 700 } } },
        { "3000 ms is no stall", 700, { { 3000, 3, 700 } } },
        { "3001 ms is", 700, { { 3001, 0, 700 } } },
        { "carry and elapsed make a fourth second only below the cap", 999, { { 3000, 3, 999 }, { 1, 1, 0 } } },
        { "a clock going back counts 0", 500, { { -2000, 0, 500 }, { 1000, 1, 500 } } },
        { "ticks of 999 ms", 0, { { 999, 0, 999 }, { 999, 1, 998 }, { 1000, 1, 998 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SamplerClock clock { 50'000, c.carry, 0 };
        std::int64_t mono = 50'000;
        for (auto const& step : c.steps) {
            mono += step.elapsed_ms;
            EXPECT_EQ(advance_clock(clock, mono), step.secs);
            EXPECT_EQ(clock.carry_ms, step.carry);
            EXPECT_EQ(clock.last_monotonic_ms, mono);
        }
    }
}

TEST(CreditTick, counts_switches_between_programs)
{
    enum Op { work, other, other_0s, browser, nothing, pause, away };
    struct Case {
        char const* name;
        std::vector<Op> ops;
        std::uint64_t switches;
    };
    Case const cases[] = {
        { "A, B, A", { work, other, work }, 2 },
        { "the same program", { work, work, work }, 0 },
        { "A, the browser, A", { work, browser, work }, 2 },
        { "nothing in front keeps the current program", { work, nothing, work }, 0 },
        { "after a pause the first program counts none", { work, pause, other }, 0 },
        { "after the start of an absence the first program counts none", { work, away, other }, 0 },
        { "the first program of the run counts none", { other }, 0 },
        { "a tick of 0 s still counts its switch and becomes current", { work, other_0s, work }, 2 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone tz(BANGKOK);
        Sampler s(MORNING);
        for (auto op : c.ops) {
            switch (op) {
            case work: s.tick(WORK); break;
            case other: s.tick(OTHER); break;
            case other_0s: s.tick(OTHER, 0); break;
            case browser: s.tick(BROWSER); break;
            case nothing: s.tick(NOTHING); break;
            case pause: s.pause(); break;
            case away: s.tick(OTHER, 1, 200); break;
            }
        }
        EXPECT_EQ(s.day("2025-03-07").switches, c.switches);
    }
}

TEST(CreditTick, credits_program_hour_and_category)
{
    ScopedTimeZone tz(BANGKOK);
    Sampler s(MORNING - 1);
    s.tick(WORK, 2);
    s.tick(PLAY, 1);
    s.tick(OTHER, 3);
    s.tick(BROWSER, 2);
    s.tick(OTHER, 0);
    auto const& day = s.day("2025-03-07");
    EXPECT_EQ(day.apps, (std::map<std::string, std::uint64_t> { { "WINWORD", 2 }, { "cs2", 1 }, { "xterm", 3 } }));
    EXPECT_EQ(day.hours, (Hours { { 11, Bucket { 2, 1, 3 } } }));
    EXPECT_EQ(day.first, MORNING);
    EXPECT_EQ(day.last, MORNING + 4);
    // The browser and a tick of 0 s leave no sample; the others do, in order.
    ASSERT_EQ(s.tracker.samples.size(), 3u);
    EXPECT_EQ(s.tracker.samples[0], (Sample { "2025-03-07", "WINWORD", MORNING, 2, 11, Category::work }));
    EXPECT_EQ(s.tracker.samples[2].category, Category::other);
    EXPECT_EQ(s.tracker.current, "xterm");

    // The user's override decides the category of the next seconds only.
    s.data.overrides["xterm"] = "work";
    s.tick(OTHER, 1);
    EXPECT_EQ(day.hours.at(11), (Bucket { 3, 1, 3 }));
    EXPECT_EQ(day.deepCur, 3u);
}

TEST(CreditTick, active_tick_without_a_program_still_dates_the_day)
{
    ScopedTimeZone tz(BANGKOK);
    Sampler s(MORNING);
    s.tick(NOTHING, 1);
    EXPECT_EQ(s.day("2025-03-07").first, MORNING + 1);
    EXPECT_TRUE(s.day("2025-03-07").apps.empty());
    // An idle tick creates no day.
    Sampler idle(MORNING);
    idle.tick(WORK, 1, 180);
    EXPECT_TRUE(idle.data.days.empty());
}

TEST(CreditTick, keeps_the_latest_description_as_display_name)
{
    ScopedTimeZone tz(BANGKOK);
    Sampler s(MORNING);
    s.data.names["xterm"] = "Old Name";
    s.tick(ForegroundProgram::program("xterm", ""), 1);
    EXPECT_EQ(s.data.names.at("xterm"), "Old Name");
    // Idle ticks and ticks of 0 s update the name too.
    s.tick(ForegroundProgram::program("xterm", "XTerm"), 0, 500);
    EXPECT_EQ(s.data.names.at("xterm"), "XTerm");
    s.tick(ForegroundProgram::program("Code", "Visual Studio Code"), 0);
    EXPECT_EQ(s.data.names.at("Code"), "Visual Studio Code");
    s.tick(BROWSER, 1);
    EXPECT_EQ(s.data.names.size(), 2u);
}

TEST(CreditTick, absence_starts_at_180_seconds_and_rolls_back_what_it_covers)
{
    struct Case {
        char const* name;
        int work_ticks; // one second each, before the tick that reports the idle time
        std::uint64_t idle;
        bool absent;
        std::uint64_t seconds_left; // 0: the entry is gone from apps
        std::uint64_t deep_cur;
    };
    Case const cases[] = {
        { "179 s is still active and credits its second", 180, 179, false, 181, 181 },
        { "180 s takes back every sample newer than now - 180", 180, 180, true, 1, 1 },
        { "181 s takes back one more, down to nothing", 180, 181, true, 0, 0 },
        { "a long absence takes back only the last 185 s that were kept", 200, 400, true, 14, 14 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone tz(BANGKOK);
        Sampler s(MORNING);
        s.ticks(c.work_ticks, WORK);
        s.tick(WORK, 1, c.idle);
        auto const& day = s.day("2025-03-07");
        EXPECT_EQ(s.tracker.idle, c.absent);
        auto const left = day.apps.find("WINWORD");
        if (c.seconds_left == 0)
            EXPECT_EQ(left, day.apps.end());
        else
            EXPECT_EQ(left->second, c.seconds_left);
        EXPECT_EQ(day.hours.at(11).work, c.seconds_left);
        EXPECT_EQ(day.deepCur, c.deep_cur);
        // The run reached before the roll-back stays the day's longest.
        EXPECT_EQ(day.deepMax, static_cast<std::uint64_t>(c.work_ticks) + (c.absent ? 0 : 1));
        if (c.absent) {
            EXPECT_TRUE(s.tracker.samples.empty());
            EXPECT_FALSE(s.tracker.current.has_value());
            EXPECT_EQ(s.tracker.away_since, s.now - static_cast<std::int64_t>(c.idle));
            EXPECT_EQ(day.last, s.now - 1);
        }
    }
}

TEST(CreditTick, a_return_credits_breaks_by_the_length_of_the_absence)
{
    struct Case {
        char const* name;
        std::int64_t gap;
        std::uint64_t breaks;
    };
    Case const cases[] = {
        { "299 s", 299, 0 },
        { "300 s", 300, 1 },
        { "1799 s", 1799, 1 },
        { "1800 s", 1800, 2 },
        { "3599 s", 3599, 2 },
        { "3600 s", 3600, 3 },
        { "ten hours", 36'000, 3 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTimeZone tz(BANGKOK);
        Sampler s(MORNING);
        s.ticks(5, WORK);
        // The absence is found 180 s after the last input, so no work second is taken back.
        s.tick(WORK, 1, 180, 180);
        std::int64_t const away_since = s.tracker.away_since;
        s.tick(WORK, 1, 0, away_since + c.gap - s.now);
        auto const& day = s.day("2025-03-07");
        EXPECT_FALSE(s.tracker.idle);
        EXPECT_EQ(day.breaks, c.breaks);
        EXPECT_EQ(day.away, c.breaks ? static_cast<std::uint64_t>(c.gap) : 0u);
        EXPECT_EQ(day.back, c.breaks ? s.now : 0);
        // A break ends the run of work; the tick's own second starts a new one.
        EXPECT_EQ(day.deepCur, c.breaks ? 1u : 6u);
        EXPECT_EQ(s.tracker.current, "WINWORD");
    }
}

TEST(CreditTick, an_idle_tick_during_an_absence_changes_nothing)
{
    ScopedTimeZone tz(BANGKOK);
    Sampler s(MORNING);
    s.ticks(3, WORK);
    s.tick(WORK, 1, 200);
    auto const days = s.data.days;
    auto const since = s.tracker.away_since;
    s.tick(OTHER, 1, 201);
    s.tick(OTHER, 3, 205);
    EXPECT_EQ(s.data.days, days);
    EXPECT_EQ(s.tracker.away_since, since);
    EXPECT_TRUE(s.tracker.idle);
}

TEST(CreditTick, play_streak_ends_the_deep_run_after_59_seconds)
{
    ScopedTimeZone tz(BANGKOK);
    Sampler s(MORNING);
    s.ticks(10, WORK);
    s.ticks(59, PLAY);
    EXPECT_EQ(s.day("2025-03-07").deepCur, 10u);
    EXPECT_EQ(s.tracker.play_streak, 59u);
    // Neutral seconds neither end nor reset the streak.
    s.ticks(5, OTHER);
    EXPECT_EQ(s.tracker.play_streak, 59u);
    s.tick(PLAY);
    EXPECT_EQ(s.day("2025-03-07").deepCur, 0u);
    EXPECT_EQ(s.day("2025-03-07").deepMax, 10u);

    // A work second resets the streak: 59 more play seconds are harmless again.
    s.tick(WORK);
    EXPECT_EQ(s.tracker.play_streak, 0u);
    s.ticks(59, PLAY);
    EXPECT_EQ(s.day("2025-03-07").deepCur, 1u);
    // Three seconds at once pass the limit as well.
    s.tick(PLAY, 3);
    EXPECT_EQ(s.day("2025-03-07").deepCur, 0u);
}

TEST(CreditTick, roll_back_across_midnight_undoes_the_previous_day)
{
    for (auto zone : { BANGKOK, NEW_YORK }) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        auto const last_second = local_unix_sec(2025, 3, 8, 23, 59, 59);
        Sampler s(last_second - 3);
        s.ticks(3, WORK); // 23:59:57 .. 23:59:59
        auto const credited = s.day("2025-03-08").apps.at("WINWORD");
        // 00:02:30 with 180 s idle: nobody was there since 23:59:30.
        s.tick(WORK, 1, 180, 151);
        auto const& before = s.day("2025-03-08");
        EXPECT_EQ(credited, 3u);
        EXPECT_FALSE(before.apps.count("WINWORD"));
        EXPECT_EQ(before.hours.at(23).work, 0u);
        EXPECT_EQ(before.deepCur, 0u);
        EXPECT_EQ(before.deepMax, 3u);
        EXPECT_EQ(before.last, last_second);
        EXPECT_FALSE(s.data.days.count("2025-03-09"));

        // The return is credited to the day it happens on, not the day the absence began.
        std::int64_t const away_since = s.tracker.away_since;
        s.tick(WORK, 1, 0, away_since + 400 - s.now);
        EXPECT_EQ(before.breaks, 0u);
        EXPECT_EQ(before.away, 0u);
        auto const& after = s.day("2025-03-09");
        EXPECT_EQ(after.breaks, 1u);
        EXPECT_EQ(after.away, 400u);
        EXPECT_EQ(after.back, away_since + 400);
    }
}

TEST(CreditTick, roll_back_leaves_counters_and_the_streak_alone)
{
    ScopedTimeZone tz(BANGKOK);
    Sampler s(MORNING);
    // Breaks and time away of earlier absences, as read from the store.
    auto& day = s.data.days["2025-03-07"];
    day.breaks = 2;
    day.away = 900;
    day.back = MORNING - 100;
    s.ticks(3, WORK);  // MORNING+1 .. +3
    s.ticks(5, PLAY);  // +4 .. +8
    s.ticks(2, OTHER); // +9 .. +10
    Day const kept = day;
    auto const streak = s.tracker.play_streak;

    // Found 176 s after the last tick with 180 s idle: nobody was there since +6, so the
    // last two play and both neutral seconds go back.
    s.tick(OTHER, 1, 180, 176);
    EXPECT_EQ(day.apps, (std::map<std::string, std::uint64_t> { { "WINWORD", 3 }, { "cs2", 3 } }));
    EXPECT_EQ(day.hours, (Hours { { 11, Bucket { 3, 3, 0 } } }));
    // Only work samples shorten the run of work.
    EXPECT_EQ(day.deepCur, 3u);
    EXPECT_EQ(day.deepMax, kept.deepMax);
    EXPECT_EQ(day.switches, kept.switches);
    EXPECT_EQ(day.switches, 2u);
    EXPECT_EQ(day.breaks, kept.breaks);
    EXPECT_EQ(day.away, kept.away);
    EXPECT_EQ(day.back, kept.back);
    EXPECT_EQ(day.first, MORNING + 1);
    EXPECT_EQ(day.last, MORNING + 10);
    EXPECT_EQ(s.tracker.play_streak, streak);
    EXPECT_EQ(streak, 5u);
}

TEST(CreditTick, seconds_are_dated_at_the_tick)
{
    // New York leaves standard time on 2025-03-09: 01:59:59 EST is followed by 03:00:00 EDT.
    struct Case {
        char const* zone;
        std::int64_t at;
        char const* day_key;
        std::uint8_t hour;
    };
    ScopedTimeZone probe(NEW_YORK);
    auto const spring = local_unix_sec(2025, 3, 9, 3, 0, 0);
    Case const cases[] = {
        { BANGKOK, 1'741'453'200, "2025-03-09", 0 }, // 00:00:00 in Bangkok
        { BANGKOK, 1'741'453'199, "2025-03-08", 23 },
        { NEW_YORK, spring, "2025-03-09", 3 },
        { NEW_YORK, spring - 1, "2025-03-09", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.day_key);
        ScopedTimeZone tz(c.zone);
        Sampler s(c.at - 1);
        s.tick(WORK, 3);
        auto const& day = s.day(c.day_key);
        EXPECT_EQ(day.apps.at("WINWORD"), 3u);
        EXPECT_EQ(day.hours.at(c.hour).work, 3u);
        EXPECT_EQ(day.first, c.at);
        EXPECT_EQ(s.data.days.size(), 1u);
    }
}
