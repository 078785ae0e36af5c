/*
 * Exercises SiteAnalyzer, which checks a site's preview folder against the site's files, deletes
 * output that belongs to no publishable file, has the engine render what is missing (or everything
 * on a full rebuild) and sets each file's publish status. SiteAnalyzerTest loads a written site
 * into a SiteTransaction and runs the analyzer against a fake engine root, whose recorded
 * FILE_FILENAME= lines show which files were rendered and in what order. Its Analyse helper wires
 * the progress and close callbacks, starts the run and pumps events until the close callback
 * fires, so Load must come first. SiteAnalyzerEngineTest instead opens a site through the Janitor,
 * renders with the real engine and commits the transaction afterwards.
 */
#include "engine/siteanalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

#include "engine/janitor.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/language.h"
#include "tests/engine/engine_test_util.h"

namespace Corvane {
namespace {

using Testing::PumpUntil;

// Saved as template.tpl in every site folder that WriteSite creates.
const char* const Template = "<html><body><?cv= content ?></body></html>\n";

// What one Analyse run reported; progress entries join their parts with single spaces, so a
// message with an empty name reads "0  0".
struct Outcome {
    std::vector<std::string> progress; // "phase name percent"
    // The code given to OnClose, compared with SiteAnalyzer::Finished or SiteAnalyzer::Stopped.
    int closeCode = 0;
    // Set only by the close callback; Analyse pumps events until it is true.
    bool closed = false;
    // Copied from analyzer.errors once the run has closed, in the order the analyzer collected
    // them.
    std::vector<Solovane::VanescriptError> errors;
    // A snapshot taken inside the close callback, which proves the statuses were applied before
    // the close notification and not afterwards.
    std::vector<std::pair<std::string, int>> statusesAtClose;
};

class SiteAnalyzerTest : public ::testing::Test {
protected:
    // Points the manager at the temporary sites folder, so Site::Load in Load finds the site by
    // its name.
    void SetUp() override { manager_.SetSitesFolder(sites_.Path()); }

    // Writes and loads the site as the open site of the transaction.
    void Load(Testing::SiteFixture&& fixture) {
        // folder_ is the site's own folder; every preview path in these tests lies under folder_ +
        // "/preview".
        folder_ = fixture.WriteTo(sites_.Path());
        site_ = ShareNewSite(new Site(&manager_));
        ASSERT_EQ(site_->Load(fixture.Name()), LoadResult::Ok);
        // Analyse hands this transaction to the analyzer, so each test calls Load before Analyse.
        transaction_ = std::make_shared<SiteTransaction>(&manager_, site_);
    }

    // goOn receives the phase and the number of progress messages so far, the current one
    // included, and its answer goes back to the analyzer; returning false asks the run to stop.
    // The default always goes on.
    Outcome Analyse(
        bool rebuildAll, std::function<bool(int, int)> goOn = [](int, int) { return true; }) {
        Outcome outcome;
        // The analyzer lives only inside this call, so the callbacks below may capture outcome by
        // reference.
        SiteAnalyzer analyzer(transaction_.get(), engineRoot_.Path(), rebuildAll);
        analyzer.SetOnProgressUpdate([&](int phase, const std::string& name, int percent) {
            outcome.progress.push_back(std::to_string(phase) + " " + name + " " + std::to_string(percent));
            // The size is taken after push_back, so the first message passes 1.
            return goOn(phase, static_cast<int>(outcome.progress.size()));
        });
        analyzer.SetOnClose([&](int code, const std::string& text) {
            // No run in these tests closes with a text.
            EXPECT_EQ(text, "");
            outcome.closeCode = code;
            outcome.closed = true;
            outcome.statusesAtClose = Statuses();
        });
        // Start returns before the run ends; the callbacks run while PumpUntil pumps events.
        analyzer.Start();
        EXPECT_TRUE(PumpUntil([&] { return outcome.closed; })) << "no close message";
        outcome.errors = analyzer.errors;
        return outcome;
    }

