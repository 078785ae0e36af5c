/*
 * Tests for SiteOperationRunner, which runs a job on a worker thread while SiteOperation carries
 * the job's progress reports, overwrite questions and close message to handlers on the thread that
 * pumps messages. The fixture installs recording handlers and then calls Run, which starts the
 * runner and pumps this thread with PumpUntil until the close handler has fired. Each handler
 * appends a line to seen_ and checks that it runs on the fixture's thread. The tests cover report
 * order, answers going back to the worker, unset handlers, a runner that is never started, a job
 * that throws, and how long SiteJobGuard reports a job as running.
 */
#include "engine/siteoperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/engine_test_util.h"

namespace Corvane {
namespace {

using Testing::PumpUntil;

class SiteOperationRunnerTest : public ::testing::Test {
protected:
    // Runs the job to its close message and destroys the runner.
    void Run(const SiteOperationRunner::Job& job) {
        // The runner lives only for this scope, so its destructor runs after the close message has
        // been handled.
        SiteOperationRunner runner(operation_, job);
        EXPECT_TRUE(runner.Start());
        EXPECT_TRUE(PumpUntil([this] { return closed_; })) << "no close message";
    }

    // Handlers that record what reaches the user-interface thread and on which thread.
    void RecordEverything(const std::function<bool(int)>& progressAnswer,
                          const std::function<SiteOperation::OverwriteAnswer(int)>& overwriteAnswer) {
        operation_.SetOnProgressUpdate([this, progressAnswer](const std::string& name, int percent) {
            seen_.push_back("progress " + name + " " + std::to_string(percent));
            // This latches false for good once any handler runs off the fixture's thread, so one
            // stray call fails the check at the end.
            onUiThread_ = onUiThread_ && std::this_thread::get_id() == uiThread_;
            // The counter gives the answer function a zero-based call index: the first report gets
            // 0, the third gets 2.
            return progressAnswer(progressCalls_++);
        });
        operation_.SetOnOverwrite([this, overwriteAnswer](const std::string& name, bool several) {
            seen_.push_back("overwrite " + name + (several ? " several" : " single"));
            onUiThread_ = onUiThread_ && std::this_thread::get_id() == uiThread_;
            return overwriteAnswer(overwriteCalls_++);
        });
        operation_.SetOnClose([this](int code, const std::string& text) {
            seen_.push_back("close " + std::to_string(code) + " " + text);
            onUiThread_ = onUiThread_ && std::this_thread::get_id() == uiThread_;
            closed_ = true;
        });
    }

