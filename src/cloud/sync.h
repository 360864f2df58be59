// The two-way sync of daily summaries: this device's rows go up, the other devices' rows
// of the last 30 days come down into the days' `restored` parts.
#pragma once

#include "cloud/backend_client.h"
#include "cloud/cloud.h"
#include "day/day.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

inline constexpr char const* APP_VERSION = "desktop-0.3.9";
inline constexpr char const* SIGNED_OUT = "signed-out";
inline constexpr std::size_t SELECT_LIMIT = 500;
inline constexpr std::size_t UPLOAD_CHUNK = 200;

enum class SyncKind {
    normal, // today and yesterday
    full,   // today and the 399 days before it
};

// The day keys a sync uploads: from `from` to `to` (tomorrow), both included.
struct PushRange {
    std::string from;
    std::string to;
};

// The days' dates that a sync looks at, from the clock's now in the local time zone. Only
// days a day key can name take part: with the clock past the year 9999 or before the year
// 0 the others are left out, and a range left with no day is none.
struct SyncDates {
    std::optional<PushRange> push;
    std::optional<std::string> window_start; // other devices' rows from this date on
};
SyncDates sync_dates(std::int64_t now_unix_sec, SyncKind kind);

// A well-formed day key within the range whose day counted at least one program. A key
// that is no date, or lies after tomorrow, is never pushed and never blocks the others.
bool day_needs_push(PushRange const& range, std::string const& key, Day const& day);

// This device's row for one day, keys in byte order. Caller holds the data lock.
Json summary_row(std::string const& day_key, Day const& day, Data const& data, std::string const& user_id);

// The other devices' rows summed per date.
struct Fold {
    // False when the answer was not an array: no `restored` part may then change.
    bool is_array = false;
    std::map<std::string, Restored> entries;
    // Set when the select came back full: this date may be missing rows, so it and every
    // date before it keep what they have.
    std::optional<std::string> partial_through;

    bool untouched(std::string const& date) const { return partial_through && date <= *partial_through; }
};
Fold fold_rows(Json const& answer);

// Brings the days from `window_start` on in line with the fold; returns how many dates
// received a `restored` part. Caller holds the data lock.
std::size_t apply_fold(Data& data, Fold const& fold, std::string const& window_start);

// One sync. Returns at once, with no effect at all, when another sync (or a cloud
// deletion) runs. Otherwise it ends by saving and sending `synced`.
void sync_summaries(Cloud const& cloud, SyncKind kind);

// The periodic sync thread's body: waits, then syncs forever with a pause after each run.
[[noreturn]] void sync_loop(Cloud cloud);