    // Every file of the site with its publish status, in tree order.
    std::vector<std::pair<std::string, int>> Statuses() const {
        std::vector<std::pair<std::string, int>> out;
        // GetPath("", false) yields paths with a leading slash, such as "/sub/c.txt", as the
        // expectations show.
        for (const File* file : site_->GetRoot()->GetFilesRecursive())
            out.emplace_back(file->GetPath("", false), file->GetPublishStatus());
        return out;
    }
    // Takes a path without the leading slash, such as "b.txt"; the file must exist, since the
    // result is dereferenced.
    int StatusOf(const std::string& path) const { return site_->FindFileByPath(path)->GetPublishStatus(); }
    // A multiset ignores render order but still counts a file rendered twice; 14 is the length of
    // the prefix "FILE_FILENAME=".
    std::multiset<std::string> Rendered() const {
        const auto names = engineRoot_.Lines("FILE_FILENAME=");
        std::multiset<std::string> out;
        for (const std::string& line : names)
            out.insert(line.substr(14));
        return out;
    }
    // Plants a file at the given path under the preview folder, creating its parent folders, to
    // stand for earlier output.
    void Output(const std::string& relative, const std::string& content = "x") const {
        const std::string path = folder_ + "/preview/" + relative;
        Kestrix::CreateDirRecursive(Kestrix::GetDirectoryFromPath(path));
        Testing::WriteWholeFile(path, content);
    }

    Testing::TempDir sites_;
    Testing::FakeEngineRoot engineRoot_;
    SiteManager manager_;
    std::string folder_;
    SitePtr site_;
    SiteTransactionPtr transaction_;
};

TEST_F(SiteAnalyzerTest, RebuildAllRendersEveryPublishableFileRootFilesLast) {
    Testing::SiteFixture fixture;
    fixture.Add(R"(
        file a.html
        file b.txt
        file lib.cvlib
        folder sub
        file sub/c.txt
        file sub/d.jpg
    )");
    Load(std::move(fixture));
    // Stale output that a full rebuild leaves alone, because a rebuild compares nothing with the
    // preview.
    Output("stale.html");

    const Outcome outcome = Analyse(true);
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Finished);
    // Phase 0 reports an empty name; phase 1 renders from the back of the tree, subfolder files
    // before root files, and skips lib.cvlib. The percent is index * 99 / total: with 4 files that
    // gives 0, 99/4 = 24, 198/4 = 49 and 297/4 = 74.
    EXPECT_EQ(outcome.progress,
              (std::vector<std::string>{"0  0", "1 d.jpg 0", "1 c.txt 24", "1 b.txt 49", "1 a.html 74"}));
    const auto names = engineRoot_.Lines("FILE_FILENAME=");
    EXPECT_EQ(names, (std::vector<std::string>{"FILE_FILENAME=d.jpg", "FILE_FILENAME=c.txt", "FILE_FILENAME=b.txt",
                                               "FILE_FILENAME=a.html"}));
    EXPECT_TRUE(Kestrix::PathStatus::Stat(folder_ + "/preview/stale.html").Exists()) << "nothing is compared";
    // Applied before the close notification.
    EXPECT_EQ(outcome.statusesAtClose,
              (std::vector<std::pair<std::string, int>>{
                  {"/a.html", 3}, {"/b.txt", 3}, {"/lib.cvlib", 1}, {"/sub/c.txt", 3}, {"/sub/d.jpg", 3}}));
    // The engine is told where the output goes and where the preview starts.
    const auto outputs = engineRoot_.Lines("FILE_OUTPUTFOLDER=");
    // The first rendered file is sub/d.jpg, so the first output folder is the preview's sub
    // folder.
    EXPECT_EQ(outputs.front(), "FILE_OUTPUTFOLDER=" + folder_ + "/preview/sub");
    EXPECT_EQ(engineRoot_.Lines("FILE_OUTPUTBASEURL=").front(), "FILE_OUTPUTBASEURL=file://" + folder_ + "/preview");
}

TEST_F(SiteAnalyzerTest, ScanRemovesExactlyWhatBelongsToNoItem) {
    Testing::SiteFixture fixture;
    fixture.Add(R"(
        file a.html
        file b.txt
        file lib.cvlib
        file report.doc
        folder sub
        file sub/c.txt
        file sub/d.jpg
        folder docs indexdoc=40
        file docs/manual.doc id=40
        folder empty
        file empty/e.txt
    )");
    // é.txt is added apart from the fixture text and is checked below against its UTF-8 preview
    // name.
    fixture.AddFile("é.txt");
    Load(std::move(fixture));

    // The preview entry uses the UTF-8 form of the name given to the fixture; because é.txt is not
    // rendered, that entry counts as the file's output.
    const std::string accented = ConvertLatin1ToUtf8("é.txt");
    // Kept: output named after a file, "^" folders named after existing files together with their
    // extra pages, a folder named after a file (report.doc/), and docs/index.html for the docs
    // folder, whose index document is manual.doc.
    for (const std::string kept : {"a.html", "^a.html/photo1.html", "^b.txt/extra.html", "report.doc/index.html",
                                   "sub/c.txt", "docs/index.html"})
        Output(kept);
    Output(accented);
    // Removed: a name that differs only in case, output and a "^" folder of a file that does not
    // exist, output of the unpublishable lib.cvlib, a folder no item owns, a file in sub that the
    // site lacks, and a name with an extra suffix.
    for (const std::string stale :
         {"B.txt", "gone.html", "^gone.html/x.html", "lib.cvlib", "stray/y.html", "sub/old.txt", "a.html.tmp"})
        Output(stale);

    // Captures log lines from here on, so the reasons the scan gives can be checked.
    Testing::LogCapture log;
    const Outcome outcome = Analyse(false);
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Finished);
    // DiskTree returns sorted entries with folders ending in "/", so the UTF-8 name sorts after
    // the ASCII ones.
    EXPECT_EQ(Testing::DiskTree(folder_ + "/preview"),
              (std::vector<std::string>{"^a.html/", "^a.html/photo1.html", "^b.txt/", "^b.txt/extra.html", "a.html",
                                        "docs/", "docs/index.html", "report.doc/", "report.doc/index.html", "sub/",
                                        "sub/c.txt", accented}));
    // What has no output of its own name is rendered, the index document too; a "^" folder is no
    // output of its file.
    EXPECT_EQ(Rendered(), (std::multiset<std::string>{"b.txt", "d.jpg", "e.txt", "manual.doc"}));
    // b.txt had only a "^b.txt" folder and no output of its own, so it was rendered and is now up
    // to date.
    EXPECT_EQ(StatusOf("b.txt"), PublishStatus::UpToDate);
    // lib.cvlib is never rendered, and its stray output was deleted.
    EXPECT_EQ(StatusOf("lib.cvlib"), PublishStatus::NotPublishable);

