// What an engine process pays to learn the project's folders and files before its first page: the
// data of a 10,000-page site parsed from its text, or read through the index kept beside it.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "engine/scheduler.h"
#include "engine/solovane.h"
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
        Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"),
                                "<!DOCTYPE html>\n<html><head><title><?cv= title ?></title></head>\n"
                                "<body><?cv= content ?></body></html>\n");
        manager.SetSitesFolder(sites.Path());
        if (site.Load("Bench") != LoadResult::Ok)
            return;
        auto resync = Scheduler::MakeResyncItem(site);
        project = resync->settings;
        path = resync->projectFilePath + ".pub";
        index = Kestrix::MergePath(sites.Path(), "projectdata.idx");
        engineIndex = Kestrix::MergePath(project.compileCacheFolder, "projectdata.idx");
        Testing::WriteWholeFile(path, resync->projectData.ToString());
        if (const File* file = site.FindFileByPath("section50/page5050.html"))
            if (auto item = Scheduler::MakeFileItem(*file, TodoPriority::WholeSite))
                page = item->settings;
    }
    Testing::TempDir sites;
    SiteManager manager;
    Site site{&manager};
    std::string path, index, engineIndex;
    Solovane::ProjectSettings project;
    Solovane::FileSettings page;
};

// An index of the data as it was before a change: a project description more.
std::string StaleIndex(const GeneratedData& data) {
    const std::string before = data.path + ".before";
    const std::string index = data.index + ".before";
    std::string text = Testing::ReadWholeFile(data.path);
    text.insert(0, "###CORVANEPROJECT\ndescription:string=before the change\n");
    Testing::WriteWholeFile(before, text);
    VaneScript::ProjectData first;
    if (!first.Load(before, index))
        return {};
    return Testing::ReadWholeFile(index);
}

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

// The first engine after an edit: the index is of the data before the change, so the data is parsed
// and a new index written. With "write_later" 1 the index is written after the timed part, as the
// engine writes it once the page's reply has gone out.
void BM_ProjectData_StaleIndex10000Files(benchmark::State& state) {
    const GeneratedData& data = Data();
    const std::string stale = StaleIndex(data);
    if (stale.empty())
        state.SkipWithError("the data did not load");
    const auto write =
        state.range(0) ? VaneScript::ProjectData::IndexWrite::Later : VaneScript::ProjectData::IndexWrite::Now;
    for (auto _ : state) {
        state.PauseTiming();
        Testing::WriteWholeFile(data.index, stale);
        state.ResumeTiming();
        VaneScript::ProjectData project;
        if (!project.Load(data.path, data.index, write))
            state.SkipWithError("the data did not load");
        benchmark::DoNotOptimize(project.FindFile(5000));
        state.PauseTiming();
        project.WriteOwedIndex();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProjectData_StaleIndex10000Files)->ArgName("write_later")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same in the engine program, which pays for every fresh page of memory: from the host sending
// a page of the changed site to a new engine process to the page's "Done". With "stale" 0 the index
// is the data's own, as for every later engine.
void BM_ProjectData_EngineAfterChange(benchmark::State& state) {
    const GeneratedData& data = Data();
    if (!Bench::HaveEngine(state))
        return;
    const std::string stale = StaleIndex(data);
    if (stale.empty() || data.page.fileId == 0) {
        state.SkipWithError("the data did not load");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (state.range(0))
            Testing::WriteWholeFile(data.engineIndex, stale);
        {
            Solovane host(CORVANE_ROOT);
            state.ResumeTiming();
            host.SetProjectSettings(data.project);
            host.PublishFile(data.page);
            if (host.WaitForResult() != Solovane::Result::Done)
                state.SkipWithError("the page failed to render");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProjectData_EngineAfterChange)
    ->ArgName("stale")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
