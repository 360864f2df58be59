// A clock that moves only when the test moves it.
#pragma once

#include "base/clock.h"

#include <atomic>
#include <cstdint>

// Keeps wall time and monotonic time as separate counters, so a test can set the wall clock, even
// backwards, without disturbing measured intervals.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t unix_ms = 1'700'000'000'000, std::int64_t monotonic_ms = 1'000'000)
        : m_unix_ms(unix_ms)
        , m_monotonic_ms(monotonic_ms)
    {
    }

    virtual std::int64_t now_unix_ms() const override { return m_unix_ms; }
    virtual std::int64_t monotonic_ms() const override { return m_monotonic_ms; }

    void set_unix_ms(std::int64_t ms) { m_unix_ms = ms; }
    // 1'700'000'000 becomes 1'700'000'000'000 ms.
    void set_unix_sec(std::int64_t sec) { m_unix_ms = sec * 1000; }
    // Moves both clocks forward together.
    void advance_ms(std::int64_t ms)
    {
        m_unix_ms += ms;
        m_monotonic_ms += ms;
    }

private:
    // Atomic, so another thread can read the time while the test changes it.
    std::atomic<std::int64_t> m_unix_ms;
    std::atomic<std::int64_t> m_monotonic_ms;
};
