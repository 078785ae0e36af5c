// The preview pane's rules over a fake browser: the navigation filter, following pages, refresh.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include "app/filelist.h"
#include "app/foldertree.h"
#include "engine/fileurl.h"
#include "engine/siteoperation.h"
#include "site/site.h"
#include "support/language.h"
#include "support/ui/shell.h"
#include "tests/app/app_test_util.h"

namespace Corvane {
namespace {

using Kestrix::Language::GetTextAnsi;

using Testing::BoxRecorder;
using Testing::MainWindowFixture;
using Testing::SiteFixture;
using Testing::WaitFor;

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The site has a root page, a page with a non-ASCII name, a news folder with its own
        // index.html, and an "empty" folder with no index.html whose only file is a plain text
        // file; each later test leans on one of these.
        SiteFixture fixture("Demo");
        fixture.Add(R"(
            file index.html content="<title>Home</title><p>Home</p>"
            file "café.html" content="<title>Café</title><p>Crème</p>"
            folder news
            file news/index.html content="<title>News</title><p>News</p>"
            file news/item.html content="<title>Item</title><p>Item</p>"
            folder empty
            file empty/notes.txt content="notes"
        )");
        // The window owns the form and the fake browser, so the raw form and browser pointers are
        // valid only while window lives.
        window = std::make_unique<MainWindowFixture>(fixture);
        form = window->form.get();
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a
        // site that failed to open.
        ASSERT_TRUE(form->OpenSite("Demo", true));
        ASSERT_TRUE(window->Idle());
        // Every address built by Url() starts with this folder, which is what the navigation
        // filter compares against.
        preview = window->janitor->GetPreviewFolder();
        browser = window->browser;
    }
    // The relative part is appended with no separator, so it must begin with "/" to name a child;
    // Url("X/secret.html") yields a sibling folder whose name merely starts with the preview
    // folder's name.
    QString Url(const std::string& relative) const { return QString::fromStdString(FileUrl(preview + relative)); }
    // Runs the deferred navigation and returns where it went.
    QString Navigated() {
        // Navigation is deferred until idle, so it only appears in the fake browser's list after
        // OnIdle; earlier entries are ignored and an empty list gives an empty string.
        form->OnIdle();
        return browser->navigations.empty() ? QString() : browser->navigations.back().address;
    }
    const Site& SiteNow() const { return *window->janitor->GetSite(); }

    std::unique_ptr<MainWindowFixture> window;
    TMainForm* form = nullptr;
    Testing::FakeBrowser* browser = nullptr;
    std::string preview;
};

// Follow returns false when the filter cancels a load; a cancelled address inside the site queues
// a replacement page that is only navigated at the next idle call.
TEST_F(PreviewTest, FilterDecidesWhatTheBrowserLoads) {
    const std::string pages = std::string(CORVANE_ROOT) + "/html/";
    struct Case {
        QString address;
        bool cancelled;
        // The redirect is matched by suffix, because it is either a page in the preview folder or
        // a built-in page under the program's html folder.
        const char* redirect; // the target stored for the next idle call, or nullptr
        // Expected flags on the replacement navigation: a folder with an index page gets NoCache
        // and NoHistory, while the built-in NOINDEXDOC and 404 pages get NoCache only.
        int flags;
    } cases[] = {
        {Url("/index.html"), false, nullptr, 0},
        {QString::fromStdString(FileUrl(pages + "NOTHINGSELECTED.html")), false, nullptr, 0}, // built-in pages load
        {Url("/news"), true, "/news/index.html", PreviewBrowser::NoCache | PreviewBrowser::NoHistory},
        {Url("/empty"), true, "NOINDEXDOC.html", PreviewBrowser::NoCache},
        {Url("/missing.html"), true, "404.html", PreviewBrowser::NoCache},
        {Url("/index.html") + "#part", false, nullptr, 0},
    };
    for (const Case& c : cases) {
        // This flushes any replacement left by the previous case, so it cannot show up as this
        // case's target after the clear below.
        form->OnIdle(); // nothing left over from an earlier selection
        browser->navigations.clear();
        const bool followed = browser->Follow(c.address);
        EXPECT_EQ(!followed, c.cancelled) << c.address.toStdString();
        const QString target = Navigated();
        // A loaded address, including one with a fragment, must leave nothing queued.
        if (!c.redirect) {
            EXPECT_TRUE(target.isEmpty()) << c.address.toStdString();
            continue;
        }
        EXPECT_TRUE(target.endsWith(c.redirect)) << target.toStdString() << " for " << c.address.toStdString();
        // front() is the first navigation after the clear, which is the replacement itself.
        EXPECT_EQ(browser->navigations.front().flags, c.flags) << c.address.toStdString();
    }
}

