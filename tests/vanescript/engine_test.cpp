// The engine program as the host drives it: lines in, replies and files out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

#include "engine_child.h"
#include "fixture_site.h"
#include "vanescript/projectdata.h"

using namespace vstest;

namespace {

// The template every page shares by default. The description goes through escape() while the
// keywords are inserted as they are, so "News & more" becomes "News &amp; more" and "k1, k2" is
// unchanged.
const char* kTemplate = "<html><head><title><?cv= title ?> | <?cv= sitename ?></title>\n"
                        "<meta name=\"description\" content=\"<?cv= escape(description) ?>\">"
                        "<meta name=\"keywords\" content=\"<?cv= keywords ?>\">\n"
                        "</head><body>\n"
                        "<?cv= content ?>\n"
                        "</body></html>\n";

// Builds the exact bytes that kTemplate should render to, with the values already in place. The
// caller passes the description already escaped, as the template's escape() would give it.
std::string Page(const std::string& title, const std::string& site, const std::string& description,
                 const std::string& keywords, const std::string& content) {
    return "<html><head><title>" + title + " | " + site + "</title>\n<meta name=\"description\" content=\"" +
           description + "\"><meta name=\"keywords\" content=\"" + keywords + "\">\n</head><body>\n" + content +
           "\n</body></html>\n";
}

// Project data: folders before their files and subfolders, as the host writes it.
const char* kProjectData =
    "###CORVANEPROJECT\n"
    "description:string=A demo\n"
    "corvane_liveurl:string=\n"
    "###CORVANEDIR\nname:string=\nid:int=1\nparent:int=0\nindexdoc:int=0\ntype:int=0\n"
    "###CORVANEFILE\nparent:int=1\nname:string=index.html\ntitle:string=Welcome\n"
    "type:int=5\nid:int=10\n"
    "###CORVANEFILE\nparent:int=1\nname:string=style.css\ntype:int=9\nid:int=11\n"
    "###CORVANEFILE\nparent:int=1\nname:string=caf\xC3\xA9.html\ntitle:string=Caf\xC3\xA9\n"
    "type:int=5\nid:int=14\n"
    "###CORVANEFILE\nparent:int=1\nname:string=map.html\ntype:int=7\ncorvane_subtype:int=1\n"
    "id:int=15\n"
    "###CORVANEDIR\nname:string=news\nid:int=2\nparent:int=1\n"
    "###CORVANEFILE\nparent:int=2\nname:string=item.html\ndescription:string=News & more\n"
    "keywords:string=k1, k2\ntype:int=5\nid:int=20\n"
    "###CORVANEDIR\nname:string=deep\nid:int=3\nparent:int=2\n"
    "###CORVANEFILE\nparent:int=3\nname:string=x.html\ntitle:string=Deep\ntype:int=5\nid:int=21\n"
    "###CORVANEDIR\nname:string=pics\nid:int=4\nparent:int=1\n"
    "###CORVANEFILE\nparent:int=4\nname:string=photo.png\ntype:int=12\nid:int=30\n"
    "###CORVANEDIR\nname:string=docs\nid:int=5\nparent:int=1\nindexdoc:int=12\n"
    "###CORVANEFILE\nparent:int=5\nname:string=start.html\ntitle:string=Start\ntype:int=5\n"
    "id:int=12\n"
    "###CORVANEFILE\nparent:int=5\nname:string=report.doc\ntype:int=4\nid:int=13\n"
    "###CORVANEDIR\nname:string=\xC3\x9C"
    "ber\nid:int=6\nparent:int=1\n"
    "###CORVANEFILE\nparent:int=6\nname:string=a.html\ntitle:string=U\ntype:int=5\nid:int=40\n";

std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i)
        s += char(i);
    return s + s;
}

