/*
 * Runs a child program with its standard input and output as pipes and exchanges newline-ended
 * lines with it. Start wires the pipes and launches the child. SendLine and SendLines write whole
 * lines to its input. ReadLine builds replies from a fixed buffer that FillBuffer refills from the
 * non-blocking output pipe, and position_ and fill_ carry the unread part from one call to the
 * next. Kill, Abort and IsRunning take the process lock; Abort and Start take the abort flag's
 * lock first.
 */
#include "support/externalscript.h"

#include <cerrno>
#include <cstring>

#include "kestrix/errstream.h"

namespace Corvane {

ExternalScript::ExternalScript(const std::string& executable, const std::vector<std::string>& arguments)
    : executable_(executable), arguments_(arguments) {}

ExternalScript::~ExternalScript() {
    Kill();
}

bool ExternalScript::Start() {
    // The abort lock is taken before the process lock, as in Abort, and both are held until the
    // child is started, so an Abort from another thread waits and then kills the new child.
    Kestrix::InterlockedData<bool>::WriteHolder aborted(aborted_);
    *aborted = false;
    Kestrix::Mutex::AutoLock processGuard(processLock_);
    // Non-blocking reads let FillBuffer retry after a wakeup that finds no data instead of
    // blocking inside Read.
    outputPipe_.SetReadNonBlocking(true);
    process_.RedirectInput(inputPipe_.ReadEnd());
    process_.RedirectOutput(outputPipe_.WriteEnd(), true);
    const bool started =
        inputPipe_.IsValid() && outputPipe_.IsValid() &&
        process_.Start(executable_, arguments_, std::string(), false, Kestrix::Process::ErrorsInherited);
    // Only the child may hold these ends, or end of output would never come.
    inputPipe_.CloseRead();
    outputPipe_.CloseWrite();
    // False when either pipe could not be made or the child failed to start; the parent's ends are
    // closed in both cases.
    return started;
}

bool ExternalScript::SendLine(const std::string& line, bool secret) {
    return SendLines({line}, secret);
}

bool ExternalScript::SendLines(const std::vector<std::string>& lines, bool secret) {
    // Every line is checked before anything is written, so one bad line sends none of them; size
    // counts each line plus its LF, so the single reserve covers the whole text.
    std::size_t size = 0;
    for (const std::string& line : lines) {
        // A line break would reach the child as a command of its own.
        if (line.find_first_of("\r\n") != std::string::npos) {
            Kestrix::ErrStream() << "BUG: refused to send a line holding a line break to " << executable_;
            return false;
        }
        size += line.size() + 1;
    }
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        if (!secret)
            Kestrix::ErrStream() << line;
        text += line;
        text += '\n';
    }
    // One write for all lines together; false when the pipe write fails.
    return inputPipe_.Write(text.data(), text.size());
}

bool ExternalScript::FillBuffer() {
    // Reset first so that after any failure the buffer reads as empty.
    position_ = 0;
    fill_ = 0;
    if (outputPipe_.ReadEnd() < 0)
        return false;
    for (;;) {
        Kestrix::PipeWaiter waiter;
        waiter.Add(outputPipe_);
        // Blocks until the pipe is readable or closed; a negative result ends reading.
        if (waiter.Wait(Kestrix::NoDeadline) < 0)
            return false;
        std::ptrdiff_t n = outputPipe_.Read(buffer_, BufferSize);
        if (n > 0) {
            fill_ = static_cast<int>(n);
            return true;
        }
        // Zero bytes means the child closed its output.
        if (n == 0)
            return false;
        // A wakeup without data is retried; any other error ends reading.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
    }
}

bool ExternalScript::ReadLine(std::string& line, bool* cut) {
    line.clear();
    bool dropped = false;
    if (cut)
        *cut = false;
    for (;;) {
        // Buffered "ab\r\ncd" gives "ab" and leaves position_ at 4; the next call copies "cd",
        // refills, and at end of output returns false with line "cd".
        const char* begin = buffer_ + position_;
        const char* end = buffer_ + fill_;
        const char* lf = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
        const char* stop = lf ? lf : end;
        for (const char* p = begin; p < stop; ++p) {
            if (*p == '\r')
                continue;
            // Past MaxLineLength, bytes are dropped, but scanning goes on to the LF, so the next
            // call starts at the next line.
            if (line.size() < MaxLineLength)
                line += *p;
            else
                dropped = true;
        }
        if (cut)
            *cut = dropped;
        if (lf) {
            position_ = static_cast<int>(lf - buffer_) + 1;
            return true;
        }
        // No LF yet: the whole buffer is consumed and the loop refills, appending to the same
        // line.
        position_ = fill_;
        if (!FillBuffer())
            return false;
    }
}

void ExternalScript::Kill() {
    Kestrix::Mutex::AutoLock processGuard(processLock_);
    process_.Kill();
}

// Runs without the process lock, so Kill and Abort from other threads can still reach the child
// while this waits.
void ExternalScript::WaitFinish() {
    process_.TimedWaitFinish(Kestrix::NoDeadline);
}

bool ExternalScript::IsRunning() {
    Kestrix::Mutex::AutoLock processGuard(processLock_);
    // A wait with a deadline already past only polls; a Pid of zero or less means no child was
    // started.
    return process_.Pid() > 0 && !process_.TimedWaitFinish(Kestrix::PastDeadline);
}

bool ExternalScript::IsAborted() {
    Kestrix::InterlockedData<bool>::ReadHolder aborted(aborted_);
    return *aborted;
}

void ExternalScript::Abort() {
    Kestrix::InterlockedData<bool>::WriteHolder aborted(aborted_);
    *aborted = true;
    Kill();
}

} // namespace Corvane
