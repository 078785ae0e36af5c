/*
 * Tests SiteLivePublisher, which renders every page of a loaded site into the site's "live" folder
 * through a fake engine whose rules can hold a file at a gate or answer with error text. The
 * fixture writes a site from a text description, loads it and wraps it in a transaction; each test
 * builds with a publisher over that transaction and pumps thread messages until the close callback
 * fires. Checks cover percentages, output folders, empty sites, failed files, first failure in
 * site order across parallel engines, cancelling, and a missing engine.
 */
#include "publishing/livepublisher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/threadcommunicator.h"
#include "tests/engine/engine_test_util.h"

namespace Corvane {
namespace {

using Testing::PumpUntil;

struct Outcome {
    // Progress kind 0 with an empty name comes first; each rendered file then adds kind 1 with its
    // name.
    std::vector<std::string> progress; // "kind name percent"
    int code = 0;
    std::string text;
    bool closed = false;
};

class LiveBuilder : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadCommunicator::CreateWindow();
        manager.SetSitesFolder(sites.Path());
    }

    void Load(const std::string& description, const std::string& name = "Live") {
        Testing::SiteFixture fixture(name);
        fixture.Add(description);
        // Each site name gets its own folder, which is why the looping test below numbers its
        // names.
        folder = fixture.WriteTo(sites.Path());
        site = ShareNewSite(new Site(&manager));
        ASSERT_EQ(site->Load(name), LoadResult::Ok);
        transaction = std::make_shared<SiteTransaction>(&manager, site);
    }

    void Bind(SiteLivePublisher& builder, Outcome& outcome) {
        builder.SetOnProgress([&outcome](int kind, const std::string& name, int percent) {
            outcome.progress.push_back(std::to_string(kind) + " " + name + " " + std::to_string(percent));
        });
        builder.SetOnClose([&outcome](int code, const std::string& text) {
            outcome.code = code;
            outcome.text = text;
            outcome.closed = true;
        });
    }

    Outcome Build() {
        Outcome outcome;
        // The publisher lives only inside Build; the live folder exists while it does and is gone
        // once Build returns.
        SiteLivePublisher builder(transaction.get(), engine.Path());
        Bind(builder, outcome);
        builder.Start();
        EXPECT_TRUE(PumpUntil([&] { return outcome.closed; }));
        EXPECT_TRUE(Exists(folder + "/live"));
        return outcome;
    }

    static bool Exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    Testing::TempDir sites;
    Testing::FakeEngineRoot engine;
    SiteManager manager;
    SitePtr site;
    std::shared_ptr<SiteTransaction> transaction;
    std::string folder;
};

TEST_F(LiveBuilder, PercentsAndDone) {
    const struct {
        std::string site;
        std::vector<std::string> progress;
    } cases[] = {
        {"file a.html", {"0  0", "1 a.html 0"}},
        {"file a.html\nfile b.html\nfile c.html\nfile d.html",
         {"0  0", "1 a.html 0", "1 b.html 24", "1 c.html 49", "1 d.html 74"}},
        {"file lib.cvlib\nfolder dev type=2\nfile dev/x.html", {"0  0", "1 x.html 0"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        Load(c.site, "Live" + std::to_string(++n));
        const Outcome outcome = Build();
        EXPECT_EQ(outcome.code, SiteLivePublisher::CloseDone);
        EXPECT_EQ(outcome.progress, c.progress) << c.site;
        EXPECT_FALSE(Exists(folder + "/live")) << "the live folder goes with the builder";
    }
}

TEST_F(LiveBuilder, OutputFoldersOfNestedFilesAreUnderLive) {
    Load("file a/b/page.html");
    Build();
    // Only the lines that start with this prefix are collected from what the engine was sent.
    const auto outputs = engine.Lines("FILE_OUTPUTFOLDER=");
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0], "FILE_OUTPUTFOLDER=" + folder + "/live/a/b");
}

TEST_F(LiveBuilder, EmptySiteStartsNoEngineAndClearsAnOldLiveFolder) {
    Load("folder only");
    ::mkdir((folder + "/live").c_str(), 0755);
    Testing::WriteWholeFile(folder + "/live/stale.html", "old");
    Outcome outcome;
    {
        SiteLivePublisher builder(transaction.get(), engine.Path());
        Bind(builder, outcome);
        builder.Start();
        ASSERT_TRUE(PumpUntil([&] { return outcome.closed; }));
        EXPECT_FALSE(Exists(folder + "/live/stale.html"));
        // The live folder itself is kept while the publisher exists; the checks sit inside the
        // scope for that reason.
        EXPECT_TRUE(Exists(folder + "/live"));
    }
    EXPECT_EQ(outcome.code, SiteLivePublisher::CloseDone);
    EXPECT_EQ(outcome.progress, std::vector<std::string>{"0  0"});
    // An empty engine log shows that no engine was started at all.
    EXPECT_TRUE(engine.Log().empty());
}

