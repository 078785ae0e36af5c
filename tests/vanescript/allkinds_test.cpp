// A site with a page of every kind, rendered through the real engine as the preview renders it:
// every output where the host looks for it, no message, and every link inside the site leading to
// an output that exists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>

#include "engine_child.h"
#include "fixture_site.h"

using namespace vstest;

namespace {

// A small uncompressed 24-bit picture of one colour.
std::string Bitmap(int width, int height, unsigned char shade) {
    // Each pixel row takes three bytes per pixel, rounded up to a multiple of four, so a width of
    // 70 gives 210 bytes padded to 212.
    const int row = (width * 3 + 3) & ~3;
    // 54 header bytes come before the pixel rows, so a 70 x 40 picture is 54 + 212 * 40 = 8534
    // bytes.
    const int size = 54 + row * height;
    std::string b(std::size_t(size), '\0');
    // Writes value little-endian into the given number of bytes, lowest byte first.
    auto put = [&b](int at, int value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[std::size_t(at + i)] = char((value >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    // Header fields in BMP order: file size, pixel data offset, info header size, width, height,
    // one plane and 24 bits per pixel. The compression and remaining fields stay zero from the
    // initial fill.
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // Row padding bytes are never written and stay zero; shade + x % 7 stays below 256 for the
    // shades used here, at most 200 + 6.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            b[std::size_t(54 + y * row + x)] = char(shade + x % 7);
    return b;
}

// Percent-decodes a link so it can be looked up as a file name. Each % followed by two more
// characters is read as a hex byte, a % too near the end is copied unchanged, and '+' is left as
// it is.
std::string Decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every href and src of every page below `root` that stays inside the site, and whether it leads to
// an existing file. Returns the broken ones as "page -> link".
std::vector<std::string> BrokenLinks(const std::string& root, int& checked) {
    std::vector<std::string> broken;
    const std::regex attr("(?:href|src)=\"([^\"]*)\"");
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.path().extension() != ".html")
            continue;
        const std::string html = ReadFile(e.path().string());
        for (std::sregex_iterator it(html.begin(), html.end(), attr), end; it != end; ++it) {
            std::string link = (*it)[1];
            // Absolute web and mail links leave the site and are not checked.
            if (link.rfind("http:", 0) == 0 || link.rfind("https:", 0) == 0 || link.rfind("mailto:", 0) == 0)
                continue;
            // The fragment is dropped; a link that was only a fragment points at its own page and
            // is then skipped.
            if (const std::size_t hash = link.find('#'); hash != std::string::npos)
                link.erase(hash);
            if (link.empty())
                continue;
            // Counts every link actually resolved, so the caller can tell an empty result from a
            // scan that found nothing.
            ++checked;
            // The decoded link is resolved against the page's own folder and normalised, so
            // "../index.html" from photos/index.html lands on the site root's index.
            const std::filesystem::path target = (e.path().parent_path() / Decode(link)).lexically_normal();
            const std::string rel = target.lexically_relative(root).string();
            // A target outside root shows up as a relative path starting with "..", and a folder
            // or missing file is not a regular file. Both count as broken and are reported with
            // the link as written in the page.
            if (rel.rfind("..", 0) == 0 || !std::filesystem::is_regular_file(target))
                broken.push_back(e.path().lexically_relative(root).string() + " -> " + (*it)[1].str());
        }
    }
    return broken;
}

// Page template in the engine's <?cv ?> syntax. It links the stylesheet through url(), the menu,
// the breadcrumbs, one link per part when a page has more than one, previous and next when set,
// its folder and itself. Every rendered page therefore hands the link check several internal
// addresses. The body colour comes from the design settings' accent, falling back to black.
const char* kTemplate =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title><?cv= escape(page.title) ?> - "
    "<?cv= escape(site.name) ?></title>\n"
    "<link rel=\"stylesheet\" href=\"<?cv= url('corvane_design/style.css') ?>\">\n"
    "<style>body { color: <?cv= escape(design.accent or 'black') ?>; }</style></head>\n"
    "<body><nav><?cv= menu(2) ?></nav>\n"
    "<ol class=\"crumbs\"><?cv for _, c in ipairs(nav.breadcrumbs) do ?><li><a href=\"<?cv= c.url ?>\">"
    "<?cv= escape(c.title) ?></a></li><?cv end ?></ol>\n"
    "<main><?cv= page.content ?></main>\n"
    "<?cv if #page.parts > 1 then for i, p in ipairs(page.parts) do ?><a href=\"<?cv= p.url ?>\"><?cv= i ?></a>"
    "<?cv end end ?>\n"
    "<?cv if page.prev ~= '' then ?><a rel=\"prev\" href=\"<?cv= page.prev ?>\">&lt;</a><?cv end ?>"
    "<?cv if page.next ~= '' then ?><a rel=\"next\" href=\"<?cv= page.next ?>\">&gt;</a><?cv end ?>\n"
    "<a href=\"<?cv= page.folder.url ?>\">up</a> <a href=\"<?cv= page.url ?>\">self</a>\n"
    "</body></html>\n";

// Design library used as the overview page's script and loaded by script.cvscr. It emits one
// article per child of the page's folder, with a link, the escaped title and the description.
const char* kIndexLib = "<?cv for _, item in ipairs(page.folder.children) do ?>"
                        "<article><h2><a href=\"<?cv= item.url ?>\"><?cv= escape(item.title) ?></a></h2>"
                        "<p><?cv= escape(item.description) ?></p></article><?cv end ?>";

// Conversion profile for the .doc files. With it the main test expects each document split into
// index.html, page2.html and page3.html plus a contents list; the removal test swaps in a bare
// header and gets one page.
const char* kProfile = "###CV2PROFILE\nPICTUREBORDER:int=0\n"
                       "###CV2PROFILESTYLE\nWORDID:int=-1\nNAME:string=Chapter\nSPLIT:bool=1\nTOCLEVEL:int=1\n"
                       "###CV2PROFILESTYLE\nWORDID:int=1\nTOCLEVEL:int=1\n";

// Design settings with a string accent and an integer column count. The accent is inserted
// unescaped and reaches the template as design.accent, so changing it changes the body colour of
// rendered pages.
std::string DesignSettings(const std::string& accent) {
    return "<?xml version=\"1.0\"?>\n<ds:designsettings xmlns:ds=\"urn:test:designsettings\" "
           "xmlns:vs=\"urn:test:values\">\n<ds:currentsettings vs:type=\"record\">\n"
           "<accent vs:type=\"string\">" +
           accent +
           "</accent>\n<columns vs:type=\"integer\">3</columns>\n</ds:currentsettings>\n</ds:designsettings>\n";
}

// Folders before their files and subfolders, as the host writes the project data.
const char* kProjectData =
    "###CORVANEPROJECT\ndescription:string=Every kind of page\n"
    "###CORVANEDIR\nname:string=\nid:int=1\nparent:int=0\n"
    "###CORVANEFILE\nparent:int=1\nname:string=index.html\ntitle:string=Home\ntype:int=5\nid:int=10\nordering:int=0\n"
    "###CORVANEFILE\nparent:int=1\nname:string=blocks.html\ntitle:string=Map in blocks\ntype:int=7\n"
    "corvane_subtype:int=1\ncorvane_sitemaptype:int=1\nid:int=11\nordering:int=5\n"
    "###CORVANEFILE\nparent:int=1\nname:string=columns.html\ntitle:string=Map in columns\ntype:int=7\n"
    "corvane_subtype:int=1\ncorvane_sitemaptype:int=2\nid:int=12\nordering:int=6\n"
    "###CORVANEFILE\nparent:int=1\nname:string=tree.html\ntitle:string=Map as a tree\ntype:int=7\n"
    "corvane_subtype:int=1\ncorvane_sitemaptype:int=3\nid:int=13\nordering:int=7\n"
    "###CORVANEFILE\nparent:int=1\nname:string=script.cvscr\ntitle:string=Scripted\ntype:int=7\nid:int=14\n"
    "ordering:int=8\n"
    "###CORVANEFILE\nparent:int=1\nname:string=alone.tpl\ntype:int=22\nid:int=15\n"
    "###CORVANEFILE\nparent:int=1\nname:string=Caf\xC3\xA9 & more.html\ntitle:string=Caf\xC3\xA9\ntype:int=5\n"
    "id:int=16\nordering:int=9\n"
    "###CORVANEDIR\nname:string=docs\ntitle:string=Documents\nid:int=2\nparent:int=1\nindexdoc:int=20\nordering:int=1\n"
    "###CORVANEFILE\nparent:int=2\nname:string=sample.doc\ntitle:string=Newsletter\ntype:int=4\nid:int=20\n"
    "###CORVANEFILE\nparent:int=2\nname:string=report.doc\ntitle:string=Report\ntype:int=4\nid:int=21\n"
    "###CORVANEDIR\nname:string=photos\ntitle:string=Photos\nid:int=3\nparent:int=1\ntype:int=3\nordering:int=2\n"
    "corvane_photorows:int=2\ncorvane_photocols:int=2\ncorvane_photothumbwidth:int=40\n"
    "corvane_photolargewidth:int=100\n"
    "###CORVANEFILE\nparent:int=3\nname:string=p1.bmp\ntitle:string=First\ntype:int=12\nid:int=31\n"
    "###CORVANEFILE\nparent:int=3\nname:string=p2.bmp\ntype:int=12\nid:int=32\n"
    "###CORVANEFILE\nparent:int=3\nname:string=p3.bmp\ntype:int=12\nid:int=33\n"
    "###CORVANEFILE\nparent:int=3\nname:string=p4.bmp\ntype:int=12\nid:int=34\n"
    "###CORVANEFILE\nparent:int=3\nname:string=p5.bmp\ntype:int=12\nid:int=35\n"
    "###CORVANEFILE\nparent:int=3\nname:string=index.html\ntitle:string=Album\ntype:int=7\ncorvane_subtype:int=4\n"
    "id:int=30\n"
    "###CORVANEDIR\nname:string=designed\ntitle:string=Overview\nid:int=4\nparent:int=1\nordering:int=3\n"
    "###CORVANEFILE\nparent:int=4\nname:string=index.html\ntitle:string=Overview\ntype:int=7\ncorvane_subtype:int=5\n"
    "id:int=40\n"
    "###CORVANEFILE\nparent:int=4\nname:string=a.html\ntitle:string=Page A\ndescription:string=About A\ntype:int=5\n"
    "id:int=41\n"
    "###CORVANEDIR\nname:string=corvane_design\nid:int=5\nparent:int=1\nordering:int=4\n"
    "###CORVANEFILE\nparent:int=5\nname:string=index.cvlib\ntype:int=16\nid:int=50\n"
    "###CORVANEFILE\nparent:int=5\nname:string=style.css\ntype:int=9\nid:int=51\n"
    "###CORVANEDIR\nname:string=drafts\nid:int=6\nparent:int=1\ntype:int=2\nordering:int=4\n"
    "###CORVANEFILE\nparent:int=6\nname:string=draft.html\ntitle:string=Draft\ntype:int=5\nid:int=60\n";

// Builds a fresh site for each test from the template, project data, profile, design settings and
// source files; Blocks maps those files to engine requests and RenderAll sends them.
class AllKindsTest : public ::testing::Test {
protected:
    void SetUp() override {
        site.SetTemplate(kTemplate);
        site.SetProjectData(kProjectData);
        WriteFile(site.Base() + "/profile.prl", kProfile);
        WriteFile(site.Base() + "/designsettings.xml", DesignSettings("#2a6f97"));
        site.AddContent("index.html", "<html><head><title>x</title></head><body><p>Welcome</p></body></html>");
        // Prints the site name and loads the design library through the currentsite:: prefix; the
        // output is checked later as "Made by Demo Site".
        site.AddContent("script.cvscr", "<p>Made by <?cv= site.name ?></p>"
                                        "<?cv LOADLIB 'currentsite::corvane_design/index.cvlib' ?>");
        // Blocks gives alone.tpl itself as its template, and the main test expects cv-placeholder
        // in its output.
        site.AddContent("alone.tpl", "<html><body><?cv= page.content ?><a href=\"<?cv= url('index.html') ?>\">home"
                                     "</a></body></html>");
        // A name with a non-ASCII letter, a space and an ampersand, to test how names are written
        // to disk and linked.
        site.AddContent("Caf\xC3\xA9 & more.html", "<body><p>Coffee</p></body>");
        // Both documents read the same sample from the source tree, so their outputs have the same
        // pages and picture.
        site.AddContent("docs/sample.doc",
                        ReadFile(std::string(CORVANE_SOURCE_DIR) + "/tests/vanescript/data/sample.doc"));
        site.AddContent("docs/report.doc",
                        ReadFile(std::string(CORVANE_SOURCE_DIR) + "/tests/vanescript/data/sample.doc"));
        // Five pictures, 70 to 110 pixels wide and 40 high, with shades 40 to 200, so no two
        // sources are alike.
        for (int i = 1; i <= 5; ++i)
            site.AddContent("photos/p" + std::to_string(i) + ".bmp", Bitmap(60 + i * 10, 40, (unsigned char)(i * 40)));
        site.AddContent("designed/a.html", "<body><p>A</p></body>");
        site.AddContent("corvane_design/index.cvlib", kIndexLib);
        site.AddContent("corvane_design/style.css", "body { margin: 0; }");
    }

    // Ids and folders match kProjectData; a block's folder path has a leading slash and is empty
    // for the root.
    std::vector<FileBlock> Blocks() const {
        std::vector<FileBlock> blocks = {site.File(10, "", "index.html"),
                                         site.File(11, "", "blocks.html"),
                                         site.File(12, "", "columns.html"),
                                         site.File(13, "", "tree.html"),
                                         site.File(14, "", "script.cvscr"),
                                         site.File(15, "", "alone.tpl"),
                                         site.File(16, "", "Caf\xC3\xA9 & more.html")};
        // The three site maps are produced by the built-in indexother script rather than from
        // their own content.
        for (FileBlock* b : {&blocks[1], &blocks[2], &blocks[3]})
            b->scriptPath = "corvane::indexother.cvscr";
        // alone.tpl serves as its own template.
        blocks[5].templatePath = blocks[5].scriptPath;
        // Sets this page's output folder to the preview folder by hand; the expected listing has
        // it in the preview root like the rest.
        blocks[6].outputFolder = site.Preview();
        // sample.doc is the folder's index document (indexdoc 20 in the project data), so it also
        // yields docs/index.html. report.doc only gets its own subfolder.
        FileBlock doc = site.File(20, "/docs", "sample.doc");
        doc.inSubdir = true;
        doc.isIndex = true;
        FileBlock report = site.File(21, "/docs", "report.doc");
        report.inSubdir = true;
        blocks.push_back(doc);
        blocks.push_back(report);
        // The photos themselves are copied; the album block then builds pages, thumbnails and
        // large copies.
        for (int i = 1; i <= 5; ++i)
            blocks.push_back(site.File(30 + i, "/photos", "p" + std::to_string(i) + ".bmp"));
        FileBlock album = site.File(30, "/photos", "index.html");
        album.scriptPath = "corvane::indexother.cvscr";
        blocks.push_back(album);
        FileBlock overview = site.File(40, "/designed", "index.html");
        overview.scriptPath = "currentsite::corvane_design/index.cvlib";
        blocks.push_back(overview);
        blocks.push_back(site.File(41, "/designed", "a.html"));
        // The draft page and index.cvlib get no block, so neither produces an output of its own.
        blocks.push_back(site.File(51, "/corvane_design", "style.css"));
        return blocks;
    }

    // Uses a new EngineChild per call, so each render reads the settings and profile as they are
    // on disk at that moment. The project block goes first; then each file's block is sent and its
    // answer read until the engine reports it done. Any reply lines come back prefixed with the
    // file's name, and the tests expect none.
    std::vector<std::string> RenderAll(const std::vector<FileBlock>& blocks) {
        EngineChild engine;
        for (const std::string& line : site.ProjectBlock())
            EXPECT_TRUE(engine.Send(line));
        std::vector<std::string> replies;
        for (const FileBlock& b : blocks) {
            for (const std::string& line : site.Block(b))
                EXPECT_TRUE(engine.Send(line));
            bool done = false;
            for (const std::string& r : engine.ReadAnswer(done))
                replies.push_back(b.name + ": " + r);
            EXPECT_TRUE(done) << b.name;
        }
        return replies;
    }

    FixtureSite site;
};

TEST_F(AllKindsTest, EveryKindRendersWhereTheHostLooksAndEveryLinkResolves) {
    EXPECT_EQ(RenderAll(Blocks()), std::vector<std::string>());

    // Folders end with a slash. The Café page's entry has different bytes from the site's own name
    // for it, unlike the live output checked further down. The album's extra files go into a
    // folder named "^index.html" beside its page.
    std::vector<std::string> expected = {
        "Caf\xC3\x83\xC2\xA9 & more.html",
        "alone.tpl",
        "blocks.html",
        "columns.html",
        "corvane_design/",
        "corvane_design/style.css",
        "designed/",
        "designed/a.html",
        "designed/index.html",
        "docs/",
        "docs/index.html",
        "docs/report.doc/",
        "docs/report.doc/index.html",
        "docs/report.doc/page2.html",
        "docs/report.doc/page3.html",
        "docs/report.doc/picture1.png",
        "docs/sample.doc/",
        "docs/sample.doc/index.html",
        "docs/sample.doc/page2.html",
        "docs/sample.doc/page3.html",
        "docs/sample.doc/picture1.png",
        "index.html",
        "photos/",
        "photos/^index.html/",
        "photos/^index.html/large/",
        "photos/^index.html/page2.html",
        "photos/^index.html/thumb/",
        "photos/index.html",
        "photos/p1.bmp",
        "photos/p2.bmp",
        "photos/p3.bmp",
        "photos/p4.bmp",
        "photos/p5.bmp",
        "script.cvscr",
        "tree.html",
    };
    // Each of the five photos adds a large copy, a page of its own and a thumbnail.
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        expected.push_back("photos/^index.html/large/" + n + ".jpg");
        expected.push_back("photos/^index.html/photo" + n + ".html");
        expected.push_back("photos/^index.html/thumb/" + n + ".jpg");
    }
    // Sorting puts the appended photo entries among the rest, so the comparison is against a fully
    // sorted listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListTree(site.Preview()), expected);

    int checked = 0;
    EXPECT_EQ(BrokenLinks(site.Preview(), checked), std::vector<std::string>());
    // More than 100 resolved links shows the check really scanned the pages.
    EXPECT_GT(checked, 100);

    const std::string p = site.Preview();
    // The first page of the sample document keeps its headings, inline emphasis, list and contents
    // list.
    const std::string doc = ReadFile(p + "/docs/sample.doc/index.html");
    for (const char* part :
         {"<h1", "Garden club newsletter", "<strong>spring</strong>", "<em>every second Saturday</em>",
          "<u>plant swap</u>", "<ul>", "<li", "12 April: seed exchange", "cv-toc"}) {
        EXPECT_NE(doc.find(part), std::string::npos) << part;
    }
    const std::string members = ReadFile(p + "/docs/sample.doc/page2.html");
    // The second page has the member table, names with non-ASCII letters, and the picture by a
    // relative name. Its title is the page title "Our members" joined to the site name by the
    // template.
    for (const char* part : {"<table class=\"cv-table\">", "Ana S\xC3\xB8ndergaard", "Jos\xC3\xA9 M\xC3\xBCller",
                             "<img src=\"picture1.png\"", "<h3", "<title>Our members - Demo Site</title>"}) {
        EXPECT_NE(members.find(part), std::string::npos) << part;
    }
    // Centred text on the third page comes through as an inline style.
    EXPECT_NE(ReadFile(p + "/docs/sample.doc/page3.html").find("text-align:center"), std::string::npos);
    // The folder's own address shows the document, its pictures and pages one level down.
    EXPECT_NE(ReadFile(p + "/docs/index.html").find("href=\"sample.doc/page2.html\""), std::string::npos);

    // Each site map uses its own layout class, lists the second-level page A, and leaves out the
    // development folder and the design folder.
    for (const auto& [file, layout] :
         {std::pair{"/blocks.html", "cv-sitemap-blocks"}, std::pair{"/columns.html", "cv-sitemap-columns"},
          std::pair{"/tree.html", "cv-sitemap-tree"}}) {
        const std::string map = ReadFile(p + file);
        EXPECT_NE(map.find(layout), std::string::npos) << file;
        EXPECT_NE(map.find(">Page A</a>"), std::string::npos) << file;
        EXPECT_EQ(map.find("Draft"), std::string::npos) << "development folder listed in " << file;
        EXPECT_EQ(map.find(">corvane_design<"), std::string::npos) << "design folder listed in " << file;
    }
    // Blocks show two levels, so the album's third-level entries never appear; the tree shows all.
    const std::string album = ReadFile(p + "/photos/index.html");
    // The caret in the album folder's name is percent-encoded in links as %5E.
    EXPECT_NE(album.find("src=\"%5Eindex.html/thumb/1.jpg\""), std::string::npos);
    // With 2 rows of 2 columns, four thumbnails fit on the first page, so the fifth goes to
    // page2.html.
    EXPECT_EQ(album.find("thumb/5.jpg"), std::string::npos) << "rows x columns per page";
    EXPECT_NE(ReadFile(p + "/photos/^index.html/page2.html").find("thumb/5.jpg"), std::string::npos);
    // A photo's own page captions it with its title from the project data.
    EXPECT_NE(ReadFile(p + "/photos/^index.html/photo1.html").find("<figcaption>First</figcaption>"),
              std::string::npos);
    const std::string overview = ReadFile(p + "/designed/index.html");
    // The overview page lists its folder's children through index.cvlib, each with its
    // description.
    EXPECT_NE(overview.find("<a href=\"a.html\">Page A</a>"), std::string::npos);
    EXPECT_NE(overview.find("<p>About A</p>"), std::string::npos);
    EXPECT_NE(ReadFile(p + "/script.cvscr").find("<p>Made by Demo Site</p>"), std::string::npos);
    EXPECT_NE(ReadFile(p + "/alone.tpl").find("cv-placeholder"), std::string::npos);
    // The menu marks the entry for the page being shown with class current.
    EXPECT_NE(ReadFile(p + "/designed/a.html").find("<li class=\"current\"><a href=\"a.html\">Page A</a>"),
              std::string::npos);
}

// Renders only the home page twice, rewriting the design settings in between; the second render
// must pick up the new accent.
TEST_F(AllKindsTest, ChangedDesignSettingChangesTheRenderedPage) {
    const std::vector<FileBlock> home = {site.File(10, "", "index.html")};
    EXPECT_EQ(RenderAll(home), std::vector<std::string>());
    EXPECT_NE(ReadFile(site.Preview() + "/index.html").find("color: #2a6f97;"), std::string::npos);
    WriteFile(site.Base() + "/designsettings.xml", DesignSettings("#aa3300"));
    EXPECT_EQ(RenderAll(home), std::vector<std::string>());
    EXPECT_NE(ReadFile(site.Preview() + "/index.html").find("color: #aa3300;"), std::string::npos);
}

} // namespace

