// What the cloud code is given by the program: the shared record, the flags of the running
// program's state, the backend, the clock and the program's hooks. The program builds one
// and every cloud thread keeps its own copy; the referenced flags outlive them all.
#pragma once

#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "cloud/backend_client.h"
#include "cloud/timings.h"
#include "day/day.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct CloudFlags {
    std::atomic<bool>* syncing = nullptr;
    std::atomic<bool>* signing_in = nullptr;
    // Bumped under the data lock whenever a sign-in stores a session or the session is
    // cleared, never by a refresh: work that started under an older value writes nothing.
    std::atomic<std::uint64_t>* session_generation = nullptr;
    // A full sync was asked for and has not yet succeeded: every sync runs as full meanwhile.
    std::atomic<bool>* full_sync_pending = nullptr;
};

struct Cloud {
    // The installation's backend, looked up afresh for each operation.
    std::function<Backend()> backend;
    Clock const* clock = nullptr;
    std::shared_ptr<Guarded<Data>> data;
    CloudFlags flags;
    CloudTimings timings;

    // Writes the whole record; called with no lock held.
    std::function<void()> save;
    // Sends an event to every open page; any thread.
    std::function<void(std::string const& event, Json const& payload)> emit;
    // Brings the main window forward; any thread.
    std::function<void()> show_main_window;
    // Opens a URL in the default browser; called on the event-loop thread.
    std::function<Result<void>(std::string const& url)> open_url;
};

// Sign-out on this device: no session, no other devices' data, no last sync time, no full
// sync pending; the generation moves on. Caller holds the data lock.
void forget_account(Data& data, CloudFlags const& flags);

// {"error": text, "ok": false}; {"ok": true}; {"msg": text, "ok": true}.
Json event_failure(std::string const& text);
Json event_success();
Json event_success(std::string const& msg);
