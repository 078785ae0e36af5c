// The preview pane over the real web view, with the real engine rendering the site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QTreeWidget>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "app/webpreview.h"
#include "engine/fileurl.h"
#include "engine/janitor.h"
#include "site/site.h"
#include "support/threadcommunicator.h"
#include "tests/app/app_test_util.h"

namespace Corvane {
namespace {

// The web view shares its GL contexts; this must be said before the application object exists.
[[maybe_unused]] const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

using Testing::BoxRecorder;
using Testing::SiteFixture;
using Testing::WaitFor;

class WebPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences prefs = Testing::QuietPreferences();
        prefs.SitePathSelection = 1;
        prefs.SitePath = sites.Path();
        GlobalPreferences().Set(prefs);
        manager.SetSitesFolder(sites.Path());
        SiteFixture fixture("Demo");
        fixture.Add(R"(
            file index.html content="<title>Home</title><p><a id='news' href='news/'>News</a> <a id='missing' href='missing.html'>Missing</a> <a id='away' href='https://example.com/'>Away</a> <a id='cafe' href='caf%C3%83%C2%A9.html'>Cafe</a></p>"
            file "café.html" content="<title>Café</title><p>Crème brûlée</p>"
            folder news
            file news/index.html content="<title>News</title><p>All the news</p>"
        )");
        const std::string folder = fixture.WriteTo(sites.Path());
        Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"), Testing::PlainTemplate);
        ThreadCommunicator::CreateWindow();
        janitor = std::make_unique<Janitor>(CORVANE_ROOT, manager);
        form = std::make_unique<TMainForm>(*janitor);
        form->resize(1000, 700);
        form->show();
        ASSERT_TRUE(form->OpenSite("Demo", true));
        view = static_cast<TWebPreview&>(form->Browser()).View();
        QObject::connect(view, &QWebEngineView::loadStarted, [this] { loading_ = true; });
        QObject::connect(view, &QWebEngineView::loadFinished, [this] { loading_ = false; });
        // Pending navigations run from the idle timer; loads finish on their own.
        ASSERT_TRUE(Shows("/preview/index.html")) << Url().toStdString();
    }
    void TearDown() override {
        if (form)
            form->CloseSite();
        form.reset();
        janitor.reset();
    }

    QString Url() const { return QString::fromUtf8(view->url().toEncoded()); }
    std::string Run(const QString& script) {
        std::string result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value.toString().toStdString();
            done = true;
        });
        WaitFor([&] { return done; }, std::chrono::seconds(30));
        return result;
    }
    // Waits until the page at an address ending so has finished loading. The document is asked for its
    // own address: the view's may already name a navigation whose document has not replaced the old one.
    bool Shows(const QString& ending) {
        return WaitFor(
            [&] {
                if (loading_ || !form->PendingPreviewUrl().isEmpty())
                    return false;
                const QString state = QString::fromStdString(Run("document.readyState + ' ' + location.href"));
                return state.startsWith("complete ") && state.endsWith(ending);
            },
            std::chrono::seconds(60));
    }
    QString Title() const { return view->title(); }
    void Click(const char* id) { Run(QString("document.getElementById('%1').click(); 'ok'").arg(id)); }

    Testing::TempDir sites;
    SiteManager manager;
    std::unique_ptr<Janitor> janitor;
    std::unique_ptr<TMainForm> form;
    QWebEngineView* view = nullptr;
    bool loading_ = false;
};

TEST_F(WebPreviewTest, ShowsOutputFollowsFolderLinksAndRefusesWhatIsNotThere) {
    EXPECT_TRUE(WaitFor([&] { return Title() == "Home"; })) << Title().toStdString();
    EXPECT_NE(Run("document.body.innerText").find("News"), std::string::npos);
    const Site& site = *janitor->GetSite();
    // The page is followed once the view reports it complete.
    EXPECT_TRUE(WaitFor([&] { return form->GetPreviewedFileId() == site.GetRoot()->GetIndexFile()->GetId(); }));
    // Nothing to go forward to, though the open site enabled the command.
    EXPECT_FALSE(form->Action("PreviewForwardAction")->isEnabled());

    // A link to a folder shows the folder's index page; the folder address gets no history entry.
    Click("news");
    ASSERT_TRUE(Shows("/preview/news/index.html")) << Url().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Title() == "News"; }));
    const File* newsIndex = site.GetRoot()->FindSubfolderByName("news")->GetIndexFile();
    EXPECT_TRUE(WaitFor([&] { return form->GetPreviewedFileId() == newsIndex->GetId(); }));
    EXPECT_EQ(form->ProjectView()->SelectedId(), newsIndex->GetParent()->GetId());
    EXPECT_TRUE(WaitFor([&] { return form->Action("PreviewBackAction")->isEnabled(); }));
    form->PreviewBackActionExecute();
    ASSERT_TRUE(Shows("/preview/index.html")) << Url().toStdString();
    EXPECT_TRUE(WaitFor([&] { return form->Action("PreviewForwardAction")->isEnabled(); }));

    // A missing page shows the built-in 404 page.
    Click("missing");
    ASSERT_TRUE(Shows("/html/404.html")) << Url().toStdString();
    EXPECT_NE(Run("document.body.innerText").find("not found"), std::string::npos);
}

