// The main window's site and item commands over fixture sites, with the real site jobs under their
// progress dialog, scripted boxes and dialogs.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QDialog>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/sitecommands.h"
#include "dialogs/actionstates.h"
#include "operations/siteexporter.h"
#include "site/site.h"
#include "support/language.h"
#include "support/ui/entrypoints.h"
#include "tests/app/app_test_util.h"
#include "tests/common/gui/gui_test_tools.h"
#include "wizards/archivedialogs.h"
#include "wizards/operationrunners.h"

namespace Corvane {
namespace {

using Kestrix::Language::GetTextAnsi;
using Testing::BoxResponder;
using Testing::MainWindowFixture;
using Testing::ReadWholeFile;
using Testing::SiteFixture;
using Testing::WriteWholeFile;

// Builds the shared fixture: three root files, a news folder holding one page and an empty old
// subfolder, an empty docs folder, and photos with type=3. The tests below treat photos as a photo
// album, because the delete and settings cases expect the album keys for it. They rely on docs
// being empty and news having a subfolder.
SiteFixture ItemsSite(const std::string& name = "Items") {
    SiteFixture fixture(name);
    fixture.Add(R"(
        file index.html title="Home" content="<p>Home</p>"
        file a.html title="A" content="<p>A</p>"
        file b.txt content=B
        folder news
        file news/item.html title="Item" content="<p>Item</p>"
        folder news/old
        folder docs
        folder photos type=3
    )");
    return fixture;
}

// Each test opens its own main window through Open. The window sits in a unique_ptr so that tests
// looping over cases can reset it and open a fresh copy of the site each round.
class SiteCommandsTest : public ::testing::Test {
protected:
    // Installs the site job entry points and the main-window commands once for the whole suite, so
    // triggering an action reaches the site jobs and their progress dialog.
    static void SetUpTestSuite() {
        InstallSiteJobEntries();
        InstallMainWindowCommands();
    }
    // The drag test installs a query lambda that captures its loop case by reference. Clearing it
    // here stops a later test from calling into a dead object.
    void TearDown() override { SetControlHeldQuery(nullptr); }

    // Replaces any earlier window. An ASSERT here only returns from this helper, so after a failed
    // open the test keeps running with form still pointing at its earlier value.
    void Open(const SiteFixture& fixture) {
        window = std::make_unique<MainWindowFixture>(fixture);
        // A whole site, as the site copy expects it.
        WriteWholeFile(window->siteFolder + "/profile.prl", "[profile]\n");
        ASSERT_TRUE(window->form->OpenSite(fixture.Name(), true));
        form = window->form.get();
    }
    // Dereferences the janitor's site without a check, so this is only valid while a site is open.
    const Site& TheSite() const { return *window->janitor->GetSite(); }
    std::string Content(const std::string& relative) const { return window->siteFolder + "/content/" + relative; }
    bool OnDisk(const std::string& relative) const { return std::filesystem::exists(Content(relative)); }

    void SelectFolder(const std::string& path) {
        // An empty path stands for the root folder.
        const Folder* folder = path.empty() ? TheSite().GetRoot() : TheSite().FindFolderByPath(path);
        ASSERT_NE(folder, nullptr) << path;
        QTreeWidgetItem* node = form->ProjectView()->FindFolderNode(folder->GetId());
        ASSERT_NE(node, nullptr) << path;
        // Order matters: the tree's current node is set first, then the pane is marked active,
        // then the actions are recomputed for that pane.
        form->ProjectView()->setCurrentItem(node);
        form->SetActivePane(TMainForm::Pane::Tree);
        form->UpdateSelectionActions(TMainForm::Pane::Tree);
    }
    // Selects rows of the list (paths relative to the root; the list shows the tree's folder).
    void SelectRows(const std::vector<std::string>& paths) {
        // Starts from no selection, so the chosen rows are exactly the given paths.
        form->FileList()->clearSelection();
        for (const std::string& path : paths) {
            QTreeWidgetItem* row = nullptr;
            // A path is looked up as a file first and then as a folder; a path matching neither
            // fails the assertion below.
            if (const File* file = TheSite().FindFileByPath(path))
                row = form->FileList()->FindFileItem(file->GetId());
            else if (const Folder* folder = TheSite().FindFolderByPath(path))
                row = form->FileList()->FindFolderItem(folder->GetId());
            ASSERT_NE(row, nullptr) << path;
            row->setSelected(true);
        }
        form->SetActivePane(TMainForm::Pane::List);
        form->UpdateSelectionActions(TMainForm::Pane::List);
    }
    // Triggers the action; its job's progress dialog must end within the deadline.
    void Run(const char* action, std::vector<Testing::ModalStep> steps = {}) {
        // Triggering a disabled QAction does nothing, so the action is checked first. A disabled
        // command then fails here by name instead of as a missing effect later.
        ASSERT_TRUE(form->Action(action)->isEnabled()) << action;
        // DriveModal triggers the action and answers the modals in the order of the steps, then
        // reports whether the modal run ended in time.
        EXPECT_TRUE(Testing::DriveModal([&] { form->Action(action)->trigger(); }, std::move(steps))) << action;
    }

