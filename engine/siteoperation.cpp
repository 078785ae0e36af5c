/*
 * A job running on a worker thread reports through a SiteOperation's three callbacks. A
 * SiteOperationRunner swaps those callbacks for proxies that turn each call into a message for its
 * Communicator, which runs the owner's original handlers on the user-interface thread. Progress
 * and overwrite calls block the worker in SendAndWait until a reply arrives, while the close is
 * only posted. Start counts the job in SiteJobGuard, and the runner's destructor ends that count
 * after the worker is gone, so the last End fires the ended handlers. Run sends a close on the
 * job's behalf when the job throws or returns without one.
 */
#include "engine/siteoperation.h"

#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include "kestrix/errstream.h"
#include "support/vclthread.h"

namespace Corvane {

SiteOperation::~SiteOperation() = default;

// ---- SiteJobGuard ----

namespace {

struct JobState {
    // Atomic because IsRunning may be read from any thread, while the other fields are touched
    // only on the user-interface thread.
    std::atomic<int> running{0};
    // Tokens start at 1 and only grow, so each token names one handler and a removed one is not
    // handed out again.
    int nextToken = 1;
    std::vector<std::pair<int, SiteJobGuard::EndedHandler>> handlers;
};

JobState& State() {
    static JobState* state = new JobState; // reachable from late destructors at program end
    return *state;
}

} // namespace

bool SiteJobGuard::IsRunning() {
    return State().running.load() > 0;
}

void SiteJobGuard::Begin() {
    ++State().running;
}

void SiteJobGuard::End() {
    JobState& state = State();
    // An unmatched End is logged and ignored, so the count never drops below zero.
    if (state.running.load() <= 0) {
        Kestrix::ErrStream() << "BUG: site job ended that never began";
        return;
    }
    // Only the step to zero fires handlers: with two jobs, the first End takes 2 to 1 and returns,
    // and the second takes 1 to 0 and runs them.
    if (--state.running > 0)
        return;
    // A handler may add or remove handlers.
    const auto handlers = state.handlers;
    // The loop walks a copy, so a handler removed during the loop still runs this time, and one
    // added now waits for the next end.
    for (const auto& entry : handlers) {
        // An empty std::function would throw bad_function_call if called, so it is skipped.
        if (!entry.second)
            continue;
        // Called from a runner's destructor, which no exception may leave.
        try {
            entry.second();
        } catch (const std::exception& e) {
            Kestrix::ErrStream() << "Site job ended handler failed: " << e.what();
        } catch (...) {
            Kestrix::ErrStream() << "Site job ended handler failed";
        }
    }
}

int SiteJobGuard::AddEndedHandler(EndedHandler handler) {
    JobState& state = State();
    const int token = state.nextToken++;
    state.handlers.emplace_back(token, std::move(handler));
    return token;
}

void SiteJobGuard::RemoveEndedHandler(int token) {
    auto& handlers = State().handlers;
    // Tokens are unique, so the first match is the only one; an unknown or already removed token
    // changes nothing.
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->first == token) {
            handlers.erase(it);
            return;
        }
    }
}

// ---- SiteOperation ----

bool SiteOperation::ReportProgress(const std::string& name, int percent) {
    return !onProgressUpdate_ || onProgressUpdate_(name, percent);
}

SiteOperation::OverwriteAnswer SiteOperation::AskOverwrite(const std::string& name, bool several) {
    if (onOverwrite_)
        return onOverwrite_(name, several);
    Kestrix::ErrStream() << "BUG: On Overwrite has not been set";
    return OverwriteAnswer::Stop;
}

void SiteOperation::ReportClose(int code, const std::string& text) {
    if (onClose_)
        onClose_(code, text);
}

// ---- SiteOperationRunner::Communicator ----

SiteOperationRunner::Communicator::~Communicator() {
    onProgressUpdate_ = nullptr;
    onClose_ = nullptr;
    onOverwrite_ = nullptr;
}

bool SiteOperationRunner::Communicator::SendProgress(const std::string& name, int percent) {
    // The field order (kind, name, percent) must match the order in which HandleMessage reads them
    // back.
    auto message = std::make_shared<Message>();
    message->AddInteger(Progress);
    message->AddString(name);
    message->AddInteger(percent);
    MessagePtr reply = SendAndWait(message);
    // A missing reply counts as false, which asks the job to stop; HandleMessage replies 1 to go
    // on.
    return reply && reply->GetInteger() > 0;
}

SiteOperation::OverwriteAnswer SiteOperationRunner::Communicator::SendOverwrite(const std::string& name, bool several) {
    auto message = std::make_shared<Message>();
    message->AddInteger(Overwrite);
    message->AddString(name);
    message->AddInteger(several ? 1 : 0);
    MessagePtr reply = SendAndWait(message);
    // The reply carries the enum's int value as sent by HandleMessage; no reply means Stop.
    return reply ? static_cast<SiteOperation::OverwriteAnswer>(reply->GetInteger())
                 : SiteOperation::OverwriteAnswer::Stop;
}

