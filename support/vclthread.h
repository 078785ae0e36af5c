#pragma once
// A worker thread that runs one bound function once. It is created suspended; the owner starts it
// with Resume once everything the function uses is in place, and deletes it (which waits).
#include <atomic>
#include <boost/function.hpp>
#include <mutex>
#include <thread>

namespace Kestrix {

class VCLThread {
public:
    explicit VCLThread(const boost::function<void()>& function);
    // Waits for a running function to return; a thread never started never runs it.
    virtual ~VCLThread();
    VCLThread(const VCLThread&) = delete;
    VCLThread& operator=(const VCLThread&) = delete;

    // Starts the thread; only the first call does anything.
    void Resume();
    // Returns once the function has returned (at once when the thread was never started).
    void WaitFor();
    bool IsStarted() const { return started_.load(); }
    bool IsFinished() const { return finished_.load(); }
    // A request the function may look at; the thread itself never does.
    void Terminate() { terminated_.store(true); }
    bool IsTerminated() const { return terminated_.load(); }

private:
    // Runs on the new thread: the function once. No exception leaves the thread; one that leaves
    // the function ends it.
    void Execute();
    void Body();

    boost::function<void()> function_;
    std::thread thread_;
    std::mutex joinLock_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};
};

} // namespace Kestrix
