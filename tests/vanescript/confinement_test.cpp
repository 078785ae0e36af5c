// A site folder arranged with links, and scripts that try to grow without bound or to reach a later
// page, through the real engine: nothing outside the site is read, written or removed, and each page
// stays its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine_child.h"
#include "fixture_site.h"

using namespace vstest;

namespace {

// Renders pages of a small fixture site through a child engine process and checks two kinds of
// confinement. Links placed at output folders, sources, the template, design settings, the cache
// or its scratch folder must never let the engine read, write or remove anything under a separate
// temporary folder. Scripts that grow without bound, or that leave globals, library changes,
// finalizers or coroutines behind, must affect only their own page. Each render sends the project
// block once per engine, then one file block per page, and reads replies until the engine marks
// its answer done. Comparing a Snapshot of the outside folder taken before and after a render is
// the evidence that nothing there changed.
const char* kProjectData = "###CORVANEPROJECT\n"
                           "description:string=A demo\n"
                           "###CORVANEDIR\nname:string=\nid:int=1\nparent:int=0\n"
                           "###CORVANEFILE\nparent:int=1\nname:string=index.html\ntitle:string=Home\ntype:int=5\n"
                           "id:int=10\n"
                           "###CORVANEFILE\nparent:int=1\nname:string=style.css\ntype:int=9\nid:int=11\n"
                           "###CORVANEFILE\nparent:int=1\nname:string=secret.html\ntype:int=5\nid:int=12\n"
                           "###CORVANEFILE\nparent:int=1\nname:string=linked.css\ntype:int=9\nid:int=13\n"
                           "###CORVANEDIR\nname:string=news\nid:int=2\nparent:int=1\n"
                           "###CORVANEFILE\nparent:int=2\nname:string=item.html\ntype:int=5\nid:int=20\n";

// Every file below a folder with its content (links as "-> target"), to show it unchanged.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    // A missing root gives an empty map, as does an empty folder, so the two compare equal.
    if (!std::filesystem::exists(root))
        return out;
    // Without follow_directory_symlink the iterator does not descend into linked folders, so a
    // link to a folder is recorded as one "-> target" entry rather than as the target's contents.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).string();
        // The link test comes first because is_regular_file follows links and would read the
        // target's content. Folders get a key ending in "/" with an empty value, so a newly
        // created empty folder still changes the snapshot.
        if (e.is_symlink())
            out[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            out[rel] = ReadFile(e.path().string());
        else
            out[rel + "/"] = "";
    }
    return out;
}

void Link(const std::string& target, const std::string& at) {
    // Parents are created first so a link can stand where the site has no folder yet;
    // create_symlink throws if anything already exists at `at`.
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    std::filesystem::create_symlink(target, at);
}

class ConfinementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With index.html titled Home and content "<body>Home</body>", later expectations show the
        // page rendered as "Home|Home", so only the body's inner text fills the content slot.
        site.SetTemplate("<?cv= title ?>|<?cv= content ?>");
        // The project declares root folder 1 and news folder 2, and the ids 10 to 13 and 20 passed
        // to site.File below are its file entries. secret.html and linked.css are given no content
        // here, so only a link placed by a test can supply them.
        site.SetProjectData(kProjectData);
        site.AddContent("index.html", "<body>Home</body>");
        site.AddContent("style.css", "body {}");
        site.AddContent("news/item.html", "<body>Item</body>");
        // These files are the targets that tests link to; any write, removal or addition under
        // this folder shows up in Snapshot.
        WriteFile(Outside() + "/victim.html", "precious");
        WriteFile(Outside() + "/secret.html", "<body>SECRET</body>");
        WriteFile(Outside() + "/secret.cvlib", "<?cv echo('SECRET') ?>");
        WriteFile(Outside() + "/2019-tax-return.pdf", "tax");
        WriteFile(Outside() + "/999999999-1.tmp", "looks like ours");
        WriteFile(Outside() + "/dir/index.html", "precious too");
    }

    std::string Outside() const { return outside.Path(); }

    // Expects the engine to have received the project block already. An empty reply list means the
    // page rendered without any message.
    std::vector<std::string> Render(EngineChild& engine, const FileBlock& block) {
        for (const std::string& line : site.Block(block))
            EXPECT_TRUE(engine.Send(line));
        bool done = false;
        std::vector<std::string> replies = engine.ReadAnswer(done);
        EXPECT_TRUE(done) << block.name;
        return replies;
    }

    std::vector<std::string> RenderFresh(const FileBlock& block) {
        // A new engine for each call, so nothing held from an earlier page can affect this one.
        EngineChild engine;
        for (const std::string& line : site.ProjectBlock())
            EXPECT_TRUE(engine.Send(line));
        return Render(engine, block);
    }

    FixtureSite site;
    // Kept apart from the site's folders; everything under it is what must stay untouched.
    TempDir outside;
};

