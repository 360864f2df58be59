// How long the cloud code waits: fixed for the program, short in tests.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

struct CloudTimings {
    // The browser sign-in waits this long for the browser's return.
    std::chrono::milliseconds sign_in_wait { 300'000 };
    // One connection to the sign-in listener gets this long, in all, to send its request.
    std::chrono::milliseconds callback_read { 5'000 };
    // The listener is looked at this often while nobody connects.
    std::chrono::milliseconds accept_poll { 200 };
    // The periodic sync starts this long after start-up, then runs this long after each end.
    std::chrono::milliseconds sync_first_delay { 20'000 };
    std::chrono::milliseconds sync_interval { 300'000 };
    // How the periodic sync waits out those two: the thread sleeps; a test paces it by hand.
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds length) {
        std::this_thread::sleep_for(length);
    };
};