// Each test gets a fresh FixtureSite. SetUp writes content files at the paths that kProjectData's
// folders and names lead to, so each file record has its source.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        site.SetTemplate(kTemplate);
        site.SetProjectData(kProjectData);
        // This content carries its own title, "Ignored", yet the rendered page shows the project
        // title "Welcome" and only the body's inner markup.
        site.AddContent("index.html", "<html><head><title>Ignored</title></head><body><h1>Home</h1></body></html>");
        site.AddContent("style.css", "body { color: red; }\n");
        site.AddContent("caf\xC3\xA9.html", "<body>Caf\xC3\xA9 page</body>");
        // The tags are in upper case and the body has an attribute. The project data gives id 20
        // no title, so the rendered title is the trimmed "From HTML" taken from this file.
        site.AddContent("news/item.html", "<HTML><HEAD><TITLE> From HTML </TITLE></HEAD>\n"
                                          "<BODY bgcolor=\"#fff\"><p>News</p></BODY></HTML>");
        // This content has no body tag, and its whole text becomes the page content.
        site.AddContent("news/deep/x.html", "<p>No body tag</p>");
        site.AddContent("pics/photo.png", AllBytes());
        site.AddContent("docs/start.html", "<body>Start</body>");
        site.AddContent("docs/report.doc", "not really a document");
        site.AddContent("\xC3\x9C"
                        "ber/a.html",
                        "<body>U</body>");
    }

    // ASSERT_TRUE inside a void helper returns only from this helper, so the calling test goes on
    // after a failed write.
    void Send(EngineChild& engine, const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            ASSERT_TRUE(engine.Send(line));
    }

    // Sends the block's lines and collects the replies that come before "Done". EXPECT rather than
    // ASSERT is used so that, when Done never arrives, the lines that did come still reach the
    // caller's comparison.
    std::vector<std::string> Render(EngineChild& engine, const FileBlock& block) {
        Send(engine, site.Block(block));
        bool done = false;
        std::vector<std::string> replies = engine.ReadAnswer(done);
        EXPECT_TRUE(done) << "no Done for " << block.name;
        return replies;
    }

    // A Word document of tests/vanescript/data, saved as Word 97 by an office suite from the HTML page or
    // the .fodt document of the same name beside it, rendered alone with the conversion profile given;
    // its first page.
    // `folderIndex`: the document is its folder's index document, shown at the folder's address too.
    std::string RenderWordDocument(const std::string& name, const std::string& profile = "###CV2PROFILE\n",
                                   bool folderIndex = false) {
        // The chosen document replaces report.doc, the record with id 13. Because inSubdir is set,
        // the output is the folder docs/report.doc/, whose first page is index.html.
        WriteFile(site.Base() + "/profile.prl", profile);
        site.AddContent("docs/report.doc",
                        ReadFile(std::string(CORVANE_SOURCE_DIR) + "/tests/vanescript/data/" + name));
        EngineChild engine;
        EXPECT_TRUE(engine.Started());
        Send(engine, site.ProjectBlock());
        FileBlock report = site.File(13, "/docs", "report.doc");
        report.inSubdir = true;
        report.isIndex = folderIndex;
        // A conversion that succeeds answers with no lines before Done.
        EXPECT_EQ(Render(engine, report), std::vector<std::string>());
        return ReadFile(site.Preview() + "/docs/report.doc/index.html");
    }

    FixtureSite site;
};

