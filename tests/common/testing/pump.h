#pragma once
// Waiting in tests: the event loop runs until a condition holds or the deadline passes.
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace Corvane::Testing {

// The deadline of every wait in the tests; far above what a healthy run needs.
inline constexpr std::chrono::seconds Generous{30};

// Runs the event loop until done() holds; false when the deadline came first.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = Generous) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace Corvane::Testing
