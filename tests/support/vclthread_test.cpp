/*
 * Tests VCLThread. It runs the given function on another thread only after Resume, and a second
 * Resume does not run it again. WaitFor and the destructor both wait for the function to return.
 * An escaping exception, or an empty function, just lets the thread finish.
 */
#include "support/vclthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using Kestrix::VCLThread;

TEST(VCLThreadTest, NeverStartedThreadNeverRunsItsFunction) {
    std::atomic<int> calls{0};
    {
        VCLThread thread([&] { ++calls; });
        EXPECT_FALSE(thread.IsStarted());
    }
    EXPECT_EQ(calls, 0);
}

TEST(VCLThreadTest, ResumeRunsTheFunctionOnceOnAnotherThread) {
    std::atomic<int> calls{0};
    std::thread::id ranOn;
    VCLThread thread([&] {
        ranOn = std::this_thread::get_id();
        ++calls;
    });
    thread.Resume();
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(VCLThreadTest, DeletingARunningThreadWaitsForItsFunction) {
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> terminateSeen{false};
    auto thread = std::make_unique<VCLThread>([&] {
        while (!release)
            std::this_thread::yield();
        returned = true;
    });
    thread->Resume();
    // The releaser runs only once the owner is inside the destructor's wait.
    std::thread releaser([&, raw = thread.get()] {
        while (!raw->IsTerminated())
            std::this_thread::yield();
        terminateSeen = true;
        release = true;
    });
    // reset() can return only after the function did, because release is set only once the
    // destructor has marked the thread terminated.
    thread.reset();
    EXPECT_TRUE(returned);
    releaser.join();
    EXPECT_TRUE(terminateSeen);
}

TEST(VCLThreadTest, EscapingExceptionOnlyEndsTheThread) {
    struct Case {
        const char* name;
        boost::function<void()> function;
    };
    // Covers a standard exception, a thrown int and an empty boost::function, each of which must
    // still let WaitFor return with the thread finished.
    const Case cases[] = {
        {"exception", [] { throw std::runtime_error("fails"); }},
        {"non-standard throw", [] { throw 42; }},
        {"empty function", boost::function<void()>()},
    };
    for (const Case& c : cases) {
        VCLThread thread(c.function);
        thread.Resume();
        thread.WaitFor();
        EXPECT_TRUE(thread.IsFinished()) << c.name;
    }
}
