// The main window over a fixture site with the real Janitor and engine and a fake preview browser.
#include <gtest/gtest.h>

#include <QToolButton>

#include <utime.h>

#include <set>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include "app/errorbox.h"
#include "app/filelist.h"
#include "app/foldertree.h"
#include "engine/fileurl.h"
#include "engine/siteoperation.h"
#include "site/site.h"
#include "support/helpers.h"
#include "support/language.h"
#include "support/ui/entrypoints.h"
#include "tests/app/app_test_util.h"
#include "tests/common/gui/gui_test_tools.h"

namespace Corvane {
namespace {

using Kestrix::Language::GetTextAnsi;

using Testing::BoxRecorder;
using Testing::MainWindowFixture;
using Testing::SiteFixture;
using Testing::WaitFor;

// Root file names and titles sort differently: by title the order is Beta (b-page.html), Home
// (index.html), Zulu (Alpha.html). news holds a page and the empty subfolder archive, which the
// move and delete steps below use. As the tests below show, tools (type 2) gets a tree node only
// in expert mode, and photos (type 3) shows the photo-album settings caption.
SiteFixture DemoSite() {
    SiteFixture fixture("Demo");
    fixture.Add(R"(
        file index.html title="Home" content="<title>Home</title><p>Welcome home</p><a href='news/'>News</a>"
        file b-page.html title="Beta" content="<title>Beta</title><p>B</p>"
        file Alpha.html title="Zulu" content="<title>Alpha</title><p>A</p>"
        file style.css content="body { color: black; }"
        folder news title="News"
        file news/item.html title="Item" content="<title>Item</title><p>News item</p>"
        folder news/archive
        folder about title="About us"
        folder tools type=2
        folder photos type=3
    )");
    return fixture;
}

// Direct children only, in display order, each by its column-0 text.
std::vector<std::string> Children(const QTreeWidgetItem* node) {
    std::vector<std::string> out;
    for (int i = 0; i < node->childCount(); ++i)
        out.push_back(node->child(i)->text(0).toStdString());
    return out;
}

// The file list is flat, so its top-level items are all of its rows; column 0 holds the name.
std::vector<std::string> Rows(const TFileList* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->text(0).toStdString());
    return out;
}

class MainFormTest : public ::testing::Test {
protected:
    // The ASSERT only ends this helper, and form is set after it, so form stays null when the open
    // failed. A new fixture is built before the earlier one in window is destroyed.
    void Open(const SiteFixture& fixture, const Preferences& prefs = Testing::QuietPreferences()) {
        window = std::make_unique<MainWindowFixture>(fixture, prefs);
        ASSERT_TRUE(window->form->OpenSite(fixture.Name(), true));
        form = window->form.get();
    }
    TFolderTree* Tree() const { return form->ProjectView(); }
    TFileList* List() const { return form->FileList(); }
    // The list follows the tree's current item, as the Rows checks after each SelectFolder show.
    void SelectFolder(int id) {
        QTreeWidgetItem* node = Tree()->FindFolderNode(id);
        ASSERT_NE(node, nullptr);
        Tree()->setCurrentItem(node);
    }
    // Commits the change made by body through a transaction, as a command does.
    void Change(const std::function<void(SiteTransaction&, Site&)>& body) {
        // The body works on the transaction's own site; CommitAndApply then brings the tree and
        // list up to date, which is what the tests check afterwards.
        SiteTransactionPtr tx = window->janitor->BeginTransaction();
        body(*tx, *tx->GetSite());
        form->CommitAndApply(*tx);
    }

