// A record reachable only through its lock guard. Each guard has a rank; checked builds
// abort when a thread takes a lock of lower or equal rank while holding a higher one,
// which is how the program's lock order is kept.
#pragma once

#include <mutex>
#include <utility>

enum class LockRank {
    data = 1,
    tracker = 2,
    games = 3,
    // The programs the reports have classified: read after `GAMES`, held through one report.
    decided_programs = 4,
    // Taken with no other lock held, and nothing is taken while it is held.
    alone = 100,
};

namespace lock_order {
#ifdef ORVEN_CHECK_LOCK_ORDER
void acquire(LockRank rank);
void release(LockRank rank);
#else
inline void acquire(LockRank) { }
inline void release(LockRank) { }
#endif
}

template<typename T>
class Guarded {
public:
    class Guard {
    public:
        Guard(Guard const&) = delete;
        Guard& operator=(Guard const&) = delete;
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
        {
        }
        Guard& operator=(Guard&&) = delete;
        ~Guard() { unlock(); }

        T& operator*() const { return m_owner->m_value; }
        T* operator->() const { return &m_owner->m_value; }

        // Ends the hold early; the guard is empty afterwards.
        void unlock()
        {
            if (!m_owner)
                return;
            m_owner->m_mutex.unlock();
            lock_order::release(m_owner->m_rank);
            m_owner = nullptr;
        }

    private:
        friend class Guarded;
        explicit Guard(Guarded& owner)
            : m_owner(&owner)
        {
        }
        Guarded* m_owner;
    };

    template<typename... Args>
    explicit Guarded(LockRank rank, Args&&... args)
        : m_rank(rank)
        , m_value(std::forward<Args>(args)...)
    {
    }

    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    [[nodiscard]] Guard lock()
    {
        lock_order::acquire(m_rank);
        m_mutex.lock();
        return Guard(*this);
    }

private:
    LockRank const m_rank;
    std::mutex m_mutex;
    T m_value;
};
