// The real sampler tick against the session's X display with an xterm in front.
#pragma once

#include "base/clock.h"
#include "win/tracker_loop.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

class FocusedXterm {
public:
    FocusedXterm()
    {
        char const* argv[] = { "xterm", "-e", "sleep", "600", nullptr };
        if (posix_spawnp(&m_pid, "xterm", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        auto const activate = "for w in $(xdotool search --onlyvisible --pid " + std::to_string(m_pid)
            + "); do xdotool windowactivate \"$w\"; done >/dev/null 2>&1";
        for (int i = 0; i < 50 && std::system(activate.c_str()) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~FocusedXterm()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    FocusedXterm(FocusedXterm const&) = delete;
    FocusedXterm& operator=(FocusedXterm const&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A clock that moves one second on every tick, so each measured tick credits a second
// as the program's ticks do.
class SecondPerTickClock final : public Clock {
public:
    virtual std::int64_t now_unix_ms() const override { return 1'741'320'000'000 + m_ms; }
    virtual std::int64_t monotonic_ms() const override
    {
        m_ms += 1000;
        return m_ms;
    }

private:
    mutable std::int64_t m_ms = 0;
};

// The sampler's records and the real X11 backend, one tick done so that the description
// is read and the steady state begins.
struct RealTick {
    FocusedXterm xterm;
    std::unique_ptr<Platform> platform = make_platform();
    Guarded<Data> data { LockRank::data };
    Guarded<Tracker> tracker { LockRank::tracker };
    DisplayNameCache names { LockRank::alone };
    SecondPerTickClock clock;
    SamplerContext context { data, tracker, *platform, clock, names, {}, {} };
    SamplerClock sampler = start_clock(clock);

    RealTick() { run_tick(context, sampler); }
    void tick() { run_tick(context, sampler); }
};
