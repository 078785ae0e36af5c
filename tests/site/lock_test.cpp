/*
 * Checks how sites are locked against use by a second process or a second open, and how the site
 * manager lists, creates, deletes and renames site folders under a temporary sites folder. Each
 * test gets a fresh folder through the SitesFolder fixture, writes sites there with SiteFixture,
 * and then drives Site::Lock and Unlock together with the SiteManager calls. Lock contention from
 * another process is tested by forking, either through RunInChild or with raw pipes, so that the
 * lock really belongs to a different process. The manager's own lock, taken with
 * SiteManager::Lock, also blocks CreateSite and RenameSite.
 */
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/helpers.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "tests/common/testing/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Corvane {
namespace {

using ::testing::ElementsAre;
using Testing::LogCapture;
using Testing::RunInChild;
using Testing::SiteFixture;
using Testing::TempDir;
using ::testing::UnorderedElementsAre;
using Testing::WriteWholeFile;

// Points the manager at a new temporary folder for each test, so sites, lock files and leftovers
// from one test never reach another.
class SitesFolder : public ::testing::Test {
protected:
    SitesFolder() { manager_.SetSitesFolder(sites_.Path()); }

    // Writes a complete site folder named name into the temporary sites folder, ready for Load or
    // LoadInto.
    void MakeSite(const std::string& name) { SiteFixture(name).WriteTo(sites_.Path()); }

