#include "cloud/sync.h"
#include "base/local_time.h"
#include "cloud/session.h"
#include "day/day_summary.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr std::string_view SELECT_PATH
    = "/rest/v1/daily_summaries?select=date,work_sec,play_sec,other_sec,deep_max_sec,switches,breaks,hours&date=gte.";
constexpr char const* UPSERT_PATH = "/rest/v1/daily_summaries?on_conflict=user_id,device_id,date";
constexpr char const* UPSERT_PREFER = "resolution=merge-duplicates,return=minimal";

constexpr std::int64_t DAY_SEC = 86'400;
constexpr std::int64_t FULL_PUSH_BACK_SEC = 399 * DAY_SEC;
constexpr std::int64_t WINDOW_BACK_SEC = 29 * DAY_SEC;

// A row's count: a JSON integer that is not negative; anything else counts as 0.
std::uint64_t count_of(Json const& object, char const* key)
{
    if (!object.is_object())
        return 0;
    auto it = object.find(key);
    if (it == object.end())
        return 0;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return 0;
}

void add_to(std::uint64_t& total, std::uint64_t value)
{
    total = value > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max() : total + value;
}

// A decimal hour key from 0 to 255 (leading zeros allowed: "07" is hour 7).
std::optional<std::uint8_t> hour_key(std::string const& key)
{
    if (key.empty())
        return std::nullopt;
    unsigned value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255)
            return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

bool same_session(Cloud const& cloud, std::uint64_t generation)
{
    return cloud.flags.session_generation->load() == generation;
}

Result<std::string> run_sync(Cloud const& cloud, SyncKind kind, std::uint64_t generation)
{
    auto const backend = cloud.backend();
    auto session = valid_session(cloud, backend);
    if (!session)
        return fail(session.error().error_text);
    if (!*session || !same_session(cloud, generation))
        return fail(SIGNED_OUT);
    auto const& access_token = (*session)->access_token;
    auto const& user_id = (*session)->user.id;

    auto const dates = sync_dates(cloud.clock->now_unix_sec(), kind);
    std::string device_id;
    {
        auto data = cloud.data->lock();
        device_id = data->device_id;
    }

    // A window without a day that has a key has nothing to fetch or bring in line.
    Fold fold;
    if (dates.window_start) {
        std::string path(SELECT_PATH);
        path += percent_encode(*dates.window_start) + "&device_id=neq." + percent_encode(device_id)
            + "&order=date.desc&limit=" + std::to_string(SELECT_LIMIT);
        auto answer = backend_request(backend, "GET", path, std::nullopt, access_token, std::nullopt);
        if (!answer)
            return fail(answer.error().error_text);
        fold = fold_rows(*answer);
    }

    std::size_t restored = 0;
    std::vector<Json> rows;
    {
        auto data = cloud.data->lock();
        if (!same_session(cloud, generation))
            return fail(SIGNED_OUT);
        if (dates.window_start)
            restored = apply_fold(*data, fold, *dates.window_start);
        if (dates.push) {
            for (auto it = data->days.lower_bound(dates.push->from); it != data->days.end(); ++it)
                if (day_needs_push(*dates.push, it->first, it->second))
                    rows.push_back(summary_row(it->first, it->second, *data, user_id));
        }
    }

    for (std::size_t start = 0; start < rows.size(); start += UPLOAD_CHUNK) {
        if (!same_session(cloud, generation))
            return fail(SIGNED_OUT);
        auto const end = std::min(rows.size(), start + UPLOAD_CHUNK);
        Json chunk = Json::array();
        for (auto i = start; i < end; ++i)
            chunk.push_back(rows[i]);
        auto sent = backend_request(backend, "POST", UPSERT_PATH, chunk, access_token, std::string(UPSERT_PREFER));
        if (!sent)
            return fail(sent.error().error_text);
    }

    {
        auto data = cloud.data->lock();
        if (!same_session(cloud, generation))
            return fail(SIGNED_OUT);
        data->synced_at = cloud.clock->now_unix_ms();
        if (kind == SyncKind::full)
            cloud.flags.full_sync_pending->store(false);
    }
    return "pushed " + std::to_string(rows.size()) + " restored " + std::to_string(restored);
}

}

SyncDates sync_dates(std::int64_t now_unix_sec, SyncKind kind)
{
    auto const day_at = [](std::int64_t unix_sec) { return days_from_civil(local_date_at(unix_sec)); };
    auto const today = day_at(now_unix_sec);
    // The keyed days of the span from `first` to `last`, as the keys of its ends.
    auto const keyed = [](std::int64_t first, std::int64_t last) -> std::optional<PushRange> {
        first = std::max(first, FIRST_KEYED_DAY);
        last = std::min(last, LAST_KEYED_DAY);
        if (first > last)
            return std::nullopt;
        return PushRange { *day_key_of_number(first), *day_key_of_number(last) };
    };
    SyncDates dates;
    dates.push = keyed(day_at(now_unix_sec - (kind == SyncKind::full ? FULL_PUSH_BACK_SEC : DAY_SEC)), today + 1);
    if (auto window = keyed(day_at(now_unix_sec - WINDOW_BACK_SEC), today))
        dates.window_start = std::move(window->from);
    return dates;
}

