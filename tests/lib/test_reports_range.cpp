/*
 * Checks the history, week and program range reports on small stores whose answers can be worked
 * out by hand. Most tests build a ReportFixture with a zone and an instant, put days in by their
 * distance from today, call the report and compare fields or the printed JSON. put_day turns the
 * distance into a date key at the moment of the call, so the clock must already show the right
 * day. Where the keys themselves are the subject, the store is filled with written-out dates and
 * handed to the fixture. The day constants lie on both sides of the good-day limits and serve
 * several tests.
 */
#include "lib/reports.h"
#include "lib/report_today.h"
#include "test_reports_fixture.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Day summaries relative to the good-day rule: Focus of at least 60, work of at least 3600 s.
Day const GOOD = work_play_day(14400, 0);
// Fails on work alone, as 1000 s is below 3600 s, and has more play than work besides.
Day const NOT_GOOD = work_play_day(1000, 5000);
// 14400 of 24390 s is work, about 59.04 %. Work is four times what is needed, so Focus alone keeps
// the day from being good.
Day const FOCUS_59_FOUR_HOURS = work_play_day(14400, 9990);
// 3599 of 5999 s is 59.99 %, which rounds to 60, so the day misses by one second of work.
Day const FOCUS_60_WORK_3599 = work_play_day(3599, 2400);
// 3600 of 6000 s is exactly 60 %: both limits are met with nothing to spare, so a strict
// comparison in either would fail here.
Day const FOCUS_60_WORK_3600 = work_play_day(3600, 2400);

// Keeps the order of the report, so comparing the result checks the order as well as the dates.
std::vector<std::string> dates_of(json const& days)
{
    std::vector<std::string> out;
    for (auto const& d : days)
        out.push_back(d["date"]);
    return out;
}

}

TEST(History, lists_the_asked_number_of_days_today_first)
{
    ReportFixture f(BANGKOK, BANGKOK_NOW);
    // The one record in the store. The counts below hold all the same, because days without a
    // record are listed too.
    f.put_day(-2, GOOD);
    struct Case {
        char const* name;
        std::optional<std::uint32_t> n;
        std::size_t count;
    } const cases[] = {
        { "absent", std::nullopt, 30 },
        { "zero", 0, 0 },
        { "one", 1, 1 },
        { "the cap", 400, 400 },
        { "above the cap", 1000, 400 },
        { "the largest n", UINT32_MAX, 400 },
    };
    for (auto const& c : cases) {
        auto history = cmd_history(f.app(), c.n);
        // An assertion that ends the test, since the lines below index the first and last day and
        // need the size to be right.
        ASSERT_EQ(history["days"].size(), c.count) << c.name;
        // Must come before the indexing: with a count of 0, c.count - 1 would wrap round to a huge
        // index.
        if (c.count == 0) {
            EXPECT_EQ(history.dump(), R"({"days":[],"streak":0})") << c.name;
            continue;
        }
        // The instant is still 6 March in UTC, so this fails if days are keyed by UTC instead of
        // the local zone.
        EXPECT_EQ(history["days"][0]["date"], "2025-03-07") << c.name;
        // Today is one of the days counted: for 30 days the last one is at offset -29.
        EXPECT_EQ(history["days"][c.count - 1]["date"], f.day_key(1 - int(c.count))) << c.name;
    }
    auto history = cmd_history(f.app(), 3);
    EXPECT_EQ(history["days"][0].dump(), R"({"date":"2025-03-07","s":null})");
    EXPECT_EQ(history["days"][1]["s"], nullptr);
    EXPECT_EQ(history["days"][2]["s"]["work"], 14400);
    // Compared as text, so a value a hair off 6.4 would show up in its extra digits.
    EXPECT_EQ(history["days"][2]["s"]["load"].dump(), "6.4");
}

// In the first case it is 00:30 on 10 March, and 9 March had only 23 hours. Going back 24 hours
// would land at 23:30 on 8 March and skip the 9th. The second case crosses a day of 25 hours, the
// third a 29 February.
TEST(History, past_days_step_back_whole_calendar_days)
{
    struct Case {
        char const* zone;
        std::int64_t now;
        std::vector<std::string> dates;
    } const cases[] = {
        { NEW_YORK, NEW_YORK_AFTER_SPRING, { "2025-03-10", "2025-03-09", "2025-03-08", "2025-03-07" } },
        { NEW_YORK, 1762147800, { "2025-11-03", "2025-11-02", "2025-11-01", "2025-10-31" } },
        { BANGKOK, 1709229600, { "2024-03-01", "2024-02-29", "2024-02-28", "2024-02-27" } },
    };
    for (auto const& c : cases) {
        ReportFixture f(c.zone, c.now);
        EXPECT_EQ(dates_of(cmd_history(f.app(), 4)["days"]), c.dates) << c.zone << " " << c.now;
    }
}

