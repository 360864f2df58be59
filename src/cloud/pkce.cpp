/*
 * Makes the PKCE pair for a sign-in: random bytes become the verifier text, and the SHA-256 of
 * that text, encoded the same way, becomes the challenge.
 */
#include "cloud/pkce.h"
#include "base/random.h"

#include <openssl/sha.h>

std::string base64url(std::span<std::uint8_t const> bytes)
{
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Length without padding, rounded up: 32 bytes give (128 + 2) / 3 = 43 characters.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t const v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += ALPHABET[v >> 18 & 63];
        out += ALPHABET[v >> 12 & 63];
        out += ALPHABET[v >> 6 & 63];
        out += ALPHABET[v & 63];
    }
    // One byte left over gives two characters, two give three, with no "=" added. For 32 bytes,
    // ten groups give 40 characters and the last two bytes give 3.
    if (auto const rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2)
            v |= bytes[i + 1] << 8;
        out += ALPHABET[v >> 18 & 63];
        out += ALPHABET[v >> 12 & 63];
        if (rest == 2)
            out += ALPHABET[v >> 6 & 63];
    }
    return out;
}

std::array<std::uint8_t, 32> sha256(std::string_view text)
{
    std::array<std::uint8_t, 32> digest {};
    SHA256(reinterpret_cast<unsigned char const*>(text.data()), text.size(), digest.data());
    return digest;
}

std::string pkce_challenge(std::string_view verifier)
{
    // Hashes the verifier's characters, not the raw bytes behind them.
    auto const digest = sha256(verifier);
    return base64url(digest);
}

Pkce make_pkce()
{
    std::array<std::uint8_t, 32> raw {};
    random_bytes(raw);
    Pkce pkce;
    pkce.verifier = base64url(raw);
    pkce.challenge = pkce_challenge(pkce.verifier);
    return pkce;
}