// One engine renders every file of the fixture. The test then checks the whole preview tree,
// selected files byte for byte, that engine-tmp is empty, and that QUIT ends the engine cleanly.
TEST_F(EngineTest, RendersSiteAtPredictedPaths) {
    EngineChild engine;
    ASSERT_TRUE(engine.Started());
    Send(engine, site.ProjectBlock());

    const std::string uber = "/\xC3\x83\xC2\x9C"
                             "ber"; // the preview spelling of the folder name
    FileBlock uberPage = site.File(40,
                                   "/\xC3\x9C"
                                   "ber",
                                   "a.html");
    // The output folder of this block is given in the preview spelling, so the page lands under
    // that folder.
    uberPage.outputFolder = site.Preview() + uber;
    FileBlock report = site.File(13, "/docs", "report.doc");
    report.inSubdir = true;
    FileBlock start = site.File(12, "/docs", "start.html");
    start.isIndex = true;
    FileBlock map = site.File(15, "", "map.html");
    // A scriptPath on the block makes map.html go through the named script. The test expects only
    // that there is no reply and that map.html exists.
    map.scriptPath = "corvane::indexother.cvscr";

    struct Case {
        FileBlock block;
        std::vector<std::string> replies;
    } cases[] = {
        {site.File(10, "", "index.html"), {}},
        {site.File(11, "", "style.css"), {}},
        {site.File(14, "", "caf\xC3\xA9.html"), {}},
        {site.File(20, "/news", "item.html"), {}},
        {site.File(21, "/news/deep", "x.html"), {}},
        {site.File(30, "/pics", "photo.png"), {}},
        {start, {}},
        {uberPage, {}},
        {report, {"Convert error: currentsite::/docs/report.doc: This is not a Word document"}},
        {map, {}},
    };
    // Only the report fails, with one "Convert error" line. The blocks after it still render,
    // because the engine goes on after an error.
    for (const Case& c : cases)
        EXPECT_EQ(Render(engine, c.block), c.replies) << c.block.name;

    // Folders end with "/". Start, being its folder's index, appears only as docs/index.html, and
    // the failed report leaves no entry.
    std::vector<std::string> expected = {"caf\xC3\x83\xC2\xA9.html",
                                         "docs/",
                                         "docs/index.html",
                                         "index.html",
                                         "map.html",
                                         "news/",
                                         "news/deep/",
                                         "news/deep/x.html",
                                         "news/item.html",
                                         "pics/",
                                         "pics/photo.png",
                                         "style.css",
                                         uber.substr(1) + "/",
                                         uber.substr(1) + "/a.html"};
    // Vector equality depends on order, so the expected list is sorted before it is compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListTree(site.Preview()), expected);
    // No temporary file may be left behind once each block has been answered.
    EXPECT_EQ(ListTree(site.Cache() + "/engine-tmp"), std::vector<std::string>());

    const std::string p = site.Preview();
    EXPECT_EQ(ReadFile(p + "/pics/photo.png"), AllBytes());
    EXPECT_EQ(ReadFile(p + "/style.css"), "body { color: red; }\n");
    // The project title wins over the content's own title. Description and keywords are empty
    // because record 10 has neither.
    EXPECT_EQ(ReadFile(p + "/index.html"), Page("Welcome", "Demo Site", "", "", "<h1>Home</h1>"));
    EXPECT_EQ(ReadFile(p + "/news/item.html"),
              Page("From HTML", "Demo Site", "News &amp; more", "k1, k2", "<p>News</p>"));
    EXPECT_EQ(ReadFile(p + "/news/deep/x.html"), Page("Deep", "Demo Site", "", "", "<p>No body tag</p>"));
    EXPECT_EQ(ReadFile(p + "/caf\xC3\x83\xC2\xA9.html"), Page("Caf\xC3\xA9", "Demo Site", "", "", "Caf\xC3\xA9 page"));
    // docs/start.html has isIndex set, so it is written as docs/index.html.
    EXPECT_EQ(ReadFile(p + "/docs/index.html"), Page("Start", "Demo Site", "", "", "Start"));

    // WaitForEnd runs before WaitExit because WaitExit polls only briefly, on the assumption that
    // the output has already ended.
    ASSERT_TRUE(engine.Send("QUIT"));
    std::string trailing;
    EXPECT_TRUE(engine.WaitForEnd(trailing));
    EXPECT_EQ(trailing, "");
    EXPECT_EQ(engine.WaitExit(), 0);
}