// An unfinished today never breaks a streak, while any earlier day that is not good or has no
// record does. In the case with NOT_GOOD first and third, today is passed over, yesterday makes 1
// and the day before ends the count, so the last GOOD isn't reached.
TEST(History, streak_of_good_days)
{
    struct Case {
        char const* name;
        std::vector<std::optional<Day>> days; // today first; nothing = no record
        std::uint64_t streak;
    } const cases[] = {
        { "empty store", {}, 0 },
        { "today without a record and three good days before", { std::nullopt, GOOD, GOOD, GOOD }, 3 },
        { "today good, yesterday without a record", { GOOD, std::nullopt, GOOD }, 1 },
        { "today not good, yesterday good, the day before not", { NOT_GOOD, GOOD, NOT_GOOD, GOOD }, 1 },
        { "today good, yesterday four hours of work at Focus 59", { GOOD, FOCUS_59_FOUR_HOURS, GOOD }, 1 },
        { "Focus 60 with 3599 s of work is not good", { FOCUS_60_WORK_3599 }, 0 },
        { "Focus 60 with 3600 s of work is good", { FOCUS_60_WORK_3600, FOCUS_60_WORK_3600 }, 2 },
        { "today good and four more", { GOOD, GOOD, GOOD, GOOD, GOOD }, 5 },
        { "a gap ends the count for good", { GOOD, GOOD, std::nullopt, GOOD, GOOD, GOOD }, 2 },
        { "yesterday without a record ends it even when today has none", { std::nullopt, std::nullopt, GOOD }, 0 },
    };
    for (auto const& c : cases) {
        // A new fixture for each case, so no records are left over from the one before.
        ReportFixture f(BANGKOK, BANGKOK_NOW);
        // The index is the distance back from today: entry 2 goes to offset -2. An empty entry
        // stores nothing, which is how a gap is made.
        for (std::size_t i = 0; i < c.days.size(); ++i)
            if (c.days[i])
                f.put_day(-int(i), *c.days[i]);
        // Without a number the report covers 30 days, more than the longest list here, so the span
        // can't cut a streak short.
        EXPECT_EQ(cmd_history(f.app(), std::nullopt)["streak"], c.streak) << c.name;
    }
}

TEST(History, the_other_devices_can_make_a_day_good)
{
    ReportFixture f(BANGKOK, BANGKOK_NOW);
    // All work and no play, but 600 s short of the hour that a good day needs.
    Day day = work_play_day(3000, 0);
    f.put_day(-1, day);
    EXPECT_EQ(cmd_history(f.app(), 2)["streak"], 0);

    day.restored = Restored {};
    day.restored->work = 600;
    // put_day took its own copy before, so `day` could be changed and stored again; this replaces
    // the record under the same key. 3000 s here and 600 s elsewhere make exactly 3600.
    f.put_day(-1, day);
    auto history = cmd_history(f.app(), 2);
    EXPECT_EQ(history["streak"], 1);
    EXPECT_EQ(history["days"][1]["s"]["work"], 3600);
}

TEST(Week, an_empty_store_gives_seven_empty_days_oldest_first)
{
    ReportFixture f(BANGKOK, BANGKOK_NOW);
    auto week = cmd_week(f.app());
    EXPECT_EQ(week["apps"], json::array());
    EXPECT_EQ(dates_of(week["days"]), (std::vector<std::string> { "2025-03-01", "2025-03-02", "2025-03-03", "2025-03-04",
                                          "2025-03-05", "2025-03-06", "2025-03-07" }));
    // A day without a record has no summary but still 24 hours of zeros, so a reader can go
    // through the hours without checking first.
    for (auto const& day : week["days"]) {
        EXPECT_EQ(day["s"], nullptr);
        ASSERT_EQ(day["hours"].size(), 24u);
        for (auto const& h : day["hours"])
            EXPECT_EQ(h.dump(), R"({"other":0,"play":0,"work":0})");
    }
    // Looking a day up with operator[] on the map would leave an empty record behind for each
    // missing day.
    EXPECT_TRUE(f.state().data->lock()->days.empty()) << "the report creates no record";
}