    // Fixture-wide responder; its Boxes() and Unexpected() let a test check which boxes a command
    // raised.
    BoxResponder boxes;
    std::unique_ptr<MainWindowFixture> window;
    TMainForm* form = nullptr;
};

TEST_F(SiteCommandsTest, CutThenPasteMovesOnDiskAndEmptiesTheBuffer) {
    Open(ItemsSite());
    SelectFolder("");
    SelectRows({"a.html", "news"});
    // Cut only marks the buffer; nothing moves until the paste into docs below.
    Run("EditCutAction");
    EXPECT_TRUE(form->Buffer().cut);
    EXPECT_TRUE(form->Action("EditPasteAction")->isEnabled());
    SelectFolder("docs");
    Run("EditPasteAction");
    EXPECT_TRUE(OnDisk("docs/a.html"));
    // The whole news folder moves, including the page inside it.
    EXPECT_TRUE(OnDisk("docs/news/item.html"));
    EXPECT_FALSE(OnDisk("a.html"));
    EXPECT_FALSE(OnDisk("news"));
    EXPECT_NE(TheSite().FindFileByPath("docs/news/item.html"), nullptr);
    // Once a cut has been pasted the buffer empties and loses its cut mark, which turns paste off.
    EXPECT_TRUE(form->Buffer().Empty());
    EXPECT_FALSE(form->Buffer().cut);
    EXPECT_FALSE(form->Action("EditPasteAction")->isEnabled());
    EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST_F(SiteCommandsTest, CopyStaysInTheBufferAndPastingTwiceNumbersTheCopies) {
    Open(ItemsSite());
    SelectFolder("");
    SelectRows({"b.txt"});
    Run("EditCopyAction");
    // Each paste into the folder that already holds b.txt picks the next free number: the first
    // gives "b (2).txt", the second "b (3).txt".
    Run("EditPasteAction");
    Run("EditPasteAction");
    EXPECT_EQ(ReadWholeFile(Content("b.txt")), "B");
    EXPECT_EQ(ReadWholeFile(Content("b (2).txt")), "B");
    EXPECT_EQ(ReadWholeFile(Content("b (3).txt")), "B");
    // A copy stays in the buffer after pasting, so paste remains enabled.
    EXPECT_FALSE(form->Buffer().Empty());
    EXPECT_TRUE(form->Action("EditPasteAction")->isEnabled());
}

TEST_F(SiteCommandsTest, CutOfTheRootInTheTreeKeepsTheBuffer) {
    Open(ItemsSite());
    SelectFolder("");
    SelectRows({"b.txt"});
    Run("EditCopyAction");
    SelectFolder("");
    // The earlier copy of b.txt is in the buffer; this call on the tree's root leaves it as it
    // was: one file id, not marked as cut.
    CopyToBuffer(*form, false);
    EXPECT_FALSE(form->Buffer().cut);
    EXPECT_EQ(form->Buffer().fileIds.size(), 1u);
}

TEST_F(SiteCommandsTest, DraggingMovesAndWithControlCopies) {
    struct Case {
        bool control;
        bool originStays;
    };
    // Without control the drag moves b.txt into docs and the origin goes; with control it copies
    // and the origin stays.
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.control);
        Open(ItemsSite());
        SetControlHeldQuery([&c] { return c.control; });
        SelectFolder("");
        SelectRows({"b.txt"});
        const int target = TheSite().FindFolderByPath("docs")->GetId();
        // The drag handler is called directly with the id of docs; DriveModal lets the job's
        // progress dialog finish.
        EXPECT_TRUE(Testing::DriveModal([&] { Entries().moveDraggedItems(form, target); }, {}));
        EXPECT_TRUE(OnDisk("docs/b.txt"));
        EXPECT_EQ(OnDisk("b.txt"), c.originStays);
        // Closes the window before the next case reopens a fresh site.
        window.reset();
    }
}

TEST_F(SiteCommandsTest, DeleteAsksByTheShapeOfTheSelection) {
    struct Case {
        std::vector<std::string> rows;
        std::string key;
        std::string argument;
    };
    // The key depends on the selection: one file names that file; any two rows use the
    // multiple-removal key with no argument; a single album or a single folder gets its own key
    // naming it.
    const Case cases[] = {
        {{"a.html"}, "Lang_BoxConfirmOneFileRemoval", "a.html"},
        {{"a.html", "b.txt"}, "Lang_BoxConfirmMultipleRemoval", ""},
        {{"news", "b.txt"}, "Lang_BoxConfirmMultipleRemoval", ""},
        {{"news", "docs"}, "Lang_BoxConfirmMultipleRemoval", ""},
        {{"photos"}, "Lang_BoxConfirmPhotoAlbumRemoval", "photos"},
        {{"news"}, "Lang_BoxConfirmFolderRemoval", "news"},
    };
    for (const Case& c : cases) {
        // Each shape is answered No and then Yes; No must leave every row on disk and Yes must
        // remove every row.
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(c.key + " " + c.rows.front() + (yes ? " yes" : " no"));
            Open(ItemsSite());
            // Local responder that answers the single confirmation box of this round.
            BoxResponder answers;
            answers.Answer(yes ? Kestrix::MsgBoxYes : Kestrix::MsgBoxNo);
            SelectFolder("");
            SelectRows(c.rows);
            Run("EditDeleteAction");
            EXPECT_EQ(answers.Count(c.key, c.argument), 1);
            // Exactly one box is shown, so no second confirmation follows the first.
            EXPECT_EQ(answers.Boxes().size(), 1u);
            for (const std::string& row : c.rows)
                EXPECT_EQ(OnDisk(row), !yes) << row;
            window.reset();
        }
    }
}

