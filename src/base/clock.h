// The program's clocks, behind one interface so tests can move time by hand.
#pragma once

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;

    // Wall clock: Unix time in milliseconds, UTC.
    virtual std::int64_t now_unix_ms() const = 0;
    // Monotonic milliseconds from an arbitrary origin; never goes back.
    virtual std::int64_t monotonic_ms() const = 0;

    // Unix seconds, rounded toward minus infinity.
    std::int64_t now_unix_sec() const;
};

class SystemClock final : public Clock {
public:
    virtual std::int64_t now_unix_ms() const override;
    virtual std::int64_t monotonic_ms() const override;
};

// The process's real clock.
Clock const& system_clock();