    std::unique_ptr<MainWindowFixture> window;
    TMainForm* form = nullptr;
};

TEST_F(MainFormTest, OpenSiteShowsTreeListTitleAndRecentEntry) {
    Open(DemoSite());
    // The title is the site's name followed by " - Corvane"; CloseSiteEmptiesWindowAndBuffer shows
    // the title with no site open.
    EXPECT_EQ(form->windowTitle(), "Demo - Corvane");
    ASSERT_EQ(Tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* top = Tree()->topLevelItem(0);
    EXPECT_EQ(top->text(0), "Demo");
    EXPECT_TRUE(top->isExpanded());
    EXPECT_TRUE(top->isSelected());
    // Development folders have no node while expert mode is off; the rest in word order.
    EXPECT_EQ(Children(top), (std::vector<std::string>{"about", "news", "photos"}));
    EXPECT_FALSE(top->icon(0).isNull());
    // Folder rows first, then files by name with ASCII case folded.
    EXPECT_EQ(Rows(List()), (std::vector<std::string>{"about", "news", "photos", "Alpha.html", "b-page.html",
                                                      "index.html", "style.css"}));
    // The root's index page is selected, shown and marked.
    QTreeWidgetItem* index = List()->FindFileItem(window->janitor->GetSite()->GetRoot()->GetIndexFile()->GetId());
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->isSelected());
    EXPECT_EQ(index->text(TFileList::TitleColumn), "Home");
    EXPECT_EQ(index->text(TFileList::SizeColumn).toStdString().substr(index->text(3).size() - 3), " KB");
    // QuietPreferences emptied the recent list, so after the open it holds exactly this site, and
    // the recent menu has one entry.
    EXPECT_EQ(GlobalPreferences().Get().RecentFiles, std::vector<std::string>{"Demo"});
    EXPECT_EQ(form->RecentMenu()->actions().size(), 1);
    EXPECT_TRUE(form->Action("FileCloseAction")->isEnabled());
    EXPECT_TRUE(form->SiteShown());
}

// Menus, entries and buttons show texts, never a missing key's "!!" marker, in their captions and hints.
TEST_F(MainFormTest, EveryMenuEntryAndButtonHasItsTextAndHint) {
    Open(DemoSite());
    // MissingTexts walks the whole window; an empty result means no caption or hint kept the
    // marker.
    EXPECT_EQ(Testing::MissingTexts(form), std::vector<std::string>());
}

TEST_F(MainFormTest, ExpertModeShowsDevelopmentFolders) {
    Preferences prefs = Testing::QuietPreferences();
    prefs.ExpertMode = true;
    Open(DemoSite(), prefs);
    // Same site as the first test with only the preference changed: tools now gets a node and
    // sorts after photos.
    EXPECT_EQ(Children(Tree()->topLevelItem(0)), (std::vector<std::string>{"about", "news", "photos", "tools"}));
}

TEST_F(MainFormTest, FileListSortsByEveryColumnWithFoldersFirst) {
    SiteFixture fixture("Sorting");
    fixture.Add(R"(
        folder zfolder
        folder afolder
        file big.txt title="b"
        file Small.txt title="c"
        file mid.txt title="a"
    )");
    Open(fixture);
    // Sizes and times that a 32-bit difference would get wrong.
    const std::string content = Kestrix::MergePath(window->siteFolder, "content");
    ::truncate(Kestrix::MergePath(content, "big.txt").c_str(), 5ll * 1024 * 1024 * 1024);
    ::truncate(Kestrix::MergePath(content, "mid.txt").c_str(), 3000);
    ::truncate(Kestrix::MergePath(content, "Small.txt").c_str(), 10);
    // Times are seconds since the epoch. 3000000000 is above 2147483647, so as a signed 32-bit
    // value it would become -1294967296 and mid.txt would sort as the oldest instead of the
    // newest. big.txt's 5 GiB, 5368709120 bytes, is beyond 32 bits as well.
    const std::pair<const char*, time_t> times[] = {{"big.txt", 100}, {"mid.txt", 3000000000}, {"Small.txt", 2000000}};
    for (const auto& [name, when] : times) {
        struct utimbuf stamp {
            when, when
        };
        ::utime(Kestrix::MergePath(content, name).c_str(), &stamp);
    }
    // The list is filled again after the files were changed on disk, so the rows show the new
    // sizes and times.
    form->FillFileList();

    const std::vector<std::string> byName{"afolder", "zfolder", "big.txt", "mid.txt", "Small.txt"};
    EXPECT_EQ(Rows(List()), byName) << "a new window sorts by name, A to Z";
    EXPECT_EQ(List()->header()->sortIndicatorOrder(), Qt::AscendingOrder);

    // Folders come first whatever the column; they have no status, size or time of their own.
    struct Step {
        int column;
        std::vector<std::string> files;
    } steps[] = {
        {TFileList::ModifiedColumn, {"mid.txt", "Small.txt", "big.txt"}}, // newest first
        {TFileList::ModifiedColumn, {"big.txt", "Small.txt", "mid.txt"}},
        {TFileList::SizeColumn, {"big.txt", "mid.txt", "Small.txt"}}, // biggest first
        {TFileList::SizeColumn, {"Small.txt", "mid.txt", "big.txt"}},
        {TFileList::TitleColumn, {"Small.txt", "big.txt", "mid.txt"}},
        {TFileList::NameColumn, {"Small.txt", "mid.txt", "big.txt"}}, // Z to A first
        {TFileList::NameColumn, {"big.txt", "mid.txt", "Small.txt"}},
    };
    // A first click on a column other than the current sort column sorts descending (newest,
    // biggest, titles c-b-a, names Z to A); a second click on the same column reverses it. The
    // first two rows are checked only as a set, so the order of the folders among themselves is
    // not tested here.
    for (const Step& step : steps) {
        List()->ColumnClicked(step.column);
        const std::vector<std::string> rows = Rows(List());
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(std::set<std::string>(rows.begin(), rows.begin() + 2), (std::set<std::string>{"afolder", "zfolder"}))
            << "column " << step.column;
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.end()), step.files) << "column " << step.column;
    }
    // A third click on Name sorts descending again, and here the folders follow the name order
    // too, zfolder before afolder. The size text of big.txt is then checked against FormatSizeKB
    // of the full 5 GiB.
    List()->ColumnClicked(TFileList::NameColumn);
    EXPECT_EQ(Rows(List()), (std::vector<std::string>{"zfolder", "afolder", "Small.txt", "mid.txt", "big.txt"}));
    // Folders keep equal rank in columns they have no value for; the direction of files flips.
    EXPECT_EQ(List()
                  ->FindFileItem(window->janitor->GetSite()->GetRoot()->FindFileByName("big.txt")->GetId())
                  ->text(TFileList::SizeColumn),
              QString::fromStdString(FormatSizeKB(5ull * 1024 * 1024 * 1024)));
}

