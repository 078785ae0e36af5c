#pragma once
// The debug log: one ErrStream per statement makes one time-stamped line, and only in debug mode.
//   Kestrix::ErrStream() << "Site loaded: " << name;
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace Kestrix {

class ErrStream {
public:
    ErrStream();
    ~ErrStream();
    ErrStream(const ErrStream&) = delete;
    ErrStream& operator=(const ErrStream&) = delete;

    template <class T> ErrStream& operator<<(const T& value) {
        if (active_)
            *buffer_ << value;
        return *this;
    }

    // Debug mode on or off (off by default: nothing is formatted or written).
    static void SetDebugMode(bool on);
    static bool IsDebugMode();
    // Lines go to this file (appended) instead of standard error. False when it cannot be opened.
    static bool OpenLogFile(const std::string& path);
    static void CloseLog();
    // Tests: every finished line (without time stamp) also goes to the sink; null removes it.
    // A sink makes the stream active even outside debug mode (then only the sink gets the line).
    // The sink runs under the log's lock, so it needs no lock of its own and must not log.
    static void SetSink(std::function<void(const std::string&)> sink);

private:
    bool active_;
    // Constructed only when active, so a statement costs next to nothing outside debug mode.
    std::optional<std::ostringstream> buffer_;
};

} // namespace Kestrix
