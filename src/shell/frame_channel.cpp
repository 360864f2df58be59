#include "shell/frame_channel.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shell {

std::string encode_frame(nlohmann::json const& value)
{
    auto body = nlohmann::json::to_cbor(value);
    std::string out(4, '\0');
    auto size = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
    out.append(reinterpret_cast<char const*>(body.data()), body.size());
    return out;
}

Result<void> send_frame(int fd, nlohmann::json const& value)
{
    auto bytes = encode_frame(value);
    std::string_view left(bytes);
    while (!left.empty()) {
        auto wrote = send(fd, left.data(), left.size(), MSG_NOSIGNAL);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p { fd, POLLOUT, 0 };
                poll(&p, 1, 1000);
                continue;
            }
            return tl::unexpected(os_error(errno));
        }
        left.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

bool FrameReader::feed(std::string_view bytes, std::vector<nlohmann::json>& frames)
{
    m_buffer.append(bytes);
    while (m_buffer.size() >= 4) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_buffer[static_cast<std::size_t>(i)])) << (8 * i);
        if (size > MAX_FRAME_BYTES)
            return false;
        if (m_buffer.size() < 4 + static_cast<std::size_t>(size))
            return true;
        auto value = nlohmann::json::from_cbor(m_buffer.begin() + 4, m_buffer.begin() + 4 + size, true, false);
        if (value.is_discarded())
            return false;
        frames.push_back(std::move(value));
        m_buffer.erase(0, 4 + static_cast<std::size_t>(size));
    }
    return true;
}

bool FrameReader::read_from(int fd, std::vector<nlohmann::json>& frames)
{
    char buffer[64 * 1024];
    while (true) {
        auto got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            if (!feed(std::string_view(buffer, static_cast<std::size_t>(got)), frames))
                return false;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

}
