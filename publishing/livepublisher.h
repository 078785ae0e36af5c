#pragma once
// Renders every publishable file of the open site once more, from scratch, into the site's "live"
// folder, on a worker thread with engine hosts of its own. The live folder lives as long as this
// object: it is emptied when the run starts and removed when the object is destroyed.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "engine/siteoperation.h"
#include "support/threadcommunicator.h"

namespace Kestrix {
class VCLThread;
}

namespace Corvane {

class RenderPool;
class SiteTransaction;

class SiteLivePublisher : public SiteOperation {
public:
    enum ProgressKind : int { ProgressStart = 0, ProgressFile = 1 };
    enum CloseCode : int { CloseLiveFolderFailed = 2, CloseFileFailed = 3, CloseDone = 4, CloseCancelled = 5 };

    using ProgressCallback = std::function<void(int kind, const std::string& text, int percent)>;
    using CloseCallback = std::function<void(int code, const std::string& text)>;

    class Communicator : public ThreadCommunicator {
    public:
        void HandleMessage(MessagePtr message) override;
        ProgressCallback OnProgress;
        CloseCallback OnClose;
    };

    SiteLivePublisher(SiteTransaction* transaction, const std::string& installRoot);
    // Removes the live folder, then waits for the worker.
    ~SiteLivePublisher() override;

    void SetOnProgress(ProgressCallback callback) { communicator_->OnProgress = std::move(callback); }
    void SetOnClose(CloseCallback callback) { communicator_->OnClose = std::move(callback); }
    void Start();
    // Stops the file being rendered; a cancel between files is remembered, so the run closes with
    // CloseCancelled before the next file either way.
    void Cancel();
    std::string GetLiveFolder() const;

private:
    void Execute(SiteTransaction* transaction);
    void Run(SiteTransaction* transaction);
    void PostProgress(int kind, const std::string& text, int percent);
    void PostClose(int code, const std::string& text);

    // Renders the files; several engines at once for many files.
    std::unique_ptr<RenderPool> pool_;
    std::unique_ptr<Communicator> communicator_;
    std::unique_ptr<Kestrix::VCLThread> worker_;
    SiteTransaction* transaction_;
    std::atomic<bool> cancelled_{false};
};

} // namespace Corvane