    const std::string preview = folder_ + "/preview/";
    // One log line for each kind of removal: a case mismatch, a "^" path with no file, a folder
    // and files; gone.html and a.html.tmp are removed without their lines being checked here.
    for (const std::string& line : std::vector<std::string>{
             "Analyze: Path " + preview + "B.txt case mismatch",
             "Analyze: Path " + preview + "^gone.html matches no known file, must be deleted",
             "Analyze: Directory " + preview + "stray shouldn't be there",
             "Analyze: File " + preview + "lib.cvlib shouldn't be there",
             "Analyze: File " + preview + "sub/old.txt shouldn't be there", "Finished site analyze"})
        EXPECT_TRUE(log.Contains(line)) << line;
}

TEST_F(SiteAnalyzerTest, WithoutAPreviewFolderEveryPublishableFileIsRendered) {
    Testing::SiteFixture fixture;
    fixture.Add(R"(
        file a.html
        file lib.cvlib
        folder sub
        file sub/c.txt
        folder dev type=2
        file dev/tool.js
    )");
    Load(std::move(fixture));
    // With no preview folder nothing is scanned, and every publishable file counts as missing its
    // output.
    ASSERT_TRUE(Kestrix::RemoveDirRecursive(folder_ + "/preview"));

    const Outcome outcome = Analyse(false);
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Finished);
    // tool.js in the type=2 folder is rendered too; lib.cvlib is not.
    EXPECT_EQ(Rendered(), (std::multiset<std::string>{"a.html", "c.txt", "tool.js"}));
    // Three files give the percents 0, 99/3 = 33 and 198/3 = 66.
    EXPECT_EQ(outcome.progress, (std::vector<std::string>{"0  0", "1 a.html 0", "1 tool.js 33", "1 c.txt 66"}));
}

