#include "base/guarded.h"
#include "base/fatal.h"

#ifdef ORVEN_CHECK_LOCK_ORDER

#include <algorithm>
#include <string>
#include <vector>

namespace lock_order {

namespace {
thread_local std::vector<LockRank> held;
}

void acquire(LockRank rank)
{
    if (!held.empty()) {
        LockRank const top = *std::max_element(held.begin(), held.end());
        if (rank == LockRank::alone || top == LockRank::alone || rank <= top)
            fatal("lock order violated: rank " + std::to_string(static_cast<int>(rank)) + " taken while holding rank " + std::to_string(static_cast<int>(top)));
    }
    held.push_back(rank);
}

void release(LockRank rank)
{
    auto it = std::find(held.rbegin(), held.rend(), rank);
    if (it != held.rend())
        held.erase(std::next(it).base());
}

}

#endif
