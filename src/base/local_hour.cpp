#include "base/local_hour.h"
#include "base/local_time.h"

#include <time.h>

// What tzset sets: a zone set up anew (TZ changed, then tzset) shows here.
LocalHour::Zone LocalHour::current_zone()
{
    return Zone { tzname[0], tzname[1], timezone, daylight };
}

LocalHour::Answer LocalHour::at(std::int64_t unix_sec)
{
    if (unix_sec >= m_from && unix_sec < m_until && current_zone() == m_zone)
        return { m_day_key, m_hour };
    auto const local = local_time(unix_sec);
    m_day_key = format_day_key(local.year, local.month, local.day);
    m_hour = static_cast<std::uint8_t>(local.hour);
    // The answer holds to the end of the local hour unless the offset changes before it.
    // Offsets change at most once in an hour, so the hour's last second tells: with the
    // same offset, day and hour there, nothing changed between. Where it did (Caracas
    // went from 02:30 to 03:00 in 2016), nothing is kept and each instant is converted.
    std::int64_t const until = unix_sec + (3600 - (local.minute * 60 + local.second));
    auto const last = local_time(until - 1);
    m_zone = current_zone();
    if (last.utc_offset_sec == local.utc_offset_sec && last.hour == local.hour && last.day == local.day) {
        m_from = unix_sec;
        m_until = until;
    } else {
        m_from = m_until = 0;
    }
    return { m_day_key, m_hour };
}