    SiteOperation operation_;
    std::vector<std::string> seen_;
    int progressCalls_ = 0;
    int overwriteCalls_ = 0;
    bool closed_ = false;
    bool onUiThread_ = true;
    // This is captured when the fixture is built, on the test thread that later pumps messages.
    const std::thread::id uiThread_ = std::this_thread::get_id();
};

TEST_F(SiteOperationRunnerTest, ReportsReachTheUserInterfaceThreadInOrder) {
    RecordEverything([](int) { return true; }, [](int) { return SiteOperation::OverwriteAnswer::Skip; });
    std::vector<std::string> workerSaw;
    Run([&] {
        for (int i = 0; i < 10; ++i) {
            // Each report is answered before the next one is made.
            const std::string before = std::to_string(seen_.size());
            workerSaw.push_back(before);
            (void)operation_.ReportProgress("item" + std::to_string(i), i * 10);
        }
        (void)operation_.AskOverwrite("page.html", true);
        (void)operation_.ReportProgress("last", 100);
        operation_.ReportClose(11, "done");
    });

    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("progress item" + std::to_string(i) + " " + std::to_string(i * 10));
    expected.push_back("overwrite page.html several");
    expected.push_back("progress last 100");
    expected.push_back("close 11 done");
    EXPECT_EQ(seen_, expected);
    EXPECT_TRUE(onUiThread_);
    // workerSaw[i] equals i only if report i found exactly i entries in seen_, which proves each
    // earlier report was handled before the worker went on.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(workerSaw[i], std::to_string(i)) << "report " << i << " not awaited";
}

TEST_F(SiteOperationRunnerTest, AnswersReachTheWorker) {
    const std::vector<SiteOperation::OverwriteAnswer> overwriteAnswers = {SiteOperation::OverwriteAnswer::Stop,
                                                                          SiteOperation::OverwriteAnswer::Skip,
                                                                          SiteOperation::OverwriteAnswer::Replace};
    // Only the third progress call (index 2) answers false, so the expected worker results are
    // true, true, false, true.
    RecordEverything([](int call) { return call != 2; }, [&](int call) { return overwriteAnswers[call]; });
    std::vector<bool> progressResults;
    std::vector<SiteOperation::OverwriteAnswer> overwriteResults;
    Run([&] {
        for (int i = 0; i < 4; ++i)
            progressResults.push_back(operation_.ReportProgress("p", i));
        overwriteResults.push_back(operation_.AskOverwrite("a", true));
        overwriteResults.push_back(operation_.AskOverwrite("b", false));
        overwriteResults.push_back(operation_.AskOverwrite("c", true));
        operation_.ReportClose(12, "");
    });
    EXPECT_EQ(progressResults, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(overwriteResults, overwriteAnswers);
    // Entries 0 to 3 are the four progress reports, so the overwrite questions start at index 4.
    EXPECT_EQ(seen_[4], "overwrite a several");
    EXPECT_EQ(seen_[5], "overwrite b single");
}

TEST_F(SiteOperationRunnerTest, UnsetHandlersStopTheJobAndReplaceNothing) {
    Testing::LogCapture log;
    bool progress = true;
    auto overwrite = SiteOperation::OverwriteAnswer::Replace;
    {
        SiteOperationRunner runner(operation_, [&] {
            progress = operation_.ReportProgress("p", 1);
            overwrite = operation_.AskOverwrite("user.html", false);
            operation_.ReportClose(11, "");
        });
        runner.Start();
        // No close handler is set, so closed_ never changes; the test waits for the logged bug
        // line instead.
        ASSERT_TRUE(PumpUntil([&] { return log.Contains("BUG: On Close has not been set"); }));
    }
    // progress and overwrite are written by the worker and read here only after the runner's scope
    // has ended.
    EXPECT_FALSE(progress);
    EXPECT_EQ(overwrite, SiteOperation::OverwriteAnswer::Stop);
    EXPECT_TRUE(log.Contains("BUG: On Progress update has not been set"));
    EXPECT_TRUE(log.Contains("BUG: On Overwrite has not been set"));
}

TEST_F(SiteOperationRunnerTest, RunnerNeverStartedRunsNothing) {
    RecordEverything([](int) { return true; }, [](int) { return SiteOperation::OverwriteAnswer::Replace; });
    std::atomic<bool> ran{false};
    {
        SiteOperationRunner runner(operation_, [&] {
            ran = true;
            operation_.ReportClose(11, "");
        });
    }
    // Any message still queued is delivered here, so a close sent by a job that ran would show up
    // in seen_.
    ThreadCommunicator::DeliverAll();
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(seen_.empty());
}

TEST_F(SiteOperationRunnerTest, JobEndingWithoutCloseIsClosedForIt) {
    RecordEverything([](int) { return true; }, [](int) { return SiteOperation::OverwriteAnswer::Replace; });
    // The runner closes the job itself, with code JobFailed and the exception's what() text.
    Run([] { throw std::runtime_error("disk gone"); });
    EXPECT_EQ(seen_,
              (std::vector<std::string>{"close " + std::to_string(SiteOperationRunner::JobFailed) + " disk gone"}));
}

TEST_F(SiteOperationRunnerTest, JobGuardCoversTheWholeRun) {
    int endedCalls = 0;
    // The token is used later to remove the handler, because the handler captures the local
    // endedCalls by reference.
    const int token = SiteJobGuard::AddEndedHandler([&] { ++endedCalls; });
    std::vector<bool> runningDuringReports;
    RecordEverything(
        [&](int) {
            runningDuringReports.push_back(SiteJobGuard::IsRunning());
            return true;
        },
        [](int) { return SiteOperation::OverwriteAnswer::Replace; });
    EXPECT_FALSE(SiteJobGuard::IsRunning());
    {
        SiteOperationRunner runner(operation_, [&] {
            (void)operation_.ReportProgress("a", 50);
            operation_.ReportClose(11, "");
        });
        runner.Start();
        ASSERT_TRUE(PumpUntil([&] { return closed_; }));
        // The close message can arrive while the job is still running, so the guard is expected to
        // stay set until the runner is destroyed.
        EXPECT_TRUE(SiteJobGuard::IsRunning()) << "the worker may still be on its way out";
        EXPECT_EQ(endedCalls, 0);
    }
    // The handler is removed before endedCalls goes out of scope, so later tests cannot call into
    // it.
    SiteJobGuard::RemoveEndedHandler(token);
    EXPECT_FALSE(SiteJobGuard::IsRunning());
    EXPECT_EQ(endedCalls, 1);
    EXPECT_EQ(runningDuringReports, std::vector<bool>{true});
}

} // namespace
} // namespace Corvane
