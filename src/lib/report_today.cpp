/*
 * Builds the report on the current day from the stored record and the tracker's state, and holds
 * the JSON builders that the reports over several days share. cmd_today picks the day by the
 * clock's date and keeps both locks until its answer is complete, because the day, its rows and
 * the categories are read in place. One ProgramCategories serves the rows, the summaries and the
 * program in front. Objects filled through append_key get their keys in ascending byte order, so a
 * new field has to go in at its alphabetical place.
 */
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

// Null when no program is in front. The key "browser" is answered without a lookup and with an
// empty name; other keys go through the same categories as the report's rows.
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
    append_key(o, "active", s.active);
    append_key(o, "breaks", s.breaks);
    append_key(o, "deepMax", s.deepMax);
    // An absent focus is written as null, which keeps it apart from a measured focus of 0.
    append_key(o, "focus", s.focus ? Json(*s.focus) : Json(nullptr));
    // Written as a floating-point number, so 0 is 0.0; a non-finite value becomes null.
    append_key(o, "load", std::isfinite(s.load) ? Json(s.load) : Json(nullptr));
    append_key(o, "other", s.other);
    append_key(o, "play", s.play);
    append_key(o, "rest", s.rest);
    append_key(o, "switches", s.switches);
    append_key(o, "work", s.work);
    return out;
}

std::vector<HourTotals> hours_buckets(Day const& day, unsigned first_hour, unsigned end_hour)
{
    std::vector<HourTotals> out;
    // The subtraction is unsigned: with first_hour 10 and end_hour 9 it would wrap and ask for
    // billions of entries. Such a range skips the loop too and gives an empty list.
    if (end_hour > first_hour)
        out.reserve(end_hour - first_hour);
    for (unsigned h = first_hour; h < end_hour; ++h) {
        HourTotals t;
        // Narrowed to eight bits for the lookup, so the hours passed in must stay below 256; hour
        // 256 would read hour 0 again.
        auto const hour = static_cast<std::uint8_t>(h);
        if (auto it = day.hours.find(hour); it != day.hours.end())
            t = { it->second.work, it->second.play, it->second.other };
        // An hour with 1200 s of own work and 600 s restored gives 1800. When only one of the two
        // parts has the hour, the other adds nothing.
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

// The objects carry no hour of their own: a reader knows it from the position, entry i being
// first_hour + i of the hours_buckets call.
Json buckets_to_json(std::vector<HourTotals> const& buckets)
{
    auto out = Json::array();
    out.get_ref<Json::array_t&>().reserve(buckets.size());
    for (auto const& b : buckets) {
        Json bucket(Json::value_t::object);
        auto& o = bucket.get_ref<Json::object_t&>();
        append_key(o, "other", b.other);
        append_key(o, "play", b.play);
        append_key(o, "work", b.work);
        out.push_back(std::move(bucket));
    }
    return out;
}

void sort_app_entries(std::vector<AppEntry>& rows)
{
    sort_by_seconds(rows, [](AppEntry const& row) { return row.sec; });
}

Json app_entry_to_json(AppEntry const& row)
{
    return app_entry_to_json(row.key, row.name, row.sec, row.cat, row.source);
}

Json app_entry_to_json(std::string_view key, std::string_view name, std::uint64_t sec, std::string_view cat,
    std::optional<std::string_view> source)
{
    Json out(Json::value_t::object);
    auto& o = out.get_ref<Json::object_t&>();
    append_key(o, "cat", cat);
    append_key(o, "key", key);
    append_key(o, "name", name);
    append_key(o, "sec", sec);
    // "source" sorts after "sec", so this optional key can be left out or added at the end without
    // breaking the key order.
    if (source)
        append_key(o, "source", *source);
    return out;
}

bool is_ignored_program(std::string_view program_key)
{
    return name_in_list(IGNORED_PROCESSES, program_key);
}

Json cmd_today(App& app)
{
    auto& state = app.state();
    // Read once, so that the day looked up and the date in the answer agree even when midnight
    // passes during the call.
    auto const date = today_key(app.clock().now_unix_sec());

    // Code that needs both locks must take them in this order; the opposite order elsewhere could
    // leave two threads waiting for each other.
    auto data = state.data->lock();
    auto tracker = state.tracker.lock();

    // A day without a record is reported as an empty one. The object is static so that `day` can
    // refer to it or to the stored day without copying either.
    static Day const EMPTY_DAY;
    auto found = data->days.find(date);
    Day const& day = found == data->days.end() ? EMPTY_DAY : found->second;

    // The rows, both summaries and the program in front classify the same programs.
    ProgramCategories categories(data->names, data->overrides);
    // Only the rows' places are sorted; each row is then built once, where it goes.
    std::vector<std::map<std::string, std::uint64_t>::const_iterator> shown;
    shown.reserve(day.apps.size());
    for (auto it = day.apps.begin(); it != day.apps.end(); ++it)
        if (!is_ignored_program(it->first))
            shown.push_back(it);
    // With a at 60 s, b at 300 s and c at 60 s the rows come out as b, a, c. The iterators stay
    // valid because the data lock is still held.
    sort_by_seconds(shown, [](auto const& it) { return it->second; });
    auto apps = Json::array();
    apps.get_ref<Json::array_t&>().reserve(shown.size());
    for (auto const& it : shown) {
        auto const program = categories.of(it->first);
        auto const c = program.classification;
        apps.push_back(app_entry_to_json(it->first, program.name, it->second, c.cat, c.source));
    }

    Json account = nullptr;
    if (data->session) {
        account = Json(Json::value_t::object);
        append_key(account.get_ref<Json::object_t&>(), "email", data->session->user.email);
    }
    Json clock(Json::value_t::object);
    auto& c = clock.get_ref<Json::object_t&>();
    append_key(c, "away", day.away);
    append_key(c, "back", day.back);
    append_key(c, "first", day.first);
    append_key(c, "last", day.last);

    Json out(Json::value_t::object);
    auto& o = out.get_ref<Json::object_t&>();
    append_key(o, "account", std::move(account));
    append_key(o, "all", summary_to_json(day_summary(day, categories, IncludeRestored::yes)));
    append_key(o, "apps", std::move(apps));
    append_key(o, "clock", std::move(clock));
    append_key(o, "current", current_to_json(categories, tracker->current));
    append_key(o, "date", date);
    append_key(o, "hasOthers", day.restored.has_value());
    // The hours include the other devices' part, as "all" does, so they can add up to more than
    // "own" shows.
    append_key(o, "hours", buckets_to_json(hours_buckets(day, 0, 24)));
    append_key(o, "idle", tracker->idle);
    append_key(o, "onboarded", data->onboarded);
    append_key(o, "own", summary_to_json(day_summary(day, categories, IncludeRestored::no)));
    append_key(o, "paused", data->paused);
    append_key(o, "signingIn", state.signing_in.load());
    append_key(o, "syncedAt", data->synced_at);
    append_key(o, "version", APP_VERSION);
    tracker.unlock();
    data.unlock();
    return out;
}
