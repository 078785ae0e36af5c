// Pictures of the main window on a fixture site (tree, list and a rendered preview) and of each small
// window, for a person to look at. Run under a display: scripts/screenshots starts it under Xvfb.
//   app_screenshots <output folder>
#include <cstdio>
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

#include "app/errorbox.h"
#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "app/saveasdialog.h"
#include "app/sitedialog.h"
#include "app/splash.h"
#include "app/startupdialog.h"
#include "app/webpreview.h"
#include "engine/janitor.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/threadcommunicator.h"
#include "tests/common/site_fixture/site_fixture.h"

using namespace Corvane;

namespace {

// Runs a nested event loop for the given number of milliseconds, so timers, repaints and web view
// signals are handled while main waits; the single-shot timer is tied to the loop and quits it.
void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls the condition every 50 ms, seconds * 20 times, so 60 seconds gives 1200 polls. The check
// after the loop catches a condition that became true during the last pump. A timeout returns
// false and does not stop the run.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done())
            return true;
        Pump(50);
    }
    return done();
}

// Raising and activating the window, then pumping for 400 ms, lets the window come to the front
// and repaint before its screen grabs it by native id. A null picture prints as 0x0 and counts as
// a failure, and so does a failed save. Each call prints one line with the result.
bool Save(QWidget* window, const QString& folder, const char* name) {
    window->raise();
    window->activateWindow();
    Pump(400);
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    const QString path = folder + "/" + name + ".png";
    const bool ok = !picture.isNull() && picture.save(path);
    std::printf("%s %s (%dx%d)\n", ok ? "saved" : "FAILED", path.toLocal8Bit().constData(), picture.width(),
                picture.height());
    return ok;
}

// The fixture site's page template: each <?cv= ?> tag uses the page's title or content when there
// is a page, otherwise the plain title or content.
const char* const Template =
    "<html><head><title><?cv= (page and page.title) or title ?></title>\n"
    "<style>body{font-family:'DejaVu Sans',sans-serif;margin:0;color:#223}"
    "header{background:#1c4e8a;color:#fff;padding:14px 24px;font-size:22px}"
    "main{padding:12px 24px;line-height:1.5}a{color:#1c4e8a}</style></head>\n"
    "<body><header>Harbour Walks</header><main><?cv= (page and page.content) or content ?></main></body></html>\n";

} // namespace

