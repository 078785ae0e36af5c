/*
 * Tests editing a site's tree through Site and SiteTransaction: creating, copying, moving,
 * renaming and deleting files and folders, with checks on the content folder on disk, the preview
 * output, item ids, folder types, index documents and the project text kept from the last save.
 * The SiteEdit fixture writes StartSite into a temporary sites folder, loads it, and wraps it in a
 * transaction. The scenario test runs its rows in order against one site, each row depending on
 * what earlier rows left, and commits after each one. The other tests call Site directly and
 * mostly check that a refused operation leaves both disk and tree unchanged.
 */
#include "kestrix/stream.h"
#include "site/projectfile.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/helpers.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "tests/common/testing/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

namespace Corvane {
namespace {

using Testing::DiskTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Testing::ReadWholeFile;
using Testing::SiteFixture;
using Testing::TempDir;
using Testing::WriteWholeFile;

namespace fs = std::filesystem;

// There is one item per line. The file docs/clash.html and the top-level folder clash.html set up
// a name clash for the move rows. album (type 3) holds a page with type 7 and subtype 4 that the
// album-page rows refuse to copy or move, and dev (type 2) is the folder the development-type test
// builds on.
const char* const StartSite = R"(
    folder docs title=Docs
    file docs/index.html title=Docs content=D
    file docs/guide.html content=G
    file docs/clash.html content=C
    folder docs/old
    file docs/old/a.txt content=A
    folder album type=3
    file album/index.html type=7 subtype=4 content=I
    file album/p1.jpg content=P
    folder dev type=2
    folder clash.html
    file home.html content=H
)";

// The root is printed as "/" so event lines read "folder 6 /".
std::string PathOf(const Folder* f) {
    return f->IsRoot() ? "/" : f->GetPath("", false);
}
std::string PathOf(const File* f) {
    return f->GetPath("", false);
}

// The groups always come in this fixed order (file events, folder events, removed file ids,
// removed folder ids, the site flag), and inside each group they keep the transaction's order, so
// a row can expect an exact list.
std::vector<std::string> Describe(const SiteTransaction::Events& e) {
    std::vector<std::string> out;
    for (const auto& f : e.fileEvents)
        out.push_back("file " + std::to_string(f.type) + " " + PathOf(f.file));
    for (const auto& f : e.folderEvents)
        out.push_back("folder " + std::to_string(f.type) + " " + PathOf(f.folder));
    for (long id : e.removedFileIds)
        out.push_back("removed file " + std::to_string(id));
    for (long id : e.removedFolderIds)
        out.push_back("removed folder " + std::to_string(id));
    if (e.siteChanged)
        out.push_back("site changed");
    return out;
}

// Entries added ("+") and removed ("-") between two listings.
std::vector<std::string> Diff(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<std::string> out;
    for (const auto& e : after)
        if (!std::binary_search(before.begin(), before.end(), e))
            out.push_back("+" + e);
    for (const auto& e : before)
        if (!std::binary_search(after.begin(), after.end(), e))
            out.push_back("-" + e);
    return out;
}

class SiteEdit : public ::testing::Test {
public:
    // The sites folder is set first because Load, Content() and Preview() all find the site
    // through manager_.
    SiteEdit() {
        manager_.SetSitesFolder(sites_.Path());
        SiteFixture fixture("Demo");
        fixture.Add(StartSite);
        fixture.WriteTo(sites_.Path());
        site_.reset(new Site(&manager_));
        EXPECT_EQ(site_->Load("Demo"), LoadResult::Ok);
        // The transaction shares site_ with the fixture, and its callback captures this to record
        // notified file paths, so it must not outlive the fixture.
        transaction_ = std::make_shared<SiteTransaction>(&manager_, site_,
                                                         [this](const File* f) { notified_.push_back(PathOf(f)); });
    }

    // F and D record a non-fatal failure when a path is not found and then still return nullptr. D
    // handles "/" itself by returning the root rather than looking it up by path.
    const File* F(const std::string& path) const {
        const File* f = site_->FindFileByPath(path);
        EXPECT_NE(f, nullptr) << path;
        return f;
    }
    const Folder* D(const std::string& path) const {
        const Folder* f = path == "/" ? site_->GetRoot() : site_->FindFolderByPath(path);
        EXPECT_NE(f, nullptr) << path;
        return f;
    }

protected:
    // Item files live under content, and rendered output lives under preview, both inside the
    // site's folder.
    std::string Content() const { return manager_.GetSitePath("Demo") + "/content"; }
    std::string Preview() const { return manager_.GetSitePath("Demo") + "/preview"; }