namespace {

// The first render produces five photos over two album pages and a three-page report. notes.txt is
// a file the renderer did not make.
TEST_F(AllKindsTest, OutputsOfRemovedPhotosAndPagesAreRemovedOnTheNextRender) {
    FileBlock album = site.File(30, "/photos", "index.html");
    album.scriptPath = "corvane::indexother.cvscr";
    FileBlock report = site.File(21, "/docs", "report.doc");
    report.inSubdir = true;
    EXPECT_EQ(RenderAll({album, report}), std::vector<std::string>());
    const std::string extra = site.Preview() + "/photos/^index.html";
    WriteFile(extra + "/notes.txt", "kept");
    ASSERT_TRUE(Exists(extra + "/photo5.html") && Exists(site.Preview() + "/docs/report.doc/page3.html"));

    // Two photos fewer fit on one page; without a split style the document is one page.
    std::string data = kProjectData;
    // Each erased block must match its text in kProjectData byte for byte.
    for (const char* photo : {"###CORVANEFILE\nparent:int=3\nname:string=p4.bmp\ntype:int=12\nid:int=34\n",
                              "###CORVANEFILE\nparent:int=3\nname:string=p5.bmp\ntype:int=12\nid:int=35\n"}) {
        data.erase(data.find(photo), std::strlen(photo));
    }
    site.SetProjectData(data);
    // A profile holding only its header has no split style.
    WriteFile(site.Base() + "/profile.prl", "###CV2PROFILE\n");
    EXPECT_EQ(RenderAll({album, report}), std::vector<std::string>());

    // After the second render the album folder holds three photos and no second page, while
    // notes.txt is still there. The report shrinks to one page and its picture, and the album page
    // no longer names photo4.
    const std::vector<std::string> albumTree = {"large/",    "large/1.jpg", "large/2.jpg", "large/3.jpg",
                                                "notes.txt", "photo1.html", "photo2.html", "photo3.html",
                                                "thumb/",    "thumb/1.jpg", "thumb/2.jpg", "thumb/3.jpg"};
    EXPECT_EQ(ListTree(extra), albumTree);
    EXPECT_EQ(ListTree(site.Preview() + "/docs/report.doc"), (std::vector<std::string>{"index.html", "picture1.png"}));
    EXPECT_EQ(ReadFile(site.Preview() + "/photos/index.html").find("photo4"), std::string::npos);
}

} // namespace

