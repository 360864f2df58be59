#include "base/guarded.h"
#include "base/fatal.h"

#ifdef ORVEN_CHECK_LOCK_ORDER

#include <algorithm>
#include <array>
#include <string>

namespace lock_order {

namespace {

// A thread takes only ranks above all it holds, so it never holds more locks than there
// are ranks: a fixed array, in the thread's own storage with nothing to set up, serves.
struct Held {
    std::array<LockRank, 8> ranks {};
    std::size_t count = 0;
};
thread_local Held held;

}

void acquire(LockRank rank)
{
    auto const begin = held.ranks.begin(), end = begin + held.count;
    if (begin != end) {
        LockRank const top = *std::max_element(begin, end);
        if (rank == LockRank::alone || top == LockRank::alone || rank <= top)
            fatal("lock order violated: rank " + std::to_string(static_cast<int>(rank)) + " taken while holding rank " + std::to_string(static_cast<int>(top)));
    }
    if (held.count == held.ranks.size())
        fatal("more locks held at once than the lock order has ranks");
    held.ranks[held.count++] = rank;
}

void release(LockRank rank)
{
    auto const begin = held.ranks.begin(), end = begin + held.count;
    auto const it = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(begin), rank);
    if (it == std::make_reverse_iterator(begin))
        return;
    std::copy(it.base(), end, std::prev(it.base()));
    --held.count;
}

}

#endif
