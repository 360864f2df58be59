/*
 * Runs a small HTTP server on the loopback interface that waits for one particular request and
 * hands back its query with the connection still open. `Listener::open` binds the port,
 * `wait_for_callback` runs a single-threaded poll loop over the listener and the held connections,
 * and `send_page` then writes the result on the returned connection. Each held connection gathers
 * its head through a `HeadReader`, and `callback_query` decides whether a complete head ends the
 * wait. Ownership of descriptors moves with `Socket`, so whatever is still held when the loop
 * returns is closed by destruction.
 */
#include "cloud/callback_listener.h"
#include "base/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds left, rounded down: 0.9 ms left gives 0, which `wait_ready` takes as expired.
// The cap keeps the value inside `int` for poll; a longer wait just goes round the caller's loop
// again.
int remaining_ms(SteadyClock::time_point deadline)
{
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000));
}

// Waits until the descriptor is ready or the deadline passes; false on the deadline or an error.
bool wait_ready(int fd, short events, SteadyClock::time_point deadline)
{
    while (true) {
        auto const left = remaining_ms(deadline);
        if (left == 0)
            return false;
        pollfd p { fd, events, 0 };
        auto const n = ::poll(&p, 1, left);
        // An error or hang-up on the descriptor also counts as ready; the recv or send that
        // follows then reports it.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// One request's head, gathered from whatever the connection has sent so far.
class HeadReader {
public:
    enum class State {
        reading,
        complete,
        failed, // the peer stopped, the connection broke or the head outgrew its buffer
    };

    // Takes what the connection has now (one read), without waiting.
    State read_from(int fd)
    {
        char chunk[READ_CHUNK];
        // Never asks for more than the room left: with 60 KiB gathered, at most 4 KiB is read. At
        // the limit the size would be 0 and recv would return 0, so a full buffer has to end the
        // reading, as the last line does.
        auto const n = ::recv(fd, chunk, std::min(READ_CHUNK, MAX_REQUEST_HEAD - m_buffer.size()), MSG_DONTWAIT);
        if (n == 0)
            return State::failed;
        if (n < 0)
            return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? State::reading : State::failed;
        // The blank line may be split between two reads, so the search starts three bytes back.
        // With 100 bytes held that end in "\r\n\r", it starts at 97 and finds the end once "\n"
        // arrives.
        auto const from = m_buffer.size() < 3 ? 0 : m_buffer.size() - 3;
        // Grown by doubling, but never past the limit: a held head costs at most its bytes.
        auto const needed = m_buffer.size() + static_cast<std::size_t>(n);
        if (needed > m_buffer.capacity())
            m_buffer.reserve(std::min(MAX_REQUEST_HEAD, std::max(needed, 2 * m_buffer.capacity())));
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        if (auto end = m_buffer.find("\r\n\r\n", from); end != std::string::npos) {
            // Drops whatever followed the headers in the same read, so `head()` ends with the
            // blank line.
            m_buffer.resize(end + 4);
            return State::complete;
        }
        // Tested after the search, so a head that ends exactly at the limit is still complete.
        return m_buffer.size() < MAX_REQUEST_HEAD ? State::reading : State::failed;
    }

    std::string const& head() const { return m_buffer; }

private:
    static constexpr std::size_t READ_CHUNK = 16 * 1024;
    std::string m_buffer;
};

}

std::optional<std::string> read_request_head(int fd, std::chrono::milliseconds limit)
{
    // One deadline covers all the reads, so a peer that sends a byte at a time gains no extra
    // time.
    auto const deadline = SteadyClock::now() + limit;
    HeadReader reader;
    while (wait_ready(fd, POLLIN, deadline)) {
        switch (reader.read_from(fd)) {
        case HeadReader::State::reading: continue;
        case HeadReader::State::complete: return reader.head();
        case HeadReader::State::failed: return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace {

// Sends all the bytes, across partial sends, and gives up silently on an error or when the
// deadline passes during a wait. The deadline is looked at only when a send could not proceed.
// MSG_NOSIGNAL turns a vanished peer into an error return where SIGPIPE could end the process.
void write_all(int fd, std::string_view bytes, std::chrono::milliseconds limit)
{
    auto const deadline = SteadyClock::now() + limit;
    while (!bytes.empty()) {
        auto const n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!wait_ready(fd, POLLOUT, deadline))
                return;
        } else {
            return;
        }
    }
}

std::string_view trim_blanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Runs of blanks count as one separator, so no piece is empty. The pieces are views into `line`
// and must not outlive its bytes.
std::vector<std::string_view> split_blanks(std::string_view line)
{
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        auto const start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            pieces.push_back(line.substr(start, i - start));
    }
    return pieces;
}

// `body` goes in as markup, without escaping; both callers pass fixed literals.
std::string page(char const* body)
{
    std::string html = "<!doctype html><html lang=\"th\"><head><meta charset=utf-8><title>ORVEN</title></head>"
                       "<body style=\"margin:0;height:100vh;display:grid;place-items:center;background:#0E1013;"
                       "color:#F2F4F7;font-family:system-ui,'Leelawadee UI',sans-serif\"><div style=\"text-align:center\">";
    html += body;
    html += "</div></body></html>";
    return html;
}

}

Socket::Socket(Socket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        // The descriptor held until now must be closed first, or overwriting the number would leak
        // it.
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void Socket::close()
{
    // The field becomes -1 as the number is handed over, so a second call or the destructor does
    // nothing. Closing the same number twice could hit an unrelated descriptor that has since
    // reused it.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

Result<Listener> Listener::open(std::uint16_t port)
{
    // Owned from here on, so each early return below closes it; the error text is built from errno
    // before that happens.
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return tl::unexpected(os_error(errno));
    int const yes = 1;
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0)
        return tl::unexpected(os_error(errno));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.fd(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
        return tl::unexpected(os_error(errno));
    if (::listen(socket.fd(), static_cast<int>(MAX_HELD_CONNECTIONS)) != 0)
        return tl::unexpected(os_error(errno));
    // Reads back the bound address, because port 0 lets the system choose. `callback_query`
    // compares the Host header with this port, so it has to be the real one.
    socklen_t length = sizeof address;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return tl::unexpected(os_error(errno));
    return Listener(std::move(socket), ntohs(address.sin_port));
}

std::optional<std::string> callback_query(std::string_view head, std::uint16_t port)
{
    auto const line_end = head.find("\r\n");
    if (line_end == std::string_view::npos)
        return std::nullopt;
    auto const request_line = split_blanks(head.substr(0, line_end));
    if (request_line.size() < 2 || request_line[0] != "GET")
        return std::nullopt;
    auto const target = request_line[1];
    auto const question = target.find('?');
    // Without a "?" the position is npos and the whole target is compared. "/callback?code=1"
    // passes; "/callback/" and "/callbacks" do not.
    if (target.substr(0, question) != "/callback")
        return std::nullopt;

    std::string const host = "127.0.0.1:" + std::to_string(port);
    int hosts = 0;
    auto rest = head.substr(line_end + 2);
    while (true) {
        auto const end = rest.find("\r\n");
        // An empty line ends the headers.
        if (end == std::string_view::npos || end == 0)
            break;
        auto const line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        auto const colon = line.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        auto const name = line.substr(0, colon);
        auto const value = trim_blanks(line.substr(colon + 1));
        if (ascii_iequals(name, "Host")) {
            // A second Host is refused even when it repeats the right value, so there is never a
            // question of which one counts.
            if (++hosts > 1 || value != host)
                return std::nullopt;
        } else if (ascii_iequals(name, "Sec-Fetch-Mode") && !ascii_iequals(value, "navigate")) {
            return std::nullopt;
        } else if (ascii_iequals(name, "Sec-Fetch-Dest") && !ascii_iequals(value, "document")) {
            // A frame that any open page navigates is no return of the browser's own tab.
            return std::nullopt;
        }
    }
    if (hosts != 1)
        return std::nullopt;
    // An empty query is still a match, unlike nullopt, so a bare "/callback" ends the wait.
    if (question == std::string_view::npos)
        return std::string();
    return std::string(target.substr(question + 1));
}

namespace {

// A connection that has not yet sent a whole request head.
struct HeldConnection {
    Socket socket;
    HeadReader reader;
    // On the same monotonic clock as the whole wait; fixed when the connection is accepted and not
    // extended by later reads.
    std::int64_t deadline_ms = 0;
};

void answer_not_found(Socket const& connection)
{
    // 64 bytes into a fresh connection's empty send buffer: never a wait.
    (void)::send(connection.fd(), NOT_FOUND_ANSWER.data(), NOT_FOUND_ANSWER.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Every connection is held side by side, so idle ones cannot keep the browser's return
// waiting; each still gets its own time and buffer limits, and at most
// MAX_HELD_CONNECTIONS are held at once, the oldest making room for a new one. When the
// wait ends, those still held are closed unanswered, as the listener's queue always was.
class CallbackServer {
public:
    CallbackServer(Listener const& listener, CloudTimings const& timings, Clock const& clock)
        : m_listener(listener)
        , m_timings(timings)
        , m_clock(clock)
    {
    }

    Result<CallbackRequest> wait(std::int64_t deadline_ms)
    {
        std::vector<pollfd> polled;
        while (true) {
            auto const now_ms = m_clock.monotonic_ms();
            // Runs before the timeout test and before `polled` is built, so each connection polled
            // below still has time left.
            drop_expired(now_ms);
            if (now_ms >= deadline_ms)
                return fail(SIGN_IN_TIMEOUT_TEXT);
            // Sleeps until the nearest of three moments: the end of the wait, the polling
            // interval, or the first held deadline. With 5000 ms left overall and a held
            // connection due in 1200 ms, poll waits 1200 ms at most.
            auto wait_ms = std::min<std::int64_t>(deadline_ms - now_ms, m_timings.accept_poll.count());
            polled.assign(1, pollfd { m_listener.fd(), POLLIN, 0 });
            for (auto const& held : m_held) {
                polled.push_back(pollfd { held.socket.fd(), POLLIN, 0 });
                wait_ms = std::min(wait_ms, held.deadline_ms - now_ms);
            }
            auto const ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<std::int64_t>(wait_ms, 0)));
            if (ready < 0 && errno != EINTR)
                return tl::unexpected(os_error(errno));
            // A timeout or an interrupted poll goes back to the top, where the clock is read again
            // and expired connections are dropped.
            if (ready <= 0)
                continue;
            // Must come before accepting: `polled` matches `m_held` by position, and accepting can
            // erase the front entry and append new ones.
            if (auto request = read_ready(polled))
                return std::move(*request);
            if (polled[0].revents & POLLIN) {
                if (auto accepted = accept_waiting(); !accepted)
                    return tl::unexpected(accepted.error());
            }
        }
    }

private:
    void drop_expired(std::int64_t now_ms)
    {
        std::erase_if(m_held, [&](HeldConnection const& held) {
            if (held.deadline_ms > now_ms)
                return false;
            answer_not_found(held.socket);
            return true;
        });
    }

    // Reads each held connection that has something; the browser's return when one has sent it.
    std::optional<CallbackRequest> read_ready(std::vector<pollfd> const& polled)
    {
        // `polled` lists the held connections in order after the listener. A connection that
        // is done with is taken or closed here, and then no longer held.
        std::optional<CallbackRequest> found;
        // Stops at the first match; the remaining connections stay held and are closed with the
        // server.
        for (std::size_t i = 0; i < m_held.size() && !found; ++i) {
            if (!polled[i + 1].revents)
                continue;
            auto& held = m_held[i];
            auto const state = held.reader.read_from(held.socket.fd());
            if (state == HeadReader::State::reading)
                continue;
            // A failed read and a complete head that does not match both leave `query` empty and
            // share the 404 path.
            auto query = state == HeadReader::State::complete ? callback_query(held.reader.head(), m_listener.port()) : std::nullopt;
            if (query) {
                // Moving the socket out leaves -1 behind, the same mark that `close()` leaves, so
                // the sweep after the loop removes both kinds. Erasing inside the loop would shift
                // the positions that `polled` relies on.
                found = CallbackRequest { std::move(held.socket), std::move(*query) };
            } else {
                answer_not_found(held.socket);
                held.socket.close();
            }
        }
        std::erase_if(m_held, [](HeldConnection const& held) { return held.socket.fd() < 0; });
        return found;
    }

    Result<void> accept_waiting()
    {
        // Takes every waiting connection until the queue is empty. This relies on the listener
        // being non-blocking; otherwise the last accept would hang the whole loop.
        while (true) {
            Socket connection(::accept4(m_listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (connection.fd() < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return {};
                // A peer that gave up before being accepted is no fault of the listener, so the
                // next one is tried.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return tl::unexpected(os_error(errno));
            }
            // With 128 held, the 129th closes the first. Since new entries go to the back, the
            // front is the oldest.
            if (m_held.size() == MAX_HELD_CONNECTIONS) {
                // The oldest has had the longest to send its request.
                answer_not_found(m_held.front().socket);
                m_held.erase(m_held.begin());
            }
            m_held.push_back(HeldConnection { std::move(connection), {}, m_clock.monotonic_ms() + m_timings.callback_read.count() });
        }
    }

    Listener const& m_listener;
    CloudTimings const& m_timings;
    Clock const& m_clock;
    std::vector<HeldConnection> m_held; // oldest first
};

}

Result<CallbackRequest> wait_for_callback(Listener const& listener, CloudTimings const& timings, Clock const& clock,
    std::int64_t started_ms)
{
    CallbackServer server(listener, timings, clock);
    // Counted from `started_ms`, so time spent between the start of the sign-in and this call
    // shortens the wait.
    return server.wait(started_ms + timings.sign_in_wait.count());
}

void send_page(Socket const& connection, std::string const& html, CloudTimings const& timings)
{
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    // `size()` counts bytes, as Content-Length requires; the Thai text takes several bytes per
    // character in UTF-8.
    answer += std::to_string(html.size());
    answer += "\r\nConnection: close\r\n\r\n";
    answer += html;
    write_all(connection.fd(), answer, timings.callback_read);
}

std::string success_page()
{
    return page("<div style=\"font-size:13px;letter-spacing:.24em;color:#8A9199\">ORVEN</div>"
                "<h1 style=\"font-weight:300;font-size:40px;margin:12px 0\">เข้าสู่ระบบแล้ว</h1>"
                "<div style=\"color:#8A9199\">ปิดแท็บนี้ แล้วกลับไปที่แอป ORVEN ได้เลย</div>");
}

std::string failure_page()
{
    return page("<h1 style=\"font-weight:300;font-size:34px\">เข้าสู่ระบบไม่สำเร็จ</h1>"
                "<div style=\"color:#8A9199\">กลับไปที่แอป ORVEN แล้วลองใหม่อีกครั้ง</div>");
}