TEST_F(MainFormTest, CommittedChangesUpdateTreeAndList) {
    Open(DemoSite());
    const Site& site = *window->janitor->GetSite();
    const int newsId = site.GetRoot()->FindSubfolderByName("news")->GetId();
    const int aboutId = site.GetRoot()->FindSubfolderByName("about")->GetId();

    // Rename a file of the listed folder.
    Change([](SiteTransaction& tx, Site& s) {
        ASSERT_EQ(tx.RenameFile(s.GetRoot()->FindFileByName("b-page.html"), "c-page.html"), SiteResult::Ok);
    });
    // Renaming re-sorts the list: c-page.html takes b-page.html's place between Alpha.html and
    // index.html.
    EXPECT_EQ(Rows(List()), (std::vector<std::string>{"about", "news", "photos", "Alpha.html", "c-page.html",
                                                      "index.html", "style.css"}));
    // Create a file and a folder there.
    Change([](SiteTransaction& tx, Site& s) {
        ASSERT_EQ(tx.CreateFile(s.GetRoot(), "0-first.txt", FileSettings(FileType::Text), nullptr).code,
                  SiteResult::Ok);
        ASSERT_EQ(tx.CreateFolder(s.GetRoot(), "Beta", FolderSettings(FolderType::Normal)).code, SiteResult::Ok);
    });
    // Beta lands between about and news even though "B" comes before "a" in ASCII, so the tree and
    // the list compare names with case folded. 0-first.txt sorts before every name that starts
    // with a letter.
    EXPECT_EQ(Children(Tree()->topLevelItem(0)), (std::vector<std::string>{"about", "Beta", "news", "photos"}));
    EXPECT_EQ(Rows(List()), (std::vector<std::string>{"about", "Beta", "news", "photos", "0-first.txt", "Alpha.html",
                                                      "c-page.html", "index.html", "style.css"}));
    // A new folder inside another folder gets its node, and the parent opens.
    Change([](SiteTransaction& tx, Site& s) {
        ASSERT_EQ(
            tx.CreateFolder(s.GetRoot()->FindSubfolderByName("about"), "team", FolderSettings(FolderType::Normal)).code,
            SiteResult::Ok);
    });
    QTreeWidgetItem* about = Tree()->FindFolderNode(aboutId);
    // The parent folder opens to show its new child node.
    EXPECT_EQ(Children(about), std::vector<std::string>{"team"});
    EXPECT_TRUE(about->isExpanded());
    // Move a file out of the listed folder and a folder into another one.
    QTreeWidgetItem* archiveNode = nullptr;
    Change([](SiteTransaction& tx, Site& s) {
        ASSERT_EQ(tx.MoveFile(s.GetRoot()->FindFileByName("style.css"), s.GetRoot()->FindSubfolderByName("news")),
                  SiteResult::Ok);
        ASSERT_EQ(tx.MoveFolder(s.GetRoot()->FindSubfolderByName("Beta"), s.GetRoot()->FindSubfolderByName("news")),
                  SiteResult::Ok);
    });
    // style.css and Beta leave the root's rows; in the tree, Beta appears under news after
    // archive, and news is opened.
    EXPECT_EQ(Rows(List()), (std::vector<std::string>{"about", "news", "photos", "0-first.txt", "Alpha.html",
                                                      "c-page.html", "index.html"}));
    EXPECT_EQ(Children(Tree()->FindFolderNode(newsId)), (std::vector<std::string>{"archive", "Beta"}));
    EXPECT_TRUE(Tree()->FindFolderNode(newsId)->isExpanded());
    archiveNode =
        Tree()->FindFolderNode(site.GetRoot()->FindSubfolderByName("news")->FindSubfolderByName("archive")->GetId());
    ASSERT_NE(archiveNode, nullptr);
    // Deleting the selected folder selects its parent first.
    SelectFolder(newsId);
    // With news selected, the list shows its folders first and then its files, the moved style.css
    // among them.
    EXPECT_EQ(Rows(List()), (std::vector<std::string>{"archive", "Beta", "item.html", "style.css"}));
    Change([](SiteTransaction& tx, Site& s) {
        ASSERT_EQ(tx.DeleteFolder(s.GetRoot()->FindSubfolderByName("news")), SiteResult::Ok);
    });
    // After news is deleted its node is gone, the root is selected and the list shows the root's
    // rows again.
    EXPECT_EQ(Tree()->FindFolderNode(newsId), nullptr);
    EXPECT_EQ(Tree()->SelectedId(), site.GetRoot()->GetId());
    EXPECT_EQ(Rows(List()),
              (std::vector<std::string>{"about", "photos", "0-first.txt", "Alpha.html", "c-page.html", "index.html"}));
    // Deleting a file removes its row.
    Change([](SiteTransaction& tx, Site& s) {
        ASSERT_EQ(tx.DeleteFile(s.GetRoot()->FindFileByName("Alpha.html"), false), SiteResult::Ok);
    });
    EXPECT_EQ(Rows(List()), (std::vector<std::string>{"about", "photos", "0-first.txt", "c-page.html", "index.html"}));
}

