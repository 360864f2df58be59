// The least a once-a-second sampler can cost on this machine, set beside the sampler
// thread's figure by bench/win/measure-sampler-thread: a thread that only waits on the
// sampler's pacer, and, beside it in the same run, one that also reads the link of the
// program in front (/proc/<pid>/exe) once a wake-up. Prints the median CPU per wake-up.
#include "win/tracker_loop.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

double thread_cpu_us()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e6 + now.tv_nsec / 1e3;
}

// The median CPU time of `ticks` wake-ups, each followed by `work`.
double median_wake_us(long ticks, std::function<void()> const& work)
{
    auto pacer = one_second_pacer();
    pacer->wait();
    std::vector<double> spent;
    double last = thread_cpu_us();
    for (long i = 0; i < ticks; ++i) {
        pacer->wait();
        work();
        double const now = thread_cpu_us();
        spent.push_back(now - last);
        last = now;
    }
    std::sort(spent.begin(), spent.end());
    return spent[spent.size() / 2];
}

}

int main(int argc, char** argv)
{
    long const ticks = argc > 1 ? std::atol(argv[1]) : 60;
    if (ticks < 1)
        return 2;
    std::string const link = argc > 2 ? "/proc/" + std::string(argv[2]) + "/exe" : "/proc/self/exe";
    double bare = 0, with_readlink = 0;
    // Half a second apart, so that neither wakes up into what the other just warmed.
    std::thread reading([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        with_readlink = median_wake_us(ticks, [&] {
            char target[4096];
            if (readlink(link.c_str(), target, sizeof target) < 0)
                std::perror(link.c_str());
        });
    });
    bare = median_wake_us(ticks, [] { });
    reading.join();
    std::printf("a bare wake-up: median %.1f us over %ld ticks\n", bare, ticks);
    std::printf("a wake-up and one readlink: median %.1f us over %ld ticks\n", with_readlink, ticks);
    return 0;
}
