/*
 * Checks the totals and scores made from a day's record, and the local date made from an instant.
 * `make_day` builds records with known seconds per category, which `day_summary` reads together
 * with names, overrides and a flag that lets the restored part in. Expected figures are literals.
 * The process-wide set `GAMES` also decides categories, so the test that adds to it takes its
 * entry out again.
 */
#include "day/day_summary.h"
#include "base/local_time.h"
#include "day/classifier.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Names = std::map<std::string, std::string>;

constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();

// A day whose seconds go to one program of each category: WINWORD is work, TikTok play,
// explorer neutral.
Day make_day(std::uint64_t work, std::uint64_t play, std::uint64_t other, std::uint64_t switches = 0,
    std::uint64_t breaks = 0)
{
    Day day;
    day.apps = { { "WINWORD", work }, { "TikTok", play }, { "explorer", other } };
    day.switches = switches;
    day.breaks = breaks;
    return day;
}

// Works from the calendar date alone, without the process's time zone: 17:30 adds 63'000 s to the
// start of its day. The `today_key` table is built before a zone is set, so its instants must not
// depend on one.
std::int64_t utc_instant(int y, int mo, int d, int h, int mi, int s)
{
    return days_from_civil({ y, mo, d }) * 86'400 + h * 3600 + mi * 60 + s;
}

}

