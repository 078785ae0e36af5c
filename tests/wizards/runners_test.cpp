// The runners on real sites and the real file system, offscreen; the analysis with the fake engine.
#include <gtest/gtest.h>

#include <QLabel>

#include <unistd.h>

#include "engine/siteanalyzer.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/language.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/engine/engine_test_util.h"
#include "wizards/operationrunners.h"

namespace Corvane::Testing {
namespace {

using Strings = std::vector<std::string>;

// Each test gets its own temporary sites folder, a manager pointed at it and a box responder. Open
// then builds one site from a text description and starts a transaction on it.
class RunnerTest : public ::testing::Test {
protected:
    // The manager must look in the temporary folder before Open loads a site by name from it.
    void SetUp() override { manager.SetSitesFolder(sites.Path()); }

    // The fixture site is written, given a template and a profile file, loaded by its name and
    // wrapped in a new transaction. A failed load ends Open through its ASSERT rather than ending
    // the calling test.
    void Open(const std::string& description) {
        SiteFixture fixture;
        fixture.Add(description);
        folder = fixture.WriteTo(sites.Path());
        WriteWholeFile(folder + "/template.tpl", "<html><?cv= content ?></html>");
        WriteWholeFile(folder + "/profile.prl", "[profile]\n");
        site = ShareNewSite(new Site(&manager));
        ASSERT_EQ(site->Load(fixture.Name()), LoadResult::Ok);
        transaction = std::make_unique<SiteTransaction>(&manager, site);
    }
    // Runs a runner within a deadline; the steps act on its dialog.
    template <typename Runner> auto Within(Runner runner, std::vector<ModalStep> steps = {}) {
        // The result starts value-initialised with the runner's return type, so a runner that
        // never completes yields false or an empty analysis result.
        decltype(runner()) result{};
        EXPECT_TRUE(DriveModal([&] { result = runner(); }, std::move(steps)));
        return result;
    }
    const File* FileAt(const std::string& path) const { return site->FindFileByPath(path); }
    const Folder* FolderAt(const std::string& path) const { return site->FindFolderByPath(path); }
    // A site-relative path becomes the matching file under the site's content folder on disk.
    std::string Content(const std::string& relative) const { return folder + "/content/" + relative; }

