/*
 * Tests BackgroundScript against a fake engine folder: starting a named script, receiving its
 * output lines through on_line, a close through on_close, stopping, rerunning, destruction while
 * running, and refusing to start. Both callbacks are set before Start. PumpUntil is wrapped in
 * ASSERT_TRUE, so a condition that never holds fails the test. root.Lines(prefix) returns what the
 * fake engine recorded under that prefix, such as the script variables and the START command line.
 */
#include "engine/backgroundscript.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"

using Corvane::BackgroundScript;
using Corvane::Testing::FakeEngineRoot;
using Corvane::Testing::PumpUntil;

namespace {

using Strings = std::vector<std::string>;

// Records the callbacks in order; "close" stands for on_close.
struct Recorder {
    explicit Recorder(BackgroundScript& script) {
        script.SetOnLine([this](const std::string& line) { events.push_back(line); });
        script.SetOnClose([this] { events.push_back("close"); });
    }
    // Counting "close" entries lets the rerun test wait for the second close with Closed(2).
    bool Closed(std::size_t count = 1) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), "close")) >= count;
    }
    Strings events;
};

} // namespace

TEST(BackgroundScriptTest, LinesArriveInOrderThenTheClose) {
    FakeEngineRoot root;
    BackgroundScript script(root.Path());
    Recorder r(script);
    ASSERT_TRUE(script.Start("corvane::lines", "one|two|three"));
    ASSERT_TRUE(PumpUntil([&] { return r.Closed(); }));
    EXPECT_EQ(r.events, (Strings{"one", "two", "three", "close"}));
    // The script name and parameters reach the engine as SCRIPT_ variables, and exactly one START
    // line carries "-i" plus the root path.
    EXPECT_EQ(root.Lines("SCRIPT_"), (Strings{"SCRIPT_FILENAME=corvane::lines", "SCRIPT_PARAMETERS=one|two|three"}));
    EXPECT_EQ(root.Lines("START "), (Strings{"START -i" + root.Path()}));
}

// The "partial" script's output ends without a newline. Only complete lines are delivered, and the
// close still follows them.
TEST(BackgroundScriptTest, UnfinishedLastLineIsNotDelivered) {
    FakeEngineRoot root;
    BackgroundScript script(root.Path());
    Recorder r(script);
    ASSERT_TRUE(script.Start("corvane::partial", ""));
    ASSERT_TRUE(PumpUntil([&] { return r.Closed(); }));
    EXPECT_EQ(r.events, (Strings{"first", "second", "close"}));
}

TEST(BackgroundScriptTest, OwnerMaySendFurtherLines) {
    FakeEngineRoot root;
    BackgroundScript script(root.Path());
    Recorder r(script);
    ASSERT_TRUE(script.Start("corvane::echo", ""));
    // GetProcess exposes the running process, so the owner can write to it while the script runs.
    // The echo script returns the line it receives.
    ASSERT_TRUE(script.GetProcess()->SendLine("hello"));
    ASSERT_TRUE(PumpUntil([&] { return r.events == Strings{"hello"}; }));
    script.Stop();
    ASSERT_TRUE(PumpUntil([&] { return r.Closed(); }));
    EXPECT_EQ(r.events, (Strings{"hello", "close"}));
}

TEST(BackgroundScriptTest, RerunAfterCloseStartsAFreshEngine) {
    FakeEngineRoot root;
    BackgroundScript script(root.Path());
    Recorder r(script);
    ASSERT_TRUE(script.Start("corvane::pid", ""));
    ASSERT_TRUE(PumpUntil([&] { return r.Closed(1); }));
    ASSERT_TRUE(script.Start("corvane::pid", ""));
    ASSERT_TRUE(PumpUntil([&] { return r.Closed(2); }));
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[1], "close");
    EXPECT_EQ(r.events[3], "close");
    // The pid script prints an identifier, so different first lines show that the second Start ran
    // a new engine. A second START line confirms this.
    EXPECT_NE(r.events[0], r.events[2]);
    EXPECT_EQ(root.Lines("START "), (Strings{"START -i" + root.Path(), "START -i" + root.Path()}));
}

TEST(BackgroundScriptTest, StopEndsAHangingScriptWithAClose) {
    FakeEngineRoot root;
    BackgroundScript script(root.Path());
    Recorder r(script);
    ASSERT_TRUE(script.Start("corvane::hang", ""));
    script.Stop();
    ASSERT_TRUE(PumpUntil([&] { return r.Closed(); }));
    // Stopping before any output arrives still delivers exactly one close and no lines.
    EXPECT_EQ(r.events, (Strings{"close"}));
}

TEST(BackgroundScriptTest, DestroyingARunningScriptStopsItAndNothingFiresAfterwards) {
    FakeEngineRoot root;
    Strings events;
    {
        BackgroundScript script(root.Path());
        script.SetOnLine([&](const std::string& line) { events.push_back(line); });
        script.SetOnClose([&] { events.push_back("close"); });
        ASSERT_TRUE(script.Start("corvane::hang", ""));
    }
    // A communicator registered now is delivered after anything the script could still have queued.
    struct Sentinel : Corvane::ThreadCommunicator {
        void HandleMessage(MessagePtr) override { seen = true; }
        bool seen = false;
    } sentinel;
    Corvane::ThreadCommunicator::Register(&sentinel);
    sentinel.Post(std::make_shared<Corvane::ThreadCommunicator::Message>());
    const bool flushed = PumpUntil([&] { return sentinel.seen; });
    Corvane::ThreadCommunicator::Unregister(&sentinel);
    ASSERT_TRUE(flushed);
    // No line and no close may reach the destroyed script's callbacks, and no child process may be
    // left running.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Corvane::Testing::CountChildren(), 0);
}

TEST(BackgroundScriptTest, StartRefusesWithoutCallbacksOrEngine) {
    FakeEngineRoot root;
    {
        Corvane::Testing::LogCapture log;
        BackgroundScript script(root.Path());
        script.SetOnLine([](const std::string&) {});
        EXPECT_FALSE(script.Start("corvane::lines", "x"));
        // A missing callback makes Start return false, log a BUG line naming it and create no
        // process.
        EXPECT_EQ(log.Lines(), (Strings{"BUG: on_close has not been set"}));
        EXPECT_EQ(script.GetProcess(), nullptr);
    }
    {
        Corvane::Testing::LogCapture log;
        BackgroundScript script(root.Path());
        script.SetOnClose([] {});
        EXPECT_FALSE(script.Start("corvane::lines", "x"));
        EXPECT_EQ(log.Lines(), (Strings{"BUG: on_line has not been set"}));
    }
    // Neither refused Start launched the engine.
    EXPECT_TRUE(root.Lines("START ").empty());

    Corvane::Testing::TempDir noEngine;
    BackgroundScript script(noEngine.Path());
    Recorder r(script);
    // A folder without an engine makes Start fail even when both callbacks are set.
    EXPECT_FALSE(script.Start("corvane::lines", "x"));
}
