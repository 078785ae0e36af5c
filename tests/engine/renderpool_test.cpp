/*
 * Exercises the render pool against a fake engine root whose rules make each named file reply or
 * hang, and whose log records every line each engine process received. A pool is started with
 * project settings, a file list and a host count, after which Take(i) returns the outcome of file
 * i. Withdraw and Stop turn later outcomes into Stopped. The tests check how many hosts are
 * chosen, that outcomes stay with their file across hosts, that a single host renders only on
 * demand, and that a stop reaches every host and its processes.
 */
#include "engine/renderpool.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "engine_test_util.h"

namespace Corvane {
namespace {

using Testing::FakeEngineRoot;
using Result = Solovane::Result;

Solovane::ProjectSettings Project() {
    Solovane::ProjectSettings p;
    p.compileCacheFolder = "/sites/Demo/cache";
    p.contentFolder = "/sites/Demo/content";
    p.baseFolder = "/sites/Demo";
    p.indexPageName = "index.html";
    p.siteName = "Demo";
    p.profilePath = "/sites/Demo/profile.prl";
    p.encodeUtf8 = true;
    return p;
}

// File i is named "f<i>.html" but carries id i + 1, so ids start at 1 while names start at 0.
std::vector<Solovane::FileSettings> Files(int count) {
    std::vector<Solovane::FileSettings> files;
    for (int i = 0; i < count; ++i) {
        Solovane::FileSettings f;
        f.fileId = i + 1;
        f.fileName = "f" + std::to_string(i) + ".html";
        f.scriptPath = "currentsite::/" + f.fileName;
        f.templatePath = "currentsitebase::template.tpl";
        f.outputFolder = "/sites/Demo/preview";
        f.publishType = Solovane::PublishType::PublishPage;
        files.push_back(f);
    }
    return files;
}

// The file names the engines were sent, with the process of each.
std::vector<std::pair<long, std::string>> Sent(const FakeEngineRoot& root) {
    std::vector<std::pair<long, std::string>> out;
    // Only lines starting with "FILE_FILENAME=" count; the name follows its 14 characters.
    for (const auto& [pid, line] : root.Log())
        if (line.rfind("FILE_FILENAME=", 0) == 0)
            out.emplace_back(pid, line.substr(14));
    return out;
}

TEST(RenderPoolTest, HostCountGrowsWithTheFilesUpToItsLimit) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The limit is half the cores, but never below two, or below the core count when that is
    // smaller: 8 cores give 4, 3 cores give 2, 1 core gives 1.
    EXPECT_EQ(RenderPool::MaxHosts(), std::max(std::min(cores, 2), cores / 2));
    EXPECT_EQ(RenderPool::HostsFor(0), 1);
    // A second host is added only at twice FilesPerHost files; any smaller count stays on one
    // host.
    EXPECT_EQ(RenderPool::HostsFor(RenderPool::FilesPerHost * 2 - 1), 1);
    EXPECT_EQ(RenderPool::HostsFor(RenderPool::FilesPerHost * 2), std::min(2, cores));
    EXPECT_EQ(RenderPool::HostsFor(100000), RenderPool::MaxHosts());
}

// Several hosts render at once, yet each file's messages and result come back with it, in order.
TEST(RenderPoolTest, SeveralHostsGiveEveryFileItsOwnOutcomeInListOrder) {
    constexpr int count = 160;
    std::string rules;
    // Every seventh file from f0 gets a warning and a trace; only the warning is expected back
    // among the messages.
    for (int i = 0; i < count; i += 7)
        rules +=
            "file f" + std::to_string(i) + ".html\nreply Warning: note " + std::to_string(i) + "\nreply Trace: t\n";
    // Every eleventh file from f3 gets an error and a warning unless it is already a seventh one,
    // so f3 gets "bad 3" and "w 3" while f14 keeps only "note 14".
    for (int i = 3; i < count; i += 11)
        if (i % 7 != 0)
            rules += "file f" + std::to_string(i) + ".html\nreply Error: bad " + std::to_string(i) +
                     "\nreply Warning: w " + std::to_string(i) + "\n";
    FakeEngineRoot root(rules);
    RenderPool pool(root.Path());
    pool.Start(Project(), Files(count), 4);
    EXPECT_EQ(pool.HostCount(), 4u);

    for (int i = 0; i < count; ++i) {
        const RenderPool::Outcome outcome = pool.Take(std::size_t(i));
        std::vector<std::string> texts;
        for (const auto& m : outcome.messages)
            texts.push_back(m.message);
        std::vector<std::string> expected;
        if (i % 7 == 0)
            expected.push_back("note " + std::to_string(i));
        if (i >= 3 && (i - 3) % 11 == 0 && i % 7 != 0) {
            expected.push_back("bad " + std::to_string(i));
            expected.push_back("w " + std::to_string(i));
        }
        EXPECT_EQ(texts, expected) << "file " << i;
        // Only files answered with an Error end as DoneWithErrors; warnings alone leave Done.
        const bool failed = i >= 3 && (i - 3) % 11 == 0 && i % 7 != 0;
        EXPECT_EQ(outcome.result, failed ? Result::DoneWithErrors : Result::Done) << "file " << i;
    }

    const auto sent = Sent(root);
    std::multiset<std::string> names;
    std::map<long, int> perProcess;
    for (const auto& [pid, name] : sent) {
        names.insert(name);
        ++perProcess[pid];
    }
    // Each of the 160 names was sent exactly once, no process took more than FilesPerProcess + 1
    // files, and at least as many processes were seen as hosts.
    EXPECT_EQ(names.size(), std::size_t(count));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), std::size_t(count)) << "each file once";
    for (const auto& [pid, files] : perProcess)
        EXPECT_LE(files, Solovane::FilesPerProcess + 1) << "process " << pid;
    EXPECT_GE(perProcess.size(), 4u);
}

