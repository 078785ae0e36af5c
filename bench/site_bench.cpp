// Loading and saving a large site: 10,000 files in 1,000 folders, on a real disk.
#include "kestrix/stream.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "tests/common/site_fixture/site_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace Corvane;

// Times loading, saving and taking an in-memory project snapshot of one large generated site.
// LargeSite writes the site to a temporary sites folder once and keeps the SiteManager that points
// at it. Each benchmark builds its own Site on that manager and loads the site by name. The save
// and snapshot benchmarks load it untimed and first check that it loaded as expected.
struct LargeSite {
    Testing::TempDir sites;
    SiteManager manager;

    LargeSite() {
        manager.SetSitesFolder(sites.Path());
        Testing::SiteFixture fixture("Large");
        fixture.Add("site description=\"A large site\" ftphostname=ftp.example.org ftppassword=pw ftppasswordstore=1");
        // 100 folders with 9 subfolders each, 10 files in every folder.
        for (int top = 0; top < 100; ++top) {
            std::string topPath = "section" + std::to_string(top);
            FolderSettings topSettings(FolderType::Normal);
            topSettings.title = "Section " + std::to_string(top);
            fixture.AddFolder(topPath, topSettings);
            for (int sub = 0; sub <= 9; ++sub) {
                // Sub 0 stands for the section folder itself, so each section holds 10 pages plus
                // nine chapters of 10 pages. That makes 100 × 10 folders and 10,000 files in all,
                // the counts BM_SaveSite checks.
                std::string path = sub == 0 ? topPath : topPath + "/chapter" + std::to_string(sub);
                if (sub != 0)
                    fixture.AddFolder(path, FolderSettings(FolderType::Normal));
                for (int f = 0; f < 10; ++f) {
                    FileSettings s(FileType::Html);
                    s.title = "Page " + std::to_string(f) + " of " + path;
                    s.description = "A page about \"things\"\nwith two lines";
                    s.keywords = "alpha, beta, gamma";
                    s.ordering = f;
                    fixture.AddFile(path + "/page" + std::to_string(f) + ".html", s);
                }
            }
        }
        fixture.WriteTo(sites.Path());
    }
};

// Built once on the first call and shared by the three benchmarks, so the site is written to disk
// once and its construction falls outside every timed loop.
LargeSite& Large() {
    static LargeSite site;
    return site;
}

void BM_LoadSite(benchmark::State& state) {
    LargeSite& large = Large();
    for (auto _ : state) {
        // A new Site each iteration, so its construction, and its destruction at the end of the
        // iteration, are timed along with Load.
        Site site(&large.manager);
        if (site.Load("Large") != LoadResult::Ok)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(site.GetRoot());
    }
}
BENCHMARK(BM_LoadSite)->Unit(benchmark::kMillisecond);

void BM_SaveSite(benchmark::State& state) {
    LargeSite& large = Large();
    Site site(&large.manager);
    if (site.Load("Large") != LoadResult::Ok || site.GetRoot()->GetFilesRecursive().size() != 10000 ||
        site.GetRoot()->GetFoldersRecursive().size() != 1000) {
        state.SkipWithError("unexpected site");
        return;
    }
    // Saves the same unchanged site over and over after one untimed load.
    for (auto _ : state)
        if (!site.Save())
            state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveSite)->Unit(benchmark::kMillisecond);

// The engine's snapshot of the project as taken right after a commit, which saved the site, and
// as taken after a change that no save followed.
void BM_ProjectSnapshot(benchmark::State& state) {
    // Arg 1 measures right after a save. Arg 0 makes each iteration first set the site settings to
    // their current value, which counts as the change that no save follows.
    const bool saved = state.range(0) != 0;
    LargeSite& large = Large();
    Site site(&large.manager);
    // The untimed save puts both cases just after a commit before the loop starts.
    if (site.Load("Large") != LoadResult::Ok || !site.Save()) {
        state.SkipWithError("unexpected site");
        return;
    }
    for (auto _ : state) {
        if (!saved && site.SetSiteSettings(site.GetSettings()) != SiteResult::Ok)
            state.SkipWithError("no change");
        // The snapshot is written into memory, so no disk write is timed.
        Kestrix::MemoryRWStream snapshot;
        if (!site.WriteProject(snapshot))
            state.SkipWithError("snapshot failed");
        benchmark::DoNotOptimize(snapshot.Data().data());
    }
}
BENCHMARK(BM_ProjectSnapshot)->ArgName("saved")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
