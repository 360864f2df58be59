// The day key and hour of a clock that moves forward, in local time, converted once per
// local hour rather than once per reading.
#pragma once

#include <cstdint>
#include <string>

class LocalHour {
public:
    struct Answer {
        std::string const& day_key; // valid until the next call
        std::uint8_t hour;
    };

    // The local day key and hour of a Unix instant, as `local_time` gives them.
    Answer at(std::int64_t unix_sec);

private:
    // The zone as the C library last set it up; a new one forgets what was kept.
    struct Zone {
        char const* standard_name = nullptr;
        char const* daylight_name = nullptr;
        long standard_offset_sec = 0;
        int daylight = 0;
        bool operator==(Zone const&) const = default;
    };
    static Zone current_zone();

    // The instants [m_from, m_until) share the kept answer; empty when equal.
    std::int64_t m_from = 0;
    std::int64_t m_until = 0;
    Zone m_zone;
    std::string m_day_key;
    std::uint8_t m_hour = 0;
};
