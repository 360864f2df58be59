#include "win/tracker_loop.h"

#include <cerrno>
#include <time.h>

namespace {

constexpr std::uint64_t REFRESH_EVERY_TICKS = 5;
constexpr std::uint64_t SAVE_EVERY_TICKS = 30;

bool earlier(timespec const& a, timespec const& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Wakes on whole seconds of the monotonic clock counted from the first wait, so the time
// a tick takes never pushes the next one later; one system call a tick.
class OneSecondPacer final : public TickPacer {
public:
    virtual void wait() override
    {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (!m_started) {
            m_due = now;
            m_started = true;
        }
        ++m_due.tv_sec;
        // Fallen behind by more than a tick (a stall): a second from now, rather than the
        // missed ticks in a row.
        if (earlier(m_due, now)) {
            m_due = now;
            ++m_due.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &m_due, nullptr) == EINTR) {
        }
    }

private:
    bool m_started = false;
    timespec m_due {};
};

}

std::shared_ptr<TickPacer> one_second_pacer()
{
    return std::make_shared<OneSecondPacer>();
}

SamplerClock start_clock(Clock const& clock)
{
    return SamplerClock { clock.monotonic_ms(), 0, 0 };
}

TickKind run_tick(SamplerContext& context, SamplerClock& clock)
{
    auto const secs = advance_clock(clock, context.clock.monotonic_ms());
    bool const paused = context.data.lock()->paused;
    if (paused) {
        // The carry stays; the whole seconds of a paused tick are dropped.
        paused_tick(*context.tracker.lock());
        return TickKind::paused;
    }
    auto program = foreground_program(context.platform, context.data, context.names, context.last_resolution);
    auto const idle_sec = context.platform.idle_seconds();
    auto const facts = tick_facts(secs, std::move(program), idle_sec, context.clock.now_unix_sec(), clock.local_hour);
    {
        auto data = context.data.lock();
        auto tracker = context.tracker.lock();
        credit_tick(*data, *tracker, facts);
    }
    ++clock.ticks;
    if (clock.ticks % REFRESH_EVERY_TICKS == 0 && context.refresh_tooltip)
        context.refresh_tooltip();
    if (clock.ticks % SAVE_EVERY_TICKS == 0 && context.save)
        context.save();
    return TickKind::counted;
}

void tracker_loop(SamplerContext context, SamplerClock clock)
{
    for (;;) {
        context.pacer->wait();
        run_tick(context, clock);
    }
}
