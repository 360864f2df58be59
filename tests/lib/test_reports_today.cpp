#include "lib/report_today.h"
#include "test_reports_fixture.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

json zero_hours()
{
    auto hours = json::array();
    for (int h = 0; h < 24; ++h)
        hours.push_back({ { "other", 0 }, { "play", 0 }, { "work", 0 } });
    return hours;
}

template<typename Set>
DaySummary summary_with(Set set)
{
    DaySummary s;
    set(s);
    return s;
}

}

TEST(SummaryJson, keys_in_byte_order_and_load_with_a_fraction)
{
    struct Case {
        char const* name;
        DaySummary summary;
        char const* text;
    } const cases[] = {
        { "empty day", summary_with([](DaySummary& s) { s.rest = 100; }),
            R"({"active":0,"breaks":0,"deepMax":0,"focus":null,"load":0.0,"other":0,"play":0,"rest":100,"switches":0,"work":0})" },
        { "a full day",
            summary_with([](DaySummary& s) {
                s = { 18000, 3600, 1800, 23400, 83, 11.2, 57, 5400, 45, 4 };
            }),
            R"({"active":23400,"breaks":4,"deepMax":5400,"focus":83,"load":11.2,"other":1800,"play":3600,"rest":57,"switches":45,"work":18000})" },
        { "whole load", summary_with([](DaySummary& s) { s.load = 4.0; }),
            R"({"active":0,"breaks":0,"deepMax":0,"focus":null,"load":4.0,"other":0,"play":0,"rest":0,"switches":0,"work":0})" },
        { "capped load and largest counters",
            summary_with([](DaySummary& s) {
                s.work = s.active = s.switches = UINT64_MAX;
                s.focus = 100;
                s.load = 21.0;
            }),
            R"({"active":18446744073709551615,"breaks":0,"deepMax":0,"focus":100,"load":21.0,"other":0,"play":0,"rest":0,"switches":18446744073709551615,"work":18446744073709551615})" },
        { "non-finite load", summary_with([](DaySummary& s) { s.load = std::numeric_limits<double>::quiet_NaN(); }),
            R"({"active":0,"breaks":0,"deepMax":0,"focus":null,"load":null,"other":0,"play":0,"rest":0,"switches":0,"work":0})" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(summary_to_json(c.summary).dump(), c.text) << c.name;
}

TEST(HourBuckets, one_entry_per_hour_with_the_other_devices_added)
{
    Day day;
    day.hours[0] = { 10, 20, 30 };
    day.hours[23] = { 1, 0, 0 };
    day.hours[9] = { UINT64_MAX - 5, 0, 7 };
    Restored r;
    r.hours[9] = { 10, 3, 0 };
    r.hours[12] = { 0, 0, 600 };
    r.hours[200] = { 5, 5, 5 }; // not an hour of the day; never asked for
    day.restored = r;

    auto all = hours_buckets(day, 0, 24);
    ASSERT_EQ(all.size(), 24u);
    EXPECT_EQ(all[0].work, 10u);
    EXPECT_EQ(all[0].play, 20u);
    EXPECT_EQ(all[0].other, 30u);
    EXPECT_EQ(all[9].work, UINT64_MAX) << "backend numbers saturate instead of wrapping";
    EXPECT_EQ(all[9].play, 3u);
    EXPECT_EQ(all[9].other, 7u);
    EXPECT_EQ(all[12].other, 600u);
    EXPECT_EQ(all[23].work, 1u);
    EXPECT_EQ(all[5].work + all[5].play + all[5].other, 0u);

    auto some = hours_buckets(day, 9, 13);
    ASSERT_EQ(some.size(), 4u);
    EXPECT_EQ(some[3].other, 600u);
    EXPECT_TRUE(hours_buckets(day, 5, 5).empty());
    EXPECT_EQ(buckets_to_json(hours_buckets(Day {}, 0, 24)), zero_hours());
    EXPECT_EQ(buckets_to_json({ { 1, 2, 3 } }).dump(), R"([{"other":3,"play":2,"work":1}])");
}

TEST(AppEntries, largest_first_and_ties_keep_their_order)
{
    std::vector<AppEntry> rows {
        { "Alpha", "", 50, "work", std::nullopt },
        { "Beta", "", 300, "work", std::nullopt },
        { "Zoom", "", 100, "work", std::nullopt },
        { "alpha", "", 50, "work", std::nullopt },
        { "zoom", "", 100, "work", std::nullopt },
    };
    sort_app_entries(rows);
    std::vector<std::string> keys;
    for (auto const& r : rows)
        keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<std::string> { "Beta", "Zoom", "zoom", "Alpha", "alpha" }));
    EXPECT_EQ(app_entry_to_json({ "Code", "Visual Studio Code", 7, "work", "default" }).dump(),
        R"({"cat":"work","key":"Code","name":"Visual Studio Code","sec":7,"source":"default"})");
    EXPECT_EQ(app_entry_to_json({ "Code", "", 7, "work", std::nullopt }).dump(), R"({"cat":"work","key":"Code","name":"","sec":7})");
}