// One error line that names `name`.
void ExpectErrorNaming(const std::vector<std::string>& replies, const std::string& name, const std::string& why) {
    // An ASSERT inside a helper returns only from the helper, so the calling test still runs its
    // later checks.
    ASSERT_EQ(replies.size(), 1u) << why;
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(replies[0].rfind("Error: ", 0), 0u) << why << ": " << replies[0];
    EXPECT_NE(replies[0].find(name), std::string::npos) << why << ": " << replies[0];
}

// Each case arranges a link, or an output folder outside the site, and expects exactly one error
// naming the file, with the outside folder unchanged.
TEST_F(ConfinementTest, OutputsAreNeverWrittenThroughLinks) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        FileBlock block;
    } cases[] = {
        {"linked preview folder, page", [&] { Link(Outside(), site.Preview()); }, site.File(10, "", "index.html")},
        {"linked preview folder, copy", [&] { Link(Outside(), site.Preview()); }, site.File(11, "", "style.css")},
        {"linked subfolder", [&] { Link(Outside() + "/dir", site.Preview() + "/news"); },
         site.File(20, "/news", "item.html")},
        {"linked live folder", [&] { Link(Outside(), site.Base() + "/live"); },
         [&] {
             FileBlock b = site.File(10, "", "index.html");
             // Directs the page into the live folder, which this case has turned into a link.
             b.outputFolder = site.Base() + "/live";
             return b;
         }()},
        {"output folder outside the output folders", [] {},
         [&] {
             FileBlock b = site.File(11, "", "style.css");
             // No link in this case: the block names the outside folder itself as the output
             // folder, and the engine must refuse it.
             b.outputFolder = Outside();
             return b;
         }()},
    };
    for (const Case& c : cases) {
        // Both spots that cases turn into links are cleared so each case starts from scratch;
        // remove_all on a link removes the link itself, not its target.
        std::filesystem::remove_all(site.Preview());
        std::filesystem::remove_all(site.Base() + "/live");
        c.arrange();
        // Taken after arranging, so only the render's effect is compared.
        const auto before = Snapshot(Outside());
        ExpectErrorNaming(RenderFresh(c.block), c.block.name, c.what);
        EXPECT_EQ(Snapshot(Outside()), before) << c.what;
    }
}

TEST_F(ConfinementTest, LinkStandingAtTheOutputNameIsReplacedNotFollowed) {
    // A link already stands at the output name and points to victim.html; writing through it would
    // change that file.
    Link(Outside() + "/victim.html", site.Preview() + "/index.html");
    const auto before = Snapshot(Outside());
    EXPECT_EQ(RenderFresh(site.File(10, "", "index.html")), std::vector<std::string>());
    EXPECT_EQ(Snapshot(Outside()), before);
    EXPECT_FALSE(std::filesystem::is_symlink(site.Preview() + "/index.html"));
    // The rendered text in a regular file confirms the page replaced the link.
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Home|Home");
}

// Outputs written anew and over old ones, pages and copies alike, leave no temporary anywhere.
TEST_F(ConfinementTest, RenderingAgainReplacesOutputsAndLeavesNoTemporary) {
    // One engine for both rounds, so the second round overwrites outputs the same engine wrote.
    EngineChild engine;
    for (const std::string& line : site.ProjectBlock())
        EXPECT_TRUE(engine.Send(line));
    for (int round = 0; round < 2; ++round) {
        const std::string tag = std::to_string(round);
        // Distinct content per round makes stale output visible: round 1 expects "Home|Home 1", so
        // a kept "Home|Home 0" would fail.
        site.AddContent("index.html", "<body>Home " + tag + "</body>");
        site.AddContent("style.css", "body {} /* " + tag + " */");
        EXPECT_EQ(Render(engine, site.File(10, "", "index.html")), std::vector<std::string>()) << round;
        EXPECT_EQ(Render(engine, site.File(11, "", "style.css")), std::vector<std::string>()) << round;
        // An exact map, so any leftover temporary or extra file in the preview folder fails the
        // check.
        EXPECT_EQ(Snapshot(site.Preview()),
                  (std::map<std::string, std::string>{{"index.html", "Home|Home " + tag},
                                                      {"style.css", "body {} /* " + tag + " */"}}))
            << round;
        // Passes whether the scratch folder is missing or empty.
        EXPECT_TRUE(Snapshot(site.Base() + "/cache/engine-tmp").empty()) << round;
    }
}

