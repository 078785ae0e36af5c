/*
 * Tests of the Janitor: opening sites (name checks, load failures, base-path correction, a lock
 * held by another process), closing with the listeners' consent, turning change sets into render
 * requests, routing and holding scheduler reports, and preview paths and addresses. Each fixture
 * gets an empty sites folder, a fake engine install root, a SiteManager pointed at that folder,
 * and a Janitor with a RecordingListener attached in SetUp and detached before the Janitor is
 * destroyed. JanitorRepublishTest adds a gate that keeps every render waiting, so the scheduler
 * queue can be read as the rules left it. LockHolder runs this same test program again as the
 * process that holds a site's lock.
 */
#include "engine/janitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/fileurl.h"
#include "engine/siteoperation.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "tests/engine/engine_test_util.h"

// The process environment; LockHolder copies it into the environment it gives the spawned copy of
// this program.
extern char** environ;

namespace {

// Started with this variable, the test program is the "other instance" of a lock test: it holds an
// open-file-description lock on the named file, says "locked" and keeps the lock until its standard
// input closes.
[[maybe_unused]] const bool runAsLockHolder = [] {
    // The lambda runs while this file's globals are initialized; a run without the variable is a
    // normal test run, and a run with it ends in std::_Exit, so no test runs in the lock holder.
    const char* path = std::getenv("CORVANE_TEST_HOLD_LOCK");
    if (!path)
        return false;
    // A write lock needs a descriptor opened for writing; O_CREAT lets the path name a file that
    // does not exist yet.
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Zero initialization gives l_start 0 and l_len 0, which covers the whole file, and l_pid 0,
    // which open-file-description locks require.
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    // F_OFD_SETLK fails at once instead of waiting on a conflicting lock. Exit code 2 closes the
    // standard output without "locked", so the parent's WaitLocked returns false.
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &region) != 0)
        std::_Exit(2);
    // "locked" is written only after the lock is taken, so the parent knows the lock is in place.
    if (::write(STDOUT_FILENO, "locked\n", 7) != 7)
        std::_Exit(2);
    char c;
    // read returns 0 only once every write end of the stdin pipe is closed. The parent's Release
    // does that, and the lock goes with the process.
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(0);
}();

} // namespace

namespace Corvane {
namespace {

using Testing::PumpUntil;

// A second process holding a site's lock.
class LockHolder {
public:
    // in carries the parent's writes to the child's standard input and out carries the child's
    // standard output back. Both pairs are close-on-exec, so the originals do not reach the child;
    // the dup2 copies on descriptors 0 and 1 do not have the flag and survive the exec.
    explicit LockHolder(const std::string& lockFile) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // env holds pointers into the strings of variables, so variables must not grow once env is
        // built and must outlive the posix_spawn call.
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e)
            variables.emplace_back(*e);
        variables.push_back("CORVANE_TEST_HOLD_LOCK=" + lockFile);
        std::vector<char*> env;
        for (std::string& v : variables)
            env.push_back(v.data());
        env.push_back(nullptr);
        // argv needs writable char pointers, hence a local array instead of a string literal.
        char name[] = "engine_tests";
        char* argv[] = {name, nullptr};
        // /proc/self/exe is this test program, started again with CORVANE_TEST_HOLD_LOCK set.
        const int spawned = ::posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent closes its copy of the child's stdout write end. Otherwise read on output_
        // would never see end of file after the child exits.
        input_ = in[1];
        output_ = out[0];
        if (spawned != 0)
            throw std::runtime_error("spawn");
    }
    // Releasing first ends and reaps the child before the stdout pipe closes.
    ~LockHolder() {
        Release();
        ::close(output_);
    }

