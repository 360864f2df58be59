// Waiting on what other processes do: a condition looked at every `interval` until it
// holds, and once more when the time is up, so that a late answer still counts.
#pragma once

#include <chrono>
#include <thread>

template<typename F>
bool holds_within(F&& condition, std::chrono::milliseconds limit, std::chrono::milliseconds interval)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(interval);
    }
    return condition();
}
