/*
 * Prints a last line before aborting, and turns errno values into errors.
 */
#include "base/fatal.h"
#include "base/result.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void fatal(std::string_view text)
{
    // The view need not end in a zero byte, so the precision bounds the read.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::abort();
}

Error os_error(int errno_value)
{
    return Error { std::string(std::strerror(errno_value)) + " (os error " + std::to_string(errno_value) + ")", errno_value };
}