int main(int argc, char** argv) {
    // This attribute has to be set before the QApplication object is built, which is why it comes
    // first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // A missing argument exits with 2; setup failures below exit with 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_screenshots <output folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The result of mkpath is not checked; an unwritable folder shows up later as FAILED saves.
    QDir().mkpath(out);

    Testing::TempDir work;
    // INI-format user and system settings are pointed into the temporary work folder before any
    // preferences are read or written.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(work / "settings"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(work / "system"));
    if (!Kestrix::Language::LoadFromFile(std::string(CORVANE_ROOT) + "/language.dat")) {
        std::fprintf(stderr, "no language file in %s\n", CORVANE_ROOT);
        return 1;
    }
    const std::string sites = work / "sites";
    Kestrix::CreateDirRecursive(sites);
    Testing::SiteFixture fixture("Harbour Walks");
    fixture.Add(R"(
        file index.html title="Welcome" content="<meta charset='utf-8'><title>Welcome</title><h1>Welcome to the harbour</h1><p>Three walks along the old quays, with maps, photographs and the best places for coffee.</p><ul><li><a href='walks/'>The walks</a></li><li><a href='news/'>News</a></li><li><a href='café.html'>Café guide</a></li></ul>"
        file "café.html" title="Café guide" content="<meta charset='utf-8'><title>Café guide</title><p>Crème and coffee by the water.</p>"
        file contact.html title="Contact" content="<title>Contact</title><p>Write to us.</p>"
        file style.css content="body { color: #223; }"
        file logo.png content="picture"
        folder walks title="The walks"
        file walks/index.html title="The walks" content="<title>The walks</title><p>Pick a walk.</p>"
        file walks/north.html title="North quay" content="<title>North quay</title><p>North.</p>"
        file walks/south.html title="South quay" content="<title>South quay</title><p>South.</p>"
        folder news title="News"
        file news/index.html title="News" content="<title>News</title><p>Latest news.</p>"
        folder news/2024 title="2024"
        folder photos type=3 title="Photos"
        folder about title="About us"
    )");
    // WriteTo returns the site's own folder under the sites folder; the template file goes into
    // that folder.
    const std::string folder = fixture.WriteTo(sites);
    Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"), Template);
    // Two empty sibling folders, so the site chooser lists three sites and matches the recent list
    // below.
    for (const char* name : {"Old Town", "Summer Fair"})
        Kestrix::CreateDirRecursive(Kestrix::MergePath(sites, name));

    // The global preferences are copied, changed and stored back, pointing at the sites folder and
    // turning off the splash, the startup wizard and auto update.
    Preferences prefs = GlobalPreferences().Get();
    prefs.SitePathSelection = 1;
    prefs.SitePath = sites;
    prefs.ShowSplash = false;
    prefs.StartupWizard = false;
    prefs.AutoUpdate = false;
    prefs.RecentFiles = {"Harbour Walks", "Old Town", "Summer Fair"};
    GlobalPreferences().Set(prefs);

    SiteManager manager;
    manager.SetSitesFolder(sites);
    // The communicator window is created before the janitor and form, and ShutdownAll runs only
    // after the block below has destroyed them.
    ThreadCommunicator::CreateWindow();
    int failures = 0;
    {
        Janitor janitor(CORVANE_ROOT, manager);
        TVanescriptErrorBox errorBox;
        // The global error box pointer stays set while the form exists and is cleared before the
        // box is destroyed at the end of the block.
        VanescriptErrorBox = &errorBox;
        TMainForm form(janitor);
        form.resize(1100, 760);
        form.show();
        if (!form.OpenSite("Harbour Walks", true)) {
            std::fprintf(stderr, "the fixture site did not open\n");
            return 1;
        }
        // The cast relies on the form's browser being a TWebPreview.
        auto* view = static_cast<TWebPreview&>(form.Browser()).View();
        // Open the walks folder and select its index page, so tree, list and preview all show something.
        const Site& site = *janitor.GetSite();
        const Folder* walks = site.GetRoot()->FindSubfolderByName("walks");
        // Selecting the first top-level node shows the home page. A timeout only prints a warning,
        // and the picture is still taken.
        form.ProjectView()->setCurrentItem(form.ProjectView()->topLevelItem(0));
        if (!WaitFor([&] { return view->title() == "Welcome"; }, 60))
            std::fprintf(stderr, "the preview did not show the home page (%s)\n",
                         view->url().toString().toLocal8Bit().constData());
        // The title can change before the page has painted; the extra 500 ms gives it time.
        Pump(500);
        // Each failed picture adds one to failures, and any failure makes the exit code 1.
        failures += !Save(&form, out, "mainwindow");
        // The walks folder is looked up by the id of the folder found in the fixture above.
        form.ProjectView()->setCurrentItem(form.ProjectView()->FindFolderNode(walks->GetId()));
        WaitFor([&] { return view->title() == "The walks"; }, 30);
        Pump(500);
        failures += !Save(&form, out, "mainwindow-folder");

        // Script errors in the box, with the details unfolded.
        Solovane::VanescriptError error;
        error.file = Kestrix::MergePath(folder, "content/walks/north.html");
        error.line = 12;
        error.message = "attempt to call a nil value (global 'map')";
        // Two errors in the same file with different lines and messages, so the box lists more
        // than one entry.
        errorBox.AddError(janitor, error);
        error.line = 30;
        error.message = "attempt to index a nil value (field 'photo')";
        errorBox.AddError(janitor, error);
        errorBox.show();
        // Details are unfolded before the grab so they appear in the picture.
        errorBox.ButtonDetailsClick();
        failures += !Save(&errorBox, out, "scripterrorbox");
        errorBox.hide();

        TSplashForm about(nullptr, true);
        about.show();
        failures += !Save(&about, out, "about");
        about.hide();

        TStartUpForm startup(form);
        startup.show();
        failures += !Save(&startup, out, "startup");
        startup.hide();

        TSaveAsForm saveAs(nullptr, QString("Please specify a name for the site"));
        saveAs.show();
        failures += !Save(&saveAs, out, "nameprompt");
        saveAs.hide();

        TSiteDialogForm chooser(nullptr, manager);
        chooser.show();
        failures += !Save(&chooser, out, "sitechooser");
        chooser.hide();

        // The site is closed while the form and janitor still exist, before the block destroys
        // them.
        form.CloseSite();
        VanescriptErrorBox = nullptr;
    }
    ThreadCommunicator::ShutdownAll();
    return failures == 0 ? 0 : 1;
}