TEST_F(SiteCommandsTest, DeletingTheRootDeletesTheSiteAfterConfirmation) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        Open(ItemsSite());
        BoxResponder answers;
        answers.Answer(yes ? Kestrix::MsgBoxYes : Kestrix::MsgBoxNo);
        SelectFolder("");
        Run("EditDeleteAction");
        EXPECT_EQ(answers.Count("Lang_BoxConfirmProjectRemoval", "Items"), 1);
        // Yes removes the site folder, closes the site and drops its name from the recent files;
        // No leaves all three as they were.
        EXPECT_EQ(std::filesystem::exists(window->siteFolder), !yes);
        EXPECT_EQ(window->janitor->IsSiteOpen(), !yes);
        const std::vector<std::string> recent = GlobalPreferences().Get().RecentFiles;
        EXPECT_EQ(std::find(recent.begin(), recent.end(), "Items") != recent.end(), !yes);
        window.reset();
    }
}

// The enabling and captions of the selection commands, one row per selection shape and pane.
TEST_F(SiteCommandsTest, SelectionCommandsFollowTheSelection) {
    enum Where { Tree, List };
    struct Case {
        const char* name;
        Where where;
        std::string treeFolder;
        std::vector<std::string> rows;
        // When set, the id of b.txt is put in the buffer, which is what lets paste enable.
        bool buffered;
        // cut, copy, paste, rename, delete, settings, open
        std::vector<bool> enabled;
        const char* settingsKey;
        const char* openKey;
    };
    const Case cases[] = {
        {"root in the tree",
         Tree,
         "",
         {},
         false,
         {1, 1, 0, 1, 1, 1, 0},
         "Lang_MainFileSiteSettings",
         "Lang_MainProjectCloseFolder"},
        {"folder with subfolders in the tree",
         Tree,
         "news",
         {},
         false,
         {1, 1, 0, 1, 1, 1, 1},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectExpandFolder"},
        {"expanded empty folder in the tree",
         Tree,
         "docs",
         {},
         true,
         {1, 1, 1, 1, 1, 1, 0},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectCloseFolder"},
        {"photo album in the tree",
         Tree,
         "photos",
         {},
         false,
         {1, 1, 0, 1, 1, 1, 0},
         "Lang_MainProjectPhotoSettings",
         "Lang_MainProjectExpandFolder"},
        {"one file in the list",
         List,
         "",
         {"a.html"},
         false,
         {1, 1, 0, 1, 1, 1, 1},
         "Lang_MainProjectFileSettings",
         "Lang_MainProjectOpenFile"},
        {"two files in the list",
         List,
         "",
         {"a.html", "b.txt"},
         true,
         {1, 1, 1, 0, 1, 0, 0},
         "Lang_MainProjectFileSettings",
         "Lang_MainProjectOpenFile"},
        {"one folder in the list",
         List,
         "",
         {"docs"},
         false,
         {1, 1, 0, 1, 1, 1, 1},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectOpenFolder"},
        {"folder and file in the list",
         List,
         "",
         {"docs", "b.txt"},
         false,
         {1, 1, 0, 0, 1, 0, 1},
         "Lang_MainProjectFolderSettings",
         "Lang_MainProjectOpenFolder"},
        {"nothing in the list",
         List,
         "",
         {},
         false,
         {0, 0, 0, 0, 0, 0, 0},
         "Lang_MainProjectFileSettings",
         "Lang_MainProjectOpenFile"},
    };
    const char* const actions[] = {"EditCutAction",    "EditCopyAction",        "EditPasteAction",  "EditRenameAction",
                                   "EditDeleteAction", "ProjectSettingsAction", "ProjectOpenAction"};
    Open(ItemsSite());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one window, so each starts with an empty buffer.
        form->Buffer().Clear();
        if (c.buffered)
            form->Buffer().fileIds.push_back(TheSite().FindFileByPath("b.txt")->GetId());
        // Every case first selects its tree folder; list cases then pick rows, and that also
        // switches the active pane to the list.
        SelectFolder(c.treeFolder);
        // The tree's folders start collapsed but for the root; an expanded one offers to collapse.
        if (QTreeWidgetItem* node = form->ProjectView()->currentItem())
            node->setExpanded(c.treeFolder.empty() || c.openKey == std::string("Lang_MainProjectCloseFolder"));
        // Recomputed because the captions depend on the node's expansion, which changed after
        // SelectFolder.
        form->UpdateSelectionActions(TMainForm::Pane::Tree);
        if (c.where == List)
            SelectRows(c.rows);
        for (std::size_t i = 0; i < std::size(actions); ++i)
            EXPECT_EQ(form->Action(actions[i])->isEnabled(), c.enabled[i]) << actions[i];
        EXPECT_EQ(form->Action("ProjectSettingsAction")->text(), GetTextAnsi(c.settingsKey));
        EXPECT_EQ(form->Action("ProjectOpenAction")->text(), GetTextAnsi(c.openKey));
        // The shared rules give the same answer from the window's facts.
        const TMainForm::Pane pane = c.where == Tree ? TMainForm::Pane::Tree : TMainForm::Pane::List;
        FileObjList files;
        FolderObjList folders;
        form->GetSelection(files, folders, pane, true);
        const QTreeWidgetItem* node = form->ProjectView()->currentItem();
        // The facts are rebuilt by hand from the window, so that SelectionActionStates can be
        // checked against what the window shows for the same selection.
        ActionFacts facts;
        facts.siteOpen = true;
        facts.pane = c.where == Tree ? ActivePane::FolderTree : ActivePane::FileList;
        facts.files = static_cast<int>(files.size());
        facts.folders = static_cast<int>(folders.size());
        facts.rootInTree = c.where == Tree && c.treeFolder.empty();
        facts.firstFolderAlbum = !folders.empty() && folders.front()->GetType() == FolderType::PhotoAlbum;
        // Counts as indexed when the first folder has an index file at all.
        facts.firstFolderIndexed = !folders.empty() && folders.front()->GetIndexFile();
        facts.buffered = c.buffered;
        facts.listSelectedRows = static_cast<int>(form->FileList()->selectedItems().size());
        // The current node may be null, so both tree facts fall back to false.
        facts.treeNodeExpanded = node && node->isExpanded();
        facts.treeNodeHasChildren = node && node->childCount() > 0;
        const ActionStates states = SelectionActionStates(facts);
        for (std::size_t i = 0; i < std::size(actions); ++i)
            EXPECT_EQ(states.Enabled(actions[i]), c.enabled[i]) << actions[i];
        EXPECT_EQ(states.settingsCaption, c.settingsKey);
        EXPECT_EQ(states.openCaption, c.openKey);
    }
    // Without a site every selection command is off.
    ASSERT_TRUE(form->CloseSite());
    for (const char* action : actions)
        EXPECT_FALSE(form->Action(action)->isEnabled()) << action;
}

// Counts each SiteChanged notification the janitor sends as one commit.
class CommitCounter final : public JanitorCallbackInterface {
public:
    void SiteChanged(const Site*, const SiteTransaction::Events&) override { ++commits; }
    int commits = 0;
};

// Design change and design settings commit whatever their dialogs answer; publishing only when its
// wizard finished.
TEST_F(SiteCommandsTest, DesignAndPublishCommitAsTheirOutcomeAsks) {
    struct Case {
        const char* action;
        bool answer;
        int commits;
    };
    // Design change and design settings commit once whatever they return; publish commits only
    // when its wizard returns true.
    const Case cases[] = {
        {"ProjectSiteDesignAction", false, 1},     {"ProjectSiteDesignAction", true, 1},
        {"ProjectDesignSettingsAction", false, 1}, {"ProjectPublishAction", false, 0},
        {"ProjectPublishAction", true, 1},
    };
    Open(ItemsSite());
    // The entry points are replaced per case and restored after the loop, so later tests see the
    // installed ones.
    EntryPoints saved = Entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + (c.answer ? " true" : " false"));
        int calls = 0;
        // Returns true only when given a transaction and the case answers true.
        Entries().runChangeDesignWizard = [&](const std::string&, SiteTransaction* tx) {
            ++calls;
            return tx && c.answer;
        };
        // Counts a call only when a transaction was passed, so a missing transaction shows as zero
        // calls.
        Entries().editDesignSettings = [&](SiteTransaction* tx) { calls += tx ? 1 : 0; };
        Entries().RunPublishWizard = [&](SiteTransaction* tx) {
            ++calls;
            return tx && c.answer;
        };
        CommitCounter counter;
        // Registered only around the trigger, so each case counts its own commits and the counter
        // is gone before it goes out of scope.
        window->janitor->AddListener(&counter);
        // Forced on because these actions are triggered directly here, and triggering a disabled
        // QAction does nothing.
        form->Action(c.action)->setEnabled(true);
        form->Action(c.action)->trigger();
        window->janitor->RemoveListener(&counter);
        // Each action must reach its own entry point exactly once.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(counter.commits, c.commits);
    }
    Entries() = saved;
}