TEST_F(EngineTest, WordHyperlinksKeepTheirWebAndMailAddressesOnly) {
    // Only the web link, the mail link and the link to a bookmark in the document become anchors.
    // The script link and the link to another file keep their underlined text without an anchor.
    const std::string page = RenderWordDocument("links.doc");
    // The link holds its text's runs, however they are formatted; scripts and other files keep their text
    // only.
    for (const char* part :
         {"Visit <a href=\"https://example.org/garden?a=1&amp;b=2\"><u>", "garden club</span></u></a> today.",
          "Write to <a href=\"mailto:club@example.org\"><u>", "secretary</span></u></a>.", "Unsafe <u>",
          "script link</span></u> here.", "Back to <a href=\"#cv-bm-0\"><u>", "the top</span></u></a>.", "See <u>",
          "the other page</span></u>."}) {
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    }
    // Counts every "<a " by starting each search one past the previous hit.
    std::size_t links = 0;
    for (std::size_t at = page.find("<a "); at != std::string::npos; at = page.find("<a ", at + 1))
        ++links;
    EXPECT_EQ(links, 3U);
    EXPECT_EQ(page.find("HYPERLINK"), std::string::npos) << "field codes stay hidden";
    EXPECT_EQ(page.find("javascript"), std::string::npos);
}

TEST_F(EngineTest, WordLinksToBookmarksLeadToTheirMarkOnTheirPage) {
    // "Chapter" begins a page of its own.
    const std::string first = RenderWordDocument(
        "bookmarks.doc", "###CV2PROFILE\n###CV2PROFILESTYLE\nWORDID:int=-1\nNAME:string=Chapter\nSPLIT:bool=1\n");
    // The profile splits the document before each "Chapter" paragraph, which puts the second
    // chapter in page2.html beside index.html.
    const std::string second = ReadFile(site.Preview() + "/docs/report.doc/page2.html");
    // Each bookmark is marked where its text begins; a link names the mark, and the bookmark's page when
    // that is another one. A link to a bookmark the document lacks keeps its text only.
    for (const auto& [page, part] :
         {std::pair{&first, "<span id=\"cv-bm-0\"></span>Contents: <a href=\"page2.html#cv-bm-2\"><u>"},
          std::pair{&first, "</u></a> and <a href=\"#cv-bm-1\"><u>"},
          std::pair{&first, "<span id=\"cv-bm-1\"></span>An introduction"},
          std::pair{&second, "<span id=\"cv-bm-2\"></span>Recipes"},
          std::pair{&second, "Rhubarb crumble. <a href=\"index.html#cv-bm-0\"><u>"},
          std::pair{&second, "</u></a>; <u><span style=\"color:#000080;font-family:'Times New Roman';\">a lost"}}) {
        EXPECT_NE(page->find(part), std::string::npos) << part << "\n" << *page;
    }
}

// sitelinks.doc, from sitelinks.html beside it, links to files of this site and to one it lacks.
TEST_F(EngineTest, WordLinksToOtherFilesOfTheSiteLeadToTheirPages) {
    // With folderIndex set, the document also appears as docs/index.html. Links are therefore
    // written relative to each place: with "../" from docs/report.doc/ and without it from docs/.
    const std::string page = RenderWordDocument("sitelinks.doc", "###CV2PROFILE\n", true);
    const std::string atFolder = ReadFile(site.Preview() + "/docs/index.html");
    // From the document's pages, one folder down, and from the folder's own address: the folder's index
    // page (named in other letter case too), a page in another folder with its mark, a name escaped in
    // the document, a folder, and the text alone of a link to what the site lacks.
    for (const auto& [html, parts] :
         {std::pair{&page,
                    std::vector<std::string>{"See <a href=\"../index.html\"><u>", ", <a href=\"../index.html\"><u>",
                                             "and <a href=\"../../news/item.html#later\"><u>",
                                             "Also <a href=\"../../caf%C3%83%C2%A9.html\"><u>",
                                             ", <a href=\"../../news/item.html\"><u>", "and <u>"}},
          std::pair{&atFolder, std::vector<std::string>{"See <a href=\"index.html\"><u>",
                                                        "and <a href=\"../news/item.html#later\"><u>",
                                                        "Also <a href=\"../caf%C3%83%C2%A9.html\"><u>", "and <u>"}}}) {
        for (const std::string& part : parts)
            EXPECT_NE(html->find(part), std::string::npos) << part << "\n" << *html;
        // A link to a file the site lacks leaves no trace of that name in either page.
        EXPECT_EQ(html->find("missing.html"), std::string::npos) << *html;
    }
}

