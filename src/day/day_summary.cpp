// Totals and scores of one day. Categories are decided afresh on every call, so an
// override changes past days too.
#include "day/day_summary.h"
#include "base/local_time.h"
#include "day/classifier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// The other devices' numbers come from the backend; a sum that would wrap stays at the top.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<std::uint64_t>::max();
    return sum;
}

}

DaySummary day_summary(Day const& day, std::map<std::string, std::string> const& names,
    std::map<std::string, std::string> const& overrides, IncludeRestored include_restored)
{
    DaySummary s;
    for (auto const& [key, secs] : day.apps) {
        auto const name = names.find(key);
        auto const cat = classify_app(key, name == names.end() ? std::string_view {} : name->second, overrides).cat;
        if (cat == "work")
            s.work = add_saturating(s.work, secs);
        else if (cat == "play")
            s.play = add_saturating(s.play, secs);
        else
            s.other = add_saturating(s.other, secs);
    }

    s.switches = day.switches;
    s.breaks = day.breaks;
    s.deepMax = day.deepMax;
    if (include_restored == IncludeRestored::yes && day.restored) {
        auto const& r = *day.restored;
        s.work = add_saturating(s.work, r.work);
        s.play = add_saturating(s.play, r.play);
        s.other = add_saturating(s.other, r.other);
        s.switches = add_saturating(s.switches, r.switches);
        s.breaks = add_saturating(s.breaks, r.breaks);
        s.deepMax = std::max(s.deepMax, r.deepMax);
    }
    s.active = add_saturating(add_saturating(s.work, s.play), s.other);

    // Each step below is one double operation in the order written, with no fused
    // multiply-add: which halves round up depends on it.
    auto const work_and_play = add_saturating(s.work, s.play);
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

std::string today_key(std::int64_t now_unix_sec)
{
    return day_key_at(now_unix_sec);
}
