/*
 * Tests ThreadCommunicator, which queues messages posted from any thread and hands them to each
 * registered communicator's HandleMessage when the Qt event loop runs. A Message is a queue of
 * typed arguments read from the front. Recorder logs each delivery as 'name:kind' into a shared
 * vector and may run an extra callback, and Registered ties registration to a scope. The tests
 * cover ordering across threads and communicators, SendAndWait replies, nested loops inside a
 * handler, exception reporting, self-deletion in a handler and ShutdownAll cleanup.
 */
#include "support/threadcommunicator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kestrix/errstream.h"

using Corvane::ThreadCommunicator;
using MessagePtr = ThreadCommunicator::MessagePtr;

namespace {

// Qt allows one QCoreApplication per process, so it is created only once, with static argc and
// argv because Qt keeps referring to them. CreateWindow still runs on every SetUp.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "support_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    ThreadCommunicator::CreateWindow();
}

// Runs the event loop until done() or the deadline; false on the deadline.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Each pass runs a fresh local loop for at most 5 ms, so done() is rechecked and the deadline
    // honoured even when no events arrive. A local loop also works when called from inside a
    // handler.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The first argument is the integer kind that Recorder logs; text is added only when non-empty.
MessagePtr MakeMessage(int kind, const std::string& text = std::string()) {
    auto m = std::make_shared<ThreadCommunicator::Message>();
    m->AddInteger(kind);
    if (!text.empty())
        m->AddString(text);
    return m;
}

// Records what it receives as "<name>:<kind>".
class Recorder : public ThreadCommunicator {
public:
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    // Reading the kind removes it from the front of the message, so onMessage receives the message
    // without it.
    void HandleMessage(MessagePtr message) override {
        const int kind = message->GetInteger();
        log_.push_back(name_ + ":" + std::to_string(kind));
        if (onMessage)
            onMessage(kind, message);
    }
    std::function<void(int, MessagePtr)> onMessage;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Registers for the lifetime of the object.
struct Registered {
    explicit Registered(ThreadCommunicator* c) : c(c) { ThreadCommunicator::Register(c); }
    ~Registered() { ThreadCommunicator::Unregister(c); }
    ThreadCommunicator* c;
};

class ThreadCommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    std::vector<std::string> log_;
};

} // namespace

// A getter takes the front argument only when its type matches. On a mismatch or an empty message
// it returns 0 or an empty string and leaves the argument in place.
TEST(ThreadCommunicatorMessageTest, GettersTakeOnlyAMatchingFrontArgument) {
    ThreadCommunicator::Message m;
    m.AddString("text");
    m.AddInteger(7);
    EXPECT_EQ(m.GetInteger(), 0);
    EXPECT_EQ(m.Size(), 2u);
    EXPECT_EQ(m.GetString(), "text");
    EXPECT_EQ(m.GetString(), "");
    EXPECT_EQ(m.GetInteger(), 7);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.GetInteger(), 0);
}

TEST_F(ThreadCommunicatorTest, WorkerMessagesArriveInOrderInOneWakeUp) {
    Recorder a("a", log_);
    Registered reg(&a);
    std::thread worker([&] {
        for (int k = 1; k <= 3; ++k)
            a.Post(MakeMessage(k));
    });
    worker.join();
    // Posting alone delivers nothing; the single processEvents call below then delivers all three
    // in posting order.
    EXPECT_TRUE(log_.empty()); // nothing before the event loop runs
    QCoreApplication::processEvents();
    EXPECT_EQ(log_, (std::vector<std::string>{"a:1", "a:2", "a:3"}));
}

// Delivery follows registration order rather than posting order, so first's queue is emptied
// before second's.
TEST_F(ThreadCommunicatorTest, EarlierRegisteredCommunicatorIsDrainedFirst) {
    Recorder first("first", log_), second("second", log_);
    Registered r1(&first), r2(&second);
    second.Post(MakeMessage(1));
    first.Post(MakeMessage(1));
    second.Post(MakeMessage(2));
    first.Post(MakeMessage(2));
    ASSERT_TRUE(PumpUntil([&] { return log_.size() == 4; }));
    EXPECT_EQ(log_, (std::vector<std::string>{"first:1", "first:2", "second:1", "second:2"}));
}

// Messages queued for a communicator that is unregistered before delivery are never handed to it,
// so the deleted object is not called. The sentinel's delivery shows the loop did run.
TEST_F(ThreadCommunicatorTest, UnregisteredCommunicatorGetsNothing) {
    auto gone = std::make_unique<Recorder>("gone", log_);
    Recorder sentinel("sentinel", log_);
    ThreadCommunicator::Register(gone.get());
    Registered r(&sentinel);
    gone->Post(MakeMessage(1));
    ThreadCommunicator::Unregister(gone.get());
    ThreadCommunicator::Unregister(gone.get()); // not registered any more: nothing happens
    EXPECT_FALSE(ThreadCommunicator::IsRegistered(gone.get()));
    gone.reset();
    sentinel.Post(MakeMessage(9));
    ASSERT_TRUE(PumpUntil([&] { return !log_.empty(); }));
    EXPECT_EQ(log_, (std::vector<std::string>{"sentinel:9"}));
}