TEST_F(LiveBuilder, AFileWithErrorsStopsTheBuild) {
    // A "Fatal error:" reply fails a file, while a "Warning:" reply does not, so c.html renders
    // and b.html stops the build.
    engine.SetRules("file b.html\nreply Fatal error:  broken\nfile c.html\nreply Warning: only a warning\n");
    Load("file a.html\nfile c.html\nfile b.html\nfile d.html");
    const Outcome outcome = Build();
    EXPECT_EQ(outcome.code, SiteLivePublisher::CloseFileFailed);
    EXPECT_EQ(outcome.text, "b.html");
    // Files are rendered in site order, a, c, b, d; d is never reached once b has failed.
    EXPECT_EQ(outcome.progress, (std::vector<std::string>{"0  0", "1 a.html 0", "1 c.html 24", "1 b.html 49"}));
}

// With many files several engines render at once; the first failed file in the site's order ends
// the build, even when a later one failed first.
TEST_F(LiveBuilder, ManyFilesReportTheFirstFailureInOrder) {
    // One core runs one engine at a time, so f070 could never fail before f050 and the test would
    // not show anything.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: one engine renders in turn";
    engine.SetRules(
        "file f050.html\ngate held\nreply Fatal error:  first\nfile f070.html\nreply Fatal error:  later\n");
    Testing::Gate gate(engine, "held");
    std::string description;
    for (int i = 0; i < 80; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.html", i);
        description += std::string("file ") + name + "\n";
    }
    Load(description);
    Outcome outcome;
    SiteLivePublisher builder(transaction.get(), engine.Path());
    Bind(builder, outcome);
    builder.Start();
    // Opens the gate only after f070 has been sent to an engine, making sure the later file fails
    // first.
    ASSERT_TRUE(PumpUntil([&] { return !engine.Lines("FILE_FILENAME=f070.html").empty(); }));
    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return outcome.closed; }));
    EXPECT_EQ(outcome.code, SiteLivePublisher::CloseFileFailed);
    EXPECT_EQ(outcome.text, "f050.html");
    // Fifty of eighty files come before f050, which gives 61, and no later file's progress follows
    // it.
    EXPECT_EQ(outcome.progress.back(), "1 f050.html 61");
}

TEST_F(LiveBuilder, CancelWhileAFileRenders) {
    engine.SetRules("file b.html\ngate held\n");
    Testing::Gate gate(engine, "held");
    Load("file a.html\nfile b.html\nfile c.html");
    Outcome outcome;
    SiteLivePublisher builder(transaction.get(), engine.Path());
    Bind(builder, outcome);
    builder.Start();
    // Three events, the initial one plus a and b, mean b is now held in the engine.
    ASSERT_TRUE(PumpUntil([&] { return outcome.progress.size() == 3; }));
    builder.Cancel();
    ASSERT_TRUE(PumpUntil([&] { return outcome.closed; }));
    EXPECT_EQ(outcome.code, SiteLivePublisher::CloseCancelled);
    // The file after the held one is never sent once the build is cancelled.
    EXPECT_EQ(engine.Lines("FILE_FILENAME=c.html").size(), 0u);
}

TEST_F(LiveBuilder, CancelWhileNoFileIsInTheEngineIsNotLost) {
    Load("file a.html\nfile b.html");
    Outcome outcome;
    SiteLivePublisher builder(transaction.get(), engine.Path());
    Bind(builder, outcome);
    // A cancel made before Start is kept, and the build ends without sending any file.
    builder.Cancel();
    builder.Start();
    ASSERT_TRUE(PumpUntil([&] { return outcome.closed; }));
    EXPECT_EQ(outcome.code, SiteLivePublisher::CloseCancelled);
    EXPECT_TRUE(engine.Lines("FILE_FILENAME=").empty());
}

TEST_F(LiveBuilder, EngineMissingFailsTheFile) {
    Load("file a.html");
    Testing::TempDir noEngine;
    Outcome outcome;
    // The engine folder is empty, so starting the engine for the first file fails, and that file
    // is named in the close text.
    SiteLivePublisher builder(transaction.get(), noEngine.Path());
    Bind(builder, outcome);
    builder.Start();
    ASSERT_TRUE(PumpUntil([&] { return outcome.closed; }));
    EXPECT_EQ(outcome.code, SiteLivePublisher::CloseFileFailed);
    EXPECT_EQ(outcome.text, "a.html");
}

} // namespace
} // namespace Corvane