    // True once the other process reported that it holds the lock.
    bool WaitLocked() {
        // Output is gathered until the first newline. A 30 second poll timeout, end of file or a
        // read error gives false. Only the exact text "locked\n" gives true, so any extra output
        // fails too.
        std::string got;
        pollfd p{output_, POLLIN, 0};
        while (got.find('\n') == std::string::npos) {
            if (::poll(&p, 1, 30000) <= 0)
                return false;
            char buffer[64];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got == "locked\n";
    }

    // Closing input_ lets the child's read loop end. waitpid then reaps the child, so its lock is
    // gone by the time Release returns. The -1 resets make a second call, such as the one in the
    // destructor, do nothing.
    void Release() {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// Records each callback as a string ("status <name> <numeric status>", "working <name>", "message
// <text>", "republish", "changed <site>") in call order. Idle reports are only counted.
class RecordingListener : public JanitorCallbackInterface {
public:
    void FileStatusChanged(const File* file, PublishStatus::Type status) override {
        events.push_back("status " + file->GetName() + " " + std::to_string(status));
    }
    void SchedulerStatus(SchedulerItemType state, const File* file) override {
        if (state == SchedulerItemType::Working)
            events.push_back("working " + file->GetName());
        else
            ++idleCount;
    }
    void FileMessage(const Solovane::VanescriptError& error) override { events.push_back("message " + error.message); }
    // Each listener appends its name to the shared asked list, if one is set, so a test can see
    // the order in which CloseSite asked and where it stopped.
    bool CloseSiteRequest() override {
        if (asked)
            asked->push_back(name);
        return allowClose;
    }
    void ExplicitRepublish() override { events.push_back("republish"); }
    void SiteChanged(const Site* site, const SiteTransaction::Events&) override {
        events.push_back(std::string("changed ") + (site ? site->GetName() : "(null)"));
    }

    std::vector<std::string> events; // everything but idle
    int idleCount = 0;
    bool allowClose = true;
    std::string name;
    std::vector<std::string>* asked = nullptr;
};

// A site of every kind of folder the republish rules look at.
Testing::SiteFixture MixedSite(const std::string& name = "Demo") {
    // Folders cover the republish cases below: "news" has an index file, "docs" and its deeper
    // folder have none, "album" and "dev" carry their own type numbers, and "lib.cvlib" is the
    // file the file-event case expects to be left out.
    Testing::SiteFixture fixture(name);
    fixture.Add(R"(
        file index.html content="<title>Home</title>"
        file page.html
        file lib.cvlib
        folder news
        file news/index.html
        file news/item.html
        folder album type=3
        file album/a.jpg
        file album/b.jpg
        file album/index.html type=7 subtype=4
        folder album/sub
        file album/sub/c.jpg
        folder docs
        file docs/y.txt
        folder docs/deep
        file docs/deep/x.txt
        folder dev type=2
        file dev/tool.js
    )");
    // The fixture is returned unwritten; Write puts it on disk under the sites folder.
    return fixture;
}

class JanitorTest : public ::testing::Test {
protected:
    // The manager is pointed at the temporary sites folder before the Janitor is built over it.
    void SetUp() override {
        manager_.SetSitesFolder(sites_.Path());
        janitor_ = std::make_unique<Janitor>(engineRoot_.Path(), manager_);
        janitor_->AddListener(&listener_);
    }
    // The listener is detached before the Janitor goes away; listener_ is declared before
    // janitor_, so it also outlives it.
    void TearDown() override {
        janitor_->RemoveListener(&listener_);
        janitor_.reset();
    }

    // Writes the site with its base path as it stands on disk, unless told otherwise.
    std::string Write(Testing::SiteFixture&& fixture, bool currentBasePath = true) {
        // The recorded base path is set to where the manager puts the site, so opening finds
        // nothing to correct. Tests of correction pass false and keep the fixture's own stale
        // path.
        if (currentBasePath)
            fixture.Settings().basepath = manager_.GetSitePath(fixture.Name());
        return fixture.WriteTo(sites_.Path());
    }
    void Open(const std::string& name = "Demo") {
        // ASSERT_EQ in a void helper only returns from the helper; the calling test goes on.
        const Janitor::OpenResult result = janitor_->SiteOpen(name);
        ASSERT_EQ(result.code, Janitor::OpenCode::Opened);
    }
    const File* At(const std::string& path) const { return janitor_->GetSite()->FindFileByPath(path); }
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : listener_.events)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    // The render requests waiting or running, as "path priority", sorted.
    std::vector<std::string> QueuedFiles() {
        std::vector<std::string> out;
        // Only file render requests are listed. Each id is looked up in the current site, and "?"
        // marks an id it lacks. Sorting makes the comparison independent of queue order, e.g.
        // {"/news/index.html 70", "/news/story.html 70"}.
        for (const TodoPtr& item : janitor_->GetScheduler().GetQueue().Snapshot()) {
            const auto* request = dynamic_cast<const TodoFile*>(item.get());
            if (!request)
                continue;
            const File* file = janitor_->GetSite()->FindFileById(request->fileId);
            out.push_back((file ? file->GetPath("", false) : "?") + " " + std::to_string(request->priority));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    Testing::TempDir sites_;
    Testing::FakeEngineRoot engineRoot_;
    SiteManager manager_;
    RecordingListener listener_;
    std::unique_ptr<Janitor> janitor_;
};

// ---- Opening ----

TEST_F(JanitorTest, SiteOpenRefusesInvalidNamesAndCreatesNothing) {
    // Empty, a slash, a leading caret, a leading blank, a trailing dot and a line break are each
    // refused, and none of them may leave anything in the sites folder.
    for (const std::string name : {"", "a/b", "^x", " x", "x.", "a\nb"}) {
        const Janitor::OpenResult result = janitor_->SiteOpen(name);
        EXPECT_EQ(result.code, Janitor::OpenCode::InvalidName) << name;
        EXPECT_FALSE(result.basePathCorrected);
        EXPECT_FALSE(janitor_->IsSiteOpen());
    }
    EXPECT_TRUE(Testing::DiskTree(sites_.Path()).empty());
}

TEST_F(JanitorTest, SiteOpenReportsLoadFailuresAndHoldsNoSite) {
    // A site folder that does not exist reads as NoProjectFile.
    EXPECT_EQ(janitor_->SiteOpen("Missing").code, Janitor::OpenCode::NoProjectFile);
    EXPECT_FALSE(janitor_->IsSiteOpen());

    const std::string folder = Write(MixedSite("Broken"));
    // A project file with a line that has no equals sign reads as Unreadable, and the file must
    // not be rewritten.
    Testing::WriteWholeFile(folder + "/project.cvp", "###CORVANEPROJECT\nthis line has no equals sign\n");
    EXPECT_EQ(janitor_->SiteOpen("Broken").code, Janitor::OpenCode::Unreadable);
    EXPECT_FALSE(janitor_->IsSiteOpen());
    EXPECT_TRUE(Testing::ReadWholeFile(folder + "/project.cvp").find("no equals") != std::string::npos);
}

// A second SiteOpen while one site is held throws and keeps the first site. Opening works again
// after CloseSite.
TEST_F(JanitorTest, SiteOpenWhileASiteIsHeldThrows) {
    Write(MixedSite("A"));
    Write(MixedSite("B"));
    Open("A");
    try {
        (void)janitor_->SiteOpen("B");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "janitor::SiteOpen was run while other site was not closed yet.");
    }
    EXPECT_EQ(janitor_->GetSite()->GetName(), "A");
    ASSERT_TRUE(janitor_->CloseSite());
    EXPECT_EQ(janitor_->SiteOpen("B").code, Janitor::OpenCode::Opened);
}

// The stale base path is replaced by the folder's real path and saved. A second open then has
// nothing to correct and leaves the file byte for byte as saved.
TEST_F(JanitorTest, StaleBasePathIsCorrectedAndSaved) {
    Testing::SiteFixture fixture = MixedSite();
    fixture.Settings().basepath = "/where/the/site/was";
    const std::string folder = Write(std::move(fixture), false);

    const Janitor::OpenResult first = janitor_->SiteOpen("Demo");
    EXPECT_EQ(first.code, Janitor::OpenCode::Opened);
    EXPECT_TRUE(first.basePathCorrected);
    EXPECT_FALSE(first.saveFailed);
    EXPECT_EQ(janitor_->GetSite()->GetSettings().basepath, folder);
    const std::string saved = Testing::ReadWholeFile(folder + "/project.cvp");
    EXPECT_NE(saved.find(folder), std::string::npos);
    EXPECT_EQ(saved.find("/where/the/site/was"), std::string::npos);

    ASSERT_TRUE(janitor_->CloseSite());
    const Janitor::OpenResult second = janitor_->SiteOpen("Demo");
    EXPECT_EQ(second.code, Janitor::OpenCode::Opened);
    EXPECT_FALSE(second.basePathCorrected);
    EXPECT_EQ(Testing::ReadWholeFile(folder + "/project.cvp"), saved);
}

TEST_F(JanitorTest, FailedSaveOfCorrectedBasePathIsReported) {
    Testing::SiteFixture fixture = MixedSite();
    fixture.Settings().basepath = "/where/the/site/was";
    const std::string folder = Write(std::move(fixture), false);
    const std::string before = Testing::ReadWholeFile(folder + "/project.cvp");

    // No file may grow beyond a few bytes while the site opens, so the save cannot be written.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Janitor::OpenResult result = janitor_->SiteOpen("Demo");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // A failed save still opens the site; the correction is kept in memory, and saveFailed reports
    // that it did not reach the disk.
    EXPECT_EQ(result.code, Janitor::OpenCode::Opened);
    EXPECT_TRUE(result.basePathCorrected);
    EXPECT_TRUE(result.saveFailed);
    EXPECT_EQ(Testing::ReadWholeFile(folder + "/project.cvp"), before);
}

TEST_F(JanitorTest, SiteLockedByAnotherProcessIsLeftUntouched) {
    Testing::SiteFixture fixture = MixedSite();
    fixture.Settings().basepath = "/where/the/site/was"; // would be corrected and saved if it were ours
    const std::string folder = Write(std::move(fixture), false);
    const std::string before = Testing::ReadWholeFile(folder + "/project.cvp");
    // The lock file gets content before the other process locks it.
    Testing::WriteWholeFile(folder + "/lock", "0123456789");

    LockHolder other(folder + "/lock");
    ASSERT_TRUE(other.WaitLocked());
    // Because the site is locked elsewhere, nothing is corrected or written, and no temporary file
    // beginning with ".project" may remain in the folder.
    const Janitor::OpenResult result = janitor_->SiteOpen("Demo");
    EXPECT_EQ(result.code, Janitor::OpenCode::LockedElsewhere);
    EXPECT_FALSE(result.basePathCorrected);
    EXPECT_EQ(Testing::ReadWholeFile(folder + "/project.cvp"), before);
    for (const std::string& entry : Testing::DiskTree(folder))
        EXPECT_NE(entry.rfind(".project", 0), 0u) << "temporary file left: " << entry;

    // The site stays held, unlocked, until it is closed.
    EXPECT_TRUE(janitor_->IsSiteOpen());
    // Even unlocked, the site counts as held: a new SiteOpen throws until CloseSite.
    EXPECT_THROW((void)janitor_->SiteOpen("Demo"), std::runtime_error);
    ASSERT_TRUE(janitor_->CloseSite());

    // Once the other process has ended, the same open gets the lock and carries out the correction
    // that was skipped before.
    other.Release();
    const Janitor::OpenResult later = janitor_->SiteOpen("Demo");
    EXPECT_EQ(later.code, Janitor::OpenCode::Opened);
    EXPECT_TRUE(later.basePathCorrected);
}

TEST_F(JanitorTest, LockFileThatCannotBeOpenedGivesUnreadableAndWritesNothing) {
    Testing::SiteFixture fixture = MixedSite();
    fixture.Settings().basepath = "/where/the/site/was";
    const std::string folder = Write(std::move(fixture), false);
    const std::string before = Testing::ReadWholeFile(folder + "/project.cvp");
    // A directory stands where the lock file goes, so the lock cannot be opened.
    Kestrix::CreateDirRecursive(folder + "/lock"); // no file can be opened there

    const Janitor::OpenResult result = janitor_->SiteOpen("Demo");
    EXPECT_EQ(result.code, Janitor::OpenCode::Unreadable);
    EXPECT_FALSE(result.basePathCorrected);
    EXPECT_EQ(Testing::ReadWholeFile(folder + "/project.cvp"), before);
    EXPECT_TRUE(janitor_->IsSiteOpen()) << "held, unlocked, until closed";
    EXPECT_THROW((void)janitor_->SiteOpen("Demo"), std::runtime_error);
    ASSERT_TRUE(janitor_->CloseSite());
    EXPECT_FALSE(janitor_->IsSiteOpen());
}

// ---- Closing ----

TEST_F(JanitorTest, CloseSiteAsksListenersInOrderAndStopsAtTheFirstRefusal) {
    // With no site open there is nobody to refuse, so CloseSite succeeds.
    EXPECT_TRUE(janitor_->CloseSite()) << "nothing open, nobody refuses";
    Write(MixedSite());
    Open();

    std::vector<std::string> asked;
    RecordingListener second, third;
    listener_.name = "first";
    second.name = "second";
    third.name = "third";
    // listener_ was added in SetUp, so the order is first, second, third. second refuses, so third
    // is never asked and the site stays open.
    for (RecordingListener* l : {&listener_, &second, &third})
        l->asked = &asked;
    second.allowClose = false;
    janitor_->AddListener(&second);
    janitor_->AddListener(&third);

    EXPECT_FALSE(janitor_->CloseSite());
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(janitor_->IsSiteOpen());

    // Without the refusing listener, every remaining listener is asked in order and the site
    // closes.
    janitor_->RemoveListener(&second);
    asked.clear();
    EXPECT_TRUE(janitor_->CloseSite());
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "third"}));
    EXPECT_FALSE(janitor_->IsSiteOpen());
    // third lives only in this test, so it is detached before it goes out of scope.
    janitor_->RemoveListener(&third);
}

