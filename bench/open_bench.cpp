// Opening a generated site of 10,000 files as the main window does: the Janitor opens and locks it,
// the site analyser compares the preview folder with the tree and renders what has no output.
//   BM_OpenUpToDate: every file has its output, so the analyser only scans (goal: under 0.3 s).
//   BM_RenderFromEmptyPreview: the preview folder is empty, so every publishable file is rendered.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/bench_support.h"
#include "bench/event_loop_main.h"
#include "engine/janitor.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "support/language.h"
#include "tests/common/site_fixture/site_fixture.h"

using namespace Corvane;

namespace {

constexpr int Folders = 100;
constexpr int FilesPerFolder = 100;

// 40 pages and 60 notes, which are copied, in each folder.
struct GeneratedSite : Bench::PagesSite {
    GeneratedSite() : PagesSite(Folders, FilesPerFolder, 40) {}

    // Existence and names are all the analyser looks at.
    void FillPreview() const {
        EmptyPreview();
        for (int f = 0; f < Folders; ++f)
            Kestrix::CreateDirRecursive(Preview() + "/section" + std::to_string(f));
        for (const std::string& path : outputs)
            Testing::WriteWholeFile(Preview() + "/" + ConvertLatin1ToUtf8(path), "");
    }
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
    const Bench::AnalysisRun run =
        Bench::RunAnalysis(transaction.get(), result.basePathCorrected, std::chrono::minutes(30));
    figures.errors = run.errors;
    janitor.SiteChanged(transaction->Commit());
    const auto analysed = Clock::now();
    figures.ok = run.finished;
    figures.openSeconds = std::chrono::duration<double>(opened - start).count();
    figures.analyseSeconds = std::chrono::duration<double>(analysed - opened).count();
    return figures;
}

void BM_OpenUpToDate(benchmark::State& state) {
    if (!Bench::HaveEngine(state))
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
    if (!Bench::HaveEngine(state))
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
