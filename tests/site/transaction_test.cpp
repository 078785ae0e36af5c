#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "tests/common/site_fixture/site_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace Corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Testing::SiteFixture;
using Testing::TempDir;

std::string PathOf(const Folder* f) {
    return f->IsRoot() ? "/" : f->GetPath("", false);
}
std::string PathOf(const File* f) {
    return f->GetPath("", false);
}

std::vector<std::string> FileEvents(const SiteTransaction::Events& e) {
    std::vector<std::string> out;
    for (const auto& f : e.fileEvents)
        out.push_back(std::to_string(f.type) + " " + PathOf(f.file));
    return out;
}
std::vector<std::string> FolderEvents(const SiteTransaction::Events& e) {
    std::vector<std::string> out;
    for (const auto& f : e.folderEvents)
        out.push_back(std::to_string(f.type) + " " + PathOf(f.folder));
    return out;
}
// Everything a commit returns, so that a check also catches what should not be there.
std::vector<std::string> All(const SiteTransaction::Events& e) {
    std::vector<std::string> out;
    for (const auto& f : FileEvents(e))
        out.push_back("file " + f);
    for (const auto& f : FolderEvents(e))
        out.push_back("folder " + f);
    for (long id : e.removedFileIds)
        out.push_back("removed file " + std::to_string(id));
    for (long id : e.removedFolderIds)
        out.push_back("removed folder " + std::to_string(id));
    if (e.siteChanged)
        out.push_back("site changed");
    if (e.saveFailed)
        out.push_back("save failed");
    if (e.lockLost)
        out.push_back("lock lost");
    return out;
}

class Transaction : public ::testing::Test {
protected:
    Transaction() {
        manager.SetSitesFolder(sites.Path());
        SiteFixture fixture("Demo");
        fixture.Add(R"(
            folder top
            folder top/mid
            folder top/mid/low
            file top/mid/low/deep.html
            file top/a.html
            file top/b.doc
            folder album type=3
            file album/index.html type=7 subtype=4
            file home.html
        )");
        fixture.WriteTo(sites.Path());
        site.reset(new Site(&manager));
        EXPECT_EQ(site->Load("Demo"), 0);
        EXPECT_EQ(site->Lock(), 0);
        tx =
            std::make_shared<SiteTransaction>(&manager, site, [this](const File* f) { notified.push_back(PathOf(f)); });
    }

    const File* F(const std::string& p) { return site->FindFileByPath(p); }
    const Folder* D(const std::string& p) { return p == "/" ? site->root.get() : site->FindFolderByPath(p); }

    TempDir sites;
    SiteManager manager;
    SitePtr site;
    SiteTransactionPtr tx;
    std::vector<std::string> notified;
};

TEST_F(Transaction, FoldersCreatedInsideNewFoldersAreImplied) {
    auto [ca, a] = tx->CreateFolder(D("/"), "A", FolderSettings(0));
    auto [cb, b] = tx->CreateFolder(a, "B", FolderSettings(0));
    auto [cf, file] = tx->CreateFile(b, "f.html", FileSettings(5), nullptr);
    ASSERT_EQ(ca + cb + cf, 0);
    auto events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("folder 6 /", "folder 7 /A", "folder 6 /A", "folder 6 /A/B"));

    // The same with a copied folder and a copied file inside it.
    auto [cc, copy] = tx->CopyFolder(D("top"), D("album"));
    ASSERT_EQ(cc, 0);
    ASSERT_EQ(tx->CopyFile(F("home.html"), copy).first, 0);
    ASSERT_EQ(tx->CreateFile(D("top"), "x.html", FileSettings(5), nullptr).first, 0);
    events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("file 2 /top/x.html", "folder 7 /album/top", "folder 6 /album",
                                         "folder 6 /album/top", "folder 6 /top"));
}

TEST_F(Transaction, ChangedThenDeletedFile) {
    const File* a = F("top/a.html");
    const long id = a->GetId();
    ASSERT_EQ(tx->SetFileSettings(a, FileSettings(5)), 0);
    ASSERT_EQ(tx->DeleteFile(a, false), 0);
    auto events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("folder 6 /top", "folder 6 /top", "removed file " + std::to_string(id)));
    EXPECT_THAT(notified, ElementsAre("/top/a.html", "/top/a.html"));
}