    TempDir sites_;
    SiteManager manager_;
    SitePtr site_;
    SiteTransactionPtr transaction_;
    std::vector<std::string> notified_;
};

// The rows share one site and run in order: for example, "copy file elsewhere" needs the pics
// folder made two rows earlier, and "rename folder" lists files that earlier rows moved into docs.
// A refused row expects no disk change and no events.
TEST_F(SiteEdit, ScenarioOfEveryOperation) {
    struct Row {
        const char* what;
        std::function<SiteResult(SiteEdit&, SiteTransaction&)> op;
        SiteResult code;
        std::vector<std::string> disk;
        std::vector<std::string> events;
    };
    // The stream is made once; the first row copies its "new page" text into new.html, which is
    // checked after the loop.
    auto source = std::make_shared<Kestrix::MemoryRWStream>(std::string("new page"));
    // These ids are taken before the loop because the album page and docs are deleted by later
    // rows, and their removal events report these ids.
    const int albumPageId = F("album/index.html")->GetId();
    const int docsId = D("docs")->GetId();
    // clang-format off
    const std::vector<Row> rows = {
        {"create file", [&](SiteEdit& t, SiteTransaction& x) {
             return x.CreateFile(t.D("/"), "new.html", FileSettings(5), source.get()).code; },
         SiteResult::Ok, {"+new.html"}, {"file 2 /new.html", "folder 6 /"}},
        {"create file, name taken in another case", [](SiteEdit& t, SiteTransaction& x) {
             // "NEW.html" clashes with the new.html made by the previous row, since names are
             // compared without letter case.
             return x.CreateFile(t.D("/"), "NEW.html", FileSettings(5), nullptr).code; },
         SiteResult::NameInUse, {}, {}},
        {"create file, name taken by a folder", [](SiteEdit& t, SiteTransaction& x) {
             // A file may not take the name of a folder ("Docs" against docs), so files and
             // folders share one set of names.
             return x.CreateFile(t.D("/"), "Docs", FileSettings(1), nullptr).code; },
         SiteResult::NameInUse, {}, {}},
        {"create file, invalid name", [](SiteEdit& t, SiteTransaction& x) {
             return x.CreateFile(t.D("/"), "../up.html", FileSettings(5), nullptr).code; },
         SiteResult::InvalidName, {}, {}},
        {"create folder named index.html", [](SiteEdit& t, SiteTransaction& x) {
             // A folder may not be named index.html in any letter case, while a file may (see
             // CreateFileFailures).
             return x.CreateFolder(t.D("docs"), "Index.HTML", FolderSettings(0)).code; },
         SiteResult::InvalidName, {}, {}},
        {"create folder", [](SiteEdit& t, SiteTransaction& x) {
             return x.CreateFolder(t.D("/"), "pics", FolderSettings(0)).code; },
         SiteResult::Ok, {"+pics/"}, {"folder 6 /", "folder 7 /pics"}},
        {"copy file into its own folder", [](SiteEdit& t, SiteTransaction& x) {
             // A copy into its own folder gets " (2)" before the extension; a copy into another
             // folder keeps its name.
             return x.CopyFile(t.F("docs/guide.html"), t.D("docs")).code; },
         SiteResult::Ok, {"+docs/guide (2).html"}, {"file 2 /docs/guide (2).html", "folder 6 /docs"}},
        {"copy file elsewhere keeps the name", [](SiteEdit& t, SiteTransaction& x) {
             return x.CopyFile(t.F("docs/guide.html"), t.D("pics")).code; },
         SiteResult::Ok, {"+pics/guide.html"}, {"file 2 /pics/guide.html", "folder 6 /pics"}},
        {"copy an album page", [](SiteEdit& t, SiteTransaction& x) {
             return x.CopyFile(t.F("album/index.html"), t.D("/")).code; },
         SiteResult::AlbumPageMoveCopy, {}, {}},
        {"copy folder into itself", [](SiteEdit& t, SiteTransaction& x) {
             // Copying a folder into its own subtree, or copying the root, is refused as an
             // illegal target.
             return x.CopyFolder(t.D("docs"), t.D("docs/old")).code; },
         SiteResult::IllegalTarget, {}, {}},
        {"copy the root", [](SiteEdit& t, SiteTransaction& x) {
             return x.CopyFolder(t.D("/"), t.D("docs")).code; },
         SiteResult::IllegalTarget, {}, {}},
        {"copy folder beside itself", [](SiteEdit& t, SiteTransaction& x) {
             // A folder name without an extension gets " (2)" at its end.
             return x.CopyFolder(t.D("docs"), t.D("/")).code; },
         SiteResult::Ok, {"+docs (2)/"}, {"folder 7 /docs (2)", "folder 6 /"}},
        {"move file", [](SiteEdit& t, SiteTransaction& x) {
             return x.MoveFile(t.F("home.html"), t.D("docs")); },
         SiteResult::Ok, {"+docs/home.html", "-home.html"}, {"file 3 /docs/home.html", "folder 6 /", "folder 6 /docs"}},
        {"move file where a folder has its name", [](SiteEdit& t, SiteTransaction& x) {
             // The root already holds a folder named clash.html; this move reports DiskFailure,
             // while the file-against-file clash in the next row reports NameInUse.
             return x.MoveFile(t.F("docs/clash.html"), t.D("/")); },
         SiteResult::DiskFailure, {}, {}},
        {"move file where a file has its name", [](SiteEdit& t, SiteTransaction& x) {
             return x.MoveFile(t.F("pics/guide.html"), t.D("docs")); },
         SiteResult::NameInUse, {}, {}},
        {"move an album page", [](SiteEdit& t, SiteTransaction& x) {
             return x.MoveFile(t.F("album/index.html"), t.D("pics")); },
         SiteResult::AlbumPageMoveCopy, {}, {}},
        {"move folder", [](SiteEdit& t, SiteTransaction& x) {
             // The folder's file moves with it on disk, but the events name only the moved folder
             // and its two parents.
             return x.MoveFolder(t.D("docs/old"), t.D("pics")); },
         SiteResult::Ok, {"+pics/old/", "+pics/old/a.txt", "-docs/old/", "-docs/old/a.txt"},
         {"folder 8 /pics/old", "folder 6 /docs", "folder 6 /pics"}},
        {"move folder into its own subfolder", [](SiteEdit& t, SiteTransaction& x) {
             return x.MoveFolder(t.D("pics"), t.D("pics/old")); },
         SiteResult::IllegalTarget, {}, {}},
        {"move folder there and back", [](SiteEdit& t, SiteTransaction& x) {
             // After the second move the disk is exactly as before, so the diff is empty, and the
             // six events are the two moves' three events each, all delivered in one commit.
             SiteResult first = x.MoveFolder(t.D("docs (2)"), t.D("docs"));
             return first != SiteResult::Ok ? first : x.MoveFolder(t.D("docs/docs (2)"), t.D("/")); },
         SiteResult::Ok, {}, {"folder 8 /docs (2)", "folder 6 /", "folder 6 /docs",
                 "folder 8 /docs (2)", "folder 6 /docs", "folder 6 /"}},
        {"rename file, letter case only", [](SiteEdit& t, SiteTransaction& x) {
             // A rename that changes only letter case is accepted and changes the name on disk.
             return x.RenameFile(t.F("docs/guide.html"), "Guide.html"); },
         SiteResult::Ok, {"+docs/Guide.html", "-docs/guide.html"}, {"file 1 /docs/Guide.html", "folder 6 /docs"}},
        {"rename file to a taken name", [](SiteEdit& t, SiteTransaction& x) {
             // "GUIDE.html" clashes with "Guide.html" from the previous row.
             return x.RenameFile(t.F("docs/guide (2).html"), "GUIDE.html"); },
         SiteResult::NameInUse, {}, {}},
        {"rename file to an invalid name", [](SiteEdit& t, SiteTransaction& x) {
             return x.RenameFile(t.F("docs/guide (2).html"), "a\nb"); },
         SiteResult::InvalidName, {}, {}},
        {"rename folder", [](SiteEdit& t, SiteTransaction& x) {
             // The whole subtree is renamed on disk, including home.html, Guide.html and guide
             // (2).html brought in by earlier rows.
             return x.RenameFolder(t.D("docs"), "documents"); },
         SiteResult::Ok, {"+documents/", "+documents/Guide.html", "+documents/clash.html", "+documents/guide (2).html",
             "+documents/home.html", "+documents/index.html", "-docs/", "-docs/Guide.html", "-docs/clash.html",
             "-docs/guide (2).html", "-docs/home.html", "-docs/index.html"},
         {"folder 5 /documents", "folder 6 /"}},
        {"rename folder to index.html", [](SiteEdit& t, SiteTransaction& x) {
             return x.RenameFolder(t.D("documents"), "INDEX.html"); },
         SiteResult::InvalidName, {}, {}},
        {"rename folder to a file's name", [](SiteEdit& t, SiteTransaction& x) {
             // new.html in the root is a file, yet it still blocks a folder named "new.HTML".
             return x.RenameFolder(t.D("pics"), "new.HTML"); },
         SiteResult::NameInUse, {}, {}},
        {"delete an album page", [](SiteEdit& t, SiteTransaction& x) {
             // An album page is deleted only when force is passed.
             return x.DeleteFile(t.F("album/index.html"), false); },
         SiteResult::AlbumPageNoForce, {}, {}},
        {"delete an album page with force", [](SiteEdit& t, SiteTransaction& x) {
             return x.DeleteFile(t.F("album/index.html"), true); },
         SiteResult::Ok, {"-album/index.html"}, {"folder 6 /album", "removed file " + std::to_string(albumPageId)}},
        {"delete folder", [](SiteEdit& t, SiteTransaction& x) {
             // Deleting a folder removes every file under it on disk, but the events report only
             // the folder's id and not the ids of the files inside.
             return x.DeleteFolder(t.D("documents")); },
         SiteResult::Ok, {"-documents/", "-documents/Guide.html", "-documents/clash.html", "-documents/guide (2).html",
             "-documents/home.html", "-documents/index.html"},
         {"folder 6 /", "removed folder " + std::to_string(docsId)}},
        {"delete the root", [](SiteEdit& t, SiteTransaction& x) {
             return x.DeleteFolder(t.D("/")); },
         SiteResult::RootFolder, {}, {}},
    };
    // clang-format on

    const std::string projectPath = manager_.GetSitePath("Demo") + "/project.cvp";
    // For each row, the kept project text must match a fresh ProjectFileWriter right after the
    // operation and before the commit, and must match the file on disk after the commit, so Commit
    // writes the project.
    for (const auto& row : rows) {
        auto before = DiskTree(Content());
        SiteResult code = row.op(*this, *transaction_);
        // The text kept from the last save must never outlive a change.
        EXPECT_EQ(*site_->GetProjectText(), ProjectFileWriter(*site_).Text()) << row.what;
        // Each row's events hold only that row's operations, because every row is committed before
        // the next one runs.
        auto events = transaction_->Commit();
        EXPECT_EQ(*site_->GetProjectText(), ReadWholeFile(projectPath)) << row.what;
        EXPECT_EQ(code, row.code) << row.what;
        EXPECT_EQ(Diff(before, DiskTree(Content())), row.disk) << row.what;
        EXPECT_EQ(Describe(events), row.events) << row.what;
        EXPECT_FALSE(events.saveFailed) << row.what;
    }
    EXPECT_EQ(ReadWholeFile(Content() + "/new.html"), "new page");
    EXPECT_EQ(ReadWholeFile(Content() + "/pics/guide.html"), "G");

    // The saved project reloads to the same tree.
    Site reloaded(&manager_);
    // The reload is compared by path, id and type of every item, by the next file id, and byte for
    // byte on the written project, which also covers setting values and list order.
    ASSERT_EQ(reloaded.Load("Demo"), LoadResult::Ok);
    auto describeTree = [](const Site& s) {
        std::vector<std::string> out;
        for (const Folder* f : s.GetRoot()->GetFoldersRecursive())
            out.push_back(PathOf(f) + " #" + std::to_string(f->GetId()) + " type " + std::to_string(f->GetType()));
        for (const File* f : s.GetRoot()->GetFilesRecursive())
            out.push_back(PathOf(f) + " #" + std::to_string(f->GetId()) + " type " + std::to_string(f->GetType()));
        return out;
    };
    EXPECT_EQ(describeTree(reloaded), describeTree(*site_));
    EXPECT_EQ(reloaded.GetNextFileId(), site_->GetNextFileId());
    // Every setting and the list order too.
    Kestrix::MemoryRWStream saved, again;
    ASSERT_TRUE(site_->WriteProject(saved));
    ASSERT_TRUE(reloaded.WriteProject(again));
    EXPECT_EQ(again.ToString(), saved.ToString());
    // Every item has its disk entry.
    for (const File* f : reloaded.GetRoot()->GetFilesRecursive())
        EXPECT_TRUE(fs::is_regular_file(f->GetDiskPath()));
}

// GetProjectText hands out a shared string. While nothing in the text changes, the same object is
// returned (compared by pointer at 594), and the publish status does not count as a change. Each
// setting change below produces new text equal to a fresh writer's output, and Save writes exactly
// that text.
TEST_F(SiteEdit, ProjectTextOfTheLastSaveFollowsSettingChanges) {
    const std::string projectPath = manager_.GetSitePath("Demo") + "/project.cvp";
    ASSERT_TRUE(site_->Save());
    const std::shared_ptr<const std::string> saved = site_->GetProjectText();
    const std::string firstSave = ReadWholeFile(projectPath);
    EXPECT_EQ(*saved, firstSave);
    // Reused, not made anew, while nothing changed; the publish state is not part of it.
    EXPECT_EQ(site_->SetPublishStatus(F("home.html"), PublishStatus::Failed), SiteResult::Ok);
    EXPECT_EQ(site_->GetProjectText(), saved);

    SiteSettings siteSettings = site_->GetSettings();
    siteSettings.description = "changed";
    FileSettings fileSettings = F("home.html")->GetSettings();
    fileSettings.title = "changed";
    FolderSettings folderSettings = D("docs")->GetSettings();
    folderSettings.title = "changed";
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"site settings", [&] { EXPECT_EQ(site_->SetSiteSettings(siteSettings), SiteResult::Ok); }},
        {"file settings", [&] { EXPECT_EQ(site_->SetFileSettings(F("home.html"), fileSettings), SiteResult::Ok); }},
        {"folder settings", [&] { EXPECT_EQ(site_->SetFolderSettings(D("docs"), folderSettings), SiteResult::Ok); }},
        {"index document",
         [&] { EXPECT_EQ(site_->SetIndexDocument(D("docs"), F("docs/guide.html")), SiteResult::Ok); }},
        {"base path", [&] { site_->CorrectBasePath("/elsewhere"); }},
    };
    for (const auto& [what, change] : changes) {
        // Copied by value, so a new text object is needed for the comparison after the change to
        // differ.
        const std::string before = *site_->GetProjectText();
        change();
        EXPECT_NE(*site_->GetProjectText(), before) << what;
        EXPECT_EQ(*site_->GetProjectText(), ProjectFileWriter(*site_).Text()) << what;
        ASSERT_TRUE(site_->Save()) << what;
        EXPECT_EQ(*site_->GetProjectText(), ReadWholeFile(projectPath)) << what;
    }

    // Later saves never write into text someone still holds.
    EXPECT_EQ(*saved, firstSave);

    // A reload drops what the save before it kept.
    std::string edited = ReadWholeFile(projectPath);
    const std::size_t title = edited.find("title:string=changed");
    ASSERT_NE(title, std::string::npos);
    // 20 is the length of "title:string=changed", so the whole match is replaced.
    edited.replace(title, 20, "title:string=reloaded");
    WriteWholeFile(projectPath, edited);
    ASSERT_EQ(site_->Load("Demo"), LoadResult::Ok);
    EXPECT_EQ(*site_->GetProjectText(), edited);
}