// ---- Republishing ----

// Every render waits at a gate that never opens, so the queue can be read as the rules left it.
class JanitorRepublishTest : public JanitorTest {
protected:
    // The rule is written before the site opens, so every engine started later stops at the "held"
    // gate, whose FIFO is created here.
    void SetUp() override {
        JanitorTest::SetUp();
        engineRoot_.SetRules("gate held\n");
        gate_ = std::make_unique<Testing::Gate>(engineRoot_, "held");
        Write(MixedSite());
        Open();
    }
    // The site is closed while renders still wait. Only then does the gate's destructor write its
    // byte and let any held engine go on.
    void TearDown() override {
        ASSERT_TRUE(janitor_->CloseSite());
        gate_.reset();
        JanitorTest::TearDown();
    }
    const Folder* FolderAt(const std::string& path) const { return janitor_->GetSite()->FindFolderByPath(path); }

    std::unique_ptr<Testing::Gate> gate_;
};

// Events are built inside each case's function at run time; FolderAt and At look into the site
// opened in SetUp. The expected priorities are 90 for a whole-site change and 70 for every folder
// and file event.
TEST_F(JanitorRepublishTest, ChangeSetsBecomeRenderRequests) {
    using T = SiteTransaction;
    struct Case {
        const char* what;
        std::function<T::Events()> events;
        std::vector<std::string> queued;
    };
    const std::vector<Case> cases = {
        {"site changed: every file, development folders too, folder events ignored",
         [&] {
             T::Events e;
             e.siteChanged = true;
             e.folderEvents.push_back({T::FolderContentsChanged, FolderAt("news")});
             return e;
         },
         {"/album/a.jpg 90", "/album/b.jpg 90", "/album/index.html 90", "/album/sub/c.jpg 90", "/dev/tool.js 90",
          "/docs/deep/x.txt 90", "/docs/y.txt 90", "/index.html 90", "/news/index.html 90", "/news/item.html 90",
          "/page.html 90"}},
        {"settings of a photo album: its index file and its own files",
         [&] {
             T::Events e;
             e.folderEvents.push_back({T::FolderSettingsChanged, FolderAt("album")});
             return e;
         },
         {"/album/a.jpg 70", "/album/b.jpg 70", "/album/index.html 70"}},
        {"settings of a normal folder: its index file",
         [&] {
             T::Events e;
             e.folderEvents.push_back({T::FolderSettingsChanged, FolderAt("news")});
             return e;
         },
         {"/news/index.html 70"}},
        {"contents of a folder without index file: nothing",
         [&] {
             T::Events e;
             e.folderEvents.push_back({T::FolderContentsChanged, FolderAt("docs")});
             return e;
         },
         {}},
        {"created and moved folders: every file below",
         [&] {
             T::Events e;
             e.folderEvents.push_back({T::FolderCreated, FolderAt("docs")});
             e.folderEvents.push_back({T::FolderMoved, FolderAt("album/sub")});
             return e;
         },
         {"/album/sub/c.jpg 70", "/docs/deep/x.txt 70", "/docs/y.txt 70"}},
        {"file events, a library left out",
         [&] {
             T::Events e;
             e.fileEvents.push_back({T::FileChanged, At("page.html")});
             e.fileEvents.push_back({T::FileCreated, At("docs/y.txt")});
             e.fileEvents.push_back({T::FileMoved, At("dev/tool.js")});
             e.fileEvents.push_back({T::FileChanged, At("lib.cvlib")});
             return e;
         },
         {"/dev/tool.js 70", "/docs/y.txt 70", "/page.html 70"}},
    };
    for (const Case& c : cases) {
        // The static ScheduleRepublish is fed the events directly. The scheduler is cleared after
        // each case, so each expected list stands alone.
        Janitor::ScheduleRepublish(janitor_->GetScheduler(), *janitor_->GetSite(), c.events());
        EXPECT_EQ(QueuedFiles(), c.queued) << c.what;
        janitor_->GetScheduler().Clear();
    }
}

