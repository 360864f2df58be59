// Counter arithmetic that holds at the top instead of wrapping: some counters are summed
// with numbers that come from outside (the backend's other-device totals).
#pragma once

#include <cstdint>
#include <limits>

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<std::uint64_t>::max();
    return sum;
}