// The callback runs once per Save, after the new text is available but before the file is written:
// onDisk still holds the previous save, while handed equals what ends up on disk. Passing nullptr
// removes the callback, so the second Save leaves calls at 1.
TEST_F(SiteEdit, SaveHandsOverTheNewTextBeforeWritingIt) {
    const std::string projectPath = manager_.GetSitePath("Demo") + "/project.cvp";
    ASSERT_TRUE(site_->Save());
    const std::string before = ReadWholeFile(projectPath);
    SiteSettings settings = site_->GetSettings();
    settings.description = "changed";
    ASSERT_EQ(site_->SetSiteSettings(settings), SiteResult::Ok);
    int calls = 0;
    std::string handed;
    std::string onDisk;
    site_->SetOnProjectTextMade([&](const Site& site) {
        ++calls;
        handed = *site.GetProjectText();
        onDisk = ReadWholeFile(projectPath);
    });
    ASSERT_TRUE(site_->Save());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(onDisk, before);
    EXPECT_EQ(handed, ReadWholeFile(projectPath));
    EXPECT_NE(handed, before);
    site_->SetOnProjectTextMade(nullptr);
    ASSERT_TRUE(site_->Save());
    EXPECT_EQ(calls, 1);
}

// ---- the mended operations ----

TEST_F(SiteEdit, CopyOfAnUnreadableFileFailsAndLeavesNothing) {
    // With the source file missing on disk, the copy fails with DiskFailure: no disk entry is
    // added, old still holds its one file, and no id is taken.
    fs::remove(Content() + "/docs/guide.html");
    const auto before = DiskTree(Content());
    const int nextId = site_->GetNextFileId();
    auto [code, copy] = site_->CopyFile(F("docs/guide.html"), D("docs/old"));
    EXPECT_EQ(code, SiteResult::DiskFailure);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(DiskTree(Content()), before);
    EXPECT_EQ(D("docs/old")->FileCount(), 1u);
    EXPECT_EQ(site_->GetNextFileId(), nextId);
    // The name checks still come first.
    fs::remove(Content() + "/docs/clash.html");
    // clash.html is gone on disk, yet the root's folder of that name still makes the copy fail
    // with NameInUse rather than a disk error.
    EXPECT_EQ(site_->CopyFile(F("docs/clash.html"), D("/")).code, SiteResult::NameInUse);
}

