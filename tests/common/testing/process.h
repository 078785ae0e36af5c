#pragma once
// The tests' helpers around processes and the debug log.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Corvane::Testing {

// Collects the debug-log lines written while it lives (through Kestrix::ErrStream::SetSink).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // True when some line contains the text.
    bool Contains(const std::string& text) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs the function in a forked child process and returns what it returned, or -1 when the child
// failed or gave no answer within the limit (it is then killed).
int RunInChild(const std::function<int()>& body, std::chrono::seconds limit = std::chrono::seconds(30));

} // namespace Corvane::Testing