TEST_F(EngineTest, WordRunsKeepTheirExactColours) {
    const std::string page = RenderWordDocument("colours.doc");
    for (const char* part : {"color:#ff8800;", "color:#2e7d32;", "color:#ff0000;"})
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    // The first colour found after "Plain" must be the orange run's colour, so no colour appears
    // between "Plain" and that run.
    EXPECT_EQ(page.find("color:#", page.find("Plain")), page.find("color:#ff8800;")) << "plain text has no colour";
}

TEST_F(EngineTest, IndexFileByNameGoesToIndexHtmlWithoutProjectData) {
    ::unlink((site.Base() + "/project.cvp.pub").c_str());
    site.AddContent("Index.HTML", "<body>Upper</body>");
    EngineChild engine;
    Send(engine, site.ProjectBlock());
    EXPECT_EQ(Render(engine, site.File(99, "", "Index.HTML")), std::vector<std::string>());
    EXPECT_EQ(ListTree(site.Preview()), std::vector<std::string>{"index.html"});
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), Page("Index.HTML", "Demo Site", "", "", "Upper"));
}

TEST_F(EngineTest, ScriptErrorsAreReportedWithTheirLocation) {
    struct Case {
        const char* name;
        std::string templateText;
        std::string reply;
    } cases[] = {
        {"runtime", "<html>\n<body>\n  <?cv= nosuch() ?>\n</body>",
         "Error: currentsitebase::template.tpl(3,3): attempt to call a nil value (global \\'nosuch\\')"},
        {"syntax", "<p>\n<?cv if then ?>",
         "Error: currentsitebase::template.tpl(2,1): unexpected symbol near \\'then\\'"},
        {"custom", "a\n<?cv ERROR \"stop\" ?>",
         "Error: currentsitebase::template.tpl(2,1): Custom error message (\\\"stop\\\")"},
        {"sandbox", "<?cv os.execute('touch x') ?>",
         "Error: currentsitebase::template.tpl(1,1): attempt to index a nil value (global \\'os\\')"},
        {"library", "x <?cv LOADLIB 'currentsite::/missing.cvlib' ?>",
         "Error: currentsitebase::template.tpl(1,3): I/O error: Cannot open \\\"currentsite::/missing.cvlib\\\""},
    };
    // Each case starts a new engine with its own template. A failed render must not leave the page
    // behind.
    for (const Case& c : cases) {
        site.SetTemplate(c.templateText);
        EngineChild engine;
        Send(engine, site.ProjectBlock());
        EXPECT_EQ(Render(engine, site.File(10, "", "index.html")), std::vector<std::string>{c.reply}) << c.name;
        EXPECT_FALSE(Exists(site.Preview() + "/index.html")) << c.name;
    }
}

// A single engine survives a template error and then a missing file. It then renders with the
// corrected template, which shows that the template is read again for each block.
TEST_F(EngineTest, EngineGoesOnAfterErrorsAndSeesTheChangedTemplate) {
    site.SetTemplate("<?cv= broken( ?>");
    site.AddContent("gone.txt", "x");
    EngineChild engine;
    Send(engine, site.ProjectBlock());
    const auto failed = Render(engine, site.File(10, "", "index.html"));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("Error: currentsitebase::template.tpl(1,1): ", 0), 0u) << failed[0];

    ::unlink((site.Content() + "/gone.txt").c_str());
    const auto missing = Render(engine, site.File(50, "", "gone.txt"));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("Error: I/O error: Cannot copy ", 0), 0u) << missing[0];

    site.SetTemplate("[<?cv= title ?>] <?cv= content ?>");
    EXPECT_EQ(Render(engine, site.File(10, "", "index.html")), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "[Welcome] <h1>Home</h1>");
}

