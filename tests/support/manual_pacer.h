// Paces the sampler thread by hand: each tick runs when the test lets it, and `advance`
// returns once the ticks it let through have finished. Closed, the thread waits forever
// and touches nothing again, so the program under test may go away before the process.
#pragma once

#include "win/tracker_loop.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

class ManualPacer final : public TickPacer {
public:
    virtual void wait() override
    {
        std::unique_lock lock(m_mutex);
        if (m_running)
            ++m_done;
        m_running = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_closed || m_permits > 0; });
        if (m_closed)
            m_changed.wait(lock, [] { return false; });
        --m_permits;
    }

    // Lets `count` ticks run and waits until they have.
    void advance(std::uint64_t count = 1)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running; });
        auto const target = m_done + count;
        m_permits += count;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_done >= target; });
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false; // the thread has reached its first wait
    bool m_closed = false;
    std::uint64_t m_permits = 0;
    std::uint64_t m_done = 0;
};
