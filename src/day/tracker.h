// The sampler's volatile state; never saved.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

enum class Category {
    work,
    play,
    other,
};

// One credited tick, kept for the roll-back when an absence is found.
struct Sample {
    std::string day_key;
    std::string program_key;
    std::int64_t tick_at = 0; // Unix seconds
    std::uint64_t secs = 0;
    std::uint8_t hour_of_day = 0;
    Category category = Category::other;

    bool operator==(Sample const&) const = default;
};

struct Tracker {
    std::deque<Sample> samples;             // oldest first, the last 185 seconds
    std::optional<std::string> current;     // program key of the latest tick that found a program
    bool idle = false;
    std::int64_t away_since = 0;            // Unix seconds
    std::uint64_t play_streak = 0;          // seconds
};