TEST_F(MainFormTest, CommitProblemsAreReported) {
    Open(DemoSite());
    struct Case {
        bool saveFailed;
        bool lockLost;
        std::size_t boxes;
    } cases[] = {{true, false, 1}, {false, true, 1}, {true, true, 2}, {false, false, 0}};
    // Each case gets its own BoxRecorder, so the count starts at zero: one box for each problem
    // flag set, two when both are set, and every box names the site.
    for (const Case& c : cases) {
        BoxRecorder boxes;
        SiteTransaction::Events events;
        events.saveFailed = c.saveFailed;
        events.lockLost = c.lockLost;
        form->ReportCommitProblems(events);
        EXPECT_EQ(boxes.texts.size(), c.boxes);
        for (const std::string& text : boxes.texts)
            EXPECT_NE(text.find("Demo"), std::string::npos) << text;
    }
}

// Records the state panel's text each time the scheduler or the engine reports.
class PanelRecorder final : public JanitorCallbackInterface {
public:
    explicit PanelRecorder(TMainForm& form) : form_(form) {}
    void SchedulerStatus(SchedulerItemType, const File*) override { Record(); }
    void FileMessage(const Solovane::VanescriptError&) override { Record(); }
    // Consecutive equal texts are stored once, so texts lists the panel's changes rather than
    // every callback.
    void Record() {
        const std::string text = form_.StateText().toStdString();
        if (texts.empty() || texts.back() != text)
            texts.push_back(text);
    }
    std::vector<std::string> texts;

private:
    TMainForm& form_;
};

