#pragma once
// What several benchmarks share: the check for the engine program, a generated site of pages and
// notes, and a run of the site analyser to its end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>

#include "engine/siteanalyzer.h"
#include "engine/solovane.h"
#include "kestrix/path.h"
#include "site/sitemanager.h"
#include "tests/common/site_fixture/site_fixture.h"

namespace Corvane::Bench {

// True when the install root has the engine program; otherwise the benchmark is skipped.
inline bool HaveEngine(benchmark::State& state) {
    if (::access(Solovane::EnginePath(CORVANE_ROOT).c_str(), X_OK) == 0)
        return true;
    state.SkipWithError("no engine program in the install root");
    return false;
}

// The site "Bench" in a sites folder of its own: folders "section<f>", each holding first HTML
// pages "page<n>.html", then text notes "note<n>.txt" (n counts through the whole site), and a
// template that shows a page's title and content.
struct PagesSite {
    PagesSite(int folders, int filesPerFolder, int pagesPerFolder) {
        Testing::SiteFixture fixture("Bench");
        for (int f = 0; f < folders; ++f) {
            const std::string folderName = "section" + std::to_string(f);
            fixture.AddFolder(folderName);
            for (int i = 0; i < filesPerFolder; ++i) {
                const std::string n = std::to_string(f * filesPerFolder + i);
                if (i < pagesPerFolder)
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

    Testing::TempDir sites;
    SiteManager manager;
    std::string folder;
    // Every file's path in the site, as the fixture names it.
    std::vector<std::string> outputs;
};

// What a run of the site analyser came to.
struct AnalysisRun {
    bool finished = false; // closed as finished within the limit
    std::size_t errors = 0;
};

// Runs the site analyser on the transaction's site to its end, as the main window does, answering
// every progress message; one not closed within the limit is ended with the analyser.
inline AnalysisRun RunAnalysis(SiteTransaction* transaction, bool rebuildAll, std::chrono::minutes limit) {
    using Clock = std::chrono::steady_clock;
    AnalysisRun run;
    bool closed = false;
    int code = 0;
    SiteAnalyzer analyzer(transaction, CORVANE_ROOT, rebuildAll);
    analyzer.SetOnProgressUpdate([](int, const std::string&, int) { return true; });
    analyzer.SetOnClose([&](int c, const std::string&) {
        code = c;
        closed = true;
    });
    analyzer.Start();
    const auto deadline = Clock::now() + limit;
    while (!closed && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.finished = closed && code == SiteAnalyzer::Finished;
    run.errors = analyzer.errors.size();
    return run;
}

} // namespace Corvane::Bench