TEST(Today, without_a_record_for_today)
{
    ReportFixture f(BANGKOK, BANGKOK_NOW);
    f.put_day(-1, work_play_day(5000, 0)); // yesterday is not today

    auto today = cmd_today(f.app());
    EXPECT_EQ(today["date"], "2025-03-07");
    EXPECT_EQ(today["apps"], json::array());
    EXPECT_EQ(today["hours"], zero_hours());
    EXPECT_EQ(today["clock"].dump(), R"({"away":0,"back":0,"first":0,"last":0})");
    EXPECT_EQ(today["hasOthers"], false);
    auto const empty = R"({"active":0,"breaks":0,"deepMax":0,"focus":null,"load":0.0,"other":0,"play":0,"rest":100,"switches":0,"work":0})";
    EXPECT_EQ(today["own"].dump(), empty);
    EXPECT_EQ(today["all"].dump(), empty);
    EXPECT_EQ(today["account"], nullptr);
    EXPECT_EQ(today["current"], nullptr);
    EXPECT_EQ(today["syncedAt"], 0);
    EXPECT_EQ(today["idle"], false);
    EXPECT_EQ(today["paused"], false);
    EXPECT_EQ(today["onboarded"], false);
    EXPECT_EQ(today["signingIn"], false);
    EXPECT_EQ(today["version"], "0.3.9");

    std::vector<std::string> keys;
    for (auto const& item : today.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string> { "account", "all", "apps", "clock", "current", "date", "hasOthers", "hours",
                        "idle", "onboarded", "own", "paused", "signingIn", "syncedAt", "version" }));
    EXPECT_EQ(f.state().data->lock()->days.size(), 1u) << "the report creates no record";
}

TEST(Today, program_rows_are_classified_now_and_ignored_ones_left_out)
{
    Data data;
    data.names["Code"] = "Visual Studio Code";
    data.names["mygame"] = "My Game";
    data.overrides["mygame"] = "play";
    ReportFixture f(BANGKOK, BANGKOK_NOW, data);
    Day day = make_day({ { "Code", 1000 }, { "lockapp", 4000 }, { "mygame", 400 }, { "Zoom", 400 }, { "zoom", 400 },
        { "some-tool", 50 } });
    day.hours[0] = { 1400, 400, 4450 };
    day.first = BANGKOK_NOW - 1800;
    day.last = BANGKOK_NOW;
    day.away = 600;
    day.back = BANGKOK_NOW - 60;
    f.put_day(0, day);

    auto today = cmd_today(f.app());
    EXPECT_EQ(keys_of(today["apps"]), (std::vector<std::string> { "Code", "Zoom", "mygame", "zoom", "some-tool" }));
    EXPECT_EQ(today["apps"][0].dump(), R"({"cat":"work","key":"Code","name":"Visual Studio Code","sec":1000,"source":"default"})");
    EXPECT_EQ(today["apps"][2].dump(), R"({"cat":"play","key":"mygame","name":"My Game","sec":400,"source":"user"})");
    EXPECT_EQ(today["apps"][4].dump(), R"({"cat":"neutral","key":"some-tool","name":"","sec":50,"source":"unknown"})");
    // The ignored program's seconds still count in the summaries.
    EXPECT_EQ(today["own"]["active"], 6250);
    EXPECT_EQ(today["own"]["other"], 4050);
    EXPECT_EQ(today["own"]["play"], 400);
    EXPECT_EQ(today["clock"].dump(), R"({"away":600,"back":1741282140,"first":1741280400,"last":1741282200})");
    EXPECT_EQ(today["hours"][0].dump(), R"({"other":4450,"play":400,"work":1400})");

    // A new override shows at the next answer, in the rows and in both summaries.
    f.state().data->lock()->overrides["code"] = "play";
    today = cmd_today(f.app());
    EXPECT_EQ(today["apps"][0]["cat"], "play");
    EXPECT_EQ(today["apps"][0]["source"], "user");
    EXPECT_EQ(today["own"]["play"], 1400);
    EXPECT_EQ(today["all"]["play"], 1400);
}

