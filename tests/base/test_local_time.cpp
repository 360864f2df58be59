#include "base/local_time.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

TEST(LocalTime, day_key_follows_the_local_offset_in_force)
{
    ScopedTimeZone tz(BANGKOK);
    // 2025-03-06 17:30 UTC is 2025-03-07 00:30 in Bangkok.
    EXPECT_EQ(day_key_at(1741282200), "2025-03-07");
    auto lt = local_time(1741282200);
    EXPECT_EQ(lt.hour, 0);
    EXPECT_EQ(lt.minute, 30);
    EXPECT_EQ(lt.utc_offset_sec, 7 * 3600);
}

TEST(LocalTime, offsets_change_across_daylight_saving)
{
    ScopedTimeZone tz(NEW_YORK);
    EXPECT_EQ(local_time(1741600000).utc_offset_sec, -4 * 3600); // 2025-03-10, after the change
    EXPECT_EQ(local_time(1741400000).utc_offset_sec, -5 * 3600); // 2025-03-08
}

TEST(LocalTime, day_keys_are_written_as_printf_writes_them)
{
    // The short path covers four-digit years and two-digit fields; the rest goes through printf.
    std::vector<int> const years = { -10000, -1, 0, 7, 99, 100, 999, 1000, 1970, 2025, 9999, 10000, 123456 };
    for (int year : years)
        for (int month = -1; month <= 101; ++month)
            for (int day : { -1, 0, 1, 9, 10, 31, 99, 100 }) {
                char expected[64];
                std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
                ASSERT_EQ(format_day_key(year, month, day), expected) << year << " " << month << " " << day;
            }
}

TEST(LocalTime, day_keys_parse_only_real_dates)
{
    struct Case {
        char const* key;
        bool ok;
    } const cases[] = {
        { "2025-03-07", true }, { "2024-02-29", true }, { "2025-02-29", false }, { "2025-13-01", false },
        { "2025-3-07", false }, { "2025-03-07 ", false }, { "abcd-ef-gh", false }, { "", false }, { "2025-00-10", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(parse_day_key(c.key).has_value(), c.ok) << c.key;
}

TEST(LocalTime, stepping_moves_whole_calendar_days)
{
    auto d = *parse_day_key("2025-03-01");
    EXPECT_EQ(step_day_key(d, -1), "2025-02-28");
    EXPECT_EQ(step_day_key(*parse_day_key("2024-03-01"), -1), "2024-02-29");
    EXPECT_EQ(step_day_key(*parse_day_key("2024-12-31"), 1), "2025-01-01");
    EXPECT_EQ(step_day_key(d, -400), "2024-01-26");
    EXPECT_EQ(step_day_key(d, 0), "2025-03-01");
}

TEST(LocalTime, only_four_digit_years_have_day_keys)
{
    EXPECT_EQ(FIRST_KEYED_DAY, days_from_civil({ 0, 1, 1 }));
    EXPECT_EQ(LAST_KEYED_DAY, days_from_civil({ 9999, 12, 31 }));
    struct Case {
        std::int64_t day_number;
        std::optional<std::string> key;
    } const cases[] = {
        { FIRST_KEYED_DAY - 1, std::nullopt },
        { FIRST_KEYED_DAY, "0000-01-01" },
        { 0, "1970-01-01" },
        { LAST_KEYED_DAY, "9999-12-31" },
        { LAST_KEYED_DAY + 1, std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(day_key_of_number(c.day_number), c.key) << c.day_number;

    // Every key of the range is a day key that reads back.
    for (auto const number : { FIRST_KEYED_DAY, LAST_KEYED_DAY })
        EXPECT_TRUE(parse_day_key(*day_key_of_number(number)));
}