    TempDir sites;
    SiteManager manager;
    std::string folder;
    SitePtr site;
    std::unique_ptr<SiteTransaction> transaction;
    // The responder lives as long as the fixture, so an answer set in a test applies to every box
    // that test's runners show.
    BoxResponder boxes;
};

TEST_F(RunnerTest, CopyItemsWithAClashCopiesOnDisk) {
    Open(R"(
        file a.txt content=new
        file b.txt content=B
        folder dst
        file dst/a.txt content=old
    )");
    // Yes answers the clash on dst/a.txt, so dst gets the new content, b.txt is copied alongside,
    // and the source a.txt stays in place.
    boxes.Answer(Kestrix::MsgBoxYes);
    EXPECT_TRUE(Within([&] {
        return RunCopyItems(transaction.get(), FileObjList{FileAt("a.txt"), FileAt("b.txt")}, {}, FolderAt("dst"));
    }));
    EXPECT_EQ(boxes.Count("Lang_BoxProgressOverwrite", "a.txt"), 1);
    EXPECT_EQ(ReadWholeFile(Content("dst/a.txt")), "new");
    EXPECT_EQ(ReadWholeFile(Content("dst/b.txt")), "B");
    EXPECT_EQ(ReadWholeFile(Content("a.txt")), "new");
    // The job guard is released by the time the runner returns.
    EXPECT_FALSE(SiteJobGuard::IsRunning());
    // The caller commits what the job recorded.
    const SiteTransaction::Events events = transaction->Commit();
    EXPECT_FALSE(events.saveFailed);
    EXPECT_FALSE(events.fileEvents.empty());
}

TEST_F(RunnerTest, MoveItemsCancelledAtTheQuestionGivesFalseWithoutAMessage) {
    Open(R"(
        file a.txt content=new
        folder dst
        file dst/a.txt content=old
    )");
    // Cancel at the overwrite question returns false after that single box, leaving both files on
    // disk as they were.
    boxes.Answer(Kestrix::MsgBoxCancel);
    EXPECT_FALSE(
        Within([&] { return RunMoveItems(transaction.get(), FileObjList{FileAt("a.txt")}, {}, FolderAt("dst")); }));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(ReadWholeFile(Content("dst/a.txt")), "old");
    EXPECT_EQ(ReadWholeFile(Content("a.txt")), "new");
}

TEST_F(RunnerTest, DeleteItemsAsksNothingAndAFailureShowsItsBox) {
    Open(R"(
        file a.txt
        folder album type=3
        file album/page.cvscr subtype=4
    )");
    // Delete asks no question: the plain file is removed, but the album page fails with the album
    // export box naming it, so the run returns false.
    EXPECT_FALSE(Within([&] {
        return RunDeleteItems(transaction.get(), FileObjList{FileAt("a.txt"), FileAt("album/page.cvscr")}, {});
    }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Count("Lang_BoxOperationResultPhotoAlbumExportError", "page.cvscr"), 1);
    EXPECT_FALSE(Kestrix::PathStatus::Stat(Content("a.txt")).Exists());
}

TEST_F(RunnerTest, ImportSaveAsDeleteSiteAndCopySitesFolder) {
    Open("file a.txt content=A\n");
    TempDir disk;
    WriteWholeFile(disk / "new.txt", "N");
    EXPECT_TRUE(Within([&] { return RunImportFiles(transaction.get(), Strings{disk / "new.txt"}, site->GetRoot()); }));
    EXPECT_EQ(ReadWholeFile(Content("new.txt")), "N");
    transaction->Commit();

    // Saving as Copy renames the site and copies its content, including the file imported and
    // committed just before.
    EXPECT_TRUE(Within([&] { return RunSaveSiteAs(transaction.get(), "Copy"); }));
    EXPECT_EQ(site->GetName(), "Copy");
    EXPECT_EQ(ReadWholeFile(sites / "Copy/content/new.txt"), "N");
    // A name that is taken fails with the I/O box and keeps the name.
    EXPECT_FALSE(Within([&] { return RunSaveSiteAs(transaction.get(), "Demo"); }));
    EXPECT_EQ(boxes.Count("Lang_BoxOperationResultIOError", sites / "Demo"), 1);
    EXPECT_EQ(site->GetName(), "Copy");
    // The test's hold on the site ends before the sites folder is copied and Copy is deleted.
    site.reset();

    TempDir moved;
    EXPECT_TRUE(Within([&] { return RunCopySitesFolder(sites.Path(), moved.Path()); }));
    EXPECT_EQ(ReadWholeFile(moved / "Demo/content/a.txt"), "A");
    // The copy of the sites folder is expected to leave project.secret out.
    EXPECT_FALSE(Kestrix::PathStatus::Stat(moved / "Demo/project.secret").Exists());

    EXPECT_TRUE(Within([&] { return RunDeleteSite(manager, "Copy"); }));
    EXPECT_FALSE(Kestrix::PathStatus::Stat(sites / "Copy").Exists());
    EXPECT_TRUE(Kestrix::PathStatus::Stat(sites / "Demo").Exists());
}

TEST_F(RunnerTest, TheEntryPointTableCallsTheRunners) {
    InstallSiteJobEntries();
    const EntryPoints& entries = Entries();
    // Every runner slot is expected to be filled once the entries are installed.
    EXPECT_TRUE(entries.runDeleteItems && entries.runMoveItems && entries.runCopyItems && entries.runImportFiles &&
                entries.runSaveSiteAs && entries.runDeleteSite && entries.runCopySitesFolder && entries.runAnalyzeSite);
    Open("file a.txt\n");
    EXPECT_TRUE(Within([&] { return entries.runDeleteItems(transaction.get(), {FileAt("a.txt")}, {}); }));
    EXPECT_EQ(FileAt("a.txt"), nullptr);
    // The table is reset so later tests start with empty entry points.
    Entries() = EntryPoints();
}

// ---- the analysis ----

TEST_F(RunnerTest, AnalysisFinishesWithEveryMessage) {
    Open("file a.txt\nfile b.txt\n");
    // The fake engine replies with a warning for every file, so two files give two errors and no
    // box.
    FakeEngineRoot engine("file *\nreply Warning: odd\n");
    const AnalyzeSiteResult result = Within([&] { return RunAnalyzeSite(engine.Path(), transaction.get(), true); });
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.errors.size(), 2u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(SiteJobGuard::IsRunning());
}

TEST_F(RunnerTest, AnalysisCancelledReturnsTheMessagesFoundSoFar) {
    Open("file a.txt\nfile b.txt\nfile c.txt\n");
    FakeEngineRoot engine("file *\nreply Warning: odd\ngate g\n");
    Gate gate(engine, "g");
    const QString publishing = Kestrix::Language::GetTextAnsi("Lang_BoxProgressPublishing", "");
    // The gate holds the engine at the first file. The step waits until the status starts with the
    // publishing text and the engine has seen a file name, then clicks Cancel.
    const AnalyzeSiteResult result =
        Within([&] { return RunAnalyzeSite(engine.Path(), transaction.get(), true); }, {[&](QWidget* modal) {
                   // The first file is being rendered and waits at the gate.
                   if (!modal->findChild<QLabel*>("Status")->text().startsWith(publishing) ||
                       engine.Lines("FILE_FILENAME=").empty())
                       return false;
                   EXPECT_TRUE(ClickButton(modal, "Cancel"));
                   // The gate opens only after Cancel, so the first file still finishes with its
                   // warning and no further file name reaches the engine.
                   gate.Open();
                   return true;
               }});
    EXPECT_FALSE(result.finished);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors.front().message, "odd");
    EXPECT_EQ(engine.Lines("FILE_FILENAME=").size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
} // namespace Corvane::Testing
