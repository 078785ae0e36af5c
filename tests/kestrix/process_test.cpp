#include "kestrix/process.h"

#include <gtest/gtest.h>

#include <barrier>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Kestrix::NoDeadline;
using Kestrix::PastDeadline;
using Kestrix::PipeSet;
using Kestrix::PipeWaiter;
using Kestrix::Process;
using Kestrix::ProcessClock;

namespace {

ProcessClock::time_point Within(int seconds) {
    return ProcessClock::now() + std::chrono::seconds(seconds);
}

// A child joined to two pipes the way the engine link joins its engine.
struct Child {
    PipeSet input;
    PipeSet output;
    Process process;

    bool Start(const std::string& executable, const std::vector<std::string>& arguments) {
        process.RedirectInput(input.ReadEnd());
        process.RedirectOutput(output.WriteEnd(), true);
        bool ok = process.Start(executable, arguments, {}, false, Process::ErrorsDiscarded);
        input.CloseRead();
        output.CloseWrite();
        return ok;
    }

    // Everything the child writes until end of output; false when the deadline came first.
    bool ReadAll(std::string& out, ProcessClock::time_point deadline) {
        char buffer[256];
        for (;;) {
            PipeWaiter waiter;
            waiter.Add(output);
            if (waiter.Wait(deadline) != 0)
                return false;
            std::ptrdiff_t n = output.Read(buffer, sizeof buffer);
            if (n == 0)
                return true;
            if (n > 0)
                out.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

} // namespace

TEST(ProcessTest, ChildReadsInputAndEndsOutputWhenItEnds) {
    Child child;
    ASSERT_TRUE(child.Start("/bin/cat", {}));
    ASSERT_TRUE(child.input.Write("ping\n", 5));
    child.input.CloseWrite();
    std::string out;
    ASSERT_TRUE(child.ReadAll(out, Within(20)));
    EXPECT_EQ(out, "ping\n");
    ASSERT_TRUE(child.process.TimedWaitFinish(Within(20)));
    EXPECT_TRUE(WIFEXITED(child.process.ExitStatus()));
    EXPECT_EQ(WEXITSTATUS(child.process.ExitStatus()), 0);
}

TEST(ProcessTest, MissingExecutableStartsNothing) {
    Child child;
    EXPECT_FALSE(child.Start("/nonexistent/corvane-engine", {"-i/x"}));
    EXPECT_EQ(child.process.Pid(), -1);
    EXPECT_TRUE(child.process.TimedWaitFinish(PastDeadline));
    // The link keeps no child end, so the reader sees end of output at once.
    std::string out;
    EXPECT_TRUE(child.ReadAll(out, Within(20)));
    EXPECT_TRUE(out.empty());
}

TEST(ProcessTest, KillEndsAHangingChildAndLaterKillsDoNothing) {
    Child child;
    ASSERT_TRUE(child.Start("/bin/cat", {})); // waits for input that never comes
    EXPECT_FALSE(child.process.TimedWaitFinish(PastDeadline));
    child.process.Kill();
    ASSERT_TRUE(child.process.TimedWaitFinish(Within(20)));
    EXPECT_TRUE(WIFSIGNALED(child.process.ExitStatus()));
    EXPECT_EQ(WTERMSIG(child.process.ExitStatus()), SIGKILL);
    // Reaped: the id may belong to someone else by now and must not be signalled.
    child.process.Kill();
    EXPECT_TRUE(child.process.TimedWaitFinish(PastDeadline));
}

TEST(ProcessTest, WaitWithoutLimitReturnsWhenAnotherThreadKills) {
    Child child;
    ASSERT_TRUE(child.Start("/bin/cat", {}));
    std::atomic<bool> ended{false};
    std::thread waiter([&] { ended = child.process.TimedWaitFinish(NoDeadline); });
    child.process.Kill();
    // Bounded by the test's own deadline through the join below only if the wait is correct; a
    // second kill after the deadline keeps a faulty wait from hanging the run.
    if (!child.process.TimedWaitFinish(Within(20)))
        child.process.Kill();
    waiter.join();
    EXPECT_TRUE(ended);
}

TEST(ProcessTest, DeadlineWaitReturnsFalseWhileChildRuns) {
    Child child;
    ASSERT_TRUE(child.Start("/bin/cat", {}));
    EXPECT_FALSE(child.process.TimedWaitFinish(ProcessClock::now() + std::chrono::milliseconds(20)));
    child.input.CloseWrite();
    EXPECT_TRUE(child.process.TimedWaitFinish(Within(20)));
}

TEST(ProcessTest, DestructorReapsARunningChild) {
    pid_t pid;
    {
        Child child;
        ASSERT_TRUE(child.Start("/bin/cat", {}));
        pid = child.process.Pid();
    }
    // Reaped already: no child of that id is left to wait for.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ProcessTest, ChildGetsOnlyItsStandardChannels) {
    // A descriptor opened elsewhere without close-on-exec must still not reach the child.
    int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int stray = ::dup2(opened, 100);
    ::close(opened);
    ASSERT_EQ(stray, 100);
    Child child;
    // The shell lists its own descriptors; the listing itself holds one more open (3).
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do echo ${f##*/}; done"}));
    std::string out;
    ASSERT_TRUE(child.ReadAll(out, Within(20)));
    ::close(stray);
    std::istringstream lines(out);
    std::vector<int> fds;
    for (std::string l; std::getline(lines, l);)
        fds.push_back(std::stoi(l));
    for (int fd : fds)
        EXPECT_LE(fd, 3) << "descriptor " << fd << " leaked into the child";
    EXPECT_GE(fds.size(), 3u);
    EXPECT_TRUE(child.process.TimedWaitFinish(Within(20)));
}

TEST(ProcessTest, ChildStartsWithDefaultBrokenPipeHandling) {
    Kestrix::IgnoreBrokenPipeSignal();
    Child child;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", "grep SigIgn /proc/self/status"}));
    std::string out;
    ASSERT_TRUE(child.ReadAll(out, Within(20)));
    ASSERT_EQ(out.rfind("SigIgn:", 0), 0u) << out;
    const unsigned long long ignored = std::stoull(out.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ProcessTest, WriteToEndedReaderFailsInsteadOfEndingTheProgram) {
    Kestrix::IgnoreBrokenPipeSignal();
    PipeSet pipe;
    pipe.CloseRead();
    EXPECT_FALSE(pipe.Write("x\n", 2));
}

TEST(ProcessTest, WaiterReportsReadableAndEndedPipesAndDeadlines) {
    PipeSet quiet, ready;
    PipeWaiter waiter;
    waiter.Add(quiet);
    waiter.Add(ready);
    EXPECT_EQ(waiter.Wait(ProcessClock::now() + std::chrono::milliseconds(10)), -1);
    ASSERT_TRUE(ready.Write("a", 1));
    EXPECT_EQ(waiter.Wait(Within(20)), 1);
    quiet.CloseWrite();
    EXPECT_EQ(waiter.Wait(Within(20)), 0);
}

TEST(ProcessTest, ChildrenStartedAtOnceEachSeeTheirOwnEndOfOutput) {
    // Were a child to inherit the other's output pipe, that reader would wait for ever.
    constexpr int Rounds = 40;
    for (int round = 0; round < Rounds; ++round) {
        std::barrier sync(2);
        bool ok[2] = {false, false};
        auto run = [&](int i) {
            Child child;
            sync.arrive_and_wait();
            if (child.Start("/bin/cat", {})) {
                // The other child keeps running until this one has seen its end.
                child.input.CloseWrite();
                std::string out;
                ok[i] = child.ReadAll(out, Within(20));
            }
            sync.arrive_and_wait();
        };
        std::thread a(run, 0), b(run, 1);
        a.join();
        b.join();
        ASSERT_TRUE(ok[0] && ok[1]) << "round " << round;
    }
}
