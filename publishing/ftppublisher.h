#pragma once
// One upload of a site's live output by FTP, by WebDAV or into a local folder: starts the
// publishing script, reads its replies on a worker thread and hands every status, error and end
// report to the user-interface thread.
#include <functional>
#include <memory>
#include <string>

#include "publishing/uploadscript.h"
#include "support/threadcommunicator.h"

namespace Kestrix {
class VCLThread;
}

namespace Corvane {

class FTPPublisher {
public:
    using UploadSettings = Corvane::UploadSettings;
    using StatusMessage = UploadStatusMessage;
    using ErrorMessage = UploadErrorMessage;

    enum CloseCode : int { CloseFinished = 12, CloseEngineEnded = 13 };

    using ProgressCallback = std::function<void(int kind, const std::string& path, int done, int total)>;
    using ErrorCallback = std::function<void(int code, const std::string& path, int number, const std::string& text)>;
    using CloseCallback = std::function<void(int code)>;

    class Communicator : public ThreadCommunicator {
    public:
        enum Type : int { Status = 0, Error = 1, Close = 2 };
        void HandleMessage(MessagePtr message) override;

        ProgressCallback OnProgress;
        ErrorCallback OnError;
        CloseCallback OnClose;
    };

    explicit FTPPublisher(const std::string& installRoot);
    // Stops a script still being read, waits for the worker, then kills the engine.
    ~FTPPublisher();
    FTPPublisher(const FTPPublisher&) = delete;
    FTPPublisher& operator=(const FTPPublisher&) = delete;

    void SetOnProgress(ProgressCallback callback) { communicator_->OnProgress = std::move(callback); }
    void SetOnError(ErrorCallback callback) { communicator_->OnError = std::move(callback); }
    void SetOnClose(CloseCallback callback) { communicator_->OnClose = std::move(callback); }

    // Once per object. Anything but Ok: no worker runs and no message follows.
    [[nodiscard]] UploadStartResult Start(const UploadSettings& settings, const std::string& sourceFolder);
    // Kills the running script; the worker then closes with CloseEngineEnded.
    void Cancel();

private:
    void ReadLoop();
    void PostStatus(const StatusMessage& status);
    void PostError(const ErrorMessage& error);
    void PostClose(int code);

    std::unique_ptr<Communicator> communicator_;
    std::unique_ptr<FTPPublisherScript> script_;
    std::unique_ptr<Kestrix::VCLThread> worker_;
    std::string installRoot_;
};

} // namespace Corvane