void SiteOperationRunner::Communicator::SendClose(int code, const std::string& text) {
    // Set before posting, on the worker, which is also the only thread that reads it in Run.
    closeSent_ = true;
    auto message = std::make_shared<Message>();
    message->AddInteger(Close);
    message->AddInteger(code);
    message->AddString(text);
    // Posted without waiting: a close has no answer, and the worker may end right after it.
    Post(message);
}

void SiteOperationRunner::Communicator::HandleMessage(MessagePtr message) {
    // Each message starts with its kind; a kind matching none of the three gets neither handling
    // nor reply.
    const int kind = message->GetInteger();
    if (kind == Progress) {
        const std::string name = message->GetString();
        const int percent = message->GetInteger();
        if (onProgressUpdate_) {
            // A handler that throws stops the worker; the pump reports the exception.
            ReplyWith([&] { return onProgressUpdate_(name, percent) ? 1 : 0; }, 0);
        } else {
            Kestrix::ErrStream() << "BUG: On Progress update has not been set";
            // Still replies, so the waiting worker gets an answer, which SendProgress reads as
            // stop.
            SetReply(0);
        }
    } else if (kind == Close) {
        // Close carries the code before the text, the reverse of the progress layout, matching
        // SendClose.
        const int code = message->GetInteger();
        const std::string text = message->GetString();
        // No reply here, since SendClose posts rather than waits.
        if (onClose_)
            onClose_(code, text);
        else
            Kestrix::ErrStream() << "BUG: On Close has not been set";
    } else if (kind == Overwrite) {
        const std::string name = message->GetString();
        // The flag travels as 1 or 0.
        const bool several = message->GetInteger() > 0;
        if (onOverwrite_) {
            ReplyWith([&] { return static_cast<int>(onOverwrite_(name, several)); },
                      static_cast<int>(SiteOperation::OverwriteAnswer::Stop));
        } else {
            // Without a handler nobody agreed to replace the user's files.
            Kestrix::ErrStream() << "BUG: On Overwrite has not been set";
            SetReply(static_cast<int>(SiteOperation::OverwriteAnswer::Stop));
        }
    }
}

// ---- SiteOperationRunner ----

SiteOperationRunner::SiteOperationRunner(SiteOperation& operation, Job job)
    : communicator_(std::make_unique<Communicator>()), job_(std::move(job)) {
    // The worker stays suspended until Start, so the proxies installed below are in place before
    // Run can call them.
    worker_ = std::make_unique<Kestrix::VCLThread>([this] { Run(); });
    communicator_->onProgressUpdate_ = std::move(operation.onProgressUpdate_);
    communicator_->onClose_ = std::move(operation.onClose_);
    communicator_->onOverwrite_ = std::move(operation.onOverwrite_);
    // The proxies hold a raw pointer, so the operation must not call them after this runner is
    // destroyed.
    Communicator* communicator = communicator_.get();
    operation.onProgressUpdate_ = [communicator](const std::string& name, int percent) {
        return communicator->SendProgress(name, percent);
    };
    operation.onClose_ = [communicator](int code, const std::string& text) { communicator->SendClose(code, text); };
    operation.onOverwrite_ = [communicator](const std::string& name, bool several) {
        return communicator->SendOverwrite(name, several);
    };
    // Registered last, once the handlers are in place.
    ThreadCommunicator::Register(communicator);
}

SiteOperationRunner::~SiteOperationRunner() {
    // Unregister, then reset the worker, which waits for the job, then free the communicator its
    // proxies point at, and only then end the guard, so ended handlers run after the worker can no
    // longer touch the site.
    ThreadCommunicator::Unregister(communicator_.get());
    worker_.reset();
    communicator_.reset();
    if (started_)
        SiteJobGuard::End();
}

bool SiteOperationRunner::Start() {
    // A second Start does nothing, so Begin runs at most once and matches the single End in the
    // destructor.
    if (!started_) {
        started_ = true;
        SiteJobGuard::Begin();
        worker_->Resume();
    }
    return true;
}

void SiteOperationRunner::Run() {
    // The dialog waits for a close message; a job that cannot send one gets it sent for it.
    std::string failure;
    try {
        // An empty job does nothing and then gets a close with empty text below.
        if (job_)
            job_();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown exception";
    }
    if (!failure.empty())
        Kestrix::ErrStream() << "Site operation ended by an exception: " << failure;
    if (!communicator_->CloseSent()) {
        // The bug line is logged only for a job that returned normally; a thrown one was logged
        // above.
        if (failure.empty())
            Kestrix::ErrStream() << "BUG: site operation ended without closing";
        // The text is the exception's, or empty for a job that simply forgot to close.
        communicator_->SendClose(JobFailed, failure);
    }
}

} // namespace Corvane