TEST_F(ConfinementTest, SweepRemovesOnlyOwnTemporariesAndNeverThroughLinks) {
    // These names are planted before the engine starts, so its sweep of the scratch folder meets
    // them.
    const std::string scratch = site.Cache() + "/engine-tmp";
    WriteFile(scratch + "/999999999-1.tmp", "stale");
    WriteFile(scratch + "/2019-tax-return.pdf", "tax");
    WriteFile(scratch + "/999999999-notes.tmp", "user");
    WriteFile(scratch + "/1-2.tmp.bak", "user");
    // A link under a name like the one that gets swept, pointing outside; it must be neither
    // followed nor removed.
    Link(Outside() + "/victim.html", scratch + "/999999998-1.tmp");
    EXPECT_EQ(RenderFresh(site.File(11, "", "style.css")), std::vector<std::string>());
    // Only 999999999-1.tmp is missing from the expected contents, so of the planted names the
    // sweep removes just that one, keeping near-miss names and the link.
    const std::map<std::string, std::string> kept = {{"1-2.tmp.bak", "user"},
                                                     {"2019-tax-return.pdf", "tax"},
                                                     {"999999998-1.tmp", "-> " + Outside() + "/victim.html"},
                                                     {"999999999-notes.tmp", "user"}};
    EXPECT_EQ(Snapshot(scratch), kept);
    EXPECT_EQ(ReadFile(Outside() + "/victim.html"), "precious");

    // A scratch folder, or a cache folder, that is a link is not used at all; outputs still arrive.
    for (const std::string& linked : {scratch, site.Cache()}) {
        // Each pass starts with no cache or preview and then turns either the scratch folder or
        // the whole cache folder into a link to the outside folder.
        std::filesystem::remove_all(site.Cache());
        std::filesystem::remove_all(site.Preview());
        Link(Outside(), linked);
        const auto before = Snapshot(Outside());
        EXPECT_EQ(RenderFresh(site.File(10, "", "index.html")), std::vector<std::string>()) << linked;
        EXPECT_EQ(Snapshot(Outside()), before) << linked;
        // Exactly one output in preview shows the page was still written even though scratch space
        // was refused.
        EXPECT_EQ(ListTree(site.Preview()), std::vector<std::string>{"index.html"}) << linked;
    }
}

