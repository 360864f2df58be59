// The channel between the program and its page host: JSON values as CBOR, each frame a
// 4-byte little-endian length and the bytes, over a stream socket.
#pragma once

#include "base/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace shell {

// Largest frame either side accepts (the page's files travel in one).
inline constexpr std::size_t MAX_FRAME_BYTES = 64u << 20;

std::string encode_frame(nlohmann::json const& value);

// Writes one frame, waiting while the socket is full.
Result<void> send_frame(int fd, nlohmann::json const& value);

// Collects the frames of a byte stream as it arrives.
class FrameReader {
public:
    // Adds bytes; returns false when they cannot be frames (too long or not CBOR).
    bool feed(std::string_view bytes, std::vector<nlohmann::json>& frames);
    // Reads what the socket has; false at its end or on a bad frame.
    bool read_from(int fd, std::vector<nlohmann::json>& frames);

private:
    std::string m_buffer;
};

}
