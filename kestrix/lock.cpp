/*
 * Builds the condition mutex on one std::mutex and condition variable, tracking the holding thread
 * and how many times it has locked recursively.
 */
#include "kestrix/lock.h"

namespace Kestrix {

void ConditionMutex::Lock() {
    const auto self = std::this_thread::get_id();
    // Only the holding thread can find its own id here, so a repeat lock from that thread just
    // deepens the count.
    if (recursive_ && owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    m_.lock();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

void ConditionMutex::Unlock() {
    if (--depth_ > 0)
        return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    m_.unlock();
}

void ConditionMutex::Wait() {
    const int depth = depth_;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    depth_ = 0;
    // adopt_lock wraps the mutex this thread already holds, and release afterwards keeps it locked
    // when the wrapper goes away; the saved depth is then restored.
    std::unique_lock<std::mutex> lock(m_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = depth;
}

bool ConditionMutex::WaitUntil(Clock::time_point deadline) {
    const int depth = depth_;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    depth_ = 0;
    std::unique_lock<std::mutex> lock(m_, std::adopt_lock);
    const bool signalled = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    depth_ = depth;
    return signalled;
}

} // namespace Kestrix
