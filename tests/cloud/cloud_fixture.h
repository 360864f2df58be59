// What the cloud tests share: a `Cloud` over a record, a fake clock and the fake backend,
// whose hooks record what they were asked.
#pragma once

#include "cloud/callback_listener.h"
#include "cloud/cloud.h"
#include "fake_backend.h"
#include "support/fake_clock.h"
#include "support/scoped_env.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Emitted {
    std::string event;
    Json payload;
};

// The program's side of a `Cloud`, with its flags and hooks, for tests.
class CloudRig {
public:
    explicit CloudRig(FakeBackend& backend);
    // Waits until every `Cloud` handed out is gone: a callback or sync thread may still be
    // finishing after its last event, and must not outlive the rig it points at.
    ~CloudRig();
    CloudRig(CloudRig const&) = delete;
    CloudRig& operator=(CloudRig const&) = delete;

    Cloud cloud();
    // The same, its calls going to another server on 127.0.0.1.
    Cloud cloud(std::string const& base_url);
    // Waits (at most a few seconds of real time) until no `Cloud` handed out is held any
    // more: the threads that had one are done.
    void wait_idle() const;

    // Waits (at most a few seconds of real time) until `count` events of that name came.
    std::vector<Emitted> wait_events(std::string const& event, std::size_t count = 1);
    std::vector<Emitted> events() const;
    int saves() const;
    int windows_shown() const;

    void sign_in_as(FakeUser const& user, std::int64_t expires_at_ms);
    // Sets the clock, and signs the user in with an hour left on the access token.
    void signed_in_at(FakeUser const& user, std::int64_t now_sec);

    FakeBackend& backend;
    FakeClock clock;
    std::shared_ptr<Guarded<Data>> data;
    std::atomic<bool> syncing { false };
    std::atomic<bool> signing_in { false };
    std::atomic<std::uint64_t> session_generation { 0 };
    std::atomic<bool> full_sync_pending { false };
    CloudTimings timings;
    std::function<Result<void>(std::string const&)> opener;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Emitted> m_events;
    int m_saves = 0;
    int m_windows = 0;
    // Every hook of every `Cloud` handed out holds a share; the last one fulfils `m_all_gone`.
    std::shared_ptr<void> m_in_use;
    std::future<void> m_all_gone;
};

// Paces the periodic sync by hand: each pause it asks for is noted and lasts until the
// test ends it. Closed, a pause never ends, so the loop touches nothing again.
class ManualPause {
public:
    // The loop's side.
    void pause(std::chrono::milliseconds length);
    // Waits (at most a few seconds of real time) until the loop has asked for `count`
    // pauses in all, and gives their lengths in order.
    std::vector<std::chrono::milliseconds> wait_for_pauses(std::size_t count);
    // Lets the pause under way end.
    void end_pause();
    void close();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::chrono::milliseconds> m_asked;
    std::size_t m_ended = 0;
    bool m_closed = false;
};

// The events' payloads as the page receives them.
std::string dumped(Json const& payload);

// Sends every byte on a blocking socket, stopping early only when the peer is gone.
void send_all(int fd, std::string_view bytes);

// A raw HTTP exchange with a server on 127.0.0.1: sends the bytes and reads the whole
// answer until the server closes.
std::string raw_exchange(std::uint16_t port, std::string const& request);

// A blocking connection to a server on 127.0.0.1; throws when it cannot be made.
Socket connect_loopback(std::uint16_t port);
// Everything the server sends until it closes (nothing when it closes unanswered).
std::string read_until_closed(Socket const& connection);

// A request head as a browser sends it for a top-level visit of the sign-in listener.
std::string browser_request(std::string const& target, std::uint16_t port);