// One host renders to the letter of the caller: nothing before it is asked for, nothing withdrawn,
// nothing after a stop.
TEST(RenderPoolTest, OneHostBeginsAFileOnlyWhenAskedFor) {
    FakeEngineRoot root;
    RenderPool pool(root.Path());
    pool.Start(Project(), Files(5), 1);
    EXPECT_EQ(pool.Take(0).result, Result::Done);
    // A withdrawn file is never sent, and its Take reports Stopped instead of waiting.
    pool.Withdraw(1);
    EXPECT_EQ(pool.Take(1).result, Result::Stopped);
    EXPECT_EQ(pool.Take(2).result, Result::Done);
    pool.Stop();
    EXPECT_EQ(pool.Take(3).result, Result::Stopped);
    EXPECT_EQ(pool.Take(4).result, Result::Stopped);
    std::vector<std::string> names;
    for (const auto& entry : Sent(root))
        names.push_back(entry.second);
    // Only the two files taken while the pool ran reached the engine.
    EXPECT_EQ(names, (std::vector<std::string>{"f0.html", "f2.html"}));
}

TEST(RenderPoolTest, StopAbortsTheFilesBeingRenderedOnEveryHost) {
    // Every file hangs, so each host stays busy with its first file until the stop.
    FakeEngineRoot root("file *\nhang\n");
    // The child count taken before the pool must be back once the pool is destroyed at the end of
    // the block.
    const int children = Testing::CountChildren();
    {
        RenderPool pool(root.Path());
        pool.Start(Project(), Files(200), 3);
        auto waiting = std::async(std::launch::async, [&pool] { return pool.Take(0).result; });
        // Every host has sent its first file before the stop comes.
        const bool everyHostBusy = Testing::PumpUntil([&] { return Sent(root).size() >= 3; });
        pool.Stop();
        EXPECT_TRUE(everyHostBusy);
        ASSERT_EQ(waiting.wait_for(Testing::Generous), std::future_status::ready);
        EXPECT_EQ(waiting.get(), Result::Stopped);
        for (std::size_t i = 1; i < 200; ++i)
            EXPECT_EQ(pool.Take(i).result, Result::Stopped);
    }
    EXPECT_EQ(Testing::CountChildren(), children) << "every engine is gone with the pool";
}

TEST(RenderPoolTest, StoppedBeforeTheStartRendersNothing) {
    FakeEngineRoot root;
    RenderPool pool(root.Path());
    // A stop issued before Start still holds when Start comes.
    pool.Stop();
    pool.Start(Project(), Files(3), 2);
    EXPECT_EQ(pool.Take(0).result, Result::Stopped);
    EXPECT_EQ(pool.Take(2).result, Result::Stopped);
    EXPECT_TRUE(Sent(root).empty());
}

} // namespace
} // namespace Corvane
