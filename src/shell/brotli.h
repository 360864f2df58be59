// Brotli decoding of the page's files, which the build stores compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace shell {

// The decoded bytes; nothing when the input is not one whole Brotli stream.
std::optional<std::string> brotli_decompress(std::span<std::uint8_t const> compressed);

}
