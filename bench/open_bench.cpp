// Opening a generated site of 10,000 files as the main window does: the Janitor opens and locks it,
// the site analyser compares the preview folder with the tree and renders what has no output.
//   BM_OpenUpToDate: every file has its output, so the analyser only scans (goal: under 0.3 s).
//   BM_RenderFromEmptyPreview: the preview folder is empty, so every publishable file is rendered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>

#include "bench/event_loop_main.h"
#include "engine/janitor.h"
#include "engine/siteanalyzer.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "tests/common/site_fixture/site_fixture.h"

using namespace Corvane;

namespace {

constexpr int Folders = 100;
constexpr int FilesPerFolder = 100; // 40 pages and 60 files that are copied

struct GeneratedSite {
    GeneratedSite() {
        Testing::SiteFixture fixture("Bench");
        for (int f = 0; f < Folders; ++f) {
            const std::string folderName = "section" + std::to_string(f);
            fixture.AddFolder(folderName);
            for (int i = 0; i < FilesPerFolder; ++i) {
                const std::string n = std::to_string(f * FilesPerFolder + i);
                if (i < 40)
                    fixture.AddFile(folderName + "/page" + n + ".html", "<html><head><title>Page " + n +
                                                                            "</title></head><body><p>Text " + n +
                                                                            "</p></body></html>");
                else
                    fixture.AddFile(folderName + "/note" + n + ".txt", "note " + n + "\n");
            }
        }
        fixture.Settings().basepath = Kestrix::MergePath(sites.Path(), "Bench");
        folder = fixture.WriteTo(sites.Path());
        Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"),
                                "<!DOCTYPE html>\n<html><head><title><?cv= title ?></title></head>\n"
                                "<body><?cv= content ?></body></html>\n");
        manager.SetSitesFolder(sites.Path());
        for (const Testing::FixtureFile& file : fixture.Files())
            outputs.push_back(file.path);
    }

    std::string Preview() const { return Kestrix::MergePath(folder, "preview"); }

    void EmptyPreview() const {
        Kestrix::RemoveDirRecursive(Preview());
        Kestrix::CreateDirRecursive(Preview());
    }

    // Existence and names are all the analyser looks at.
    void FillPreview() const {
        EmptyPreview();
        for (int f = 0; f < Folders; ++f)
            Kestrix::CreateDirRecursive(Preview() + "/section" + std::to_string(f));
        for (const std::string& path : outputs)
            Testing::WriteWholeFile(Preview() + "/" + ConvertLatin1ToUtf8(path), "");
    }

    Testing::TempDir sites;
    SiteManager manager;
    std::string folder;
    std::vector<std::string> outputs;
};

GeneratedSite& Generated() {
    static GeneratedSite site;
    return site;
}

struct OpenFigures {
    bool ok = false;
    double openSeconds = 0; // SiteOpen: load, lock, resync
    double analyseSeconds = 0;
    std::size_t errors = 0;
};

// Opens the site and runs the analysis to its end, as the main window does.
OpenFigures OpenAndAnalyse(Janitor& janitor) {
    using Clock = std::chrono::steady_clock;
    OpenFigures figures;
    const auto start = Clock::now();
    const Janitor::OpenResult result = janitor.SiteOpen("Bench");
    const auto opened = Clock::now();
    if (result.code != Janitor::OpenCode::Opened)
        return figures;

    SiteTransactionPtr transaction = janitor.BeginTransaction();
    bool closed = false;
    int code = 0;
    {
        SiteAnalyzer analyzer(transaction.get(), CORVANE_ROOT, result.basePathCorrected);
        analyzer.SetOnProgressUpdate([](int, const std::string&, int) { return true; });
        analyzer.SetOnClose([&](int c, const std::string&) {
            code = c;
            closed = true;
        });
        analyzer.Start();
        const auto deadline = Clock::now() + std::chrono::minutes(30);
        while (!closed && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        figures.errors = analyzer.errors.size();
    }
    janitor.SiteChanged(transaction->Commit());
    const auto analysed = Clock::now();
    figures.ok = closed && code == SiteAnalyzer::Finished;
    figures.openSeconds = std::chrono::duration<double>(opened - start).count();
    figures.analyseSeconds = std::chrono::duration<double>(analysed - opened).count();
    return figures;
}

bool HaveEngine(benchmark::State& state) {
    if (::access(Solovane::EnginePath(CORVANE_ROOT).c_str(), X_OK) == 0)
        return true;
    state.SkipWithError("no engine program in the install root");
    return false;
}

void BM_OpenUpToDate(benchmark::State& state) {
    if (!HaveEngine(state))
        return;
    GeneratedSite& site = Generated();
    site.FillPreview();
    Janitor janitor(CORVANE_ROOT, site.manager);
    double open = 0, analyse = 0;
    for (auto _ : state) {
        const OpenFigures figures = OpenAndAnalyse(janitor);
        state.PauseTiming();
        janitor.CloseSite();
        state.ResumeTiming();
        if (!figures.ok) {
            state.SkipWithError("the analysis did not finish");
            return;
        }
        open += figures.openSeconds;
        analyse += figures.analyseSeconds;
    }
    state.counters["open_s"] = benchmark::Counter(open, benchmark::Counter::kAvgIterations);
    state.counters["analyse_s"] = benchmark::Counter(analyse, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenUpToDate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderFromEmptyPreview(benchmark::State& state) {
    if (!HaveEngine(state))
        return;
    GeneratedSite& site = Generated();
    Janitor janitor(CORVANE_ROOT, site.manager);
    std::size_t errors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        site.EmptyPreview();
        state.ResumeTiming();
        const OpenFigures figures = OpenAndAnalyse(janitor);
        state.PauseTiming();
        janitor.CloseSite();
        state.ResumeTiming();
        if (!figures.ok) {
            state.SkipWithError("the analysis did not finish");
            return;
        }
        errors += figures.errors;
    }
    std::size_t outputs = 0;
    for (const std::string& entry : Testing::DiskTree(site.Preview()))
        if (entry.back() != '/')
            ++outputs;
    state.counters["files"] = Folders * FilesPerFolder;
    state.counters["outputs"] = static_cast<double>(outputs);
    state.counters["engine_messages"] = static_cast<double>(errors);
}
BENCHMARK(BM_RenderFromEmptyPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return Corvane::Bench::RunWithEventLoop(argc, argv);
}
