// The one managed state of the running program. It lives until the process ends, so
// detached threads may keep a reference to it.
//
// Lock order: `data`, then `tracker`, then `GAMES`, then the reports' `DECIDED_PROGRAMS`.
// No code takes an earlier lock of this order while holding a later one; the sampler's
// display-name cache is taken alone. No lock is held across a network call; the store is
// written under the `data` lock.
#pragma once

#include "base/guarded.h"
#include "day/day.h"
#include "day/tracker.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

struct AppState {
    AppState(std::filesystem::path store_path, Data data)
        : store_path(std::move(store_path))
        , data(std::make_shared<Guarded<Data>>(LockRank::data, std::move(data)))
    {
    }

    std::filesystem::path const store_path;
    // Shared: the sign-in callback thread holds a second handle to the same record.
    std::shared_ptr<Guarded<Data>> const data;
    Guarded<Tracker> tracker { LockRank::tracker };
    std::atomic<bool> syncing { false };
    std::atomic<bool> signing_in { false };
    // Memory only. Moves on (under the data lock) when a sign-in stores a session or the
    // session is cleared, never on a refresh; cloud work begun under an older value
    // writes nothing more.
    std::atomic<std::uint64_t> session_generation { 0 };
    // A full sync was asked for (after a sign-in) and has not yet succeeded; until it has,
    // every sync runs as full. Cleared by sign-out.
    std::atomic<bool> full_sync_pending { false };
};
