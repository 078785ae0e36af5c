#pragma once
// Messages from worker threads to the user-interface thread.
//
// A worker posts a Message to its communicator's queue; one hidden object on the user-interface
// thread is woken and delivers every queued message to its communicator's HandleMessage, the
// earliest-registered communicator first, until all queues are empty. Delivery runs inside
// whatever event loop is active, modal loops included, so it may nest.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "kestrix/lock.h"

namespace Corvane {

class ThreadCommunicator {
public:
    class Argument {
    public:
        enum Type { Integer = 0, String = 1 };
        explicit Argument(int type) : type(type) {}
        virtual ~Argument() = default;
        const int type;
    };

    class ArgumentInteger : public Argument {
    public:
        explicit ArgumentInteger(std::int32_t value) : Argument(Integer), value(value) {}
        const std::int32_t value;
    };

    class ArgumentString : public Argument {
    public:
        explicit ArgumentString(std::string value) : Argument(String), value(std::move(value)) {}
        const std::string value;
    };

    // Arguments are appended at the back and taken from the front. By convention the first one
    // is an integer naming the kind of message.
    class Message {
    public:
        void AddInteger(std::int32_t value);
        void AddString(const std::string& value);
        // Takes the front argument when it is an integer; 0 and nothing taken otherwise.
        std::int32_t GetInteger();
        // Takes the front argument when it is a string; empty and nothing taken otherwise.
        std::string GetString();
        bool IsEmpty() const { return arguments_.empty(); }
        std::size_t Size() const { return arguments_.size(); }

    private:
        std::deque<std::shared_ptr<Argument>> arguments_;
    };
    using MessagePtr = std::shared_ptr<Message>;

    // Does not register: the owner does.
    ThreadCommunicator();
    // Messages still queued are released undelivered.
    virtual ~ThreadCommunicator();
    ThreadCommunicator(const ThreadCommunicator&) = delete;
    ThreadCommunicator& operator=(const ThreadCommunicator&) = delete;

    // On the user-interface thread. A message sent with SendAndWait must be answered with SetReply.
    virtual void HandleMessage(MessagePtr message) = 0;

    // Any thread: queues the message and wakes the user-interface thread; never waits.
    void Post(MessagePtr message);
    // Worker threads only, one call per communicator at a time: posts and waits without a limit
    // until the user-interface thread answers; returns the answer.
    MessagePtr SendAndWait(MessagePtr message);
    void SetReply(MessagePtr reply);
    // Answers with one integer.
    void SetReply(int answer);
    // Answers with what `ask` returns. When `ask` throws, the worker is first answered with
    // `answerOnException`, so it never waits for good, and the exception goes on.
    void ReplyWith(const std::function<int()>& ask, int answerOnException);
    // Delivers the oldest queued message; false when the queue is empty. Touches nothing of this
    // object once the handler has returned, since the handler may have destroyed it.
    bool DispatchOne();

    static void Register(ThreadCommunicator* communicator);
    // A communicator that is not registered is left alone. Its queued messages are never delivered.
    static void Unregister(ThreadCommunicator* communicator);
    static bool IsRegistered(const ThreadCommunicator* communicator);
    // Creates the hidden object on the calling thread, which must be the user-interface thread;
    // a second call does nothing.
    static void CreateWindow();
    // Deletes every communicator still registered (a program error: each logs it) and empties the
    // registry.
    static void ShutdownAll();
    // Delivers until every registered queue is empty, earliest-registered communicator first. No
    // exception leaves it: one that leaves a handler goes to the internal-exception reporter.
    static void DeliverAll();
    // Receives the text of an exception that left a handler; by default it is logged.
    static void SetInternalExceptionReporter(std::function<void(const std::string&)> reporter);

protected:
    void ResetReply();
    void WaitReply();

private:
    Kestrix::InterlockedData<std::deque<MessagePtr>, Kestrix::ConditionMutex> queue_;
    MessagePtr reply_;
    Kestrix::InterlockedData<bool, Kestrix::ConditionMutex> replied_;
};

} // namespace Corvane
