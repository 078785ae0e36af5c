#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/helpers.h"
#include "tests/common/site_fixture/site_fixture.h"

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

class SitesFolder : public ::testing::Test {
protected:
    SitesFolder() { manager.SetSitesFolder(sites.Path()); }

    void MakeSite(const std::string& name) { SiteFixture(name).WriteTo(sites.Path()); }

    TempDir sites;
    SiteManager manager;
};

TEST_F(SitesFolder, SecondProcessCannotLockAnOpenSite) {
    MakeSite("Demo");
    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), 0);
    ASSERT_EQ(site.Lock(), LockResult::Ok);
    EXPECT_TRUE(site.IsLocked());

    auto tryLock = [this] {
        Site other(&manager);
        other.name = "Demo";
        return other.Lock();
    };
    EXPECT_EQ(RunInChild(tryLock), LockResult::Locked);
    // The failed attempt left the first lock in place.
    EXPECT_EQ(RunInChild(tryLock), LockResult::Locked);
    EXPECT_EQ(site.Unlock(), 0);
    EXPECT_FALSE(site.IsLocked());
    EXPECT_EQ(RunInChild(tryLock), LockResult::Ok);
}

TEST_F(SitesFolder, LockIsPerOpenFileEvenInOneProcess) {
    MakeSite("Demo");
    Site first(&manager), second(&manager);
    first.name = second.name = "Demo";
    ASSERT_EQ(first.Lock(), LockResult::Ok);
    LogCapture log;
    EXPECT_EQ(second.Lock(), LockResult::Locked);
    EXPECT_THAT(log.Lines(), ElementsAre("Couldn't lock region"));
    EXPECT_FALSE(second.IsLocked());
    // The site's destructor lets go.
    {
        Site scoped(&manager);
        scoped.name = "Demo";
        first.Unlock();
        ASSERT_EQ(scoped.Lock(), LockResult::Ok);
    }
    EXPECT_EQ(second.Lock(), LockResult::Ok);
}

TEST_F(SitesFolder, LockFileIsTenBytesAndMissingFolderFails) {
    MakeSite("Demo");
    WriteWholeFile(manager.GetSitePath("Demo") + "/lock", std::string(100, 'x'));
    Site site(&manager);
    site.name = "Demo";
    ASSERT_EQ(site.Lock(), LockResult::Ok);
    EXPECT_EQ(std::filesystem::file_size(manager.GetSitePath("Demo") + "/lock"), 10u);

    Site nowhere(&manager);
    nowhere.name = "Nowhere";
    LogCapture log;
    EXPECT_EQ(nowhere.Lock(), LockResult::CannotOpen);
    EXPECT_THAT(log.Lines(), ElementsAre("Couldn't open lockfile"));
}

TEST_F(SitesFolder, ShareNewSiteOwnsAndUnlocks) {
    MakeSite("Demo");
    auto* raw = new Site(&manager);
    raw->name = "Demo";
    ASSERT_EQ(raw->Lock(), 0);
    SitePtr shared = ShareNewSite(raw);
    EXPECT_EQ(shared.use_count(), 1);
    shared.reset();
    Site again(&manager);
    again.name = "Demo";
    EXPECT_EQ(again.Lock(), 0);
}

