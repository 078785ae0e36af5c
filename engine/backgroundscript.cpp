/*
 * Starts the engine as an external process and sends it the script name, the parameters and RUN. A
 * separate thread then reads the engine's output. Each output line, and finally the end of output,
 * is packed into a message and posted through the Communicator. The Communicator's HandleMessage
 * passes each message to the stored callbacks. Start refuses to run until both callbacks are set.
 */
#include "engine/backgroundscript.h"

#include "engine/solovane.h"
#include "kestrix/errstream.h"
#include "support/vclthread.h"

namespace Corvane {

BackgroundScript::Communicator::~Communicator() {
    // Clearing the callbacks first releases whatever they captured before the rest of the
    // communicator goes.
    onLine_ = nullptr;
    onClose_ = nullptr;
}

void BackgroundScript::Communicator::HandleMessage(MessagePtr message) {
    // Copies: a callback may delete the owner, and with it this communicator.
    switch (message->GetInteger()) {
    case Line: {
        const std::string line = message->GetString();
        if (auto callback = onLine_)
            callback(line);
        break;
    }
    case Close:
        if (auto callback = onClose_)
            callback();
        break;
    default:
        break;
    }
}

BackgroundScript::BackgroundScript(const std::string& installRoot)
    : communicator_(std::make_unique<Communicator>()), installRoot_(installRoot) {
    ThreadCommunicator::Register(communicator_.get());
}

// The communicator is unregistered first, so no message is handled during teardown. Abort makes
// the reader's next read fail so its loop ends. The reader is released before the process it reads
// from.
BackgroundScript::~BackgroundScript() {
    ThreadCommunicator::Unregister(communicator_.get());
    if (process_)
        process_->Abort();
    reader_.reset();
    communicator_.reset();
    process_.reset();
}

void BackgroundScript::SetOnLine(std::function<void(const std::string&)> callback) {
    communicator_->SetOnLine(std::move(callback));
}

void BackgroundScript::SetOnClose(std::function<void()> callback) {
    communicator_->SetOnClose(std::move(callback));
}

bool BackgroundScript::Start(const std::string& scriptName, const std::string& parameters) {
    if (!communicator_->HasOnLine()) {
        Kestrix::ErrStream() << "BUG: on_line has not been set";
        return false;
    }
    if (!communicator_->HasOnClose()) {
        Kestrix::ErrStream() << "BUG: on_close has not been set";
        return false;
    }
    // Nothing may still use the old link when it is replaced.
    if (process_ && process_->IsRunning())
        process_->Abort();
    reader_.reset();
    process_ = std::make_unique<ExternalScript>(Solovane::EnginePath(installRoot_),
                                                std::vector<std::string>{Solovane::EngineArgument(installRoot_)});
    // On failure no reader starts and no close is posted.
    if (!process_->Start())
        return false;
    if (!process_->SendLine("SCRIPT_FILENAME=" + scriptName) ||
        !process_->SendLine("SCRIPT_PARAMETERS=" + parameters) || !process_->SendLine("RUN")) {
        // The engine is killed when any of the three lines fails; the callbacks are not called.
        process_->Abort();
        return false;
    }
    // Reading begins only after all three lines were sent; Resume starts the thread.
    reader_ = std::make_unique<Kestrix::VCLThread>([this] { ReadLines(); });
    reader_->Resume();
    return true;
}

void BackgroundScript::Stop() {
    if (process_)
        process_->Abort();
}

std::pair<bool, std::string> BackgroundScript::ReadLine() {
    std::string line;
    const bool ok = process_->ReadLine(line);
    return {ok, line};
}

void BackgroundScript::ReadLines() {
    for (;;) {
        // ok false ends the loop, so exactly one Close follows the last posted line.
        auto [ok, line] = ReadLine();
        // A last line without its LF is not a line.
        if (!ok)
            break;
        Kestrix::ErrStream() << line;
        PostLine(line);
    }
    PostClose();
}

void BackgroundScript::PostLine(const std::string& line) {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(Communicator::Line);
    message->AddString(line);
    communicator_->Post(std::move(message));
}

void BackgroundScript::PostClose() {
    auto message = std::make_shared<ThreadCommunicator::Message>();
    message->AddInteger(Communicator::Close);
    communicator_->Post(std::move(message));
}

} // namespace Corvane