// The row for Code is 100 + 200 + 300 = 600 s. LockApp gets no row, and TikTok, with no stored
// name, shows an empty one.
TEST(Week, programs_are_summed_over_the_week_only)
{
    Data data;
    data.names["Code"] = "Visual Studio Code";
    ReportFixture f(NEW_YORK, NEW_YORK_AFTER_SPRING, data);
    f.put_day(0, make_day({ { "Code", 100 }, { "TikTok", 50 } }));
    f.put_day(-1, make_day({ { "Code", 200 }, { "LockApp", 9000 } }));
    // The oldest day still in the week. The other devices' 50 s raise its hour 10 and its work to
    // 350, but the row for Code takes just the 300 s from apps.
    Day six_ago = make_day({ { "Code", 300 } });
    six_ago.hours[10] = { 300, 0, 0 };
    six_ago.restored = Restored {};
    six_ago.restored->work = 50;
    six_ago.restored->hours[10] = { 50, 0, 0 };
    f.put_day(-6, six_ago);
    // One day too far back. If it were counted, Figma would get a row and Code would show 100600
    // s.
    f.put_day(-7, make_day({ { "Code", 100000 }, { "Figma", 100000 } }));

    auto week = cmd_week(f.app());
    EXPECT_EQ(week["apps"].dump(),
        R"([{"cat":"work","key":"Code","name":"Visual Studio Code","sec":600},{"cat":"play","key":"TikTok","name":"","sec":50}])");
    EXPECT_EQ(week["days"][0]["date"], "2025-03-04");
    EXPECT_EQ(week["days"][0]["hours"][10].dump(), R"({"other":0,"play":0,"work":350})");
    EXPECT_EQ(week["days"][0]["s"]["work"], 350);
    // Index 6 is today, so 5 is yesterday and 4 is the day before it, which has no record.
    EXPECT_EQ(week["days"][5]["date"], "2025-03-09");
    EXPECT_EQ(week["days"][5]["s"]["other"], 9000) << "ignored programs still count in the summary";
    EXPECT_EQ(week["days"][4]["s"], nullptr);
}

// Six programs compete for five places and f-six, with 10 s, drops out. d-tied and e-tied both
// have 20 s and follow the order of their keys.
TEST(Week, the_fifth_place_goes_to_the_first_key_in_byte_order)
{
    ReportFixture f(BANGKOK, BANGKOK_NOW);
    f.put_day(0, make_day({ { "f-six", 10 }, { "a-one", 60 }, { "b-two", 50 }, { "c-three", 40 } }));
    f.put_day(-3, make_day({ { "e-tied", 20 }, { "d-tied", 20 } }));
    auto week = cmd_week(f.app());
    EXPECT_EQ(keys_of(week["apps"]), (std::vector<std::string> { "a-one", "b-two", "c-three", "d-tied", "e-tied" }));

    // A third program with 20 s. An upper-case D comes before a lower-case d in byte order, so
    // D-upper goes ahead of d-tied and e-tied loses its place. An order that ignored case would
    // put d-tied first.
    f.put_day(-2, make_day({ { "D-upper", 20 } }));
    week = cmd_week(f.app());
    EXPECT_EQ(keys_of(week["apps"]), (std::vector<std::string> { "a-one", "b-two", "c-three", "D-upper", "d-tied" }));
    for (auto const& row : week["apps"])
        EXPECT_FALSE(row.contains("source"));
}

// Bounds need not be full dates. From "2025-02" to "2025-03" takes in all of February, since
// "2025-02-01" is longer than its prefix and so greater. For the same reason "2025-03-01" lies
// beyond "2025-03" and March stays out. The empty string comes before all keys and "~" after all
// digits.
TEST(AppsRange, bounds_are_compared_as_byte_strings)
{
    Data data;
    data.days["2025-01-31"] = make_day({ { "jan", 1 } });
    data.days["2025-02-01"] = make_day({ { "feb", 10 }, { "Code", 5 } });
    // ApplicationFrameHost has 99 s, enough for second place over the whole store, yet it must not
    // appear in any of the rows.
    data.days["2025-02-28"] = make_day({ { "feb", 20 }, { "ApplicationFrameHost", 99 } });
    data.days["2025-03-01"] = make_day({ { "mar", 100 } });
    ReportFixture f(BANGKOK, BANGKOK_NOW, data);

    struct Case {
        char const* name;
        char const* from;
        char const* to;
        // Null where just the keys and their order are compared.
        char const* rows;
    } const cases[] = {
        { "one day", "2025-02-01", "2025-02-01",
            R"([{"cat":"neutral","key":"feb","name":"","sec":10},{"cat":"work","key":"Code","name":"","sec":5}])" },
        { "from after to", "2025-03-01", "2025-02-01", "[]" },
        { "a month written alone", "2025-02", "2025-03",
            R"([{"cat":"neutral","key":"feb","name":"","sec":30},{"cat":"work","key":"Code","name":"","sec":5}])" },
        { "everything", "", "~", nullptr },
        { "nothing stored in the span", "2024-01-01", "2024-12-31", "[]" },
    };
    for (auto const& c : cases) {
        auto rows = cmd_apps_range(f.app(), c.from, c.to);
        if (c.rows)
            EXPECT_EQ(rows.dump(), c.rows) << c.name;
        else
            EXPECT_EQ(keys_of(rows), (std::vector<std::string> { "mar", "feb", "Code", "jan" })) << c.name;
    }
}