TEST_F(JanitorRepublishTest, CommittedRenameQueuesTheFileAndItsFolderIndex) {
    Testing::LogCapture log;
    const File* item = At("news/item.html");
    // The rename goes through a transaction; its committed events are handed to SiteChanged as the
    // application would.
    SiteTransactionPtr transaction = janitor_->BeginTransaction();
    ASSERT_EQ(transaction->RenameFile(item, "story.html"), SiteResult::Ok);
    const SiteTransaction::Events events = transaction->Commit();
    janitor_->SiteChanged(events);

    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"/news/index.html 70", "/news/story.html 70"}));
    // The log names the file by its old name and id, and the folder whose index file is
    // republished.
    EXPECT_TRUE(log.Contains("Access file: item.html ( " + std::to_string(item->GetId()) + " ) "));
    const Folder* news = FolderAt("news");
    EXPECT_TRUE(log.Contains("Republish index file: news ( " + std::to_string(news->GetId()) + " ) "));
    // The listeners hear of the republish before the render work is queued and of the change after.
    EXPECT_EQ(listener_.events, (std::vector<std::string>{"republish", "changed Demo"}));
}

TEST_F(JanitorRepublishTest, ExplicitRepublishTellsListenersFirst) {
    // One call with two files and one with a single file. The library is left out, Selection gives
    // 60 and Folder gives 80, and each call sends one "republish" to listeners.
    janitor_->RepublishFiles({At("page.html"), At("lib.cvlib")}, TodoPriority::Selection);
    janitor_->RepublishFile(At("docs/y.txt"), TodoPriority::Folder);
    EXPECT_EQ(QueuedFiles(), (std::vector<std::string>{"/docs/y.txt 80", "/page.html 60"}));
    EXPECT_EQ(Only("republish").size(), 2u);
}