TEST_F(Transaction, DeletedFolderDropsEverythingBelow) {
    ASSERT_EQ(tx->SetFileSettings(F("top/mid/low/deep.html"), FileSettings(5)), 0);
    ASSERT_EQ(tx->SetFolderSettings(D("top/mid"), FolderSettings(0)), 0);
    ASSERT_EQ(tx->SetFileSettings(F("home.html"), FileSettings(5)), 0);
    const long id = D("top")->GetId();
    notified.clear();
    ASSERT_EQ(tx->DeleteFolder(D("top")), 0);
    EXPECT_THAT(notified, ElementsAre("/top/a.html", "/top/b.doc", "/top/mid/low/deep.html"));
    auto events = tx->Commit();
    EXPECT_THAT(All(events),
                ElementsAre("file 1 /home.html", "folder 6 /", "folder 6 /", "removed folder " + std::to_string(id)));
}

TEST_F(Transaction, FolderSettingsAndMovesReachEveryFolderBelow) {
    ASSERT_EQ(tx->SetFolderSettings(D("top"), FolderSettings(0)), 0);
    auto events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("folder 5 /top", "folder 6 /", "folder 5 /top/mid", "folder 5 /top/mid/low"));
    EXPECT_THAT(notified, IsEmpty());

    ASSERT_EQ(tx->MoveFolder(D("top/mid"), D("album")), 0);
    EXPECT_THAT(notified, ElementsAre("/top/mid/low/deep.html"));
    events = tx->Commit();
    EXPECT_THAT(All(events),
                ElementsAre("folder 8 /album/mid", "folder 6 /top", "folder 6 /album", "folder 5 /album/mid/low"));

    // To its own parent: nothing notified, nothing recorded.
    notified.clear();
    EXPECT_EQ(tx->MoveFolder(D("album/mid"), D("album")), 0);
    EXPECT_THAT(notified, IsEmpty());
    EXPECT_TRUE(tx->Pending().Empty());
}

TEST_F(Transaction, RefusalsAreNotifiedButNotRecorded) {
    EXPECT_EQ(tx->DeleteFile(F("album/index.html"), false), SiteResult::AlbumPageNoForce);
    EXPECT_THAT(notified, ElementsAre("/album/index.html"));
    EXPECT_EQ(tx->MoveFile(F("home.html"), D("top/mid")), 0);
    EXPECT_EQ(tx->RenameFile(F("top/a.html"), "B.DOC"), SiteResult::NameInUse);
    EXPECT_EQ(tx->DeleteFolder(D("/")), SiteResult::RootFolder);
    auto events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("file 3 /top/mid/home.html", "folder 6 /", "folder 6 /top/mid"));
    // Deleting the root notifies every file of the site first.
    EXPECT_THAT(notified, ElementsAre("/album/index.html", "/home.html", "/top/a.html", "/top/a.html", "/top/b.doc",
                                      "/top/mid/home.html", "/top/mid/low/deep.html", "/album/index.html"));
}

TEST_F(Transaction, RenamesAndIndexFiles) {
    // b.doc is the index document of "top"; a file renamed to index.html takes over.
    const Folder* top = D("top");
    ASSERT_EQ(site->SetIndexDocument(top, F("top/b.doc")), 0);
    ASSERT_EQ(tx->RenameFile(F("top/a.html"), "index.html"), 0);
    auto events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("file 1 /top/index.html", "file 1 /top/b.doc", "folder 6 /top"));

    // A rename to the same name still counts.
    ASSERT_EQ(tx->RenameFile(F("home.html"), "home.html"), 0);
    ASSERT_EQ(tx->RenameFolder(D("top/mid"), "middle"), 0);
    events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("file 1 /home.html", "folder 6 /", "folder 5 /top/middle", "folder 6 /top"));

    // Index document changes notify the former and the new one; setting the current one is a no-op.
    notified.clear();
    ASSERT_EQ(tx->SetIndexDocument(D("album"), F("album/index.html")), 0);
    EXPECT_TRUE(tx->Pending().Empty());
    const Folder* low = D("top/middle/low");
    ASSERT_EQ(tx->SetIndexDocument(low, F("top/middle/low/deep.html")), 0);
    ASSERT_EQ(tx->SetIndexDocument(low, nullptr), 0);
    EXPECT_EQ(tx->SetIndexDocument(low, F("home.html")), SiteResult::DiskFailure);
    events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("file 1 /top/middle/low/deep.html", "file 1 /top/middle/low/deep.html",
                                         "folder 5 /top/middle/low", "folder 5 /top/middle/low"));
    EXPECT_THAT(notified, ElementsAre("/top/middle/low/deep.html", "/top/middle/low/deep.html", "/home.html"));
}

