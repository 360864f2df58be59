// A token protection for tests: a reversible form that is clearly not the plain token
// ("test1:" + hex of each byte xor 0x5a), and switches for the two ways the real one lets
// the program down.
#pragma once

#include "store/token_protection.h"

#include <optional>
#include <string>
#include <string_view>

class TestTokenProtection final : public TokenProtection {
public:
    enum class Mode {
        working,
        // No protection service at all: nothing can be protected or undone.
        unavailable,
        // Protects, but cannot undo what was stored (as after the key was lost).
        failing,
    };

    static constexpr std::string_view PREFIX = "test1:";

    explicit TestTokenProtection(Mode mode = Mode::working)
        : m_mode(mode)
    {
    }

    void set_mode(Mode mode) { m_mode = mode; }
    Mode mode() const { return m_mode; }
    int protect_calls() const { return m_protect_calls; }
    int unprotect_calls() const { return m_unprotect_calls; }

    // The form `protect` gives, for building fixtures.
    static std::string protected_form(std::string_view token)
    {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out(PREFIX);
        for (char c : token) {
            auto const b = static_cast<unsigned char>(c) ^ 0x5A;
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        }
        return out;
    }

    virtual std::optional<std::string> protect(std::string_view token) override
    {
        ++m_protect_calls;
        if (m_mode == Mode::unavailable)
            return std::nullopt;
        return protected_form(token);
    }

    virtual bool is_protected(std::string_view stored) const override { return stored.starts_with(PREFIX); }

    virtual std::optional<std::string> unprotect(std::string_view stored) override
    {
        ++m_unprotect_calls;
        if (m_mode != Mode::working || !is_protected(stored))
            return std::nullopt;
        auto const hex = stored.substr(PREFIX.size());
        if (hex.size() % 2 != 0)
            return std::nullopt;
        std::string out;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            int const hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(static_cast<char>((hi << 4 | lo) ^ 0x5A));
        }
        return out;
    }

private:
    static int nibble(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    }

    Mode m_mode;
    int m_protect_calls = 0;
    int m_unprotect_calls = 0;
};