TEST_F(MainFormTest, StatusPanelFollowsTheEngineAndErrorsReachListAndBox) {
    SiteFixture fixture("Errors");
    fixture.Add(R"(
        file index.html content="<title>Home</title><p>Home</p>"
        file broken.cvscr content="<p><?cv= nosuchfunction() ?></p>"
    )");
    Open(fixture);
    ASSERT_TRUE(window->Idle());
    TVanescriptErrorBox box;
    // The global points at this local box while the test runs and is set back to null before the
    // box goes out of scope.
    VanescriptErrorBox = &box;
    form->ClearErrors();
    EXPECT_EQ(form->StateText(), "Ready");

    PanelRecorder recorder(*form);
    // Recording once before listening puts the current "Ready" first, which the check of
    // texts.front() relies on.
    recorder.Record();
    window->janitor->AddListener(&recorder);
    // Touching the page republishes it; the engine reports its error.
    Change([](SiteTransaction& tx, Site& s) {
        const File* page = s.GetRoot()->FindFileByName("broken.cvscr");
        ASSERT_EQ(tx.SetFileSettings(page, page->GetSettings()), SiteResult::Ok);
    });
    ASSERT_TRUE(WaitFor([&] { return !form->Errors().empty() && form->SchedulerState() == 1; }));
    // Removing the listener right after the wait keeps the commit at the end of the test out of
    // the recorded texts.
    window->janitor->RemoveListener(&recorder);
    VanescriptErrorBox = nullptr;

    // Ready, then Publishing while the engine works, then Errors.
    const auto& texts = recorder.texts;
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts.front(), "Ready");
    // The engine's work shows up as the file's name after "Publishing", somewhere between the
    // first and the last text.
    const auto publishing = std::find(texts.begin(), texts.end(), "Publishing broken.cvscr");
    EXPECT_NE(publishing, texts.end()) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.back(), GetTextAnsi("Lang_StatusBarErrors").toStdString());
    EXPECT_EQ(form->StateText(), GetTextAnsi("Lang_StatusBarErrors"));
    EXPECT_EQ(form->Errors().front().kind, Solovane::VanescriptError::Kind::Error);
    EXPECT_TRUE(form->Action("ProjectErrorAction")->isEnabled());
    EXPECT_NE(box.Lines().indexOf("broken.cvscr"), -1) << box.Lines().toStdString();
    EXPECT_TRUE(box.isVisible());
    // The next commit clears the list, the box and the command.
    Change([](SiteTransaction&, Site&) {});
    EXPECT_TRUE(form->Errors().empty());
    EXPECT_FALSE(form->Action("ProjectErrorAction")->isEnabled());
    box.hide();
}

