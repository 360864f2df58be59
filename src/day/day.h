// The persisted record `Data` and the records inside it. Maps order text keys by their
// bytes (std::string compares as unsigned char) and hours by number.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct Bucket {
    std::uint64_t work = 0;
    std::uint64_t play = 0;
    std::uint64_t other = 0;

    bool operator==(Bucket const&) const = default;
};

using Hours = std::map<std::uint8_t, Bucket>;

// The summed summary of the user's other devices for one date; never merged into the day's own counters.
struct Restored {
    std::uint64_t work = 0;
    std::uint64_t play = 0;
    std::uint64_t other = 0;
    std::uint64_t switches = 0;
    std::uint64_t breaks = 0;
    std::uint64_t deepMax = 0;
    Hours hours;

    bool operator==(Restored const&) const = default;
};

struct Day {
    std::map<std::string, std::uint64_t> apps;
    Hours hours;
    std::uint64_t switches = 0;
    std::uint64_t breaks = 0;
    std::uint64_t deepMax = 0;
    std::uint64_t deepCur = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::uint64_t away = 0;
    std::int64_t back = 0;
    std::optional<Restored> restored;

    bool operator==(Day const&) const = default;
};

struct User {
    std::string id;
    std::string email;

    bool operator==(User const&) const = default;
};

// Tokens are plain text in memory; the store file holds them only protected.
struct Session {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0; // Unix milliseconds
    User user;

    bool operator==(Session const&) const = default;
};

struct Data {
    std::map<std::string, Day> days;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> overrides;
    std::string device_id;
    std::optional<Session> session;
    std::int64_t synced_at = 0; // Unix milliseconds
    bool paused = false;
    std::set<std::string> games;
    bool onboarded = false;

    bool operator==(Data const&) const = default;
};

// The day of a key, created as a default day on first use. Caller holds the data lock.
Day& day_entry(Data& data, std::string_view day_key);

// Removes the days before the 400-day window that ends at `now_unix_sec`: the cut-off
// instant is taken 400 x 86,400 s earlier and dated with the UTC offset in force then.
void prune_days(Data& data, std::int64_t now_unix_sec);

// The key of the first day kept by `prune_days`.
std::string prune_cutoff_key(std::int64_t now_unix_sec);
