// CPU time of one sampler tick against the real X11 backend, the same xterm in front.
// Run inside scripts/desktop-session.
#include "bench/win/real_tick.h"

#include <benchmark/benchmark.h>

namespace {

void BM_tick_with_xterm_in_front(benchmark::State& state)
{
    // Its constructor has already done one tick, so the first lookup is not timed.
    RealTick real;
    for (auto _ : state)
        real.tick();
    // Asked once after the timed loop, so that the label shows whether the xterm really was in
    // front during the run.
    auto const key = foreground_program(*real.platform, real.data, real.names).key;
    state.SetLabel("in front: " + (key.empty() ? std::string("nothing") : key));
}

void BM_foreground_program(benchmark::State& state)
{
    // Started before the platform is made, so the window exists by the first question.
    FocusedXterm xterm;
    auto platform = make_platform();
    Guarded<Data> data(LockRank::data);
    DisplayNameCache names(LockRank::alone);
    // An untimed first call, so that the loop measures repeated lookups with the same names cache.
    foreground_program(*platform, data, names);
    for (auto _ : state)
        benchmark::DoNotOptimize(foreground_program(*platform, data, names));
}

void BM_idle_seconds(benchmark::State& state)
{
    auto platform = make_platform();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform->idle_seconds());
}

}

// Process CPU time counts all threads of this process, not the X server's work; real time decides
// how many iterations run.
BENCHMARK(BM_tick_with_xterm_in_front)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_foreground_program)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_idle_seconds)->MeasureProcessCPUTime()->UseRealTime();

namespace {

// The same tick over a desktop that answers from memory: what the resolution, the
// classification and the crediting cost without the X round trips.
class RememberedDesktop final : public Platform {
public:
    // The same window and process each time, with no child process and no idle time, so each tick
    // sees the same desktop.
    virtual std::optional<ForegroundProcess> foreground_process() override { return ForegroundProcess { 0x400001, 4242 }; }
    virtual std::optional<std::string> process_exe_path(std::uint32_t) override { return "/usr/bin/xterm"; }
    virtual std::optional<std::uint32_t> other_process_child(std::uint64_t, std::uint32_t) override { return std::nullopt; }
    virtual std::optional<std::string> file_description(std::string const&) override { return "XTerm"; }
    virtual std::uint64_t idle_seconds() override { return 0; }
};

void BM_tick_without_x(benchmark::State& state)
{
    RememberedDesktop platform;
    Guarded<Data> data(LockRank::data);
    Guarded<Tracker> tracker(LockRank::tracker);
    DisplayNameCache names(LockRank::alone);
    SecondPerTickClock clock;
    SamplerContext context { data, tracker, platform, clock, names, {}, {} };
    // No tick is done before the loop, unlike in RealTick, so the first lookup is part of the
    // timing.
    auto sampler = start_clock(clock);
    for (auto _ : state)
        run_tick(context, sampler);
}

}

BENCHMARK(BM_tick_without_x);
