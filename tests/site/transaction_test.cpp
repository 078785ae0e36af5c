/*
 * Runs SiteTransaction against a small site written to a temporary sites folder. Operations change
 * the site at once, call a callback with each file they touch, and record events that Commit
 * returns. All flattens those events into strings in a fixed order, so ElementsAre checks both
 * what is reported and that nothing else is. The tests fix which operations are recorded, how
 * events on nested folders and files are merged or dropped, what refusals do, and how site
 * renames, saving and the lock show in the result. Event types are compared as the plain numbers
 * the transaction reports.
 */
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "tests/common/testing/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace Corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Testing::SiteFixture;
using Testing::TempDir;

// The root is written as "/", and every other path comes from GetPath.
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
    // Order: file events, folder events, removed file ids, removed folder ids, then the three
    // flags.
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
    // The site is loaded and locked before the transaction is built. The callback stores each path
    // as it was at the call, so a later move does not change what was recorded.
    Transaction() {
        manager_.SetSitesFolder(sites_.Path());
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
        fixture.WriteTo(sites_.Path());
        site_.reset(new Site(&manager_));
        EXPECT_EQ(site_->Load("Demo"), LoadResult::Ok);
        EXPECT_EQ(site_->Lock(), LockResult::Ok);
        // The transaction is given the site_ member itself as its holder.
        tx_ = std::make_shared<SiteTransaction>(&manager_, site_,
                                                [this](const File* f) { notified_.push_back(PathOf(f)); });
    }

    const File* F(const std::string& p) { return site_->FindFileByPath(p); }
    const Folder* D(const std::string& p) { return p == "/" ? site_->GetRoot() : site_->FindFolderByPath(p); }

    TempDir sites_;
    SiteManager manager_;
    SitePtr site_;
    SiteTransactionPtr tx_;
    std::vector<std::string> notified_;
};

TEST_F(Transaction, FoldersCreatedInsideNewFoldersAreImplied) {
    auto [ca, a] = tx_->CreateFolder(D("/"), "A", FolderSettings(0));
    auto [cb, b] = tx_->CreateFolder(a, "B", FolderSettings(0));
    auto [cf, file] = tx_->CreateFile(b, "f.html", FileSettings(5), nullptr);
    ASSERT_EQ(ca, SiteResult::Ok);
    ASSERT_EQ(cb, SiteResult::Ok);
    ASSERT_EQ(cf, SiteResult::Ok);
    auto events = tx_->Commit();
    // Only A gets a type 7 event. B, created inside a new folder, and f.html, created inside B,
    // get no creation event of their own, while /, A and B each get type 6.
    EXPECT_THAT(All(events), ElementsAre("folder 6 /", "folder 7 /A", "folder 6 /A", "folder 6 /A/B"));

    // The same with a copied folder and a copied file inside it.
    auto [cc, copy] = tx_->CopyFolder(D("top"), D("album"));
    ASSERT_EQ(cc, SiteResult::Ok);
    ASSERT_EQ(tx_->CopyFile(F("home.html"), copy).code, SiteResult::Ok);
    ASSERT_EQ(tx_->CreateFile(D("top"), "x.html", FileSettings(5), nullptr).code, SiteResult::Ok);
    events = tx_->Commit();
    // The copy of top gets type 7 and home.html, copied into it, gets no file event, while x.html,
    // created in an existing folder, gets its own type 2.
    EXPECT_THAT(All(events), ElementsAre("file 2 /top/x.html", "folder 7 /album/top", "folder 6 /album",
                                         "folder 6 /album/top", "folder 6 /top"));
}

TEST_F(Transaction, ChangedThenDeletedFile) {
    const File* a = F("top/a.html");
    // The id is taken up front because the result names the deleted file only by its id.
    const long id = a->GetId();
    ASSERT_EQ(tx_->SetFileSettings(a, FileSettings(5)), SiteResult::Ok);
    ASSERT_EQ(tx_->DeleteFile(a, false), SiteResult::Ok);
    auto events = tx_->Commit();
    // The settings change is dropped once the file is deleted, while each of the two operations
    // adds a type 6 on /top and notifies the file.
    EXPECT_THAT(All(events), ElementsAre("folder 6 /top", "folder 6 /top", "removed file " + std::to_string(id)));
    EXPECT_THAT(notified_, ElementsAre("/top/a.html", "/top/a.html"));
}

TEST_F(Transaction, DeletedFolderDropsEverythingBelow) {
    ASSERT_EQ(tx_->SetFileSettings(F("top/mid/low/deep.html"), FileSettings(5)), SiteResult::Ok);
    ASSERT_EQ(tx_->SetFolderSettings(D("top/mid"), FolderSettings(0)), SiteResult::Ok);
    ASSERT_EQ(tx_->SetFileSettings(F("home.html"), FileSettings(5)), SiteResult::Ok);
    const long id = D("top")->GetId();
    notified_.clear();
    ASSERT_EQ(tx_->DeleteFolder(D("top")), SiteResult::Ok);
    // Deleting top notifies the files directly in it first, then those in its subfolders.
    EXPECT_THAT(notified_, ElementsAre("/top/a.html", "/top/b.doc", "/top/mid/low/deep.html"));
    auto events = tx_->Commit();
    // The changes to deep.html and mid vanish with top, and only the one on home.html, outside it,
    // remains.
    EXPECT_THAT(All(events),
                ElementsAre("file 1 /home.html", "folder 6 /", "folder 6 /", "removed folder " + std::to_string(id)));
}

