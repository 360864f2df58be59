/*
 * Checks the cloud sync from its parts up to whole runs: building the row for a day, choosing the
 * dates, folding rows of other devices into the restored parts, then sync_summaries against a fake
 * backend. A whole run selects first, uploads next, and ends in one "synced" event and one save,
 * also when it fails. The tests fill in days under the data lock, let the lock go, run the sync,
 * then read the event, the request log and the data. Clock, time zone and base URL are fixed
 * beforehand, because the dates and the request target follow from them.
 */
#include "base/local_time.h"
#include "cloud/sync.h"
#include "cloud_fixture.h"
#include "raw_answer_server.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// 2025-03-07 09:00 in Bangkok.
constexpr std::int64_t NOW_SEC = 1'741'312'800;
// Also written out inside the neq filter of SELECT_PATH, so the two must change together.
constexpr char const* DEVICE = "d0d0d0d0-0000-4000-8000-000000000001";
constexpr char const* OTHER_DEVICE = "e0e0e0e0-0000-4000-8000-000000000002";
// Pinned as a whole, because window, order and limit depend on each other. 2025-02-06 is 29 days
// before 2025-03-07, which makes 30 dates with today. With the newest rows first, the limit of 500
// can only cut off rows at the old end.
constexpr char const* SELECT_PATH = "/rest/v1/daily_summaries?select=date,work_sec,play_sec,other_sec,deep_max_sec,"
                                    "switches,breaks,hours&date=gte.2025-02-06&device_id=neq.d0d0d0d0-0000-4000-8000-"
                                    "000000000001&order=date.desc&limit=500";
FakeUser const ALICE { "aaaaaaaa-0000-4000-8000-00000000000a", "alice@example.com" };

// Puts the same seconds into the program and into hour 9, so both views of the day agree. "editor"
// counts as work only where an override says so, as the Sync fixture sets up.
Day day_with(std::uint64_t work_sec)
{
    Day day;
    day.apps["editor"] = work_sec;
    day.hours[9] = Bucket { work_sec, 0, 0 };
    return day;
}

// A row as the server holds it for another device. It carries one switch, so the number of rows
// folded into a date can be read from the switches of the result.
Json other_row(std::string const& date, std::uint64_t work_sec, char const* device = OTHER_DEVICE)
{
    return Json { { "user_id", ALICE.id }, { "device_id", device }, { "date", date }, { "work_sec", work_sec },
        { "play_sec", 0 }, { "other_sec", 0 }, { "deep_max_sec", 0 }, { "switches", 1 }, { "breaks", 0 },
        { "hours", Json::object() } };
}

// The default of one switch matches a single other_row; a date folded from two rows needs 2.
Restored restored_work(std::uint64_t work_sec, std::uint64_t switches = 1)
{
    Restored r;
    r.work = work_sec;
    r.switches = switches;
    return r;
}

// Members are built in the order they are declared and destroyed in reverse. Zone and variable are
// therefore set before the rig exists and outlast it, and the backend must come before the rig
// that takes it.
class Sync : public ::testing::Test {
protected:
    Sync()
    {
        rig.clock.set_unix_sec(NOW_SEC);
        rig.data->lock()->overrides = { { "editor", "work" } };
    }

    // The session expires one hour after the fixture's clock, in milliseconds, so these runs need
    // no refresh.
    void signed_in() { rig.sign_in_as(ALICE, NOW_SEC * 1000 + 3'600'000); }
    void run(SyncKind kind = SyncKind::normal) { sync_summaries(rig.cloud(), kind); }
    // Needs at least one event, since back() on an empty list is undefined. Tests that expect none
    // look at events() itself.
    std::string last_synced() { return dumped(rig.events().back().payload); }

    ScopedTimeZone zone { BANGKOK };
    ScopedEnv no_variable { BASE_URL_VARIABLE, std::nullopt };
    FakeBackend fake;
    CloudRig rig { fake };
};

}