// A web address asks in a message box and, on Yes, is handed to the URL opener; local files
// outside the preview folder are refused without a box; in no case does the fake browser's current
// page change.
TEST_F(PreviewTest, AddressesOutsideTheSiteAskAndAreNotLoaded) {
    std::vector<QUrl> opened;
    // The opener is swapped for a recorder so nothing is actually launched.
    SetUrlOpener([&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    struct Case {
        QString address;
        int answer;
        std::size_t boxes;
        std::size_t opens;
    } cases[] = {
        {"https://example.com/page", Kestrix::MsgBoxNo, 1, 0},
        {"https://example.com/page", Kestrix::MsgBoxYes, 1, 1},
        {Url("X/secret.html"), Kestrix::MsgBoxYes, 0, 0}, // a sibling of the preview folder
        {QString::fromStdString(FileUrl(window->siteFolder + "/project.secret")), Kestrix::MsgBoxYes, 0, 0},
    };
    for (const Case& c : cases) {
        opened.clear();
        // While it is in scope, each message box is answered with c.answer, and its texts record
        // how many boxes appeared.
        BoxRecorder boxes(c.answer);
        const QString before = browser->current;
        EXPECT_FALSE(browser->Follow(c.address)) << c.address.toStdString();
        // Even after a Yes, the page is opened externally and the preview keeps its current
        // address.
        EXPECT_EQ(browser->current, before);
        EXPECT_EQ(boxes.texts.size(), c.boxes) << c.address.toStdString();
        EXPECT_EQ(opened.size(), c.opens) << c.address.toStdString();
    }
    // The recorder captures the local vector by reference, so it is removed before that vector
    // goes out of scope.
    SetUrlOpener(nullptr);
}

// Finishing a load of a preview page selects its folder in the project view and exactly its row in
// the file list, also with a fragment or a non-ASCII file name.
TEST_F(PreviewTest, CompletedPagesSelectTheirItems) {
    const File* item = SiteNow().GetRoot()->FindSubfolderByName("news")->FindFileByName("item.html");
    const File* cafe = SiteNow().GetRoot()->FindFileByName("café.html");
    ASSERT_NE(cafe, nullptr);
    struct Case {
        const File* file;
        QString address;
    } cases[] = {
        {item, Url("/news/item.html")},
        {item, Url("/news/item.html") + "#anchor"},
        {cafe, QString::fromStdString(FileUrl(window->janitor->GetPreviewPath(cafe)))}, // non-ASCII name
        {SiteNow().GetRoot()->FindFileByName("index.html"), Url("/index.html")},
    };
    for (const Case& c : cases) {
        // This is an ASSERT because the selection checks below mean nothing if the load was
        // refused.
        ASSERT_TRUE(browser->Follow(c.address)) << c.address.toStdString();
        EXPECT_EQ(form->GetPreviewedFileId(), c.file->GetId()) << c.address.toStdString();
        // The project view selects the folder holding the file; for the root page, that folder is
        // the root.
        EXPECT_EQ(form->ProjectView()->SelectedId(), c.file->GetParent()->GetId());
        const QList<QTreeWidgetItem*> rows = form->FileList()->selectedItems();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(TFileList::RowId(rows.first()), c.file->GetId());
    }
    // Built-in pages leave the selection alone.
    const int selected = form->ProjectView()->SelectedId();
    browser->Follow(QString::fromStdString(FileUrl(std::string(CORVANE_ROOT) + "/html/404.html")));
    EXPECT_EQ(form->ProjectView()->SelectedId(), selected);
}

// A single file shows its preview output, a folder shows its index page or NOINDEXDOC, several
// rows show MULTIPLESELECTED, and no row shows NOTHINGSELECTED.
TEST_F(PreviewTest, SelectingRowsShowsOutputOrBuiltInPages) {
    TFileList* list = form->FileList();
    const Site& site = SiteNow();
    // Navigation runs only inside Navigated, so the states passed through while clearing and
    // reselecting are never loaded; only the final selection's address is returned.
    auto select = [&](std::initializer_list<QTreeWidgetItem*> rows) {
        list->clearSelection();
        for (QTreeWidgetItem* row : rows)
            row->setSelected(true);
        return Navigated();
    };
    QTreeWidgetItem* cafe = list->FindFileItem(site.GetRoot()->FindFileByName("café.html")->GetId());
    QTreeWidgetItem* news = list->FindFolderItem(site.GetRoot()->FindSubfolderByName("news")->GetId());
    QTreeWidgetItem* empty = list->FindFolderItem(site.GetRoot()->FindSubfolderByName("empty")->GetId());
    EXPECT_EQ(select({cafe}), QString::fromStdString(FileUrl(
                                  window->janitor->GetPreviewPath(site.GetRoot()->FindFileByName("café.html")))));
    EXPECT_TRUE(select({news}).endsWith("/news/index.html"));
    EXPECT_TRUE(select({empty}).endsWith("/html/NOINDEXDOC.html"));
    EXPECT_TRUE(select({cafe, news}).endsWith("/html/MULTIPLESELECTED.html"));
    EXPECT_TRUE(select({}).endsWith("/html/NOTHINGSELECTED.html"));
    // A file without output.
    form->ProjectView()->setCurrentItem(
        form->ProjectView()->FindFolderNode(site.GetRoot()->FindSubfolderByName("empty")->GetId()));
    QTreeWidgetItem* notes =
        list->FindFileItem(site.GetRoot()->FindSubfolderByName("empty")->FindFileByName("notes.txt")->GetId());
    ASSERT_NE(notes, nullptr);
    const QString shown = select({notes});
    // A text file may be shown either as the built-in NOTAVAILABLE page or directly, and both
    // outcomes are accepted.
    EXPECT_TRUE(shown.endsWith("/html/NOTAVAILABLE.html") || shown.endsWith("notes.txt")) << shown.toStdString();
}

// The three refresh actions act as one exclusive mode: triggering one checks it and clears the
// others.
TEST_F(PreviewTest, RefreshQueuesBySelectionFolderOrSite) {
    const Site& site = SiteNow();
    QAction* selected = form->Action("PreviewRefreshSelectedAction");
    QAction* folder = form->Action("PreviewRefreshFolderAction");
    QAction* whole = form->Action("PreviewRefreshSiteAction");
    EXPECT_FALSE(selected->isChecked() || folder->isChecked() || whole->isChecked());
    form->SetActivePane(TMainForm::Pane::List);
    folder->trigger();
    EXPECT_TRUE(folder->isChecked());
    EXPECT_FALSE(selected->isChecked() || whole->isChecked());
    // The refresh runs as a job, and Idle waits for it so the next trigger does not overlap a
    // running refresh.
    ASSERT_TRUE(window->Idle());
    whole->trigger();
    EXPECT_TRUE(whole->isChecked());
    EXPECT_FALSE(folder->isChecked());
    ASSERT_TRUE(window->Idle());
    // The tool button repeats the last mode.
    form->RefreshButtonClick();
    EXPECT_TRUE(whole->isChecked());
    ASSERT_TRUE(window->Idle());
    // After a whole-site refresh, every publishable file is up to date; files that cannot be
    // published are skipped.
    for (const File* file : site.GetRoot()->GetFilesRecursive()) {
        if (file->IsPublishable()) {
            EXPECT_EQ(file->GetPublishStatus(), PublishStatus::UpToDate) << file->GetName();
        }
    }
}

// F5 in the file list triggers the refresh of the selection, but only while no SiteJobGuard
// bracket is open.
TEST_F(PreviewTest, F5IsIgnoredOnlyWhileASiteJobRuns) {
    // The form is shown so that the simulated key press is delivered to the file list.
    form->show();
    form->SetActivePane(TMainForm::Pane::List);
    QAction* selected = form->Action("PreviewRefreshSelectedAction");
    SiteJobGuard::Begin();
    QTest::keyClick(form->FileList(), Qt::Key_F5);
    EXPECT_FALSE(selected->isChecked()) << "no refresh while a job changes the site";
    SiteJobGuard::End();
    QTest::keyClick(form->FileList(), Qt::Key_F5);
    EXPECT_TRUE(selected->isChecked());
    // This waits for the refresh started by the second F5 before teardown.
    ASSERT_TRUE(window->Idle());
}

// Hovering over a preview address shows "Absolute link to" plus the path below the preview folder;
// other addresses are shown unchanged.
TEST_F(PreviewTest, StatusTextAndBrowserCommands) {
    browser->Hover(Url("/news/item.html"));
    EXPECT_EQ(form->StatusText()->text(), "Absolute link to /news/item.html");
    browser->Hover("https://example.com/");
    EXPECT_EQ(form->StatusText()->text(), "https://example.com/");
    // The browser's back and forward command states drive whether the matching actions are
    // enabled.
    browser->CommandState(PreviewBrowser::CommandBack, true);
    EXPECT_TRUE(form->Action("PreviewBackAction")->isEnabled());
    browser->CommandState(PreviewBrowser::CommandForward, false);
    EXPECT_FALSE(form->Action("PreviewForwardAction")->isEnabled());
    {
        BoxRecorder no(Kestrix::MsgBoxNo);
        // AskNewWindow returns the user's answer to its message box.
        EXPECT_FALSE(browser->AskNewWindow());
    }
    {
        BoxRecorder yes(Kestrix::MsgBoxYes);
        EXPECT_TRUE(browser->AskNewWindow());
    }
}

// With no site open the filter has no preview folder to compare against, so web addresses and
// missing files are loaded.
TEST_F(PreviewTest, WithoutASiteEveryNavigationGoesAhead) {
    ASSERT_TRUE(form->CloseSite());
    EXPECT_TRUE(browser->Follow("https://example.com/"));
    EXPECT_TRUE(browser->Follow(Url("/missing.html")));
}

} // namespace
} // namespace Corvane
