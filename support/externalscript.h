#pragma once
// One child process of the engine program whose standard input and output are line channels.
// The owner's thread starts it, sends and reads; Abort, Kill, IsRunning, IsAborted and WaitFinish
// may come from any thread at any time. Lines are bytes; nothing is converted either way.
#include <cstddef>
#include <string>
#include <vector>

#include "kestrix/lock.h"
#include "kestrix/process.h"

namespace Corvane {

class ExternalScript {
public:
    static constexpr int BufferSize = 1024;

    ExternalScript(const std::string& executable, const std::vector<std::string>& arguments);
    // Kills a child that still runs.
    virtual ~ExternalScript();
    ExternalScript(const ExternalScript&) = delete;
    ExternalScript& operator=(const ExternalScript&) = delete;

    // Starts the child; true when it was created. Forgets an earlier Abort. Once per link.
    bool Start();
    // Writes the line and one LF; logs it unless secret. False when the line holds CR or LF (it
    // would reach the child as more than one command) or could not be written, for example because
    // the child has ended.
    bool SendLine(const std::string& line, bool secret = false);
    // Several lines in one write, each logged; nothing is sent when one of them holds CR or LF.
    bool SendLines(const std::vector<std::string>& lines, bool secret = false);
    // A reply line is kept up to this many bytes; the rest up to its LF is read and dropped.
    static constexpr std::size_t MaxLineLength = std::size_t{1} << 20;

    // The next reply line without LF and CRs; false at end of output, the line then holding any
    // bytes after the last LF. cut (when given) tells whether the line was longer than
    // MaxLineLength and was cut there.
    bool ReadLine(std::string& line, bool* cut = nullptr);

    void Kill();
    // Waits without a limit until the child has ended.
    void WaitFinish();
    bool IsRunning();
    bool IsAborted();
    // Marks the link aborted and kills the child.
    void Abort();

protected:
    bool FillBuffer();

private:
    // Abort lock before process lock, never the other way round.
    Kestrix::InterlockedData<bool> aborted_;
    Kestrix::Mutex processLock_;
    // Internally synchronised, so WaitFinish can wait on it without the process lock.
    Kestrix::Process process_;
    Kestrix::PipeSet outputPipe_;
    Kestrix::PipeSet inputPipe_;
    char buffer_[BufferSize];
    int position_ = 0;
    int fill_ = 0;
    std::string executable_;
    std::vector<std::string> arguments_;
};

} // namespace Corvane
