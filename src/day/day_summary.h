// A day's totals and its three scores, computed afresh from its record.
#pragma once

#include "day/day.h"

#include <cstdint>
#include <optional>
#include <string>

class ProgramCategories;

struct DaySummary {
    std::uint64_t work = 0;
    std::uint64_t play = 0;
    std::uint64_t other = 0;
    std::uint64_t active = 0;
    std::optional<std::uint8_t> focus; // none under 900 s of work and play
    double load = 0.0;
    std::uint8_t rest = 0;
    std::uint64_t deepMax = 0;
    std::uint64_t switches = 0;
    std::uint64_t breaks = 0;

    bool operator==(DaySummary const&) const = default;
};

enum class IncludeRestored {
    no,
    yes,
};

// Each program of the day counts under its category as it is now; with `yes`, the other
// devices' part is added. Holds the decided programs' lock inside, after `GAMES`.
DaySummary day_summary(Day const& day, std::map<std::string, std::string> const& names,
    std::map<std::string, std::string> const& overrides, IncludeRestored include_restored);

// The same within a report that already holds `categories`.
DaySummary day_summary(Day const& day, ProgramCategories& categories, IncludeRestored include_restored);

// The local day key of a Unix instant; `today_key` in the program is this of the clock's now.
std::string today_key(std::int64_t now_unix_sec);
