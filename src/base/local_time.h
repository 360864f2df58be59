// Local calendar time in the process's time zone, and whole-day steps on day keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CivilDate {
    int year;
    int month;
    int day;
};

struct LocalTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;
    int second = 0;
    int weekday = 4; // 0 = Sunday
    std::int64_t utc_offset_sec = 0;

    // Seconds since local midnight.
    std::int64_t seconds_of_day() const { return hour * 3600 + minute * 60 + second; }
};

// The local time of a Unix instant, with the UTC offset in force at that instant.
LocalTime local_time(std::int64_t unix_sec);

// "%Y-%m-%d" of a local date (four-digit year, zero-padded month and day).
std::string format_day_key(int year, int month, int day);

// The day key of a Unix instant in local time.
std::string day_key_at(std::int64_t unix_sec);

// The local calendar date of a Unix instant.
CivilDate local_date_at(std::int64_t unix_sec);

// Day numbers (days since 1970-01-01) of the first and the last date a day key can name,
// 0000-01-01 and 9999-12-31: only four-digit years keep keys in date order as bytes.
inline constexpr std::int64_t FIRST_KEYED_DAY = -719'528;
inline constexpr std::int64_t LAST_KEYED_DAY = 2'932'896;

// The day key of a day number; none outside the keyed days.
std::optional<std::string> day_key_of_number(std::int64_t day_number);

// A day key read back as a date; nothing unless it is exactly YYYY-MM-DD of a real date.
std::optional<CivilDate> parse_day_key(std::string_view key);

// The key of the calendar date `days` whole days after (or before) the given date.
std::string step_day_key(CivilDate date, int days);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(CivilDate date);
CivilDate civil_from_days(std::int64_t days);