TEST_F(Transaction, FolderSettingsAndMovesReachEveryFolderBelow) {
    ASSERT_EQ(tx_->SetFolderSettings(D("top"), FolderSettings(0)), SiteResult::Ok);
    auto events = tx_->Commit();
    // A folder's settings change reaches each folder below it as type 5 and its parent as type 6.
    EXPECT_THAT(All(events), ElementsAre("folder 5 /top", "folder 6 /", "folder 5 /top/mid", "folder 5 /top/mid/low"));
    EXPECT_THAT(notified_, IsEmpty());

    ASSERT_EQ(tx_->MoveFolder(D("top/mid"), D("album")), SiteResult::Ok);
    // Moving a folder notifies each file under it, even through a subfolder.
    EXPECT_THAT(notified_, ElementsAre("/top/mid/low/deep.html"));
    events = tx_->Commit();
    EXPECT_THAT(All(events),
                ElementsAre("folder 8 /album/mid", "folder 6 /top", "folder 6 /album", "folder 5 /album/mid/low"));

    // To its own parent: nothing notified, nothing recorded.
    notified_.clear();
    EXPECT_EQ(tx_->MoveFolder(D("album/mid"), D("album")), SiteResult::Ok);
    EXPECT_THAT(notified_, IsEmpty());
    EXPECT_TRUE(tx_->Pending().Empty());
}

TEST_F(Transaction, RefusalsAreNotifiedButNotRecorded) {
    // The refused delete still notifies the file but records nothing.
    EXPECT_EQ(tx_->DeleteFile(F("album/index.html"), false), SiteResult::AlbumPageNoForce);
    EXPECT_THAT(notified_, ElementsAre("/album/index.html"));
    EXPECT_EQ(tx_->MoveFile(F("home.html"), D("top/mid")), SiteResult::Ok);
    // The name clashes with b.doc although the case differs.
    EXPECT_EQ(tx_->RenameFile(F("top/a.html"), "B.DOC"), SiteResult::NameInUse);
    EXPECT_EQ(tx_->DeleteFolder(D("/")), SiteResult::RootFolder);
    auto events = tx_->Commit();
    // Only the move is reported, as type 3 at the new path plus type 6 on both parents.
    EXPECT_THAT(All(events), ElementsAre("file 3 /top/mid/home.html", "folder 6 /", "folder 6 /top/mid"));
    // Deleting the root notifies every file of the site first.
    EXPECT_THAT(notified_, ElementsAre("/album/index.html", "/home.html", "/top/a.html", "/top/a.html", "/top/b.doc",
                                       "/top/mid/home.html", "/top/mid/low/deep.html", "/album/index.html"));
}

TEST_F(Transaction, RenamesAndIndexFiles) {
    // b.doc is the index document of "top"; a file renamed to index.html takes over.
    const Folder* top = D("top");
    ASSERT_EQ(site_->SetIndexDocument(top, F("top/b.doc")), SiteResult::Ok);
    // The renamed file and b.doc, the index document it displaces, each get type 1.
    ASSERT_EQ(tx_->RenameFile(F("top/a.html"), "index.html"), SiteResult::Ok);
    auto events = tx_->Commit();
    EXPECT_THAT(All(events), ElementsAre("file 1 /top/index.html", "file 1 /top/b.doc", "folder 6 /top"));

    // A rename to the same name still counts.
    ASSERT_EQ(tx_->RenameFile(F("home.html"), "home.html"), SiteResult::Ok);
    ASSERT_EQ(tx_->RenameFolder(D("top/mid"), "middle"), SiteResult::Ok);
    events = tx_->Commit();
    // Renaming a folder gives it type 5 and its parent type 6, but unlike a settings change it
    // does not reach low below it.
    EXPECT_THAT(All(events), ElementsAre("file 1 /home.html", "folder 6 /", "folder 5 /top/middle", "folder 6 /top"));

    // Index document changes notify the former and the new one; setting the current one is a no-op.
    notified_.clear();
    // The file is already album's index document, so nothing is recorded or notified.
    ASSERT_EQ(tx_->SetIndexDocument(D("album"), F("album/index.html")), SiteResult::Ok);
    EXPECT_TRUE(tx_->Pending().Empty());
    const Folder* low = D("top/middle/low");
    // Setting and then clearing low's index document each notify deep.html and add type 1 for it
    // and type 5 for low. The attempt with home.html fails and records nothing, but still notifies
    // it.
    ASSERT_EQ(tx_->SetIndexDocument(low, F("top/middle/low/deep.html")), SiteResult::Ok);
    ASSERT_EQ(tx_->SetIndexDocument(low, nullptr), SiteResult::Ok);
    EXPECT_EQ(tx_->SetIndexDocument(low, F("home.html")), SiteResult::DiskFailure);
    events = tx_->Commit();
    EXPECT_THAT(All(events), ElementsAre("file 1 /top/middle/low/deep.html", "file 1 /top/middle/low/deep.html",
                                         "folder 5 /top/middle/low", "folder 5 /top/middle/low"));
    EXPECT_THAT(notified_, ElementsAre("/top/middle/low/deep.html", "/top/middle/low/deep.html", "/home.html"));
}

