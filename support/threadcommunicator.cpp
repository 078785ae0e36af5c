#include "support/threadcommunicator.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "kestrix/errstream.h"

namespace Corvane {

namespace {

struct Registry {
    // ShutdownAll deletes communicators while holding it, and their destructors take it again.
    Kestrix::ConditionMutex lock{true};
    std::vector<ThreadCommunicator*> communicators;
};

// Never destroyed, so workers and late destructors may still reach it while the program ends.
Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

std::vector<ThreadCommunicator*> CopyRegistry() {
    Registry& registry = GetRegistry();
    Kestrix::ConditionMutex::AutoLock guard(registry.lock);
    return registry.communicators;
}

struct ReporterSlot {
    std::mutex lock;
    std::function<void(const std::string&)> reporter;
};

ReporterSlot& GetReporter() {
    static ReporterSlot* slot = new ReporterSlot;
    return *slot;
}

void ReportInternalException(const std::string& text) {
    std::function<void(const std::string&)> reporter;
    {
        ReporterSlot& slot = GetReporter();
        std::lock_guard<std::mutex> guard(slot.lock);
        reporter = slot.reporter;
    }
    try {
        if (reporter)
            reporter(text);
        else
            Kestrix::ErrStream() << "INTERNAL EXCEPTION: " << text;
    } catch (...) {
        Kestrix::ErrStream() << "INTERNAL EXCEPTION: " << text;
    }
}

// The hidden object on the user-interface thread. Every post wakes it once, so that a modal loop
// run by a handler still finds a wake-up for each message queued meanwhile.
class MessagePump : public QObject {
public:
    static const QEvent::Type WakeEvent;