// The 9000 s of "notes" land in other_sec through the neutral override. The empty bucket of hour
// 11 is left out, and no 7 from the restored part shows up: a device uploads only its own counts,
// or the time of other devices would come back to them as new.
TEST(SummaryRow, golden_row_of_a_day)
{
    Data data;
    data.device_id = "dev";
    data.overrides = { { "notes", "neutral" } };
    Day day;
    day.apps["notes"] = 9000;
    day.hours[2] = Bucket { 0, 0, 5000 };
    day.hours[10] = Bucket { 0, 0, 4000 };
    day.hours[11] = Bucket {};
    day.breaks = 3;
    day.restored = Restored { 7, 7, 7, 7, 7, 7, {} };
    // Hours keys in text order ("10" before "2"); Load 4 written 4.0; no Focus under 900 s of work and play.
    EXPECT_EQ(summary_row("2025-03-07", day, data, "u1").dump(),
        R"({"app_version":"desktop-0.3.9","breaks":3,"date":"2025-03-07","deep_max_sec":0,"device_id":"dev",)"
        R"("focus":null,"hours":{"10":{"o":4000,"p":0,"w":0},"2":{"o":5000,"p":0,"w":0}},"load":4.0,)"
        R"("other_sec":9000,"play_sec":0,"rest":100,"switches":0,"user_id":"u1","work_sec":0})");
}