// Types a name into the save-as prompt and confirms it.
Testing::ModalStep TypeName(const QString& name) {
    // If the modal is not a QDialog with a line edit, the step answers nothing and returns false.
    return [name](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        auto* edit = modal ? modal->findChild<QLineEdit*>() : nullptr;
        if (!dialog || !edit)
            return false;
        edit->setText(name);
        dialog->accept();
        return true;
    };
}

TEST_F(SiteCommandsTest, SaveAsAsksAgainForTakenAndInvalidNamesThenReopensTheCopy) {
    Open(ItemsSite());
    // The site's own name counts as taken, then an invalid name, then a good one.
    Run("FileSaveAsAction", {TypeName("Items"), TypeName("bad/name"), TypeName("Copy")});
    EXPECT_EQ(TheSite().GetName(), "Copy");
    EXPECT_TRUE(std::filesystem::exists(window->sites.Path() + "/Copy/content/a.html"));
    // The copy is written beside the original, and the original folder stays in place.
    EXPECT_TRUE(std::filesystem::exists(window->siteFolder + "/content/a.html"));
    EXPECT_EQ(GlobalPreferences().Get().RecentFiles.front(), "Copy");
    EXPECT_EQ(form->windowTitle(), "Copy - Corvane");
    // The old site's lock is free again: another holder can take it.
    SitePtr old = ShareNewSite(new Site(&window->manager));
    ASSERT_EQ(old->Load("Items"), LoadResult::Ok);
    EXPECT_EQ(old->Lock(), LockResult::Ok);
}

