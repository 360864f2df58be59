#include "day/day.h"
#include "base/local_time.h"

Day& day_entry(Data& data, std::string_view day_key)
{
    auto it = data.days.find(std::string(day_key));
    if (it == data.days.end())
        it = data.days.emplace(std::string(day_key), Day {}).first;
    return it->second;
}

std::string prune_cutoff_key(std::int64_t now_unix_sec)
{
    constexpr std::int64_t window_sec = 400LL * 86'400;
    return day_key_at(now_unix_sec - window_sec);
}

void prune_days(Data& data, std::int64_t now_unix_sec)
{
    auto const cutoff = prune_cutoff_key(now_unix_sec);
    // Keys compare as bytes, so any key before the cut-off (an empty one too) goes.
    data.days.erase(data.days.begin(), data.days.lower_bound(cutoff));
}