// ---- Scheduler reports ----

TEST_F(JanitorTest, SchedulerReportsUpdateFilesAndReachListeners) {
    Write(MixedSite());
    Testing::LogCapture log;
    // With no site open, a file status is logged and dropped, an error message reaches no
    // listener, and only the idle report is passed on.
    janitor_->OnFileStatus(1, PublishStatus::UpToDate);
    EXPECT_TRUE(log.Contains("BUG !!! The scheduler send us a status update about a file"));
    EXPECT_TRUE(log.Contains("but the site is already closed !!!"));
    janitor_->OnFileError(Solovane::VanescriptError());
    const int idleBefore = listener_.idleCount;
    janitor_->OnSchedulerStatus(SchedulerItemType::Idle, 0);
    EXPECT_EQ(listener_.idleCount, idleBefore + 1) << "idle is passed on with no site open";
    EXPECT_TRUE(listener_.events.empty());

    Open();
    const File* page = At("page.html");
    // With the site open, the status is stored on the file and each report reaches the listener in
    // the order sent. Failed shows as 4 in the event text.
    janitor_->OnFileStatus(page->GetId(), PublishStatus::Failed);
    janitor_->OnSchedulerStatus(SchedulerItemType::Working, page->GetId());
    Solovane::VanescriptError error;
    error.message = "broken";
    janitor_->OnFileError(error);
    EXPECT_EQ(page->GetPublishStatus(), PublishStatus::Failed);
    EXPECT_EQ(listener_.events,
              (std::vector<std::string>{"status page.html 4", "working page.html", "message broken"}));

    listener_.events.clear();
    // An id the site lacks is logged and dropped, for status and for work reports alike.
    janitor_->OnFileStatus(9999, PublishStatus::UpToDate);
    janitor_->OnSchedulerStatus(SchedulerItemType::Working, 9999);
    EXPECT_TRUE(log.Contains("BUG!!! The scheduler send us a status update about a non existing file"));
    EXPECT_TRUE(listener_.events.empty());
}