class RefusingListener final : public JanitorCallbackInterface {
public:
    // Refuses every close request the janitor makes.
    bool CloseSiteRequest() override { return false; }
};

TEST_F(SiteCommandsTest, SaveAsWithARefusedCloseKeepsTheOldSiteUnderItsOldName) {
    Open(ItemsSite());
    RefusingListener refuse;
    window->janitor->AddListener(&refuse);
    Run("FileSaveAsAction", {TypeName("Copy")});
    window->janitor->RemoveListener(&refuse);
    // The refused close raises no box.
    EXPECT_EQ(boxes.Boxes().size(), 0u);
    // The copy is still written even though the switch to it was refused.
    EXPECT_TRUE(std::filesystem::exists(window->sites.Path() + "/Copy/content/a.html"));
    ASSERT_TRUE(window->janitor->IsSiteOpen());
    EXPECT_EQ(TheSite().GetName(), "Items");
    EXPECT_EQ(window->janitor->GetSiteFolder(), window->siteFolder);
}

void DropFiles(QWidget* target, const std::vector<std::string>& paths) {
    // The mime data lives on the stack; the event is handled synchronously below, so the data
    // outlives its use.
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    mime.setUrls(urls);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window, as the platform's drag manager hands a drop over.
    static_cast<QObject*>(target)->event(&drop);
}

