// One changed page of a 10,000-file site, from the edit to its output written, as the program does
// it: a transaction changes the page's settings, the commit saves the site, Janitor::SiteChanged
// hands the preview scheduler a new project snapshot and the page, and the scheduler's engine
// renders it. The time ends when the page's "up to date" report reaches the listeners on the
// interface thread. Counters split it: commit_ms (saving), changed_ms (SiteChanged on the interface
// thread), the rest is the scheduler and the engine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <QCoreApplication>

#include "bench/bench_support.h"
#include "bench/event_loop_main.h"
#include "engine/janitor.h"

using namespace Corvane;

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the changed page's report.
class PageWatch : public JanitorCallbackInterface {
public:
    void FileStatusChanged(const File* file, PublishStatus::Type status) override {
        if (file && file->GetId() == fileId && status == PublishStatus::UpToDate)
            done = true;
        if (file && file->GetId() == fileId && status == PublishStatus::Failed)
            failed = true;
    }
    int fileId = 0;
    bool done = false;
    bool failed = false;
};

bool PumpUntil(const bool& flag, const bool& failed) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!flag && !failed && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return flag;
}

void BM_EditToOutput(benchmark::State& state) {
    if (!Bench::HaveEngine(state))
        return;
    // 100 folders of 100 pages.
    static Bench::PagesSite generated(100, 100, 100);
    Janitor janitor(CORVANE_ROOT, generated.manager);
    if (janitor.SiteOpen("Bench").code != Janitor::OpenCode::Opened) {
        state.SkipWithError("the generated site did not open");
        return;
    }
    PageWatch watch;
    janitor.AddListener(&watch);
    const File* page = janitor.GetSite()->FindFileByPath("section50/page5050.html");
    if (!page) {
        state.SkipWithError("no page to change");
        return;
    }
    watch.fileId = page->GetId();
    int edits = 0;
    double commitSeconds = 0;
    double changedSeconds = 0;
    // One edit; false when it did not come through.
    auto edit = [&](bool counted) {
        watch.done = false;
        watch.failed = false;
        const auto start = Clock::now();
        SiteTransactionPtr transaction = janitor.BeginTransaction();
        FileSettings settings = page->GetSettings();
        settings.description = "Changed " + std::to_string(++edits);
        if (transaction->SetFileSettings(page, settings) != SiteResult::Ok)
            return false;
        const SiteTransaction::Events events = transaction->Commit();
        const auto committed = Clock::now();
        janitor.SiteChanged(events);
        const auto changed = Clock::now();
        if (!PumpUntil(watch.done, watch.failed))
            return false;
        if (counted) {
            commitSeconds += std::chrono::duration<double>(committed - start).count();
            changedSeconds += std::chrono::duration<double>(changed - committed).count();
        }
        return true;
    };
    // The page and the engine settle before the next edit, as between two edits by hand.
    auto settle = [&] {
        const auto until = Clock::now() + std::chrono::milliseconds(50);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // A first change starts the scheduler's engine and leaves the project data index warm, as an
    // edit in a site that has been open a while finds them.
    if (!edit(false)) {
        state.SkipWithError("the page was not rendered");
        return;
    }
    settle();
    for (auto _ : state) {
        if (!edit(true)) {
            state.SkipWithError("the page was not rendered");
            break;
        }
        state.PauseTiming();
        settle();
        state.ResumeTiming();
    }
    janitor.RemoveListener(&watch);
    (void)janitor.CloseSite();
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["commit_ms"] = commitSeconds * 1000 / n;
        state.counters["changed_ms"] = changedSeconds * 1000 / n;
    }
}
BENCHMARK(BM_EditToOutput)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    return Corvane::Bench::RunWithEventLoop(argc, argv);
}