TEST(Today, the_program_in_front)
{
    Data data;
    data.names["Code"] = "Visual Studio Code";
    ReportFixture f(BANGKOK, BANGKOK_NOW, data);
    struct Case {
        char const* name;
        std::optional<std::string> current;
        char const* text;
    } const cases[] = {
        { "none", std::nullopt, "null" },
        { "browser", "browser", R"({"cat":"browser","key":"browser","name":""})" },
        { "named", "Code", R"({"cat":"work","key":"Code","name":"Visual Studio Code"})" },
        { "unnamed", "TikTok", R"({"cat":"play","key":"TikTok","name":""})" },
        { "unknown", "xyz", R"({"cat":"neutral","key":"xyz","name":""})" },
    };
    for (auto const& c : cases) {
        f.state().tracker.lock()->current = c.current;
        EXPECT_EQ(cmd_today(f.app())["current"].dump(), c.text) << c.name;
    }
}

TEST(Today, other_devices_count_in_all_and_in_the_hours_only)
{
    ReportFixture f(BANGKOK, BANGKOK_NOW);
    Day day = work_play_day(600, 0);
    day.hours[0] = { 600, 0, 0 };
    day.switches = 3;
    day.deepMax = 600;
    day.restored = Restored { .work = 600, .play = 0, .other = 60, .switches = 9, .breaks = 1, .deepMax = 400,
        .hours = { { 0, Bucket { 600, 0, 60 } } } };
    f.put_day(0, day);

    auto today = cmd_today(f.app());
    EXPECT_EQ(today["hasOthers"], true);
    EXPECT_EQ(today["own"]["work"], 600);
    EXPECT_EQ(today["own"]["focus"], nullptr);
    EXPECT_EQ(today["all"]["work"], 1200);
    EXPECT_EQ(today["all"]["focus"], 100);
    EXPECT_EQ(today["all"]["switches"], 12);
    EXPECT_EQ(today["all"]["deepMax"], 600);
    EXPECT_EQ(today["hours"][0].dump(), R"({"other":60,"play":0,"work":1200})");
    EXPECT_EQ(today["apps"].size(), 1u);
    EXPECT_EQ(today["apps"][0]["sec"], 600);
}

TEST(Today, account_sync_and_flags)
{
    Data data;
    data.session = Session { "access", "refresh", 1, User { "u1", "somchai@example.com" } };
    data.synced_at = 1741282000123;
    data.paused = true;
    data.onboarded = true;
    ReportFixture f(BANGKOK, BANGKOK_NOW, data);
    f.state().signing_in = true;
    f.state().tracker.lock()->idle = true;

    auto today = cmd_today(f.app());
    EXPECT_EQ(today["account"].dump(), R"({"email":"somchai@example.com"})");
    EXPECT_EQ(today["syncedAt"], 1741282000123);
    EXPECT_EQ(today["paused"], true);
    EXPECT_EQ(today["onboarded"], true);
    EXPECT_EQ(today["signingIn"], true);
    EXPECT_EQ(today["idle"], true);
    EXPECT_EQ(today.dump().find("access"), std::string::npos) << "no token reaches the page";
}

TEST(Today, the_date_follows_the_local_zone)
{
    struct Case {
        char const* zone;
        std::int64_t now;
        char const* date;
    } const cases[] = {
        { BANGKOK, BANGKOK_NOW, "2025-03-07" },
        { NEW_YORK, BANGKOK_NOW, "2025-03-06" },
        { NEW_YORK, NEW_YORK_AFTER_SPRING, "2025-03-10" },
    };
    for (auto const& c : cases) {
        ReportFixture f(c.zone, c.now);
        EXPECT_EQ(cmd_today(f.app())["date"], c.date) << c.zone << " " << c.now;
    }
}
