#pragma once
// Runs one engine script in script mode without blocking the user-interface thread: a reader
// thread passes each output line to the line callback on the user-interface thread, and the close
// callback follows
// once the output has ended.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "support/externalscript.h"
#include "support/threadcommunicator.h"

namespace Kestrix {
class VCLThread;
}

namespace Corvane {

class BackgroundScript {
public:
    class Communicator : public ThreadCommunicator {
    public:
        enum { Line = 0, Close = 1 };
        ~Communicator() override;
        void HandleMessage(MessagePtr message) override;

        void SetOnLine(std::function<void(const std::string&)> callback) { onLine_ = std::move(callback); }
        void SetOnClose(std::function<void()> callback) { onClose_ = std::move(callback); }
        bool HasOnLine() const { return static_cast<bool>(onLine_); }
        bool HasOnClose() const { return static_cast<bool>(onClose_); }

    private:
        std::function<void(const std::string&)> onLine_;
        std::function<void()> onClose_;
    };

    explicit BackgroundScript(const std::string& installRoot);
    // Stops a running engine and waits for the reader; no callback runs afterwards.
    ~BackgroundScript();
    BackgroundScript(const BackgroundScript&) = delete;
    BackgroundScript& operator=(const BackgroundScript&) = delete;

    // Set both before Start.
    void SetOnLine(std::function<void(const std::string&)> callback);
    void SetOnClose(std::function<void()> callback);
    // Starts the engine with the script and its parameters; true when it runs and the script lines
    // were sent. A new run may start once the last one has closed.
    bool Start(const std::string& scriptName, const std::string& parameters);
    // Kills the engine; the reader then meets end of output and posts the close. Does not wait.
    void Stop();

    // The engine of the current run, for further lines the script reads; null before the first Start.
    ExternalScript* GetProcess() { return process_.get(); }

private:
    std::pair<bool, std::string> ReadLine();
    void ReadLines();
    void PostLine(const std::string& line);
    void PostClose();

    std::unique_ptr<ExternalScript> process_;
    std::unique_ptr<Communicator> communicator_;
    std::unique_ptr<Kestrix::VCLThread> reader_;
    std::string installRoot_;
};

} // namespace Corvane
