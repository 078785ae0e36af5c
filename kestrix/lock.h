#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace Kestrix {

class Mutex {
public:
    void Lock() { m_.lock(); }
    void Unlock() { m_.unlock(); }
    bool TryLock() { return m_.try_lock(); }

    class AutoLock {
    public:
        explicit AutoLock(Mutex& m) : m_(m) { m_.Lock(); }
        ~AutoLock() { m_.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& m_;
    };

private:
    std::mutex m_;
};

// A lock with a condition. With recursive set, the holding thread may take it again;
// Wait then releases every level and takes them back before returning.
class ConditionMutex {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConditionMutex(bool recursive = false) : recursive_(recursive) {}

    void Lock();
    void Unlock();
    // Must be called with the lock held; releases it while waiting.
    void Wait();
    // False when the deadline passed without a signal.
    bool WaitUntil(Clock::time_point deadline);
    void SignalAll() { cv_.notify_all(); }

    class AutoLock {
    public:
        explicit AutoLock(ConditionMutex& m) : m_(m) { m_.Lock(); }
        ~AutoLock() { m_.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        ConditionMutex& m_;
    };

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool recursive_;
    // Written only by the holder, so a thread that reads its own id here holds the lock.
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

// A value reached only through a holder that keeps its lock for the holder's lifetime.
template <class T, class M = Mutex> class InterlockedData {
public:
    InterlockedData() = default;
    explicit InterlockedData(T initial) : value_(std::move(initial)) {}

    class Holder {
    public:
        explicit Holder(InterlockedData& d) : d_(d) { d_.lock_.Lock(); }
        ~Holder() { d_.lock_.Unlock(); }
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;
        T& operator*() { return d_.value_; }
        T* operator->() { return &d_.value_; }
        M& GetLock() { return d_.lock_; }

    private:
        InterlockedData& d_;
    };
    using WriteHolder = Holder;
    using ReadHolder = Holder;

    M& GetLock() { return lock_; }

private:
    T value_{};
    M lock_;
};

} // namespace Kestrix