TEST(AppsRange, at_most_five_rows)
{
    ReportFixture f(BANGKOK, BANGKOK_NOW);
    // Seconds rise with the letters, so the order by seconds is the reverse of the key order, and
    // the cut must drop a and b.
    f.put_day(0, make_day({ { "a", 1 }, { "b", 2 }, { "c", 3 }, { "d", 4 }, { "e", 5 }, { "f", 6 }, { "g", 7 } }));
    EXPECT_EQ(keys_of(cmd_apps_range(f.app(), "2025-03-07", "2025-03-07")),
        (std::vector<std::string> { "g", "f", "e", "d", "c" }));
}

// Days whose year doesn't fit four digits are dropped from the lists, not shown as gaps. On
// 10000-01-02, five days asked give three, and the streak is 3: the two dropped days neither end
// it nor add to it, though one has a good record.
TEST(Reports, a_clock_outside_the_keyed_days_leaves_those_days_out)
{
    Data data;
    for (auto const* key : { "9999-12-29", "9999-12-30", "9999-12-31" })
        data.days[key] = GOOD;
    // Keys the sampler writes on such a clock, with more than four digits or a sign.
    data.days["10000-01-01"] = make_day({ { "future-app", 99999 } });
    data.days["10000-01-02"] = GOOD;
    data.days["0000-01-01"] = make_day({ { "first-app", 60 } });
    data.days["-001-12-31"] = make_day({ { "before-app", 70 } });
    struct Case {
        char const* name;
        // Noon keeps the instant well away from midnight in both zones.
        int year, month, day; // local noon
        std::vector<std::string> history; // five days asked
        std::uint64_t streak;
        std::vector<std::string> week;
        std::vector<std::string> apps;
    } const cases[] = {
        { "the last keyed day", 9999, 12, 31, { "9999-12-31", "9999-12-30", "9999-12-29", "9999-12-28", "9999-12-27" }, 3,
            { "9999-12-25", "9999-12-26", "9999-12-27", "9999-12-28", "9999-12-29", "9999-12-30", "9999-12-31" }, { WORK_APP } },
        { "two days past it", 10000, 1, 2, { "9999-12-31", "9999-12-30", "9999-12-29" }, 3,
            { "9999-12-27", "9999-12-28", "9999-12-29", "9999-12-30", "9999-12-31" }, { WORK_APP } },
        { "a year past it", 10001, 1, 1, {}, 0, {}, {} },
        { "the first keyed day", 0, 1, 1, { "0000-01-01" }, 0, { "0000-01-01" }, { "first-app" } },
        { "the day before it", -1, 12, 31, {}, 0, {}, {} },
    };
    for (auto const* zone : { BANGKOK, NEW_YORK }) {
        // The 0 is replaced by set_unix_sec before the first report. One store serves all cases,
        // as its keys are written out and don't depend on the clock.
        ReportFixture f(zone, 0, data);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            f.clock().set_unix_sec(local_unix_sec(c.year, c.month, c.day, 12));
            auto const history = cmd_history(f.app(), 5);
            EXPECT_EQ(dates_of(history["days"]), c.history);
            EXPECT_EQ(history["streak"], c.streak);
            auto const week = cmd_week(f.app());
            EXPECT_EQ(dates_of(week["days"]), c.week);
            EXPECT_EQ(keys_of(week["apps"]), c.apps);
            // `today` names the date as the sampler keys it, and answers as ever.
            EXPECT_EQ(cmd_today(f.app())["date"], day_key_at(f.clock().now_unix_sec()));
        }
    }
}
