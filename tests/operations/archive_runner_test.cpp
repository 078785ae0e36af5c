// The archive jobs as the program runs them: bound to a runner, on a worker thread, reporting to
// the user-interface thread.
#include "archive_test_util.h"
#include "engine/siteoperation.h"
#include "operations/siteexporter.h"
#include "operations/siteimporter.h"
#include "support/threadcommunicator.h"

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <thread>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Runs the event loop until done() holds; false when 30 seconds passed first.
bool PumpUntil(const std::function<bool()>& done) {
    // A steady clock, so wall-clock changes neither shorten nor stretch the 30-second limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass runs a nested event loop for about 2 ms so messages the worker posted are
        // handled on this thread, then checks done again.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

TEST(ArchiveJobs, ExportAndImportRunOnAWorkerAndReportToTheInterfaceThread) {
    ThreadCommunicator::CreateWindow();
    TempDir sites, out;
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    SiteFixture fixture("Demo");
    // Non-ASCII folder and file names test that paths survive export and import; the last check
    // reads the file back by that path.
    fixture.Add("folder \"Grüße\"\nfile \"Grüße/Köln.html\" content=x\nfile index.html content=y");
    WriteSiteFiles(fixture.WriteTo(sites.Path()));
    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    // The test thread acts as the interface thread, and every callback is compared against it.
    const std::thread::id uiThread = std::this_thread::get_id();

    // Runs the job through a runner until its close message has been handled here.
    auto run = [&](SiteOperation& job, std::function<void()> body) {
        Recorder r;
        bool onUiThread = true;
        bool closed = false;
        job.SetOnProgressUpdate([&](const std::string& name, int percent) {
            // ANDing keeps one callback from another thread visible even if later ones return to
            // this thread.
            onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
            r.progress.emplace_back(name, percent);
            return true;
        });
        job.SetOnClose([&](int code, const std::string& text) {
            onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
            r.closes.emplace_back(code, text);
            closed = true;
        });
        {
            // The runner lives only in this scope, so it is destroyed after the close message is
            // seen and before the result is checked.
            SiteOperationRunner runner(job, std::move(body));
            runner.Start();
            EXPECT_TRUE(PumpUntil([&] { return closed; }));
        }
        EXPECT_TRUE(onUiThread);
        return r;
    };

    const std::string archive = out / "demo.cvf";
    SiteExporter exporter(archive);
    Recorder exported = run(exporter, [&] { exporter.Run(&site); });
    EXPECT_EQ(exported.Report(), std::make_pair(11, std::string()));
    // The last progress report of the export must be 100 percent.
    EXPECT_EQ(exported.Percentages().back(), 100);

    // The archive just exported is imported as a new site named "Copy".
    SiteImporter importer("Copy", archive);
    Recorder imported = run(importer, [&] { importer.Import(manager); });
    EXPECT_EQ(imported.Report(), std::make_pair(11, std::string()));
    EXPECT_EQ(ReadWholeFile(manager.GetSitePath("Copy") + "/content/Grüße/Köln.html"), "x");
}