// Each SendAndWait blocks the worker until the handler, running on the pumped loop, calls
// SetReply. The second call must get 20 and not the first reply again.
TEST_F(ThreadCommunicatorTest, SendAndWaitReturnsTheReplyGivenEachTime) {
    Recorder a("a", log_);
    Registered reg(&a);
    a.onMessage = [&](int kind, const MessagePtr&) {
        auto reply = MakeMessage(kind * 10);
        a.SetReply(reply);
    };
    std::vector<int> replies;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int k = 1; k <= 2; ++k)
            replies.push_back(a.SendAndWait(MakeMessage(k))->GetInteger());
        done = true;
    });
    const bool finished = PumpUntil([&] { return done.load(); });
    if (!finished)
        a.SetReply(MakeMessage(0)); // free the worker so the test fails instead of hanging
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(replies, (std::vector<int>{10, 20}));
}

// While a's first handler pumps a nested loop, a:2 and b:1 are still delivered, so both appear
// before 'a:1 returns'.
TEST_F(ThreadCommunicatorTest, HandlerMayRunANestedLoopThatDeliversFurtherMessages) {
    Recorder a("a", log_), b("b", log_);
    Registered ra(&a), rb(&b);
    a.onMessage = [&](int kind, const MessagePtr&) {
        if (kind != 1)
            return;
        // A modal dialog's loop: the later messages arrive before this handler returns.
        PumpUntil([&] { return log_.size() >= 3; });
        log_.push_back("a:1 returns");
    };
    a.Post(MakeMessage(1));
    a.Post(MakeMessage(2));
    b.Post(MakeMessage(1));
    ASSERT_TRUE(PumpUntil([&] { return log_.size() == 4; }));
    EXPECT_EQ(log_, (std::vector<std::string>{"a:1", "a:2", "b:1", "a:1 returns"}));
}

// The handler's exception text reaches the reporter and the next message is still delivered. The
// reporter is cleared before the assertions so it never outlives the local vector it writes to.
TEST_F(ThreadCommunicatorTest, ExceptionInAHandlerIsReportedAndDeliveryGoesOn) {
    Recorder a("a", log_);
    Registered reg(&a);
    std::vector<std::string> reported;
    ThreadCommunicator::SetInternalExceptionReporter([&](const std::string& text) { reported.push_back(text); });
    a.onMessage = [](int kind, const MessagePtr&) {
        if (kind == 1)
            throw std::runtime_error("handler failed");
    };
    a.Post(MakeMessage(1));
    a.Post(MakeMessage(2));
    const bool delivered = PumpUntil([&] { return log_.size() == 2; });
    ThreadCommunicator::SetInternalExceptionReporter(nullptr);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(reported, (std::vector<std::string>{"handler failed"}));
}

// A handler that unregisters and deletes its own communicator must not stop delivery; the
// sentinel's message arriving proves the loop went on.
TEST_F(ThreadCommunicatorTest, HandlerMayDeleteItsOwnCommunicator) {
    auto* self = new Recorder("self", log_);
    ThreadCommunicator::Register(self);
    self->onMessage = [self](int, const MessagePtr&) {
        ThreadCommunicator::Unregister(self);
        delete self;
    };
    self->Post(MakeMessage(1));
    self->Post(MakeMessage(2)); // released with the communicator, never delivered
    Recorder sentinel("sentinel", log_);
    Registered r(&sentinel);
    sentinel.Post(MakeMessage(3));
    ASSERT_TRUE(PumpUntil([&] { return log_.size() == 2; }));
    EXPECT_EQ(log_, (std::vector<std::string>{"self:1", "sentinel:3"}));
}

// ShutdownAll logs the count, then deletes each communicator still registered, logging one warning
// line for each. A second call finds none and logs zero, and the sink's lines are compared in
// order.
TEST_F(ThreadCommunicatorTest, ShutdownAllDeletesWhatIsLeftAndLogsIt) {
    struct Counted : ThreadCommunicator {
        explicit Counted(int& deleted) : deleted(deleted) {}
        ~Counted() override { ++deleted; }
        void HandleMessage(MessagePtr) override {}
        int& deleted;
    };
    std::vector<std::string> lines;
    std::mutex lock;
    Kestrix::ErrStream::SetSink([&](const std::string& l) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(l);
    });
    int deleted = 0;
    ThreadCommunicator::Register(new Counted(deleted));
    ThreadCommunicator::Register(new Counted(deleted));
    ThreadCommunicator::ShutdownAll();
    ThreadCommunicator::ShutdownAll();
    Kestrix::ErrStream::SetSink(nullptr);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Number of thread communicators: 2", "BUG !!! Thread communicator was not deregistrated",
                         "BUG !!! Thread communicator was not deregistrated", "Number of thread communicators: 0"}));
}
