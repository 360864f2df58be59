// A thread that only waits on the sampler's pacer and does nothing else: what one
// wake-up costs on this machine, set beside the sampler thread's figure by
// bench/win/measure-sampler-thread. Prints the median CPU per wake-up.
#include "win/tracker_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

double thread_cpu_us()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

}

int main(int argc, char** argv)
{
    long const ticks = argc > 1 ? std::atol(argv[1]) : 60;
    if (ticks < 1)
        return 2;
    auto pacer = one_second_pacer();
    pacer->wait();
    std::vector<double> spent;
    double last = thread_cpu_us();
    for (long i = 0; i < ticks; ++i) {
        pacer->wait();
        double const now = thread_cpu_us();
        spent.push_back(now - last);
        last = now;
    }
    std::sort(spent.begin(), spent.end());
    std::printf("a bare wake-up: median %.1f us over %ld ticks\n", spent[spent.size() / 2], ticks);
    return 0;
}
