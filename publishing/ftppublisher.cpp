/*
 * Runs one upload: Start creates the script and, only when it reports Ok, resumes a worker running
 * ReadLoop. ReadLoop reads the script's tab-separated reply lines, parses status, error and finish
 * lines and posts each as a message through a Communicator registered with ThreadCommunicator.
 * HandleMessage reads the fields back in the order the Post methods wrote them and calls the
 * matching callback. The reader ends by posting either an error or a close message.
 */
#include "publishing/ftppublisher.h"

#include <exception>

#include "kestrix/errstream.h"
#include "support/vclthread.h"

namespace Corvane {

void FTPPublisher::Communicator::HandleMessage(MessagePtr message) {
    // The first integer is the Communicator type; the rest follow the order the matching Post
    // method added them.
    const int type = message->GetInteger();
    if (type == Status) {
        const int kind = message->GetInteger();
        const std::string path = message->GetString();
        const int done = message->GetInteger();
        const int total = message->GetInteger();
        if (OnProgress)
            OnProgress(kind, path, done, total);
        else
            Kestrix::ErrStream() << "BUG: On Progress update has not been set";
    } else if (type == Error) {
        const int code = message->GetInteger();
        const std::string path = message->GetString();
        const int number = message->GetInteger();
        const std::string text = message->GetString();
        // A missing error callback drops the message without the log line the other two kinds
        // write.
        if (OnError)
            OnError(code, path, number, text);
    } else if (type == Close) {
        const int code = message->GetInteger();
        if (OnClose)
            OnClose(code);
        else
            Kestrix::ErrStream() << "BUG: On Close has not been set";
    }
}

FTPPublisher::FTPPublisher(const std::string& installRoot)
    : communicator_(std::make_unique<Communicator>()),
      worker_(std::make_unique<Kestrix::VCLThread>([this] { ReadLoop(); })), installRoot_(installRoot) {
    // Registered so that messages posted from the worker reach HandleMessage.
    ThreadCommunicator::Register(communicator_.get());
}

FTPPublisher::~FTPPublisher() {
    ThreadCommunicator::Unregister(communicator_.get());
    // Aborted only while the worker is between start and finish, so the reader stops rather than
    // running on.
    if (script_ && worker_->IsStarted() && !worker_->IsFinished())
        script_->Abort();
    // Released before script_, which ReadLoop still uses.
    worker_.reset();
    script_.reset();
    communicator_.reset();
}

UploadStartResult FTPPublisher::Start(const UploadSettings& settings, const std::string& sourceFolder) {
    script_ = std::make_unique<FTPPublisherScript>(installRoot_);
    const UploadStartResult result = script_->Start(settings, sourceFolder);
    // The worker is never resumed, so no message follows a failed start.
    if (result != UploadStartResult::Ok)
        return result;
    worker_->Resume();
    return UploadStartResult::Ok;
}

void FTPPublisher::Cancel() {
    if (script_)
        script_->Abort();
}

void FTPPublisher::PostStatus(const StatusMessage& status) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(Communicator::Status);
    message->AddInteger(status.Kind);
    message->AddString(status.Path);
    message->AddInteger(status.Done);
    message->AddInteger(status.Total);
    communicator_->Post(message);
}

void FTPPublisher::PostError(const ErrorMessage& error) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(Communicator::Error);
    message->AddInteger(error.Code);
    message->AddString(error.Path);
    message->AddInteger(error.Number);
    message->AddString(error.Text);
    communicator_->Post(message);
}

void FTPPublisher::PostClose(int code) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(Communicator::Close);
    message->AddInteger(code);
    communicator_->Post(message);
}

void FTPPublisher::ReadLoop() {
    // The upload page waits for one ending whatever happens here.
    try {
        std::string line;
        while (script_->ReadNextLine(line)) {
            Kestrix::ErrStream() << line;
            FTPPublisherScript::Fields fields;
            // The first field selects the kind: ">" status, "E" error, "F" finished; any other
            // line is only logged.
            TokenizeLine(line.data(), line.data() + line.size(), '\t', fields);
            auto position = fields.cbegin();
            if (fields.front() == ">") {
                StatusMessage status;
                if (script_->ParseStatus(fields, position, status))
                    PostStatus(status);
                else
                    Kestrix::ErrStream() << "BUG: Failed to interpret status update message !!";
            } else if (fields.front() == "E") {
                ErrorMessage error;
                if (script_->ParseError(fields, position, error)) {
                    PostError(error);
                } else {
                    // The script has given up, so the page must not wait for an end that never comes.
                    Kestrix::ErrStream() << "BUG: Failed to interpret error message !!";
                    ErrorMessage unknown;
                    unknown.Code = ErrorMessage::ErrorOther;
                    // Every field but Code keeps its default value.
                    PostError(unknown);
                }
                // An error ends the reading; no close message follows it.
                return;
            } else if (fields.front() == "F") {
                PostClose(CloseFinished);
                return;
            }
        }
        // The script's output ran out without a finish line.
        PostClose(CloseEngineEnded);
    } catch (const std::exception& e) {
        Kestrix::ErrStream() << "Upload reader ended by an exception: " << e.what();
        PostClose(CloseEngineEnded);
    }
}

} // namespace Corvane
