// Renders the pages of a generated site through the engine host and the engine program of the
// install root, one page after another as the scheduler's worker does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/scheduler.h"
#include "engine/solovane.h"
#include "kestrix/path.h"
#include "kestrix/process.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "tests/common/site_fixture/site_fixture.h"

using namespace Corvane;

namespace {

// Times the engine rendering 1,000 pages one by one through a single engine host, for a site of
// 1,000 pages and for one of 10,000. GeneratedSite writes and loads a site once, then keeps the
// project settings and one FileSettings per file from the scheduler's item builders. RenderPages
// sends each page's settings to the host and waits for its result before sending the next.
constexpr int Pages = 1000;
constexpr int Folders = 10;

struct GeneratedSite {
    // A site of this many pages, spread over the folders.
    explicit GeneratedSite(int pages) {
        Testing::SiteFixture fixture("Bench");
        for (int f = 0; f < Folders; ++f)
            fixture.AddFolder("section" + std::to_string(f));
        for (int p = 0; p < pages; ++p) {
            const std::string n = std::to_string(p);
            // Pages are dealt round the folders by remainder: page 23 goes into section3.
            fixture.AddFile("section" + std::to_string(p % Folders) + "/page" + n + ".html",
                            "<html><head><title>Page " + n + "</title></head><body><h1>Page " + n +
                                "</h1><p>Some text for page " + n + ".</p></body></html>");
        }
        folder = fixture.WriteTo(sites.Path());
        // The template is written after the fixture, into the site folder that WriteTo returned.
        Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"),
                                "<!DOCTYPE html>\n<html><head><title><?cv= title ?></title></head>\n"
                                "<body><div class=\"page\"><?cv= content ?></div></body></html>\n");
        manager.SetSitesFolder(sites.Path());
        // On a failed load the constructor stops here and leaves files empty; RenderPages checks
        // loaded and skips.
        loaded = site.Load("Bench") == LoadResult::Ok;
        if (!loaded)
            return;
        auto resync = Scheduler::MakeResyncItem(site);
        project = resync->settings;
        // The project data goes to disk, at the project file path with a .pub suffix, before any
        // page is rendered.
        Testing::WriteWholeFile(resync->projectFilePath + ".pub", resync->projectData.ToString());
        // Files for which MakeFileItem returns no item are left out, so files may hold fewer
        // entries than the site has files.
        for (const File* file : site.GetRoot()->GetFilesRecursive())
            if (auto item = Scheduler::MakeFileItem(*file, TodoPriority::WholeSite))
                files.push_back(item->settings);
    }

    // Declared in this order so that site is built after the manager it points to and destroyed
    // before it, and the temporary folder outlives both.
    Testing::TempDir sites;
    SiteManager manager;
    Site site{&manager};
    std::string folder;
    bool loaded = false;
    Solovane::ProjectSettings project;
    std::vector<Solovane::FileSettings> files;
};

// Renders the first Pages pages of the site, as the engine host does for any owner.
void RenderPages(benchmark::State& state, const GeneratedSite& generated) {
    if (!Bench::HaveEngine(state))
        return;
    // Needs at least Pages entries; the large site has more, and only its first 1,000 are
    // rendered.
    if (!generated.loaded || generated.files.size() < Pages) {
        state.SkipWithError("the generated site did not load");
        return;
    }
    // One host is made before the timed loop and serves every page of every iteration.
    Solovane host(CORVANE_ROOT);
    host.SetProjectSettings(generated.project);
    int failures = 0;
    // A page can be counted twice, once by the error callback and once by a result other than
    // Done; any count above zero only marks the run as failed.
    host.SetOnError([&failures](const Solovane::VanescriptError&) { ++failures; });
    for (auto _ : state) {
        for (int i = 0; i < Pages; ++i) {
            host.PublishFile(generated.files[i]);
            if (host.WaitForResult() != Solovane::Result::Done)
                ++failures;
        }
    }
    if (failures)
        state.SkipWithError("pages failed to render");
    // kIsRate divides by the elapsed time: two iterations of 1,000 pages in 4 s give 500 pages per
    // second.
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Pages, benchmark::Counter::kIsRate);
}

void BM_RenderPages(benchmark::State& state) {
    // Static, so the site is generated once, before the first timed iteration, and reused by later
    // runs of this benchmark.
    static const GeneratedSite generated(Pages);
    RenderPages(state, generated);
}
BENCHMARK(BM_RenderPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pages in a site ten times as large: every engine process reads the larger project data.
void BM_RenderPagesOfALargeSite(benchmark::State& state) {
    static const GeneratedSite generated(10 * Pages);
    RenderPages(state, generated);
}
BENCHMARK(BM_RenderPagesOfALargeSite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    Kestrix::IgnoreBrokenPipeSignal();
    benchmark::Initialize(&argc, argv);
    // Returns 1 when arguments remain that the benchmark library did not recognise.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
