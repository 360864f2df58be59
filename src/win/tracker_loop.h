// The sampler thread: once a second, one tick against the shared records, a tooltip
// refresh every fifth and a save every thirtieth unpaused tick.
#pragma once

#include "base/clock.h"
#include "base/guarded.h"
#include "day/day.h"
#include "day/tracker.h"
#include "win/platform.h"
#include "win/program_resolution.h"
#include "win/tick.h"

#include <functional>
#include <memory>

// What paces the sampler: a one-second sleep in the program, a hand-driven gate in tests.
class TickPacer {
public:
    virtual ~TickPacer() = default;
    // Returns when the next tick is due; holds no lock.
    virtual void wait() = 0;
};

// Ticks once a second on the monotonic clock, without drift.
std::shared_ptr<TickPacer> one_second_pacer();

// What the sampler works on. The two hooks come from the application, which knows the
// tray and the store; they are called with no lock held.
struct SamplerContext {
    Guarded<Data>& data;
    Guarded<Tracker>& tracker;
    Platform& platform;
    Clock const& clock;
    DisplayNameCache& names;
    std::function<void()> refresh_tooltip;
    std::function<void()> save;
    // Shared: the thread keeps its pacer alive whatever else goes.
    std::shared_ptr<TickPacer> pacer = one_second_pacer();
    // What the path in front led to on the tick before, for `names`.
    LastResolution last_resolution {};
};

enum class TickKind {
    paused,
    counted,
};

// One tick without the sleep: takes the locks in the order data, tracker (GAMES inside),
// holds none while it asks the platform or calls a hook.
TickKind run_tick(SamplerContext& context, SamplerClock& clock);

// The clock of a sampler that starts now.
SamplerClock start_clock(Clock const& clock);

// Waits for the pacer (a second), ticks, and again, for the life of the process. The
// clock's start instant is taken by the caller, before the thread starts, so that the
// thread touches nothing but its pacer until the first tick is due.
[[noreturn]] void tracker_loop(SamplerContext context, SamplerClock clock);