// The drop lands in the folder selected in the tree (docs) and copies the file, leaving the source
// on disk.
TEST_F(SiteCommandsTest, ADroppedDiskFileIsImportedIntoTheCurrentFolder) {
    Open(ItemsSite());
    Testing::TempDir outside;
    const std::string picture = outside.Path() + "/dropped.txt";
    WriteWholeFile(picture, "from the desktop");
    SelectFolder("docs");
    EXPECT_TRUE(Testing::DriveModal([&] { DropFiles(form, {picture}); }, {}));
    EXPECT_EQ(ReadWholeFile(Content("docs/dropped.txt")), "from the desktop");
    EXPECT_NE(TheSite().FindFileByPath("docs/dropped.txt"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(picture));
}

TEST_F(SiteCommandsTest, FileFromDiskImportsEveryChosenFileWithTheFolderFilter) {
    Open(ItemsSite());
    Testing::TempDir outside;
    const std::string first = outside.Path() + "/first.txt", second = outside.Path() + "/second.txt";
    WriteWholeFile(first, "one");
    WriteWholeFile(second, "two");
    struct Case {
        const char* folder;
        std::optional<QStringList> chosen;
        const char* filterKey;
        std::vector<std::string> imported; // relative to the folder
    };
    // The docs case imports two files under the general filter, and the photo album asks with the
    // photo filter. In the news case the dialog returns no list, so nothing is imported.
    const Case cases[] = {
        {"docs",
         QStringList{QString::fromStdString(first), QString::fromStdString(second)},
         "Lang_MainImportFileDlgFilter",
         {"first.txt", "second.txt"}},
        {"photos", QStringList{QString::fromStdString(first)}, "Lang_MainImportFileDlgFilterPhoto", {"first.txt"}},
        {"news", std::nullopt, "Lang_MainImportFileDlgFilter", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A fresh scripted dialog set for each case, so exactly one question is recorded per run.
        Testing::ScriptedDialogs dialogs;
        dialogs.AnswerFiles(c.chosen);
        SelectFolder(c.folder);
        // The site-wide file count taken before the run must grow by exactly the number of
        // imported names.
        const std::size_t filesBefore = TheSite().GetRoot()->GetFilesRecursive().size();
        Run("ProjectDiskFileAction");
        ASSERT_EQ(dialogs.Questions().size(), 1U);
        EXPECT_EQ(dialogs.Questions()[0].kind, Testing::ScriptedDialogs::OpenFiles);
        EXPECT_EQ(dialogs.Questions()[0].filter, GetTextAnsi(c.filterKey));
        for (const std::string& name : c.imported) {
            const std::string path = std::string(c.folder) + "/" + name;
            EXPECT_NE(TheSite().FindFileByPath(path), nullptr) << path;
            EXPECT_TRUE(OnDisk(path)) << path;
        }
        EXPECT_EQ(TheSite().GetRoot()->GetFilesRecursive().size(), filesBefore + c.imported.size());
    }
    // Importing copies files, so the chosen sources stay where they were.
    EXPECT_TRUE(std::filesystem::exists(first));
}

TEST_F(SiteCommandsTest, ADroppedArchiveWithNoSiteOpenIsImportedAndOpened) {
    Open(ItemsSite());
    ASSERT_TRUE(form->CloseSite());
    std::vector<std::string> archives;
    // The import hook is replaced and then restored right after the drop, before any assertion can
    // return early.
    auto saved = Entries().importSiteArchive;
    Entries().importSiteArchive = [&archives](SiteManager&, const std::string& path) {
        archives.push_back(path);
        return ImportedSite{true, "Items"};
    };
    DropFiles(form, {"/tmp/first.cvf", "/tmp/second.cvf"});
    Entries().importSiteArchive = saved;
    // With no site open only the first archive of a multi-file drop is imported, and the name the
    // hook returns is then opened.
    EXPECT_EQ(archives, std::vector<std::string>{"/tmp/first.cvf"});
    ASSERT_TRUE(window->janitor->IsSiteOpen());
    EXPECT_EQ(TheSite().GetName(), "Items");
}

// The same drop through the real archive import: the exported site comes back under the archive's name.
TEST_F(SiteCommandsTest, ADroppedSiteArchiveIsImportedIntoTheSitesFolderAndOpened) {
    Open(ItemsSite());
    Testing::TempDir outside;
    const std::string archive = outside.Path() + "/Club.cvf";
    // Exports the open site to an archive outside the sites folder, then closes the site so that
    // the drop takes the no-site path.
    SiteExporter exporter(archive);
    ASSERT_TRUE(exporter.Export(&TheSite()));
    ASSERT_TRUE(form->CloseSite());
    auto saved = Entries().importSiteArchive;
    // Installs the wizard entries so the drop goes through the real archive import; the saved hook
    // is put back afterwards.
    InstallWizardEntries();
    EXPECT_TRUE(Testing::DriveModal([&] { DropFiles(form, {archive}); }, {}));
    Entries().importSiteArchive = saved;
    ASSERT_TRUE(window->janitor->IsSiteOpen());
    // The imported site takes the archive's file name, Club, not the exported site's name.
    EXPECT_EQ(TheSite().GetName(), "Club");
    EXPECT_EQ(ReadWholeFile(window->janitor->GetSite()->GetDirectory() + "/content/news/item.html"), "<p>Item</p>");
    // The empty folder news/old survives the round trip as well as the page contents.
    EXPECT_NE(TheSite().FindFolderByPath("news/old"), nullptr);
    EXPECT_EQ(boxes.Unexpected(), 0);
}

} // namespace
} // namespace Corvane
