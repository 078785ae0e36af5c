// The jobs that read or write the disk beside the site tree: the disk walk, importing disk files,
// saving a site as, deleting a site and copying the sites folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/operations/job_test_util.h"

namespace Corvane::Testing {
namespace {

using Strings = std::vector<std::string>;

// ASSERT_TRUE inside a void helper returns only from the helper, so a failed creation is reported
// with its path but the calling test carries on.
void MakeDir(const std::string& path) {
    ASSERT_TRUE(Kestrix::CreateDirRecursive(path)) << path;
}

// Paths below base, in the order given, with base cut off.
Strings Relative(const std::string& base, const Strings& paths) {
    // Each path must start with base followed by one separator, because the cut drops base.size()
    // + 1 characters: base "/tmp/x" and "/tmp/x/a/one.txt" give "a/one.txt".
    Strings out;
    for (const std::string& path : paths)
        out.push_back(path.substr(base.size() + 1));
    return out;
}

// ---- the disk walk ----

TEST(ExpandDirectoriesTest, ListsLevelByLevelAndKeepsWhatWasThere) {
    // The tree holds three directory levels under a and one under b, plus a file at the top that
    // no listed directory contains.
    TempDir dir;
    MakeDir(dir / "a/deep/deeper");
    MakeDir(dir / "b");
    WriteWholeFile(dir / "top.txt", "");
    WriteWholeFile(dir / "a/one.txt", "");
    WriteWholeFile(dir / "a/deep/two.txt", "");
    WriteWholeFile(dir / "a/deep/deeper/three.txt", "");
    WriteWholeFile(dir / "b/four.txt", "");
    // The entry already in files must stay in front of everything the walk adds.
    Strings files{dir / "given.txt"};
    // Only a and b are seeded, so top.txt is outside the walk and must not show up in files.
    Strings directories{dir / "a", dir / "b"};
    // Both lists are grown in place: directories gains every subfolder it finds, and files gains
    // the files inside each listed folder.
    SiteCommonOperations::ExpandDirectories(files, directories);
    // The seeded a and b keep their places; a/deep is found while a is read, and a/deep/deeper
    // only on the next level.
    EXPECT_EQ(Relative(dir.Path(), directories), (Strings{"a", "b", "a/deep", "a/deep/deeper"}));
    // Within a level the listing's order is the system's; across levels it is fixed.
    ASSERT_EQ(files.size(), 5u);
    // What was in the list before the call stays untouched at index 0.
    EXPECT_EQ(files[0], dir / "given.txt");
    EXPECT_EQ(
        Relative(dir.Path(), Strings(files.begin() + 1, files.begin() + 3)) == (Strings{"a/one.txt", "b/four.txt"}) ||
            Relative(dir.Path(), Strings(files.begin() + 1, files.begin() + 3)) == (Strings{"b/four.txt", "a/one.txt"}),
        true);
    // Level two and level three each hold a single file, so their order is the only one possible.
    EXPECT_EQ(Relative(dir.Path(), Strings(files.begin() + 3, files.end())),
              (Strings{"a/deep/two.txt", "a/deep/deeper/three.txt"}));
}

// A link back to the walked tree would make the walk loop forever, so links to folders, links to
// files and a named pipe must all be passed over.
TEST(ExpandDirectoriesTest, PassesOverLinksAndSpecialFilesSoALoopEnds) {
    TempDir dir;
    TempDir outside;
    MakeDir(dir / "a");
    WriteWholeFile(dir / "a/real.txt", "");
    WriteWholeFile(outside / "secret.txt", "");
    // This link points at the temporary root, which contains a, so following it would revisit a
    // without end.
    ASSERT_EQ(::symlink(dir.Path().c_str(), (dir / "a/loop").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), (dir / "a/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (dir / "a/file-link.txt").c_str()), 0);
    // A FIFO is neither a folder nor a regular file, and the walk must not list it.
    ASSERT_EQ(::mkfifo((dir / "a/pipe").c_str(), 0600), 0);
    Strings files;
    Strings directories{dir / "a"};
    SiteCommonOperations::ExpandDirectories(files, directories);
    // Neither the loop link nor the link to outside is added as a directory.
    EXPECT_EQ(directories, Strings{dir / "a"});
    // Only the regular file is listed; file-link.txt and pipe are left out, and nothing from
    // outside is read.
    EXPECT_EQ(files, Strings{dir / "a/real.txt"});
}

// ---- importing ----

class ImportTest : public SiteJobTest {
protected:
    // Every import test starts from the same disk tree: drop/doc.doc and drop/pics/pic.jpg, in a
    // folder apart from the sites folder.
    void SetUp() override {
        SiteJobTest::SetUp();
        MakeDir(disk / "drop/pics");
        WriteWholeFile(disk / "drop/doc.doc", "not really a document");
        WriteWholeFile(disk / "drop/pics/pic.jpg", "jpg");
    }
    // The recorder is attached right before the run, so the progress, questions and report it
    // holds belong to this import alone.
    void Import(const Strings& paths, const Folder* target) {
        record.Attach(operation);
        operation.ImportFiles(transaction.get(), paths, target);
    }
    // The disk side of the import, kept apart from the site's own folder.
    TempDir disk;
};

TEST_F(ImportTest, ADirectoryComesInFoldersFirstLevelByLevel) {
    Open("folder f\n");
    Import({disk / "drop"}, FolderAt("f"));
    // Four items give steps of 100/4, each reported before its item: first the folders level by
    // level (drop, then pics), then the files (doc.doc, then pic.jpg).
    EXPECT_EQ(record.progress, (Strings{"drop 0", "pics 25", "doc.doc 50", "pic.jpg 75"}));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(Tree(), (Strings{"/f/", "/f/drop/", "/f/drop/doc.doc", "/f/drop/pics/", "/f/drop/pics/pic.jpg"}));
    // The imported file's bytes are copied into the site's content folder unchanged.
    EXPECT_EQ(ReadWholeFile(Content("f/drop/pics/pic.jpg")), "jpg");
    // A lone Word document in a folder without an index page becomes its index.
    EXPECT_EQ(FolderAt("f/drop")->GetIndexFile(), FileAt("f/drop/doc.doc"));
    ExpectTreeOnDisk();
}

TEST_F(ImportTest, NamesMeetingSiteItems) {
    // A same-named folder takes the entries without a question; a same-named file gets a numbered
    // folder; the clash of a file is asked.
    Open(R"(
        folder drop title="Mine"
        file drop/doc.doc content=old
        file pics
    )");
    // A second source whose folder pics meets the site's file pics, not a folder.
    MakeDir(disk / "other/pics");
    WriteWholeFile(disk / "other/pics/p.png", "png");
    // Only one question is expected, and answer 2 keeps the old doc.doc, as the "old" content
    // checked below shows.
    record.answers = {2};
    Import({disk / "drop", disk / "other/pics"}, site->GetRoot());
    // The folder drop merges without a question, and pics meeting a file takes the name "pics (2)"
    // without one, so the lone question is about doc.doc.
    EXPECT_EQ(record.asked, (Strings{"doc.doc several"}));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(ReadWholeFile(Content("drop/doc.doc")), "old");
    EXPECT_EQ(ReadWholeFile(Content("pics (2)/p.png")), "png");
    // Merging into an existing folder keeps that folder's own settings.
    EXPECT_EQ(FolderAt("drop")->GetSettings().title, "Mine");
}

// Here no answers are queued; the same doc.doc question is still asked, and the import ends with
// the disk file's content in place of the old one.
TEST_F(ImportTest, ReplacingAFileAndFillingAnExistingFolder) {
    Open(R"(
        folder drop title="Mine"
        file drop/doc.doc content=old
    )");
    Import({disk / "drop"}, site->GetRoot());
    EXPECT_EQ(record.asked, (Strings{"doc.doc several"}));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(ReadWholeFile(Content("drop/doc.doc")), "not really a document");
    EXPECT_EQ(FolderAt("drop")->GetSettings().title, "Mine");
    // The rest of the dropped folder is still merged into the existing drop.
    EXPECT_NE(FileAt("drop/pics/pic.jpg"), nullptr);
}

TEST_F(ImportTest, FailuresNameTheDiskPath) {
    // Each case names a source path, the code the import must end with, and (in Text) that same
    // path.
    struct Case {
        const char* name;
        std::string path;
        int code;
    };
    // pics.txt meets a site folder of that name, locked.txt cannot be read, and bad:name.txt has a
    // colon in its name; the first two end with code 1, the last with code 2.
    const std::vector<Case> cases = {
        {"a file meets a folder", disk / "pics.txt", 1},
        {"an unreadable file", disk / "locked.txt", 1},
        {"an invalid name", disk / "bad:name.txt", 2},
    };
    WriteWholeFile(disk / "pics.txt", "");
    WriteWholeFile(disk / "locked.txt", "x");
    ::chmod((disk / "locked.txt").c_str(), 0);
    WriteWholeFile(disk / "bad:name.txt", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        // Each case gets a new sites folder, so the fixture site made in one case never meets the
        // one from the case before.
        manager.SetSitesFolder(here.Path());
        SiteFixture fixture;
        // The site has a folder named exactly like the file pics.txt, which gives the first case
        // its clash.
        fixture.Add("folder pics.txt\nfolder sub\n");
        Open(std::move(fixture));
        // A new recorder drops the report of the earlier case.
        record = JobRecorder();
        // Permission bits do not stop the superuser from reading, so the unreadable case cannot
        // fail under root and is skipped.
        if (std::string(c.name) == "an unreadable file" && ::geteuid() == 0)
            continue; // root reads everything
        Import({c.path}, site->GetRoot());
        EXPECT_EQ(record.Code(), c.code);
        EXPECT_EQ(record.Text(), c.path);
        // The site is closed while its sites folder still exists, before here goes out of scope at
        // the end of the iteration.
        site.reset();
    }
}

TEST_F(ImportTest, MissingPathsAndTitles) {
    Open("");
    WriteWholeFile(disk / "page.html", "<html><head><title>Hello</title></head></html>");
    WriteWholeFile(disk / "bare.html", "<html><body>no title</body></html>");
    ASSERT_EQ(::mkfifo((disk / "pipe.txt").c_str(), 0600), 0);
    // A missing path and a named pipe are passed over without ending the import; the two HTML
    // files still come in.
    Import({disk / "missing", disk / "pipe.txt", disk / "page.html", disk / "bare.html"}, site->GetRoot());
    EXPECT_EQ(record.Code(), 11);
    // The title is taken from the page's title element.
    EXPECT_EQ(FileAt("page.html")->GetSettings().title, "Hello");
    // Without a title element the name without its extension is used: "bare.html" gives "bare".
    EXPECT_EQ(FileAt("bare.html")->GetSettings().title, "bare");
    // The pipe does not become a site file.
    EXPECT_EQ(FileAt("pipe.txt"), nullptr);

    record = JobRecorder();
    // When the only path does not exist, no item is counted at all, yet the run still ends with
    // the same code 11 as a normal finish.
    Import({disk / "nothing here"}, site->GetRoot());
    EXPECT_TRUE(record.progress.empty());
    EXPECT_EQ(record.Code(), 11);
}

TEST_F(ImportTest, LinksInsideADroppedFolderAreNotFollowed) {
    Open("");
    TempDir outside;
    WriteWholeFile(outside / "secret.txt", "secret");
    // drop/out leads to a folder outside, and pics/loop leads back up to drop, so following either
    // would import foreign files or never end.
    ASSERT_EQ(::symlink(outside.Path().c_str(), (disk / "drop/out").c_str()), 0);
    ASSERT_EQ(::symlink((disk / "drop").c_str(), (disk / "drop/pics/loop").c_str()), 0);
    Import({disk / "drop"}, site->GetRoot());
    EXPECT_EQ(record.Code(), 11);
    // Only the real entries arrive; neither link becomes a folder or a file in the site.
    EXPECT_EQ(Tree(), (Strings{"/drop/", "/drop/doc.doc", "/drop/pics/", "/drop/pics/pic.jpg"}));
    // The outside folder is read only through the link, and it must be left as it was.
    EXPECT_EQ(DiskTree(outside.Path()), Strings{"secret.txt"});
}

TEST_F(ImportTest, CancellingAtTheNthItemKeepsWhatCameBefore) {
    // Items run in the order drop, pics, doc.doc, pic.jpg, and Tree() lists paths sorted: a cancel
    // at call n keeps the first n-1 items, so n = 4 keeps drop, pics and doc.doc.
    const std::vector<Strings> expected = {
        {}, {"/drop/"}, {"/drop/", "/drop/pics/"}, {"/drop/", "/drop/doc.doc", "/drop/pics/"}};
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        TempDir here;
        // A new sites folder per round, so each cancelled site starts from an empty tree.
        manager.SetSitesFolder(here.Path());
        Open("");
        record = JobRecorder();
        record.cancelAt = n;
        Import({disk / "drop"}, site->GetRoot());
        // 12 is the code every cancelled run in these tests expects.
        EXPECT_EQ(record.Code(), 12);
        EXPECT_EQ(Tree(), expected[n - 1]);
        site.reset();
    }
}

// ---- saving a site as ----

class SaveSiteAsTest : public SiteJobTest {
protected:
    // The site "Old" stores an FTP password, and extra files are put beside it so the copy shows
    // what is carried over and what is left behind.
    void SetUp() override {
        SiteJobTest::SetUp();
        SiteFixture fixture("Old");
        fixture.Add(R"(
            site ftppassword=secret ftppasswordstore=1
            file a.txt content=A
        )");
        Open(std::move(fixture));
        // designsettings.xml, lock, a preview output file, a live folder and a stray file: only
        // designsettings.xml and an empty preview folder reach the copy.
        WriteWholeFile(folder + "/designsettings.xml", "<x/>");
        WriteWholeFile(folder + "/lock", "");
        WriteWholeFile(folder + "/preview/a.txt", "output");
        MakeDir(folder + "/live");
        WriteWholeFile(folder + "/stray.txt", "");
        record.Attach(operation);
    }
    // The name is a site name under the sites folder, not a path; "New" is the default.
    void Save(const std::string& name = "New") { operation.SaveSiteAs(transaction.get(), manager, name); }
    std::string NewFolder() const { return sites / "New"; }
};

TEST_F(SaveSiteAsTest, CopiesTheSiteWithoutItsSecretsAndRenamesTheOpenSite) {
    Save();
    // Two items, content then a.txt, each reported before it at 0 and 100/2.
    EXPECT_EQ(record.progress, (Strings{"content 0", "a.txt 50"}));
    EXPECT_EQ(record.Code(), 11);
    // The secrets file, lock, live, stray.txt and the preview output are left out; cache and
    // preview are there as empty folders.
    EXPECT_EQ(DiskTree(NewFolder()), (Strings{"cache/", "content/", "content/a.txt", "designsettings.xml", "preview/",
                                              "profile.prl", "project.cvp", "template.tpl"}));
    // The open site now carries the new name and folder.
    EXPECT_EQ(site->GetName(), "New");
    EXPECT_EQ(site->GetDirectory(), NewFolder());
    // The transaction records that the site changed.
    EXPECT_TRUE(transaction->Pending().siteChanged);
    // Saving as copies; the old folder still holds its secrets file.
    EXPECT_TRUE(Kestrix::PathStatus::Stat(folder + "/project.secret").Exists()) << "the old site is untouched";
    // Should the old site then not close, the caller gives it its name back on the same transaction.
    EXPECT_EQ(transaction->SetSiteName("Old"), SiteResult::Ok);
    // Giving the old name back also points the site at its old folder again.
    EXPECT_EQ(site->GetDirectory(), folder);
}

TEST_F(SaveSiteAsTest, FailuresAndCancelsLeaveNoNewFolder) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int cancelAt;
        int code;
        std::string text;
    };
    // A missing template or profile ends with code 1 and names the missing file; a cancel at the
    // first call (content) or the second (a.txt) ends with 12 and empty text.
    const std::vector<Case> cases = {
        {"no template", [&] { ::unlink((folder + "/template.tpl").c_str()); }, 0, 1, "template.tpl"},
        {"no profile", [&] { ::unlink((folder + "/profile.prl").c_str()); }, 0, 1, "profile.prl"},
        {"cancel at content", [] {}, 1, 12, ""},
        {"cancel at the file", [] {}, 2, 12, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        manager.SetSitesFolder(here.Path());
        // Each case opens a new "Old" site in its own sites folder, so a file removed in one case
        // is there again in the next.
        SiteFixture fixture("Old");
        fixture.Add("file a.txt\n");
        Open(std::move(fixture));
        // The file goes away after the site is open, so Save meets it missing only at copy time.
        c.prepare();
        record = JobRecorder();
        record.cancelAt = c.cancelAt;
        record.Attach(operation);
        Save();
        EXPECT_EQ(record.Code(), c.code);
        EXPECT_EQ(record.Text(), c.text);
        // No case may leave a half-made "New" folder behind.
        EXPECT_FALSE(Kestrix::PathStatus::Stat(here / "New").Exists());
        EXPECT_EQ(site->GetName(), "Old");
        site.reset();
    }
}

TEST_F(SaveSiteAsTest, AFolderThatWasThereIsNeverRemoved) {
    // "NEW" differs from the target name only in case, and it too makes the save stop with code 1.
    for (const char* existing : {"New", "NEW"}) {
        SCOPED_TRACE(existing);
        MakeDir(sites / existing);
        // A file the save did not make, which it must not remove or overwrite.
        WriteWholeFile(sites / existing + "/theirs.txt", "keep");
        record = JobRecorder();
        record.Attach(operation);
        Save();
        EXPECT_EQ(record.Code(), 1);
        EXPECT_EQ(ReadWholeFile(sites / existing + "/theirs.txt"), "keep");
        EXPECT_EQ(site->GetName(), "Old");
        // The folder is removed so the next spelling starts without it.
        Kestrix::RemoveDirRecursive(sites / existing);
    }
}

TEST_F(SaveSiteAsTest, ANameThatIsAPathIsRefused) {
    // A name that climbs out of the sites folder is refused with code 2.
    Save("../escape");
    EXPECT_EQ(record.Code(), 2);
    // Nothing may be made beside the sites folder.
    EXPECT_FALSE(Kestrix::PathStatus::Stat(sites.Path() + "/../escape").Exists());
}

// ---- deleting a site ----

class DeleteSiteTest : public SiteJobTest {
protected:
    // The site "Gone" is written straight into the sites folder and never opened, so DeleteSite
    // works on a site that is not loaded.
    void SetUp() override {
        SiteJobTest::SetUp();
        SiteFixture fixture("Gone");
        fixture.Add(R"(
            file a.txt
            file b.txt
            folder sub
            file sub/c.txt
        )");
        // The path of the written site folder, kept for the checks on disk.
        siteFolder = fixture.WriteTo(sites.Path());
        record.Attach(operation);
    }
    std::string siteFolder;
};

TEST_F(DeleteSiteTest, FilesThenFoldersThenTheSiteFolder) {
    operation.DeleteSite("Gone", manager);
    // Five items give steps of 100/5; a.txt and b.txt come in the system's order, so below only
    // their endings " 0" and " 20" are checked, taken as the last 2 and last 3 characters.
    ASSERT_EQ(record.progress.size(), 5u);
    // Within the content folder the listing's order is the system's.
    EXPECT_EQ(std::vector<std::string>({record.progress[0].substr(record.progress[0].size() - 2),
                                        record.progress[1].substr(record.progress[1].size() - 3)}),
              (Strings{" 0", " 20"}));
    // The file in sub comes after both top files, before any folder.
    EXPECT_EQ(record.progress[2], "c.txt 40");
    // Folders come after all files: content, then sub.
    EXPECT_EQ(record.progress[3], "content 60");
    EXPECT_EQ(record.progress[4], "sub 80");
    EXPECT_EQ(record.Code(), 11);
    // In the end the site folder itself is gone.
    EXPECT_FALSE(Kestrix::PathStatus::Stat(siteFolder).Exists());
}

TEST_F(DeleteSiteTest, CancellingAtTheSecondCallRemovedOnlyTheFirstFile) {
    // The first call goes through and the second cancels, so exactly one file has been removed.
    record.cancelAt = 2;
    operation.DeleteSite("Gone", manager);
    EXPECT_EQ(record.Code(), 12);
    // Of the four content entries one top file is gone, leaving the other, sub/ and sub/c.txt.
    EXPECT_EQ(DiskTree(siteFolder + "/content").size(), 3u); // one of a/b gone, sub/ and sub/c.txt stay
    // The site's own files are removed only after the content, so they are still there.
    EXPECT_TRUE(Kestrix::PathStatus::Stat(siteFolder + "/project.cvp").Exists());
}

TEST_F(DeleteSiteTest, LinksLeadNowhereOutside) {
    TempDir outside;
    WriteWholeFile(outside / "keep.txt", "mine");
    // A link to an outside folder inside sub, and a link to an outside file directly in content.
    ASSERT_EQ(::symlink(outside.Path().c_str(), (siteFolder + "/content/sub/out").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "keep.txt").c_str(), (siteFolder + "/content/file-link").c_str()), 0);
    operation.DeleteSite("Gone", manager);
    EXPECT_EQ(record.Code(), 11);
    EXPECT_FALSE(Kestrix::PathStatus::Stat(siteFolder).Exists());
    // The links go with the site; what they point to stays.
    EXPECT_EQ(ReadWholeFile(outside / "keep.txt"), "mine");
}

TEST_F(DeleteSiteTest, AContentFolderThatIsALinkIsNotEmptied) {
    TempDir outside;
    WriteWholeFile(outside / "keep.txt", "mine");
    // The real content folder is replaced by a link to a folder outside the site.
    Kestrix::RemoveDirRecursive(siteFolder + "/content");
    ASSERT_EQ(::symlink(outside.Path().c_str(), (siteFolder + "/content").c_str()), 0);
    operation.DeleteSite("Gone", manager);
    EXPECT_EQ(record.Code(), 11);
    // The site is still removed with code 11, yet the file behind the link is not touched.
    EXPECT_EQ(ReadWholeFile(outside / "keep.txt"), "mine");
}

TEST_F(DeleteSiteTest, EmptyContentAndNamesThatAreNoSite) {
    Kestrix::RemoveDirRecursive(siteFolder + "/content");
    MakeDir(siteFolder + "/content");
    operation.DeleteSite("Gone", manager);
    // An empty content folder counts as one item, itself.
    EXPECT_EQ(record.progress, (Strings{"content 0"}));
    EXPECT_EQ(record.Code(), 11);

    // A parent reference, an empty name and a name with a separator each name no site folder and
    // end with code 2.
    for (const char* name : {"..", "", "a/b"}) {
        record = JobRecorder();
        // Each round needs a fresh recorder attached, or its report would mix with the last.
        record.Attach(operation);
        operation.DeleteSite(name, manager);
        EXPECT_EQ(record.Code(), 2) << name;
    }
    // None of the refused names removed the sites folder.
    EXPECT_TRUE(Kestrix::PathStatus::Stat(sites.Path()).IsFolder());
}

// ---- copying the sites folder ----

class CopySitesFolderTest : public ::testing::Test {
protected:
    // No site is opened here; the job reads the old sites folder straight from disk.
    void Copy(const std::string& from, const std::string& to) {
        record.Attach(operation);
        operation.CopySitesFolder(from, to);
    }
    TempDir oldRoot;
    TempDir newRoot;
    SiteCommonOperations operation;
    JobRecorder record;
};

// A site S with a project file and one content file.
TEST_F(CopySitesFolderTest, OneSmallSite) {
    MakeDir(oldRoot / "S/content");
    WriteWholeFile(oldRoot / "S/project.cvp", "p");
    WriteWholeFile(oldRoot / "S/content/a.txt", "a");
    Copy(oldRoot.Path(), newRoot.Path());
    // Six items give steps of 100/6, rounded down (16, 33, 66, 83): the site folder, then preview,
    // cache and content, then project.cvp, then a.txt.
    EXPECT_EQ(record.progress, (Strings{"S 0", "preview 16", "cache 33", "content 50", "project.cvp 66", "a.txt 83"}));
    EXPECT_EQ(record.Code(), 11);
    // preview and cache are made in the copy although the source has neither.
    EXPECT_EQ(DiskTree(newRoot.Path()),
              (Strings{"S/", "S/cache/", "S/content/", "S/content/a.txt", "S/preview/", "S/project.cvp"}));
}

TEST_F(CopySitesFolderTest, WhatIsCopiedOfASite) {
    MakeDir(oldRoot / "S/content/sub");
    MakeDir(oldRoot / "S/preview");
    MakeDir(oldRoot / "S/live");
    // A folder without site files still counts as a site.
    MakeDir(oldRoot / "NoSite");
    // Each file holds its own name as content.
    for (const char* name :
         {"project.cvp", "template.tpl", "profile.prl", "designsettings.xml", "S.cvp", "S.tpl", "S.prl",
          "project.secret", "lock", "stray.txt", "preview/page.html", "live/x.html", "content/sub/b.txt"})
        WriteWholeFile(oldRoot / "S/" + name, name);
    // A loose file at the top of the sites folder is not part of any site.
    WriteWholeFile(oldRoot / "loose.txt", "");
    Copy(oldRoot.Path(), newRoot.Path());
    EXPECT_EQ(record.Code(), 11);
    // Of S only the site files (both project and S names), designsettings.xml and content come
    // along, with preview and cache empty; NoSite gets the three empty folders, and loose.txt,
    // project.secret, lock, stray.txt, live and the preview page stay behind.
    EXPECT_EQ(DiskTree(newRoot.Path()),
              (Strings{"NoSite/", "NoSite/cache/", "NoSite/content/", "NoSite/preview/", "S/", "S/S.cvp", "S/S.prl",
                       "S/S.tpl", "S/cache/", "S/content/", "S/content/sub/", "S/content/sub/b.txt",
                       "S/designsettings.xml", "S/preview/", "S/profile.prl", "S/project.cvp", "S/template.tpl"}));
}

TEST_F(CopySitesFolderTest, ExistingFilesAreAskedAbout) {
    struct Case {
        std::deque<int> answers;
        int code;
        std::string project;
        std::string a;
    };
    // The first answer is for project.cvp and the second for a.txt: 0 gives the new content and 2
    // keeps the old, while a single 3 ends the run with 12 before anything is written.
    const std::vector<Case> cases = {
        {{0, 0}, 11, "new", "new a"},
        {{2, 0}, 11, "old", "new a"},
        {{0, 2}, 11, "new", "old a"},
        {{3}, 12, "old", "old a"},
    };
    for (const Case& c : cases) {
        TempDir from;
        TempDir to;
        MakeDir(from / "S/content");
        WriteWholeFile(from / "S/project.cvp", "new");
        WriteWholeFile(from / "S/content/a.txt", "new a");
        MakeDir(to / "S/content");
        WriteWholeFile(to / "S/project.cvp", "old");
        WriteWholeFile(to / "S/content/a.txt", "old a");
        record = JobRecorder();
        record.answers = c.answers;
        Copy(from.Path(), to.Path());
        EXPECT_EQ(record.Code(), c.code);
        // The project file is always the first thing asked about, since it comes before the
        // content.
        EXPECT_EQ(record.asked.front(), "project.cvp several");
        EXPECT_EQ(ReadWholeFile(to / "S/project.cvp"), c.project);
        EXPECT_EQ(ReadWholeFile(to / "S/content/a.txt"), c.a);
    }
}

TEST_F(CopySitesFolderTest, TheSameFolderSpelledOtherwiseIsNeverCopiedOntoItself) {
    MakeDir(oldRoot / "S/content");
    WriteWholeFile(oldRoot / "S/project.cvp", "keep");
    WriteWholeFile(oldRoot / "S/content/a.txt", "keep a");
    TempDir links;
    ASSERT_EQ(::symlink(oldRoot.Path().c_str(), (links / "alias").c_str()), 0);
    // A trailing slash, a detour through S/.. and a link to the root all name the source folder
    // itself.
    for (const std::string& spelling : {oldRoot.Path() + "/", oldRoot.Path() + "/S/..", links / "alias"}) {
        SCOPED_TRACE(spelling);
        record = JobRecorder();
        Copy(oldRoot.Path(), spelling);
        // Each spelling ends with code 1 before any question is asked, and nothing is overwritten.
        EXPECT_EQ(record.Code(), 1);
        EXPECT_TRUE(record.asked.empty());
        EXPECT_EQ(ReadWholeFile(oldRoot / "S/project.cvp"), "keep");
        EXPECT_EQ(ReadWholeFile(oldRoot / "S/content/a.txt"), "keep a");
    }
}

TEST_F(CopySitesFolderTest, ASiteReachedThroughALinkIsNotCopiedOntoItself) {
    MakeDir(oldRoot / "S/content");
    WriteWholeFile(oldRoot / "S/project.cvp", "keep");
    // The destination's S is a link to the source's S, so writing S/project.cvp there would write
    // the source file onto itself.
    ASSERT_EQ(::symlink((oldRoot / "S").c_str(), (newRoot / "S").c_str()), 0);
    Copy(oldRoot.Path(), newRoot.Path());
    EXPECT_EQ(record.Code(), 1);
    // The run stops with code 1 and names the source file.
    EXPECT_EQ(record.Text(), oldRoot / "S/project.cvp");
    EXPECT_EQ(ReadWholeFile(oldRoot / "S/project.cvp"), "keep");
}

TEST_F(CopySitesFolderTest, IntoAChildFolderOfTheOldOne) {
    MakeDir(oldRoot / "S/content");
    WriteWholeFile(oldRoot / "S/project.cvp", "p");
    // A destination below the source is allowed: the site lands under moved and the source keeps
    // its own copy.
    Copy(oldRoot.Path(), oldRoot / "moved");
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(ReadWholeFile(oldRoot / "moved/S/project.cvp"), "p");
    EXPECT_EQ(ReadWholeFile(oldRoot / "S/project.cvp"), "p");
}

TEST_F(CopySitesFolderTest, EmptyOrMissingOldFolder) {
    // An empty old folder and one that does not exist both finish at once, without a single item
    // counted.
    for (const std::string& from : {oldRoot.Path(), oldRoot / "missing"}) {
        record = JobRecorder();
        Copy(from, newRoot.Path());
        EXPECT_TRUE(record.progress.empty());
        EXPECT_EQ(record.Code(), 11);
    }
}

TEST_F(CopySitesFolderTest, AFolderWhereAFileGoesStopsTheCopy) {
    MakeDir(oldRoot / "S/content");
    WriteWholeFile(oldRoot / "S/project.cvp", "p");
    // A folder sits where the project file must go.
    MakeDir(newRoot / "S/project.cvp");
    Copy(oldRoot.Path(), newRoot.Path());
    EXPECT_EQ(record.Code(), 1);
    // The report names the source file that could not be put in place.
    EXPECT_EQ(record.Text(), oldRoot / "S/project.cvp");
}

TEST_F(CopySitesFolderTest, CancellingAtTheNthItem) {
    MakeDir(oldRoot / "S/content");
    WriteWholeFile(oldRoot / "S/project.cvp", "p");
    WriteWholeFile(oldRoot / "S/content/a.txt", "a");
    // The same six items as in OneSmallSite; a cancel at call n leaves the n-1 entries made before
    // it, so n = 1 leaves nothing and n = 6 leaves five.
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        TempDir to;
        record = JobRecorder();
        record.cancelAt = n;
        Copy(oldRoot.Path(), to.Path());
        EXPECT_EQ(record.Code(), 12);
        EXPECT_EQ(static_cast<int>(DiskTree(to.Path()).size()), n - 1);
    }
}

} // namespace
} // namespace Corvane::Testing
