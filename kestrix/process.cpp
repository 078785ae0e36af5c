/*
 * Starts child processes with posix_spawn and waits for them. PipeSet owns a close-on-exec pipe
 * whose ends a caller can pass to Process::RedirectInput or RedirectOutput. PipeWaiter polls its
 * descriptors until one is readable or a deadline passes. Process keeps the child's pid, a process
 * descriptor when the kernel provides one, and the reaped flag and status, all under one mutex.
 * Start reads the redirections once, so they must be set before it; Kill, TimedWaitFinish and the
 * destructor all reap through ReapLocked with that mutex held.
 */
#include "kestrix/process.h"

#include "kestrix/fileio.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Kestrix {

namespace {

// Called through syscall: the C library's declarations of these lack C linkage in some versions.
int OpenProcessDescriptor(pid_t pid) {
    // Yields -1 when the kernel offers no process descriptors; callers then fall back to kill by
    // pid and to polling waitpid.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool SendKill(int pidFd) {
    // Flags 0 and no info send a plain SIGKILL, as kill(2) would, but aimed at the descriptor, so
    // a pid reused by another process cannot be hit.
    return ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0;
}

void CloseDescriptor(int& fd) {
    if (fd >= 0) {
        // Linux releases the descriptor even when close reports EINTR; retrying could close a
        // descriptor another thread has just been given.
        ::close(fd);
        fd = -1;
    }
}

// NoDeadline never passes, so a wait with it ends only on an event.
bool DeadlinePassed(ProcessClock::time_point deadline) {
    return deadline != NoDeadline && deadline <= ProcessClock::now();
}

// Milliseconds for poll: -1 for no limit, 0 for a deadline that has passed. A distant deadline is
// waited for in slices, so a poll that times out proves nothing until DeadlinePassed says so.
int PollTimeout(ProcessClock::time_point deadline) {
    if (deadline == NoDeadline)
        return -1;
    auto now = ProcessClock::now();
    if (deadline <= now)
        return 0;
    // Rounding up keeps a deadline 0.3 ms away at 1 ms rather than 0, which would make poll spin.
    // The cap keeps the value within int: a deadline two hours away gives 1000000, and the
    // caller's loop polls again after that slice.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

} // namespace

// With SIGPIPE ignored, a write to a pipe whose reader has gone fails with EPIPE instead of ending
// the program. Start restores the default in each child.
void IgnoreBrokenPipeSignal() {
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

// ---- PipeSet ----

PipeSet::PipeSet() {
    int fds[2];
    // O_CLOEXEC keeps both ends out of spawned children; a dup2 in Start gives the child its own
    // copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
    }
}

PipeSet::~PipeSet() {
    CloseRead();
    CloseWrite();
}

void PipeSet::CloseRead() {
    CloseDescriptor(readEnd_);
}

void PipeSet::CloseWrite() {
    CloseDescriptor(writeEnd_);
}

bool PipeSet::SetReadNonBlocking(bool on) {
    if (readEnd_ < 0)
        return false;
    int flags = ::fcntl(readEnd_, F_GETFL);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(readEnd_, F_SETFL, flags) == 0;
}

std::ptrdiff_t PipeSet::Read(void* buffer, std::size_t count) {
    // A closed read end reads as 0, the same as end of file.
    if (readEnd_ < 0)
        return 0;
    return ReadSome(readEnd_, buffer, count);
}

bool PipeSet::Write(const void* buffer, std::size_t count) {
    if (writeEnd_ < 0)
        return false;
    auto* p = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t n = WriteSome(writeEnd_, p, count);
        if (n < 0) {
            // Only a non-blocking write end reports EAGAIN; waiting for POLLOUT with no limit
            // makes the call block until the reader drains the pipe.
            if (errno == EAGAIN) {
                pollfd pfd{writeEnd_, POLLOUT, 0};
                ::poll(&pfd, 1, -1);
                continue;
            }
            return false;
        }
        // Partial writes are common on pipes, so the loop resumes after the bytes already written.
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---- PipeWaiter ----

int PipeWaiter::Wait(ProcessClock::time_point deadline) {
    std::vector<pollfd> fds;
    fds.reserve(descriptors_.size());
    for (int fd : descriptors_)
        fds.push_back(pollfd{fd, POLLIN, 0});
    for (;;) {
        int r = ::poll(fds.data(), fds.size(), PollTimeout(deadline));
        if (r > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                // Returns the index in descriptors_. POLLHUP and the error flags count as ready,
                // so a closed writer wakes the caller, whose next read then shows end of file.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                    return static_cast<int>(i);
            }
        }
        // A timeout before the deadline only ends one slice of PollTimeout; the loop polls again.
        if (r == 0 && DeadlinePassed(deadline))
            return -1;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

// ---- Process ----

Process::~Process() {
    std::lock_guard<std::mutex> guard(lock_);
    if (pid_ > 0 && !reaped_) {
        // The destructor kills and then blocks until the child is reaped, so no zombie outlives
        // the object.
        if (pidFd_ < 0 || !SendKill(pidFd_))
            ::kill(pid_, SIGKILL);
        ReapLocked(true);
    }
    CloseDescriptor(pidFd_);
}

void Process::RedirectInput(int descriptor) {
    std::lock_guard<std::mutex> guard(lock_);
    inputFd_ = descriptor;
}

void Process::RedirectOutput(int descriptor, bool separateErrors) {
    std::lock_guard<std::mutex> guard(lock_);
    outputFd_ = descriptor;
    separateErrors_ = separateErrors;
}

bool Process::Start(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::string& workingDirectory, bool newProcessGroup, int errorOutput) {
    std::lock_guard<std::mutex> guard(lock_);
    // pid_ stays set after reaping, so each Process starts at most once.
    if (pid_ > 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }

    bool ok = true;
    auto check = [&ok](int r) { ok = ok && r == 0; };
    if (inputFd_ >= 0)
        check(posix_spawn_file_actions_adddup2(&actions, inputFd_, STDIN_FILENO));
    else
        check(posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    if (outputFd_ >= 0)
        check(posix_spawn_file_actions_adddup2(&actions, outputFd_, STDOUT_FILENO));
    else
        check(posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
    // Without separate errors, stderr follows stdout. Otherwise ErrorsDiscarded sends it to
    // /dev/null, and any other value leaves this program's stderr in place.
    if (!separateErrors_ && outputFd_ >= 0)
        check(posix_spawn_file_actions_adddup2(&actions, outputFd_, STDERR_FILENO));
    else if (errorOutput == ErrorsDiscarded)
        check(posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
    // Close-on-exec covers our own descriptors; this also keeps out any that another part of the
    // program opened without it.
    check(posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1));
    if (!workingDirectory.empty())
        check(posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str()));

    // The child starts with default signal handling and an empty mask, whatever this program set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE must be reset to its default
    // explicitly.
    sigaddset(&defaults, SIGPIPE);
    check(posix_spawnattr_setsigmask(&attributes, &none));
    check(posix_spawnattr_setsigdefault(&attributes, &defaults));
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child lead a new group whose id is its own pid.
        check(posix_spawnattr_setpgroup(&attributes, 0));
    }
    check(posix_spawnattr_setflags(&attributes, flags));

    if (ok) {
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(const_cast<char*>(executable.c_str()));
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns an error number rather than setting errno; any failure leaves pid_
        // untouched.
        if (::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ) == 0 && pid > 0) {
            pid_ = pid;
            reaped_ = false;
            // The status stays -1 until the child is reaped.
            status_ = -1;
            // Nobody reaps without this lock, so the id still names our child here.
            pidFd_ = OpenProcessDescriptor(pid);
        } else {
            ok = false;
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

// Needs lock_ held. Returns true once the child is gone, or when none was started. With block
// false, a child that is still running gives false.
bool Process::ReapLocked(bool block) {
    if (pid_ <= 0 || reaped_)
        return true;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
            CloseDescriptor(pidFd_);
            return true;
        }
        if (r == 0)
            return false;
        // A signal only interrupted the wait, so the same waitpid is retried.
        if (errno == EINTR)
            continue;
        // Reaped behind our back (ECHILD): it is gone all the same.
        reaped_ = true;
        CloseDescriptor(pidFd_);
        return true;
    }
}

void Process::Kill() {
    std::lock_guard<std::mutex> guard(lock_);
    if (pid_ <= 0 || reaped_)
        return;
    // The pid is used only when there is no descriptor or signalling through it failed.
    if (pidFd_ >= 0 && SendKill(pidFd_))
        return;
    ::kill(pid_, SIGKILL);
}

bool Process::TimedWaitFinish(ProcessClock::time_point deadline) {
    int watch = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (ReapLocked(false))
            return true;
        if (DeadlinePassed(deadline))
            return false;
        // If dup fails, watch stays -1 and the wait falls back to the polling loop below.
        if (pidFd_ >= 0)
            watch = ::dup(pidFd_);
    }
    // Waits without the lock so that Kill from another thread is never held up. The duplicate
    // stays valid even when another thread reaps meanwhile and closes the original.
    bool ended = false;
    if (watch >= 0) {
        for (;;) {
            pollfd pfd{watch, POLLIN, 0};
            // A process descriptor becomes readable when its process exits.
            int r = ::poll(&pfd, 1, PollTimeout(deadline));
            if (r > 0) {
                ended = true;
                break;
            }
            if ((r == 0 && DeadlinePassed(deadline)) || (r < 0 && errno != EINTR))
                break;
        }
        ::close(watch);
        std::lock_guard<std::mutex> guard(lock_);
        // When poll saw the exit, the blocking reap returns at once. After a deadline or an error,
        // only the non-blocking result counts.
        return ReapLocked(false) || (ended && ReapLocked(true));
    }
    // No process descriptor from the system: look again in short slices.
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (ReapLocked(false))
                return true;
        }
        if (DeadlinePassed(deadline))
            return false;
        // 5 ms slices bound how late an exit is noticed without spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int Process::ExitStatus() {
    std::lock_guard<std::mutex> guard(lock_);
    // This is the raw waitpid status, to be decoded with WIFEXITED and the like; -1 before
    // reaping, and also after a child was reaped elsewhere.
    return reaped_ ? status_ : -1;
}

pid_t Process::Pid() {
    std::lock_guard<std::mutex> guard(lock_);
    return pid_;
}

} // namespace Kestrix
