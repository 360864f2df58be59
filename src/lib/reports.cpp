/*
 * Builds the reports over several days from the stored record, using the summary, bucket and row
 * builders of today's report. cmd_history and cmd_week count back from today's day number and look
 * each date up, so a date without a record still gets an entry, with a null summary.
 * cmd_apps_range walks the stored days themselves. The week and the range add up seconds per
 * program in a Totals map, which top_programs turns into rows. The data lock is held until
 * everything taken from the record has been turned into JSON.
 */
#include "lib/reports.h"
#include "base/clock.h"
#include "base/local_time.h"
#include "base/saturating.h"
#include "day/day_summary.h"
#include "day/program_categories.h"
#include "lib/app.h"
#include "lib/report_today.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>

using shell::Json;

namespace {

// A good day: Focus of at least 60 and at least an hour of work.
constexpr std::uint8_t GOOD_FOCUS = 60;
constexpr std::uint64_t GOOD_WORK_SEC = 3600;
constexpr std::size_t TOP_PROGRAMS = 5;

using Totals = std::map<std::string, std::uint64_t, std::less<>>;

// Today as a day number, so that past days are whole calendar days back from it (a step
// of 86,400 seconds would skip or repeat a date across a daylight-saving change). A clock
// set past 9999 or before year 0 names days that have no key: the reports leave them out.
std::int64_t today_number(App& app)
{
    return days_from_civil(local_date_at(app.clock().now_unix_sec()));
}

// Adds one day's seconds to the running totals: 3000 s on one day and 1200 s on the next make
// 4200. Ignored programs are dropped here, before the ranking, so they never take up one of the
// top places.
void add_programs(Totals& totals, Day const& day)
{
    for (auto const& [key, sec] : day.apps) {
        if (is_ignored_program(key))
            continue;
        // try_emplace leaves an existing total alone and starts a new program at 0, so the
        // addition below serves both cases.
        auto it = totals.try_emplace(key, 0).first;
        it->second = saturating_add(it->second, sec);
    }
}

// The rows of the largest programs, classified as they are now.
Json top_programs(ProgramCategories& categories, Totals const& totals)
{
    std::vector<AppEntry> rows;
    rows.reserve(totals.size());
    for (auto const& [key, sec] : totals) {
        auto const program = categories.of(key);
        rows.push_back(AppEntry { key, std::string(program.name), sec, program.classification.cat, std::nullopt });
    }
    // The rows arrive in key order from the map and the sort is stable, so a tie for the last
    // place goes to the key that comes first.
    sort_app_entries(rows);
    if (rows.size() > TOP_PROGRAMS)
        rows.resize(TOP_PROGRAMS);
    auto out = Json::array();
    for (auto const& row : rows)
        out.push_back(app_entry_to_json(row));
    return out;
}

DaySummary summary_with_others(ProgramCategories& categories, Day const& day)
{
    return day_summary(day, categories, IncludeRestored::yes);
}

}

Json cmd_history(App& app, std::optional<std::uint32_t> n)
{
    // An absent n gives 30 days, 1000 gives 400, and 0 gives an empty list with a streak of 0. The
    // streak is counted over these same days, so it cannot exceed the number asked for.
    auto const count = n ? std::min(*n, HISTORY_MAX_DAYS) : HISTORY_DEFAULT_DAYS;
    auto const today = today_number(app);

    auto data = app.state().data->lock();
    ProgramCategories categories(data->names, data->overrides);
    auto days = Json::array();
    days.get_ref<Json::array_t&>().reserve(count);
    // True while the streak can still grow. Today may be missing or not yet good without ending
    // it; an earlier day may not. With today poor, the two days before it good and the third poor,
    // the streak is 2; had today been good, it would be 3.
    bool counting = true;
    std::uint64_t streak = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto key = day_key_of_number(today - i);
        if (!key)
            continue; // neither counts nor ends the streak
        auto found = data->days.find(*key);
        Json s = nullptr;
        if (found == data->days.end()) {
            // Today without a record yet does not end the streak.
            if (counting)
                counting = i == 0;
        } else {
            auto summary = summary_with_others(categories, found->second);
            // Both limits are inclusive: focus 60 with 3600 s of work is good, while 59 or 3599 s
            // is not. A day without a focus value is not good.
            bool good = summary.focus && *summary.focus >= GOOD_FOCUS && summary.work >= GOOD_WORK_SEC;
            if (counting) {
                if (good)
                    ++streak;
                else
                    counting = i == 0;
            }
            s = summary_to_json(summary);
        }
        Json entry(Json::value_t::object);
        auto& e = entry.get_ref<Json::object_t&>();
        append_key(e, "date", std::move(*key));
        append_key(e, "s", std::move(s));
        days.push_back(std::move(entry));
    }
    data.unlock();
    Json out(Json::value_t::object);
    append_key(out.get_ref<Json::object_t&>(), "days", std::move(days));
    append_key(out.get_ref<Json::object_t&>(), "streak", streak);
    return out;
}

Json cmd_week(App& app)
{
    auto const today = today_number(app);

    auto data = app.state().data->lock();
    ProgramCategories categories(data->names, data->overrides);
    static Day const EMPTY_DAY;
    Totals totals;
    auto days = Json::array();
    for (int offset = 6; offset >= 0; --offset) {
        auto key = day_key_of_number(today - offset);
        if (!key)
            continue;
        auto found = data->days.find(*key);
        bool const has_record = found != data->days.end();
        // A missing day still gives 24 zero buckets and adds no programs, while its summary stays
        // null, so the page can tell it from a recorded day.
        Day const& day = has_record ? found->second : EMPTY_DAY;
        add_programs(totals, day);
        Json s = has_record ? summary_to_json(summary_with_others(categories, day)) : Json(nullptr);
        days.push_back(Json { { "date", std::move(*key) }, { "hours", buckets_to_json(hours_buckets(day, 0, 24)) },
            { "s", std::move(s) } });
    }
    // Ranked over the whole week's totals rather than day by day, and before the unlock, since the
    // categories were made from the record's names and overrides.
    auto apps = top_programs(categories, totals);
    data.unlock();
    return Json { { "apps", std::move(apps) }, { "days", std::move(days) } };
}

Json cmd_apps_range(App& app, std::string_view from, std::string_view to)
{
    auto data = app.state().data->lock();
    Totals totals;
    // With `from` after `to`, the lower bound could lie beyond `end`, and the loop would run past
    // the end of the map. Such a range gives an empty list.
    if (from <= to) {
        // The first key greater than `to`, which keeps `to` itself in the range. Neither bound has
        // to be a stored day.
        auto const end = data->days.upper_bound(std::string(to));
        for (auto it = data->days.lower_bound(std::string(from)); it != end; ++it)
            add_programs(totals, it->second);
    }
    ProgramCategories categories(data->names, data->overrides);
    auto rows = top_programs(categories, totals);
    data.unlock();
    return rows;
}