// Deleting docs/old and clash.html must leave their ".bak" siblings as they are, both the tracked
// folder with content and the untracked empty one.
TEST_F(SiteEdit, DeleteFolderNeverTouchesASiblingNamedLikeItsBackup) {
    // A tracked sibling "old.bak" with content, and an untracked empty one beside "clash.html".
    ASSERT_EQ(site_->CreateFolder(D("docs"), "old.bak", FolderSettings(0)).code, SiteResult::Ok);
    WriteWholeFile(Content() + "/docs/old.bak/keep.txt", "keep");
    fs::create_directory(Content() + "/clash.html.bak");
    EXPECT_EQ(site_->DeleteFolder(D("docs/old")), SiteResult::Ok);
    EXPECT_EQ(site_->DeleteFolder(D("clash.html")), SiteResult::Ok);
    EXPECT_EQ(ReadWholeFile(Content() + "/docs/old.bak/keep.txt"), "keep");
    EXPECT_TRUE(fs::is_directory(Content() + "/clash.html.bak"));
    EXPECT_THAT(DiskTree(Content() + "/docs"),
                ElementsAre("clash.html", "guide.html", "index.html", "old.bak/", "old.bak/keep.txt"));
}

// A folder whose name is exactly MaxFileNameLength long, with an untracked file inside, is still
// removed completely.
TEST_F(SiteEdit, DeleteFolderWithTheLongestName) {
    const std::string longest(MaxFileNameLength, 'n');
    const Folder* folder = site_->CreateFolder(D("docs"), longest, FolderSettings(0)).item;
    ASSERT_NE(folder, nullptr);
    WriteWholeFile(Content() + "/docs/" + longest + "/inside.txt", "x");
    EXPECT_EQ(site_->DeleteFolder(folder), SiteResult::Ok);
    EXPECT_FALSE(fs::exists(Content() + "/docs/" + longest));
    EXPECT_THAT(DiskTree(Content() + "/docs"),
                ElementsAre("clash.html", "guide.html", "index.html", "old/", "old/a.txt"));
}

