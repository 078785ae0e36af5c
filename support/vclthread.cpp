#include "support/vclthread.h"

#include <boost/function/function_base.hpp>

namespace Kestrix {

VCLThread::VCLThread(const boost::function<void()>& function) : function_(function) {}

VCLThread::~VCLThread() {
    if (started_.load()) {
        Terminate();
        WaitFor();
    }
    function_.clear();
}

void VCLThread::Resume() {
    std::lock_guard<std::mutex> guard(joinLock_);
    if (started_.exchange(true))
        return;
    thread_ = std::thread([this] { Body(); });
}

void VCLThread::WaitFor() {
    std::lock_guard<std::mutex> guard(joinLock_);
    if (thread_.joinable())
        thread_.join();
}

void VCLThread::Execute() {
    if (function_.empty())
        throw boost::bad_function_call();
    function_();
}

void VCLThread::Body() {
    try {
        Execute();
    } catch (...) {
        // The function reports what its owner must hear before it returns; whatever escapes it
        // only ends the thread.
    }
    finished_.store(true);
}

} // namespace Kestrix
