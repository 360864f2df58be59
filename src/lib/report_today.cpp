#include "lib/report_today.h"
#include "base/clock.h"
#include "base/saturating.h"
#include "day/program_categories.h"
#include "lib/app.h"
#include "lib/app_context.h"
#include "win/program_lists.h"

#include <algorithm>
#include <cmath>

using shell::Json;

namespace {

Json current_to_json(ProgramCategories& categories, std::optional<std::string> const& current)
{
    if (!current)
        return nullptr;
    if (*current == "browser")
        return Json { { "cat", "browser" }, { "key", "browser" }, { "name", "" } };
    auto const program = categories.of(*current);
    return Json { { "cat", program.classification.cat }, { "key", *current }, { "name", program.name } };
}

}

Json summary_to_json(DaySummary const& s)
{
    Json out(Json::value_t::object);
    auto& o = out.get_ref<Json::object_t&>();
    o.emplace("active", s.active);
    o.emplace("breaks", s.breaks);
    o.emplace("deepMax", s.deepMax);
    o.emplace("focus", s.focus ? Json(*s.focus) : Json(nullptr));
    // Written as a floating-point number, so 0 is 0.0; a non-finite value becomes null.
    o.emplace("load", std::isfinite(s.load) ? Json(s.load) : Json(nullptr));
    o.emplace("other", s.other);
    o.emplace("play", s.play);
    o.emplace("rest", s.rest);
    o.emplace("switches", s.switches);
    o.emplace("work", s.work);
    return out;
}

std::vector<HourTotals> hours_buckets(Day const& day, unsigned first_hour, unsigned end_hour)
{
    std::vector<HourTotals> out;
    if (end_hour > first_hour)
        out.reserve(end_hour - first_hour);
    for (unsigned h = first_hour; h < end_hour; ++h) {
        HourTotals t;
        auto const hour = static_cast<std::uint8_t>(h);
        if (auto it = day.hours.find(hour); it != day.hours.end())
            t = { it->second.work, it->second.play, it->second.other };
        if (day.restored) {
            if (auto it = day.restored->hours.find(hour); it != day.restored->hours.end()) {
                t.work = saturating_add(t.work, it->second.work);
                t.play = saturating_add(t.play, it->second.play);
                t.other = saturating_add(t.other, it->second.other);
            }
        }
        out.push_back(t);
    }
    return out;
}

Json buckets_to_json(std::vector<HourTotals> const& buckets)
{
    auto out = Json::array();
    out.get_ref<Json::array_t&>().reserve(buckets.size());
    for (auto const& b : buckets) {
        Json bucket(Json::value_t::object);
        auto& o = bucket.get_ref<Json::object_t&>();
        o.emplace("other", b.other);
        o.emplace("play", b.play);
        o.emplace("work", b.work);
        out.push_back(std::move(bucket));
    }
    return out;
}

void sort_app_entries(std::vector<AppEntry>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](AppEntry const& a, AppEntry const& b) { return a.sec > b.sec; });
}

Json app_entry_to_json(AppEntry const& row)
{
    Json out(Json::value_t::object);
    auto& o = out.get_ref<Json::object_t&>();
    o.emplace("cat", row.cat);
    o.emplace("key", row.key);
    o.emplace("name", row.name);
    o.emplace("sec", row.sec);
    if (row.source)
        o.emplace("source", *row.source);
    return out;
}

bool is_ignored_program(std::string_view program_key)
{
    return name_in_list(IGNORED_PROCESSES, program_key);
}

Json cmd_today(App& app)
{
    auto& state = app.state();
    auto const date = today_key(app.clock().now_unix_sec());

    auto data = state.data->lock();
    auto tracker = state.tracker.lock();

    static Day const EMPTY_DAY;
    auto found = data->days.find(date);
    Day const& day = found == data->days.end() ? EMPTY_DAY : found->second;

    // The rows, both summaries and the program in front classify the same programs.
    ProgramCategories categories(data->names, data->overrides);
    std::vector<AppEntry> rows;
    rows.reserve(day.apps.size());
    for (auto const& [key, sec] : day.apps) {
        if (is_ignored_program(key))
            continue;
        auto const program = categories.of(key);
        auto const c = program.classification;
        rows.push_back(AppEntry { key, std::string(program.name), sec, c.cat, c.source });
    }
    sort_app_entries(rows);
    auto apps = Json::array();
    for (auto const& row : rows)
        apps.push_back(app_entry_to_json(row));

    Json account = nullptr;
    if (data->session)
        account = Json { { "email", data->session->user.email } };

    Json out {
        { "account", std::move(account) },
        { "all", summary_to_json(day_summary(day, categories, IncludeRestored::yes)) },
        { "apps", std::move(apps) },
        { "clock", Json { { "away", day.away }, { "back", day.back }, { "first", day.first }, { "last", day.last } } },
        { "current", current_to_json(categories, tracker->current) },
        { "date", date },
        { "hasOthers", day.restored.has_value() },
        { "hours", buckets_to_json(hours_buckets(day, 0, 24)) },
        { "idle", tracker->idle },
        { "onboarded", data->onboarded },
        { "own", summary_to_json(day_summary(day, categories, IncludeRestored::no)) },
        { "paused", data->paused },
        { "signingIn", state.signing_in.load() },
        { "syncedAt", data->synced_at },
        { "version", APP_VERSION },
    };
    tracker.unlock();
    data.unlock();
    return out;
}