    TempDir sites_;
    SiteManager manager_;
};

// A held lock must keep failing for other processes until Unlock, after which a new process gets
// it at once.
TEST_F(SitesFolder, SecondProcessCannotLockAnOpenSite) {
    MakeSite("Demo");
    Site site(&manager_);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    ASSERT_EQ(site.Lock(), LockResult::Ok);
    EXPECT_TRUE(site.IsLocked());

    // Builds its own Site in the child and returns the lock result as an int, because RunInChild
    // hands back an int from the child.
    auto tryLock = [this] {
        Site other(&manager_);
        Testing::SiteFixture("Demo").LoadInto(other);
        return static_cast<int>(other.Lock());
    };
    // The parent still holds the lock, so the child's attempt reports Locked rather than Ok or an
    // open failure.
    EXPECT_EQ(RunInChild(tryLock), static_cast<int>(LockResult::Locked));
    // The failed attempt left the first lock in place.
    EXPECT_EQ(RunInChild(tryLock), static_cast<int>(LockResult::Locked));
    site.Unlock();
    EXPECT_FALSE(site.IsLocked());
    // After Unlock the same child routine succeeds, which shows the earlier refusals came from the
    // parent's lock and not from the file.
    EXPECT_EQ(RunInChild(tryLock), static_cast<int>(LockResult::Ok));
}

// Two Site objects in one process each open the lock file, and the second is refused, so the lock
// belongs to each open file and not to the process as a whole.
TEST_F(SitesFolder, LockIsPerOpenFileEvenInOneProcess) {
    MakeSite("Demo");
    Site first(&manager_), second(&manager_);
    Testing::SiteFixture("Demo").LoadInto(first);
    Testing::SiteFixture("Demo").LoadInto(second);
    ASSERT_EQ(first.Lock(), LockResult::Ok);
    LogCapture log;
    // A refused lock logs exactly one line and leaves the second site reporting itself unlocked.
    EXPECT_EQ(second.Lock(), LockResult::Locked);
    EXPECT_THAT(log.Lines(), ElementsAre("Couldn't lock region"));
    EXPECT_FALSE(second.IsLocked());
    // The site's destructor lets go.
    {
        // scoped can lock only because first unlocks just before, and the closing brace destroys
        // scoped, which is what frees the lock for second at the end.
        Site scoped(&manager_);
        Testing::SiteFixture("Demo").LoadInto(scoped);
        first.Unlock();
        ASSERT_EQ(scoped.Lock(), LockResult::Ok);
    }
    // Succeeds only if the destructor of scoped released its lock.
    EXPECT_EQ(second.Lock(), LockResult::Ok);
}

// A save cut off by a kill leaves its temporaries; locking removes exactly those, and only when they
// are regular files in the site folder itself.
TEST_F(SitesFolder, LockRemovesTheLeftoversOfAnInterruptedSave) {
    // Six leftover names are planted and must vanish: the plain project.upf and project.usf, and
    // hidden names of the form .project.<ext>.XXXXXX with exactly six characters after the last
    // dot, such as ".project.upf.Ab12Cd". ".project.upf.toolong1" has eight characters there and
    // stays.
    MakeSite("Demo");
    const std::string dir = manager_.GetSitePath("Demo");
    const TempDir outside;
    WriteWholeFile(outside / "secret.txt", "elsewhere");
    // Read before locking so the last check can prove that the cleanup never touched the real
    // project file.
    const std::string project = Testing::ReadWholeFile(dir + "/project.cvp");

    const char* leftovers[] = {"project.upf",         "project.usf",         ".project.upf.Ab12Cd",
                               ".project.usf.x9Y8z7", ".project.cvp.000000", ".project.secret.QwErTy"};
    for (const char* name : leftovers)
        WriteWholeFile(dir + "/" + name, "ftppassword:string=old");
    // Look-alikes that are no leftovers, and leftover names that are no regular files.
    WriteWholeFile(dir + "/.project.notes", "mine");
    WriteWholeFile(dir + "/.project.upf.toolong1", "mine");
    WriteWholeFile(dir + "/project.upf.bak", "mine");
    // Same name as a leftover, but in the content subfolder, so it is a site file and must
    // survive.
    WriteWholeFile(dir + "/content/project.upf", "a site file");
    // A leftover name that is a symlink: it must not be removed, and its target outside the site
    // must not be changed.
    std::filesystem::create_symlink(outside / "secret.txt", dir + "/.project.cvp.LINK01");
    // A leftover name that is a directory, with a file inside, so neither a plain removal nor a
    // recursive one may touch it.
    std::filesystem::create_directory(dir + "/.project.usf.DIR001");
    WriteWholeFile(dir + "/.project.usf.DIR001/inside", "kept");

    Site site(&manager_);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    ASSERT_EQ(site.Lock(), LockResult::Ok);
    // The expected tree also holds "lock", which Lock creates, and "project.secret", which
    // MakeSite wrote and which is no leftover because it has no six-character suffix.
    EXPECT_THAT(Testing::DiskTree(dir),
                ElementsAre(".project.cvp.LINK01", ".project.notes", ".project.upf.toolong1", ".project.usf.DIR001/",
                            ".project.usf.DIR001/inside", "cache/", "content/", "content/project.upf", "lock",
                            "preview/", "project.cvp", "project.secret", "project.upf.bak"));
    // The link was not followed, so the file outside the site folder is unchanged.
    EXPECT_EQ(Testing::ReadWholeFile(outside / "secret.txt"), "elsewhere");
    EXPECT_EQ(Testing::ReadWholeFile(dir + "/project.cvp"), project);
}

// A lock file left at 100 bytes is cut down to 10 bytes by Lock, so stale content beyond that does
// not remain.
TEST_F(SitesFolder, LockFileIsTenBytesAndMissingFolderFails) {
    MakeSite("Demo");
    WriteWholeFile(manager_.GetSitePath("Demo") + "/lock", std::string(100, 'x'));
    Site site(&manager_);
    Testing::SiteFixture("Demo").LoadInto(site);
    ASSERT_EQ(site.Lock(), LockResult::Ok);
    EXPECT_EQ(std::filesystem::file_size(manager_.GetSitePath("Demo") + "/lock"), 10u);

    Site nowhere(&manager_);
    // No folder "Nowhere" was made, so the lock file cannot even be opened, which is a different
    // result from Locked.
    Testing::SiteFixture("Nowhere").LoadInto(nowhere);
    LogCapture log;
    EXPECT_EQ(nowhere.Lock(), LockResult::CannotOpen);
    EXPECT_THAT(log.Lines(), ElementsAre("Couldn't open lockfile"));
}

TEST_F(SitesFolder, ShareNewSiteOwnsAndUnlocks) {
    MakeSite("Demo");
    // ShareNewSite takes over the raw pointer, so the test must not delete raw itself.
    auto* raw = new Site(&manager_);
    Testing::SiteFixture("Demo").LoadInto(*raw);
    ASSERT_EQ(raw->Lock(), LockResult::Ok);
    SitePtr shared = ShareNewSite(raw);
    // The returned pointer is the only owner, so reset destroys the site.
    EXPECT_EQ(shared.use_count(), 1);
    shared.reset();
    Site again(&manager_);
    Testing::SiteFixture("Demo").LoadInto(again);
    // Can lock only if destroying the shared site released its lock.
    EXPECT_EQ(again.Lock(), LockResult::Ok);
}

// ListSites lists only directories whose names do not start with a dot, so ".hidden", the plain
// file and the manager's lock file are left out while "Alpha.bak" is kept.
TEST_F(SitesFolder, ListSitesAndSiteExists) {
    MakeSite("Beta");
    std::filesystem::create_directory(sites_ / ".hidden");
    std::filesystem::create_directory(sites_ / "Alpha.bak");
    WriteWholeFile(sites_ / "plain", "");
    // The manager's lock file stays in the sites folder after Unlock, so ListSites must skip it.
    ASSERT_TRUE(manager_.Lock()); // leaves the manager's own lock file behind
    manager_.Unlock();
    EXPECT_THAT(manager_.ListSites(), UnorderedElementsAre("Beta", "Alpha.bak"));

    // SiteExists ignores letter case and matches any entry, a plain file included, but only the
    // whole name: "Bet" and "Beta " with a trailing space do not match.
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {{"Beta", true},  {"beta", true},   {"BETA", true}, {"plain", true},
                 {"Plain", true}, {"Gamma", false}, {"Bet", false}, {"Beta ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(manager_.SiteExists(c.name), c.exists) << c.name;
}

// An empty sites folder falls back to a default ending in "/Corvane Sites", and GetSitePath joins
// folder and name with one slash, so "/x/y" and "Demo" give "/x/y/Demo".
TEST(SiteManager, DefaultSitesFolder) {
    SiteManager manager;
    manager.SetSitesFolder("");
    EXPECT_TRUE(manager.GetSitesFolder().ends_with("/Corvane Sites")) << manager.GetSitesFolder();
    manager.SetSitesFolder("/x/y");
    EXPECT_EQ(manager.GetSitePath("Demo"), "/x/y/Demo");
}

TEST_F(SitesFolder, CreateSite) {
    // Points at a folder two levels below one that does not exist yet, so CreateSite must make the
    // parent folders as well.
    SiteManager nested;
    nested.SetSitesFolder(sites_ / "not/yet");
    ASSERT_TRUE(nested.CreateSite("New"));
    // A new site gets empty cache, content and preview folders, and the manager leaves its "lock"
    // file in the sites folder.
    EXPECT_THAT(Testing::DiskTree(sites_ / "not/yet"),
                ElementsAre("New/", "New/cache/", "New/content/", "New/preview/", "lock"));

    // An existing folder, in any letter case, is never merged into.
    MakeSite("Demo");
    WriteWholeFile(manager_.GetSitePath("Demo") + "/content/keep.html", "mine");
    EXPECT_FALSE(manager_.CreateSite("Demo"));
    // "DEMO" collides with "Demo" because names are compared without letter case, and no second
    // folder appears.
    EXPECT_FALSE(manager_.CreateSite("DEMO"));
    EXPECT_FALSE(std::filesystem::exists(sites_ / "DEMO"));

    // Not while another instance holds the manager lock.
    SiteManager other;
    other.SetSitesFolder(sites_.Path());
    ASSERT_TRUE(other.Lock());
    // While another manager holds the lock on the same sites folder, creating fails, and it works
    // once that lock is released.
    EXPECT_FALSE(manager_.CreateSite("Fresh"));
    other.Unlock();
    EXPECT_TRUE(manager_.CreateSite("Fresh"));
}

// Deleting "Demo" must leave "Demo.bak", whose name starts the same way, untouched.
TEST_F(SitesFolder, DeleteSite) {
    MakeSite("Demo");
    MakeSite("Demo.bak");
    WriteWholeFile(sites_ / "Demo.bak/content/keep.html", "keep");
    EXPECT_TRUE(manager_.DeleteSite("Demo"));
    EXPECT_THAT(Testing::DiskTree(sites_.Path()), ::testing::Not(::testing::Contains(::testing::StartsWith("Demo/"))));
    EXPECT_EQ(Testing::ReadWholeFile(sites_ / "Demo.bak/content/keep.html"), "keep");
    EXPECT_THAT(manager_.ListSites(), ElementsAre("Demo.bak"));
    // Nothing is left under a temporary name either.
    for (const auto& entry : std::filesystem::directory_iterator(sites_.Path()))
        EXPECT_EQ(entry.path().filename(), "Demo.bak");

    // A site that does not exist is reported as a failure.
    EXPECT_FALSE(manager_.DeleteSite("Nowhere"));
}

TEST_F(SitesFolder, DeleteSiteWithTheLongestName) {
    // The name is MaxFileNameLength characters long, so no longer name can be derived from it by
    // adding characters; deleting must still succeed and leave nothing at all behind.
    const std::string longest(MaxFileNameLength, 's');
    MakeSite(longest);
    EXPECT_TRUE(manager_.DeleteSite(longest));
    EXPECT_TRUE(std::filesystem::is_empty(sites_.Path()));
}

// An open, locked site is never deleted, whether this process or another holds its lock.
TEST_F(SitesFolder, DeleteSiteRefusesASiteThatIsOpen) {
    MakeSite("Demo");
    Site open(&manager_);
    ASSERT_EQ(open.Load("Demo"), LoadResult::Ok);
    ASSERT_EQ(open.Lock(), LockResult::Ok);
    EXPECT_FALSE(manager_.DeleteSite("Demo"));
    EXPECT_TRUE(std::filesystem::exists(manager_.GetSitePath("Demo") + "/project.cvp"));
    // Also when a second process holds it.
    open.Unlock();
    // The fds pipe carries the child's lock result to the parent, and the release pipe lets the
    // parent tell the child when to let go.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    pid_t pid = ::fork();
    // The child keeps its lock until it reads from release, then ends with _exit so that none of
    // the test machinery it inherited runs; its lock goes away as its descriptors close at exit.
    if (pid == 0) {
        Site child(&manager_);
        Testing::SiteFixture("Demo").LoadInto(child);
        char ok = child.Lock() == LockResult::Ok ? 1 : 0;
        ssize_t ignored = ::write(fds[1], &ok, 1);
        char wait;
        ignored = ::read(release[0], &wait, 1);
        (void)ignored;
        ::_exit(0);
    }
    char ok = 0;
    pollfd p{fds[0], POLLIN, 0};
    // Waits at most 30000 ms for the child's report, so a stuck child fails the test instead of
    // hanging it.
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    ASSERT_EQ(::read(fds[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    // The child reported that it holds the lock, so the delete must be refused now.
    EXPECT_FALSE(manager_.DeleteSite("Demo"));
    // Lets the child exit, and waitpid makes sure it has exited, so its lock is gone before the
    // last delete.
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {fds[0], fds[1], release[0], release[1]})
        ::close(fd);
    EXPECT_TRUE(manager_.DeleteSite("Demo"));
    EXPECT_FALSE(std::filesystem::exists(manager_.GetSitePath("Demo")));
}

// Renaming moves the folder, gives the Site its new name and locks it again under that name, so a
// newcomer is refused.
TEST_F(SitesFolder, RenameSite) {
    MakeSite("Demo");
    Site site(&manager_);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    ASSERT_EQ(site.Lock(), LockResult::Ok);

    // Starts at CannotOpen so that the Ok checked below proves RenameSite wrote the result.
    LockResult relock = LockResult::CannotOpen;
    EXPECT_EQ(manager_.RenameSite(site, "Renamed", &relock), SiteResult::Ok);
    EXPECT_EQ(relock, LockResult::Ok);
    EXPECT_EQ(site.GetName(), "Renamed");
    EXPECT_TRUE(site.IsLocked());
    EXPECT_TRUE(std::filesystem::exists(sites_ / "Renamed/project.cvp"));
    EXPECT_FALSE(std::filesystem::exists(sites_ / "Demo"));
    Site intruder(&manager_);
    Testing::SiteFixture("Renamed").LoadInto(intruder);
    EXPECT_EQ(intruder.Lock(), LockResult::Locked);

    // Refused renames keep the site locked under its name.
    MakeSite("Other");
    // "other" collides with "Other" regardless of case and "Bad/Name" holds a slash; renaming to
    // the current name succeeds without changing anything, and in each case the lock stays held.
    struct Case {
        const char* name;
        SiteResult result;
    } cases[] = {{"other", SiteResult::NameInUse}, {"Bad/Name", SiteResult::InvalidName}, {"Renamed", SiteResult::Ok}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager_.RenameSite(site, c.name, &relock), c.result) << c.name;
        EXPECT_EQ(relock, LockResult::Ok);
        EXPECT_EQ(site.GetName(), "Renamed");
    }
    // A change of letter case alone is a rename.
    EXPECT_EQ(manager_.RenameSite(site, "RENAMED"), SiteResult::Ok);
    EXPECT_TRUE(std::filesystem::exists(sites_ / "RENAMED"));
}

// A lock held by another manager on the same folder makes the rename fail as DiskFailure, and the
// site keeps its name, its lock and its folder.
TEST_F(SitesFolder, RenameSiteWhileAnotherInstanceHoldsTheManagerLock) {
    MakeSite("Demo");
    Site site(&manager_);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    ASSERT_EQ(site.Lock(), LockResult::Ok);
    SiteManager other;
    other.SetSitesFolder(sites_.Path());
    ASSERT_TRUE(other.Lock());
    EXPECT_EQ(manager_.RenameSite(site, "New"), SiteResult::DiskFailure);
    EXPECT_EQ(site.GetName(), "Demo");
    EXPECT_TRUE(site.IsLocked());
    EXPECT_TRUE(std::filesystem::exists(sites_ / "Demo"));
}

// The rename itself succeeds, but the new lock cannot be taken, and that is reported through
// relock and the log rather than through the rename result.
TEST_F(SitesFolder, FailedRelockIsReported) {
    MakeSite("Demo");
    Site site(&manager_);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    ASSERT_EQ(site.Lock(), LockResult::Ok);
    // Something that cannot be opened as the lock file.
    std::filesystem::remove(sites_ / "Demo/lock");
    std::filesystem::create_directory(sites_ / "Demo/lock");

    LogCapture log;
    LockResult relock = LockResult::CannotOpen;
    EXPECT_EQ(manager_.RenameSite(site, "New", &relock), SiteResult::Ok);
    EXPECT_EQ(relock, LockResult::CannotOpen);
    EXPECT_FALSE(site.IsLocked());
    EXPECT_TRUE(log.Contains("Couldn't lock the site again after renaming it: New"));
}

} // namespace
} // namespace Corvane