TEST_F(Transaction, SiteNames) {
    ASSERT_EQ(tx->RenameSite("Demo"), 0);
    ASSERT_EQ(tx->SetSiteName("Demo"), 0);
    EXPECT_THAT(notified, IsEmpty());
    EXPECT_TRUE(tx->Pending().Empty());

    ASSERT_EQ(tx->RenameSite("DEMO"), 0);
    EXPECT_EQ(notified.size(), 5u);
    EXPECT_EQ(site->name, "DEMO");
    EXPECT_TRUE(std::filesystem::exists(manager.GetSitePath("DEMO") + "/project.cvp"));
    EXPECT_TRUE(site->IsLocked());
    auto events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("site changed"));

    ASSERT_EQ(tx->SetSiteName("Memory only"), 0);
    EXPECT_EQ(site->name, "Memory only");
    EXPECT_TRUE(tx->Pending().siteChanged);
    EXPECT_FALSE(std::filesystem::exists(manager.GetSitePath("Memory only")));
    tx->SetSiteName("DEMO");
    tx->Commit();

    // A rename whose relock fails says so.
    std::filesystem::remove(manager.GetSitePath("DEMO") + "/lock");
    std::filesystem::create_directory(manager.GetSitePath("DEMO") + "/lock");
    ASSERT_EQ(tx->RenameSite("Renamed"), 0);
    events = tx->Commit();
    EXPECT_THAT(All(events), ElementsAre("site changed", "lock lost"));
}

TEST_F(Transaction, CommitsAndStatuses) {
    EXPECT_EQ(tx->SetPublishStatus(F("home.html"), PublishStatus::Failed), 0);
    EXPECT_EQ(F("home.html")->GetPublishStatus(), PublishStatus::Failed);
    EXPECT_TRUE(tx->Pending().Empty());
    SiteSettings settings = site->settings;
    settings.description = "changed";
    EXPECT_EQ(tx->SetSiteSettings(settings), 0);
    EXPECT_TRUE(tx->Pending().Empty());
    tx->SetSiteChanged();
    auto events = tx->Commit();
    EXPECT_TRUE(events.siteChanged);
    // A commit right after another saves again and returns nothing.
    std::filesystem::remove(manager.GetSitePath("Demo") + "/project.cvp");
    events = tx->Commit();
    EXPECT_TRUE(events.Empty());
    EXPECT_TRUE(std::filesystem::exists(manager.GetSitePath("Demo") + "/project.cvp"));
    Site reloaded(&manager);
    ASSERT_EQ(reloaded.Load("Demo"), 0);
    EXPECT_EQ(reloaded.settings.description, "changed");
}

TEST_F(Transaction, WithoutCallbackAndOnTheHoldersCurrentSite) {
    SitePtr holder = site;
    SiteTransaction plain(&manager, holder);
    ASSERT_EQ(plain.MoveFile(F("home.html"), D("top")), 0);
    ASSERT_EQ(plain.DeleteFolder(D("top/mid")), 0);
    EXPECT_FALSE(plain.Commit().Empty());

    // The holder is read at each operation.
    site->Unlock();
    SitePtr other(new Site(&manager));
    ASSERT_EQ(other->Load("Demo"), 0);
    holder = other;
    ASSERT_EQ(plain.SetSiteName("Other"), 0);
    EXPECT_EQ(other->name, "Other");
    EXPECT_EQ(site->name, "Demo");
    holder.reset();
    EXPECT_THROW(plain.Commit(), std::runtime_error);
}

} // namespace
} // namespace Corvane
