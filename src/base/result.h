// Value-or-error results for every fallible call.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

struct Error {
    std::string text;
    int errno_value = 0; // 0 when the failure has no OS error number
};

template<typename T, typename E = Error>
using Result = tl::expected<T, E>;

inline tl::unexpected<Error> fail(std::string text, int errno_value = 0)
{
    return tl::unexpected<Error>(Error { std::move(text), errno_value });
}

// An OS error in the form the page shows: the message, then " (os error N)".
Error os_error(int errno_value);
