#pragma once
// Runs corvane-engine as a child with pipes on its standard input and output. Every read has a
// deadline, so an engine that hangs fails the test instead of blocking it.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vstest {

class EngineChild {
public:
    static std::string EnginePath() { return std::string(CORVANE_ROOT) + "/corvane-engine"; }

    explicit EngineChild(const std::string& installRoot = CORVANE_ROOT) {
        std::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string exe = EnginePath();
        const std::string arg = "-i" + installRoot;
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(arg.c_str()), nullptr};
        if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }

    ~EngineChild() {
        CloseInput();
        if (fromChild_ >= 0)
            ::close(fromChild_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0; }

    bool Send(const std::string& line) { return WriteAll(line + "\n"); }
    bool SendRaw(const std::string& bytes) { return WriteAll(bytes); }
    void CloseInput() {
        if (toChild_ >= 0)
            ::close(toChild_);
        toChild_ = -1;
    }

    // One line without its LF; false at end of output or when the deadline passes (timedOut tells).
    bool ReadLine(std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return true;
            }
            if (eof_)
                return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return false;
            }
            pollfd p{fromChild_, POLLIN, 0};
            const int r = ::poll(&p, 1, int(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                eof_ = true;
                continue;
            }
            buffer_.append(chunk, std::size_t(n));
        }
    }

    // The lines of one answer up to and without "Done"; `done` tells whether "Done" came.
    std::vector<std::string> ReadAnswer(bool& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::vector<std::string> lines;
        std::string line;
        done = false;
        while (ReadLine(line, timeout)) {
            if (line == "Done") {
                done = true;
                break;
            }
            lines.push_back(line);
        }
        return lines;
    }

    // True when the output ended (no further line) before the deadline; `trailing` gets what came.
    bool WaitForEnd(std::string& trailing) {
        std::string line;
        while (ReadLine(line))
            trailing += line + "\n";
        trailing += buffer_;
        return eof_ && !timedOut_;
    }

    // The exit code after the output ended; -1 when the child does not end within the deadline.
    // `peakKiB` gets the child's peak resident memory.
    int WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20), long* peakKiB = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            struct rusage usage {};
            const pid_t r = ::wait4(pid_, &status, WNOHANG, &usage);
            if (r == pid_) {
                if (peakKiB)
                    *peakKiB = usage.ru_maxrss;
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 5); // the child has closed its output; its exit is imminent
        }
        return -1;
    }

    bool TimedOut() const { return timedOut_; }

private:
    bool WriteAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(toChild_, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += std::size_t(n);
        }
        return true;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffer_;
    bool eof_ = false;
    bool timedOut_ = false;
};

} // namespace vstest