TEST_F(Transaction, SiteNames) {
    // A name equal to the current one is a no-op.
    ASSERT_EQ(tx_->RenameSite("Demo"), SiteResult::Ok);
    ASSERT_EQ(tx_->SetSiteName("Demo"), SiteResult::Ok);
    EXPECT_THAT(notified_, IsEmpty());
    EXPECT_TRUE(tx_->Pending().Empty());

    // A change of case alone is a real rename: all five files are notified, the site folder on
    // disk moves with its project file, and the site stays locked.
    ASSERT_EQ(tx_->RenameSite("DEMO"), SiteResult::Ok);
    EXPECT_EQ(notified_.size(), 5u);
    EXPECT_EQ(site_->GetName(), "DEMO");
    EXPECT_TRUE(std::filesystem::exists(manager_.GetSitePath("DEMO") + "/project.cvp"));
    EXPECT_TRUE(site_->IsLocked());
    auto events = tx_->Commit();
    EXPECT_THAT(All(events), ElementsAre("site changed"));

    // SetSiteName changes only the in-memory name, but the site still counts as changed.
    ASSERT_EQ(tx_->SetSiteName("Memory only"), SiteResult::Ok);
    EXPECT_EQ(site_->GetName(), "Memory only");
    EXPECT_TRUE(tx_->Pending().siteChanged);
    EXPECT_FALSE(std::filesystem::exists(manager_.GetSitePath("Memory only")));
    ASSERT_EQ(tx_->SetSiteName("DEMO"), SiteResult::Ok);
    tx_->Commit();

    // A rename whose relock fails says so.
    std::filesystem::remove(manager_.GetSitePath("DEMO") + "/lock");
    // A directory now stands where the lock file was.
    std::filesystem::create_directory(manager_.GetSitePath("DEMO") + "/lock");
    ASSERT_EQ(tx_->RenameSite("Renamed"), SiteResult::Ok);
    events = tx_->Commit();
    EXPECT_THAT(All(events), ElementsAre("site changed", "lock lost"));
}

TEST_F(Transaction, CommitsAndStatuses) {
    // The publish status and the site settings change at once and leave nothing pending until
    // SetSiteChanged raises the flag.
    EXPECT_EQ(tx_->SetPublishStatus(F("home.html"), PublishStatus::Failed), SiteResult::Ok);
    EXPECT_EQ(F("home.html")->GetPublishStatus(), PublishStatus::Failed);
    EXPECT_TRUE(tx_->Pending().Empty());
    SiteSettings settings = site_->GetSettings();
    settings.description = "changed";
    EXPECT_EQ(tx_->SetSiteSettings(settings), SiteResult::Ok);
    EXPECT_TRUE(tx_->Pending().Empty());
    tx_->SetSiteChanged();
    auto events = tx_->Commit();
    EXPECT_TRUE(events.siteChanged);
    // A commit right after another saves again and returns nothing.
    std::filesystem::remove(manager_.GetSitePath("Demo") + "/project.cvp");
    // The project file was deleted to show that this empty commit writes it anew; the reload
    // proves the description was saved.
    events = tx_->Commit();
    EXPECT_TRUE(events.Empty());
    EXPECT_TRUE(std::filesystem::exists(manager_.GetSitePath("Demo") + "/project.cvp"));
    Site reloaded(&manager_);
    ASSERT_EQ(reloaded.Load("Demo"), LoadResult::Ok);
    EXPECT_EQ(reloaded.GetSettings().description, "changed");
}

TEST_F(Transaction, WithoutCallbackAndOnTheHoldersCurrentSite) {
    SitePtr holder = site_;
    // This transaction has no callback and is bound to holder, not to site_.
    SiteTransaction plain(&manager_, holder);
    ASSERT_EQ(plain.MoveFile(F("home.html"), D("top")), SiteResult::Ok);
    ASSERT_EQ(plain.DeleteFolder(D("top/mid")), SiteResult::Ok);
    EXPECT_FALSE(plain.Commit().Empty());

    // The holder is read at each operation.
    site_->Unlock();
    // The other site is loaded but never locked, yet SetSiteName on it succeeds.
    SitePtr other(new Site(&manager_));
    ASSERT_EQ(other->Load("Demo"), LoadResult::Ok);
    holder = other;
    ASSERT_EQ(plain.SetSiteName("Other"), SiteResult::Ok);
    EXPECT_EQ(other->GetName(), "Other");
    EXPECT_EQ(site_->GetName(), "Demo");
    holder.reset();
    // With the holder empty, Commit throws.
    EXPECT_THROW(plain.Commit(), std::runtime_error);
}

} // namespace
} // namespace Corvane
