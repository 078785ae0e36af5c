/*
 * Collects one log statement in a per-object buffer and, when the object is destroyed, writes it
 * as one line to the log file or standard error in debug mode, and hands it to the test sink if
 * one is set. Two atomic flags let a new stream decide without locking whether to format anything
 * at all; the descriptor and the sink live in one lock-guarded state that the static setters
 * change.
 */
#include "kestrix/errstream.h"

#include "kestrix/fileio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace Kestrix {

namespace {

struct LogState {
    std::mutex lock;
    int fd = -1; // an opened log file; -1 means standard error
    std::function<void(const std::string&)> sink;
};

// Never destroyed: statements may still run while static data of other units is torn down.
LogState& State() {
    static LogState* state = new LogState;
    return *state;
}

// Whether a stream is active is fixed when it is built, so a stream made before debug mode is
// switched on stays silent.
std::atomic<bool> debugMode{false};
std::atomic<bool> haveSink{false};

std::string TimeStamp() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    // The stamp itself is 19 characters; snprintf then adds the milliseconds and a space, so 250
    // ms gives ".250 ".
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03ld ", static_cast<long>(now.tv_nsec / 1000000));
    return text;
}

void WriteAll(int fd, const std::string& line) {
    // The log has nowhere to report its own failure.
    (void)Kestrix::WriteAll(fd, line.data(), line.size());
}

} // namespace

ErrStream::ErrStream()
    : active_(debugMode.load(std::memory_order_relaxed) || haveSink.load(std::memory_order_relaxed)) {
    if (active_)
        buffer_.emplace();
}

ErrStream::~ErrStream() {
    if (!active_)
        return;
    try {
        const std::string text = buffer_->str();
        const bool debug = debugMode.load(std::memory_order_relaxed);
        std::string line;
        // The line is built before the lock is taken, so the lock covers only the write and the
        // sink call, which keeps lines from different threads whole.
        if (debug)
            line = TimeStamp() + text + "\n";
        LogState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (debug)
            WriteAll(state.fd >= 0 ? state.fd : STDERR_FILENO, line);
        if (state.sink)
            state.sink(text);
    } catch (...) {
        // A log line is never worth an exception out of a destructor.
    }
}

void ErrStream::SetDebugMode(bool on) {
    debugMode.store(on);
}

bool ErrStream::IsDebugMode() {
    return debugMode.load();
}

bool ErrStream::OpenLogFile(const std::string& path) {
    // The file is opened before the lock is taken; only swapping the descriptors needs the lock.
    int fd = OpenFd(path, O_WRONLY | O_CREAT | O_APPEND, 0644).Release();
    if (fd < 0)
        return false;
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.fd >= 0)
        ::close(state.fd);
    state.fd = fd;
    return true;
}

void ErrStream::CloseLog() {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.fd >= 0)
        ::close(state.fd);
    state.fd = -1;
}

void ErrStream::SetSink(std::function<void(const std::string&)> sink) {
    LogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    haveSink.store(static_cast<bool>(sink));
    state.sink = std::move(sink);
}

} // namespace Kestrix
