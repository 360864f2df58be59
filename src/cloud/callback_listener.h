// The loopback listener of the browser sign-in: TCP on 127.0.0.1, open only while a sign-in
// waits. Only the browser's return to /callback ends the wait; any other request (a page's
// image or script, a favicon, a stray connection) is answered 404 and the wait goes on.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "cloud/timings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::uint16_t CALLBACK_PORT = 47321;

// Requests longer than this, or slower than the connection's time limit, get the 404. A
// browser with many cookies for 127.0.0.1 (local web apps set them) sends heads well past 8 KiB.
inline constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;

// Connections that have not yet sent their request are served side by side, this many at
// most: with each one's head bounded, they hold 8 MiB at the very most.
inline constexpr std::size_t MAX_HELD_CONNECTIONS = 128;

inline constexpr std::string_view NOT_FOUND_ANSWER = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A file descriptor closed with its owner.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(Socket const&) = delete;
    Socket& operator=(Socket const&) = delete;
    ~Socket() { close(); }

    int fd() const { return m_fd; }
    void close();

private:
    int m_fd = -1;
};

class Listener {
public:
    // Non-blocking, with SO_REUSEADDR so a new sign-in right after a served one is not kept
    // out by TIME_WAIT (a second live listener is still refused). Port 0 picks a free port.
    static Result<Listener> open(std::uint16_t port);

    std::uint16_t port() const { return m_port; }
    int fd() const { return m_socket.fd(); }
    void close() { m_socket.close(); }

private:
    Listener(Socket socket, std::uint16_t port)
        : m_socket(std::move(socket))
        , m_port(port)
    {
    }
    Socket m_socket;
    std::uint16_t m_port = 0;
};

// The bytes up to and including the blank line that ends a request's headers, read within
// `limit` in all and MAX_REQUEST_HEAD bytes; none when the peer stops, the buffer fills or
// the time runs out first.
std::optional<std::string> read_request_head(int fd, std::chrono::milliseconds limit);

// The query (after "?", possibly empty) of a request head that is the browser's return:
// method GET, path exactly /callback, Host exactly 127.0.0.1:<port>, and, where sent,
// Sec-Fetch-Mode navigate and Sec-Fetch-Dest document. None for every other head.
std::optional<std::string> callback_query(std::string_view head, std::uint16_t port);

struct CallbackRequest {
    Socket connection; // still open, for the result page
    std::string query;
};

inline constexpr char const* SIGN_IN_TIMEOUT_TEXT = "หมดเวลา (5 นาที) ลองกดเข้าสู่ระบบใหม่";

// Waits for the browser's return until `timings.sign_in_wait` has passed since `started_ms`
// on the clock's monotonic time, serving every connection side by side, each with
// `timings.callback_read` on that clock to send its request. Fails with the time-out text,
// or with the operating system's text when accepting fails.
Result<CallbackRequest> wait_for_callback(Listener const& listener, CloudTimings const& timings, Clock const& clock,
    std::int64_t started_ms);

// The whole 200 answer around a page; failures to write are ignored.
void send_page(Socket const& connection, std::string const& html, CloudTimings const& timings);

std::string success_page();
std::string failure_page();
