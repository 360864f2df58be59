/*
 * Converts between Unix instants, calendar dates, day numbers and day keys. Instants go through
 * localtime_r and so depend on the process's time zone; everything after that is plain integer
 * arithmetic on dates. Parsing, stepping and numbering keys all rest on days_from_civil and
 * civil_from_days, which must stay exact inverses for real dates.
 */
#include "base/local_time.h"

#include <cstdio>
#include <ctime>

LocalTime local_time(std::int64_t unix_sec)
{
    std::time_t t = static_cast<std::time_t>(unix_sec);
    std::tm tm {};
    localtime_r(&t, &tm);
    LocalTime out;
    // The C library counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.weekday = tm.tm_wday;
    out.utc_offset_sec = tm.tm_gmtoff;
    return out;
}

std::string format_day_key(int year, int month, int day)
{
    // Reports write hundreds of keys at a time; the dates they meet skip printf.
    if (year >= 0 && year <= 9999 && month >= 0 && month <= 99 && day >= 0 && day <= 99) {
        std::string key = "0000-00-00";
        // Digits are written from the right, so year 987 keeps the template's leading zero and
        // becomes 0987.
        for (int i = 3, y = year; i >= 0; --i, y /= 10)
            key[i] = static_cast<char>('0' + y % 10);
        key[5] = static_cast<char>('0' + month / 10);
        key[6] = static_cast<char>('0' + month % 10);
        key[8] = static_cast<char>('0' + day / 10);
        key[9] = static_cast<char>('0' + day % 10);
        return key;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

std::string day_key_at(std::int64_t unix_sec)
{
    auto lt = local_time(unix_sec);
    return format_day_key(lt.year, lt.month, lt.day);
}

CivilDate local_date_at(std::int64_t unix_sec)
{
    auto const lt = local_time(unix_sec);
    return CivilDate { lt.year, lt.month, lt.day };
}

std::optional<std::string> day_key_of_number(std::int64_t day_number)
{
    if (day_number < FIRST_KEYED_DAY || day_number > LAST_KEYED_DAY)
        return std::nullopt;
    auto const d = civil_from_days(day_number);
    return format_day_key(d.year, d.month, d.day);
}

// Howard Hinnant's civil-date algorithms.
std::int64_t days_from_civil(CivilDate date)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306, which gives day 0.
    std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t const yoe = y - era * 400;
    std::int64_t const m = date.month;
    std::int64_t const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    std::int64_t const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z)
{
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to get the floor: -60
    // belongs to era -1, not 0.
    std::int64_t const era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t const doe = z - era * 146097;
    std::int64_t const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t const y = yoe + era * 400;
    std::int64_t const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t const mp = (5 * doy + 2) / 153;
    int const d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int const m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate { static_cast<int>(y + (m <= 2 ? 1 : 0)), m, d };
}

std::optional<CivilDate> parse_day_key(std::string_view key)
{
    if (key.size() != 10 || key[4] != '-' || key[7] != '-')
        return std::nullopt;
    // Gives -1 at the first byte that is no digit, so signs and spaces fail the range check below.
    auto digits = [&](std::size_t from, std::size_t count) -> int {
        int v = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (key[i] < '0' || key[i] > '9')
                return -1;
            v = v * 10 + (key[i] - '0');
        }
        return v;
    };
    int const y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (y < 0 || m < 1 || m > 12 || d < 1)
        return std::nullopt;
    CivilDate date { y, m, d };
    // A real date survives the round trip through the day count.
    auto back = civil_from_days(days_from_civil(date));
    // 2023-02-29 comes back as 2023-03-01 and is refused.
    if (back.year != y || back.month != m || back.day != d)
        return std::nullopt;
    return date;
}

std::string step_day_key(CivilDate date, int days)
{
    // Month and year ends roll over by themselves: 2024-02-28 plus 2 is 2024-03-01.
    auto d = civil_from_days(days_from_civil(date) + days);
    return format_day_key(d.year, d.month, d.day);
}
