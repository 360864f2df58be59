// Protection of the session's two tokens in the store file. Only the same user on the
// same machine can undo it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class TokenProtection {
public:
    virtual ~TokenProtection() = default;

    // The protected text form of a token, or nothing when protection is unavailable
    // (the session is then written as null and kept in memory only).
    virtual std::optional<std::string> protect(std::string_view token) = 0;

    // Whether a stored text is in this protector's protected form.
    virtual bool is_protected(std::string_view stored) const = 0;

    // The token of a protected text, or nothing when it cannot be undone.
    virtual std::optional<std::string> unprotect(std::string_view stored) = 0;
};
