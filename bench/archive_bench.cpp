// Site archives of a generated 10,000-file site against the system's tar and gzip on the same
// files at the same compression level (9):
//   BM_Export vs BM_SystemTarCreate (tar -cf with gzip -9; goal: export at most 1.2 times slower)
//   BM_Import vs BM_SystemTarExtract (tar -xzf of the same files)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "kestrix/path.h"
#include "operations/siteexporter.h"
#include "operations/siteimporter.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "tests/common/site_fixture/site_fixture.h"

using namespace Corvane;

namespace {

constexpr int Folders = 100;
constexpr int FilesPerFolder = 100;

// Wraps a path in single quotes so the shell in std::system reads it as one word, even when it
// holds spaces.
std::string Quote(const std::string& s) {
    return "'" + s + "'"; // the paths here are our own temporary folders, without quotes
}

// Builds once a site "Bench" of 100 folders "section<f>", each with 100 HTML pages of 20
// paragraphs; pages are numbered across the whole site, so page n = f * 100 + i (folder 3, file 5
// is "section3/page305.html"). It then loads the site; a failed load aborts the program.
struct Fixture {
    Fixture() {
        Testing::SiteFixture fixture("Bench");
        for (int f = 0; f < Folders; ++f) {
            const std::string folder = "section" + std::to_string(f);
            fixture.AddFolder(folder);
            for (int i = 0; i < FilesPerFolder; ++i) {
                const std::string n = std::to_string(f * FilesPerFolder + i);
                std::string text = "<html><head><title>Page " + n + "</title></head><body>";
                for (int line = 0; line < 20; ++line)
                    text += "<p>Paragraph " + std::to_string(line) + " of page " + n + ", some ordinary text.</p>\n";
                fixture.AddFile(folder + "/page" + n + ".html", text + "</body></html>\n");
            }
        }
        siteDir = fixture.WriteTo(sites.Path());
        Testing::WriteWholeFile(siteDir + "/template.tpl", "<html><?cv= content ?></html>\n");
        Testing::WriteWholeFile(siteDir + "/profile.prl", "[profile]\n");
        manager.SetSitesFolder(sites.Path());
        site = std::make_unique<Site>(&manager);
        if (site->Load("Bench") != LoadResult::Ok)
            std::abort();
        // Both outputs go to a folder of their own, away from the site folder that tar reads.
        archive = out / "bench.cvf";
        tarball = out / "bench.tgz";
    }

    Testing::TempDir sites;
    Testing::TempDir out;
    SiteManager manager;
    std::unique_ptr<Site> site;
    std::string siteDir;
    std::string archive;
    std::string tarball;
};

// A function-local static, so the 10,000 files are generated once, on the first call and outside
// every timed loop.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Export(Fixture& f) {
    SiteExporter exporter(f.archive);
    int code = -1;
    // The close callback gets the result code; any code but 11 ends the whole program instead of
    // skipping one benchmark.
    exporter.SetOnClose([&code](int c, const std::string&) { code = c; });
    exporter.Run(f.site.get());
    if (code != 11)
        std::abort();
}

void SystemTarCreate(Fixture& f) {
    // Names the site's four entries one by one, so the tarball holds the same files the exporter
    // reads; a missing entry makes tar fail and the program abort.
    const std::string command = "tar -I 'gzip -9' -cf " + Quote(f.tarball) + " -C " + Quote(f.siteDir) +
                                " project.cvp template.tpl profile.prl content";
    if (std::system(command.c_str()) != 0)
        std::abort();
}

void BM_Export(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state)
        Export(f);
}

void BM_SystemTarCreate(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state)
        SystemTarCreate(f);
}

void BM_Import(benchmark::State& state) {
    Fixture& f = Shared();
    // Exports once, untimed, so the archive exists before the first import.
    Export(f);
    for (auto _ : state) {
        SiteImporter importer("Copy", f.archive);
        int code = -1;
        importer.SetOnClose([&code](int c, const std::string&) { code = c; });
        importer.Import(f.manager);
        if (code != 11)
            std::abort();
        // Removing the imported copy is left out of the time, so each import writes its site
        // "Copy" anew.
        state.PauseTiming();
        Kestrix::RemoveDirRecursive(f.manager.GetSitePath("Copy"));
        state.ResumeTiming();
    }
}

void BM_SystemTarExtract(benchmark::State& state) {
    Fixture& f = Shared();
    // Builds the tarball untimed before extracting it.
    SystemTarCreate(f);
    const std::string target = f.out / "extract";
    for (auto _ : state) {
        // Clearing and recreating the target is untimed, so each extraction writes into an empty
        // folder.
        state.PauseTiming();
        Kestrix::RemoveDirRecursive(target);
        Kestrix::CreateDirRecursive(target);
        state.ResumeTiming();
        const std::string command = "tar -xzf " + Quote(f.tarball) + " -C " + Quote(target);
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
}

} // namespace

// Real time is measured because tar and gzip run in child processes, whose CPU time this thread's
// clock does not see; 5 iterations keep a run of 10,000 files short.
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SystemTarCreate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SystemTarExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