    void Wake() {
        // Qt's own locks are invisible to the thread sanitizer; this one orders the event's
        // creation here before its handling and deletion on the user-interface thread.
        std::lock_guard<std::mutex> guard(wakeLock_);
        QCoreApplication::postEvent(this, new QEvent(WakeEvent));
    }

protected:
    // Only wake-up events are posted to this object, so the event itself need not be looked at.
    void customEvent(QEvent*) override {
        { std::lock_guard<std::mutex> guard(wakeLock_); }
        ThreadCommunicator::DeliverAll();
    }

private:
    std::mutex wakeLock_;
};

const QEvent::Type MessagePump::WakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

std::mutex pumpLock;
MessagePump* pump = nullptr; // lives as long as the process, like the window it stands for

void WakePump() {
    MessagePump* target;
    {
        std::lock_guard<std::mutex> guard(pumpLock);
        target = pump;
    }
    if (target)
        target->Wake();
}

} // namespace

// ---- Message ----

void ThreadCommunicator::Message::AddInteger(std::int32_t value) {
    arguments_.push_back(std::make_shared<ArgumentInteger>(value));
}

void ThreadCommunicator::Message::AddString(const std::string& value) {
    arguments_.push_back(std::make_shared<ArgumentString>(value));
}

std::int32_t ThreadCommunicator::Message::GetInteger() {
    if (arguments_.empty() || arguments_.front()->type != Argument::Integer)
        return 0;
    const std::int32_t value = static_cast<const ArgumentInteger&>(*arguments_.front()).value;
    arguments_.pop_front();
    return value;
}

std::string ThreadCommunicator::Message::GetString() {
    if (arguments_.empty() || arguments_.front()->type != Argument::String)
        return std::string();
    std::string value = static_cast<const ArgumentString&>(*arguments_.front()).value;
    arguments_.pop_front();
    return value;
}

// ---- ThreadCommunicator ----

ThreadCommunicator::ThreadCommunicator() = default;

ThreadCommunicator::~ThreadCommunicator() {
    Registry& registry = GetRegistry();
    Kestrix::ConditionMutex::AutoLock guard(registry.lock);
    auto it = std::find(registry.communicators.begin(), registry.communicators.end(), this);
    if (it != registry.communicators.end()) {
        Kestrix::ErrStream() << "BUG !!! Thread communicator was not deregistrated";
        // A dangling entry would be dispatched to later.
        registry.communicators.erase(it);
    }
}

void ThreadCommunicator::Post(MessagePtr message) {
    {
        decltype(queue_)::WriteHolder queue(queue_);
        queue->push_back(std::move(message));
    }
    WakePump();
}

ThreadCommunicator::MessagePtr ThreadCommunicator::SendAndWait(MessagePtr message) {
    ResetReply();
    Post(std::move(message));
    WaitReply();
    decltype(replied_)::ReadHolder replied(replied_);
    return reply_;
}

void ThreadCommunicator::ResetReply() {
    decltype(replied_)::WriteHolder replied(replied_);
    *replied = false;
    reply_.reset();
}

void ThreadCommunicator::WaitReply() {
    decltype(replied_)::WriteHolder replied(replied_);
    while (!*replied)
        replied.GetLock().Wait();
}

void ThreadCommunicator::SetReply(MessagePtr reply) {
    decltype(replied_)::WriteHolder replied(replied_);
    reply_ = std::move(reply);
    *replied = true;
    replied.GetLock().SignalAll();
}

void ThreadCommunicator::SetReply(int answer) {
    auto reply = std::make_shared<Message>();
    reply->AddInteger(answer);
    SetReply(std::move(reply));
}

void ThreadCommunicator::ReplyWith(const std::function<int()>& ask, int answerOnException) {
    int answer;
    try {
        answer = ask();
    } catch (...) {
        SetReply(answerOnException);
        throw;
    }
    SetReply(answer);
}

bool ThreadCommunicator::DispatchOne() {
    MessagePtr message;
    {
        decltype(queue_)::WriteHolder queue(queue_);
        if (queue->empty())
            return false;
        message = std::move(queue->front());
        queue->pop_front();
    }
    HandleMessage(std::move(message));
    return true;
}

void ThreadCommunicator::Register(ThreadCommunicator* communicator) {
    Registry& registry = GetRegistry();
    Kestrix::ConditionMutex::AutoLock guard(registry.lock);
    registry.communicators.push_back(communicator);
}

void ThreadCommunicator::Unregister(ThreadCommunicator* communicator) {
    Registry& registry = GetRegistry();
    Kestrix::ConditionMutex::AutoLock guard(registry.lock);
    auto it = std::find(registry.communicators.begin(), registry.communicators.end(), communicator);
    if (it != registry.communicators.end())
        registry.communicators.erase(it);
}

bool ThreadCommunicator::IsRegistered(const ThreadCommunicator* communicator) {
    Registry& registry = GetRegistry();
    Kestrix::ConditionMutex::AutoLock guard(registry.lock);
    return std::find(registry.communicators.begin(), registry.communicators.end(), communicator) !=
           registry.communicators.end();
}

void ThreadCommunicator::CreateWindow() {
    {
        std::lock_guard<std::mutex> guard(pumpLock);
        if (pump)
            return;
        pump = new MessagePump;
    }
    // Messages posted before the object existed are delivered once the event loop runs.
    WakePump();
}

void ThreadCommunicator::ShutdownAll() {
    Registry& registry = GetRegistry();
    Kestrix::ConditionMutex::AutoLock guard(registry.lock);
    const std::vector<ThreadCommunicator*> left = registry.communicators;
    Kestrix::ErrStream() << "Number of thread communicators: " << left.size();
    for (ThreadCommunicator* communicator : left)
        delete communicator;
    registry.communicators.clear();
}

void ThreadCommunicator::DeliverAll() {
    for (;;) {
        bool delivered = false;
        for (ThreadCommunicator* communicator : CopyRegistry()) {
            // The copy may name a communicator that an earlier handler of this pass unregistered
            // and deleted.
            if (!IsRegistered(communicator))
                continue;
            try {
                delivered = communicator->DispatchOne();
            } catch (const std::exception& e) {
                delivered = true;
                ReportInternalException(e.what());
            } catch (...) {
                delivered = true;
                ReportInternalException("unknown exception");
            }
            if (delivered)
                break;
        }
        if (!delivered)
            return;
    }
}

void ThreadCommunicator::SetInternalExceptionReporter(std::function<void(const std::string&)> reporter) {
    ReporterSlot& slot = GetReporter();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.reporter = std::move(reporter);
}

} // namespace Corvane
