// The channel between the program and its page host: JSON objects as CBOR, each frame a
// 4-byte little-endian length and the bytes, over a stream socket. Each side takes the
// other's bytes as untrusted: a frame that is not well-formed, bounded CBOR breaks the
// channel and is never handed on.
#pragma once

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace shell {

// Largest frame either side accepts (the page's files travel in one).
inline constexpr std::size_t MAX_FRAME_BYTES = 64u << 20;
// Deepest nesting of arrays and maps in a frame, the frame's own object counted.
inline constexpr std::size_t MAX_FRAME_DEPTH = 128;
// Most items in a frame, keys and the frame's own object counted. Each decodes to a value
// of up to about 150 bytes whatever its few bytes on the wire, so this bounds what a frame
// takes in memory beside its text: 64 MiB of empty arrays would take gigabytes. The largest
// frame the page needs, `history` over 400 days, holds about 10,000.
inline constexpr std::size_t MAX_FRAME_ITEMS = 1u << 18;
// Most bytes either side keeps for a peer that does not read: one frame of the largest size
// beyond what the socket holds. A peer further behind is stuck, and the channel is given up.
inline constexpr std::size_t MAX_QUEUED_BYTES = 4 + MAX_FRAME_BYTES;

// Most bytes FrameReader::read_from takes from its socket in one call.
inline constexpr std::size_t MAX_READ_PER_CALL = 256u << 10;

std::string encode_frame(nlohmann::json const& value);

// Writes one frame, waiting while the socket is full. Only where nothing else waits on the
// writer (a process's last word before its loop runs); a loop sends with FrameWriter.
Result<void> send_frame(int fd, nlohmann::json const& value);

// Whether `bytes` are one CBOR item as encode_frame writes them: definite lengths that the
// bytes there can hold, at most `max_depth` arrays and maps deep and `max_items` items in
// all, UTF-8 text, no tags.
bool is_bounded_cbor(std::string_view bytes, std::size_t max_depth = MAX_FRAME_DEPTH, std::size_t max_items = MAX_FRAME_ITEMS);

// Whether arrays and objects in `value` nest deeper than `limit` (the value's own level
// counted). Walks without recursion, for values that came from outside.
bool nests_deeper(nlohmann::json const& value, std::size_t limit);

// Collects the frames of a byte stream as it arrives.
class FrameReader {
public:
    // Adds bytes; returns false when they cannot be frames (too long, not bounded CBOR, or
    // not an object) or do not fit in memory. Once refused, the reader takes nothing more.
    bool feed(std::string_view bytes, std::vector<nlohmann::json>& frames);
    // Reads what the socket has, stopping once MAX_READ_PER_CALL is reached, so that a peer
    // that sends without pause still lets its reader's loop go round; false at its end or on
    // a bad frame.
    bool read_from(int fd, std::vector<nlohmann::json>& frames);
    // Whether the peer sent bytes that are no frames (rather than closing its end).
    bool refused() const { return m_refused; }

private:
    bool take(std::string_view bytes, std::vector<nlohmann::json>& frames);
    bool refuse();

    std::string m_buffer;
    bool m_refused = false;
};

// Sends frames without ever waiting for the peer, so a peer that stops reading cannot hold
// up the sender's loop: what the socket does not take at once waits here, in order, until it
// has room (the owner watches the socket for room while `waiting`).
class FrameWriter {
public:
    explicit FrameWriter(std::size_t max_queued = MAX_QUEUED_BYTES)
        : m_max_queued(max_queued)
    {
    }

    // Sends the frame, or as much as the socket takes and keeps the rest. False when the
    // peer has left more than the bound unread: the channel is then broken and takes nothing
    // more. A socket that fails (the peer went away) drops what it is given: its end is the
    // reader's to see.
    bool send(int fd, nlohmann::json const& value);
    // Sends what the socket takes of the bytes that wait; for when it has room again.
    void flush(int fd);
    bool waiting() const { return m_queued > 0; }
    bool broken() const { return m_broken; }

private:
    void drop();

    std::size_t m_max_queued;
    std::deque<std::string> m_queue;
    // Bytes of the first frame in the queue that went out already.
    std::size_t m_front_sent = 0;
    std::size_t m_queued = 0;
    bool m_broken = false;
    bool m_failed = false;
};

// A field of a frame when it has the type asked for, else `fallback`: a peer's mistyped
// field must not throw out of the loop.
template<typename T>
T frame_field(nlohmann::json const& frame, char const* key, T fallback)
{
    auto it = frame.find(key);
    if (it == frame.end())
        return fallback;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string())
            return it->template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean())
            return it->template get<bool>();
    } else {
        static_assert(std::is_integral_v<T>);
        if (it->is_number_integer())
            return it->template get<T>();
    }
    return fallback;
}

}