TEST_F(SiteAnalyzerTest, LinksInThePreviewAreRemovedNeverFollowed) {
    Testing::SiteFixture fixture;
    fixture.Add(R"(
        file a.html
        file report.doc
        folder sub
        file sub/c.txt
    )");
    Load(std::move(fixture));
    // Outside the preview: what the links point at must survive the scan.
    Testing::TempDir outside;
    Testing::WriteWholeFile(outside / "keep.txt", "mine");
    Testing::WriteWholeFile(outside / "c.txt", "mine too");
    // Each link points at the outside folder; ::symlink returns 0 on success.
    for (const std::string link : {"sub", "report.doc", "^gone.html"})
        ASSERT_EQ(::symlink(outside.Path().c_str(), (folder_ + "/preview/" + link).c_str()), 0) << link;

    const Outcome outcome = Analyse(false);
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Finished);
    // Nothing outside was deleted, even though outside holds a c.txt that matches the name of
    // sub/c.txt.
    EXPECT_EQ(Testing::DiskTree(outside.Path()), (std::vector<std::string>{"c.txt", "keep.txt"}));
    for (const std::string link : {"sub", "report.doc", "^gone.html"})
        EXPECT_FALSE(Kestrix::PathStatus::Stat(folder_ + "/preview/" + link).isSymlink) << link;
    // Every file whose output was a link is rendered again, and so is a.html, which had no output
    // at all.
    EXPECT_EQ(Rendered(), (std::multiset<std::string>{"a.html", "c.txt", "report.doc"}));
}

// A preview folder that is a link is refused, for a scan and for a full rebuild alike: nothing in
// the folder it points to is deleted or written, and the run says why.
TEST_F(SiteAnalyzerTest, LinkedPreviewFolderIsRefusedAndNothingOutsideChanges) {
    Testing::SiteFixture fixture;
    fixture.Add(R"(
        file a.html
        folder sub
        file sub/c.txt
    )");
    Load(std::move(fixture));
    Testing::TempDir outside;
    Testing::WriteWholeFile(outside / "stranger.txt", "mine");
    Testing::WriteWholeFile(outside / "sub/unknown.html", "mine too");
    Testing::WriteWholeFile(outside / "a.html", "not the site's page");
    const std::vector<std::string> before = Testing::DiskTree(outside.Path());
    const std::string preview = folder_ + "/preview";
    ASSERT_TRUE(Kestrix::RemoveDirRecursive(preview));
    // Replaces the real preview folder with a link to the outside folder.
    ASSERT_EQ(::symlink(outside.Path().c_str(), preview.c_str()), 0);

    // The same link faces a scan and then a full rebuild; each must close as Finished with exactly
    // one error.
    for (const bool rebuildAll : {false, true}) {
        const Outcome outcome = Analyse(rebuildAll);
        EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Finished);
        ASSERT_EQ(outcome.errors.size(), 1u);
        EXPECT_EQ(outcome.errors[0].kind, Solovane::VanescriptError::Kind::Error);
        EXPECT_EQ(outcome.errors[0].message, Kestrix::Language::GetText("Lang_EnginePreviewNotAFolder", preview));
        // In neither mode is any file handed to the engine.
        EXPECT_TRUE(engineRoot_.Lines("FILE_FILENAME=").empty()) << "nothing rendered through the link";
        EXPECT_EQ(Testing::DiskTree(outside.Path()), before);
        // A render would overwrite outside/a.html, so its original content proves nothing was
        // written through the link.
        EXPECT_EQ(Testing::ReadWholeFile(outside / "a.html"), "not the site's page");
        EXPECT_TRUE(Kestrix::PathStatus::Stat(preview).isSymlink);
    }
}

TEST_F(SiteAnalyzerTest, PageErrorFailsThePendingPagesAndMessagesAreCollected) {
    Testing::SiteFixture fixture;
    fixture.Add(R"(
        file pic.jpg
        file p1.html
        file p2.html
        file first.html
    )");
    Load(std::move(fixture));
    // The fake engine answers first.html with an error that carries a site path and a position,
    // and answers pic.jpg with a warning.
    engineRoot_.SetRules("file first.html\n"
                         "reply Error: currentsite::/first.html(3,7): broken\n"
                         "file pic.jpg\n"
                         "reply Warning: odd picture\n");

    const Outcome outcome = Analyse(true);
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Finished);
    EXPECT_EQ(engineRoot_.Lines("FILE_FILENAME="),
              (std::vector<std::string>{"FILE_FILENAME=first.html", "FILE_FILENAME=pic.jpg"}));
    // pic.jpg is the fourth of four files, 3 * 99 / 4 = 74, so p2.html and p1.html were skipped
    // after the error with no progress message.
    EXPECT_EQ(outcome.progress, (std::vector<std::string>{"0  0", "1 first.html 0", "1 pic.jpg 74"}));
    // Status 4 marks first.html and the pages still pending when it failed; pic.jpg is still
    // rendered and reaches 3.
    EXPECT_EQ(Statuses(), (std::vector<std::pair<std::string, int>>{
                              {"/pic.jpg", 3}, {"/p1.html", 4}, {"/p2.html", 4}, {"/first.html", 4}}));
    ASSERT_EQ(outcome.errors.size(), 2u);
    // The message is parsed out of the reply: the site path and "(3,7)" are stripped, and 3
    // becomes the line.
    EXPECT_EQ(outcome.errors[0].message, "broken");
    EXPECT_EQ(outcome.errors[0].line, 3);
    EXPECT_EQ(outcome.errors[1].kind, Solovane::VanescriptError::Kind::Warning);
}