namespace {

// Pages written to a separate live folder keep the file name exactly as the site has it. The link
// to that page in index.html is percent-encoded: the name's UTF-8 bytes, the space as %20 and the
// ampersand as %26.
TEST_F(AllKindsTest, LiveOutputKeepsNamesAsTheSiteHasThem) {
    std::vector<FileBlock> blocks = {site.File(10, "", "index.html"), site.File(16, "", "Caf\xC3\xA9 & more.html")};
    for (FileBlock& b : blocks)
        b.outputFolder = site.Base() + "/live";
    EXPECT_EQ(RenderAll(blocks), std::vector<std::string>());
    EXPECT_EQ(ListTree(site.Base() + "/live"), (std::vector<std::string>{"Caf\xC3\xA9 & more.html", "index.html"}));
    EXPECT_NE(ReadFile(site.Base() + "/live/index.html").find("href=\"Caf%C3%A9%20%26%20more.html\""),
              std::string::npos);
}

} // namespace

namespace {

TEST_F(AllKindsTest, ConversionProfileShapesTheDocument) {
    // Each case pairs profile text with snippets that must or must not appear. In the overrides
    // case, FGCOLOUR 255 comes out as #ff0000, ALIGNMENT 2 as right alignment, and VERTSPACEBEFORE
    // 4 as a 4px top margin.
    struct Case {
        const char* what;
        std::string profile;
        std::vector<std::string> present, absent; // in the document's pages, all joined
    } cases[] = {
        {"no profile: one page, the document's own formatting",
         "",
         {"<h1 class=\"cv-s-heading-1\">Garden club newsletter</h1>",
          "<p class=\"cv-s-note\" style=\"text-align:center;\">"},
         {"cv-toc", "page2.html"}},
        {"hidden style dropped",
         "###CV2PROFILESTYLE\nWORDID:int=-1\nNAME:string=Note\nHIDEDOCOBJECT:bool=1\n",
         {"Rhubarb crumble"},
         {"Printed on recycled paper"}},
        {"overrides as inline style",
         "###CV2PROFILESTYLE\nWORDID:int=2\nFGCOLOUR:int=255\nFONTFACE:string=Georgia, serif\nFONTSIZE:int=20\n"
         "SETITALIC:int=1\nALIGNMENT:int=2\nVERTSPACEBEFORE:int=4\n",
         {"<h2 class=\"cv-s-heading-2\" style=\"text-align:right;color:#ff0000;font-family:Georgia, serif;"
          "font-size:20px;font-style:italic;margin-top:4px;\">Meeting dates</h2>"},
         {}},
        {"contents of the chosen levels",
         "###CV2PROFILESTYLE\nWORDID:int=2\nTOCLEVEL:int=1\n###CV2PROFILESTYLE\nWORDID:int=3\nTOCLEVEL:int=2\n",
         {"<li class=\"cv-toc-1\"><a href=\"index.html#cv-toc-1\">Meeting dates</a></li>",
          "<li class=\"cv-toc-2\"><a href=\"index.html#cv-toc-2\">A picture of plot 3</a></li>"},
         {"Garden club newsletter</a>"}},
        {"numbering switched off",
         "###CV2PROFILESTYLE\nWORDID:int=0\nSHOWNUMBERING:bool=0\n",
         {"<p class=\"cv-s-normal\">12 April: seed exchange</p>"},
         {"<li"}},
    };
    // The template is only the page content, so the checks see the converted document alone.
    site.SetTemplate("<?cv= page.content ?>");
    FileBlock report = site.File(21, "/docs", "report.doc");
    report.inSubdir = true;
    for (const Case& c : cases) {
        // Clearing the preview first keeps pages from an earlier case out of this one.
        std::filesystem::remove_all(site.Preview());
        // Each case's profile text follows the bare profile header; the first case adds no styles
        // at all.
        WriteFile(site.Base() + "/profile.prl", "###CV2PROFILE\n" + c.profile);
        EXPECT_EQ(RenderAll({report}), std::vector<std::string>()) << c.what;
        std::string pages;
        for (const std::string& name : ListTree(site.Preview() + "/docs/report.doc")) {
            // Only files ending in .html are pages; the picture is skipped.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
                pages += ReadFile(site.Preview() + "/docs/report.doc/" + name);
        }
        for (const std::string& part : c.present)
            EXPECT_NE(pages.find(part), std::string::npos) << c.what << ": " << part << "\n" << pages;
        for (const std::string& part : c.absent)
            EXPECT_EQ(pages.find(part), std::string::npos) << c.what << ": " << part;
    }
}

} // namespace
