/*
 * Switches the process's TZ and restores it, and turns local times into Unix seconds under it;
 * tzset makes the C library take up each change.
 */
#include "time_zone.h"

#include <cstdlib>
#include <ctime>

ScopedTimeZone::ScopedTimeZone(char const* zone)
{
    if (auto const* old = std::getenv("TZ"))
        m_old = old;
    setenv("TZ", zone, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_old)
        setenv("TZ", m_old->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

std::int64_t local_unix_sec(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime decide on daylight saving: noon in New York is 16:00 UTC in July, 17:00 in
    // January.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&tm));
}
