#include "day/day.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

TEST(DayEntry, creates_a_default_day_once_and_then_returns_the_same_record)
{
    Data data;
    auto& day = day_entry(data, "2025-03-07");
    EXPECT_EQ(day, Day {});
    EXPECT_EQ(data.days.size(), 1u);
    day.switches = 4;
    auto& again = day_entry(data, "2025-03-07");
    EXPECT_EQ(&again, &day);
    EXPECT_EQ(again.switches, 4u);
    EXPECT_EQ(data.days.size(), 1u);
}

TEST(PruneDays, keeps_today_and_the_400_dates_before_it)
{
    ScopedTimeZone tz(BANGKOK);
    Data data;
    for (auto key : { "2024-01-25", "2024-01-26", "2025-03-01", "", "zzz", "Monday" })
        day_entry(data, key);
    prune_days(data, local_unix_sec(2025, 3, 1, 12, 0));
    std::vector<std::string> kept;
    for (auto const& [key, day] : data.days)
        kept.push_back(key);
    // An empty key sorts before every date and goes; keys starting with a letter sort after every date.
    EXPECT_EQ(kept, (std::vector<std::string> { "2024-01-26", "2025-03-01", "Monday", "zzz" }));
}

TEST(PruneDays, cut_off_is_dated_with_the_offset_in_force_400_days_earlier)
{
    ScopedTimeZone tz(NEW_YORK);
    // 2025-03-10 00:30 EDT minus 400 x 86,400 s is 2024-02-03 23:30 EST: one date earlier
    // than the calendar subtraction gives, because the offset changed in between.
    EXPECT_EQ(prune_cutoff_key(local_unix_sec(2025, 3, 10, 0, 30)), "2024-02-03");
    EXPECT_EQ(prune_cutoff_key(local_unix_sec(2025, 3, 10, 1, 30)), "2024-02-04");
}