TEST_F(JanitorTest, ReportsDuringASiteJobWaitUntilItHasEnded) {
    Write(MixedSite());
    Open();
    const File* page = At("page.html");
    const File* doomed = At("docs/y.txt");
    // The id is kept because the file is deleted inside the job, after its report has been posted.
    const long doomedId = doomed->GetId();
    SiteTransactionPtr transaction = janitor_->BeginTransaction();
    Scheduler& scheduler = janitor_->GetScheduler();

    SiteOperation operation;
    std::vector<std::string> seenDuringJob;
    bool closed = false;
    // The progress callback runs on this thread during the job. It takes a copy of the events so
    // far, which must still be empty.
    operation.SetOnProgressUpdate([&](const std::string&, int) {
        seenDuringJob = listener_.events;
        return true;
    });
    operation.SetOnOverwrite([](const std::string&, bool) { return SiteOperation::OverwriteAnswer::Skip; });
    operation.SetOnClose([&](int, const std::string&) { closed = true; });
    {
        // The reports are posted while the job runs, and the deletion comes after them. When they
        // are replayed, the deleted file's report finds no file and is dropped.
        SiteOperationRunner runner(operation, [&] {
            // Reports posted while the job runs; the progress report lets them be delivered.
            scheduler.PostSchedulerStatus(SchedulerItemType::Working, page->GetId());
            scheduler.PostFileStatus(page->GetId(), PublishStatus::Failed);
            scheduler.PostFileStatus(doomedId, PublishStatus::UpToDate);
            (void)operation.ReportProgress("deleting", 50);
            EXPECT_EQ(transaction->DeleteFile(doomed, false), SiteResult::Ok);
            operation.ReportClose(11, "");
        });
        // PumpUntil runs the event loop until the job reports its close. The held reports must not
        // have touched the page by then.
        runner.Start();
        ASSERT_TRUE(PumpUntil([&] { return closed; }));
        EXPECT_TRUE(seenDuringJob.empty());
        EXPECT_TRUE(Only("status").empty()) << "nothing reaches the site before the job has ended";
        EXPECT_EQ(page->GetPublishStatus(), PublishStatus::UpToDate);
    }
    // Leaving the block ends the runner, and the held reports are replayed in posting order: the
    // work report, then the page's status.
    EXPECT_EQ(listener_.events, (std::vector<std::string>{"working page.html", "status page.html 4"}));
    EXPECT_EQ(page->GetPublishStatus(), PublishStatus::Failed);
}

