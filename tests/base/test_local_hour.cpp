#include "base/local_hour.h"
#include "base/local_time.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What a conversion of its own gives for the instant.
void expect_as_converted(LocalHour& kept, std::int64_t unix_sec)
{
    auto const local = local_time(unix_sec);
    auto const answer = kept.at(unix_sec);
    ASSERT_EQ(answer.day_key, format_day_key(local.year, local.month, local.day)) << "at " << unix_sec;
    ASSERT_EQ(answer.hour, local.hour) << "at " << unix_sec;
}

}

// Second after second through whole days on which the offset changes: by an hour at
// 02:00 (New York), by half an hour (Lord Howe Island), inside an hour (Caracas went from
// 02:30 to 03:00 in 2016; New York took standard time at 12:03:58 in 1883), in a zone
// whose hours begin at a quarter past the UTC hour (Kathmandu), and where it never
// changes (Bangkok).
TEST(LocalHour, every_second_of_a_day_that_changes_its_offset_gets_the_day_and_hour_of_its_own_conversion)
{
    struct Case {
        char const* zone;
        int year, month, day;
    };
    Case const cases[] = {
        { NEW_YORK, 2025, 3, 9 },
        { NEW_YORK, 2025, 11, 2 },
        { "Australia/Lord_Howe", 2025, 4, 6 },
        { "Australia/Lord_Howe", 2025, 10, 5 },
        { "America/Caracas", 2016, 5, 1 },
        { NEW_YORK, 1883, 11, 18 },
        { "Asia/Kathmandu", 2025, 3, 9 },
        { BANGKOK, 2025, 3, 9 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + format_day_key(c.year, c.month, c.day));
        ScopedTimeZone tz(c.zone);
        LocalHour kept;
        // From the evening before to the morning after.
        auto const start = local_unix_sec(c.year, c.month, c.day) - 2 * 3600;
        for (std::int64_t t = start; t < start + 28 * 3600; ++t)
            expect_as_converted(kept, t);
    }
}

TEST(LocalHour, a_clock_that_jumps_or_a_new_zone_gets_a_conversion_of_its_own)
{
    ScopedTimeZone tz(BANGKOK);
    auto const ten = local_unix_sec(2025, 3, 9, 10, 30);
    LocalHour kept;
    struct Step {
        char const* name;
        char const* zone; // null: Bangkok
        std::int64_t at;
    };
    Step const steps[] = {
        { "half past ten", nullptr, ten },
        { "back into the hour before", nullptr, ten - 1801 },
        { "the hour again", nullptr, ten },
        { "a day on", nullptr, ten + 86'400 },
        { "a day back", nullptr, ten },
        { "the same instant in New York", NEW_YORK, ten },
        { "a second later in New York", NEW_YORK, ten + 1 },
        { "back in Bangkok", nullptr, ten + 2 },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        std::optional<ScopedTimeZone> other;
        if (step.zone)
            other.emplace(step.zone);
        expect_as_converted(kept, step.at);
    }
}
