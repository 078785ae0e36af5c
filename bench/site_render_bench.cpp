// Whole sites rendered from an empty preview through the engine hosts and the engine program of the
// install root: one file after another as the preview scheduler renders them, and as the site
// analyser renders a site opened with an empty preview (several engines at once). The same pages
// are built by Hugo side by side when it is installed (all cores, and pinned to one core); the
// figures and the ratios of the full render to Hugo's times close the output.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "bench/event_loop_main.h"
#include "engine/renderpool.h"
#include "engine/scheduler.h"
#include "engine/siteanalyzer.h"
#include "engine/solovane.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "tests/common/site_fixture/site_fixture.h"

// Measures how fast whole generated sites render into an empty preview, and sets Hugo's build of
// the same pages beside them. GeneratedSite builds a site on disk, loads it and turns each
// publishable file into engine file settings. RenderSite feeds those settings to one engine host
// in turn. The full-render benchmark runs the site analyser over a fresh transaction and reads the
// engine processes' processor time through getrusage. The full render and the Hugo runs store
// their fastest wall time in a process-wide map through NoteTime, and main prints those times and
// their ratios after all benchmarks have run.
extern char** environ;

using namespace Corvane;

namespace {

constexpr int kPages = 10000;
// 1,000 folders of 10 pages.
constexpr int kFolders = 1000;

using Clock = std::chrono::steady_clock;

// The fastest iteration of each benchmark that reports one, in seconds, for the ratios.
std::map<std::string, double>& Fastest() {
    // A function-local static, so the figures outlive the benchmarks and main can read them
    // afterwards; the keys used are full, hugo1 and hugoN.
    static std::map<std::string, double> fastest;
    return fastest;
}

// A timeval of 2 s and 500,000 µs gives 2.5 s.
double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// emplace inserts only a new name; for a name already present the smaller time is kept, so runs of
// 4.2 s and then 3.9 s leave 3.9 s.
void NoteTime(const std::string& name, Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    auto [it, inserted] = Fastest().emplace(name, seconds);
    if (!inserted)
        it->second = std::min(it->second, seconds);
}

// The engine's pages and the Hugo content files both use this body, so both tools render the same
// text.
std::string PageBody(int n) {
    const std::string s = std::to_string(n);
    return "<h1>Page " + s + "</h1><p>Some text for page " + s + ".</p>";
}

// Builds an uncompressed 24-bit BMP in memory: a 54-byte header, then rows padded to a multiple of
// four bytes. A width of 5 needs 15 bytes and is padded to 16. A width of 640 needs 1,920, already
// a multiple, so a 640 × 480 picture is 54 + 1,920 × 480 = 921,654 bytes.
std::string Bitmap(int width, int height, unsigned char shade) {
    const int row = (width * 3 + 3) & ~3;
    const int size = 54 + row * height;
    std::string b(std::size_t(size), '\0');
    // Writes value little-endian over the given number of bytes, as the BMP header stores its
    // fields.
    auto put = [&b](std::size_t at, int value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // Pixel bytes vary with their offset and with shade, so each picture of an album differs; the
    // largest value, 180 + 49, still fits in a byte.
    for (int i = 54; i < size; ++i)
        b[std::size_t(i)] = char(shade + (i * 7) % 50);
    return b;
}

struct GeneratedSite {
    // `mixed`: besides the HTML pages, Word documents and photo albums.
    GeneratedSite(int pages, bool mixed, int folders = kFolders) {
        Testing::SiteFixture fixture("Bench");
        for (int f = 0; f < folders; ++f)
            fixture.AddFolder("section" + std::to_string(f));
        // Pages are spread by remainder, so with 1,000 folders page 1,234 lands in section234.
        for (int p = 0; p < pages; ++p) {
            fixture.AddFile("section" + std::to_string(p % folders) + "/page" + std::to_string(p) + ".html",
                            "<html><head><title>Page " + std::to_string(p) + "</title></head><body>" + PageBody(p) +
                                "</body></html>");
        }
        if (mixed) {
            const std::string doc =
                Testing::ReadWholeFile(std::string(CORVANE_SOURCE_DIR) + "/tests/vanescript/data/sample.doc");
            // The 20 documents go into section0 to section19, so a mixed site needs at least 20
            // folders.
            for (int d = 0; d < 20; ++d)
                fixture.AddFile("section" + std::to_string(d) + "/letter" + std::to_string(d) + ".doc", doc);
            // Each of the four albums is a photo-album folder holding ten 640 × 480 pictures and
            // one VaneScript page of the photo-album subtype.
            for (int a = 0; a < 4; ++a) {
                const std::string album = "album" + std::to_string(a);
                FolderSettings settings(FolderType::PhotoAlbum);
                settings.photothumbwidth = 120;
                settings.photolargewidth = 400;
                fixture.AddFolder(album, settings);
                for (int i = 0; i < 10; ++i)
                    fixture.AddFile(album + "/p" + std::to_string(i) + ".bmp",
                                    Bitmap(640, 480, (unsigned char)(i * 20)));
                FileSettings page(FileType::VaneScript);
                page.subtype = PageSubtype::PhotoAlbum;
                page.title = "Album " + std::to_string(a);
                fixture.AddFile(album + "/index.html", page);
            }
        }
        folder = fixture.WriteTo(sites.Path());
        Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"),
                                "<!DOCTYPE html>\n<html><head><title><?cv= title ?></title></head>\n"
                                "<body><div class=\"page\"><?cv= content ?></div></body></html>\n");
        manager.SetSitesFolder(sites.Path());
        loaded = site.Load("Bench") == LoadResult::Ok;
        if (!loaded)
            return;
        auto resync = Scheduler::MakeResyncItem(site);
        project = resync->settings;
        Testing::WriteWholeFile(resync->projectFilePath + ".pub", resync->projectData.ToString());
        // Pictures before the album pages that show them, as the scheduler queues them.
        for (int pass = 0; pass < 2; ++pass) {
            for (const File* file : site.GetRoot()->GetFilesRecursive()) {
                if (!file->IsPublishable() || (pass == 0) == file->IsGeneratedPage())
                    continue;
                if (auto item = Scheduler::MakeFileItem(*file, TodoPriority::WholeSite))
                    files.push_back(item->settings);
            }
        }
    }

    // Declared in this order so that site is built after the manager it points to and destroyed
    // before it, with the temporary folder outliving both.
    Testing::TempDir sites;
    SiteManager manager;
    Site site{&manager};
    std::string folder;
    bool loaded = false;
    Solovane::ProjectSettings project;
    std::vector<Solovane::FileSettings> files;
};

// Skips the benchmark and returns false when Bench::HaveEngine returns false or when the site did
// not load.
bool EngineReady(benchmark::State& state, const GeneratedSite& generated) {
    if (!Bench::HaveEngine(state))
        return false;
    if (!generated.loaded) {
        state.SkipWithError("the generated site did not load");
        return false;
    }
    return true;
}

// Every file of the site from an empty preview, one after another as the scheduler's worker does.
void RenderSite(benchmark::State& state, const GeneratedSite& generated, const char* counter) {
    if (!EngineReady(state, generated))
        return;
    // One host is made before the loop and renders every file of every iteration, in the order of
    // files.
    Solovane host(CORVANE_ROOT);
    host.SetProjectSettings(generated.project);
    int failures = 0;
    host.SetOnError([&failures](const Solovane::VanescriptError&) { ++failures; });
    for (auto _ : state) {
        state.PauseTiming();
        // Deleting the preview untimed makes each iteration render from an empty preview.
        std::filesystem::remove_all(generated.folder + "/preview");
        state.ResumeTiming();
        for (const Solovane::FileSettings& file : generated.files) {
            host.PublishFile(file);
            if (host.WaitForResult() != Solovane::Result::Done)
                ++failures;
        }
    }
    if (failures)
        state.SkipWithError("files failed to render");
    // counter names the figure: pages_per_second for the HTML site, files_per_second for the mixed
    // one.
    state.counters[counter] =
        benchmark::Counter(double(state.iterations()) * double(generated.files.size()), benchmark::Counter::kIsRate);
}

void BM_Corvane_10000HtmlPages(benchmark::State& state) {
    static const GeneratedSite generated(kPages, false);
    RenderSite(state, generated, "pages_per_second");
}
BENCHMARK(BM_Corvane_10000HtmlPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The whole site as opening it with an empty preview renders it: the site analyser, with as many
// engines at once as the machine has cores, and the progress of every file passing the
// interface thread.
void BM_Corvane_10000HtmlPages_FullRender(benchmark::State& state) {
    // This static is separate from the one in BM_Corvane_10000HtmlPages, so the site is generated
    // again here.
    static const GeneratedSite generated(kPages, false);
    if (!EngineReady(state, generated))
        return;
    // generated is const, so its manager is reached through const_cast. A second Site is loaded
    // from the same folder and shared, leaving generated.site untouched.
    SitePtr site = ShareNewSite(new Site(const_cast<SiteManager*>(&generated.manager)));
    if (site->Load("Bench") != LoadResult::Ok) {
        state.SkipWithError("the generated site did not load");
        return;
    }
    std::size_t messages = 0;
    double engineUser = 0, engineSystem = 0, faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(generated.folder + "/preview");
        // A fresh transaction is made untimed for each iteration, before the child usage is
        // sampled.
        auto transaction = std::make_shared<SiteTransaction>(const_cast<SiteManager*>(&generated.manager), site);
        struct rusage before {};
        ::getrusage(RUSAGE_CHILDREN, &before);
        state.ResumeTiming();
        const auto start = Clock::now();
        const Bench::AnalysisRun run = Bench::RunAnalysis(transaction.get(), false, std::chrono::minutes(10));
        messages += run.errors;
        // The wall time is taken apart from the library's own timing so that main can compare the
        // fastest full render with Hugo.
        NoteTime("full", Clock::now() - start);
        state.PauseTiming();
        struct rusage after {};
        ::getrusage(RUSAGE_CHILDREN, &after);
        engineUser += Seconds(after.ru_utime) - Seconds(before.ru_utime);
        engineSystem += Seconds(after.ru_stime) - Seconds(before.ru_stime);
        faults += double(after.ru_minflt - before.ru_minflt);
        if (!run.finished)
            state.SkipWithError("the analyser did not finish");
        std::size_t written = 0;
        // Every publishable file must leave exactly one regular file in the preview; any other
        // count marks the run as failed.
        for (const auto& e : std::filesystem::recursive_directory_iterator(generated.folder + "/preview"))
            written += e.is_regular_file() ? 1 : 0;
        if (written != generated.files.size())
            state.SkipWithError("the preview does not hold one output per page");
        // The transaction is released untimed, so its teardown is not in the figure.
        transaction.reset();
        state.ResumeTiming();
    }
    if (messages)
        state.SkipWithError("the engines reported messages");
    state.counters["pages_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(generated.files.size()), benchmark::Counter::kIsRate);
    // Reports how many engine hosts RenderPool::HostsFor gives for this number of files.
    state.counters["engines"] = RenderPool::HostsFor(generated.files.size());
    // Processor time of the engine processes that ended during the runs.
    state.counters["engine_user_s"] = engineUser / double(state.iterations());
    state.counters["engine_sys_s"] = engineSystem / double(state.iterations());
    state.counters["engine_page_faults"] = faults / double(state.iterations());
}
BENCHMARK(BM_Corvane_10000HtmlPages_FullRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Corvane_MixedSite(benchmark::State& state) {
    static const GeneratedSite generated(1000, true, 100);
    RenderSite(state, generated, "files_per_second");
}
BENCHMARK(BM_Corvane_MixedSite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One changed page: a fresh engine process (the scheduler drops it at every commit) renders it.
void BM_Corvane_OneChangedPage(benchmark::State& state) {
    static const GeneratedSite generated(kPages, false);
    if (!EngineReady(state, generated))
        return;
    // The middle file: with 10,000 files, index 5,000.
    const Solovane::FileSettings& page = generated.files[generated.files.size() / 2];
    for (auto _ : state) {
        // A new host each iteration, so the timed figure includes making the host as well as
        // rendering one page.
        Solovane host(CORVANE_ROOT);
        host.SetProjectSettings(generated.project);
        host.PublishFile(page);
        if (host.WaitForResult() != Solovane::Result::Done)
            state.SkipWithError("the page failed to render");
    }
}
// The fifteen repetitions are reported as aggregates only, not one row each.
BENCHMARK(BM_Corvane_OneChangedPage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

// The same 10,000 pages as a Hugo site: HTML content files with front matter, one layout.
struct HugoSite {
    HugoSite() {
        const std::string root = dir.Path();
        std::filesystem::create_directories(root + "/layouts/_default");
        for (int f = 0; f < kFolders; ++f)
            std::filesystem::create_directories(root + "/content/section" + std::to_string(f));
        // uglyURLs makes Hugo write page files such as page12.html rather than a folder per page.
        // disableKinds leaves only single pages to render, and list.html is left empty.
        Testing::WriteWholeFile(root + "/hugo.toml",
                                "baseURL = '/'\nuglyURLs = true\ndisableKinds = ['taxonomy', 'term', 'RSS', "
                                "'sitemap', 'robotsTXT', '404', 'home', 'section']\n");
        Testing::WriteWholeFile(root + "/layouts/_default/single.html",
                                "<!DOCTYPE html>\n<html><head><title>{{ .Title }}</title></head>\n"
                                "<body><div class=\"page\">{{ .Content }}</div></body></html>\n");
        Testing::WriteWholeFile(root + "/layouts/_default/list.html", "");
        for (int p = 0; p < kPages; ++p) {
            // Each content file carries a title in YAML front matter, then the same body as the
            // engine's page of that number.
            Testing::WriteWholeFile(root + "/content/section" + std::to_string(p % kFolders) + "/page" +
                                        std::to_string(p) + ".html",
                                    "---\ntitle: \"Page " + std::to_string(p) + "\"\n---\n" + PageBody(p) + "\n");
        }
    }
    Testing::TempDir dir;
};

std::string FindHugo() {
    // Only these two fixed paths are tried; an empty string means neither is executable.
    for (const char* path : {"/usr/bin/hugo", "/usr/local/bin/hugo"}) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

int Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The extra variables come before the inherited environment.
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    // envp points into env's strings. env is complete before this loop, so no later growth moves
    // them.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null; standard error is left as it is.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a full path, as /usr/bin/taskset and
    // the path from FindHugo are.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Returns the exit status, or -1 when spawning failed or the child did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Hugo(benchmark::State& state, bool oneCore) {
    const std::string hugo = FindHugo();
    if (hugo.empty()) {
        state.SkipWithError("hugo is not installed");
        return;
    }
    // Static and shared by both Hugo benchmarks, so the 10,000 content files are written once.
    static const HugoSite site;
    const std::string out = site.dir.Path() + "/public";
    std::vector<std::string> args;
    std::vector<std::string> env;
    // For one core, taskset pins the process to processor 0 and GOMAXPROCS=1 limits the Go runtime
    // to one thread running Go code at a time.
    if (oneCore) {
        args = {"/usr/bin/taskset", "-c", "0"};
        env = {"GOMAXPROCS=1"};
    }
    for (const char* a : {"--quiet", "--source"})
        args.emplace_back(a);
    args.push_back(site.dir.Path());
    args.emplace_back("--destination");
    args.push_back(out);
    // Hugo's path goes after "taskset -c 0", or first. One core gives: taskset, -c, 0, hugo,
    // --quiet, --source, the site, --destination, the output.
    args.insert(args.begin() + (oneCore ? 3 : 0), hugo);
    for (auto _ : state) {
        state.PauseTiming();
        // Hugo's output folder is removed untimed, so each build writes it anew.
        std::filesystem::remove_all(out);
        state.ResumeTiming();
        const auto start = Clock::now();
        if (Run(args, env) != 0)
            state.SkipWithError("hugo failed");
        NoteTime(oneCore ? "hugo1" : "hugoN", Clock::now() - start);
        state.PauseTiming();
        int written = 0;
        // Counts every .html file under the output; at least kPages must be there.
        for (const auto& e : std::filesystem::recursive_directory_iterator(out))
            written += e.path().extension() == ".html" ? 1 : 0;
        if (written < kPages)
            state.SkipWithError("hugo wrote fewer pages");
        state.ResumeTiming();
    }
    state.counters["pages_per_second"] =
        benchmark::Counter(double(state.iterations()) * kPages, benchmark::Counter::kIsRate);
}

void BM_Hugo_10000HtmlPages_AllCores(benchmark::State& state) {
    Hugo(state, false);
}
BENCHMARK(BM_Hugo_10000HtmlPages_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Hugo_10000HtmlPages_OneCore(benchmark::State& state) {
    Hugo(state, true);
}
BENCHMARK(BM_Hugo_10000HtmlPages_OneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // A nonzero status from the benchmark run ends main before any summary.
    if (const int status = Bench::RunWithEventLoop(argc, argv))
        return status;
    const auto& fastest = Fastest();
    const auto full = fastest.find("full");
    // The summary needs the full render's time, and each Hugo line appears only when that
    // benchmark recorded one. A 20 s full render shows 500 pages/s. With 5 s for Hugo, that line
    // shows 2,000 pages/s and a ratio of 4.00.
    if (full != fastest.end()) {
        std::printf("Full render of %d pages: %.3f s, %.0f pages/s\n", kPages, full->second, kPages / full->second);
        for (const auto& [key, label] : {std::pair<std::string, const char*>{"hugo1", "one core"},
                                         std::pair<std::string, const char*>{"hugoN", "all cores"}}) {
            const auto hugo = fastest.find(key);
            if (hugo != fastest.end())
                std::printf("Hugo on %s: %.3f s, %.0f pages/s; full render time / Hugo's: %.2f\n", label, hugo->second,
                            kPages / hugo->second, full->second / hugo->second);
        }
    }
    return 0;
}