// Many files are rendered by several engines at once; messages, progress and statuses still come
// in the order of the files.
TEST_F(SiteAnalyzerTest, ManyFilesRenderInParallelAndReportInOrder) {
    Testing::SiteFixture fixture;
    std::string rules;
    constexpr int count = 120;
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(1000 + i) + ".html";
        fixture.AddFile(name);
        // Every ninth file, i = 0, 9, ..., 117, gets a warning: 14 in all.
        if (i % 9 == 0)
            rules += "file " + name + "\nreply Warning: about " + name + "\n";
    }
    Load(std::move(fixture));
    engineRoot_.SetRules(rules);
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: one engine renders in turn";
    // Ensures the pool starts more than one engine for 120 files, so the rendering really runs in
    // parallel.
    ASSERT_GT(RenderPool::HostsFor(count), 1);

    const Outcome outcome = Analyse(true);
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Finished);
    // Rendered from the back of the tree, as always.
    std::vector<std::string> expectedProgress{"0  0"};
    std::vector<std::string> expectedErrors;
    for (int i = count - 1; i >= 0; --i) {
        const std::string name = "p" + std::to_string(1000 + i) + ".html";
        // Back of the tree first: p1119 gets 0 and p1000 gets 119 * 99 / 120 = 98.
        expectedProgress.push_back("1 " + name + " " + std::to_string((count - 1 - i) * 99 / count));
        if (i % 9 == 0)
            expectedErrors.push_back("about " + name);
    }
    // The interface thread hears of the first file and then of files in order, not of each one.
    ASSERT_GE(outcome.progress.size(), 2u);
    // The first file's progress always arrives.
    EXPECT_EQ(outcome.progress[1], expectedProgress[1]);
    auto from = expectedProgress.begin();
    for (const std::string& progress : outcome.progress) {
        // Searching from the previous match means each message must come no earlier in the
        // expected list than the one before; files may be skipped.
        from = std::find(from, expectedProgress.end(), progress);
        EXPECT_NE(from, expectedProgress.end()) << progress << " out of order";
    }
    std::vector<std::string> errors;
    for (const auto& e : outcome.errors)
        errors.push_back(e.message);
    // All 14 warnings arrive in descending file order, despite the parallel rendering.
    EXPECT_EQ(errors, expectedErrors);
    const auto rendered = Rendered();
    EXPECT_EQ(rendered.size(), std::size_t(count));
    // 120 entries and 120 distinct names mean each file was rendered exactly once.
    EXPECT_EQ(std::set<std::string>(rendered.begin(), rendered.end()).size(), std::size_t(count));
    for (const auto& [path, status] : outcome.statusesAtClose)
        EXPECT_EQ(status, PublishStatus::UpToDate) << path;
}

TEST_F(SiteAnalyzerTest, StopWhileSeveralEnginesRenderEndsThemAll) {
    Testing::SiteFixture fixture;
    for (int i = 0; i < 100; ++i)
        fixture.AddFile("p" + std::to_string(i) + ".html");
    Load(std::move(fixture));
    // Every file's engine hangs and never replies.
    engineRoot_.SetRules("file *\nhang\n");
    // The number of child processes before the run, so engines still alive afterwards can be
    // detected.
    const int children = Testing::CountChildren();

    // Stopped at the first file, while the engines hang in their files.
    const Outcome outcome = Analyse(true, [](int phase, int) { return phase == SiteAnalyzer::Analysing; });
    // The first phase-1 answer is false, which stops the run.
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Stopped);
    for (const auto& [path, status] : outcome.statusesAtClose)
        EXPECT_EQ(status, PublishStatus::Queued) << path;
    // Stopping must end every hanging engine process, which brings the child count back to where
    // it was.
    EXPECT_TRUE(PumpUntil([&] { return Testing::CountChildren() == children; })) << "engines left behind";
}

