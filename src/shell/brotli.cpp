/*
 * Decodes a whole Brotli stream through a fixed 64 KiB buffer that is emptied into a growing
 * string on each round.
 */
#include "shell/brotli.h"

#include <brotli/decode.h>

#include <memory>

namespace shell {

std::optional<std::string> brotli_decompress(std::span<std::uint8_t const> compressed)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;
    std::string out;
    std::size_t available_in = compressed.size();
    std::uint8_t const* next_in = compressed.data();
    char buffer[64 * 1024];
    while (true) {
        std::size_t available_out = sizeof buffer;
        auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
        // Bytes left after the end of the stream make the input invalid, even though decoding
        // succeeded.
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? std::optional<std::string>(std::move(out)) : std::nullopt;
        // The input was handed over whole, so a decoder asking for more means it was cut short, as
        // with an empty span.
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return std::nullopt;
    }
}

}
