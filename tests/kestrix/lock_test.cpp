#include "kestrix/lock.h"

#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace Kestrix;
using namespace std::chrono_literals;

namespace {

// True when another thread takes and releases the lock within the deadline. On failure the blocked
// thread is left behind so that the test fails instead of hanging.
bool OtherThreadGetsIn(ConditionMutex& m) {
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> done = entered->get_future();
    std::thread t([&m, entered] {
        ConditionMutex::AutoLock lock(m);
        entered->set_value();
    });
    if (done.wait_for(30s) != std::future_status::ready) {
        t.detach();
        return false;
    }
    t.join();
    return true;
}

TEST(ConditionMutex, RecursiveWaitReleasesEveryLevelAndRestoresThem) {
    ConditionMutex m(true);
    bool ready = false;

    m.Lock();
    m.Lock(); // the holder takes it again
    std::thread other([&] {
        ConditionMutex::AutoLock lock(m); // gets in only while the waiter has released both levels
        ready = true;
        m.SignalAll();
    });
    const auto deadline = ConditionMutex::Clock::now() + 30s;
    while (!ready)
        if (!m.WaitUntil(deadline))
            break;
    EXPECT_TRUE(ready) << "the other thread never got the lock";
    // Both levels are back: two releases leave the lock free, and not one more.
    m.Unlock();
    m.Unlock();
    other.join();
    EXPECT_TRUE(OtherThreadGetsIn(m));
}

TEST(ConditionMutex, WaitUntilReportsTheDeadline) {
    ConditionMutex m;
    ConditionMutex::AutoLock lock(m);
    EXPECT_FALSE(m.WaitUntil(ConditionMutex::Clock::now() - 1s)) << "a past deadline returns at once";
}

TEST(ConditionMutex, WaitHandsOverBetweenThreads) {
    InterlockedData<std::vector<int>, ConditionMutex> queue;
    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) {
            InterlockedData<std::vector<int>, ConditionMutex>::Holder h(queue);
            h->push_back(i);
            h.GetLock().SignalAll();
        }
    });
    std::vector<int> got;
    const auto deadline = ConditionMutex::Clock::now() + 30s;
    {
        InterlockedData<std::vector<int>, ConditionMutex>::Holder h(queue);
        while (h->size() < 1000)
            if (!h.GetLock().WaitUntil(deadline))
                break;
        got = *h;
    }
    producer.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(got[i], i);
}

TEST(InterlockedData, HolderSerialisesAccess) {
    InterlockedData<long> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                InterlockedData<long>::WriteHolder h(counter);
                ++*h;
            }
        });
    for (auto& t : threads)
        t.join();
    InterlockedData<long>::ReadHolder h(counter);
    EXPECT_EQ(*h, 40000);
}

} // namespace
