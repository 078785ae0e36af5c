/*
 * Captures debug-log lines and runs test bodies in forked children. LogCapture points the
 * ErrStream sink at a lambda that appends each line under a mutex, and it clears the sink when
 * destroyed. RunInChild sends the child's int back through a pipe, waits for it with poll up to
 * the limit, and always reaps the child.
 */
#include "tests/common/testing/process.h"

#include "kestrix/errstream.h"

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Corvane::Testing {

struct LogCapture::State {
    std::mutex lock;
    std::vector<std::string> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
    // The lambda holds its own copy of the shared pointer. The state it appends to therefore stays
    // valid for as long as the sink keeps the lambda, even past this object.
    Kestrix::ErrStream::SetSink([state = state_](const std::string& line) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->lines.push_back(line);
    });
}

LogCapture::~LogCapture() {
    Kestrix::ErrStream::SetSink(nullptr);
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    // Returns a copy taken under the lock, so callers can read it without holding the mutex.
    return state_->lines;
}

bool LogCapture::Contains(const std::string& text) const {
    for (const auto& line : Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

int RunInChild(const std::function<int()>& body, std::chrono::seconds limit) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        int result = body();
        // _exit skips atexit handlers and static destructors, so the child's copy of the test
        // process does not run their teardown a second time.
        ssize_t ignored = ::write(fds[1], &result, sizeof result);
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    // A body that itself returns -1 cannot be told apart from a failure, and its child is then
    // killed as well.
    int result = -1;
    pollfd p{fds[0], POLLIN, 0};
    // A hanging child fails the test instead of the run.
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) != 1 ||
        ::read(fds[0], &result, sizeof result) != sizeof result)
        result = -1;
    ::close(fds[0]);
    // The child is killed only when no answer arrived. waitpid then reaps it in every case, so no
    // zombie is left.
    if (result == -1)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

} // namespace Corvane::Testing
