/*
 * Tests the scheduler's queue and worker through a RecordingHost, which logs each call made to the
 * engine host and can hold the worker inside one. A fake engine root supplies per-file rules to
 * pass, wait at a gate, hang or reply with messages. The scheduler's callbacks append short
 * strings to events_, and tests wait on them through PumpUntil. A Sentinel communicator registered
 * after the scheduler confirms that earlier messages were delivered. The cases cover how pushed
 * requests merge and are ordered, what errors, Clear and RemoveFile do to running and waiting
 * items, how resync snapshots are written and replaced, how the scheduler ends, how its messages
 * are decoded, and how items are built from a loaded site.
 */
#include "engine/scheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <unistd.h>

#include "engine/fileurl.h"
#include "engine_test_util.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"

using namespace Corvane;
using Corvane::Testing::FakeEngineRoot;
using Corvane::Testing::Gate;
using Corvane::Testing::Generous;
using Corvane::Testing::PumpUntil;
using Corvane::Testing::TempDir;

namespace {

using Strings = std::vector<std::string>;

// Every item uses the same template and a script path of the form "currentsite::/<name>"; only the
// id, name and publish type differ.
Solovane::FileSettings Settings(const std::string& name, int id, Solovane::PublishType publishType) {
    Solovane::FileSettings f;
    f.fileId = id;
    f.fileName = name;
    f.scriptPath = "currentsite::/" + name;
    f.templatePath = "currentsitebase::template.tpl";
    f.publishType = publishType;
    return f;
}

// The second constructor argument marks the item as a page; Picture passes false together with the
// PublishOther type.
TodoPtr Page(int id, const std::string& name, int priority = TodoPriority::WholeSite) {
    return std::make_shared<TodoFile>(id, true, Settings(name, id, Solovane::PublishType::PublishPage), priority);
}

TodoPtr Picture(int id, const std::string& name) {
    return std::make_shared<TodoFile>(id, false, Settings(name, id, Solovane::PublishType::PublishOther),
                                      TodoPriority::WholeSite);
}

// The data is written into the item's stream and rewound to offset 0 so it is read from the start;
// the tests later find it in "project.cvp.pub" beside the given project path.
std::shared_ptr<TodoResync> Resync(const std::string& siteFolder, const std::string& siteName,
                                   const std::string& data) {
    Solovane::ProjectSettings p;
    p.baseFolder = siteFolder;
    p.siteName = siteName;
    p.indexPageName = "index.html";
    p.encodeUtf8 = true;
    auto item = std::make_shared<TodoResync>(p, siteFolder + "/project.cvp");
    item->projectData.Write(data);
    item->projectData.SetOffset(0);
    return item;
}

// Gives the short form compared by the queue tests, e.g. "file 2 p60" for file 2 at priority 60;
// any type other than file or resync shows as "terminate".
std::string Describe(const TodoPtr& item) {
    switch (item->GetType()) {
    case Todo::FileRender:
        return "file " + std::to_string(static_cast<const TodoFile&>(*item).fileId) + " p" +
               std::to_string(item->priority);
    case Todo::Resync:
        return "resync " + static_cast<const TodoResync&>(*item).settings.siteName;
    default:
        return "terminate";
    }
}

// Holds a thread at a point until released; the hold ends by itself after the deadline.
class Hold {
public:
    // Entered is signalled before waiting, so WaitEntered on another thread returns as soon as the
    // held thread arrives.
    void Enter() {
        std::unique_lock<std::mutex> lock(m_);
        entered_ = true;
        cv_.notify_all();
        // The deadline lets a held thread go on even if a test never calls Release, so a failing
        // test cannot hang the suite.
        cv_.wait_for(lock, Generous, [this] { return released_; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(m_);
        // Returns false if no thread arrived within the deadline.
        return cv_.wait_for(lock, Generous, [this] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
};

// The engine host with a record of what the queue asked of it and places to hold its worker.
class RecordingHost : public Solovane {
public:
    using Solovane::Solovane;
    void SetProjectSettings(const ProjectSettings& settings) override {
        // The call is recorded before any hold, so a test sees it in Calls while the worker is
        // still held; the base call only follows the release.
        Record("project " + settings.siteName);
        if (holdProject)
            holdProject->Enter();
        Solovane::SetProjectSettings(settings);
    }
    void PublishFile(const FileSettings& settings) override {
        Record("publish " + settings.fileName);
        if (holdPublish)
            holdPublish->Enter();
        Solovane::PublishFile(settings);
    }
    void StartForProject() override {
        Record("start");
        Solovane::StartForProject();
    }
    void Stop() override {
        // Counted atomically because Stop may come from threads other than the test thread, such
        // as Clear running on a helper thread.
        ++stops;
        Solovane::Stop();
    }
    Strings Calls() {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }

    Hold* holdProject = nullptr;
    Hold* holdPublish = nullptr;
    std::atomic<int> stops{0};

private:
    // Guarded by lock_ because calls arrive from the scheduler's side while the test thread reads
    // Calls.
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(call);
    }
    std::mutex lock_;
    Strings calls_;
};

// A communicator registered after the scheduler's: once its message is through, everything the
// scheduler had posted before has been delivered.
class Sentinel : public ThreadCommunicator {
public:
    Sentinel() { Register(this); }
    ~Sentinel() override { Unregister(this); }
    void HandleMessage(MessagePtr) override { ++seen; }
    // Delivers everything posted so far.
    bool Flush() {
        // The target is taken before posting, so the count that ends the wait is this message and
        // not an earlier one.
        const int target = seen + 1;
        Post(std::make_shared<Message>());
        return PumpUntil([&] { return seen >= target; });
    }
    int seen = 0;
};

class SchedulerTest : public ::testing::Test {
protected:
    // The rules go to the fake engine root; the plain fixture starts with none, and a test may set
    // them later with SetRules.
    explicit SchedulerTest(const std::string& rules = std::string()) : root_(rules) {}

    // Callbacks are set before anything is queued, and status values are written as integers, e.g.
    // "status 1 2".
    void Start() {
        scheduler_ = std::make_unique<Scheduler>(*host_);
        scheduler_->SetOnFileStatus([this](long id, PublishStatus::Type status) {
            events_.push_back("status " + std::to_string(id) + " " + std::to_string(status));
        });
        scheduler_->SetOnSchedulerStatus([this](SchedulerItemType type, long id) {
            events_.push_back(type == SchedulerItemType::Idle ? "idle" : "working " + std::to_string(id));
        });
        scheduler_->SetOnFileError(
            [this](const Solovane::VanescriptError& e) { events_.push_back("error " + e.message); });
        // Created after the scheduler, so its messages are delivered after the scheduler's.
        sentinel_ = std::make_unique<Sentinel>();
        // The worker's first act: it finds the queue empty.
        ASSERT_TRUE(PumpUntil([&] { return events_ == Strings{"idle"}; }));
        events_.clear();
    }

    // The scheduler is destroyed on a helper thread so a hung worker cannot block the test. Each
    // time the deadline passes, a failure is added and the host is stopped, until destruction
    // finishes. The sentinel is reset last.
    void TearDown() override {
        if (scheduler_) {
            auto done = std::async(std::launch::async, [&] { scheduler_.reset(); });
            while (done.wait_for(Generous) != std::future_status::ready) {
                ADD_FAILURE() << "the scheduler did not end";
                host_->Stop();
            }
        }
        sentinel_.reset();
    }

    bool WaitFor(const std::string& event) {
        return PumpUntil([&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    // Runs a call that may block on the worker; on the deadline the engine is stopped until the call
    // returns, and the test fails.
    void Bounded(const char* what, const std::function<void()>& call) {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(Generous) == std::future_status::ready)
            return;
        ADD_FAILURE() << what << " did not return";
        // Stop is repeated every 100 ms because an engine may start after an earlier stop; the
        // call must return before the test goes on, since it refers to the fixture.
        while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            host_->Stop();
    }
    Strings Queue() {
        Strings out;
        for (const TodoPtr& item : scheduler_->GetQueue().Snapshot())
            out.push_back(Describe(item));
        return out;
    }

    FakeEngineRoot root_;
    TempDir site_;
    // Declared after root_, so root_ is constructed first and its path is valid when the host is
    // made.
    std::unique_ptr<RecordingHost> host_ = std::make_unique<RecordingHost>(root_.Path());
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<Sentinel> sentinel_;
    Strings events_;
};

class HeldFirstFileTest : public SchedulerTest {
protected:
    // first.html and failing.html both wait at "first-gate" until the test opens it; failing.html
    // then reports an error, and hang.html never answers.
    HeldFirstFileTest()
        : SchedulerTest("file first.html\ngate first-gate\n"
                        "file failing.html\ngate first-gate\nreply Error: currentsite::/failing.html(1,1): broken\n"
                        "file hang.html\nhang\n") {}
    // Declared in the derived class, so it is built after root_ and can refer to it.
    Gate gate_{root_, "first-gate"};
};

} // namespace

TEST_F(HeldFirstFileTest, RequestsMergeAndRunInArrivalOrder) {
    Start();
    scheduler_->GetQueue().Push(Page(1, "first.html"));
    // The worker now runs first.html and stays at the gate while the queue is changed.
    ASSERT_TRUE(WaitFor("working 1"));

    auto& queue = scheduler_->GetQueue();
    queue.Push(Page(2, "x.html", TodoPriority::WholeSite));
    queue.Push(Page(3, "y.html", TodoPriority::Folder));
    queue.Push(Page(2, "x.html", TodoPriority::Selection));     // served by the waiting X
    queue.Push(Page(1, "first.html", TodoPriority::Selection)); // served by the running one
    // The running item stays at the head of the snapshot, and a merge keeps the smaller number:
    // file 2 drops from p90 to p60, and the running file 1 also shows p60.
    EXPECT_EQ(Queue(), (Strings{"file 1 p60", "file 2 p60", "file 3 p80"}));
    queue.Push(Resync(site_.Path(), "R", "project data"));
    queue.Push(Page(2, "x.html", TodoPriority::Committed)); // X waits before R: moved behind it
    // Once moved behind the resync, file 2 carries the new request's p70 instead of its earlier
    // p60.
    EXPECT_EQ(Queue(), (Strings{"file 1 p60", "file 3 p80", "resync R", "file 2 p70"}));
    ASSERT_TRUE(sentinel_->Flush());
    // Each push that adds or moves a file reports status 2 for it; the Selection requests merged
    // into the waiting and running items report nothing.
    EXPECT_EQ(events_, (Strings{"status 1 2", "working 1", "status 2 2", "status 3 2", "status 2 2"}));

    events_.clear();
    gate_.Open();
    ASSERT_TRUE(WaitFor("idle"));
    // The waiting items run in queue order, y.html at p80 before x.html at p70, and the resync
    // emits no status or working event.
    EXPECT_EQ(events_, (Strings{"status 1 3", "working 3", "status 3 3", "working 2", "status 2 3", "idle"}));
    EXPECT_EQ(host_->Calls(), (Strings{"publish first.html", "publish y.html", "project R", "publish x.html"}));
    // The resync sends no file name, so the engine saw only the three pages.
    EXPECT_EQ(root_.Lines("FILE_FILENAME="),
              (Strings{"FILE_FILENAME=first.html", "FILE_FILENAME=y.html", "FILE_FILENAME=x.html"}));
    // The resync wrote the bytes of its data stream to the ".pub" file.
    EXPECT_EQ(Corvane::Testing::ReadWholeFile(site_ / "project.cvp.pub"), "project data");
}

TEST_F(HeldFirstFileTest, PageErrorFailsTheWaitingPagesOnly) {
    Start();
    auto& queue = scheduler_->GetQueue();
    queue.Push(Page(1, "failing.html"));
    ASSERT_TRUE(WaitFor("working 1"));
    // Two pages and a picture wait behind the failing page.
    queue.PushAll({Page(2, "a.html"), Picture(3, "c.png"), Page(4, "b.html")});
    ASSERT_TRUE(sentinel_->Flush());
    events_.clear();
    gate_.Open();
    ASSERT_TRUE(WaitFor("idle"));
    // When the page fails, the waiting pages 2 and 4 get status 4 before the error and the failing
    // page's own status; the picture still renders and completes.
    EXPECT_EQ(events_,
              (Strings{"status 2 4", "status 4 4", "error broken", "status 1 4", "working 3", "status 3 3", "idle"}));
    // The failed pages were never sent to the engine.
    EXPECT_EQ(root_.Lines("FILE_FILENAME="), (Strings{"FILE_FILENAME=failing.html", "FILE_FILENAME=c.png"}));
}

TEST_F(HeldFirstFileTest, ClearStopsTheRenderAndDropsTheWaitingItemsSilently) {
    Start();
    auto& queue = scheduler_->GetQueue();
    queue.Push(Page(1, "hang.html"));
    ASSERT_TRUE(WaitFor("working 1"));
    queue.PushAll({Page(2, "a.html"), Page(3, "b.html"), Resync(site_.Path(), "R", "data"), Page(4, "c.html")});
    ASSERT_TRUE(sentinel_->Flush());
    events_.clear();
    // Clear may block until the hanging engine is stopped, so it runs under a deadline.
    Bounded("Clear", [&] { scheduler_->Clear(); });
    // The queue is already empty when Clear returns.
    EXPECT_TRUE(Queue().empty());
    ASSERT_TRUE(WaitFor("idle"));
    ASSERT_TRUE(sentinel_->Flush());
    // The dropped items report nothing; the only event is the worker going idle.
    EXPECT_EQ(events_, (Strings{"idle"}));
    // The engine may have been stopped before it even read its file.
    for (const std::string& line : root_.Lines("FILE_FILENAME="))
        EXPECT_EQ(line, "FILE_FILENAME=hang.html");
}

TEST_F(HeldFirstFileTest, RemoveFileStopsItsRenderOrDropsItsRequest) {
    Start();
    Corvane::Testing::LogCapture log;
    auto& queue = scheduler_->GetQueue();
    queue.PushAll({Page(1, "hang.html"), Page(2, "a.html"), Page(3, "b.html")});
    ASSERT_TRUE(WaitFor("working 1"));
    // Dropping the waiting request leaves two items, which the queue logs as its lock size.
    queue.RemoveFile(2);
    EXPECT_TRUE(log.Contains("Lock size is now: 2"));
    EXPECT_EQ(Queue(), (Strings{"file 1 p90", "file 3 p90"}));
    // For the running item the scheduler stops the render, which may block on the engine, hence
    // the deadline.
    Bounded("RemoveFile", [&] { scheduler_->RemoveFile(1); });
    ASSERT_TRUE(WaitFor("idle"));
    EXPECT_TRUE(log.Contains("Publishing was cancelled"));
    // File 1 never reaches status 3, while file 3 still runs and completes after the cancelled
    // render.
    EXPECT_EQ(events_,
              (Strings{"status 1 2", "status 2 2", "status 3 2", "working 1", "working 3", "status 3 3", "idle"}));
    // Stopping the running render erased no waiting request.
    int lockSizeLines = 0;
    for (const std::string& line : log.Lines())
        lockSizeLines += line.rfind("Lock size is now: ", 0) == 0;
    EXPECT_EQ(lockSizeLines, 1);
}

TEST_F(HeldFirstFileTest, WaitingResyncTakesTheNewerSnapshotAndRunsOnce) {
    Start();
    auto& queue = scheduler_->GetQueue();
    queue.Push(Page(1, "first.html"));
    ASSERT_TRUE(WaitFor("working 1"));
    // While first.html is held, the two resyncs merge into one item that keeps the first one's
    // place ahead of x.html, with the second one's settings and data.
    queue.Push(Resync(site_.Path(), "One", "first data"));
    queue.Push(Page(2, "x.html"));
    queue.Push(Resync(site_.Path(), "Two", "second data"));
    EXPECT_EQ(Queue(), (Strings{"file 1 p90", "resync Two", "file 2 p90"}));
    gate_.Open();
    ASSERT_TRUE(WaitFor("idle"));
    // Only the newer snapshot reaches the host, and only once.
    EXPECT_EQ(host_->Calls(), (Strings{"publish first.html", "project Two", "publish x.html"}));
    EXPECT_EQ(Corvane::Testing::ReadWholeFile(site_ / "project.cvp.pub"), "second data");
}

TEST_F(SchedulerTest, StopIsRepeatedUntilAnEngineStartedJustAfterItIsGone) {
    root_.SetRules("file hang.html\nhang\n");
    Hold beforeEngine;
    // The hold sits in PublishFile before the base call, so the worker is held before any engine
    // exists.
    host_->holdPublish = &beforeEngine;
    Start();
    scheduler_->GetQueue().Push(Page(1, "hang.html"));
    ASSERT_TRUE(beforeEngine.WaitEntered());
    // The first stop finds no engine; the engine starts only after it.
    auto clear = std::async(std::launch::async, [&] { scheduler_->Clear(); });
    // Clear has now sent at least one stop while no engine runs.
    ASSERT_TRUE(PumpUntil([&] { return host_->stops.load() >= 1; }));
    // Releasing now lets the engine start after that stop; Clear can only return if it stops that
    // engine too.
    beforeEngine.Release();
    const bool returned = clear.wait_for(Generous) == std::future_status::ready;
    // If Clear is stuck, the engine is stopped through the base call, which bypasses the override
    // and so adds nothing to stops, until Clear returns.
    while (clear.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        host_->Solovane::Stop();
    ASSERT_TRUE(returned) << "Clear waited for an engine that hangs";
    EXPECT_TRUE(Queue().empty());
}

TEST_F(SchedulerTest, ResyncMergedIntoARunningResyncRerunsWithTheNewData) {
    Hold inResync;
    // Only the first resync is held; the hold is cleared once it is entered, so the rerun is not
    // held.
    host_->holdProject = &inResync;
    Start();
    auto& queue = scheduler_->GetQueue();
    queue.Push(Resync(site_.Path(), "One", "first data"));
    ASSERT_TRUE(inResync.WaitEntered());
    host_->holdProject = nullptr;
    // These requests arrive while resync One runs: Two and Three merge into the running item,
    // which then shows Three's name and reruns.
    queue.Push(Resync(site_.Path(), "Two", "second data"));
    queue.Push(Page(1, "after.html"));
    queue.Push(Resync(site_.Path(), "Three", "third data")); // still the running item's
    EXPECT_EQ(Queue(), (Strings{"resync Three", "file 1 p90"}));
    inResync.Release();
    ASSERT_TRUE(WaitFor("idle"));
    // Resync Two never reaches the host; the running item reruns with Three's settings and data
    // before the page.
    EXPECT_EQ(host_->Calls(), (Strings{"project One", "project Three", "publish after.html"}));
    EXPECT_EQ(Corvane::Testing::ReadWholeFile(site_ / "project.cvp.pub"), "third data");
}

std::shared_ptr<TodoResync> EarlyResync(const std::string& siteFolder, const std::string& siteName,
                                        const std::string& data) {
    auto item = Resync(siteFolder, siteName, data);
    // Marks the resync as early, which is what lets a following resync of the same snapshot be
    // served by it.
    item->early = true;
    return item;
}

// An early resync starts the engine on its snapshot; the resync of the same snapshot that follows is
// served by it, and any other one is carried out as ever.
TEST_F(SchedulerTest, EarlyResyncStartsTheEngineAndServesOnlyTheSameSnapshotAfterIt) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<TodoResync>> (*items)(const std::string& site);
        Strings calls;
        const char* data;
    };
    // The expected calls tell what happened to the later resyncs: "project R" with "start" alone
    // means the early one served them, a further "project" call means one ran again, and a write
    // failure leaves neither.
    const Case cases[] = {
        {"same snapshot after it",
         [](const std::string& f) {
             return std::vector{EarlyResync(f, "R", "one"), Resync(f, "R", "one")};
         },
         {"project R", "start", "publish a.html"},
         "one"},
        {"other data after it",
         [](const std::string& f) {
             return std::vector{EarlyResync(f, "R", "one"), Resync(f, "R", "two")};
         },
         {"project R", "start", "project R", "publish a.html"},
         "two"},
        {"other settings after it",
         [](const std::string& f) {
             return std::vector{EarlyResync(f, "R", "one"), Resync(f, "S", "one")};
         },
         {"project R", "start", "project S", "publish a.html"},
         "one"},
        {"a second one of the same snapshot",
         [](const std::string& f) {
             return std::vector{EarlyResync(f, "R", "one"), Resync(f, "R", "one"), Resync(f, "R", "one")};
         },
         {"project R", "start", "project R", "publish a.html"},
         "one"},
        {"an early one that could not be written",
         [](const std::string& f) {
             // The folder does not exist, so neither resync can write its file.
             return std::vector{EarlyResync(f + "/missing", "R", "one"), Resync(f + "/missing", "R", "one")};
         },
         {"publish a.html"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends the previous scheduler and starts a fresh host and scheduler, so the
        // calls and events of one case do not reach the next.
        TearDown();
        scheduler_.reset();
        host_ = std::make_unique<RecordingHost>(root_.Path());
        events_.clear();
        Start();
        // Each waits for the one before, as a save and its change come one after the other.
        for (const auto& item : c.items(site_.Path())) {
            scheduler_->GetQueue().Push(item);
            // Waiting for an empty queue keeps the items from merging with each other.
            ASSERT_TRUE(PumpUntil([&] { return Queue().empty(); }));
        }
        scheduler_->GetQueue().Push(Page(1, "a.html"));
        // The page was pushed last, so its completion ends the case.
        ASSERT_TRUE(WaitFor("status 1 3"));
        EXPECT_EQ(host_->Calls(), c.calls);
        // The failing case wrote no file, so there is no data to check.
        if (c.data) {
            EXPECT_EQ(Corvane::Testing::ReadWholeFile(site_ / "project.cvp.pub"), c.data);
        }
    }
}

TEST_F(SchedulerTest, ResyncReplacesTheProjectDataFileWhole) {
    Start();
    Corvane::Testing::WriteWholeFile(site_ / "project.cvp.pub", "old data");
    // An engine that has the old file open.
    const int reader = ::open((site_ / "project.cvp.pub").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    scheduler_->GetQueue().Push(Resync(site_.Path(), "R", "new data"));
    ASSERT_TRUE(WaitFor("idle"));
    char buffer[64] = {};
    const ssize_t n = ::read(reader, buffer, sizeof buffer - 1);
    ::close(reader);
    // The open descriptor still reads the old bytes, so the resync put a new file in place instead
    // of writing into the old one.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "old data");
    EXPECT_EQ(Corvane::Testing::ReadWholeFile(site_ / "project.cvp.pub"), "new data");
    EXPECT_EQ(host_->Calls(), (Strings{"project R"}));
}

TEST_F(SchedulerTest, ResyncThatCannotWriteIsReportedAndKeepsTheEngine) {
    Start();
    // The folder does not exist, so the resync cannot write its file.
    scheduler_->GetQueue().PushAll({Resync(site_ / "missing", "R", "data"), Page(1, "a.html")});
    ASSERT_TRUE(WaitFor("idle"));
    // The write failure is reported through the file error callback, no project settings reach the
    // host, and the page still renders.
    EXPECT_EQ(events_,
              (Strings{"status 1 2", "error Failed to resync the project file", "working 1", "status 1 3", "idle"}));
    EXPECT_EQ(host_->Calls(), (Strings{"publish a.html"}));
}

TEST_F(SchedulerTest, DestroyingABusySchedulerReturnsAndNothingFiresAfterwards) {
    root_.SetRules("file hang.html\nhang\n");
    Start();
    scheduler_->GetQueue().PushAll({Page(1, "hang.html"), Page(2, "a.html")});
    ASSERT_TRUE(WaitFor("working 1"));
    // Destruction must return even though the engine hangs.
    Bounded("destroying the scheduler", [&] { scheduler_.reset(); });
    events_.clear();
    // Anything posted before destruction would be delivered by this flush; none of it may reach
    // the callbacks.
    ASSERT_TRUE(sentinel_->Flush());
    EXPECT_TRUE(events_.empty());
    // No engine process outlives the scheduler.
    EXPECT_EQ(Corvane::Testing::CountChildren(), 0);
}

TEST_F(SchedulerTest, ItemOfUnknownTypeEndsTheWorkerAndTheSchedulerStillEnds) {
    struct Unknown : Todo {
        Unknown() : Todo(0) {}
        // 7 is none of the item types the tests' Describe knows.
        int GetType() const override { return 7; }
    };
    Start();
    // Queued behind the unknown item, never.html is never rendered.
    scheduler_->GetQueue().PushAll({std::make_shared<Unknown>(), Page(1, "never.html")});
    Bounded("destroying the scheduler", [&] { scheduler_.reset(); });
    EXPECT_TRUE(root_.Lines("FILE_FILENAME=").empty());
}

TEST(SchedulerCommunicatorTest, MessagesReachTheirCallbacks) {
    Scheduler::Communicator c;
    Strings got;
    c.SetOnFileStatus([&](long id, PublishStatus::Type s) {
        got.push_back("status " + std::to_string(id) + " " + std::to_string(s));
    });
    c.SetOnSchedulerStatus([&](SchedulerItemType t, long id) {
        got.push_back("scheduler " + std::to_string(static_cast<int>(t)) + " " + std::to_string(id));
    });
    c.SetOnFileError([&](const Solovane::VanescriptError& e) {
        got.push_back("error " + std::to_string(static_cast<int>(e.publishType)) + " " +
                      std::to_string(static_cast<int>(e.kind)) + " " + e.file + " " + std::to_string(e.line) + " " +
                      std::to_string(e.column) + " " + e.message);
    });
    // Builds a message from the given integers, in order.
    auto message = [](std::initializer_list<int> ints) {
        auto m = std::make_shared<ThreadCommunicator::Message>();
        for (int i : ints)
            m->AddInteger(i);
        return m;
    };
    // The first integer picks the callback. Kind 2 carries a file id and a status. Kinds 3 and 4
    // give scheduler status, with the first integer as the type and the second as the id. Kind 1
    // carries publish type, kind, file, line, column and text.
    c.HandleMessage(message({2, 17, 3}));
    c.HandleMessage(message({4, 0}));
    c.HandleMessage(message({3, 9}));
    auto error = message({1, 0, 1});
    error->AddString("currentsitebase::template.tpl");
    error->AddInteger(7);
    error->AddInteger(2);
    error->AddString("No menu");
    c.HandleMessage(error);
    // Kind 5 reaches none of the callbacks.
    c.HandleMessage(message({5, 1}));
    EXPECT_EQ(got, (Strings{"status 17 3", "scheduler 4 0", "scheduler 3 9",
                            "error 0 1 currentsitebase::template.tpl 7 2 No menu"}));
}

TEST(SchedulerCommunicatorTest, UnsetCallbacksAreLoggedAsBugs) {
    Scheduler::Communicator c;
    Corvane::Testing::LogCapture log;
    for (int kind = 1; kind <= 5; ++kind) {
        auto m = std::make_shared<ThreadCommunicator::Message>();
        m->AddInteger(kind);
        c.HandleMessage(m);
    }
    // Kinds 3 and 4 both log the scheduler-status line and kind 5 logs nothing, so five messages
    // give four lines.
    EXPECT_EQ(log.Lines(),
              (Strings{"BUG: OnFileError has not been set", "BUG: On File Status has not been set",
                       "BUG: On Scheduler Status has not been set", "BUG: On Scheduler Status has not been set"}));
}

// ---- requests built from a site ----

namespace {

// Writes the described site into a temporary sites folder and loads it; loaded records whether the
// load succeeded, which each test asserts before use.
struct LoadedSite {
    explicit LoadedSite(const std::string& description) {
        Corvane::Testing::SiteFixture fixture("Demo");
        fixture.Add(description);
        folder = fixture.WriteTo(sites.Path());
        manager.SetSitesFolder(sites.Path());
        loaded = site.Load("Demo") == LoadResult::Ok;
    }
    TempDir sites;
    SiteManager manager;
    Site site{&manager};
    std::string folder;
    bool loaded = false;
};

} // namespace

TEST(SchedulerRequestTest, CompareFilesForPublishingOrdersABatch) {
    LoadedSite s(R"(
        folder normal id=2
        folder dev id=9 type=2
        folder album id=4 type=3
        file normal/a.html id=20
        file dev/b.html id=21
        file album/index.html type=7 subtype=4 id=1
        file album/p5.jpg id=5
        file album/p3.jpg id=3
    )");
    ASSERT_TRUE(s.loaded);
    auto file = [&](int id) { return s.site.FindFileById(id); };
    // The file in the type-2 folder sorts before the file in the plain folder.
    EXPECT_TRUE(CompareFilesForPublishing(file(21), file(20)));
    EXPECT_FALSE(CompareFilesForPublishing(file(20), file(21)));
    FileObjList batch = {file(1), file(5), file(20), file(3), file(21)};
    std::sort(batch.begin(), batch.end(), CompareFilesForPublishing);
    std::vector<int> ids;
    for (const File* f : batch)
        ids.push_back(f->GetId());
    // The batch comes out with the type-2 folder's file first, then the plain folder's, then the
    // album pictures by id, and the album index last.
    EXPECT_EQ(ids, (std::vector<int>{21, 20, 3, 5, 1}));
}

TEST(SchedulerRequestTest, ItemsCarryEverythingTheEngineNeeds) {
    LoadedSite s(R"(
        folder news
        file news/item.html id=7
        file lib.cvlib id=8
    )");
    ASSERT_TRUE(s.loaded);
    auto item = Scheduler::MakeFileItem(*s.site.FindFileById(7), TodoPriority::Committed);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isPage);
    EXPECT_EQ(item->priority, TodoPriority::Committed);
    // The output folder mirrors the file's folder under preview, while the base URL points at
    // preview itself.
    EXPECT_EQ(item->settings.outputFolder, Kestrix::MergePath(s.folder, "preview") + "/news");
    EXPECT_EQ(item->settings.outputBaseUrl, FileUrl(Kestrix::MergePath(s.folder, "preview")));
    EXPECT_EQ(item->settings.sourceFolder, "");
    // A .cvlib file yields no item.
    EXPECT_EQ(Scheduler::MakeFileItem(*s.site.FindFileById(8), TodoPriority::Committed), nullptr);

    auto resync = Scheduler::MakeResyncItem(s.site);
    EXPECT_EQ(resync->settings.baseFolder, s.folder);
    EXPECT_EQ(resync->settings.compileCacheFolder, s.folder + "/cache");
    EXPECT_EQ(resync->settings.contentFolder, s.folder + "/content");
    EXPECT_EQ(resync->settings.profilePath, s.folder + "/profile.prl");
    EXPECT_EQ(resync->settings.indexPageName, "index.html");
    EXPECT_EQ(resync->settings.siteName, "Demo");
    EXPECT_TRUE(resync->settings.encodeUtf8);
    EXPECT_EQ(resync->projectFilePath, s.folder + "/project.cvp");
    // The resync carries the saved project file's bytes, rewound to the start.
    EXPECT_EQ(resync->projectData.ToString(), Corvane::Testing::ReadWholeFile(s.folder + "/project.cvp"));
    EXPECT_EQ(resync->projectData.GetOffset(), 0u);
}

TEST(SchedulerRequestTest, QueueFilesSortsAndLeavesOutWhatIsNotPublishable) {
    LoadedSite s(R"(
        file five.html id=5
        file three.html id=3
        file lib.cvlib id=4
    )");
    ASSERT_TRUE(s.loaded);
    FakeEngineRoot root;
    Solovane host(root.Path());
    Strings events;
    auto scheduler = std::make_unique<Scheduler>(host);
    scheduler->SetOnFileStatus([&](long id, PublishStatus::Type st) {
        events.push_back("status " + std::to_string(id) + " " + std::to_string(st));
    });
    scheduler->SetOnSchedulerStatus([&](SchedulerItemType t, long id) {
        events.push_back(t == SchedulerItemType::Idle ? "idle" : "working " + std::to_string(id));
    });
    ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
    events.clear();
    Corvane::Testing::LogCapture log;
    // A file that is not publishable is ignored, whether it is queued alone or in a batch.
    scheduler->QueueFile(s.site.FindFileById(4), TodoPriority::Selection);
    scheduler->QueueFiles({s.site.FindFileById(5), s.site.FindFileById(4), s.site.FindFileById(3)},
                          TodoPriority::WholeSite);
    ASSERT_TRUE(PumpUntil([&] { return events.size() >= 3; }));
    // The batch is sorted before queuing: 5, 4, 3 is queued as 3 then 5, and id 4 is dropped.
    EXPECT_EQ((Strings{events[0], events[1], events[2]}), (Strings{"status 3 2", "status 5 2", "working 3"}));
    Strings publishLines;
    for (const std::string& l : log.Lines())
        if (l.rfind("Publish file: ", 0) == 0)
            publishLines.push_back(l);
    EXPECT_EQ(publishLines, (Strings{"Publish file: three.html (3)", "Publish file: five.html (5)"}));
    ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back() == "idle"; }));
    scheduler.reset();
}

TEST_F(HeldFirstFileTest, ResyncOfASiteKeepsOneItemWithTheLatestSnapshot) {
    LoadedSite s(R"(file a.html id=3)");
    ASSERT_TRUE(s.loaded);
    Start();
    scheduler_->GetQueue().Push(Page(1, "first.html"));
    ASSERT_TRUE(WaitFor("working 1"));
    scheduler_->Resync(&s.site);
    SiteSettings changed = s.site.GetSettings();
    changed.description = "Changed";
    ASSERT_EQ(s.site.SetSiteSettings(changed), SiteResult::Ok);
    // The second call comes while the first resync still waits behind the held page.
    scheduler_->Resync(&s.site);
    const std::vector<TodoPtr> items = scheduler_->GetQueue().Snapshot();
    // The held page and one resync remain: the second call updated the waiting item instead of
    // adding another.
    ASSERT_EQ(items.size(), 2u);
    ASSERT_EQ(items[1]->GetType(), Todo::Resync);
    const auto& resync = static_cast<const TodoResync&>(*items[1]);
    EXPECT_EQ(resync.settings.indexPageName, "index.html");
    EXPECT_TRUE(resync.settings.encodeUtf8);
    Kestrix::MemoryRWStream latest;
    ASSERT_TRUE(s.site.WriteProject(latest));
    // The item holds the project as written after the change.
    EXPECT_EQ(resync.projectData.ToString(), latest.ToString());
    EXPECT_NE(latest.ToString().find("Changed"), std::string::npos);
    gate_.Open();
    ASSERT_TRUE(WaitFor("idle"));
    // Once the gate opens, that latest snapshot is what reaches the ".pub" file.
    EXPECT_EQ(Corvane::Testing::ReadWholeFile(s.folder + "/project.cvp.pub"), latest.ToString());
}