TEST_F(SiteAnalyzerTest, StopAtTheFirstRenderLeavesEverythingQueued) {
    Testing::SiteFixture fixture;
    fixture.Add(R"(
        file a.html
        file b.txt
        file lib.cvlib
    )");
    Load(std::move(fixture));

    // The answer to the analysing phase is not looked at.
    const Outcome outcome = Analyse(false, [](int, int) { return false; });
    EXPECT_EQ(outcome.closeCode, SiteAnalyzer::Stopped);
    // The first phase-1 message is for b.txt, from the back of the tree, and its false answer
    // stops the run before anything renders.
    EXPECT_EQ(outcome.progress, (std::vector<std::string>{"0  0", "1 b.txt 0"}));
    EXPECT_TRUE(Rendered().empty());
    // Status 2 is Queued, as StatusOf checks elsewhere; lib.cvlib keeps 1.
    EXPECT_EQ(Statuses(), (std::vector<std::pair<std::string, int>>{{"/a.html", 2}, {"/b.txt", 2}, {"/lib.cvlib", 1}}));
}

TEST_F(SiteAnalyzerTest, UnsetCallbacksStopTheRunAndStatusesStillArrive) {
    Testing::SiteFixture fixture;
    fixture.Add("file a.html\n");
    Load(std::move(fixture));
    Testing::LogCapture log;
    {
        // No callbacks are set, so the run logs each missing one and stops.
        SiteAnalyzer analyzer(transaction_.get(), engineRoot_.Path(), false);
        analyzer.Start();
        // Leaving the block destroys the analyzer, which logs the destructor line checked below.
        ASSERT_TRUE(PumpUntil([&] { return log.Contains("BUG: OnClose has not been set"); }));
    }
    EXPECT_TRUE(log.Contains("BUG: OnProgressUpdate has not been set"));
    EXPECT_TRUE(log.Contains("Inside communicator destructor!!"));
    // The file stays queued, and nothing is rendered.
    EXPECT_EQ(StatusOf("a.html"), PublishStatus::Queued);
    EXPECT_TRUE(Rendered().empty());
}

// ---- With the real engine, opened through the Janitor ----

class SiteAnalyzerEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_.SetSitesFolder(sites_.Path());
        // A Janitor over the real engine root and this manager; it opens sites and hands out
        // transactions.
        janitor_ = std::make_unique<Janitor>(CORVANE_ROOT, manager_);
    }

    // Writes the Demo site with the given base path in its settings, four publishable files,
    // lib.cvlib and a template, and returns the site folder.
    std::string WriteSite(const std::string& basePath) {
        Testing::SiteFixture fixture("Demo");
        fixture.Settings().basepath = basePath;
        fixture.Add(R"(
            file index.html content="<title>Home</title><body>home</body>"
            file b.txt content="bee"
            file café.css content="p {}"
            file lib.cvlib
            folder news
            file news/item.html content="<title>Item</title><body>story</body>"
        )");
        std::string folder = fixture.WriteTo(sites_.Path());
        Testing::WriteWholeFile(folder + "/template.tpl", Template);
        return folder;
    }

    // Opens the site and runs the analysis as the main window does; the phase-1 progress figures.
    std::vector<int> OpenAndAnalyse(Janitor::OpenResult& result, std::vector<Solovane::VanescriptError>& errors) {
        // On any code other than Opened, no analysis runs and no percents are returned.
        result = janitor_->SiteOpen("Demo");
        std::vector<int> percents;
        if (result.code != Janitor::OpenCode::Opened)
            return percents;
        SiteTransactionPtr transaction = janitor_->BeginTransaction();
        bool closed = false;
        int code = 0;
        {
            // A corrected base path turns the run into a full rebuild; otherwise the preview is
            // scanned.
            SiteAnalyzer analyzer(transaction.get(), CORVANE_ROOT, result.basePathCorrected);
            analyzer.SetOnProgressUpdate([&](int phase, const std::string&, int percent) {
                // Only phase-1 percents are recorded; all other phases are ignored.
                if (phase == SiteAnalyzer::Publishing)
                    percents.push_back(percent);
                return true;
            });
            analyzer.SetOnClose([&](int c, const std::string&) {
                code = c;
                closed = true;
            });
            analyzer.Start();
            EXPECT_TRUE(PumpUntil([&] { return closed; }));
            errors = analyzer.errors;
        }
        EXPECT_EQ(code, SiteAnalyzer::Finished);
        // The transaction is committed only after the analyzer is gone, and the Janitor is then
        // told of the change.
        janitor_->SiteChanged(transaction->Commit());
        return percents;
    }

    Testing::TempDir sites_;
    SiteManager manager_;
    std::unique_ptr<Janitor> janitor_;
};