TEST_F(JanitorTest, HeldReportsGoOnAfterAListenerFailsDuringTheReplay) {
    class FailingListener : public JanitorCallbackInterface {
    public:
        // Throws only on its first call, to see whether the replay goes on past a throwing
        // listener.
        void FileStatusChanged(const File*, PublishStatus::Type) override {
            if (++calls == 1)
                throw std::runtime_error("listener failed");
        }
        int calls = 0;
    } failing;
    Write(MixedSite());
    Open();
    janitor_->AddListener(&failing);
    const File* page = At("page.html");
    const File* other = At("docs/y.txt");
    Scheduler& scheduler = janitor_->GetScheduler();

    SiteOperation operation;
    bool closed = false;
    operation.SetOnProgressUpdate([](const std::string&, int) { return true; });
    operation.SetOnOverwrite([](const std::string&, bool) { return SiteOperation::OverwriteAnswer::Skip; });
    operation.SetOnClose([&](int, const std::string&) { closed = true; });
    {
        // Two status reports are held during the job and replayed in the runner's destructor.
        SiteOperationRunner runner(operation, [&] {
            scheduler.PostFileStatus(page->GetId(), PublishStatus::Failed);
            scheduler.PostFileStatus(other->GetId(), PublishStatus::Failed);
            (void)operation.ReportProgress("working", 50); // lets the reports above be delivered and held
            operation.ReportClose(11, "");
        });
        runner.Start();
        ASSERT_TRUE(PumpUntil([&] { return closed; }));
    } // the replay runs here; a listener's exception must not leave the destructor
    janitor_->RemoveListener(&failing);
    // Two calls mean the second held report still reached the listeners after the first threw, and
    // its status was stored.
    EXPECT_EQ(failing.calls, 2);
    EXPECT_EQ(other->GetPublishStatus(), PublishStatus::Failed);

    // Nothing is left held: a later report is applied at once.
    janitor_->OnFileStatus(page->GetId(), PublishStatus::Queued);
    EXPECT_EQ(page->GetPublishStatus(), PublishStatus::Queued);
}

TEST_F(JanitorTest, ReportsPostedBeforeCloseSiteNeverReachTheNextSite) {
    // Two sites whose files have the same ids.
    Write(MixedSite("A"));
    Write(MixedSite("B"));
    Open("A");
    // Renders for every file of A are queued, and a status is posted by hand, just before A
    // closes.
    janitor_->RepublishFiles(janitor_->GetSite()->GetRoot()->GetFilesRecursive(), TodoPriority::WholeSite);
    janitor_->GetScheduler().PostFileStatus(At("page.html")->GetId(), PublishStatus::Failed);
    ASSERT_TRUE(janitor_->CloseSite()); // the reports above are still on their way

    Open("B");
    const File* marker = At("docs/y.txt");
    // Rendering one file of B gives a marker. Once its status arrives, any report left from A has
    // had a chance to arrive too.
    janitor_->RepublishFile(marker, TodoPriority::Selection);
    ASSERT_TRUE(PumpUntil([&] { return !Only("status y.txt").empty(); }));
    // Every status and work event must be about B's marker. page.html in B, with the same id as
    // the reported file of A, keeps UpToDate.
    for (const std::string& event : Only("status"))
        EXPECT_EQ(event.rfind("status y.txt ", 0), 0u) << event;
    for (const std::string& event : Only("working"))
        EXPECT_EQ(event, "working y.txt");
    EXPECT_EQ(At("page.html")->GetPublishStatus(), PublishStatus::UpToDate);
    ASSERT_TRUE(janitor_->CloseSite());
}

// ---- Paths ----

TEST_F(JanitorTest, PreviewPathsAddressesAndReverseLookup) {
    Testing::SiteFixture fixture("Demo");
    for (const std::string name :
         {"index.html", "gallery.html", "my page.html", "café.html", "report.doc", "never.html", "news/item.html"})
        fixture.AddFile(name);
    const std::string folder = Write(std::move(fixture));
    Open();
    const std::string preview = folder + "/preview";
    // report.doc gets a preview folder holding index.html instead of a file; never.html gets no
    // output at all.
    Kestrix::CreateDirRecursive(preview + "/report.doc");
    Kestrix::CreateDirRecursive(preview + "/news");
    for (const std::string output : {"index.html", "gallery.html", "report.doc/index.html", "news/item.html"})
        Testing::WriteWholeFile(preview + "/" + output, "x");
    // The file is named through ConvertLatin1ToUtf8, and the preview path must be that converted
    // name. The address escapes each byte of the name.
    const std::string cafe = ConvertLatin1ToUtf8("café.html");
    Testing::WriteWholeFile(preview + "/" + cafe, "x");

    EXPECT_EQ(janitor_->GetPreviewFolder(), preview);
    EXPECT_EQ(janitor_->GetTemplatePath(), folder + "/template.tpl");
    EXPECT_EQ(janitor_->GetProfilePath(), folder + "/profile.prl");
    EXPECT_EQ(janitor_->GetPreviewPath(At("index.html")), preview + "/index.html");
    EXPECT_EQ(janitor_->GetPreviewPath(At("report.doc")), preview + "/report.doc/index.html");
    EXPECT_EQ(janitor_->GetPreviewPath(At("café.html")), preview + "/" + cafe);
    // A file without preview output gives an empty path.
    EXPECT_EQ(janitor_->GetPreviewPath(At("never.html")), "");

    const QString base = QString::fromStdString("file://" + preview);
    EXPECT_EQ(janitor_->GetPreviewUrl(At("my page.html")), base + "/my%20page.html");
    EXPECT_EQ(janitor_->GetPreviewUrl(At("report.doc")), base + "/report.doc/index.html");
    EXPECT_EQ(janitor_->GetPreviewUrl(At("news/item.html")), base + "/news/item.html");
    EXPECT_EQ(janitor_->GetPreviewUrl(At("café.html")), base + "/caf%C3%83%C2%A9.html");

    // A "^" before a name marks the file, and what follows it is ignored. Names match regardless
    // of case. A path below report.doc finds that file. Paths that name nothing, including the
    // index of a folder without one, give null.
    const struct {
        std::string path;
        const File* file;
    } lookups[] = {
        {"", nullptr},
        {"/index.html", At("index.html")},
        {"/^gallery.html/img/1.jpg", At("gallery.html")},
        {"/news/^item.html/photo1.html", At("news/item.html")},
        {"/NEWS/Item.html", At("news/item.html")},
        {"/report.doc/page2.html", At("report.doc")},
        {"/" + cafe, At("café.html")},
        {"/news/index.html", nullptr}, // news has no index file
        {"/nothing/here.html", nullptr},
    };
    for (const auto& lookup : lookups)
        EXPECT_EQ(janitor_->FindFileByPreviewPath(lookup.path), lookup.file) << lookup.path;
}

