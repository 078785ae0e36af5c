// What an engine process pays to learn the project's folders and files before its first page: the
// data of a 10,000-page site parsed from its text, or read through the index kept beside it.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/scheduler.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "vanescript/projectdata.h"

using namespace Corvane;

namespace {

struct GeneratedData {
    GeneratedData() {
        Testing::SiteFixture fixture("Bench");
        for (int f = 0; f < 100; ++f)
            fixture.AddFolder("section" + std::to_string(f));
        for (int p = 0; p < 10000; ++p)
            fixture.AddFile("section" + std::to_string(p % 100) + "/page" + std::to_string(p) + ".html",
                            "<html><body>Page " + std::to_string(p) + "</body></html>");
        const std::string folder = fixture.WriteTo(sites.Path());
        manager.SetSitesFolder(sites.Path());
        if (site.Load("Bench") != LoadResult::Ok)
            return;
        auto resync = Scheduler::MakeResyncItem(site);
        path = resync->projectFilePath + ".pub";
        index = Kestrix::MergePath(sites.Path(), "projectdata.idx");
        Testing::WriteWholeFile(path, resync->projectData.ToString());
    }
    Testing::TempDir sites;
    SiteManager manager;
    Site site{&manager};
    std::string path, index;
};

const GeneratedData& Data() {
    static const GeneratedData data;
    return data;
}

void BM_ProjectData_Parse10000Files(benchmark::State& state) {
    const GeneratedData& data = Data();
    for (auto _ : state) {
        VaneScript::ProjectData project;
        if (!project.Load(data.path))
            state.SkipWithError("the data did not load");
        benchmark::DoNotOptimize(project.FindFile(5000));
    }
}
BENCHMARK(BM_ProjectData_Parse10000Files)->Unit(benchmark::kMillisecond);

void BM_ProjectData_Index10000Files(benchmark::State& state) {
    const GeneratedData& data = Data();
    {
        VaneScript::ProjectData first; // leaves the index
        if (!first.Load(data.path, data.index))
            state.SkipWithError("the data did not load");
    }
    for (auto _ : state) {
        VaneScript::ProjectData project;
        if (!project.Load(data.path, data.index))
            state.SkipWithError("the data did not load");
        benchmark::DoNotOptimize(project.FindFile(5000));
    }
}
BENCHMARK(BM_ProjectData_Index10000Files)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
