// Runs N unslept sampler ticks against the real X11 backend with an xterm in front and
// prints the CPU time per tick; bench/win/measure-tick counts its system calls.
#include "bench/win/real_tick.h"

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpu_us()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

}

int main(int argc, char** argv)
{
    long const ticks = argc > 1 ? std::atol(argv[1]) : 10000;
    RealTick real;
    // Marks the start of the steady state in an strace log.
    std::fprintf(stderr, "steady\n");
    std::fflush(stderr);
    double const start = cpu_us();
    for (long i = 0; i < ticks; ++i)
        real.tick();
    double const spent = cpu_us() - start;
    std::fprintf(stderr, "steady end\n");
    std::uint64_t counted = 0;
    {
        auto record = real.data.lock();
        for (auto const& [key, day] : record->days)
            for (auto const& [program, seconds] : day.apps)
                counted += seconds;
    }
    std::printf("ticks %ld, cpu %.2f us per tick, %llu s counted\n", ticks, ticks ? spent / ticks : 0.0,
        static_cast<unsigned long long>(counted));
    return 0;
}
