// The engine's publishing script driven directly, with a local folder as the target.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/solovane.h"
#include "support/externalscript.h"
#include "tests/common/site_fixture/site_fixture.h"

namespace Corvane {
namespace {

namespace fs = std::filesystem;

// Runs the engine executable as a script host against a local target: each test has its own
// temporary folder with site/live as source and out as target.
class PublishingScript : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(Solovane::EnginePath(CORVANE_ROOT).c_str(), X_OK) != 0)
            GTEST_SKIP() << "no engine program";
        fs::create_directories(live());
    }
    std::string live() const { return dir / "site/live"; }
    std::string target() const { return dir / "out"; }

    // The reply lines of one run.
    static std::vector<std::string> Run(const std::vector<std::string>& parameters) {
        // Each call starts a fresh engine process, so anything carried between runs can only be on
        // disk.
        ExternalScript script(Solovane::EnginePath(CORVANE_ROOT), {Solovane::EngineArgument(CORVANE_ROOT)});
        EXPECT_TRUE(script.Start());
        // Three header lines select the publishing script and end with RUN, followed by the
        // positional parameters: target, live folder, protocol and, for servers, host, port,
        // login, password and one last field.
        std::vector<std::string> lines = {"SCRIPT_FILENAME=corvane::ftppublisher.cvscr", "SCRIPT_PARAMETERS=", "RUN"};
        lines.insert(lines.end(), parameters.begin(), parameters.end());
        EXPECT_TRUE(script.SendLines(lines));
        std::vector<std::string> replies;
        // Collects lines until the engine's output ends.
        for (std::string line; script.ReadLine(line);)
            replies.push_back(line);
        return replies;
    }
    std::vector<std::string> Local() const { return Run({target(), live(), "local"}); }
    // rfind(prefix, 0) == 0 is a starts-with test.
    static std::vector<std::string> Matching(const std::vector<std::string>& replies, const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& r : replies)
            if (r.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }

    Testing::TempDir dir;
};

// Each refused setting must produce exactly one reply line that begins with the expected error;
// "LIVE" stands for the live folder in both the parameters and the reply.
TEST_F(PublishingScript, RefusedSettings) {
    const struct {
        std::vector<std::string> parameters;
        std::string reply;
    } cases[] = {
        {{"out", "LIVE", "local"}, "E\tCANNOTCREATEOUTPUTDIR\tout\t0\t"},
        {{"/E-drive/Out", "LIVE", "local"}, "E\tCANNOTCREATEOUTPUTDIR\t/E-drive/Out\t0\t"},
        {{"LIVE/sub", "LIVE", "local"}, "E\tCANNOTCREATEOUTPUTDIR\tLIVE/sub\t0\t"},
        {{"LIVE", "LIVE", "local"}, "E\tCANNOTCREATEOUTPUTDIR\tLIVE\t0\t"},
        {{"www/../..", "LIVE", "ftp", "127.0.0.1", "21", "u", "p", "yes"}, "E\tCANNOTCREATEOUTPUTDIR\twww/../..\t0\t"},
        {{"www", "LIVE", "ftp", "127.0.0.1", "0", "u", "p", "yes"}, "E\tSERVERERROR\t\t0\t"},
        {{"www", "LIVE", "ftp", "127.0.0.1", "70000", "u", "p", "yes"}, "E\tSERVERERROR\t\t0\t"},
        {{"www", "LIVE", "webdav", "127.0.0.1", "8x", "u", "p", ""}, "E\tSERVERERROR\t\t0\t"},
        {{"www", "LIVE", "ftp", "a@b", "21", "u", "p", "yes"}, "E\tSERVERERROR\t\t0\t"},
        {{"www", "LIVE", "gopher", "127.0.0.1", "21", "u", "p", ""}, "E\tPROTOCOLERROR\t\t0\t"},
    };
    // Copied by value, so rewriting the parameters leaves the table untouched.
    for (auto c : cases) {
        for (std::string& p : c.parameters)
            if (p.rfind("LIVE", 0) == 0)
                p = live() + p.substr(4);
        std::string expected = c.reply;
        // Only the first "LIVE" in a reply is replaced, and each reply holds at most one.
        if (const auto at = expected.find("LIVE"); at != std::string::npos)
            expected.replace(at, 4, live());
        const auto replies = Run(c.parameters);
        ASSERT_EQ(replies.size(), 1u) << c.parameters[0];
        // Only a prefix is compared, so anything after the expected text is not checked.
        EXPECT_EQ(replies[0].substr(0, expected.size()), expected);
    }
}

