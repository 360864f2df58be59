// The exports' base64 reader against OpenSSL's coder: a text it accepts must be exactly the
// standard encoding of what it gave, a standard encoding must be accepted, and any bytes
// encoded by OpenSSL must come back unchanged.
#include "lib/export.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(char const* what, std::string_view input)
{
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

std::string encode(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    auto const n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<unsigned char const*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// OpenSSL's reading of a padded text (it also takes blanks around it and gives the padding
// as zero bytes); kept only when the text is exactly the encoding of the bytes it gave.
std::optional<std::string> standard_decoding(std::string_view text)
{
    std::string out(text.size() / 4 * 3 + 3, '\0');
    auto const n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<unsigned char const*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && !out.empty(); --i)
        out.pop_back();
    if (encode(out) != text)
        return std::nullopt;
    return out;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);

    auto const decoded = decode_base64_strict(input);
    if (decoded && encode(*decoded) != input)
        fault("a text taken that is not the standard encoding of what it gave", input);
    auto const standard = standard_decoding(input);
    if (standard && (!decoded || *decoded != *standard))
        fault("a standard encoding refused or read differently", input);

    auto const encoded = encode(input);
    auto const back = decode_base64_strict(encoded);
    if (!back || *back != input)
        fault("bytes encoded by OpenSSL do not come back", encoded);
    return 0;
}
