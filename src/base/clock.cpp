/*
 * Reads wall and steady time in milliseconds and derives whole Unix seconds from the wall reading.
 */
#include "base/clock.h"

#include <chrono>

std::int64_t Clock::now_unix_sec() const
{
    auto ms = now_unix_ms();
    // Rounds down below zero too: -1 ms gives -1, where plain division would give 0, and -1000 ms
    // also gives -1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

std::int64_t SystemClock::now_unix_ms() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::monotonic_ms() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Clock const& system_clock()
{
    static SystemClock const clock;
    return clock;
}
