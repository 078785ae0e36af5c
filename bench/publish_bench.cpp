// Publishing a 1,000-page live output to an FTP server on the loopback address through the engine's
// publishing script: a first upload into an empty server, and a second one of the unchanged site.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/solovane.h"
#include "support/externalscript.h"
#include "tests/publishing/publishing_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace Corvane;

// Times the engine's FTP publishing script against a local test server, once into an emptied
// server and once over a site the server already holds. One shared Fixture writes the pages and
// starts the server. Publish runs the script and counts the upload lines in its output. Forget
// clears the local publish folder and the server's copy, so the next Publish starts from nothing.
constexpr int Pages = 1000;

struct Fixture {
    Testing::TempDir site;
    Testing::FtpServer server;
    std::uint64_t bytes = 0;
    bool ok = false;

    Fixture() {
        const std::string text(1300, 'x');
        for (int i = 0; i < Pages; ++i) {
            // Pages go 50 to a folder: page 137 lands in live/section2, and the 1,000 pages fill
            // section0 to section19.
            const std::string folder = site / ("live/section" + std::to_string(i / 50));
            fs::create_directories(folder);
            const std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body><p>" +
                                     text + "</p></body></html>\n";
            Testing::WriteWholeFile(folder + "/page" + std::to_string(i) + ".html", page);
            bytes += page.size();
        }
        // A failed start leaves ok false, and both benchmarks then skip.
        ok = server.Start();
    }

    // Runs the script once; the number of files it uploaded, or -1 when it did not finish.
    int Publish() {
        ExternalScript script(Solovane::EnginePath(CORVANE_ROOT), {Solovane::EngineArgument(CORVANE_ROOT)});
        if (!script.Start())
            return -1;
        script.SendLines({"SCRIPT_FILENAME=corvane::ftppublisher.cvscr", "SCRIPT_PARAMETERS=", "RUN", "www",
                          site / "live", "ftp", "127.0.0.1", std::to_string(server.Port()), Testing::ServerLogin});
        script.SendLine(Testing::ServerPassword, true);
        script.SendLine("yes");
        int uploads = 0;
        // Reads output until the script ends. Each line starting with the tab-separated UPLOAD
        // marker counts one file. A line "F" returns the count. A line starting "E" and a tab, or
        // the end of output, returns -1.
        for (std::string line; script.ReadLine(line);) {
            if (line.rfind(">\tUPLOAD\t", 0) == 0)
                ++uploads;
            if (line == "F")
                return uploads;
            if (line.rfind("E\t", 0) == 0)
                return -1;
        }
        return -1;
    }
    void Forget() {
        fs::remove_all(site / "publish");
        fs::remove_all(server.Root() + "/www");
    }
};

// Built on the first call and kept for the run, so the pages are written and the server started
// once for both benchmarks, before any timed loop.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_PublishFirst(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no FTP server");
        return;
    }
    int uploads = 0;
    for (auto _ : state) {
        // Clearing both sides is kept out of the timing, so each timed Publish uploads the whole
        // site to an empty server.
        state.PauseTiming();
        f.Forget();
        state.ResumeTiming();
        uploads = f.Publish();
    }
    // Holds the count from the last iteration only. bytes_sent is the pages' total size as
    // written, not a figure read back from the transfer.
    state.counters["files_uploaded"] = uploads;
    state.counters["bytes_sent"] = static_cast<double>(f.bytes);
}
BENCHMARK(BM_PublishFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PublishUnchanged(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) {
        state.SkipWithError("no FTP server");
        return;
    }
    // An untimed first publish fills the server, so every timed run publishes a site the server
    // already holds. This does not depend on which benchmark ran first.
    f.Forget();
    f.Publish();
    int uploads = 0;
    for (auto _ : state)
        uploads = f.Publish();
    state.counters["files_uploaded"] = uploads;
}
BENCHMARK(BM_PublishUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
