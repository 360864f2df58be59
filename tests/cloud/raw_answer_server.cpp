/*
 * Serves one fixed byte string to whoever connects on loopback, so that tests can see how the
 * client takes answers that break off. The constructor gets the listener ready before it starts
 * the thread. That thread takes one connection after another in serve(): it reads the request,
 * sends the bytes, counts the answer and ends its side of the stream. The destructor stops the
 * accept and joins the thread. A table of cut answers and a check for the offline text go with it.
 */
#include "raw_answer_server.h"
#include "base/text.h"
#include "cloud/backend_client.h"
#include "cloud_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace {

// The announced body length of a request head; 0 without one.
std::size_t content_length(std::string_view head)
{
    // The search begins at the first line break, so the request line is skipped. For
    // "Content-Length: 20" the part after the colon is " 20", and stoul passes over the space.
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string_view::npos) {
        at += 2;
        auto const line = head.substr(at, head.find("\r\n", at) - at);
        auto const colon = line.find(':');
        if (colon != std::string_view::npos && ascii_iequals(line.substr(0, colon), "Content-Length"))
            return std::stoul(std::string(line.substr(colon + 1)));
    }
    return 0;
}

// Reads the whole request first, so that closing after the answer never resets the
// connection under the client's feet.
bool read_request(int fd)
{
    std::string bytes;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    while (true) {
        // Searches all bytes read so far, so a blank line split over two reads is still found; the
        // 4 counts its bytes into the head.
        if (head_end == std::string::npos && (head_end = bytes.find("\r\n\r\n")) != std::string::npos)
            head_end += 4;
        if (head_end != std::string::npos && bytes.size() >= head_end + content_length(bytes.substr(0, head_end)))
            return true;
        auto const n = ::recv(fd, buffer, sizeof buffer, 0);
        // 0 means the client closed early, below 0 an error; such a request gets no answer and is
        // not counted.
        if (n <= 0)
            return false;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}

RawAnswerServer::RawAnswerServer(std::string answer)
    : m_answer(std::move(answer))
    , m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // The port stays 0, which lets the system pick a free one; getsockname then tells which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener.fd() < 0 || ::bind(m_listener.fd(), reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0
        || ::listen(m_listener.fd(), 16) != 0
        || ::getsockname(m_listener.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("raw answer server: no listener on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RawAnswerServer::~RawAnswerServer()
{
    // Wakes the blocked accept, which then fails and ends the thread.
    ::shutdown(m_listener.fd(), SHUT_RDWR);
    m_thread.join();
}

void RawAnswerServer::serve()
{
    while (true) {
        Socket connection(::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.fd() < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!read_request(connection.fd()))
            continue;
        send_all(connection.fd(), m_answer);
        // Counted before the shutdown, so a client that waited for the end of the stream finds its
        // request in answered().
        ++m_answered;
        ::shutdown(connection.fd(), SHUT_WR);
    }
}

std::vector<BrokenAnswer> const& broken_answers()
{
    static std::vector<BrokenAnswer> const answers {
        { "100 Continue, then closed", "HTTP/1.1 100 Continue\r\n\r\n" },
        { "103 Early Hints, then closed", "HTTP/1.1 103 Early Hints\r\nLink: </app.css>; rel=preload\r\n\r\n" },
        { "a 200 status line alone", "HTTP/1.1 200 OK\r\n" },
        { "a 400 status line alone", "HTTP/1.1 400 Bad Request\r\n" },
        { "200 headers cut", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Le" },
        { "400 headers cut", "HTTP/1.1 400 Bad Request\r\nContent-Type: appl" },
        { "200 body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n[1,2" },
        { "400 body shorter than its length", "HTTP/1.1 400 Bad Request\r\nContent-Length: 40\r\n\r\n{\"msg\":\"x\"}" },
        { "chunked body cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n[1,2," },
        { "a redirect cut", "HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 9\r\n\r\n" },
    };
    return answers;
}

bool is_offline_text(std::string_view text)
{
    // The text must be longer than the prefix and ")" together, so an empty description does not
    // pass.
    auto const empty = offline_error("").error_text; // the prefix and ")"
    return text.size() > empty.size() && text.starts_with(empty.substr(0, empty.size() - 1)) && text.ends_with(")");
}