bool day_needs_push(PushRange const& range, std::string const& key, Day const& day)
{
    return !day.apps.empty() && key >= range.from && key <= range.to && parse_day_key(key).has_value();
}

Json summary_row(std::string const& day_key, Day const& day, Data const& data, std::string const& user_id)
{
    auto const summary = day_summary(day, data.names, data.overrides, IncludeRestored::no);
    Json hours = Json::object();
    for (auto const& [hour, bucket] : day.hours) {
        if (bucket.work == 0 && bucket.play == 0 && bucket.other == 0)
            continue;
        hours[std::to_string(hour)] = Json { { "o", bucket.other }, { "p", bucket.play }, { "w", bucket.work } };
    }
    return Json {
        { "app_version", APP_VERSION },
        { "breaks", std::min<std::uint64_t>(day.breaks, 1000) },
        { "date", day_key },
        { "deep_max_sec", std::min<std::uint64_t>(day.deepMax, DAY_SEC) },
        { "device_id", data.device_id },
        { "focus", summary.focus ? Json(static_cast<int>(*summary.focus)) : Json(nullptr) },
        { "hours", std::move(hours) },
        { "load", static_cast<double>(summary.load) },
        { "other_sec", std::min<std::uint64_t>(summary.other, DAY_SEC) },
        { "play_sec", std::min<std::uint64_t>(summary.play, DAY_SEC) },
        { "rest", static_cast<int>(summary.rest) },
        { "switches", std::min<std::uint64_t>(day.switches, 100'000) },
        { "user_id", user_id },
        { "work_sec", std::min<std::uint64_t>(summary.work, DAY_SEC) },
    };
}

Fold fold_rows(Json const& answer)
{
    Fold fold;
    if (!answer.is_array())
        return fold;
    fold.is_array = true;
    for (auto const& row : answer) {
        if (!row.is_object())
            continue;
        auto date = row.find("date");
        if (date == row.end() || !date->is_string() || !parse_day_key(date->get<std::string>()))
            continue;
        auto& entry = fold.entries[date->get<std::string>()];
        add_to(entry.work, count_of(row, "work_sec"));
        add_to(entry.play, count_of(row, "play_sec"));
        add_to(entry.other, count_of(row, "other_sec"));
        add_to(entry.switches, count_of(row, "switches"));
        add_to(entry.breaks, count_of(row, "breaks"));
        entry.deepMax = std::max(entry.deepMax, count_of(row, "deep_max_sec"));
        auto hours = row.find("hours");
        if (hours == row.end() || !hours->is_object())
            continue;
        for (auto const& [key, value] : hours->items()) {
            auto const hour = hour_key(key);
            if (!hour)
                continue;
            auto& bucket = entry.hours[*hour];
            add_to(bucket.work, count_of(value, "w"));
            add_to(bucket.play, count_of(value, "p"));
            add_to(bucket.other, count_of(value, "o"));
        }
    }
    if (answer.size() == SELECT_LIMIT && !fold.entries.empty())
        fold.partial_through = fold.entries.begin()->first;
    return fold;
}

std::size_t apply_fold(Data& data, Fold const& fold, std::string const& window_start)
{
    if (!fold.is_array)
        return 0;
    for (auto it = data.days.lower_bound(window_start); it != data.days.end(); ++it)
        if (!fold.untouched(it->first) && !fold.entries.contains(it->first))
            it->second.restored.reset();
    std::size_t applied = 0;
    for (auto const& [date, restored] : fold.entries) {
        if (fold.untouched(date))
            continue;
        day_entry(data, date).restored = restored;
        ++applied;
    }
    return applied;
}

void sync_summaries(Cloud const& cloud, SyncKind kind)
{
    auto& syncing = *cloud.flags.syncing;
    bool idle = false;
    if (!syncing.compare_exchange_strong(idle, true))
        return;
    // Recorded before anything else: a sign-out or a new sign-in from here on stops this sync.
    auto const generation = cloud.flags.session_generation->load();
    if (cloud.flags.full_sync_pending->load())
        kind = SyncKind::full;
    auto const outcome = run_sync(cloud, kind, generation);
    syncing.store(false);
    syncing.notify_all();
    cloud.save();
    cloud.emit("synced", outcome ? event_success(*outcome) : event_failure(outcome.error().text));
}

void sync_loop(Cloud cloud)
{
    cloud.timings.pause(cloud.timings.sync_first_delay);
    while (true) {
        sync_summaries(cloud, SyncKind::normal);
        cloud.timings.pause(cloud.timings.sync_interval);
    }
}