// One engine keeps the output folder and the compiled template between files: what changed on disk
// between two files is seen at the second.
TEST_F(ConfinementTest, FoldersAndTemplateChangedBetweenFilesOfOneEngineAreSeen) {
    // One engine throughout, because the point is that it checks folders and template again at
    // each file instead of keeping what it saw at the first.
    EngineChild engine;
    for (const std::string& line : site.ProjectBlock())
        ASSERT_TRUE(engine.Send(line));
    const FileBlock home = site.File(10, "", "index.html");
    EXPECT_EQ(Render(engine, home), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Home|Home");

    // The preview folder removed (a fresh preview): made again, the page in it.
    std::filesystem::remove_all(site.Preview());
    EXPECT_EQ(Render(engine, home), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Home|Home");

    // The preview folder replaced by a link: nothing written through it.
    std::filesystem::rename(site.Preview(), site.Base() + "/preview.old");
    Link(Outside(), site.Preview());
    const auto before = Snapshot(Outside());
    ExpectErrorNaming(Render(engine, home), home.name, "linked preview folder");
    EXPECT_EQ(Snapshot(Outside()), before);
    std::filesystem::remove(site.Preview());

    // The template changed, then replaced by a link to a file outside the site.
    site.SetTemplate("<?cv= title ?>:<?cv= content ?>!");
    // The new template text appears at once, so a changed template file is compiled again rather
    // than reused.
    EXPECT_EQ(Render(engine, home), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Home:Home!");
    std::filesystem::remove(site.Base() + "/template.tpl");
    Link(Outside() + "/secret.cvlib", site.Base() + "/template.tpl");
    // The template is reported by its site-base name; the page keeps the last good output, as the
    // next check shows.
    ExpectErrorNaming(Render(engine, home), "currentsitebase::template.tpl", "linked template");
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Home:Home!");
}

// Each case links one source to a file (mostly outside the site) and expects an error naming that
// source, with no SECRET text in any preview output.
TEST_F(ConfinementTest, SourcesOutsideTheSiteAreNotRead) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        FileBlock block;
        std::string named;
    } cases[] = {
        {"linked page", [&] { Link(Outside() + "/secret.html", site.Content() + "/secret.html"); },
         site.File(12, "", "secret.html"), "currentsite::/secret.html"},
        {"page in a linked folder",
         [&] {
             std::filesystem::remove_all(site.Content() + "/news");
             Link(Outside(), site.Content() + "/news");
         },
         [&] {
             FileBlock b = site.File(20, "/news", "item.html");
             // The script path is pointed at secret.html inside the news folder, which the case
             // has turned into a link to the outside folder.
             b.scriptPath = "currentsite::/news/secret.html";
             return b;
         }(),
         "currentsite::/news/secret.html"},
        {"linked library",
         [&] {
             Link(Outside() + "/secret.cvlib", site.Content() + "/lib.cvlib");
             // The template loads the linked library, so the library read is the one that must
             // fail.
             site.SetTemplate("<?cv LOADLIB 'currentsite::/lib.cvlib' ?><?cv= content ?>");
         },
         site.File(10, "", "index.html"), "currentsite::/lib.cvlib"},
        {"linked template",
         [&] {
             std::filesystem::remove(site.Base() + "/template.tpl");
             Link(Outside() + "/secret.cvlib", site.Base() + "/template.tpl");
         },
         site.File(10, "", "index.html"), "currentsitebase::template.tpl"},
        {"linked file to copy, even to a file of the site",
         [&] { Link(site.Content() + "/style.css", site.Content() + "/linked.css"); }, site.File(13, "", "linked.css"),
         "currentsite::/linked.css"},
    };
    for (const Case& c : cases) {
        // Called again because the previous pass removed content, template and outside files; the
        // fixture's site and outside objects stay the same.
        SetUp();
        c.arrange();
        ExpectErrorNaming(RenderFresh(c.block), c.named, c.what);
        for (const auto& [name, content] : Snapshot(site.Preview()))
            EXPECT_EQ(content.find("SECRET"), std::string::npos) << c.what << ": " << name;
        // linked.css must never be copied, in any case.
        EXPECT_FALSE(Exists(site.Preview() + "/linked.css")) << c.what;
        std::filesystem::remove_all(site.Preview());
        // Clears links left by the case; the outside folder is recreated empty so SetUp can write
        // its files again.
        std::filesystem::remove_all(site.Content());
        std::filesystem::create_directories(site.Content());
        std::filesystem::remove(site.Base() + "/template.tpl");
        std::filesystem::remove_all(Outside());
        std::filesystem::create_directories(Outside());
    }
}

TEST_F(ConfinementTest, LinkedDesignSettingsAreNotRead) {
    // The settings outside the site carry SECRET as accent; since the linked designsettings.xml
    // must be ignored, design.accent is nil and the page reads "[nil]".
    WriteFile(Outside() + "/settings.xml", "<s><currentsettings type=\"record\"><accent type=\"string\">SECRET"
                                           "</accent></currentsettings></s>");
    Link(Outside() + "/settings.xml", site.Base() + "/designsettings.xml");
    site.SetTemplate("[<?cv= tostring(design.accent) ?>]");
    EXPECT_EQ(RenderFresh(site.File(10, "", "index.html")), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "[nil]");
}

TEST_F(ConfinementTest, PageEchoingGigabytesFailsWithinTheMemoryLimit) {
    // 2048 echoes of a 1 MiB string ask for 2 GiB of output. The template's second line starts the
    // script, which is why the expected error points at (2,1).
    site.SetTemplate("<p>\n<?cv local mb = string.rep('x', 1048576) for i = 1, 2048 do echo(mb) end ?>\n</p>");
    EngineChild engine;
    for (const std::string& line : site.ProjectBlock())
        ASSERT_TRUE(engine.Send(line));
    for (const std::string& line : site.Block(site.File(10, "", "index.html")))
        ASSERT_TRUE(engine.Send(line));
    bool done = false;
    // Half a gigabyte is copied before the limit stops the page; instrumented builds take their time.
    const auto replies = engine.ReadAnswer(done, std::chrono::minutes(3));
    ASSERT_TRUE(done);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind("Error: currentsitebase::template.tpl(2,1): ", 0), 0u) << replies[0];
    // A page stopped by the limit leaves no partial output behind.
    EXPECT_FALSE(Exists(site.Preview() + "/index.html"));

    // The engine goes on with the next page.
    site.SetTemplate("<?cv= content ?>");
    // The same engine renders a plain page afterwards, showing it recovered from the failure.
    EXPECT_EQ(Render(engine, site.File(10, "", "index.html")), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Home");
    ASSERT_TRUE(engine.Send("QUIT"));
    std::string trailing;
    EXPECT_TRUE(engine.WaitForEnd(trailing));
    long peakKiB = 0;
    // Exit status 0 after QUIT; peakKiB receives the process's peak resident memory.
    EXPECT_EQ(engine.WaitExit(std::chrono::seconds(20), &peakKiB), 0);
    // The script limit is 512 MB; the buffer's last growth may hold two copies for a moment.
    EXPECT_LT(peakKiB, 1100L * 1024) << "peak resident memory in KiB";
    // Stores the measured peak in the test report.
    RecordProperty("engine_peak_kib", std::to_string(peakKiB));
}

// Each case leaves something behind after its first page; the second page, in the same engine,
// prints what it can still see.
TEST_F(ConfinementTest, NothingOfOnePageReachesTheNext) {
    struct Case {
        const char* what;
        std::string firstTemplate;
        std::string firstReply; // prefix of the first page's only reply; empty for none
    } cases[] = {
        {"finalizer", "<?cv setmetatable({}, {__gc = function() echo('LEAK') end}) ?>",
         "Error: currentsitebase::template.tpl(1,1): Finalizers (__gc) are not available to scripts"},
        {"finalizer added later", "<?cv local mt = {} setmetatable({}, mt) mt.__gc = function() echo('LEAK') end ?>",
         ""},
        {"global", "<?cv leak = 'LEAK' function shout() echo('LEAK') end ?>", ""},
        {"library", "<?cv string.upper = function() return 'LEAK' end table.concat = string.upper ?>", ""},
        {"suspended coroutine",
         "<?cv co = coroutine.wrap(function() while true do echo('LEAK') coroutine.yield() end end) co() ?>", ""},
    };
    // The second page first makes 200000 short-lived tables to invite a garbage collection, which
    // would run any leftover finalizer during this page. It then prints leak, shout and co, which
    // must all be nil, and calls the string and table functions the library case replaced.
    const std::string second = "<?cv for i = 1, 200000 do local t = {i} end ?>"
                               "<?cv= tostring(leak) ?> <?cv= tostring(shout) ?> <?cv= tostring(co) ?> "
                               "<?cv= ('a'):upper() ?><?cv= string.upper('b') ?><?cv= table.concat({'c'}) ?>";
    for (const Case& c : cases) {
        // A fresh engine per case keeps cases apart; the two pages of a case share it.
        EngineChild engine;
        for (const std::string& line : site.ProjectBlock())
            ASSERT_TRUE(engine.Send(line));
        site.SetTemplate(c.firstTemplate);
        const auto first = Render(engine, site.File(10, "", "index.html"));
        // Only the first finalizer case is refused outright; a __gc set after setmetatable gives
        // no error, yet must still echo nothing on the next page.
        if (c.firstReply.empty()) {
            EXPECT_EQ(first, std::vector<std::string>()) << c.what;
        } else {
            ASSERT_EQ(first.size(), 1u) << c.what;
            EXPECT_EQ(first[0].rfind(c.firstReply, 0), 0u) << c.what << ": " << first[0];
        }
        site.SetTemplate(second);
        EXPECT_EQ(Render(engine, site.File(20, "/news", "item.html")), std::vector<std::string>()) << c.what;
        // ('a'):upper() gives "A", string.upper('b') gives "B" and table.concat({'c'}) gives "c",
        // hence "ABc" when the library is intact.
        EXPECT_EQ(ReadFile(site.Preview() + "/news/item.html"), "nil nil nil ABc") << c.what;
    }
}

} // namespace
