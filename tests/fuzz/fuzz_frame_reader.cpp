// The page host's frames on any bytes, fed whole and again in the splits a socket may
// deliver: both feeds must agree, and every frame read must encode back to its own bytes'
// value.
#include "shell/frame_channel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Fed {
    bool ok = true;
    std::vector<nlohmann::json> frames;
};

// Compared by their encoding: a NaN in a frame is never equal to itself as a value.
std::vector<std::uint8_t> encoded(std::vector<nlohmann::json> const& frames)
{
    std::vector<std::uint8_t> out;
    for (auto const& frame : frames) {
        auto const bytes = nlohmann::json::to_cbor(frame);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

[[noreturn]] void fault(char const* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}

// The first byte chooses the splits: each later piece is 1 to 16 bytes long, its length
// taken from the bits of a running value seeded by that byte.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    unsigned seed = data[0];
    std::string_view const bytes(reinterpret_cast<char const*>(data) + 1, size - 1);

    Fed whole;
    {
        shell::FrameReader reader;
        whole.ok = reader.feed(bytes, whole.frames);
    }

    Fed split;
    {
        shell::FrameReader reader;
        std::size_t at = 0;
        while (at < bytes.size() && split.ok) {
            seed = seed * 1103515245u + 12345u;
            auto const piece = std::min<std::size_t>(1 + ((seed >> 16) & 15), bytes.size() - at);
            split.ok = reader.feed(bytes.substr(at, piece), split.frames);
            at += piece;
        }
    }

    if (whole.ok != split.ok)
        fault("the bytes read as frames whole but not in pieces, or the other way round");
    // A refused stream may stop at different frames; only a good one must give the same list.
    if (whole.ok && encoded(whole.frames) != encoded(split.frames))
        fault("the frames differ between one feed and many");

    for (auto const& frame : whole.frames) {
        shell::FrameReader reader;
        std::vector<nlohmann::json> again;
        if (!reader.feed(shell::encode_frame(frame), again) || again.size() != 1 || encoded(again) != encoded({ frame }))
            fault("a frame read does not read back after it is written");
    }
    return 0;
}
