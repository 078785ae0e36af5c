#pragma once
// Long site jobs on a worker thread. A SiteOperation carries the three callbacks through which a
// job reports progress, asks before replacing an item and reports its end; SiteOperationRunner runs
// one job on a VCLThread and carries those callbacks to the user-interface thread.
//
// While a runner's job runs, it may change the open site on its worker. The site has no lock, so the
// user-interface thread must leave that site alone meanwhile: SiteJobGuard tells whether such a job
// runs and calls back when the last one has ended, so that held-back work can be done then.
#include <functional>
#include <memory>
#include <string>

#include "support/threadcommunicator.h"

namespace Kestrix {
class VCLThread;
}

namespace Corvane {

class SiteOperation {
public:
    // The item being worked on and the progress in percent; false asks the job to stop.
    using ProgressHandler = std::function<bool(const std::string& name, int percent)>;
    // The job's report code (the operation's own) and an optional text; the job's last callback.
    using CloseHandler = std::function<void(int code, const std::string& text)>;
    // Answers to the overwrite question.
    enum class OverwriteAnswer : int { Replace = 0, Skip = 2, Stop = 3 };
    // May the existing item be replaced? several: the job handles more than one item.
    using OverwriteHandler = std::function<OverwriteAnswer(const std::string& name, bool several)>;

    SiteOperation() = default;
    virtual ~SiteOperation();
    SiteOperation(const SiteOperation&) = delete;
    SiteOperation& operator=(const SiteOperation&) = delete;

    // Set by the owner before the job starts. After a run through a runner they are the runner's
    // proxies, so they are set again before another run.
    void SetOnProgressUpdate(ProgressHandler handler) { onProgressUpdate_ = std::move(handler); }
    void SetOnClose(CloseHandler handler) { onClose_ = std::move(handler); }
    void SetOnOverwrite(OverwriteHandler handler) { onOverwrite_ = std::move(handler); }

    // Called by the job. Without a handler progress goes on and the close goes nowhere; the overwrite
    // question is answered with Stop (nobody agreed to replace the user's files), which is logged.
    [[nodiscard]] bool ReportProgress(const std::string& name, int percent);
    [[nodiscard]] OverwriteAnswer AskOverwrite(const std::string& name, bool several);
    void ReportClose(int code, const std::string& text);

private:
    friend class SiteOperationRunner;

    ProgressHandler onProgressUpdate_;
    CloseHandler onClose_;
    OverwriteHandler onOverwrite_;
};

// Whether a job that may change the open site runs on a worker. User-interface thread only, apart
// from IsRunning.
class SiteJobGuard {
public:
    using EndedHandler = std::function<void()>;

    static bool IsRunning();
    static void Begin();
    // The end of the last running job calls every ended handler, in the order they were added.
    static void End();
    // A token for RemoveEndedHandler.
    static int AddEndedHandler(EndedHandler handler);
    static void RemoveEndedHandler(int token);
};

class SiteOperationRunner {
public:
    using Job = std::function<void()>;

    // Report code sent on the job's behalf when it ends without closing (it threw, or forgot).
    static constexpr int JobFailed = -1;

    class Communicator : public ThreadCommunicator {
        friend class SiteOperationRunner;

    public:
        // Kinds of message.
        enum { Close = 0, Progress = 1, Overwrite = 2 };

        ~Communicator() override;
        void HandleMessage(MessagePtr message) override;

        // Worker side.
        bool SendProgress(const std::string& name, int percent);
        SiteOperation::OverwriteAnswer SendOverwrite(const std::string& name, bool several);
        void SendClose(int code, const std::string& text);
        bool CloseSent() const { return closeSent_; }

    private:
        // The handlers that run on the user-interface thread.
        SiteOperation::ProgressHandler onProgressUpdate_;
        SiteOperation::CloseHandler onClose_;
        SiteOperation::OverwriteHandler onOverwrite_;
        bool closeSent_ = false; // worker only
    };

    // Moves the operation's callbacks into the communicator and installs proxies that turn the job's
    // callbacks into messages. The worker is created suspended.
    SiteOperationRunner(SiteOperation& operation, Job job);
    // Waits for the job to return. Destroy the runner only after its close message was handled: a
    // worker waiting for an answer would never get it.
    ~SiteOperationRunner();
    SiteOperationRunner(const SiteOperationRunner&) = delete;
    SiteOperationRunner& operator=(const SiteOperationRunner&) = delete;

    // Starts the job; always true.
    bool Start();

private:
    void Run();

    std::unique_ptr<Communicator> communicator_;
    std::unique_ptr<Kestrix::VCLThread> worker_;
    Job job_;
    bool started_ = false;
};

} // namespace Corvane