TEST_F(MainFormTest, FailedOpensReportAndKeepNoSiteHeld) {
    SiteFixture fixture("Demo");
    fixture.Add("file index.html");
    // No Open here: the form starts with no site, and each case tries to open a name taken from
    // the recent list.
    window = std::make_unique<MainWindowFixture>(fixture);
    form = window->form.get();

    struct Case {
        const char* name;
        std::function<void(Site& holder)> prepare;
        std::size_t boxes;
        bool keptInRecent;
    } cases[] = {
        {"Demo", [](Site& holder) { ASSERT_EQ(holder.Lock(), LockResult::Ok); }, 1, true}, // open in another instance
        {"Gone", [](Site&) {}, 1, false},                                                  // no project file
        {"bad/name", [](Site&) {}, 0, false},                                              // invalid name
    };
    for (const Case& c : cases) {
        // Each case puts only its own name into the recent list, so the size check after the
        // failed open shows whether that name was kept.
        Preferences prefs = GlobalPreferences().Get();
        prefs.RecentFiles = {c.name};
        GlobalPreferences().Set(prefs);
        Site other(&window->manager);
        // Only the Demo case loads the second Site, so only its prepare has a loaded site to lock;
        // the other cases pass an unloaded one and do nothing with it.
        if (std::string(c.name) == "Demo") {
            ASSERT_EQ(other.Load("Demo"), LoadResult::Ok);
        }
        // Gone gets a folder of its own but no project file inside it.
        if (std::string(c.name) == "Gone")
            Kestrix::CreateDirRecursive(Kestrix::MergePath(window->sites.Path(), "Gone"));
        c.prepare(other);
        BoxRecorder boxes;
        EXPECT_FALSE(form->OpenSite(c.name, true)) << c.name;
        EXPECT_EQ(boxes.texts.size(), c.boxes) << c.name;
        EXPECT_FALSE(window->janitor->IsSiteOpen()) << c.name << ": a failed open holds nothing";
        EXPECT_EQ(GlobalPreferences().Get().RecentFiles.size(), c.keptInRecent ? 1u : 0u) << c.name;
        EXPECT_FALSE(form->SiteShown());
        // The lock taken in the Demo case is released at the end of each case, so the final
        // OpenSite finds the site free.
        if (other.IsLocked()) {
            (void)other.Unlock();
        }
    }
    // Once the other instance has let go, the site opens.
    EXPECT_TRUE(form->OpenSite("Demo", true));
}

TEST_F(MainFormTest, AnAnalysisThatDoesNotFinishClosesTheSite) {
    SiteFixture fixture("Demo");
    fixture.Add("file index.html");
    window = std::make_unique<MainWindowFixture>(fixture);
    auto saved = Entries().runAnalyzeSite;
    Entries().runAnalyzeSite = [](const std::string&, SiteTransaction*, bool) { return AnalyzeSiteResult{}; };
    EXPECT_FALSE(window->form->OpenSite("Demo", true));
    Entries().runAnalyzeSite = saved;
    EXPECT_FALSE(window->janitor->IsSiteOpen());
    EXPECT_FALSE(window->form->SiteShown());
    // The lock is free again.
    Site other(&window->manager);
    // A second Site can load and lock Demo only if the failed open released its lock.
    ASSERT_EQ(other.Load("Demo"), LoadResult::Ok);
    EXPECT_EQ(other.Lock(), LockResult::Ok);
    (void)other.Unlock();
}

TEST_F(MainFormTest, CloseSiteEmptiesWindowAndBuffer) {
    Open(DemoSite());
    // Two file ids and the cut flag together make a buffer that is not empty before the close.
    form->Buffer().fileIds = {1, 2};
    form->Buffer().cut = true;
    ASSERT_TRUE(form->CloseSite());
    EXPECT_EQ(form->windowTitle(), "Corvane");
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_FALSE(form->SiteShown());
    EXPECT_TRUE(form->Buffer().Empty());
    EXPECT_FALSE(form->Buffer().cut);
    EXPECT_FALSE(form->Action("FileCloseAction")->isEnabled());
    // With no site open, the pending preview is the NOTHINGSELECTED page.
    EXPECT_NE(form->PendingPreviewUrl().indexOf("NOTHINGSELECTED.html"), -1);
}

TEST_F(MainFormTest, RecentMenuNumbersEntriesAndEscapesNames) {
    SiteFixture fixture("Demo");
    fixture.Add("file index.html");
    window = std::make_unique<MainWindowFixture>(fixture);
    Preferences prefs = GlobalPreferences().Get();
    prefs.NumberRecent = 12;
    // Eleven names under a limit of 12, so every name gets an entry. Entry ten is numbered "&10",
    // and the name R&D has its ampersand doubled so that it shows as text instead of marking a
    // shortcut key.
    prefs.RecentFiles = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "R&D", "k"};
    GlobalPreferences().Set(prefs);
    window->form->UpdateRecentMenu();
    const QList<QAction*> items = window->form->RecentMenu()->actions();
    ASSERT_EQ(items.size(), 11);
    EXPECT_EQ(items[0]->text(), "&1 a");
    EXPECT_EQ(items[9]->text(), "&10 R&&D");
    EXPECT_EQ(items[10]->text(), "&11 k");
}

