#pragma once
// Child processes joined to the parent by pipes.
//
// Every descriptor made here is close-on-exec, and a child gets only its standard channels, so a
// child never holds another child's pipe end and each reader sees end of output exactly when its
// own child is gone. A child is reaped once, under the process lock, and signalled only while it
// is not yet reaped, so a kill can never reach a recycled process id.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Kestrix {

using ProcessClock = std::chrono::steady_clock;
// Wait without a limit.
inline constexpr ProcessClock::time_point NoDeadline = ProcessClock::time_point::max();
// Do not wait at all: only test.
inline constexpr ProcessClock::time_point PastDeadline = ProcessClock::time_point::min();

// Ignores SIGPIPE for the whole program, so that a write to a pipe whose reader has gone fails
// with EPIPE instead of ending the program. Every program main calls it first.
void IgnoreBrokenPipeSignal();

// One pipe; the set owns both ends until they are closed or released.
class PipeSet {
public:
    PipeSet();
    ~PipeSet();
    PipeSet(const PipeSet&) = delete;
    PipeSet& operator=(const PipeSet&) = delete;

    // False when the system refused to make the pipe.
    bool IsValid() const { return readEnd_ >= 0 || writeEnd_ >= 0; }
    int ReadEnd() const { return readEnd_; }
    int WriteEnd() const { return writeEnd_; }
    void CloseRead();
    void CloseWrite();
    bool SetReadNonBlocking(bool on);

    // Bytes read; 0 at end of output; -1 when nothing is there yet (non-blocking) or on an error.
    std::ptrdiff_t Read(void* buffer, std::size_t count);
    // Writes everything; false when the reader has gone or the write failed otherwise.
    bool Write(const void* buffer, std::size_t count);

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// Waits until one of a set of pipes can be read or has ended.
class PipeWaiter {
public:
    void Add(const PipeSet& pipe) { Add(pipe.ReadEnd()); }
    void Add(int readDescriptor) { descriptors_.push_back(readDescriptor); }
    // Index (in order of adding) of the first pipe that is readable or ended; -1 when the deadline
    // passed first or the wait failed.
    int Wait(ProcessClock::time_point deadline = NoDeadline);

private:
    std::vector<int> descriptors_;
};

class Process {
public:
    // Where the child's standard error goes (Start's last argument).
    enum ErrorOutput { ErrorsDiscarded = 0, ErrorsInherited = 1 };

    Process() = default;
    // Kills a child that still runs and reaps it.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The child's standard input reads from this descriptor.
    void RedirectInput(int descriptor);
    // The child's standard output writes to this descriptor; unless separateErrors, its standard
    // error too.
    void RedirectOutput(int descriptor, bool separateErrors);
    // Starts the executable (never looked up in PATH) with these arguments (without the program
    // name). An empty working directory keeps the parent's. True when the child was created.
    // One child per object.
    bool Start(const std::string& executable, const std::vector<std::string>& arguments,
               const std::string& workingDirectory = {}, bool newProcessGroup = false,
               int errorOutput = ErrorsInherited);

    // Sends SIGKILL while the child has not been reaped; nothing otherwise.
    void Kill();
    // True when the child has ended (and is reaped) or none was started; false when the deadline
    // came first. May be called from any thread, concurrently with Kill.
    bool TimedWaitFinish(ProcessClock::time_point deadline);
    // The wait status of an ended child, -1 before.
    int ExitStatus();
    pid_t Pid();

private:
    // With the lock held: reaps the child if it has ended; true when it is reaped.
    bool ReapLocked(bool block);

    std::mutex lock_;
    int inputFd_ = -1;
    int outputFd_ = -1;
    bool separateErrors_ = true;
    pid_t pid_ = -1;
    // Refers to exactly this child, however its id is later reused; -1 when the system has none.
    int pidFd_ = -1;
    bool reaped_ = false;
    int status_ = -1;
};

} // namespace Kestrix
