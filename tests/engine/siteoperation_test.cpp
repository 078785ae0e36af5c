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
        SiteOperationRunner runner(operation_, job);
        EXPECT_TRUE(runner.Start());
        EXPECT_TRUE(PumpUntil([this] { return closed_; })) << "no close message";
    }

    // Handlers that record what reaches the user-interface thread and on which thread.
    void RecordEverything(std::function<bool(int)> progressAnswer, std::function<int(int)> overwriteAnswer) {
        operation_.OnProgressUpdate = [this, progressAnswer](const std::string& name, int percent) {
            seen_.push_back("progress " + name + " " + std::to_string(percent));
            onUiThread_ = onUiThread_ && std::this_thread::get_id() == uiThread_;
            return progressAnswer(progressCalls_++);
        };
        operation_.OnOverwrite = [this, overwriteAnswer](const std::string& name, bool several) {
            seen_.push_back("overwrite " + name + (several ? " several" : " single"));
            onUiThread_ = onUiThread_ && std::this_thread::get_id() == uiThread_;
            return overwriteAnswer(overwriteCalls_++);
        };
        operation_.OnClose = [this](int code, const std::string& text) {
            seen_.push_back("close " + std::to_string(code) + " " + text);
            onUiThread_ = onUiThread_ && std::this_thread::get_id() == uiThread_;
            closed_ = true;
        };
    }

    SiteOperation operation_;
    std::vector<std::string> seen_;
    int progressCalls_ = 0;
    int overwriteCalls_ = 0;
    bool closed_ = false;
    bool onUiThread_ = true;
    const std::thread::id uiThread_ = std::this_thread::get_id();
};

TEST_F(SiteOperationRunnerTest, ReportsReachTheUserInterfaceThreadInOrder) {
    RecordEverything([](int) { return true; }, [](int) { return SiteOperation::Skip; });
    std::vector<std::string> workerSaw;
    Run([&] {
        for (int i = 0; i < 10; ++i) {
            // Each report is answered before the next one is made.
            const std::string before = std::to_string(seen_.size());
            workerSaw.push_back(before);
            operation_.OnProgressUpdate("item" + std::to_string(i), i * 10);
        }
        operation_.OnOverwrite("page.html", true);
        operation_.OnProgressUpdate("last", 100);
        operation_.OnClose(11, "done");
    });

    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("progress item" + std::to_string(i) + " " + std::to_string(i * 10));
    expected.push_back("overwrite page.html several");
    expected.push_back("progress last 100");
    expected.push_back("close 11 done");
    EXPECT_EQ(seen_, expected);
    EXPECT_TRUE(onUiThread_);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(workerSaw[i], std::to_string(i)) << "report " << i << " not awaited";
}

TEST_F(SiteOperationRunnerTest, AnswersReachTheWorker) {
    const std::vector<int> overwriteAnswers = {SiteOperation::Stop, SiteOperation::Skip, SiteOperation::Replace};
    RecordEverything([](int call) { return call != 2; }, [&](int call) { return overwriteAnswers[call]; });
    std::vector<bool> progressResults;
    std::vector<int> overwriteResults;
    Run([&] {
        for (int i = 0; i < 4; ++i)
            progressResults.push_back(operation_.OnProgressUpdate("p", i));
        overwriteResults.push_back(operation_.OnOverwrite("a", true));
        overwriteResults.push_back(operation_.OnOverwrite("b", false));
        overwriteResults.push_back(operation_.OnOverwrite("c", true));
        operation_.OnClose(12, "");
    });
    EXPECT_EQ(progressResults, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(overwriteResults, overwriteAnswers);
    EXPECT_EQ(seen_[4], "overwrite a several");
    EXPECT_EQ(seen_[5], "overwrite b single");
}

TEST_F(SiteOperationRunnerTest, UnsetHandlersStopTheJobAndReplaceNothing) {
    Testing::LogCapture log;
    bool progress = true;
    int overwrite = -1;
    {
        SiteOperationRunner runner(operation_, [&] {
            progress = operation_.OnProgressUpdate("p", 1);
            overwrite = operation_.OnOverwrite("user.html", false);
            operation_.OnClose(11, "");
        });
        runner.Start();
        ASSERT_TRUE(PumpUntil([&] { return log.Contains("BUG: On Close has not been set"); }));
    }
    EXPECT_FALSE(progress);
    EXPECT_EQ(overwrite, SiteOperation::Stop);
    EXPECT_TRUE(log.Contains("BUG: On Progress update has not been set"));
    EXPECT_TRUE(log.Contains("BUG: On Overwrite has not been set"));
}

TEST_F(SiteOperationRunnerTest, RunnerNeverStartedRunsNothing) {
    RecordEverything([](int) { return true; }, [](int) { return 0; });
    std::atomic<bool> ran{false};
    {
        SiteOperationRunner runner(operation_, [&] {
            ran = true;
            operation_.OnClose(11, "");
        });
    }
    ThreadCommunicator::DeliverAll();
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(seen_.empty());
}

TEST_F(SiteOperationRunnerTest, JobEndingWithoutCloseIsClosedForIt) {
    RecordEverything([](int) { return true; }, [](int) { return 0; });
    Run([] { throw std::runtime_error("disk gone"); });
    EXPECT_EQ(seen_,
              (std::vector<std::string>{"close " + std::to_string(SiteOperationRunner::JobFailed) + " disk gone"}));
}

TEST_F(SiteOperationRunnerTest, JobGuardCoversTheWholeRun) {
    int endedCalls = 0;
    const int token = SiteJobGuard::AddEndedHandler([&] { ++endedCalls; });
    std::vector<bool> runningDuringReports;
    RecordEverything(
        [&](int) {
            runningDuringReports.push_back(SiteJobGuard::IsRunning());
            return true;
        },
        [](int) { return 0; });
    EXPECT_FALSE(SiteJobGuard::IsRunning());
    {
        SiteOperationRunner runner(operation_, [&] {
            operation_.OnProgressUpdate("a", 50);
            operation_.OnClose(11, "");
        });
        runner.Start();
        ASSERT_TRUE(PumpUntil([&] { return closed_; }));
        EXPECT_TRUE(SiteJobGuard::IsRunning()) << "the worker may still be on its way out";
        EXPECT_EQ(endedCalls, 0);
    }
    SiteJobGuard::RemoveEndedHandler(token);
    EXPECT_FALSE(SiteJobGuard::IsRunning());
    EXPECT_EQ(endedCalls, 1);
    EXPECT_EQ(runningDuringReports, std::vector<bool>{true});
}

} // namespace
} // namespace Corvane