TEST_F(SitesFolder, ListSitesAndSiteExists) {
    MakeSite("Beta");
    std::filesystem::create_directory(sites / ".hidden");
    std::filesystem::create_directory(sites / "Alpha.bak");
    WriteWholeFile(sites / "plain", "");
    ASSERT_TRUE(manager.Lock()); // leaves the manager's own lock file behind
    manager.Unlock();
    EXPECT_THAT(manager.ListSites(), UnorderedElementsAre("Beta", "Alpha.bak"));

    struct Case {
        const char* name;
        bool exists;
    } cases[] = {{"Beta", true},  {"beta", true},   {"BETA", true}, {"plain", true},
                 {"Plain", true}, {"Gamma", false}, {"Bet", false}, {"Beta ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(manager.SiteExists(c.name), c.exists) << c.name;
}

TEST(SiteManager, DefaultSitesFolder) {
    SiteManager manager;
    manager.SetSitesFolder("");
    EXPECT_TRUE(manager.GetSitesFolder().ends_with("/Corvane Sites")) << manager.GetSitesFolder();
    manager.SetSitesFolder("/x/y");
    EXPECT_EQ(manager.GetSitePath("Demo"), "/x/y/Demo");
}

TEST_F(SitesFolder, CreateSite) {
    SiteManager nested;
    nested.SetSitesFolder(sites / "not/yet");
    ASSERT_TRUE(nested.CreateSite("New"));
    EXPECT_THAT(Testing::DiskTree(sites / "not/yet"),
                ElementsAre("New/", "New/cache/", "New/content/", "New/preview/", "lock"));

    // An existing folder, in any letter case, is never merged into.
    MakeSite("Demo");
    WriteWholeFile(manager.GetSitePath("Demo") + "/content/keep.html", "mine");
    EXPECT_FALSE(manager.CreateSite("Demo"));
    EXPECT_FALSE(manager.CreateSite("DEMO"));
    EXPECT_FALSE(std::filesystem::exists(sites / "DEMO"));

    // Not while another instance holds the manager lock.
    SiteManager other;
    other.SetSitesFolder(sites.Path());
    ASSERT_TRUE(other.Lock());
    EXPECT_FALSE(manager.CreateSite("Fresh"));
    other.Unlock();
    EXPECT_TRUE(manager.CreateSite("Fresh"));
}

TEST_F(SitesFolder, DeleteSite) {
    MakeSite("Demo");
    MakeSite("Demo.bak");
    WriteWholeFile(sites / "Demo.bak/content/keep.html", "keep");
    EXPECT_TRUE(manager.DeleteSite("Demo"));
    EXPECT_THAT(Testing::DiskTree(sites.Path()), ::testing::Not(::testing::Contains(::testing::StartsWith("Demo/"))));
    EXPECT_EQ(Testing::ReadWholeFile(sites / "Demo.bak/content/keep.html"), "keep");
    EXPECT_THAT(manager.ListSites(), ElementsAre("Demo.bak"));
    // Nothing is left under a temporary name either.
    for (const auto& entry : std::filesystem::directory_iterator(sites.Path()))
        EXPECT_EQ(entry.path().filename(), "Demo.bak");

    EXPECT_FALSE(manager.DeleteSite("Nowhere"));
}

TEST_F(SitesFolder, DeleteSiteWithTheLongestName) {
    const std::string longest(MaxFileNameLength, 's');
    MakeSite(longest);
    EXPECT_TRUE(manager.DeleteSite(longest));
    EXPECT_TRUE(std::filesystem::is_empty(sites.Path()));
}

TEST_F(SitesFolder, DeleteSiteRefusesASiteThatIsOpen) {
    MakeSite("Demo");
    Site open(&manager);
    ASSERT_EQ(open.Load("Demo"), 0);
    ASSERT_EQ(open.Lock(), 0);
    EXPECT_FALSE(manager.DeleteSite("Demo"));
    EXPECT_TRUE(std::filesystem::exists(manager.GetSitePath("Demo") + "/project.cvp"));
    // Also when a second process holds it.
    open.Unlock();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        Site child(&manager);
        child.name = "Demo";
        char ok = child.Lock() == 0 ? 1 : 0;
        ssize_t ignored = ::write(fds[1], &ok, 1);
        char wait;
        ignored = ::read(release[0], &wait, 1);
        (void)ignored;
        ::_exit(0);
    }
    char ok = 0;
    pollfd p{fds[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    ASSERT_EQ(::read(fds[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    EXPECT_FALSE(manager.DeleteSite("Demo"));
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int fd : {fds[0], fds[1], release[0], release[1]})
        ::close(fd);
    EXPECT_TRUE(manager.DeleteSite("Demo"));
    EXPECT_FALSE(std::filesystem::exists(manager.GetSitePath("Demo")));
}

TEST_F(SitesFolder, RenameSite) {
    MakeSite("Demo");
    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), 0);
    ASSERT_EQ(site.Lock(), 0);

    int relock = -1;
    EXPECT_EQ(manager.RenameSite(site, "Renamed", &relock), 0);
    EXPECT_EQ(relock, 0);
    EXPECT_EQ(site.name, "Renamed");
    EXPECT_TRUE(site.IsLocked());
    EXPECT_TRUE(std::filesystem::exists(sites / "Renamed/project.cvp"));
    EXPECT_FALSE(std::filesystem::exists(sites / "Demo"));
    Site intruder(&manager);
    intruder.name = "Renamed";
    EXPECT_EQ(intruder.Lock(), LockResult::Locked);

    // Refused renames keep the site locked under its name.
    MakeSite("Other");
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"other", 1}, {"Bad/Name", 8}, {"Renamed", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager.RenameSite(site, c.name, &relock), c.result) << c.name;
        EXPECT_EQ(relock, 0);
        EXPECT_EQ(site.name, "Renamed");
    }
    // A change of letter case alone is a rename.
    EXPECT_EQ(manager.RenameSite(site, "RENAMED"), 0);
    EXPECT_TRUE(std::filesystem::exists(sites / "RENAMED"));
}

TEST_F(SitesFolder, RenameSiteWhileAnotherInstanceHoldsTheManagerLock) {
    MakeSite("Demo");
    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), 0);
    ASSERT_EQ(site.Lock(), 0);
    SiteManager other;
    other.SetSitesFolder(sites.Path());
    ASSERT_TRUE(other.Lock());
    EXPECT_EQ(manager.RenameSite(site, "New"), 10);
    EXPECT_EQ(site.name, "Demo");
    EXPECT_TRUE(site.IsLocked());
    EXPECT_TRUE(std::filesystem::exists(sites / "Demo"));
}

TEST_F(SitesFolder, FailedRelockIsReported) {
    MakeSite("Demo");
    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), 0);
    ASSERT_EQ(site.Lock(), 0);
    // Something that cannot be opened as the lock file.
    std::filesystem::remove(sites / "Demo/lock");
    std::filesystem::create_directory(sites / "Demo/lock");

    LogCapture log;
    int relock = -1;
    EXPECT_EQ(manager.RenameSite(site, "New", &relock), 0);
    EXPECT_EQ(relock, LockResult::CannotOpen);
    EXPECT_FALSE(site.IsLocked());
    EXPECT_TRUE(log.Contains("Couldn't lock the site again after renaming it: New"));
}

} // namespace
} // namespace Corvane
