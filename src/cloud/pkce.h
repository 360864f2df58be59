// The proof key of the browser sign-in (RFC 7636, method S256): a random verifier and
// its SHA-256 challenge, both in base64url without padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct Pkce {
    std::string verifier;  // 43 characters, kept in memory only
    std::string challenge; // 43 characters
};

// RFC 4648 section 5, without padding.
std::string base64url(std::span<std::uint8_t const> bytes);

std::array<std::uint8_t, 32> sha256(std::string_view text);

// base64url(SHA-256(verifier)).
std::string pkce_challenge(std::string_view verifier);

Pkce make_pkce();
