// Deleting, moving and copying items of an open site.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/operations/job_test_util.h"

namespace Corvane::Testing {
namespace {

using Files = FileObjList;
using Folders = FolderObjList;
using Strings = std::vector<std::string>;

// Four results have a report of their own, and every other value (the named ones, the unnamed 3, 5
// and 9, and out-of-range 99 and -1) falls back to IOError.
TEST(ReportCodeForResultTest, MapsEverySiteResult) {
    const std::vector<std::pair<SiteResult, OperationReport>> cases = {
        {SiteResult::AlbumPageNoForce, OperationReport::AlbumPageDelete},
        {SiteResult::AlbumPageMoveCopy, OperationReport::AlbumPageMoveCopy},
        {SiteResult::IllegalTarget, OperationReport::IllegalLocation},
        {SiteResult::InvalidName, OperationReport::InvalidName},
        {SiteResult::NameInUse, OperationReport::IOError},
        {static_cast<SiteResult>(3), OperationReport::IOError},
        {static_cast<SiteResult>(5), OperationReport::IOError},
        {SiteResult::RootFolder, OperationReport::IOError},
        {static_cast<SiteResult>(9), OperationReport::IOError},
        {SiteResult::DiskFailure, OperationReport::IOError},
        {static_cast<SiteResult>(99), OperationReport::IOError},
        {static_cast<SiteResult>(-1), OperationReport::IOError},
    };
    // On a failure the raw number of the result is printed, since unnamed values have no name to
    // show.
    for (const auto& [result, report] : cases)
        EXPECT_EQ(SiteCommonOperations::ReportCodeForResult(result), report) << static_cast<int>(result);
}

// ---- deleting ----

class DeleteItemsTest : public SiteJobTest {
protected:
    // Two top files, a folder with one file, and an empty folder.
    void SetUp() override {
        SiteJobTest::SetUp();
        Open(R"(
            file a.txt
            file b.txt
            folder f1
            file f1/x.txt
            folder f2
        )");
        record.Attach(operation);
    }
};

TEST_F(DeleteItemsTest, FilesGoFirstAndEachItemCountsBeforeItsPercentage) {
    // Files are deleted before folders, and folders in the order given: f2 before f1.
    operation.DeleteItems(transaction.get(), Files{FileAt("a.txt"), FileAt("b.txt")},
                          Folders{FolderAt("f2"), FolderAt("f1")});
    // Here each percentage is reported after its item: with four items, 100*(i+1)/4 gives 25, 50,
    // 75 and 100.
    EXPECT_EQ(record.progress, (Strings{"a.txt 25", "b.txt 50", "f2 75", "f1 100"}));
    EXPECT_EQ(record.Code(), 11);
    // A normal finish names nothing.
    EXPECT_EQ(record.Text(), "");
    EXPECT_TRUE(Tree().empty());
    // The content folder on disk is left empty too.
    EXPECT_EQ(DiskTree(folder + "/content"), Strings{});
}

TEST_F(SiteJobTest, DeletingCancelledAtTheNthItemLeavesTheRestInPlace) {
    struct Case {
        int cancelAt;
        Strings left;
    };
    // The cancelled call is itself recorded, so a cancel at call n has deleted the first n-1
    // items: at 3 both files are gone and f1 stays.
    const std::vector<Case> cases = {
        {1, {"/a.txt", "/b.txt", "/f1/", "/f1/x.txt"}},
        {2, {"/b.txt", "/f1/", "/f1/x.txt"}},
        {3, {"/f1/", "/f1/x.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        TempDir here;
        // Each case needs its own sites folder and a freshly opened site.
        manager.SetSitesFolder(here.Path());
        Open("file a.txt\nfile b.txt\nfolder f1\nfile f1/x.txt\n");
        record = JobRecorder();
        record.cancelAt = c.cancelAt;
        record.Attach(operation);
        operation.DeleteItems(transaction.get(), Files{FileAt("a.txt"), FileAt("b.txt")}, Folders{FolderAt("f1")});
        EXPECT_EQ(record.Code(), 12);
        EXPECT_EQ(record.Text(), "");
        // Exactly cancelAt progress calls are made before the job stops.
        EXPECT_EQ(static_cast<int>(record.progress.size()), c.cancelAt);
        EXPECT_EQ(Tree(), c.left);
        ExpectTreeOnDisk();
        site.reset();
    }
}

TEST_F(SiteJobTest, DeletingASelectionThatOverlapsItselfTouchesEachItemOnce) {
    // x.txt lies inside a/b, a/b inside a, and a is chosen twice.
    Open(R"(
        folder a
        folder a/b
        file a/b/x.txt
        file y.txt
    )");
    record.Attach(operation);
    // Items inside another chosen folder and duplicates are dropped before counting.
    operation.DeleteItems(transaction.get(), Files{FileAt("a/b/x.txt"), FileAt("y.txt")},
                          Folders{FolderAt("a/b"), FolderAt("a"), FolderAt("a")});
    // Only y.txt and a are left to delete, two items: 50 and 100.
    EXPECT_EQ(record.progress, (Strings{"y.txt 50", "a 100"}));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_TRUE(Tree().empty());
}

TEST_F(DeleteItemsTest, EmptySelectionFinishesWithoutProgress) {
    // With nothing chosen no progress is reported, yet the run still ends with code 11.
    operation.DeleteItems(transaction.get(), {}, {});
    EXPECT_TRUE(record.progress.empty());
    EXPECT_EQ(record.Code(), 11);
}

TEST_F(DeleteItemsTest, RootIsRefusedWithAnIOReport) {
    // The root folder cannot be deleted; the job ends with code 1 and names the root.
    operation.DeleteItems(transaction.get(), {}, Folders{site->GetRoot()});
    EXPECT_EQ(record.Code(), 1);
    EXPECT_EQ(record.Text(), site->GetRoot()->GetName());
    // Nothing else in the site was deleted.
    EXPECT_TRUE(OnDisk("a.txt"));
}

TEST_F(SiteJobTest, DeletingStopsAtAPhotoAlbumPage) {
    // type=3 makes the folder a photo album, and page.cvscr carries subtype 4.
    Open(R"(
        file a.txt
        folder album type=3
        file album/page.cvscr subtype=4
        file album/z.txt
    )");
    record.Attach(operation);
    // Items are handled in the order given: a.txt goes, the album page stops the job, and z.txt
    // after it is never reached.
    operation.DeleteItems(transaction.get(), Files{FileAt("a.txt"), FileAt("album/page.cvscr"), FileAt("album/z.txt")},
                          {});
    // Code 4 is reported with the page's name.
    EXPECT_EQ(record.Code(), 4);
    EXPECT_EQ(record.Text(), "page.cvscr");
    EXPECT_FALSE(OnDisk("a.txt"));
    EXPECT_TRUE(OnDisk("album/page.cvscr"));
    EXPECT_TRUE(OnDisk("album/z.txt"));
}

TEST_F(SiteJobTest, DeletingAFolderLeavesTheTargetOfALinkInsideItAlone) {
    Open("folder f\nfile f/a.txt\n");
    TempDir outside;
    WriteWholeFile(outside / "keep.txt", "mine");
    // A link inside f leads to a folder outside the site.
    ASSERT_EQ(::symlink(outside.Path().c_str(), Content("f/link").c_str()), 0);
    record.Attach(operation);
    operation.DeleteItems(transaction.get(), {}, Folders{FolderAt("f")});
    EXPECT_EQ(record.Code(), 11);
    EXPECT_FALSE(OnDisk("f"));
    // The link goes with f; the file behind it stays.
    EXPECT_EQ(ReadWholeFile(outside / "keep.txt"), "mine");
}

// ---- moving ----

TEST_F(SiteJobTest, MovingAFolderHandlesItsContentsAsAWhole) {
    Open(R"(
        folder src
        file src/a.txt
        folder src/sub
        file src/sub/b.txt
        folder dst
    )");
    record.Attach(operation);
    // A folder is moved as one item, so its files and subfolder are not counted apart.
    operation.MoveItems(transaction.get(), {}, Folders{FolderAt("src")}, FolderAt("dst"));
    // One item, reported at 0 before it is moved.
    EXPECT_EQ(record.progress, (Strings{"src 0"}));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(Tree(), (Strings{"/dst/", "/dst/src/", "/dst/src/a.txt", "/dst/src/sub/", "/dst/src/sub/b.txt"}));
    ExpectTreeOnDisk();
    // Nothing is left at the old place on disk.
    EXPECT_FALSE(OnDisk("src"));
}

TEST_F(SiteJobTest, MovingIntoTheOwnFolderPassesEverythingOver) {
    Open("folder f\nfile a.txt\n");
    record.Attach(operation);
    // Both items already sit in the target, so nothing is counted and nothing is moved.
    operation.MoveItems(transaction.get(), Files{FileAt("a.txt")}, Folders{FolderAt("f")}, site->GetRoot());
    EXPECT_TRUE(record.progress.empty());
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(Tree(), (Strings{"/a.txt", "/f/"}));
}

// The answers to the clashes of one move, and where everything ends up.
TEST_F(SiteJobTest, MovingOntoSameNamedItemsFollowsTheAnswers) {
    struct Case {
        const char* name;
        std::deque<int> answers;
        Strings progress;
        Strings asked;
        int code;
        Strings tree;
    };
    // Both sides hold f; the clash on f is asked first, then the one on a.txt. Merging counts f
    // and its two files, 3 items at 0, 33 and 66, while skipping f counts only f itself.
    const std::vector<Case> cases = {
        {"merge, replace",
         {0, 0},
         {"f 0", "a.txt 33", "b.txt 66"},
         {"f several", "a.txt several"},
         11,
         {"/dst/", "/dst/f/", "/dst/f/a.txt", "/dst/f/b.txt", "/dst/f/old.txt"}},
        {"skip the folder",
         {2},
         {"f 0"},
         {"f several"},
         11,
         {"/dst/", "/dst/f/", "/dst/f/a.txt", "/dst/f/old.txt", "/f/", "/f/a.txt", "/f/b.txt"}},
        // A merged folder that still holds what the user kept is not removed with it.
        {"merge, skip a file",
         {0, 2},
         {"f 0", "a.txt 33", "b.txt 66"},
         {"f several", "a.txt several"},
         11,
         {"/dst/", "/dst/f/", "/dst/f/a.txt", "/dst/f/b.txt", "/dst/f/old.txt", "/f/", "/f/a.txt"}},
        {"merge, cancel",
         {0, 3},
         {"f 0", "a.txt 33"},
         {"f several", "a.txt several"},
         12,
         {"/dst/", "/dst/f/", "/dst/f/a.txt", "/dst/f/old.txt", "/f/", "/f/a.txt", "/f/b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        manager.SetSitesFolder(here.Path());
        SiteFixture fixture;
        // Source and target f have different titles, and only a.txt clashes; old.txt exists only
        // in the target.
        fixture.Add(R"(
            folder f title="Source"
            file f/a.txt content=new
            file f/b.txt
            folder dst
            folder dst/f title="Old"
            file dst/f/a.txt content=old
            file dst/f/old.txt
        )");
        Open(std::move(fixture));
        record = JobRecorder();
        record.answers = c.answers;
        record.Attach(operation);
        operation.MoveItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
        // Progress, questions, end code and tree are checked for each set of answers.
        EXPECT_EQ(record.progress, c.progress);
        EXPECT_EQ(record.asked, c.asked);
        EXPECT_EQ(record.Code(), c.code);
        EXPECT_EQ(Tree(), c.tree);
        ExpectTreeOnDisk();
        site.reset();
    }
}

TEST_F(SiteJobTest, MergedFoldersAreRemovedDeepestFirstOnceEmpty) {
    // The target holds f and f/g already, so both levels are merged.
    Open(R"(
        folder f
        folder f/g
        file f/g/a.txt
        folder dst
        folder dst/f
        folder dst/f/g
    )");
    record.Attach(operation);
    // No answers are queued, and both merges still go through.
    operation.MoveItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
    // One question for each merged level, outer before inner.
    EXPECT_EQ(record.asked, (Strings{"f several", "g several"}));
    EXPECT_EQ(record.Code(), 11);
    // a.txt ends up in dst/f/g, and the emptied source f/g and f are both removed.
    EXPECT_EQ(Tree(), (Strings{"/dst/", "/dst/f/", "/dst/f/g/", "/dst/f/g/a.txt"}));
    EXPECT_FALSE(OnDisk("f"));
}

TEST_F(SiteJobTest, MergingTakesTheMovedFolderSettings) {
    // The moving folder and the target differ in title, and only the moving one sets an ordering.
    Open(R"(
        folder f title="Moved" ordering=7
        file f/a.txt
        folder dst
        folder dst/f title="Kept"
    )");
    record.Attach(operation);
    operation.MoveItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
    EXPECT_EQ(record.Code(), 11);
    // After the merge the target holds the moved folder's title and ordering, not its own.
    EXPECT_EQ(FolderAt("dst/f")->GetSettings().title, "Moved");
    EXPECT_EQ(FolderAt("dst/f")->GetSettings().ordering, 7);
}

TEST_F(SiteJobTest, PhotoAlbumsMergeOnlyWithPhotoAlbums) {
    // One round has the album moving onto a normal folder and the other a normal folder moving
    // onto an album; type=3 is the album, as the type check below shows.
    for (const bool albumMoves : {true, false}) {
        SCOPED_TRACE(albumMoves);
        TempDir here;
        manager.SetSitesFolder(here.Path());
        SiteFixture fixture;
        fixture.Add(albumMoves ? "folder f type=3\nfolder dst\nfolder dst/f\n"
                               : "folder f\nfolder dst\nfolder dst/f type=3\n");
        Open(std::move(fixture));
        // The move is tried first and the copy second on the same site, and both must be refused.
        for (const bool copy : {false, true}) {
            record = JobRecorder();
            record.Attach(operation);
            if (copy)
                operation.CopyItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
            else
                operation.MoveItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
            // Both end with code 6 and name the folder, and the target keeps its own type.
            EXPECT_EQ(record.Code(), 6);
            EXPECT_EQ(record.Text(), "f");
            EXPECT_EQ(FolderAt("dst/f")->GetType(), albumMoves ? FolderType::Normal : FolderType::PhotoAlbum);
        }
        site.reset();
    }
}

TEST_F(SiteJobTest, ALoneWordDocumentMovedBecomesTheIndexNotOneMovedWithOthers) {
    Open(R"(
        file doc.doc
        file other.txt
        folder dst
        folder dst2
    )");
    record.Attach(operation);
    // Moved together with another file, the Word document does not become the index of dst2.
    operation.MoveItems(transaction.get(), Files{FileAt("doc.doc"), FileAt("other.txt")}, {}, FolderAt("dst2"));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(FolderAt("dst2")->GetIndexFile(), nullptr);

    record = JobRecorder();
    record.Attach(operation);
    // Moved alone into a folder without an index, it does.
    operation.MoveItems(transaction.get(), Files{FileAt("dst2/doc.doc")}, {}, FolderAt("dst"));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(FolderAt("dst")->GetIndexFile(), FileAt("dst/doc.doc"));
}

TEST_F(SiteJobTest, MovingThreeItemsWithTheSecondSkipped) {
    Open(R"(
        file a.txt
        file b.txt
        file c.txt
        folder dst
        file dst/b.txt content=kept
    )");
    // The only clash is b.txt, and answer 2 keeps the file already in dst.
    record.answers = {2};
    record.Attach(operation);
    operation.MoveItems(transaction.get(), Files{FileAt("a.txt"), FileAt("b.txt"), FileAt("c.txt")}, {},
                        FolderAt("dst"));
    // Three items are counted before each one at 0, 33 and 66, the skipped one included.
    EXPECT_EQ(record.progress, (Strings{"a.txt 0", "b.txt 33", "c.txt 66"}));
    EXPECT_EQ(record.Code(), 11);
    // The skipped b.txt stays at the top, and dst/b.txt keeps its content.
    EXPECT_EQ(Tree(), (Strings{"/b.txt", "/dst/", "/dst/a.txt", "/dst/b.txt", "/dst/c.txt"}));
    EXPECT_EQ(ReadWholeFile(Content("dst/b.txt")), "kept");
}

TEST_F(SiteJobTest, MovingCancelledAtTheNthItem) {
    // Folders go first: the folder, then a.txt, then b.txt.
    const std::vector<Strings> left = {
        {"/a.txt", "/b.txt", "/dst/", "/f/", "/f/c.txt"},
        {"/a.txt", "/b.txt", "/dst/", "/dst/f/", "/dst/f/c.txt"},
        {"/b.txt", "/dst/", "/dst/a.txt", "/dst/f/", "/dst/f/c.txt"},
    };
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        TempDir here;
        manager.SetSitesFolder(here.Path());
        Open("file a.txt\nfile b.txt\nfolder f\nfile f/c.txt\nfolder dst\n");
        record = JobRecorder();
        record.cancelAt = n;
        record.Attach(operation);
        operation.MoveItems(transaction.get(), Files{FileAt("a.txt"), FileAt("b.txt")}, Folders{FolderAt("f")},
                            FolderAt("dst"));
        EXPECT_EQ(record.Code(), 12);
        EXPECT_EQ(static_cast<int>(record.progress.size()), n);
        // Tree and disk agree whatever point the cancel came at.
        EXPECT_EQ(Tree(), left[n - 1]);
        ExpectTreeOnDisk();
        site.reset();
    }
}

TEST_F(SiteJobTest, MovingAFolderIntoItselfIsAnIllegalLocation) {
    Open("folder f\nfolder f/g\n");
    record.Attach(operation);
    // f/g lies inside f, so the move ends with code 10, names f, and changes nothing.
    operation.MoveItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("f/g"));
    EXPECT_EQ(record.Code(), 10);
    EXPECT_EQ(record.Text(), "f");
    EXPECT_EQ(Tree(), (Strings{"/f/", "/f/g/"}));
}

TEST_F(SiteJobTest, MovingAFolderWithALinkLeavesTheLinkedFilesAlone) {
    Open("folder f\nfile f/a.txt\nfolder dst\nfolder dst/f\n");
    TempDir outside;
    WriteWholeFile(outside / "keep.txt", "mine");
    // A link inside the source leads to a folder outside the site, and the target f exists, so the
    // folders are merged.
    ASSERT_EQ(::symlink(outside.Path().c_str(), Content("f/link").c_str()), 0);
    record.Attach(operation);
    operation.MoveItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_FALSE(OnDisk("f")); // the merged source went, with its link
    EXPECT_EQ(ReadWholeFile(outside / "keep.txt"), "mine");
    // Nothing was moved into or out of the linked folder.
    EXPECT_EQ(DiskTree(outside.Path()), Strings{"keep.txt"});
}

// ---- copying ----

TEST_F(SiteJobTest, CopyingAFolderWithALinkNeitherFollowsNorCopiesIt) {
    Open("folder f\nfile f/a.txt\nfolder dst\nfolder dst/f\nfile dst/f/a.txt\n");
    TempDir outside;
    WriteWholeFile(outside / "keep.txt", "mine");
    // Both the source f and the target f hold a link to the same outside folder.
    ASSERT_EQ(::symlink(outside.Path().c_str(), Content("f/link").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), Content("dst/f/link").c_str()), 0);
    record.Attach(operation);
    operation.CopyItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
    EXPECT_EQ(record.Code(), 11);
    // The copy neither writes through the target's link nor fills the outside folder.
    EXPECT_EQ(DiskTree(outside.Path()), Strings{"keep.txt"});
    EXPECT_EQ(ReadWholeFile(outside / "keep.txt"), "mine");
}

TEST_F(SiteJobTest, CopyingIntoTheOwnFolderMakesNumberedCopies) {
    Open(R"(
        folder f
        file f/a.txt content=A
        file page.html content=P
    )");
    record.Attach(operation);
    // Copying into the folder that holds the items makes new names instead of asking.
    operation.CopyItems(transaction.get(), Files{FileAt("page.html")}, Folders{FolderAt("f")}, site->GetRoot());
    EXPECT_TRUE(record.asked.empty());
    // Three items are counted, f, page.html and then a.txt inside the copied folder, at 0, 33 and
    // 66.
    EXPECT_EQ(record.progress, (Strings{"f 0", "page.html 33", "a.txt 66"}));
    EXPECT_EQ(record.Code(), 11);
    // The number goes before the extension: "page.html" gives "page (2).html", and "f" gives "f
    // (2)".
    EXPECT_EQ(Tree(), (Strings{"/f (2)/", "/f (2)/a.txt", "/f/", "/f/a.txt", "/page (2).html", "/page.html"}));
    EXPECT_EQ(ReadWholeFile(Content("f (2)/a.txt")), "A");
    EXPECT_EQ(ReadWholeFile(Content("page (2).html")), "P");
    ExpectTreeOnDisk();
}

TEST_F(SiteJobTest, CopyingAFolderIntoItselfIsAnIllegalLocation) {
    Open("folder f\nfolder f/g\nfile f/a.txt\n");
    record.Attach(operation);
    // Copying f into its own subfolder f/g ends with code 10, names f, and leaves the tree as it
    // was.
    operation.CopyItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("f/g"));
    EXPECT_EQ(record.Code(), 10);
    EXPECT_EQ(record.Text(), "f");
    EXPECT_EQ(Tree(), (Strings{"/f/", "/f/a.txt", "/f/g/"}));
}

TEST_F(SiteJobTest, CopyingOntoSameNamedItemsFollowsTheAnswers) {
    struct Case {
        const char* name;
        std::deque<int> answers;
        Strings progress;
        int code;
        std::string a; // content of dst/f/a.txt afterwards
        bool bCopied;
    };
    // Answers go first to the clash on f, then to a.txt: 0 merges or replaces, 2 skips and 3
    // cancels; when f is skipped or cancelled only f itself is counted.
    const std::vector<Case> cases = {
        {"merge, replace", {0, 0}, {"f 0", "a.txt 33", "b.txt 66"}, 11, "new", true},
        {"merge, skip", {0, 2}, {"f 0", "a.txt 33", "b.txt 66"}, 11, "old", true},
        {"skip the folder", {2}, {"f 0"}, 11, "old", false},
        {"merge, cancel", {0, 3}, {"f 0", "a.txt 33"}, 12, "old", false},
        {"cancel at the folder", {3}, {"f 0"}, 12, "old", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        manager.SetSitesFolder(here.Path());
        SiteFixture fixture;
        fixture.Add(R"(
            folder f
            file f/a.txt content=new
            file f/b.txt
            folder dst
            folder dst/f
            file dst/f/a.txt content=old
        )");
        Open(std::move(fixture));
        record = JobRecorder();
        record.answers = c.answers;
        record.Attach(operation);
        operation.CopyItems(transaction.get(), {}, Folders{FolderAt("f")}, FolderAt("dst"));
        EXPECT_EQ(record.progress, c.progress);
        EXPECT_EQ(record.Code(), c.code);
        EXPECT_EQ(ReadWholeFile(Content("dst/f/a.txt")), c.a);
        // b.txt has no clash, so it arrives only when the merge runs past it.
        EXPECT_EQ(FileAt("dst/f/b.txt") != nullptr, c.bCopied);
        EXPECT_EQ(ReadWholeFile(Content("f/a.txt")), "new") << "the source stays";
        ExpectTreeOnDisk();
        site.reset();
    }
}

TEST_F(SiteJobTest, CopiedIndexRoles) {
    // src names its index page through indexdoc=10, the id of main.html; empty has no index, and
    // full has index.html.
    Open(R"(
        folder src indexdoc=10
        file src/main.html id=10
        file src/other.txt
        folder empty
        folder full
        file full/index.html
        file doc.doc
    )");
    record.Attach(operation);
    // The index page chosen by id carries its role into a folder without one ...
    operation.CopyItems(transaction.get(), Files{FileAt("src/main.html")}, {}, FolderAt("empty"));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(FolderAt("empty")->GetIndexFile(), FileAt("empty/main.html"));
    // ... but not into one that has an index file.
    record = JobRecorder();
    record.Attach(operation);
    // Copied into a folder that has one, the page arrives but the old index stays.
    operation.CopyItems(transaction.get(), Files{FileAt("src/main.html")}, {}, FolderAt("full"));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(FolderAt("full")->GetIndexFile(), FileAt("full/index.html"));
    EXPECT_NE(FileAt("full/main.html"), nullptr);
    // A Word document copied into a folder without an index becomes its index.
    record = JobRecorder();
    record.Attach(operation);
    // src already has main.html as its index, so copying doc.doc with other.txt into it leaves
    // main.html the index.
    operation.CopyItems(transaction.get(), Files{FileAt("doc.doc"), FileAt("src/other.txt")}, {}, FolderAt("src"));
    EXPECT_EQ(record.Code(), 11);
    EXPECT_EQ(FolderAt("src")->GetIndexFile(), FileAt("src/main.html"));
}

TEST_F(SiteJobTest, CopyingAPhotoAlbumPageIsRefused) {
    Open(R"(
        folder album type=3
        file album/page.cvscr subtype=4
        folder dst
    )");
    record.Attach(operation);
    // An album page cannot be copied; the job ends with code 5 and names the page.
    operation.CopyItems(transaction.get(), Files{FileAt("album/page.cvscr")}, {}, FolderAt("dst"));
    EXPECT_EQ(record.Code(), 5);
    EXPECT_EQ(record.Text(), "page.cvscr");
}

TEST_F(SiteJobTest, CopyingCancelledAtTheNthItem) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        TempDir here;
        manager.SetSitesFolder(here.Path());
        SiteFixture fixture;
        // Three files to copy into an empty dst, so each round starts the same.
        fixture.Add("file a.txt\nfile b.txt\nfile c.txt\nfolder dst\n");
        Open(std::move(fixture));
        record = JobRecorder();
        record.cancelAt = n;
        record.Attach(operation);
        operation.CopyItems(transaction.get(), Files{FileAt("a.txt"), FileAt("b.txt"), FileAt("c.txt")}, {},
                            FolderAt("dst"));
        EXPECT_EQ(record.Code(), 12);
        // Each round makes exactly n progress calls, the cancelling one included.
        EXPECT_EQ(static_cast<int>(record.progress.size()), n);
        // Only the files before the cancelling call are in dst: n-1 of them.
        EXPECT_EQ(static_cast<int>(FolderAt("dst")->FileCount()), n - 1);
        site.reset();
    }
}

} // namespace
} // namespace Corvane::Testing