// stray names docs as its parent but is listed only by album. MoveFolder throws before changing
// the disk: the directory stays under docs and nothing appears under dev.
TEST_F(SiteEdit, MoveFolderOfAnInconsistentTreeChangesNothingOnDisk) {
    // A folder whose parent does not list it.
    Folder* docs = const_cast<Folder*>(D("docs"));
    auto stray = std::make_shared<Folder>(site_.get(), docs, 99, FolderSettings(0), "stray");
    const_cast<Folder*>(D("album"))->AppendSubfolder(stray);
    fs::create_directory(Content() + "/docs/stray");
    try {
        (void)site_->MoveFolder(stray.get(), D("dev"));
        FAIL() << "no internal error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot find the parent folder, internal corvane error");
    }
    EXPECT_TRUE(fs::is_directory(Content() + "/docs/stray"));
    EXPECT_FALSE(fs::exists(Content() + "/dev/stray"));
}

// Every target name is already taken on disk by an untracked entry: docs/home.html and
// docs/new.html by files, dev/old by a folder with a subfolder, and renamed by a file. Each
// operation fails with DiskFailure, replaces nothing, and leaves the item where it was in the
// tree.
TEST_F(SiteEdit, MovesAndRenamesNeverReplaceUntrackedFiles) {
    WriteWholeFile(Content() + "/docs/home.html", "untracked");
    WriteWholeFile(Content() + "/docs/new.html", "untracked");
    fs::create_directories(Content() + "/dev/old/inside");
    WriteWholeFile(Content() + "/renamed", "untracked");
    const auto before = DiskTree(Content());

    EXPECT_EQ(site_->MoveFile(F("home.html"), D("docs")), SiteResult::DiskFailure);
    EXPECT_EQ(site_->RenameFile(F("docs/guide.html"), "new.html"), SiteResult::DiskFailure);
    EXPECT_EQ(site_->MoveFolder(D("docs/old"), D("dev")), SiteResult::DiskFailure);
    EXPECT_EQ(site_->RenameFolder(D("album"), "renamed"), SiteResult::DiskFailure);

    EXPECT_EQ(DiskTree(Content()), before);
    EXPECT_EQ(ReadWholeFile(Content() + "/docs/home.html"), "untracked");
    EXPECT_EQ(ReadWholeFile(Content() + "/home.html"), "H");
    EXPECT_NE(F("home.html"), nullptr);
    EXPECT_NE(F("docs/guide.html"), nullptr);
    EXPECT_NE(D("docs/old"), nullptr);
    EXPECT_NE(D("album"), nullptr);
}

// A non-empty directory in place of project.cvp makes the save fail. The events are still
// returned, with saveFailed set, and the next Commit's save succeeds once the directory is gone.
TEST_F(SiteEdit, CommitReportsAFailedSave) {
    ASSERT_EQ(transaction_->SetFileSettings(F("home.html"), FileSettings(5)), SiteResult::Ok);
    fs::remove(manager_.GetSitePath("Demo") + "/project.cvp");
    fs::create_directories(manager_.GetSitePath("Demo") + "/project.cvp/x");
    auto events = transaction_->Commit();
    EXPECT_TRUE(events.saveFailed);
    EXPECT_THAT(Describe(events), ElementsAre("file 1 /home.html", "folder 6 /"));
    fs::remove_all(manager_.GetSitePath("Demo") + "/project.cvp");
    EXPECT_FALSE(transaction_->Commit().saveFailed);
}

// ---- other rules of the operations ----