// Three runs over one target: the first uploads all three files and deletes nothing, the second
// sends nothing, and the third reacts to changes on both sides.
TEST_F(PublishingScript, DeletesOnlyWhatItUploadedAndUploadsOnlyWhatChanged) {
    Testing::WriteWholeFile(live() + "/index.html", "home");
    fs::create_directories(live() + "/a/b");
    Testing::WriteWholeFile(live() + "/a/b/page.html", "page");
    Testing::WriteWholeFile(live() + "/old.html", "old");
    fs::create_directories(target());
    Testing::WriteWholeFile(target() + "/foreign.html", "not ours");
    Testing::WriteWholeFile(target() + "/gone.html", "not ours either");

    auto replies = Local();
    EXPECT_EQ(replies.back(), "F");
    EXPECT_EQ(Matching(replies, ">\tUPLOAD").size(), 3u);
    EXPECT_TRUE(Matching(replies, ">\tDELETE").empty()) << "the first publish deletes nothing";
    EXPECT_EQ(Testing::ReadWholeFile(target() + "/a/b/page.html"), "page");

    // Nothing changed: nothing is sent.
    replies = Local();
    EXPECT_EQ(replies.back(), "F");
    EXPECT_TRUE(Matching(replies, ">\tUPLOAD").empty());

    // One page changed, one removed from the site, one removed on the target by someone else.
    Testing::WriteWholeFile(live() + "/index.html", "home, new");
    fs::remove(live() + "/old.html");
    fs::remove(target() + "/a/b/page.html");
    replies = Local();
    EXPECT_EQ(replies.back(), "F");
    // The numbers are position and total: page.html is 1 of 2, re-uploaded although unchanged
    // because it is missing on the target, and index.html is 2 of 2 because its content changed.
    EXPECT_EQ(Matching(replies, ">\tUPLOAD"),
              (std::vector<std::string>{">\tUPLOAD\t1\t2\t" + target() + "/a/b/page.html",
                                        ">\tUPLOAD\t2\t2\t" + target() + "/index.html"}));
    // old.html is deleted because an earlier run uploaded it; gone.html and foreign.html stay
    // because they were never uploaded.
    EXPECT_EQ(Matching(replies, ">\tDELETE"), std::vector<std::string>{">\tDELETE\t1\t1\t" + target() + "/old.html"});
    EXPECT_EQ(Testing::DiskTree(target()),
              (std::vector<std::string>{"a/", "a/b/", "a/b/page.html", "foreign.html", "gone.html", "index.html"}));
    EXPECT_EQ(Testing::ReadWholeFile(target() + "/index.html"), "home, new");
    // The list of uploaded files stays beside the live folder, never in it.
    EXPECT_TRUE(fs::exists(dir / "site/publish"));
    EXPECT_FALSE(fs::exists(live() + "/publish"));
}

// A tab inside a file name is sent as a backslash and t, because tabs separate reply fields;
// CALCULATING counts 0 of 1 and then 1 of 1 before the upload, and F ends the run.
TEST_F(PublishingScript, StatusCountsAndNamesWithTabs) {
    Testing::WriteWholeFile(live() + "/a\tb.html", "x");
    const auto replies = Local();
    EXPECT_EQ(replies, (std::vector<std::string>{">\tCALCULATING\t0\t1", ">\tCALCULATING\t1\t1",
                                                 ">\tUPLOAD\t1\t1\t" + target() + "/a\\tb.html", "F"}));
}

} // namespace
} // namespace Corvane
