/*
 * Hands out `Cloud` objects whose hooks write into one rig, and lets a test wait for what they
 * recorded. The hooks that point back at the rig also hold a share of a token, so its count tells
 * whether anything can still reach the rig. Saves, windows and events are kept under one mutex,
 * and an emitted event wakes the waiting test. The rest paces a loop by hand and speaks raw HTTP
 * over loopback sockets.
 */
#include "cloud_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

CloudRig::CloudRig(FakeBackend& backend)
    : backend(backend)
    , data(std::make_shared<Guarded<Data>>(LockRank::data))
{
    auto gone = std::make_shared<std::promise<void>>();
    m_all_gone = gone->get_future();
    // A shared_ptr over null still counts its shares and runs its deleter when the last one goes.
    // The deleter owns the promise, so the promise lives until it has been fulfilled.
    m_in_use = std::shared_ptr<void>(nullptr, [gone](void*) { gone->set_value(); });
    data->lock()->device_id = "d0d0d0d0-0000-4000-8000-000000000001";
    timings.callback_read = std::chrono::milliseconds(500);
    timings.accept_poll = std::chrono::milliseconds(20);
}

CloudRig::~CloudRig()
{
    // A sign-in still waiting for its browser gives up.
    clock.advance_ms(CloudTimings {}.sign_in_wait.count());
    // The rig's own share goes first: while it is held the deleter cannot run, and the wait below
    // would never end. That wait has no time limit, so a test must drop its own `Cloud` copies
    // before the rig is destroyed.
    m_in_use.reset();
    m_all_gone.wait();
}

Cloud CloudRig::cloud()
{
    Cloud cloud;
    auto* self = this;
    auto in_use = m_in_use;
    // `in_use` is captured only to be held; no hook's body reads it.
    cloud.backend = [self, in_use] { return Backend(BackendSettings { self->backend.base_url(), TEST_ANON_KEY }); };
    cloud.clock = &clock;
    cloud.data = data;
    cloud.flags = CloudFlags { &self->syncing, &self->signing_in, &self->session_generation, &self->full_sync_pending };
    cloud.timings = timings;
    cloud.save = [self, in_use] {
        std::lock_guard lock(self->m_mutex);
        ++self->m_saves;
    };
    cloud.emit = [self, in_use](std::string const& event, Json const& payload) {
        {
            std::lock_guard lock(self->m_mutex);
            self->m_events.push_back(Emitted { event, payload });
        }
        self->m_changed.notify_all();
    };
    cloud.show_main_window = [self, in_use] {
        std::lock_guard lock(self->m_mutex);
        ++self->m_windows;
    };
    cloud.open_url = [self, in_use](std::string const& url) -> Result<void> {
        // The opener is looked up at each call, so a test may set it after the `Cloud` was handed
        // out.
        if (self->opener)
            return self->opener(url);
        return fail("no browser in this test");
    };
    return cloud;
}

Cloud CloudRig::cloud(std::string const& base_url)
{
    auto cloud = this->cloud();
    // The replaced hook gives up its share, but the other hooks keep theirs, so this `Cloud` is
    // still waited for.
    cloud.backend = [base_url] { return Backend(BackendSettings { base_url, TEST_ANON_KEY }); };
    return cloud;
}

void CloudRig::wait_idle() const
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // One share is the rig's own, so a count of 1 means nobody else holds any. Past the deadline
    // this returns without a word.
    while (m_in_use.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

std::vector<Emitted> CloudRig::wait_events(std::string const& event, std::size_t count)
{
    std::unique_lock lock(m_mutex);
    std::vector<Emitted> found;
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] {
        // The predicate runs again on each wake, so the list is rebuilt, or earlier events would
        // be counted twice. After a timeout it holds what came, perhaps fewer than `count`.
        found.clear();
        for (auto const& e : m_events)
            if (e.event == event)
                found.push_back(e);
        return found.size() >= count;
    });
    return found;
}

std::vector<Emitted> CloudRig::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

int CloudRig::saves() const
{
    std::lock_guard lock(m_mutex);
    return m_saves;
}

int CloudRig::windows_shown() const
{
    std::lock_guard lock(m_mutex);
    return m_windows;
}

void CloudRig::sign_in_as(FakeUser const& user, std::int64_t expires_at_ms)
{
    // The tokens are issued before the data is locked, so the backend's mutex and the data's lock
    // are not held together.
    auto const tokens = backend.issue_tokens(user);
    auto locked = data->lock();
    locked->session = Session { tokens.access_token, tokens.refresh_token, expires_at_ms, User { user.id, user.email } };
}

void CloudRig::signed_in_at(FakeUser const& user, std::int64_t now_sec)
{
    clock.set_unix_sec(now_sec);
    sign_in_as(user, now_sec * 1000 + 3'600'000);
}

void ManualPause::pause(std::chrono::milliseconds length)
{
    std::unique_lock lock(m_mutex);
    m_asked.push_back(length);
    // Pauses are numbered from 1: the third ends once `m_ended` reaches 3. An end given ahead of
    // its pause still counts, and that pause then returns at once.
    auto const mine = m_asked.size();
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_closed || m_ended >= mine; });
    // A closed pause blocks here for good, so the thread that called it cannot be joined.
    if (m_closed)
        m_changed.wait(lock, [] { return false; });
}

std::vector<std::chrono::milliseconds> ManualPause::wait_for_pauses(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_asked.size() >= count; });
    return m_asked;
}

void ManualPause::end_pause()
{
    std::lock_guard lock(m_mutex);
    ++m_ended;
    m_changed.notify_all();
}

void ManualPause::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

std::string dumped(Json const& payload)
{
    return payload.dump();
}

Socket connect_loopback(std::uint16_t port)
{
    Socket connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.fd() < 0)
        throw std::runtime_error("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(connection.fd(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        throw std::runtime_error("connect");
    return connection;
}

std::string read_until_closed(Socket const& connection)
{
    std::string answer;
    char buffer[4096];
    while (true) {
        auto n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        // Zero is the peer's orderly close and a negative count an error; both end the reading,
        // and what came before is kept.
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would by default
        // end the test process. One call may take only part of the bytes, so the loop goes on with
        // the rest.
        auto const n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string raw_exchange(std::uint16_t port, std::string const& request)
{
    auto const connection = connect_loopback(port);
    send_all(connection.fd(), request);
    return read_until_closed(connection);
}

std::string browser_request(std::string const& target, std::uint16_t port)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUser-Agent: test-browser\r\nSec-Fetch-Mode: navigate\r\nAccept: text/html\r\n\r\n";
}
