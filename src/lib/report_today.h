// The `today` report, and the pieces every report shares: the summary object, the hour
// buckets, and the program rows with their order.
#pragma once

#include "day/day.h"
#include "day/day_summary.h"
#include "shell/shell.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

class App;

// One program row of a report. `source` is given in today's report only.
struct AppEntry {
    std::string key;
    std::string name;
    std::uint64_t sec = 0;
    std::string_view cat;
    std::optional<std::string_view> source;
};

struct HourTotals {
    std::uint64_t work = 0;
    std::uint64_t play = 0;
    std::uint64_t other = 0;
};

// Today's report from memory, under the data lock and then the tracker lock. Reads only.
shell::Json cmd_today(App& app);

shell::Json summary_to_json(DaySummary const& summary);

// The hours first_hour .. end_hour - 1 of the day: its own seconds plus those of its
// other devices' part, one entry per hour whether the day has a bucket there or not.
// The other devices' numbers come from the backend, so the sums saturate.
std::vector<HourTotals> hours_buckets(Day const& day, unsigned first_hour, unsigned end_hour);
shell::Json buckets_to_json(std::vector<HourTotals> const& buckets);

// Largest `sec` first; equal rows keep their order (the program keys' byte order).
template<typename Row, typename SecondsOf>
void sort_by_seconds(std::vector<Row>& rows, SecondsOf seconds_of)
{
    std::stable_sort(rows.begin(), rows.end(), [&](Row const& a, Row const& b) { return seconds_of(a) > seconds_of(b); });
}

void sort_app_entries(std::vector<AppEntry>& rows);
shell::Json app_entry_to_json(AppEntry const& row);
// The same row from its parts, for a report that keeps them elsewhere.
shell::Json app_entry_to_json(std::string_view key, std::string_view name, std::uint64_t sec, std::string_view cat,
    std::optional<std::string_view> source);

// Adds `key` to an object whose keys are added in ascending byte order: each goes to the
// end with one comparison instead of a search.
// The value is made in place, inside the new member.
template<typename Value>
void append_key(shell::Json::object_t& object, std::string_view key, Value&& value)
{
    object.emplace_hint(object.end(), std::piecewise_construct, std::forward_as_tuple(key),
        std::forward_as_tuple(std::forward<Value>(value)));
}

// Whether a program key is one that reports leave out of their program lists.
bool is_ignored_program(std::string_view program_key);
