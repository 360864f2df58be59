// One sampler tick as a pure function of its inputs: the elapsed monotonic time, what was
// in front, the idle time, the clock's one reading, and the locked records.
#pragma once

#include "base/local_hour.h"
#include "day/day.h"
#include "day/tracker.h"
#include "win/program_resolution.h"

#include <cstdint>
#include <string>

// The sampler thread's own values, shared with nobody.
struct SamplerClock {
    std::int64_t last_monotonic_ms = 0;
    std::uint64_t carry_ms = 0; // always under 1000
    std::uint64_t ticks = 0;    // unpaused ticks so far
    LocalHour local_hour {};    // the day key and hour of the current local hour
};

// Whole seconds since the previous tick (0 to 3), keeping the millisecond rest as carry.
std::uint64_t advance_clock(SamplerClock& clock, std::int64_t monotonic_ms);

// Everything one unpaused tick learned before it took the locks.
struct TickFacts {
    std::uint64_t secs = 0;
    ForegroundProgram program;
    std::uint64_t idle_sec = 0;
    std::int64_t now_sec = 0; // Unix seconds
    std::string day_key;      // local date of `now_sec`
    std::uint8_t hour = 0;    // local hour of `now_sec`
};

// The facts whose clock part comes from one reading: the day key and hour in local time.
TickFacts tick_facts(std::uint64_t secs, ForegroundProgram program, std::uint64_t idle_sec, std::int64_t now_sec);
// The same, the day key and hour taken from the sampler's memory of the local hour.
TickFacts tick_facts(std::uint64_t secs, ForegroundProgram program, std::uint64_t idle_sec, std::int64_t now_sec, LocalHour& local_hour);

// Credits one unpaused tick. The caller holds the data lock and then the tracker lock;
// `classify_app` takes `GAMES` inside.
void credit_tick(Data& data, Tracker& tracker, TickFacts const& facts);

// A paused tick forgets the program in front, so the next one counts no switch.
void paused_tick(Tracker& tracker);
