// Sets TZ for the life of a test and puts the old value back afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(char const* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(ScopedTimeZone const&) = delete;
    ScopedTimeZone& operator=(ScopedTimeZone const&) = delete;

private:
    std::optional<std::string> m_old;
};

// Zones the date tests run in: one without daylight saving, one with it.
inline constexpr char const* BANGKOK = "Asia/Bangkok";
inline constexpr char const* NEW_YORK = "America/New_York";

// Unix seconds of a local wall-clock time in the current TZ.
std::int64_t local_unix_sec(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
