/*
 * Turns JSON values into length-prefixed CBOR frames and back. Outgoing values pass through
 * encode_frame, then either block in send_frame or queue in FrameWriter, which sends as much as
 * the socket takes. Incoming bytes gather in FrameReader, whose take cuts out one frame at a time,
 * walks it with is_bounded_cbor and only then decodes it. Refusal in the reader and the broken
 * state in the writer are both final.
 */
#include "shell/frame_channel.h"
#include "base/text.h"

#include <cerrno>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shell {

std::string encode_frame(nlohmann::json const& value)
{
    auto body = nlohmann::json::to_cbor(value);
    std::string out(4, '\0');
    auto size = static_cast<std::uint32_t>(body.size());
    // Lowest byte first: a body of 300 bytes (0x12c) gets the prefix 2c 01 00 00.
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
                // The result is not needed: after room, a timeout of one second or a signal, the
                // loop simply tries the send again.
                poll(&p, 1, 1000);
                continue;
            }
            return tl::unexpected(os_error(errno));
        }
        left.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

bool is_bounded_cbor(std::string_view bytes, std::size_t max_depth, std::size_t max_items)
{
    // A walk without recursion: the items still due in each open array or map, under one
    // for the frame's own item. Every item takes at least a byte, so no count may pass the
    // bytes left, which keeps a declared length from asking for more than arrived.
    std::vector<std::uint64_t> due { 1 };
    std::size_t at = 0;
    std::size_t items = 0;
    auto left = [&] { return static_cast<std::uint64_t>(bytes.size() - at); };
    while (!due.empty()) {
        // A container whose items have all been read is closed here, so due.size() is the number
        // of open levels plus the frame's own entry.
        if (due.back() == 0) {
            due.pop_back();
            continue;
        }
        --due.back();
        if (left() == 0 || ++items > max_items)
            return false;
        auto const head = static_cast<unsigned char>(bytes[at++]);
        auto const major = head >> 5;
        auto const info = head & 0x1f;
        std::uint64_t argument = info;
        if (info >= 24 && info <= 27) {
            // The argument follows the head in 1, 2, 4 or 8 bytes, highest first: head 0x19 has
            // info 25, so two bytes follow, and 01 2c gives 300.
            auto const size = std::size_t(1) << (info - 24);
            if (left() < size)
                return false;
            argument = 0;
            for (std::size_t i = 0; i < size; ++i)
                argument = argument << 8 | static_cast<unsigned char>(bytes[at++]);
        } else if (info > 27) {
            // Reserved values, and indefinite lengths, which encode_frame never writes.
            return false;
        }
        switch (major) {
        case 0:
        case 1:
        case 7:
            break;
        case 2:
        case 3:
            if (argument > left())
                return false;
            if (major == 3 && !is_valid_utf8(bytes.substr(at, static_cast<std::size_t>(argument))))
                return false;
            at += static_cast<std::size_t>(argument);
            break;
        case 4:
        case 5:
            // A map entry needs a key and a value, so its count is held to half the bytes left,
            // which also keeps the doubling below from overflowing. At the outermost container
            // due.size() is 1, so with max_depth 128 the 129th nested level is refused.
            if (argument > (major == 5 ? left() / 2 : left()) || due.size() > max_depth)
                return false;
            due.push_back(major == 5 ? argument * 2 : argument);
            break;
        default:
            // Tags.
            return false;
        }
    }
    return at == bytes.size();
}

bool nests_deeper(nlohmann::json const& value, std::size_t limit)
{
    std::vector<std::pair<nlohmann::json const*, std::size_t>> open { { &value, 1 } };
    while (!open.empty()) {
        auto [at, depth] = open.back();
        open.pop_back();
        if (!at->is_structured())
            continue;
        // Only arrays and objects count: with limit 1, {"a":5} passes and {"a":[]} does not.
        if (depth > limit)
            return true;
        for (auto const& item : *at)
            open.emplace_back(&item, depth + 1);
    }
    return false;
}

bool FrameReader::feed(std::string_view bytes, std::vector<nlohmann::json>& frames)
{
    if (m_refused)
        return false;
    // Within its bounds a frame may still not fit in the memory the process may take (an
    // address-space limit): that breaks the channel, never the process.
    try {
        return take(bytes, frames);
    } catch (std::bad_alloc const&) {
        return refuse();
    }
}

// Frames completed before a bad one stay in `frames` when this returns false, so a caller may have
// some to handle even then.
bool FrameReader::take(std::string_view bytes, std::vector<nlohmann::json>& frames)
{
    m_buffer.append(bytes);
    while (m_buffer.size() >= 4) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_buffer[static_cast<std::size_t>(i)])) << (8 * i);
        // The length is judged as soon as its four bytes are in, before a body of that size is
        // collected.
        if (size > MAX_FRAME_BYTES)
            return refuse();
        if (m_buffer.size() < 4 + static_cast<std::size_t>(size))
            return true;
        auto const body = std::string_view(m_buffer).substr(4, size);
        if (!is_bounded_cbor(body))
            return refuse();
        nlohmann::json value;
        try {
            // Strict decoding without exceptions: a failed parse gives a discarded value, which
            // the object check below refuses.
            value = nlohmann::json::from_cbor(body.begin(), body.end(), true, false);
        } catch (nlohmann::json::exception const&) {
            return refuse();
        }
        if (!value.is_object())
            return refuse();
        frames.push_back(std::move(value));
        m_buffer.erase(0, 4 + static_cast<std::size_t>(size));
    }
    return true;
}

bool FrameReader::refuse()
{
    m_refused = true;
    // Swapping with an empty string gives the memory back, where clear() could keep the capacity.
    std::string().swap(m_buffer);
    return false;
}

bool FrameReader::read_from(int fd, std::vector<nlohmann::json>& frames)
{
    char buffer[64 * 1024];
    for (std::size_t taken = 0; taken < MAX_READ_PER_CALL;) {
        auto got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            taken += static_cast<std::size_t>(got);
            if (!feed(std::string_view(buffer, static_cast<std::size_t>(got)), frames))
                return false;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // Zero bytes means the peer closed its end; other errors end the channel in the same way,
        // but without setting m_refused.
        return false;
    }
    // The rest waits for the next turn of the loop.
    return true;
}

bool FrameWriter::send(int fd, nlohmann::json const& value)
{
    if (m_broken)
        return false;
    if (m_failed)
        return true;
    auto bytes = encode_frame(value);
    m_queued += bytes.size();
    m_queue.push_back(std::move(bytes));
    flush(fd);
    // Checked after the flush, so only bytes the socket would not take count against the bound.
    if (m_queued > m_max_queued) {
        m_broken = true;
        drop();
        return false;
    }
    return true;
}

void FrameWriter::flush(int fd)
{
    while (!m_queue.empty()) {
        auto const& front = m_queue.front();
        auto wrote = ::send(fd, front.data() + m_front_sent, front.size() - m_front_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // A failed socket is kept apart from a broken channel: send goes on returning true and
            // drops its frames.
            m_failed = true;
            drop();
            return;
        }
        m_front_sent += static_cast<std::size_t>(wrote);
        m_queued -= static_cast<std::size_t>(wrote);
        // If 4 bytes of a 10-byte frame went out, the next send starts at offset 4; the frame
        // leaves the queue only at 10. `front` refers into the queue and must not be used after
        // the pop.
        if (m_front_sent == front.size()) {
            m_queue.pop_front();
            m_front_sent = 0;
        }
    }
}

void FrameWriter::drop()
{
    m_queue.clear();
    m_front_sent = 0;
    m_queued = 0;
}

}