TEST_F(MainFormTest, ClosingStoresTheGeometry) {
    SiteFixture fixture("Demo");
    fixture.Add("file index.html");
    window = std::make_unique<MainWindowFixture>(fixture);
    TMainForm& f = *window->form;
    f.show();
    // The window system applies setGeometry on its own schedule, so the test waits until the width
    // reads 700 before closing. Left and top are compared with the final geometry rather than with
    // 40 and 50, since the window system may place the window elsewhere.
    f.setGeometry(40, 50, 700, 500);
    ASSERT_TRUE(WaitFor([&] { return f.geometry().width() == 700; }));
    EXPECT_TRUE(f.close());
    const Preferences& prefs = GlobalPreferences().Get();
    EXPECT_EQ(prefs.MainLeft, f.geometry().left());
    EXPECT_EQ(prefs.MainTop, f.geometry().top());
    EXPECT_EQ(prefs.MainWidth, 700);
    EXPECT_EQ(prefs.MainHeight, 500);
    EXPECT_FALSE(prefs.MainMax);
    EXPECT_GT(prefs.MainLeftWidth, 0);
}

TEST_F(MainFormTest, ActionStatesFollowTheSelection) {
    Open(DemoSite());
    const Site& site = *window->janitor->GetSite();
    // The root in the tree: settings are the site's, open is disabled.
    form->UpdateSelectionActions(TMainForm::Pane::Tree);
    EXPECT_EQ(form->Action("ProjectSettingsAction")->text(), GetTextAnsi("Lang_MainFileSiteSettings"));
    EXPECT_FALSE(form->Action("ProjectOpenAction")->isEnabled());
    EXPECT_TRUE(form->Action("EditCopyAction")->isEnabled());
    // A photo album in the tree.
    SelectFolder(site.GetRoot()->FindSubfolderByName("photos")->GetId());
    form->UpdateSelectionActions(TMainForm::Pane::Tree);
    EXPECT_EQ(form->Action("ProjectSettingsAction")->text(), GetTextAnsi("Lang_MainProjectPhotoSettings"));
    // One file row in the list.
    SelectFolder(site.GetRoot()->GetId());
    List()->clearSelection();
    List()->FindFileItem(site.GetRoot()->FindFileByName("style.css")->GetId())->setSelected(true);
    form->UpdateSelectionActions(TMainForm::Pane::List);
    EXPECT_EQ(form->Action("ProjectSettingsAction")->text(), GetTextAnsi("Lang_MainProjectFileSettings"));
    EXPECT_TRUE(form->Action("PreviewBrowserAction")->isEnabled());
    EXPECT_FALSE(form->Action("EditPasteAction")->isEnabled());
    // Two rows: no preview in a browser, settings disabled.
    List()->FindFileItem(site.GetRoot()->FindFileByName("Alpha.html")->GetId())->setSelected(true);
    form->UpdateSelectionActions(TMainForm::Pane::List);
    EXPECT_FALSE(form->Action("PreviewBrowserAction")->isEnabled());
    EXPECT_FALSE(form->Action("ProjectSettingsAction")->isEnabled());
    EXPECT_NE(form->PendingPreviewUrl().indexOf("MULTIPLESELECTED.html"), -1);
}

TEST_F(MainFormTest, CommandsOfLaterIssuesShowTheNotAvailableBox) {
    Open(DemoSite());
    BoxRecorder boxes;
    form->Action("FileNewAction")->trigger();
    form->Action("ProjectPublishAction")->trigger();
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_NE(boxes.texts[0].find("New site"), std::string::npos) << boxes.texts[0];
    // A command filled in the table runs instead.
    int runs = 0;
    // With a function filled in for an action, triggering it runs that function and shows no box.
    // The entry is erased again so later tests get the box.
    Entries().mainWindowCommands["ProjectPublishAction"] = [&runs](QWidget*) { ++runs; };
    form->Action("ProjectPublishAction")->trigger();
    Entries().mainWindowCommands.erase("ProjectPublishAction");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(boxes.texts.size(), 2u);
}

} // namespace
} // namespace Corvane