// The rows fit these rules: focus is work / (work + play) in percent, given from 900 s of the two
// on; rest is breaks per whole block of 3000 active seconds, at most 100, and 100 without a block;
// load is 1.6 per active hour plus switches / 60. In the last row 18'000 / 21'600 gives 83, 4
// breaks over 7 blocks give 57, and 10.4 + 0.75 = 11.15 gives 11.2.
TEST(DaySummary, scores_follow_the_rounding_rules)
{
    struct Case {
        char const* name;
        Day day;
        std::uint64_t active;
        std::optional<std::uint8_t> focus;
        std::uint8_t rest;
        double load;
    } const cases[] = {
        { "no programs: switches alone", make_day(0, 0, 0, 30), 0, std::nullopt, 100, 0.5 },
        { "899 s of work and play: no focus", make_day(600, 299, 0), 899, std::nullopt, 100, 0.4 },
        { "900 s of work and play", make_day(600, 300, 0), 900, 67, 100, 0.4 },
        { "neutral time does not count toward focus", make_day(600, 299, 5000), 5899, std::nullopt, 0, 2.6 },
        { "exact half a percent rounds up", make_day(5, 995, 0), 1000, 1, 100, 0.4 },
        { "a twentieth of a percent rounds down", make_day(1, 1999, 0), 2000, 0, 100, 0.9 },
        // 145 / 1000 is a shade under 0.145, so x 100 stays under 14.5; x 100 first gives 15.
        { "share is divided before it is scaled", make_day(145, 855, 0), 1000, 14, 100, 0.4 },
        { "all work", make_day(3600, 0, 0), 3600, 100, 0, 1.6 },
        { "all play", make_day(0, 3600, 0), 3600, 0, 0, 1.6 },
        { "2999 s: no whole block", make_day(0, 0, 2999, 0, 0), 2999, std::nullopt, 100, 1.3 },
        { "3000 s and no break", make_day(0, 0, 3000, 0, 0), 3000, std::nullopt, 0, 1.3 },
        { "3000 s and one break", make_day(0, 0, 3000, 0, 1), 3000, std::nullopt, 100, 1.3 },
        { "three blocks, one break", make_day(0, 0, 9000, 0, 1), 9000, std::nullopt, 33, 4.0 },
        { "three blocks, two breaks", make_day(0, 0, 9000, 0, 2), 9000, std::nullopt, 67, 4.0 },
        { "three blocks, four breaks: capped", make_day(0, 0, 9000, 0, 4), 9000, std::nullopt, 100, 4.0 },
        // 23 / 40 x 100 lands a shade under 57.5; 2300 / 40 is exactly 57.5.
        { "breaks are divided before they are scaled", make_day(0, 0, 120'000, 0, 23), 120'000, std::nullopt, 57, 21.0 },
        { "3600 s and 3 switches", make_day(0, 0, 3600, 3), 3600, std::nullopt, 0, 1.7 },
        // 1575 / 3600 x 1.6 + 0.35 is 1.05 and rounds up; 1575 x 1.6 / 3600 + 0.35 falls under it.
        { "hours are scaled after the division", make_day(0, 0, 1575, 21), 1575, std::nullopt, 100, 1.1 },
        { "load capped at 21", make_day(0, 0, 43'200, 120), 43'200, std::nullopt, 0, 21.0 },
        { "a worked example", make_day(5 * 3600, 3600, 1800, 45, 4), 23'400, 83, 57, 11.2 },
    };
    for (auto const& c : cases) {
        auto const s = day_summary(c.day, {}, {}, IncludeRestored::no);
        EXPECT_EQ(s.active, c.active) << c.name;
        EXPECT_EQ(s.focus, c.focus) << c.name;
        EXPECT_EQ(s.rest, c.rest) << c.name;
        // Doubles are compared exactly, so the load must already be rounded to one decimal: 5899 s
        // give about 2.6218 and must come back as 2.6.
        EXPECT_EQ(s.load, c.load) << c.name;
        EXPECT_EQ(s.work + s.play + s.other, s.active) << c.name;
        EXPECT_EQ(s.switches, c.day.switches) << c.name;
        EXPECT_EQ(s.breaks, c.day.breaks) << c.name;
    }
}

TEST(DaySummary, programs_are_classified_afresh_with_names_and_overrides)
{
    Day day;
    // The sizes of the numbers show which programs a sum holds: 123 is WINWORD, code-oss and
    // mystery; 54'000 is Mystery and gamey.
    day.apps = { { "WINWORD", 100 }, { "code-oss", 20 }, { "mystery", 3 }, { "Mystery", 4000 }, { "gamey", 50'000 } };
    Names const names = { { "code-oss", "Visual Studio Code" }, { "mystery", "Slack" }, { "gamey", "" } };

    auto const plain = day_summary(day, names, {}, IncludeRestored::no);
    EXPECT_EQ(plain.work, 123u); // names are looked up by the exact key: "Mystery" has none
    EXPECT_EQ(plain.play, 0u);
    EXPECT_EQ(plain.other, 54'000u);

    // An override reaches every day that holds the program, as soon as it exists.
    auto const overridden = day_summary(day, names, { { "winword", "play" }, { "mystery", "neutral" } }, IncludeRestored::no);
    // The lower-case override reaches WINWORD and moves its 100 s to play. The one for mystery
    // beats its name Slack, so its 3 s leave work and only code-oss stays there.
    EXPECT_EQ(overridden.work, 20u);
    EXPECT_EQ(overridden.play, 100u);
    EXPECT_EQ(overridden.other, 54'003u);

    // The lock lasts for this statement only, so it is free again when the summary reads the set.
    // The entry goes right after the call, or later tests in the same process would see it.
    GAMES.lock()->insert("gamey");
    auto const with_game = day_summary(day, names, {}, IncludeRestored::no);
    GAMES.lock()->erase("gamey");
    EXPECT_EQ(with_game.play, 50'000u);
    EXPECT_EQ(with_game.other, 4000u);
    EXPECT_EQ(with_game.focus, 0);
}

TEST(DaySummary, restored_part_is_added_only_when_asked)
{
    Day day = make_day(1000, 200, 30, 10, 1);
    day.deepMax = 900;
    Day const without = day;
    // Set after the copy above, so `without` differs from `day` in this part alone. The 50'000
    // under hour 9 dwarfs the restored totals of 2170, so hours counted by mistake would show in
    // `active`.
    day.restored = Restored { 2000, 100, 70, 5, 2, 600, { { 9, Bucket { 50'000, 0, 0 } } } };

    auto const own = day_summary(day, {}, {}, IncludeRestored::no);
    EXPECT_EQ(own, day_summary(without, {}, {}, IncludeRestored::no));

    auto const all = day_summary(day, {}, {}, IncludeRestored::yes);
    EXPECT_EQ(all.work, 3000u);
    EXPECT_EQ(all.play, 300u);
    EXPECT_EQ(all.other, 100u);
    EXPECT_EQ(all.active, 3400u); // the restored hours take no part
    EXPECT_EQ(all.switches, 15u);
    EXPECT_EQ(all.breaks, 3u);
    EXPECT_EQ(all.deepMax, 900u); // the larger, not the sum
    // Scores come from the combined totals, not from two scores merged: 3000 / 3300 gives 91,
    // while the day's own 1000 / 1200 would give 83.
    EXPECT_EQ(all.focus, 91);
    EXPECT_EQ(all.rest, 100);
    EXPECT_EQ(all.load, 1.8);

    day.restored->deepMax = 1200;
    EXPECT_EQ(day_summary(day, {}, {}, IncludeRestored::yes).deepMax, 1200u);

    // Asking for the restored part of a day that has none changes nothing.
    EXPECT_EQ(day_summary(without, {}, {}, IncludeRestored::yes), own);
}

TEST(DaySummary, sums_saturate_instead_of_wrapping)
{
    Day own;
    // Wrapping would turn MAX - 1 plus 5 into 3. Work has to stop at MAX, and the 3 s of explorer
    // must not push `active` past it.
    own.apps = { { "WINWORD", MAX - 1 }, { "EXCEL", 5 }, { "explorer", 3 } };
    auto const o = day_summary(own, {}, {}, IncludeRestored::no);
    EXPECT_EQ(o.work, MAX);
    EXPECT_EQ(o.active, MAX);
    EXPECT_EQ(o.focus, 100);

    Day day = make_day(10, 10, 10, 7, 7);
    day.restored = Restored { MAX - 5, MAX, 0, MAX - 1, MAX - 3, 0, {} };
    auto const s = day_summary(day, {}, {}, IncludeRestored::yes);
    EXPECT_EQ(s.work, MAX);
    EXPECT_EQ(s.play, MAX);
    EXPECT_EQ(s.other, 10u);
    EXPECT_EQ(s.active, MAX);
    EXPECT_EQ(s.switches, MAX);
    EXPECT_EQ(s.breaks, MAX);
    EXPECT_EQ(s.focus, 100); // work and play both at the top: W stays the top too
    EXPECT_EQ(s.rest, 100);
    EXPECT_EQ(s.load, 21.0);
}

// The New York rows sit one second either side of midnight. 9 March runs from 05:00 UTC to 04:00
// UTC the next day, 23 hours, so a fixed offset would misdate one of its ends.
TEST(TodayKey, is_the_local_date_of_the_instant)
{
    struct Case {
        char const* name;
        char const* zone;
        std::int64_t instant;
        char const* key;
    } const cases[] = {
        // 00:30 on 7 March in Bangkok is still 6 March in UTC.
        { "bangkok after local midnight", BANGKOK, utc_instant(2025, 3, 6, 17, 30, 0), "2025-03-07" },
        { "bangkok before local midnight", BANGKOK, utc_instant(2025, 3, 6, 16, 59, 59), "2025-03-06" },
        // New York moves from UTC-5 to UTC-4 on 9 March 2025; each midnight uses its own offset.
        { "new york last second of 8 march, standard time", NEW_YORK, utc_instant(2025, 3, 9, 4, 59, 59), "2025-03-08" },
        { "new york first second of 9 march", NEW_YORK, utc_instant(2025, 3, 9, 5, 0, 0), "2025-03-09" },
        { "new york last second of 9 march, daylight time", NEW_YORK, utc_instant(2025, 3, 10, 3, 59, 59), "2025-03-09" },
        { "new york first second of 10 march", NEW_YORK, utc_instant(2025, 3, 10, 4, 0, 0), "2025-03-10" },
        { "new york year end", NEW_YORK, utc_instant(2026, 1, 1, 4, 59, 59), "2025-12-31" },
    };
    for (auto const& c : cases) {
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(today_key(c.instant), c.key) << c.name;
    }
}
