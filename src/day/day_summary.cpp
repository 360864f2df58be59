// Totals and scores of one day. Categories are never stored with the seconds: each summary
// asks for them as they are now, so an override changes past days too.
#include "day/day_summary.h"
#include "base/local_time.h"
#include "base/saturating.h"
#include "day/classifier.h"
#include "day/program_categories.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

void add_seconds(DaySummary& s, std::string_view cat, std::uint64_t secs)
{
    if (cat == "work")
        s.work = saturating_add(s.work, secs);
    else if (cat == "play")
        s.play = saturating_add(s.play, secs);
    else
        s.other = saturating_add(s.other, secs);
}

// The counters and scores of a summary whose program seconds are already summed.
DaySummary scored(Day const& day, DaySummary s, IncludeRestored include_restored)
{
    s.switches = day.switches;
    s.breaks = day.breaks;
    s.deepMax = day.deepMax;
    if (include_restored == IncludeRestored::yes && day.restored) {
        auto const& r = *day.restored;
        s.work = saturating_add(s.work, r.work);
        s.play = saturating_add(s.play, r.play);
        s.other = saturating_add(s.other, r.other);
        s.switches = saturating_add(s.switches, r.switches);
        s.breaks = saturating_add(s.breaks, r.breaks);
        s.deepMax = std::max(s.deepMax, r.deepMax);
    }
    s.active = saturating_add(saturating_add(s.work, s.play), s.other);

    // Each step below is one double operation in the order written, with no fused
    // multiply-add: which halves round up depends on it.
    auto const work_and_play = saturating_add(s.work, s.play);
    if (work_and_play >= 900)
        s.focus = static_cast<std::uint8_t>(std::floor(double(s.work) / double(work_and_play) * 100 + 0.5));

    // Whole 50-minute blocks of activity, each expecting one break.
    double const blocks = std::floor(double(s.active) / 60 / 50);
    if (blocks == 0)
        s.rest = 100;
    else
        s.rest = static_cast<std::uint8_t>(std::min(100.0, std::floor(double(s.breaks) / blocks * 100 + 0.5)));

    s.load = std::min(21.0, std::floor((double(s.active) / 3600 * 1.6 + double(s.switches) / 60) * 10 + 0.5) / 10);
    return s;
}

}

DaySummary day_summary(Day const& day, std::map<std::string, std::string> const& names,
    std::map<std::string, std::string> const& overrides, IncludeRestored include_restored)
{
    ProgramCategories categories(names, overrides);
    return day_summary(day, categories, include_restored);
}

DaySummary day_summary(Day const& day, ProgramCategories& categories, IncludeRestored include_restored)
{
    DaySummary s;
    for (auto const& [key, secs] : day.apps)
        add_seconds(s, categories.of(key).classification.cat, secs);
    return scored(day, s, include_restored);
}

std::string today_key(std::int64_t now_unix_sec)
{
    return day_key_at(now_unix_sec);
}
