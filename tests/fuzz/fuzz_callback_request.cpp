// What a stray connection may send the sign-in listener: the head, collected over a real
// socket in whatever pieces the bytes arrive, must be exactly the bytes up to the first
// blank line within the size limit, and a head taken as the browser's return must name
// the listener's own port.
#include "cloud/callback_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

[[noreturn]] void fault(char const* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::optional<std::string> expected_head(std::string_view bytes)
{
    auto const end = bytes.substr(0, MAX_REQUEST_HEAD).find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(bytes.substr(0, end + 4));
}

// Up to the size limit a packet socket hands the reader each piece on its own, so the head
// is collected across the same pieces on every run; a longer input goes as one stream.
std::optional<std::string> head_over_socket(std::string_view bytes, unsigned seed)
{
    bool const in_pieces = bytes.size() <= MAX_REQUEST_HEAD;
    int pair[2];
    if (::socketpair(AF_UNIX, (in_pieces ? SOCK_SEQPACKET : SOCK_STREAM) | SOCK_CLOEXEC, 0, pair) != 0)
        fault("no socket pair");
    std::thread writer([&] {
        auto left = bytes;
        while (!left.empty()) {
            seed = seed * 1103515245u + 12345u;
            auto const piece = in_pieces ? std::min<std::size_t>(1 + ((seed >> 16) & 255), left.size()) : left.size();
            auto const n = ::send(pair[1], left.data(), piece, MSG_NOSIGNAL);
            if (n <= 0)
                break; // the reader has stopped
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        ::shutdown(pair[1], SHUT_WR);
    });
    auto head = read_request_head(pair[0], std::chrono::milliseconds(2000));
    ::close(pair[0]);
    writer.join();
    ::close(pair[1]);
    return head;
}

void check_query(std::string_view head, std::uint16_t port)
{
    auto const query = callback_query(head, port);
    if (!query)
        return;
    if (callback_query(head, static_cast<std::uint16_t>(port + 1)))
        fault("a return taken for the listeners of two ports");
    auto const first_line = head.substr(0, head.find("\r\n"));
    auto const path = query->empty() ? std::string("/callback") : "/callback?" + *query;
    if (first_line.find(path) == std::string_view::npos)
        fault("a query that the request line does not carry after /callback");
}

}

// Two bytes of port, one that chooses the pieces (1 to 256 bytes each), then the bytes the
// connection sends.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 3)
        return 0;
    auto const port = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    std::string_view const bytes(reinterpret_cast<char const*>(data) + 3, size - 3);

    auto const head = head_over_socket(bytes, data[2]);
    if (head != expected_head(bytes))
        fault("the collected head is not the bytes up to the first blank line");

    check_query(bytes, port);
    if (head)
        check_query(*head, port);
    return 0;
}
