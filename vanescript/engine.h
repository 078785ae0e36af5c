#pragma once
// The engine's line protocol over two descriptors: render mode (project block, file blocks answered
// by message lines and "Done", "QUIT") and script mode ("SCRIPT_FILENAME=", "SCRIPT_PARAMETERS=",
// "RUN", then the script's own lines).
#include <functional>
#include <string>

namespace Corvane::VaneScript {

// Reads LF-ended lines; a CR before the LF is dropped. A last line without LF still counts.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    // False at end of input.
    bool ReadLine(std::string& line);
    // Called before a read that may wait for input.
    void SetOnIdle(std::function<void()> onIdle) { onIdle_ = std::move(onIdle); }

private:
    int fd_;
    std::function<void()> onIdle_;
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
};

// Collects reply lines and writes them with one system call per flush.
class ReplyWriter {
public:
    explicit ReplyWriter(int fd) : fd_(fd) {}
    void Line(const std::string& line);
    void Raw(const std::string& text) { buffer_ += text; }
    // False once the reader has gone away.
    bool Flush();

private:
    int fd_;
    std::string buffer_;
    bool failed_ = false;
};

// Serves one engine session; returns the process's exit code.
int RunEngine(const std::string& installRoot, int inFd, int outFd);

} // namespace Corvane::VaneScript
