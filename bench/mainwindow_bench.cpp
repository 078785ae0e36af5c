// The main window over a generated site of 10,000 files whose preview is up to date.
//   BM_OpenSiteInMainWindow: TMainForm::OpenSite until tree and list are filled (goal: under 0.5 s).
//   BM_FillFolderOf10000Files: the file list of one folder holding all 10,000 files.
//   BM_PeakMemoryWithPreview: the main process's peak resident memory once the preview shows a page
//   (goal: under 300 MB), as the counter peak_rss_MB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QSettings>
#include <QTreeWidget>
#include <QWebEngineView>

#include "app/filelist.h"
#include "app/foldertree.h"
#include "app/mainform.h"
#include "app/webpreview.h"
#include "engine/janitor.h"
#include "kestrix/path.h"
#include "kestrix/process.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "support/preferences.h"
#include "support/threadcommunicator.h"
#include "tests/common/site_fixture/site_fixture.h"

using namespace Corvane;

namespace {

constexpr int Folders = 100;
constexpr int FilesPerFolder = 100;

// Each page's title and content are placed in a complete HTML page, the same output for every
// generated page.
const char* const Template = "<!DOCTYPE html>\n<html><head><title><?cv= (page and page.title) or title ?></title>"
                             "</head>\n<body><?cv= (page and page.content) or content ?></body></html>\n";

// A site whose every output exists, so opening it renders nothing.
struct GeneratedSite {
    // Adds "index.html" and then 100 times 100 files: the first 40 of each hundred are pages, the
    // other 60 notes, 10,001 files in all. With flat set, every file goes to the one folder "all",
    // added only when f is 0. The numbering still counts through the site, so names stay unique
    // there, e.g. f 3, i 45 is "all/note345.txt".
    GeneratedSite(const std::string& name, bool flat) : name(name) {
        Testing::SiteFixture fixture(name);
        fixture.AddFile("index.html", "<html><head><title>Home</title></head><body><p>Home</p></body></html>");
        for (int f = 0; f < Folders; ++f) {
            const std::string folderName = flat ? std::string("all") : "section" + std::to_string(f);
            if (f == 0 || !flat)
                fixture.AddFolder(folderName);
            for (int i = 0; i < FilesPerFolder; ++i) {
                const std::string n = std::to_string(f * FilesPerFolder + i);
                if (i < 40)
                    fixture.AddFile(folderName + "/page" + n + ".html", "<html><head><title>Page " + n +
                                                                            "</title></head><body><p>" + n +
                                                                            "</p></body></html>");
                else
                    fixture.AddFile(folderName + "/note" + n + ".txt", "note " + n + "\n");
            }
        }
        fixture.Settings().basepath = Kestrix::MergePath(sites.Path(), name);
        folder = fixture.WriteTo(sites.Path());
        Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"), Template);
        // Mirrors every folder and file into "preview" with its content, writing each file under
        // its path converted from Latin-1 to UTF-8.
        const std::string preview = Kestrix::MergePath(folder, "preview");
        for (const Testing::FixtureFolder& f : fixture.Folders())
            Kestrix::CreateDirRecursive(preview + "/" + f.path);
        for (const Testing::FixtureFile& file : fixture.Files())
            Testing::WriteWholeFile(preview + "/" + ConvertLatin1ToUtf8(file.path), file.content);
        manager.SetSitesFolder(sites.Path());
    }
    std::string name;
    Testing::TempDir sites;
    SiteManager manager;
    std::string folder;
};

// Built once, on first use; the open and the memory benchmarks share this site.
GeneratedSite& Sections() {
    static GeneratedSite site("Sections", false);
    return site;
}

GeneratedSite& Flat() {
    static GeneratedSite site("Flat", true);
    return site;
}

void Pump() {
    // Handles pending events for at most 5 ms, so a wait loop checks its condition again soon.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_OpenSiteInMainWindow(benchmark::State& state) {
    GeneratedSite& site = Sections();
    Janitor janitor(CORVANE_ROOT, site.manager);
    TMainForm form(janitor);
    int rows = 0;
    for (auto _ : state) {
        if (!form.OpenSite(site.name, true)) {
            state.SkipWithError("the site did not open");
            return;
        }
        // Reads the row count inside the timed part, after OpenSite has returned; the last open's
        // count is reported.
        rows = form.FileList()->topLevelItemCount();
        state.PauseTiming();
        // Closing and handling the events the close leaves happen untimed, so the next open starts
        // from a form without a site.
        form.CloseSite();
        Pump();
        state.ResumeTiming();
    }
    // The 10,000 generated files plus "index.html".
    state.counters["files"] = Folders * FilesPerFolder + 1;
    state.counters["list_rows"] = rows;
}
BENCHMARK(BM_OpenSiteInMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillFolderOf10000Files(benchmark::State& state) {
    GeneratedSite& site = Flat();
    Janitor janitor(CORVANE_ROOT, site.manager);
    TMainForm form(janitor);
    if (!form.OpenSite(site.name, true)) {
        state.SkipWithError("the site did not open");
        return;
    }
    // Opened once, outside the loop; only the change of folder is timed.
    const Folder* all = janitor.GetSite()->GetRoot()->FindSubfolderByName("all");
    QTreeWidgetItem* root = form.ProjectView()->topLevelItem(0);
    QTreeWidgetItem* allNode = form.ProjectView()->FindFolderNode(all->GetId());
    int rows = 0;
    for (auto _ : state) {
        form.ProjectView()->setCurrentItem(allNode);
        rows = form.FileList()->topLevelItemCount();
        state.PauseTiming();
        // Selecting the root untimed makes the next timed setCurrentItem a real change of current
        // item, which Qt does not report for the item already current.
        form.ProjectView()->setCurrentItem(root);
        state.ResumeTiming();
    }
    state.counters["list_rows"] = rows;
    form.CloseSite();
}
BENCHMARK(BM_FillFolderOf10000Files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeakMemoryWithPreview(benchmark::State& state) {
    GeneratedSite& site = Sections();
    Janitor janitor(CORVANE_ROOT, site.manager);
    TMainForm form(janitor);
    // The form is sized and shown so the web view actually renders the page whose memory is
    // counted.
    form.resize(1100, 760);
    form.show();
    for (auto _ : state) {
        if (!form.OpenSite(site.name, true)) {
            state.SkipWithError("the site did not open");
            return;
        }
        auto* view = static_cast<TWebPreview&>(form.Browser()).View();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits up to 60 s for the title of "index.html" to reach the view, handling events in
        // steps of at most 5 ms.
        while (view->title() != "Home" && std::chrono::steady_clock::now() < deadline)
            Pump();
        if (view->title() != "Home") {
            state.SkipWithError("the preview did not show the page");
            return;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so 307,200 KB gives 300 MB; it is the peak of the whole
    // process up to here.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    form.CloseSite();
}
BENCHMARK(BM_PeakMemoryWithPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    Kestrix::IgnoreBrokenPipeSignal();
    // Set before the application object is built, which the web engine requires.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Testing::TempDir settings;
    // Points user and system settings at a temporary folder that lives until main returns, so the
    // benchmarks leave the real settings untouched.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings / "user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, QString::fromStdString(settings / "system"));
    Kestrix::Language::LoadFromFile(std::string(CORVANE_ROOT) + "/language.dat");
    // The splash and the startup wizard are turned off before any form is built.
    Preferences prefs = GlobalPreferences().Get();
    prefs.ShowSplash = false;
    prefs.StartupWizard = false;
    GlobalPreferences().Set(prefs);
    // Made before any benchmark, so messages from the worker threads have their way to this
    // thread.
    ThreadCommunicator::CreateWindow();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
