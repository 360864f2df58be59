#include "base/guarded.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Guarded, guards_serialize_changes_from_many_threads)
{
    Guarded<int> counter(LockRank::data, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                ++*counter.lock();
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(*counter.lock(), 80000);
}

TEST(Guarded, locks_in_order_are_allowed)
{
    Guarded<int> data(LockRank::data, 1), tracker(LockRank::tracker, 2), games(LockRank::games, 3);
    auto d = data.lock();
    auto t = tracker.lock();
    auto g = games.lock();
    EXPECT_EQ(*d + *t + *g, 6);
    g.unlock();
    t.unlock();
    // After letting go of the later ones, the earlier lock is still held and usable.
    EXPECT_EQ(*d, 1);
    d.unlock();
    // Let go in any order, every lock can be taken again.
    auto d2 = data.lock();
    auto t2 = tracker.lock();
    d2.unlock();
    t2.unlock();
    auto d3 = data.lock();
    EXPECT_EQ(*d3, 1);
}

#ifdef ORVEN_CHECK_LOCK_ORDER
TEST(GuardedDeathTest, taking_an_earlier_lock_while_holding_a_later_one_aborts)
{
    Guarded<int> data(LockRank::data, 1), tracker(LockRank::tracker, 2);
    EXPECT_DEATH({
        auto t = tracker.lock();
        auto d = data.lock();
    }, "lock order violated");
}

TEST(GuardedDeathTest, a_later_lock_still_held_after_an_earlier_one_is_let_go_keeps_the_order)
{
    Guarded<int> data(LockRank::data, 1), tracker(LockRank::tracker, 2), games(LockRank::games, 3);
    EXPECT_DEATH({
        auto d = data.lock();
        auto t = tracker.lock();
        d.unlock();
        auto g = games.lock();
        g.unlock();
        auto again = data.lock();
    }, "lock order violated");
}

TEST(GuardedDeathTest, a_lock_taken_alone_refuses_company)
{
    Guarded<int> data(LockRank::data, 1), cache(LockRank::alone, 2);
    EXPECT_DEATH({
        auto d = data.lock();
        auto c = cache.lock();
    }, "lock order violated");
}
#endif