// Characters that end or escape an address must not do so inside a name.
TEST(FileUrlTest, EveryPathByteSurvivesTheAddress) {
    // Blank, "#", "?" and "%" are escaped. Each byte of a non-ASCII name gets its own escape, e.g.
    // the two bytes C3 A9 become %C3%A9. Letters, digits, "-", "_" and "." stay as they are.
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/tmp/a b.html", "file:///tmp/a%20b.html"},
        {"/tmp/x#1.html", "file:///tmp/x%231.html"},
        {"/tmp/why?.html", "file:///tmp/why%3F.html"},
        {"/tmp/100%.html", "file:///tmp/100%25.html"},
        {"/tmp/caf\xC3\xA9/p.html", "file:///tmp/caf%C3%A9/p.html"},
        {"/tmp/plain-name_1.html", "file:///tmp/plain-name_1.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUrl(c.path), c.url) << c.path;
}

// ---- With the real engine ----

class JanitorEngineTest : public JanitorTest {
protected:
    // The same fixture, but the Janitor runs on the install root CORVANE_ROOT instead of the fake
    // engine root.
    void SetUp() override {
        manager_.SetSitesFolder(sites_.Path());
        janitor_ = std::make_unique<Janitor>(CORVANE_ROOT, manager_);
        janitor_->AddListener(&listener_);
    }
};

TEST_F(JanitorEngineTest, CommittedRenameIsRenderedIntoThePreview) {
    Testing::SiteFixture fixture("Demo");
    fixture.Add(R"(
        folder news
        file news/index.html content="<title>News</title><body>list</body>"
        file news/item.html content="<title>Item</title><body>story</body>"
    )");
    const std::string folder = Write(std::move(fixture));
    Testing::WriteWholeFile(folder + "/template.tpl", "<html><body><?cv= content ?></body></html>\n");
    Open();
    janitor_->RepublishFiles(janitor_->GetSite()->GetRoot()->GetFilesRecursive(), TodoPriority::WholeSite);
    // Two files, each reported once when queued and once when rendered, give four status events
    // before the first output exists.
    ASSERT_TRUE(PumpUntil([&] { return Only("status").size() == 4; })); // queued and rendered, twice
    const std::string oldOutput = folder + "/preview/news/item.html";
    ASSERT_TRUE(Kestrix::PathStatus::Stat(oldOutput).IsFile());

    listener_.events.clear();
    SiteTransactionPtr transaction = janitor_->BeginTransaction();
    ASSERT_EQ(transaction->RenameFile(At("news/item.html"), "story.html"), SiteResult::Ok);
    janitor_->SiteChanged(transaction->Commit());
    // The wait ends once exactly one status 3 report has arrived for the renamed file and one for
    // its folder's index file. The event list is printed if the wait fails.
    ASSERT_TRUE(PumpUntil([&] {
        const auto statuses = Only("status");
        return std::count(statuses.begin(), statuses.end(), "status story.html 3") == 1 &&
               std::count(statuses.begin(), statuses.end(), "status index.html 3") == 1;
    })) << ::testing::PrintToString(listener_.events);

    // After the rename the old output is gone, and the new one holds the file's content.
    EXPECT_FALSE(Kestrix::PathStatus::Stat(oldOutput).Exists());
    EXPECT_EQ(janitor_->GetPreviewPath(At("news/story.html")), folder + "/preview/news/story.html");
    EXPECT_NE(Testing::ReadWholeFile(folder + "/preview/news/story.html").find("story"), std::string::npos);
    ASSERT_TRUE(janitor_->CloseSite());
}

} // namespace
} // namespace Corvane