// The site name in the block overrides the project's, and project data changed on disk between
// blocks is picked up for the next block.
TEST_F(EngineTest, EachBlockValuesAndChangedProjectDataWin) {
    site.SetTemplate("<?cv= sitename ?>/<?cv= title ?>");
    EngineChild engine;
    Send(engine, site.ProjectBlock());
    FileBlock first = site.File(10, "", "index.html");
    EXPECT_EQ(Render(engine, first), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Demo Site/Welcome");

    std::string data = kProjectData;
    // 20 is the length of "title:string=Welcome", so exactly that text is replaced and the rest of
    // the data stays as it was.
    data.replace(data.find("title:string=Welcome"), 20, "title:string=Welcome back");
    site.SetProjectData(data);
    first.siteName = "Renamed";
    EXPECT_EQ(Render(engine, first), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Renamed/Welcome back");
}

TEST_F(EngineTest, ProjectDataReadAheadOfTheFirstFileGivesWayToNewerData) {
    site.SetTemplate("<?cv= title ?>");
    EngineChild engine;
    Send(engine, site.ProjectBlock());
    // With no file waiting the engine reads the data at once, and leaves its index.
    const std::string index = site.Cache() + "/projectdata.idx";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The index file appearing within 20 s is the sign that the engine read the data before any
    // file arrived. The data is changed only after that.
    while (::access(index.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::access(index.c_str(), F_OK), 0) << "the data was not read before a file came";

    std::string changed = kProjectData;
    changed.replace(changed.find("title:string=Welcome"), 20, "title:string=Welcome back");
    site.SetProjectData(changed);
    EXPECT_EQ(Render(engine, site.File(10, "", "index.html")), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "Welcome back");
}

// For each case a new engine renders index.html and quits. The index it leaves must fit the data
// on disk at that moment.
TEST_F(EngineTest, AnIndexOfChangedDataIsLeftForTheNextEngine) {
    // The engine writes the index once its reply is out: while it waits for the next block, or on its
    // way out when the end came with the block.
    std::string changed = kProjectData;
    changed.replace(changed.find("title:string=Welcome"), 20, "title:string=Welcome back");
    const struct {
        const char* name;
        std::string data;
        bool endWithTheBlock;
        const char* page;
    } cases[] = {
        {"first data", kProjectData, false, "Welcome"},
        {"changed data", changed, false, "Welcome back"},
        {"changed back, the end sent with the block", kProjectData, true, "Welcome"},
    };
    site.SetTemplate("<?cv= title ?>");
    for (const auto& c : cases) {
        site.SetProjectData(c.data);
        EngineChild engine;
        Send(engine, site.ProjectBlock());
        std::vector<std::string> lines = site.Block(site.File(10, "", "index.html"));
        if (c.endWithTheBlock)
            lines.push_back("QUIT");
        // Everything goes out in a single write, so in the last case the block and QUIT can reach
        // the engine together.
        ASSERT_TRUE(engine.SendRaw([&lines] {
            std::string all;
            for (const std::string& line : lines)
                all += line + "\n";
            return all;
        }()));
        bool done = false;
        EXPECT_EQ(engine.ReadAnswer(done), std::vector<std::string>()) << c.name;
        EXPECT_TRUE(done) << c.name;
        if (!c.endWithTheBlock) {
            ASSERT_TRUE(engine.Send("QUIT"));
        }
        std::string trailing;
        EXPECT_TRUE(engine.WaitForEnd(trailing)) << c.name;
        EXPECT_EQ(engine.WaitExit(), 0) << c.name;
        EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), c.page) << c.name;

        // Loading with IndexWrite::Later and finding IndexOwed false shows that the index left
        // behind fits the current data. No ".projectdata.idx." temporary may remain either.
        Corvane::VaneScript::ProjectData next;
        ASSERT_TRUE(next.Load(site.Base() + "/project.cvp.pub", site.Cache() + "/projectdata.idx",
                              Corvane::VaneScript::ProjectData::IndexWrite::Later))
            << c.name;
        EXPECT_FALSE(next.IndexOwed()) << c.name << ": no index of the data was left";
        for (const std::string& entry : ListTree(site.Cache()))
            EXPECT_NE(entry.rfind(".projectdata.idx.", 0), 0u) << c.name << ": " << entry;
    }
}

// The page script loads a library, and the template then calls greet from that same library. The
// page's title falls back to its name, "s.cvscr".
TEST_F(EngineTest, VaneScriptPagesAndTemplatesRunWithTheirLibraries) {
    site.AddContent("corvane_design/lib.cvlib", "<?cv function greet(n) return 'Hello ' .. n end ?>");
    site.AddContent("s.cvscr",
                    "<?cv LOADLIB \"currentsite::corvane_design/lib.cvlib\" ?><p><?cv= greet(sitename) ?></p>");
    site.AddContent("other.tpl", "[<?cv= title ?>:<?cv= content ?>]");
    site.SetTemplate("<?cv= content ?>|<?cv= greet(title) ?>");
    FileBlock page = site.File(70, "", "s.cvscr");
    FileBlock standalone = site.File(71, "", "other.tpl");
    // Pointing templatePath at the script itself renders other.tpl as its own template. Its
    // content is then the placeholder paragraph.
    standalone.templatePath = standalone.scriptPath;

    EngineChild engine;
    Send(engine, site.ProjectBlock());
    EXPECT_EQ(Render(engine, page), std::vector<std::string>());
    EXPECT_EQ(Render(engine, standalone), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/s.cvscr"), "<p>Hello Demo Site</p>|Hello s.cvscr");
    EXPECT_EQ(ReadFile(site.Preview() + "/other.tpl"),
              "[other.tpl:<p class=\"cv-placeholder\">This is where the content of a page appears.</p>]");
}

// Each block tries to leave its folder: a ".." in the name, a source above the site, a relative
// output folder, a ".." in the output folder, and a "direct::" absolute source. Each gets one I/O
// error reply and writes nothing.
TEST_F(EngineTest, NamesThatLeaveTheirFoldersAreRefused) {
    site.AddContent("ok.txt", "ok");
    FileBlock up = site.File(60, "", "../evil.txt");
    up.scriptPath = "currentsite::/ok.txt";
    FileBlock source = site.File(61, "", "ok.txt");
    source.scriptPath = "currentsite::/../project.cvp.pub";
    FileBlock relative = site.File(62, "", "ok.txt");
    relative.outputFolder = "preview/relative";
    FileBlock dotted = site.File(63, "", "ok.txt");
    dotted.outputFolder = site.Preview() + "/../escaped";
    FileBlock direct = site.File(64, "", "ok.txt");
    direct.scriptPath = "direct::/etc/hostname";

    EngineChild engine;
    Send(engine, site.ProjectBlock());
    // Before each refusal, a block that never leaves its folder would be rendered for comparison,
    // which is why ok.txt exists.
    for (const FileBlock& block : {up, source, relative, dotted, direct}) {
        const auto replies = Render(engine, block);
        ASSERT_EQ(replies.size(), 1u) << block.scriptPath;
        EXPECT_EQ(replies[0].rfind("Error: I/O error: ", 0), 0u) << replies[0];
    }
    EXPECT_FALSE(Exists(site.Base() + "/evil.txt"));
    EXPECT_FALSE(Exists(site.Base() + "/escaped"));
    EXPECT_FALSE(Exists(site.Preview() + "/ok.txt"));
}

// print writes into the page as tab-separated values ending in a newline. All nine names must be
// nil.
TEST_F(EngineTest, ScriptsSeeOnlyTheSandbox) {
    site.SetTemplate("<?cv print(type(io), type(os), type(require), type(load), type(dofile), type(debug), "
                     "type(package), type(loadfile), type(collectgarbage)) ?><?cv= content ?>");
    EngineChild engine;
    Send(engine, site.ProjectBlock());
    EXPECT_EQ(Render(engine, site.File(10, "", "index.html")), std::vector<std::string>());
    EXPECT_EQ(ReadFile(site.Preview() + "/index.html"), "nil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\n<h1>Home</h1>");
}

TEST_F(EngineTest, StaleTemporariesOfKilledEnginesAreRemoved) {
    // A ".tmp" file named like a killed engine's temporary must be removed at startup, while
    // keep.txt, which is not such a name, stays.
    WriteFile(site.Cache() + "/engine-tmp/999999999-1.tmp", "half");
    WriteFile(site.Cache() + "/engine-tmp/keep.txt", "other");
    EngineChild engine;
    Send(engine, site.ProjectBlock());
    EXPECT_EQ(Render(engine, site.File(11, "", "style.css")), std::vector<std::string>());
    EXPECT_EQ(ListTree(site.Cache() + "/engine-tmp"), std::vector<std::string>{"keep.txt"});
}

TEST_F(EngineTest, QuitAndEndOfInputEndTheEngine) {
    {
        EngineChild engine;
        Send(engine, site.ProjectBlock());
        ASSERT_TRUE(engine.Send("QUIT"));
        std::string trailing;
        EXPECT_TRUE(engine.WaitForEnd(trailing));
        EXPECT_EQ(trailing, "");
        EXPECT_EQ(engine.WaitExit(), 0);
    }
    {
        EngineChild engine;
        Send(engine, site.ProjectBlock());
        Send(engine, site.Block(site.File(11, "", "style.css")));
        // Input closes right after a block, with no QUIT. The engine still answers, and WaitForEnd
        // rather than ReadAnswer collects the "Done\n". It then exits with code 0.
        engine.CloseInput();
        std::string trailing;
        EXPECT_TRUE(engine.WaitForEnd(trailing));
        EXPECT_EQ(trailing, "Done\n");
        EXPECT_EQ(engine.WaitExit(), 0);
        EXPECT_TRUE(Exists(site.Preview() + "/style.css"));
    }
}

// The install root is a temporary directory passed to the engine as "-i", holding only the modules
// the test writes.
class ScriptModeTest : public ::testing::Test {
protected:
    TempDir root;
};

TEST_F(ScriptModeTest, UnknownScriptsEndWithoutOutput) {
    WriteFile(root.Path() + "/modules/x.cvscr", "<?cv writeline('never') ?>");
    // The cases are an unknown script, a name that climbs out of modules through "..", and a
    // script with another prefix. Each must end the engine with no output.
    for (const char* name : {"corvane::no_such_script.cvscr", "corvane::../modules/x.cvscr", "currentsite::/x.cvscr"}) {
        EngineChild engine(root.Path());
        ASSERT_TRUE(engine.Send(std::string("SCRIPT_FILENAME=") + name));
        ASSERT_TRUE(engine.Send("SCRIPT_PARAMETERS="));
        ASSERT_TRUE(engine.Send("RUN"));
        std::string trailing;
        EXPECT_TRUE(engine.WaitForEnd(trailing)) << name; // input stays open, as the host leaves it
        EXPECT_EQ(trailing, "") << name;
        EXPECT_EQ(engine.WaitExit(), 0) << name;
    }
}

// The script alternates readline and writeline with the test. The text "F" after "?>" is output
// once the code has run.
TEST_F(ScriptModeTest, ModuleReadsItsLinesAndAnswersLineByLine) {
    WriteFile(root.Path() + "/modules/echo.cvscr", "<?cv local first = readline()\n"
                                                   "writeline('>\\tECHO\\t' .. first .. '\\t' .. parameters)\n"
                                                   "local second = readline()\n"
                                                   "writeline('>\\tECHO\\t' .. tostring(second)) ?>F\n");
    EngineChild engine(root.Path());
    for (const char* line : {"SCRIPT_FILENAME=corvane::echo.cvscr", "SCRIPT_PARAMETERS=p=1", "RUN", "first"}) {
        ASSERT_TRUE(engine.Send(line));
    }
    std::string line;
    // This line arrives before "second" has been sent, so each writeline reaches the pipe as soon
    // as it runs.
    ASSERT_TRUE(engine.ReadLine(line)); // answered before the second line exists
    EXPECT_EQ(line, ">\tECHO\tfirst\tp=1");
    ASSERT_TRUE(engine.Send("second"));
    ASSERT_TRUE(engine.ReadLine(line));
    EXPECT_EQ(line, ">\tECHO\tsecond");
    ASSERT_TRUE(engine.ReadLine(line));
    EXPECT_EQ(line, "F");
    std::string trailing;
    EXPECT_TRUE(engine.WaitForEnd(trailing));
    EXPECT_EQ(trailing, "");
    EXPECT_EQ(engine.WaitExit(), 0);
}

} // namespace