// Each count is put above its cap: 86,400 for the seconds, 1000 for breaks and 100,000 for
// switches. The hour bucket goes out as it stands.
TEST(SummaryRow, counts_are_capped_but_hours_are_not)
{
    Data data;
    data.overrides = { { "editor", "work" }, { "game", "play" }, { "notes", "neutral" } };
    Day day;
    day.apps = { { "editor", 90'000 }, { "game", 100'000 }, { "notes", 95'000 } };
    day.hours[9] = Bucket { 90'000, 0, 0 };
    day.breaks = 2000;
    day.switches = 150'000;
    day.deepMax = 90'000;
    auto const row = summary_row("2025-03-07", day, data, "u1");
    EXPECT_EQ(row["work_sec"], 86'400);
    EXPECT_EQ(row["play_sec"], 86'400);
    EXPECT_EQ(row["other_sec"], 86'400);
    EXPECT_EQ(row["breaks"], 1000);
    EXPECT_EQ(row["switches"], 100'000);
    EXPECT_EQ(row["deep_max_sec"], 86'400);
    EXPECT_EQ(row["hours"]["9"]["w"], 90'000);
    // 90,000 of 190,000 work and play seconds is 47.4%, so the result fits the counts before
    // capping. The capped values, 86,400 of 172,800, would give 50.
    EXPECT_EQ(row["focus"], 47);
    EXPECT_TRUE(row["load"].is_number_float());
}

// Steps are whole multiples of 86,400 s on the instant, and only the result is turned into a local
// date. 1,741,581,000 is 00:30 on 2025-03-10 in New York; one step back is 23:30 on 2025-03-08,
// because the day between had 23 hours.
TEST(SyncDates, are_taken_on_the_instant_then_dated_locally)
{
    struct Case {
        char const* zone;
        std::int64_t now_sec;
        SyncKind kind;
        char const* from;
        char const* to;
        char const* window;
    } const cases[] = {
        { BANGKOK, NOW_SEC, SyncKind::normal, "2025-03-06", "2025-03-08", "2025-02-06" },
        { BANGKOK, NOW_SEC, SyncKind::full, "2024-02-02", "2025-03-08", "2025-02-06" },
        // Just after the spring change: 86,400 s back is two dates back, 29 days back is 30.
        { NEW_YORK, 1'741'581'000, SyncKind::normal, "2025-03-08", "2025-03-11", "2025-02-08" },
        { NEW_YORK, 1'741'581'000, SyncKind::full, "2024-02-04", "2025-03-11", "2025-02-08" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.from);
        ScopedTimeZone zone(c.zone);
        auto const dates = sync_dates(c.now_sec, c.kind);
        // An assertion that ends the test, since the next lines read through the optional.
        ASSERT_TRUE(dates.push);
        EXPECT_EQ(dates.push->from, c.from);
        EXPECT_EQ(dates.push->to, c.to);
        EXPECT_EQ(dates.window_start, c.window);
    }
}

// Day keys run from 0000-01-01 to 9999-12-31. A range that sticks out is cut to the part with
// keys, and a range wholly outside is absent. On 10000-03-01 a normal sync has neither range,
// while a full one reaches 399 days back to 9999-01-27 and still has days to push.
TEST(SyncDates, keep_to_the_days_a_day_key_can_name)
{
    struct Case {
        char const* name;
        int year, month, day; // local noon
        SyncKind kind;
        std::optional<PushRange> push;
        std::optional<std::string> window;
    } const cases[] = {
        { "the last keyed day: tomorrow has no key", 9999, 12, 31, SyncKind::normal, PushRange { "9999-12-30", "9999-12-31" }, "9999-12-02" },
        { "the last keyed day, full", 9999, 12, 31, SyncKind::full, PushRange { "9998-11-27", "9999-12-31" }, "9999-12-02" },
        { "the day after: only yesterday", 10000, 1, 1, SyncKind::normal, PushRange { "9999-12-31", "9999-12-31" }, "9999-12-03" },
        { "two months on", 10000, 3, 1, SyncKind::normal, std::nullopt, std::nullopt },
        { "two months on, full", 10000, 3, 1, SyncKind::full, PushRange { "9999-01-27", "9999-12-31" }, std::nullopt },
        { "the first keyed day: yesterday has no key", 0, 1, 1, SyncKind::normal, PushRange { "0000-01-01", "0000-01-02" }, "0000-01-01" },
        { "the day before: only tomorrow", -1, 12, 31, SyncKind::normal, PushRange { "0000-01-01", "0000-01-01" }, std::nullopt },
        { "before the year 0", -1, 6, 1, SyncKind::full, std::nullopt, std::nullopt },
    };
    // Noon lies far enough from midnight that an hour of clock change cannot move a step to
    // another date, so both zones share one table.
    for (auto const* zone_name : { BANGKOK, NEW_YORK }) {
        ScopedTimeZone zone(zone_name);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(zone_name) + ": " + c.name);
            auto const dates = sync_dates(local_unix_sec(c.year, c.month, c.day, 12), c.kind);
            EXPECT_EQ(dates.push.has_value(), c.push.has_value());
            // A mismatch in presence is already reported above; this only keeps an empty optional
            // from being read.
            if (dates.push && c.push) {
                EXPECT_EQ(dates.push->from, c.push->from);
                EXPECT_EQ(dates.push->to, c.push->to);
            }
            EXPECT_EQ(dates.window_start, c.window);
        }
    }
}

// Both ends of the range belong to it. "2025-03-07x" sorts between the two ends as text, so
// comparing strings is not enough and the form of the key must be checked too. Breaks or a
// restored part without programs are no reason to push.
TEST(DayNeedsPush, only_well_formed_days_with_programs_in_range)
{
    PushRange const range { "2025-03-06", "2025-03-08" };
    Day with_apps = day_with(60);
    Day without_apps;
    without_apps.breaks = 4;
    without_apps.restored = Restored {};
    struct Case {
        char const* key;
        Day const* day;
        bool push;
    } const cases[] = {
        { "2025-03-06", &with_apps, true },
        { "2025-03-08", &with_apps, true },
        { "2025-03-05", &with_apps, false },
        { "2025-03-09", &with_apps, false },
        { "2025-03-07", &without_apps, false },
        { "2025-03-07x", &with_apps, false },
        { "2025-03-0", &with_apps, false },
        { "2025-02-30", &with_apps, false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(day_needs_push(range, c.key, *c.day), c.push) << c.key;
}

// Bad fields are skipped one by one and the rest of their row still counts, while a row without a
// proper date is dropped whole. One odd row therefore cannot spoil the others.
TEST(Fold, sums_rows_per_date_counting_only_whole_non_negative_numbers)
{
    auto const rows = Json::parse(R"([
        {"date":"2025-03-01","work_sec":100,"play_sec":5,"other_sec":1,"deep_max_sec":50,"switches":2,"breaks":1,
         "hours":{"9":{"w":10,"p":1,"o":2},"07":{"w":3},"x":{"w":99},"300":{"w":99},"255":{"o":4},"":{"w":1},"8":5}},
        {"date":"2025-03-01","work_sec":-5,"play_sec":3.5,"other_sec":"7","deep_max_sec":80,"switches":null,
         "hours":{"9":{"w":1,"p":-1,"o":1.0}}},
        {"date":"2025-03-01","deep_max_sec":-1,"work_sec":18446744073709551615},
        {"date":"2025-03-02","deep_max_sec":30},
        {"date":20250303,"work_sec":1},
        {"date":"2025-3-4","work_sec":1},
        {"work_sec":1},
        "not a row"
    ])");
    // Eight elements are far below the limit of 500, so no date is marked as partial.
    auto const fold = fold_rows(rows);
    ASSERT_TRUE(fold.is_array);
    EXPECT_FALSE(fold.partial_through);
    ASSERT_EQ(fold.entries.size(), 2u);
    auto const& first = fold.entries.at("2025-03-01");
    EXPECT_EQ(first.work, UINT64_MAX); // saturates
    EXPECT_EQ(first.play, 5u);
    EXPECT_EQ(first.other, 1u);
    EXPECT_EQ(first.deepMax, 80u); // the larger, not the sum
    EXPECT_EQ(first.switches, 2u);
    EXPECT_EQ(first.breaks, 1u);
    // Hour 9 gets 10 + 1 work seconds; its -1 and 1.0 are not whole non-negative numbers and add
    // nothing. "07" is read as 7, 255 is still accepted and 300 is not, and the 5 under "8" leaves
    // an empty bucket.
    EXPECT_EQ(first.hours,
        (Hours { { 7, Bucket { 3, 0, 0 } }, { 8, Bucket {} }, { 9, Bucket { 11, 1, 2 } }, { 255, Bucket { 0, 0, 4 } } }));
    EXPECT_EQ(fold.entries.at("2025-03-02"), (Restored { 0, 0, 0, 0, 0, 30, {} }));

    // The last one is a string that holds the text of an array, not an array. The flag keeps such
    // answers apart from a real empty array, which would clear the window.
    for (auto const& answer : { Json(nullptr), Json::object(), Json("[]") }) {
        auto const none = fold_rows(answer);
        EXPECT_FALSE(none.is_array);
        EXPECT_TRUE(none.entries.empty());
    }
}

// Inside the window the rows decide: a restored part without rows goes away, though the day and
// its own programs stay. Dates before the window were not asked for, so their absence proves
// nothing.
TEST(Fold, the_window_is_brought_in_line_with_the_rows)
{
    Data data;
    data.days["2025-02-05"].restored = restored_work(1); // before the window: kept
    data.days["2025-02-20"].restored = restored_work(2); // in the window, no rows now: removed
    data.days["2025-02-20"].apps["editor"] = 10;
    data.days["2025-03-01"].restored = restored_work(3); // replaced
    Fold fold;
    fold.is_array = true;
    fold.entries["2025-03-01"] = restored_work(30);
    fold.entries["2025-03-03"] = restored_work(40); // only other devices: a new day

    // Two dates received rows; the part removed from 2025-02-20 is not counted.
    EXPECT_EQ(apply_fold(data, fold, "2025-02-06"), 2u);
    EXPECT_EQ(data.days["2025-02-05"].restored, restored_work(1));
    EXPECT_FALSE(data.days["2025-02-20"].restored);
    EXPECT_EQ(data.days["2025-02-20"].apps.at("editor"), 10u);
    EXPECT_EQ(data.days["2025-03-01"].restored, restored_work(30));
    Day only_restored;
    only_restored.restored = restored_work(40);
    EXPECT_EQ(data.days["2025-03-03"], only_restored);

    // A default Fold has is_array unset, so it must not be taken for "no rows anywhere" and clear
    // what is there.
    Data untouched = data;
    EXPECT_EQ(apply_fold(data, Fold {}, "2025-02-06"), 0u);
    EXPECT_EQ(data, untouched);
}

// Exactly 500 rows means the limit may have cut the answer within its oldest date. Folding that
// date could replace a complete sum by a smaller one, so only later dates are brought in line.
TEST(Fold, a_full_select_leaves_its_oldest_date_and_those_before_it_alone)
{
    Json rows = Json::array();
    // Ten rows of the oldest date come first and 490 are spread over 2025-03-01 to 2025-03-06. The
    // oldest date thus has to be found by comparing, as the last row is of 2025-03-02.
    for (int i = 0; i < 500; ++i)
        rows.push_back(Json { { "date", i < 10 ? "2025-02-25" : "2025-03-0" + std::to_string(1 + i % 6) }, { "work_sec", 1 } });
    auto const fold = fold_rows(rows);
    ASSERT_EQ(fold.partial_through, "2025-02-25");

    Data data;
    data.days["2025-02-10"].restored = restored_work(5); // before the oldest date received
    data.days["2025-02-25"].restored = restored_work(6); // the oldest date: maybe only some of its rows came
    data.days["2025-02-27"].restored = restored_work(7); // after it and absent: removed
    // The six dates in March; 2025-02-25 has rows too but is left out.
    EXPECT_EQ(apply_fold(data, fold, "2025-02-06"), 6u);
    EXPECT_EQ(data.days["2025-02-10"].restored, restored_work(5));
    EXPECT_EQ(data.days["2025-02-25"].restored, restored_work(6));
    EXPECT_FALSE(data.days["2025-02-27"].restored);
    EXPECT_TRUE(data.days["2025-03-06"].restored);
}

// Even without a session the caller gets its event, and the syncing flag is cleared again, or the
// next sync would be turned away.
TEST_F(Sync, signed_out_ends_at_once_but_still_saves_and_reports)
{
    run();
    EXPECT_TRUE(fake.log().empty());
    EXPECT_EQ(rig.saves(), 1);
    ASSERT_EQ(rig.events().size(), 1u);
    EXPECT_EQ(rig.events()[0].event, "synced");
    EXPECT_EQ(last_synced(), R"({"error":"signed-out","ok":false})");
    EXPECT_FALSE(rig.syncing.load());
}

// Yesterday and today are pushed. Of the stored rows, those of two other devices fall on five
// dates in the window, which is the "restored 5" of the message: dates are counted, not rows.
TEST_F(Sync, pushes_this_device_and_folds_the_others)
{
    signed_in();
    {
        auto data = rig.data->lock();
        data->days["2025-03-06"] = day_with(600);
        data->days["2025-03-07"] = day_with(1200);
        data->days["2025-03-05"] = day_with(50); // older than yesterday: not in a normal sync
    }
    // Starts on the first date of the window, so an off-by-one at its lower end would lose a date.
    for (auto const* date : { "2025-02-06", "2025-02-10", "2025-03-01", "2025-03-06", "2025-03-07" })
        fake.put_row(other_row(date, 100));
    fake.put_row(other_row("2025-03-07", 5, "f0f0f0f0-0000-4000-8000-000000000003"));
    fake.put_row(other_row("2025-02-05", 100));          // before the window
    // Would add 999 to 2025-03-07 if the neq filter were missing; the sum of 105 below shows that
    // it does not.
    fake.put_row(other_row("2025-03-07", 999, DEVICE)); // this device's own row
    auto other_user = other_row("2025-03-07", 999);
    other_user["user_id"] = "someone-else";
    fake.put_row(other_user);

    run();
    EXPECT_EQ(last_synced(), R"({"msg":"pushed 2 restored 5","ok":true})");
    ASSERT_EQ(fake.log_of(Route::select).size(), 1u);
    EXPECT_EQ(fake.log_of(Route::select)[0].target, SELECT_PATH);
    ASSERT_EQ(fake.log_of(Route::upsert).size(), 1u);
    auto const pushed = Json::parse(fake.log_of(Route::upsert)[0].body);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0]["date"], "2025-03-06");
    EXPECT_EQ(pushed[1]["date"], "2025-03-07");
    EXPECT_EQ(pushed[1]["work_sec"], 1200);
    EXPECT_EQ(pushed[1]["user_id"], ALICE.id);
    EXPECT_EQ(pushed[1]["device_id"], DEVICE);

    auto data = rig.data->lock();
    EXPECT_EQ(data->synced_at, NOW_SEC * 1000);
    // 100 and 5 from two devices, with one switch each.
    EXPECT_EQ(data->days["2025-03-07"].restored, restored_work(105, 2));
    EXPECT_EQ(data->days["2025-02-10"].restored, restored_work(100));
    // contains() rather than an index, since indexing would create the very day being looked for.
    EXPECT_FALSE(data->days.contains("2025-02-05"));
    EXPECT_EQ(rig.saves(), 1);
}

// With nothing to push no upload call is made, not even one with an empty array, and the time of
// the sync is still recorded.
TEST_F(Sync, no_rows_and_no_fold_is_still_a_success)
{
    signed_in();
    run();
    EXPECT_EQ(last_synced(), R"({"msg":"pushed 0 restored 0","ok":true})");
    EXPECT_TRUE(fake.log_of(Route::upsert).empty());
    EXPECT_EQ(rig.data->lock()->synced_at, NOW_SEC * 1000);
}

// The answer has status 200 but is an object, so the fold is skipped and the push goes on. An
// empty array here would have removed the restored part of 2025-03-01.
TEST_F(Sync, a_select_answer_that_is_no_array_changes_no_restored_part)
{
    signed_in();
    {
        auto data = rig.data->lock();
        data->days["2025-03-07"] = day_with(60);
        data->days["2025-03-01"].restored = restored_work(9);
    }
    fake.queue(Route::select, Canned(200, R"({"rows":[]})"));
    run();
    EXPECT_EQ(last_synced(), R"({"msg":"pushed 1 restored 0","ok":true})");
    EXPECT_EQ(rig.data->lock()->days["2025-03-01"].restored, restored_work(9));
    EXPECT_EQ(fake.rows().size(), 1u);
}

TEST_F(Sync, a_select_answer_with_an_invalid_byte_still_folds)
{
    signed_in();
    auto row = other_row("2025-03-06", 100).dump();
    // Goes in just before the closing brace. E9 opens a three-byte UTF-8 sequence and the quote
    // after it does not continue it, so the byte is invalid while the JSON around it stays well
    // formed.
    row.insert(row.size() - 1, ",\"note\":\"caf\xE9\"");
    fake.queue(Route::select, Canned(200, "[" + row + "]"));
    run();
    EXPECT_EQ(last_synced(), R"({"msg":"pushed 0 restored 1","ok":true})");
    EXPECT_EQ(rig.data->lock()->days["2025-03-06"].restored, restored_work(100));
}

// The key with a trailing space sorts within the range as text and 2025-03-20 is later than
// tomorrow. Such days are left out one by one, so the good one still goes up.
TEST_F(Sync, a_bad_or_future_key_never_blocks_the_upload)
{
    signed_in();
    {
        auto data = rig.data->lock();
        data->days["2025-03-07"] = day_with(60);
        data->days["2025-03-07 "] = day_with(60);
        data->days["2025-03-20"] = day_with(60);
        data->days["zz"] = day_with(60);
    }
    run();
    EXPECT_EQ(last_synced(), R"({"msg":"pushed 1 restored 0","ok":true})");
    ASSERT_EQ(fake.rows().size(), 1u);
    EXPECT_EQ(fake.rows()[0]["date"], "2025-03-07");
}

// 350 days go out as 200 and 150, oldest first. A failed chunk leaves the earlier one on the
// server but keeps the old synced_at, so the run does not count as done.
TEST_F(Sync, a_full_sync_sends_chunks_of_200_and_stops_at_the_first_failure)
{
    signed_in();
    auto const today = *parse_day_key("2025-03-07");
    {
        auto data = rig.data->lock();
        for (int i = 0; i < 350; ++i)
            data->days[step_day_key(today, -i)] = day_with(60);
        // A full sync starts 399 days back, which is 400 dates with today; this day lies one
        // before the first.
        data->days[step_day_key(today, -400)] = day_with(60); // outside the 400 dates
        data->synced_at = 77;
    }
    // Answers are used in the order they are queued: the first upload is handled normally, the
    // second gets the 503.
    fake.queue(Route::upsert, Canned::served());
    fake.queue(Route::upsert, Canned(503, R"({"message":"upstream down"})"));
    run(SyncKind::full);

    EXPECT_EQ(last_synced(), R"({"error":"upstream down","ok":false})");
    auto const calls = fake.log_of(Route::upsert);
    ASSERT_EQ(calls.size(), 2u);
    auto const first = Json::parse(calls[0].body);
    auto const second = Json::parse(calls[1].body);
    ASSERT_EQ(first.size(), 200u);
    ASSERT_EQ(second.size(), 150u);
    EXPECT_EQ(first[0]["date"], step_day_key(today, -349));
    EXPECT_EQ(second[149]["date"], "2025-03-07");
    EXPECT_EQ(fake.rows().size(), 200u); // the first chunk stays uploaded
    EXPECT_EQ(rig.data->lock()->synced_at, 77);
    EXPECT_EQ(rig.saves(), 1);
}

// The flag stands for a sync under way. The second call must leave everything to the first, so it
// gives neither an event nor a save.
TEST_F(Sync, a_second_sync_while_one_runs_has_no_effect)
{
    signed_in();
    rig.syncing = true;
    run();
    EXPECT_TRUE(fake.log().empty());
    EXPECT_TRUE(rig.events().empty());
    EXPECT_EQ(rig.saves(), 0);
}

// 2025-01-01 is out of reach for a normal sync but within the 400 dates of a full one, so the
// pushed count tells which kind ran. All three calls ask for a normal sync: the first fails and
// keeps the flag, the second pushes 1 and clears it, the third pushes 0.
TEST_F(Sync, a_pending_full_sync_makes_every_sync_full_until_one_succeeds)
{
    signed_in();
    rig.data->lock()->days["2025-01-01"] = day_with(60);
    rig.full_sync_pending = true;
    fake.queue(Route::select, Canned(500, R"({"message":"boom"})"));
    run();
    EXPECT_EQ(last_synced(), R"({"error":"boom","ok":false})");
    EXPECT_TRUE(rig.full_sync_pending.load());

    run();
    EXPECT_EQ(last_synced(), R"({"msg":"pushed 1 restored 0","ok":true})");
    EXPECT_FALSE(rig.full_sync_pending.load());

    run();
    EXPECT_EQ(last_synced(), R"({"msg":"pushed 0 restored 0","ok":true})");
}

// The account is forgotten while the select is held on the server. The sync must notice on return,
// and neither fold the waiting row nor upload under the old account.
TEST_F(Sync, a_sign_out_during_a_sync_is_never_undone)
{
    signed_in();
    rig.data->lock()->days["2025-03-07"] = day_with(60);
    fake.put_row(other_row("2025-03-07", 100));
    fake.queue(Route::select, Canned::served(true));
    std::thread syncing([&] { run(); });
    // Once the request is in the log, the sync is waiting for its answer, so the sign-out surely
    // falls in the middle of the run.
    while (fake.log_of(Route::select).empty())
        std::this_thread::yield();
    {
        // Can only be taken if the sync does not hold the data lock while it waits for the
        // network; otherwise both threads would wait forever.
        auto data = rig.data->lock();
        forget_account(*data, rig.cloud().flags);
    }
    // After the block has given the data lock back, since the sync needs it to go on.
    fake.release_held();
    syncing.join();

    EXPECT_EQ(last_synced(), R"({"error":"signed-out","ok":false})");
    EXPECT_TRUE(fake.log_of(Route::upsert).empty());
    auto data = rig.data->lock();
    EXPECT_FALSE(data->days["2025-03-07"].restored);
    EXPECT_EQ(data->synced_at, 0);
    EXPECT_FALSE(data->session);
    EXPECT_EQ(rig.saves(), 1);
}

// A session being present again is not enough to carry on: it may belong to someone else. Each
// case has its own backend and rig, so logs and event counts start at zero.
TEST_F(Sync, a_new_sign_in_or_a_sign_out_during_the_upload_is_never_undone)
{
    FakeUser const bob { "bbbbbbbb-0000-4000-8000-00000000000b", "bob@example.com" };
    Session const bobs { "bob-token", "bob-refresh", NOW_SEC * 1000 + 3'600'000, User { bob.id, bob.email } };
    struct Case {
        char const* name;
        Route held;        // where the sync is when the account changes
        bool signs_in_bob; // else the user only signs out
        std::size_t upload_calls;
    } const cases[] = {
        { "signed out and in again during the select", Route::select, true, 0 },
        { "signed out during the first upload", Route::upsert, false, 1 },
        { "signed out and in again during the first upload", Route::upsert, true, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend server;
        CloudRig local(server);
        local.clock.set_unix_sec(NOW_SEC);
        local.sign_in_as(ALICE, NOW_SEC * 1000 + 3'600'000);
        {
            auto data = local.data->lock();
            auto const today = *parse_day_key("2025-03-07");
            // 250 days make chunks of 200 and 50. With the first upload held, a count of one call
            // shows that the second chunk was never sent.
            for (int i = 0; i < 250; ++i) // two upload calls in a full sync
                data->days[step_day_key(today, -i)] = day_with(60);
            data->synced_at = 77;
        }
        server.put_row(other_row("2025-03-07", 100));
        server.queue(c.held, Canned::served(true));
        std::thread syncing([&] { sync_summaries(local.cloud(), SyncKind::full); });
        while (server.log_of(c.held).empty())
            std::this_thread::yield();
        {
            auto data = local.data->lock();
            forget_account(*data, local.cloud().flags);
            if (c.signs_in_bob) {
                data->session = bobs;
                // Raised under the same lock that sets the session, so the sync can tell the new
                // session from the one it began with.
                local.session_generation.fetch_add(1);
            }
        }
        server.release_held();
        syncing.join();

        auto const events = local.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(dumped(events[0].payload), R"({"error":"signed-out","ok":false})");
        EXPECT_EQ(server.log_of(Route::upsert).size(), c.upload_calls);
        auto data = local.data->lock();
        EXPECT_EQ(data->session, c.signs_in_bob ? std::optional(bobs) : std::nullopt);
        // Neither the 77 from before nor the time of this run: forgetting the account resets it,
        // and the sync must not write it afterwards.
        EXPECT_EQ(data->synced_at, 0);
        EXPECT_FALSE(data->days["2025-03-07"].restored);
        EXPECT_EQ(local.saves(), 1);
    }
}

// The session expires exactly now, so it has to be refreshed before the first request. A refused
// refresh removes the session, and no select is sent.
TEST_F(Sync, a_refused_refresh_ends_as_signed_out)
{
    rig.sign_in_as(ALICE, NOW_SEC * 1000);
    rig.data->lock()->session->refresh_token = "revoked";
    run();
    EXPECT_EQ(last_synced(), R"({"error":"signed-out","ok":false})");
    EXPECT_FALSE(rig.data->lock()->session);
    EXPECT_TRUE(fake.log_of(Route::select).empty());
    EXPECT_EQ(rig.saves(), 1);
}

// An answer cut short counts as being offline, not as an empty result. Data, session and synced_at
// stay as they were, and the full sync is still owed.
TEST_F(Sync, an_answer_cut_before_it_is_whole_fails_and_the_full_sync_stays_pending)
{
    for (auto const& broken : broken_answers()) {
        SCOPED_TRACE(broken.name);
        RawAnswerServer server(broken.bytes);
        CloudRig local(fake);
        local.signed_in_at(ALICE, NOW_SEC);
        {
            auto data = local.data->lock();
            data->days["2025-03-07"] = day_with(60);
            data->days["2025-03-01"].restored = restored_work(9);
            data->synced_at = 77;
        }
        // As a sign-in leaves it: the full sync is owed until one succeeds.
        local.full_sync_pending = true;
        // The base URL sends the requests to the raw server instead of the fake backend the rig
        // was built with.
        sync_summaries(local.cloud(server.base_url()), SyncKind::normal);

        auto const events = local.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload["ok"], false) << dumped(events[0].payload);
        EXPECT_TRUE(is_offline_text(events[0].payload.value("error", ""))) << dumped(events[0].payload);
        EXPECT_EQ(server.answered(), 1); // the select; nothing is uploaded after it
        EXPECT_TRUE(local.full_sync_pending.load());
        auto data = local.data->lock();
        EXPECT_EQ(data->synced_at, 77);
        EXPECT_EQ(data->days["2025-03-01"].restored, restored_work(9));
        EXPECT_TRUE(data->session);
        EXPECT_EQ(local.saves(), 1);
    }
}

// The same limits as in the SyncDates tests, seen through a whole run. Without a window no select
// is made, and the sync still succeeds and records its time.
TEST(SyncClock, outside_the_keyed_days_only_the_days_with_keys_take_part)
{
    struct Case {
        char const* name;
        int year, month, day; // local noon
        std::vector<std::string> pushed;
        std::optional<std::string> window; // none: no select at all
    } const cases[] = {
        { "the last keyed day", 9999, 12, 31, { "9999-12-30", "9999-12-31" }, "9999-12-02" },
        { "the day after it", 10000, 1, 1, { "9999-12-31" }, "9999-12-03" },
        { "two months on", 10000, 3, 1, {}, std::nullopt },
        { "the first keyed day", 0, 1, 1, { "0000-01-01" }, "0000-01-01" },
        { "before the year 0", -1, 6, 1, {}, std::nullopt },
    };
    for (auto const* zone_name : { BANGKOK, NEW_YORK }) {
        // Set before local_unix_sec is called, because that turns the local noon into an instant
        // by the current zone.
        ScopedTimeZone zone(zone_name);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(zone_name) + ": " + c.name);
            ScopedEnv no_variable(BASE_URL_VARIABLE, std::nullopt);
            FakeBackend server;
            CloudRig local(server);
            auto const now_sec = local_unix_sec(c.year, c.month, c.day, 12);
            local.signed_in_at(ALICE, now_sec);
            {
                // All six days have programs, so only their keys can keep them back. "-001-06-01"
                // is ten characters long like a real key, so checking the length alone would let
                // it through.
                auto data = local.data->lock();
                for (auto const* key : { "9999-12-30", "9999-12-31", "0000-01-01", "10000-01-01", "10000-03-01", "-001-06-01" })
                    data->days[key] = day_with(60);
            }
            sync_summaries(local.cloud(), SyncKind::normal);

            auto const events = local.events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(dumped(events[0].payload),
                R"({"msg":"pushed )" + std::to_string(c.pushed.size()) + R"( restored 0","ok":true})");
            std::vector<std::string> pushed;
            for (auto const& row : server.rows())
                pushed.push_back(row["date"]);
            // The expected lists are in date order, and the order of the server's rows is not what
            // is tested.
            std::sort(pushed.begin(), pushed.end());
            EXPECT_EQ(pushed, c.pushed);
            auto const selects = server.log_of(Route::select);
            ASSERT_EQ(selects.size(), c.window ? 1u : 0u);
            if (c.window) {
                // The closing "&" makes the match cover the whole date value and not just its
                // beginning.
                EXPECT_NE(selects[0].target.find("&date=gte." + *c.window + "&"), std::string::npos) << selects[0].target;
            }
            EXPECT_EQ(local.data->lock()->synced_at, now_sec * 1000);
        }
    }
}