TEST_F(SiteAnalyzerEngineTest, StaleBasePathRendersEveryPublishableFile) {
    // A base path that is not where the site really lies makes SiteOpen correct it.
    const std::string folder = WriteSite("/somewhere/else/Demo");
    Janitor::OpenResult result;
    std::vector<Solovane::VanescriptError> errors;
    // Four publishable files give 0..3 * 99 / 4, that is 0, 24, 49 and 74.
    EXPECT_EQ(OpenAndAnalyse(result, errors), (std::vector<int>{0, 24, 49, 74}));
    EXPECT_EQ(result.code, Janitor::OpenCode::Opened);
    EXPECT_TRUE(result.basePathCorrected);
    // gtest evaluates the streamed message only on failure, so errors.front() runs only when
    // errors is not empty.
    EXPECT_TRUE(errors.empty()) << errors.front().message;

    for (const File* file : janitor_->GetSite()->GetRoot()->GetFilesRecursive()) {
        if (!file->IsPublishable()) {
            // Unpublishable files such as lib.cvlib have no preview path.
            EXPECT_EQ(janitor_->GetPreviewPath(file), "") << file->GetName();
            continue;
        }
        EXPECT_EQ(file->GetPublishStatus(), PublishStatus::UpToDate) << file->GetName();
        EXPECT_NE(janitor_->GetPreviewPath(file), "") << file->GetName();
    }
    EXPECT_NE(Testing::ReadWholeFile(folder + "/preview/news/item.html").find("story"), std::string::npos);
    EXPECT_EQ(Testing::ReadWholeFile(folder + "/preview/b.txt"), "bee");
    ASSERT_TRUE(janitor_->CloseSite());
}

TEST_F(SiteAnalyzerEngineTest, ReopenRemovesStaleCaseMismatchedAndOrphanOutput) {
    // The base path matches the site's folder, so reopening scans the preview instead of
    // rebuilding it.
    const std::string folder = WriteSite(sites_.Path() + "/Demo");
    Janitor::OpenResult result;
    std::vector<Solovane::VanescriptError> errors;
    OpenAndAnalyse(result, errors);
    ASSERT_EQ(result.code, Janitor::OpenCode::Opened);
    ASSERT_TRUE(janitor_->CloseSite());

    const std::string preview = folder + "/preview";
    const std::vector<std::string> upToDate = Testing::DiskTree(preview);
    // B.TXT no longer matches b.txt in case, so the scan deletes it and renders b.txt anew.
    ASSERT_TRUE(Kestrix::MovePath(preview + "/b.txt", preview + "/B.TXT"));
    Kestrix::CreateDirRecursive(preview + "/^gone.html");
    // ^index.html belongs to an existing page and is kept; ^gone.html belongs to no page.
    Kestrix::CreateDirRecursive(preview + "/^index.html");
    Testing::WriteWholeFile(preview + "/^gone.html/photo1.html", "orphan");
    Testing::WriteWholeFile(preview + "/^index.html/photo1.html", "extra output");
    // Neither removed.html nor News.html belongs to any file of the site.
    Testing::WriteWholeFile(preview + "/news/removed.html", "stale");
    Testing::WriteWholeFile(preview + "/News.html", "stale");

    std::vector<int> percents = OpenAndAnalyse(result, errors);
    EXPECT_FALSE(result.basePathCorrected);
    // Only b.txt lacks its output, so there is a single render at percent 0.
    EXPECT_EQ(percents, std::vector<int>{0}) << "only b.txt is rendered again";
    std::vector<std::string> expected = upToDate;
    expected.push_back("^index.html/");
    expected.push_back("^index.html/photo1.html");
    // DiskTree is sorted, so the expected list is sorted too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Testing::DiskTree(preview), expected);
    EXPECT_EQ(Testing::ReadWholeFile(preview + "/b.txt"), "bee");
    ASSERT_TRUE(janitor_->CloseSite());
}

} // namespace
} // namespace Corvane