TEST_F(SiteEdit, InternalErrors) {
    // The inner handler checks the message and rethrows, so EXPECT_THROW checks the exception type
    // as well.
    EXPECT_THROW(
        try { (void)site_->MoveFolder(D("/"), D("docs")); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot move the root folder, internal corvane error");
            throw;
        },
        std::runtime_error);
    // This file names docs as its parent, but no folder lists it. DeleteFile and MoveFile each
    // throw with their own message.
    auto stray = std::make_shared<File>(site_.get(), const_cast<Folder*>(D("docs")), 99, FileSettings(5), "x.html");
    for (const auto& op : std::vector<std::function<void()>>{[&] { (void)site_->DeleteFile(stray.get(), true); }}) {
        try {
            op();
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Parent of file could not be found, internal error in corvane");
        }
    }
    try {
        (void)site_->MoveFile(stray.get(), D("/"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot find the parent folder, internal corvane error");
    }
}

TEST_F(SiteEdit, CreateFileFailures) {
    // Free in the tree but present on disk: the disk file is left alone.
    WriteWholeFile(Content() + "/stray.html", "stray");
    // The name is free in the tree but taken on disk, so the create fails and the existing file's
    // content stays.
    EXPECT_EQ(site_->CreateFile(D("/"), "stray.html", FileSettings(5), nullptr).code, SiteResult::DiskFailure);
    EXPECT_EQ(ReadWholeFile(Content() + "/stray.html"), "stray");

    // A source shorter than it claims: no file, no tree change, no id used.
    struct LyingStream : Kestrix::MemoryRWStream {
        using MemoryRWStream::MemoryRWStream;
        // The stream claims 10 bytes more than it holds, so a copy of the claimed length cannot
        // complete.
        std::uint64_t GetFileLength() override { return MemoryRWStream::GetFileLength() + 10; }
    } lying(std::string(40000, 'x'));
    const int nextId = site_->GetNextFileId();
    // The short copy leaves no file and no tree entry, and does not take an id.
    EXPECT_EQ(site_->CreateFile(D("/"), "short.html", FileSettings(5), &lying).code, SiteResult::DiskFailure);
    EXPECT_FALSE(fs::exists(Content() + "/short.html"));
    EXPECT_EQ(site_->FindFileByPath("short.html"), nullptr);
    EXPECT_EQ(site_->GetNextFileId(), nextId);

    // Without a source the file is empty; index.html is a fine file name.
    auto [code, file] = site_->CreateFile(D("/"), "INDEX.HTML", FileSettings(5), nullptr);
    EXPECT_EQ(code, SiteResult::Ok);
    EXPECT_EQ(file->GetId(), nextId);
    EXPECT_EQ(fs::file_size(Content() + "/INDEX.HTML"), 0u);
}

// File and folder ids are counted separately: the first folder gets 2 and the first file gets 1. A
// deleted file's id is not given out again: with 1 and 2 used and 2 deleted, the next file gets 3.
TEST_F(SiteEdit, IdsOnlyGrow) {
    Site fresh(&manager_);
    Testing::SiteFixture("Fresh").LoadInto(fresh);
    ASSERT_TRUE(manager_.CreateSite("Fresh"));
    EXPECT_EQ(fresh.CreateFolder(fresh.GetRoot(), "a", FolderSettings(0)).item->GetId(), 2);
    const File* first = fresh.CreateFile(fresh.GetRoot(), "a.html", FileSettings(5), nullptr).item;
    EXPECT_EQ(first->GetId(), 1);
    const File* second = fresh.CreateFile(fresh.GetRoot(), "b.html", FileSettings(5), nullptr).item;
    ASSERT_EQ(fresh.DeleteFile(second, false), SiteResult::Ok);
    EXPECT_EQ(fresh.CreateFile(fresh.GetRoot(), "c.html", FileSettings(5), nullptr).item->GetId(), 3);
}

// With a preview folder that is a link, deleting and renaming items changes nothing it points to.
TEST(SiteEditPreview, LinkedPreviewFolderIsLeftAlone) {
    TempDir sites;
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    SiteFixture fixture("Demo");
    fixture.Add(R"(
        file a.html
        file b.html
        file d.doc
        folder sub
        file sub/c.html
    )");
    const std::string dir = fixture.WriteTo(sites.Path());
    // Each name is written outside the site, in the preview that the symlink made below points to;
    // a Word document's output is a folder, so d.doc holds index.html.
    const TempDir outside;
    for (const char* name : {"a.html", "b.html", "d.doc/index.html", "sub/c.html", "index.html"})
        WriteWholeFile(outside / name, "elsewhere");
    const std::vector<std::string> before = DiskTree(outside.Path());
    fs::remove_all(dir + "/preview");
    fs::create_directory_symlink(outside.Path(), dir + "/preview");

    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    EXPECT_EQ(site.DeleteFile(site.FindFileByPath("a.html"), false), SiteResult::Ok);
    EXPECT_EQ(site.DeleteFile(site.FindFileByPath("d.doc"), false), SiteResult::Ok);
    EXPECT_EQ(site.RenameFile(site.FindFileByPath("b.html"), "renamed.html"), SiteResult::Ok);
    EXPECT_EQ(site.RenameFolder(site.FindFolderByPath("sub"), "moved"), SiteResult::Ok);
    EXPECT_EQ(site.DeleteFolder(site.FindFolderByPath("moved")), SiteResult::Ok);
    EXPECT_EQ(DiskTree(outside.Path()), before);
    EXPECT_EQ(Testing::ReadWholeFile(outside / "a.html"), "elsewhere");
}

// Ids at both ends of the range: the next ids are the free ones, never a repeated or wrapped one.
TEST(SiteIds, LargestIdsGiveFreeIdsAfterASaveAndLoad) {
    constexpr int Largest = std::numeric_limits<int>::max();
    constexpr int Smallest = std::numeric_limits<int>::min();
    TempDir sites;
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    SiteFixture fixture("Demo");
    fixture.AddFolder("top", FolderSettings(0), Largest);
    fixture.AddFile("last.html", FileSettings(5), "", Largest);
    fixture.AddFile("first.html", FileSettings(5), "", Smallest);
    fixture.AddFile("one.html", FileSettings(5), "", 1);
    fixture.WriteTo(sites.Path());

    auto idsOf = [](const Site& site) {
        std::vector<int> ids;
        for (const File* file : site.GetRoot()->GetFilesRecursive())
            ids.push_back(file->GetId());
        std::vector<int> folderIds{site.GetRoot()->GetId()};
        for (const Folder* folder : site.GetRoot()->GetFoldersRecursive())
            folderIds.push_back(folder->GetId());
        std::sort(ids.begin(), ids.end());
        std::sort(folderIds.begin(), folderIds.end());
        return std::make_pair(ids, folderIds);
    };

    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    const CreatedFile file = site.CreateFile(site.GetRoot(), "new.html", FileSettings(5), nullptr);
    ASSERT_EQ(file.code, SiteResult::Ok);
    EXPECT_EQ(file.item->GetId(), 2);
    const CreatedFolder folder = site.CreateFolder(site.GetRoot(), "new", FolderSettings(0));
    ASSERT_EQ(folder.code, SiteResult::Ok);
    EXPECT_EQ(folder.item->GetId(), 2);
    const CreatedFile another = site.CreateFile(folder.item, "another.html", FileSettings(5), nullptr);
    ASSERT_EQ(another.code, SiteResult::Ok);
    EXPECT_EQ(another.item->GetId(), 3);
    ASSERT_TRUE(site.Save());

    Site reloaded(&manager);
    ASSERT_EQ(reloaded.Load("Demo"), LoadResult::Ok);
    const auto ids = idsOf(reloaded);
    EXPECT_EQ(ids.first, (std::vector<int>{Smallest, 1, 2, 3, Largest}));
    EXPECT_EQ(ids.second, (std::vector<int>{1, 2, Largest}));
    EXPECT_EQ(ids, idsOf(site));
}

// A failed create takes no id, also while free ids are looked for.
TEST(SiteIds, FailedCreateTakesNoId) {
    TempDir sites;
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    SiteFixture fixture("Demo");
    fixture.AddFile("last.html", FileSettings(5), "", std::numeric_limits<int>::max());
    fixture.WriteTo(sites.Path());
    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    // The refused create is checked before the free-id search can take an id, so the next file
    // still gets 1.
    EXPECT_EQ(site.CreateFile(site.GetRoot(), "last.html", FileSettings(5), nullptr).code, SiteResult::NameInUse);
    const CreatedFile file = site.CreateFile(site.GetRoot(), "new.html", FileSettings(5), nullptr);
    ASSERT_EQ(file.code, SiteResult::Ok);
    EXPECT_EQ(file.item->GetId(), 1);
}

// A Word document created in a folder without an index file becomes its index document, and a
// second one does not replace it. Naming a file from another folder fails with DiskFailure and
// keeps the old setting, while nullptr clears it.
TEST_F(SiteEdit, IndexDocuments) {
    // The first Word document in a folder without an index file becomes its index document.
    const Folder* pics = site_->CreateFolder(D("/"), "pics", FolderSettings(0)).item;
    const File* first = site_->CreateFile(pics, "a.doc", FileSettings(4), nullptr).item;
    EXPECT_EQ(pics->GetSettings().indexdoc, first->GetId());
    ASSERT_EQ(site_->CreateFile(pics, "b.doc", FileSettings(4), nullptr).code, SiteResult::Ok);
    EXPECT_EQ(pics->GetIndexFile(), first);

    EXPECT_EQ(site_->SetIndexDocument(pics, F("home.html")), SiteResult::DiskFailure);
    EXPECT_EQ(pics->GetSettings().indexdoc, first->GetId());
    EXPECT_EQ(site_->SetIndexDocument(pics, nullptr), SiteResult::Ok);
    EXPECT_EQ(pics->GetIndexFile(), nullptr);
    EXPECT_EQ(site_->SetIndexDocument(pics, first), SiteResult::Ok);

    // Renaming the index document to another type drops it; moving it away does too.
    EXPECT_EQ(site_->RenameFile(first, "a.txt"), SiteResult::Ok);
    EXPECT_EQ(pics->GetSettings().indexdoc, 0);
    const File* b = site_->FindFileByPath("pics/b.doc");
    ASSERT_EQ(site_->SetIndexDocument(pics, b), SiteResult::Ok);
    ASSERT_EQ(site_->MoveFile(b, D("/")), SiteResult::Ok);
    EXPECT_EQ(pics->GetSettings().indexdoc, 0);
}

// A folder created under a development folder becomes a development folder unless a photo album is
// asked for. A folder moved in becomes one too, together with its subfolders.
TEST_F(SiteEdit, DevelopmentFoldersPassTheirTypeDown) {
    const Folder* made = site_->CreateFolder(D("dev"), "tools", FolderSettings(0)).item;
    EXPECT_EQ(made->GetType(), FolderType::Development);
    const Folder* album = site_->CreateFolder(D("dev"), "photos", FolderSettings(3)).item;
    EXPECT_EQ(album->GetType(), FolderType::PhotoAlbum);
    ASSERT_EQ(site_->MoveFolder(D("docs"), D("dev")), SiteResult::Ok);
    EXPECT_EQ(D("dev/docs")->GetType(), FolderType::Development);
    EXPECT_EQ(D("dev/docs/old")->GetType(), FolderType::Development);

    // Setting dev back to Normal carries down to every folder below it except the photo album.
    FolderSettings normal = D("dev")->GetSettings();
    normal.type = FolderType::Normal;
    ASSERT_EQ(site_->SetFolderSettings(D("dev"), normal), SiteResult::Ok);
    for (const char* p : {"dev", "dev/tools", "dev/docs", "dev/docs/old"})
        EXPECT_EQ(D(p)->GetType(), FolderType::Normal) << p;
    EXPECT_EQ(D("dev/photos")->GetType(), FolderType::PhotoAlbum);
    // A development folder moved into a normal one stays one.
    FolderSettings dev(FolderType::Development);
    ASSERT_EQ(site_->SetFolderSettings(D("dev/tools"), dev), SiteResult::Ok);
    ASSERT_EQ(site_->MoveFolder(D("dev/tools"), D("/")), SiteResult::Ok);
    EXPECT_EQ(D("tools")->GetType(), FolderType::Development);
}

TEST_F(SiteEdit, PreviewOutputFollowsTheItems) {
    // Preview names are the UTF-8 names converted once more as if they were Latin-1.
    const std::string preview = Preview();
    const std::string e = "\xc3\xa9", eTwice = "\xc3\x83\xc2\xa9";
    fs::create_directories(preview + "/docs/old");
    fs::create_directories(preview + "/album");
    WriteWholeFile(preview + "/home.html", "rendered");
    WriteWholeFile(preview + "/docs/index.html", "rendered");
    WriteWholeFile(preview + "/album/index.html", "rendered");
    const File* doc = site_->CreateFile(D("docs"), "caf" + e + ".doc", FileSettings(4), nullptr).item;
    ASSERT_TRUE(doc);
    fs::create_directories(preview + "/docs/caf" + eTwice + ".doc");

    // Renaming a file moves its preview output to the converted new name, and renaming a folder
    // moves its preview folder.
    ASSERT_EQ(site_->RenameFile(F("home.html"), "h" + e + ".html"), SiteResult::Ok);
    EXPECT_EQ(ReadWholeFile(preview + "/h" + eTwice + ".html"), "rendered");
    ASSERT_EQ(site_->RenameFolder(D("docs/old"), "d" + e), SiteResult::Ok);
    EXPECT_TRUE(fs::is_directory(preview + "/docs/d" + eTwice));

    // A Word document's output is a folder; "index.html" stays, since the document is not the index file.
    ASSERT_EQ(site_->DeleteFile(doc, false), SiteResult::Ok);
    EXPECT_FALSE(fs::exists(preview + "/docs/caf" + eTwice + ".doc"));
    EXPECT_TRUE(fs::exists(preview + "/docs/index.html"));

    // The index document takes the folder's "index.html" output with it.
    const Folder* album = D("album");
    // With the album page deleted (force needed), the album has no index file, so book.doc becomes
    // its index document; deleting it removes both its preview folder and the album's index.html
    // output and clears indexdoc.
    ASSERT_EQ(site_->DeleteFile(F("album/index.html"), true), SiteResult::Ok);
    const File* indexDoc = site_->CreateFile(album, "book.doc", FileSettings(4), nullptr).item;
    ASSERT_TRUE(indexDoc && indexDoc->IsIndexFile());
    fs::create_directories(preview + "/album/book.doc");
    ASSERT_EQ(site_->DeleteFile(indexDoc, false), SiteResult::Ok);
    EXPECT_FALSE(fs::exists(preview + "/album/index.html"));
    EXPECT_FALSE(fs::exists(preview + "/album/book.doc"));
    EXPECT_EQ(album->GetSettings().indexdoc, 0);

    // Deleting a folder removes its whole preview folder, and deleting a renamed file removes its
    // output under the converted name.
    ASSERT_EQ(site_->DeleteFolder(D("docs")), SiteResult::Ok);
    EXPECT_FALSE(fs::exists(preview + "/docs"));
    ASSERT_EQ(site_->DeleteFile(F("h" + e + ".html"), false), SiteResult::Ok);
    EXPECT_FALSE(fs::exists(preview + "/h" + eTwice + ".html"));
}

TEST_F(SiteEdit, ItemsWhoseDiskEntryIsGoneCanBeDeleted) {
    // With their disk entries already removed, both deletes still succeed and the items leave the
    // tree.
    fs::remove(Content() + "/home.html");
    fs::remove_all(Content() + "/docs");
    EXPECT_EQ(site_->DeleteFile(F("home.html"), false), SiteResult::Ok);
    EXPECT_EQ(site_->DeleteFolder(D("docs")), SiteResult::Ok);
    EXPECT_EQ(site_->FindFolderByPath("docs"), nullptr);
}

TEST_F(SiteEdit, SameNameAndSameFolderChangeNothing) {
    const auto before = DiskTree(Content());
    EXPECT_EQ(site_->RenameFile(F("home.html"), "home.html"), SiteResult::Ok);
    EXPECT_EQ(site_->RenameFolder(D("docs"), "docs"), SiteResult::Ok);
    EXPECT_EQ(site_->MoveFile(F("home.html"), D("/")), SiteResult::Ok);
    EXPECT_EQ(site_->MoveFolder(D("docs"), D("/")), SiteResult::Ok);
    EXPECT_EQ(DiskTree(Content()), before);
    // RenameDirectory refuses a name that contains a slash, and accepts the site's current name as
    // a no-op.
    EXPECT_EQ(site_->RenameDirectory("a/b"), SiteResult::InvalidName);
    EXPECT_EQ(site_->RenameDirectory("Demo"), SiteResult::Ok);
    // The name is checked before it is compared with the current one.
    Site invalid(&manager_);
    Testing::SiteFixture("a:b").LoadInto(invalid);
    EXPECT_EQ(invalid.RenameDirectory("a:b"), SiteResult::InvalidName);
}

} // namespace
} // namespace Corvane