TEST_F(WebPreviewTest, LinksLeavingTheSiteAskAndAreNotLoaded) {
    BoxRecorder boxes(Kestrix::MsgBoxNo);
    Click("away");
    ASSERT_TRUE(WaitFor([&] { return !boxes.texts.empty(); }));
    EXPECT_NE(boxes.texts.front().find("https://example.com/"), std::string::npos) << boxes.texts.front();
    // Still the same page a while later.
    Run("1");
    EXPECT_TRUE(Url().endsWith("/preview/index.html")) << Url().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Title() == "Home"; })) << Title().toStdString();
}

TEST_F(WebPreviewTest, NonAsciiNamesPreviewAndMapBack) {
    const Site& site = *janitor->GetSite();
    const File* cafe = site.GetRoot()->FindFileByName("café.html");
    ASSERT_NE(cafe, nullptr);
    // Selecting the row shows the page.
    TFileList* list = form->FileList();
    list->clearSelection();
    list->FindFileItem(cafe->GetId())->setSelected(true);
    ASSERT_TRUE(WaitFor([&] { return Title() == "Café"; })) << Url().toStdString();
    EXPECT_NE(Run("document.body.innerText").find("Crème brûlée"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return form->GetPreviewedFileId() == cafe->GetId(); }));

    // Reaching it by a link selects its row.
    list->clearSelection();
    list->FindFileItem(site.GetRoot()->GetIndexFile()->GetId())->setSelected(true);
    ASSERT_TRUE(WaitFor([&] { return Title() == "Home"; }));
    Click("cafe");
    ASSERT_TRUE(WaitFor([&] { return Title() == "Café"; })) << Url().toStdString();
    ASSERT_TRUE(WaitFor([&] { return form->GetPreviewedFileId() == cafe->GetId(); }));
    const QList<QTreeWidgetItem*> rows = list->selectedItems();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(TFileList::RowId(rows.first()), cafe->GetId());
}

// A page asked for while another is still loading is shown, and its end is reported with its own address.
TEST(WebPreviewLoads, ANavigationAskedForDuringALoadIsShownAndReported) {
    Testing::TempDir dir;
    // The first page holds its load open for a while after it has replaced the old one.
    const std::string slow = Kestrix::MergePath(dir.Path(), "slow.html");
    const std::string next = Kestrix::MergePath(dir.Path(), "next.html");
    Testing::WriteWholeFile(slow,
                            "<title>Slow</title><script>const t = Date.now(); while (Date.now() - t < 1500);</script>");
    Testing::WriteWholeFile(next, "<title>Next</title><p>next</p>");
    QWidget parent;
    TWebPreview preview(&parent);
    std::vector<std::string> completed;
    preview.SetOnDocumentComplete([&](const QString& address) { completed.push_back(address.toStdString()); });
    parent.resize(400, 300);
    parent.show();

    preview.Navigate(QString::fromStdString(FileUrl(slow)), 0);
    ASSERT_TRUE(WaitFor([&] { return preview.View()->url().toString().endsWith("slow.html"); }));
    preview.Navigate(QString::fromStdString(FileUrl(next)), 0);
    ASSERT_TRUE(WaitFor([&] {
        return !completed.empty() && QString::fromStdString(completed.back()).endsWith("next.html");
    })) << (completed.empty() ? std::string("nothing reported") : completed.back());
    EXPECT_TRUE(WaitFor([&] { return preview.View()->title() == "Next"; }));
}

} // namespace
} // namespace Corvane
