// Every shipped design renders every shipped category through the real engine: no error, no
// warning, every page where the host looks for it, and every link inside the site leads to a file
// that the render wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "engine_child.h"
#include "fixture_site.h"
#include "kestrix/text.h"

using namespace vstest;
namespace fs = std::filesystem;

namespace {

// For each pair of a shipped design and a shipped category, builds the site folder a new-site run
// would make, renders every publishable file through child engines and checks the pages. The
// project files of category and design are parsed into sections and merged, with the design's
// folders and files renumbered after the category's; the merged text drives both the engine's
// project block and the list of files to render. Every HTML page written must reference the
// design's style sheet, and each internal link must reach a written file. Further tests check that
// the shipped data is complete and how the design's accent setting reaches the page.
const std::string kData = std::string(CORVANE_SOURCE_DIR) + "/data";

// One section of the project file: its tag and its "name:type=value" lines, in order.
struct Section {
    std::string tag;
    std::vector<std::string> lines;

    // Matches the field name exactly up to the colon and returns the text after the first '=':
    // "name:string=news" gives "news" for "name". A missing field and an empty value both give "".
    std::string Get(const std::string& name) const {
        for (const std::string& line : lines) {
            const auto colon = line.find(':');
            const auto eq = line.find('=');
            if (colon != std::string::npos && eq != std::string::npos && line.compare(0, colon, name) == 0 &&
                colon == name.size())
                return line.substr(eq + 1);
        }
        return {};
    }
    int GetInt(const std::string& name) const {
        const std::string v = Get(name);
        // A missing field reads as 0, the same as a root folder's parent; stoi throws on text that
        // is not a number.
        return v.empty() ? 0 : std::stoi(v);
    }
    // Rewrites only lines of int type and every such line; adds nothing if the field is absent.
    void SetInt(const std::string& name, int value) {
        for (std::string& line : lines)
            if (line.rfind(name + ":int=", 0) == 0)
                line = name + ":int=" + std::to_string(value);
    }
};

std::vector<Section> ParseSections(const std::string& text) {
    std::vector<Section> sections;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The tag is the text after "###", e.g. "CORVANEDIR"; lines before the first tag and empty
        // lines are dropped.
        if (line.rfind("###", 0) == 0)
            sections.push_back({line.substr(3), {}});
        else if (!sections.empty() && !line.empty())
            sections.back().lines.push_back(line);
    }
    return sections;
}

// Rebuilds text in the form ParseSections reads, each line ending in a newline.
std::string JoinSections(const std::vector<Section>& sections) {
    std::string out;
    for (const Section& s : sections) {
        out += "###" + s.tag + "\n";
        for (const std::string& line : s.lines)
            out += line + "\n";
    }
    return out;
}

// The site a new-site run makes: the category's files and tree, then the design's three files and
// its design folder, whose folder and files take fresh ids after the category's.
std::string MergeProjects(const std::string& category, const std::string& design) {
    std::vector<Section> site = ParseSections(category);
    int maxFolder = 0, maxFile = 0;
    for (const Section& s : site) {
        if (s.tag == "CORVANEDIR")
            maxFolder = std::max(maxFolder, s.GetInt("id"));
        else if (s.tag == "CORVANEFILE")
            maxFile = std::max(maxFile, s.GetInt("id"));
    }
    std::map<int, int> folderIds;
    // Taken by value, so SetInt changes the copy that is appended.
    for (Section s : ParseSections(design)) {
        if (s.tag == "CORVANEDIR") {
            // The design's root folder maps onto the site's root id 1 and is not added.
            if (s.GetInt("parent") == 0) {
                folderIds[s.GetInt("id")] = 1;
                continue;
            }
            // Example: with category folder ids up to 2, design folder 5 under the design root
            // becomes 3 with parent 1. at() throws if a folder comes before its parent.
            folderIds[s.GetInt("id")] = ++maxFolder;
            s.SetInt("id", maxFolder);
            s.SetInt("parent", folderIds.at(s.GetInt("parent")));
            site.push_back(s);
        } else if (s.tag == "CORVANEFILE") {
            // Files in the design's root folder are not added; AssembleSite copies template.tpl,
            // profile.prl and designsettings.xml into the site base instead.
            if (folderIds.at(s.GetInt("parent")) == 1)
                continue;
            s.SetInt("id", ++maxFile);
            s.SetInt("parent", folderIds.at(s.GetInt("parent")));
            site.push_back(s);
        }
    }
    return JoinSections(site);
}

struct SiteFile {
    int id;
    std::string folder; // "" or "/a/b"
    std::string name;
    int type;
    int subtype;
    bool isIndex;
};

// The publishable files in the order the site lists them, album pages after the pictures of
// their folder.
std::vector<SiteFile> PublishableFiles(const std::vector<Section>& sections) {
    struct FolderInfo {
        std::string path;
        int type;
        int indexdoc;
    };
    std::map<int, FolderInfo> folders;
    std::vector<SiteFile> files, albums;
    for (const Section& s : sections) {
        if (s.tag == "CORVANEDIR") {
            const int parent = s.GetInt("parent");
            FolderInfo info{"", s.GetInt("type"), s.GetInt("indexdoc")};
            if (parent != 0) {
                const FolderInfo& up = folders.at(parent);
                info.path = up.path + "/" + s.Get("name");
                // A folder under a type 2 folder takes type 2, so the skip below covers a whole
                // subtree.
                if (up.type == 2)
                    info.type = 2;
            }
            folders[s.GetInt("id")] = info;
        } else if (s.tag == "CORVANEFILE") {
            const FolderInfo& folder = folders.at(s.GetInt("parent"));
            const int type = s.GetInt("type");
            // at() throws if a file comes before its folder.
            if (folder.type == 2 || type == 16 || type == 2 || type == 3)
                continue;
            SiteFile f{s.GetInt("id"),
                       folder.path,
                       s.Get("name"),
                       type,
                       s.GetInt("corvane_subtype"),
                       folder.indexdoc == s.GetInt("id")};
            (type == 7 && f.subtype == 4 ? albums : files).push_back(f);
        }
    }
    files.insert(files.end(), albums.begin(), albums.end());
    return files;
}

FileBlock BlockFor(const FixtureSite& site, const SiteFile& f, const std::string& siteName) {
    FileBlock block = site.File(f.id, f.folder, f.name);
    block.siteName = siteName;
    // Type 4 pages are rendered into a folder of their own; isIndex says whether the folder names
    // this file as its index document.
    if (f.type == 4) {
        block.inSubdir = true;
        block.isIndex = f.isIndex;
    } else if (f.type == 7 && (f.subtype == 1 || f.subtype == 4)) {
        block.scriptPath = "corvane::indexother.cvscr";
    } else if (f.type == 7 && f.subtype == 5) {
        block.scriptPath = "currentsite::corvane_design/index.cvlib";
    } else if (f.type == 22) {
        // Type 22 files serve as their own template.
        block.templatePath = block.scriptPath;
    } else if (f.type != 5 && f.type != 7) {
        // Types 5 and 7 keep the paths site.File chose unless a subtype case above applies.
        block.templatePath = "corvane::publishother.cvscr";
    }
    return block;
}

std::string MainOutput(const FixtureSite& site, const SiteFile& f) {
    // A type 4 file's page is index.html inside a folder named after the file, e.g. folder
    // "/news", name "a" gives preview/news/a/index.html.
    return site.Preview() + f.folder + "/" + f.name + (f.type == 4 ? "/index.html" : "");
}

std::vector<std::string> Subfolders(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_directory())
            names.push_back(e.path().filename().string());
    // Sorted, so test parameters and their order do not depend on directory listing order.
    std::sort(names.begin(), names.end());
    return names;
}

// Only the characters that matter in element text are escaped, since SetDesignCell places the
// value between tags.
std::string EscapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

void CopyTree(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    // overwrite_existing lets design files replace category files of the same name.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Links of a page that lead to another file of the site: no scheme, no fragment-only link.
std::vector<std::string> InternalLinks(const std::string& html) {
    // Only double-quoted href and src attributes are seen, matched case-insensitively.
    static const std::regex attr(R"#((?:href|src)\s*=\s*"([^"]*)")#", std::regex::icase);
    std::vector<std::string> links;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), attr); it != std::sregex_iterator(); ++it) {
        std::string link = (*it)[1].str();
        // A colon marks a scheme such as "mailto:", which points outside the site.
        if (link.empty() || link[0] == '#' || link.find(':') != std::string::npos)
            continue;
        link = link.substr(0, link.find_first_of("?#"));
        // Query and fragment are cut, then percent escapes decoded, so "a%20b.html" matches the
        // file "a b.html" on disk.
        links.push_back(Kestrix::DecodePercentEscapes(link));
    }
    return links;
}

// Lays out the site folder a new-site run makes from the category and the design; returns the
// project data, which is also written where the engine reads it.
std::string AssembleSite(FixtureSite& site, const std::string& design, const std::string& category) {
    const std::string designDir = kData + "/designs/" + design;
    const std::string categoryDir = kData + "/categories/" + category;
    // Category first, then the design's three files overwrite the category's copies.
    CopyTree(categoryDir, site.Base());
    for (const char* name : {"template.tpl", "profile.prl", "designsettings.xml"})
        fs::copy_file(designDir + "/" + name, site.Base() + "/" + name, fs::copy_options::overwrite_existing);
    // Removed first so no file of a category's own design folder survives beside the design's.
    fs::remove_all(site.Content() + "/corvane_design");
    CopyTree(designDir + "/content/corvane_design", site.Content() + "/corvane_design");
    std::string project = MergeProjects(ReadFile(categoryDir + "/project.cvp"), ReadFile(designDir + "/project.cvp"));
    WriteFile(site.Base() + "/project.cvp", project);
    site.SetProjectData(project);
    return project;
}

// Renders one file and returns the engine's replies.
std::vector<std::string> RenderOne(const FixtureSite& site, const SiteFile& f, const std::string& siteName) {
    EngineChild engine;
    std::vector<std::string> replies;
    // Failures come back as reply lines, so the caller's comparison with an empty list shows the
    // reason.
    if (!engine.Started())
        return {"engine did not start"};
    for (const std::string& line : site.ProjectBlock())
        engine.Send(line);
    for (const std::string& line : site.Block(BlockFor(site, f, siteName)))
        engine.Send(line);
    bool done = false;
    replies = engine.ReadAnswer(done);
    if (!done)
        replies.push_back("no answer");
    engine.Send("QUIT");
    return replies;
}

// Sets the text of one cell of the design settings' value record.
void SetDesignCell(const FixtureSite& site, const std::string& cell, const std::string& value) {
    const std::string path = site.Base() + "/designsettings.xml";
    std::string xml = ReadFile(path);
    const std::string open = "<" + cell + " ";
    // Finds the first "<cell " with a trailing space, so the element must carry attributes; the
    // text up to its closing tag is replaced.
    const auto start = xml.find('>', xml.find(open)) + 1;
    const auto end = xml.find("</" + cell + ">", start);
    ASSERT_NE(xml.find(open), std::string::npos) << cell;
    xml.replace(start, end - start, value);
    WriteFile(path, xml);
}

class DesignCategoryTest : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(DesignCategoryTest, RendersWithoutErrorsAndWithWorkingLinks) {
    const auto& [design, category] = GetParam();
    FixtureSite site;
    const std::string project = AssembleSite(site, design, category);

    const std::vector<SiteFile> files = PublishableFiles(ParseSections(project));
    ASSERT_FALSE(files.empty());

    // One engine serves at most 51 files, as the host runs it.
    std::unique_ptr<EngineChild> engine;
    int served = 0;
    for (const SiteFile& f : files) {
        if (!engine || served == 51) {
            if (engine)
                engine->Send("QUIT");
            engine = std::make_unique<EngineChild>();
            ASSERT_TRUE(engine->Started());
            for (const std::string& line : site.ProjectBlock())
                ASSERT_TRUE(engine->Send(line));
            served = 0;
        }
        for (const std::string& line : site.Block(BlockFor(site, f, category)))
            ASSERT_TRUE(engine->Send(line));
        ++served;
        bool done = false;
        const std::vector<std::string> replies = engine->ReadAnswer(done);
        ASSERT_TRUE(done) << f.folder << "/" << f.name << " got no answer";
        for (const std::string& reply : replies)
            EXPECT_EQ(reply.rfind("Trace", 0), 0u) << f.folder << "/" << f.name << ": " << reply;
        EXPECT_TRUE(Exists(MainOutput(site, f))) << MainOutput(site, f);
    }
    engine->Send("QUIT");

    // Every page wears the design and every link inside the site leads to a written file.
    int pages = 0;
    for (const auto& e : fs::recursive_directory_iterator(site.Preview())) {
        if (!e.is_regular_file() || e.path().extension() != ".html")
            continue;
        const std::string html = ReadFile(e.path().string());
        ++pages;
        EXPECT_NE(html.find("corvane_design/style.css"), std::string::npos) << e.path();
        for (const std::string& link : InternalLinks(html)) {
            // Links are resolved from the page's folder; a link to a folder counts as a link to
            // its index.html.
            fs::path target = e.path().parent_path() / link;
            if (fs::is_directory(target))
                target /= "index.html";
            EXPECT_TRUE(fs::is_regular_file(target)) << e.path() << " links to " << link;
        }
    }
    EXPECT_GE(pages, 1);
}

std::string Name(const ::testing::TestParamInfo<DesignCategoryTest::ParamType>& info) {
    std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::vector<std::tuple<std::string, std::string>> AllPairs() {
    std::vector<std::tuple<std::string, std::string>> pairs;
    // Every design crossed with every category.
    for (const std::string& design : Subfolders(kData + "/designs"))
        for (const std::string& category : Subfolders(kData + "/categories"))
            pairs.emplace_back(design, category);
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Shipped, DesignCategoryTest, ::testing::ValuesIn(AllPairs()), Name);

// The installation ships what the new-site wizard offers: three designs and the four categories it
// names, each with the files a site is made from.
TEST(ShippedData, DesignsAndCategoriesAreComplete) {
    const std::vector<std::string> designs = Subfolders(kData + "/designs");
    EXPECT_GE(designs.size(), 3u);
    for (const std::string& d : designs) {
        for (const char* name : {"project.cvp", "template.tpl", "profile.prl", "designsettings.xml",
                                 "content/corvane_design/index.cvlib", "content/corvane_design/style.css"})
            EXPECT_TRUE(fs::is_regular_file(kData + "/designs/" + d + "/" + name)) << d << ": " << name;
        // The screenshot lies beside the design's folder, not inside it.
        EXPECT_TRUE(fs::is_regular_file(kData + "/designs/" + d + ".bmp")) << d << ": screenshot";
    }
    const std::vector<std::string> categories = Subfolders(kData + "/categories");
    for (const char* c : {"Blank site", "Company site", "Personal homepage", "Sports club"}) {
        EXPECT_NE(std::find(categories.begin(), categories.end(), c), categories.end()) << c;
        for (const char* name : {"project.cvp", "template.tpl", "profile.prl", "content/index.html"})
            EXPECT_TRUE(fs::is_regular_file(kData + "/categories/" + c + "/" + name)) << c << ": " << name;
    }
}

class DesignSettingsTest : public ::testing::TestWithParam<std::string> {};

// The main colour the user sets reaches the page; text that is no colour never reaches the page's
// style sheet, whatever it holds.
TEST_P(DesignSettingsTest, MainColourIsHonouredAndCheckedText) {
    struct Case {
        std::string value;
        bool shown;
    } cases[] = {
        {"#12AB9f", true},
        {"#12345", false},
        {"red;}</style><script>alert(1)</script>", false},
    };
    for (const Case& c : cases) {
        FixtureSite site;
        const std::string project = AssembleSite(site, GetParam(), "Blank site");
        // Escaped so the tried text stays element text in the settings XML.
        SetDesignCell(site, "accent", EscapeXml(c.value));
        const std::vector<SiteFile> files = PublishableFiles(ParseSections(project));
        const auto home = std::find_if(files.begin(), files.end(),
                                       [](const SiteFile& f) { return f.folder.empty() && f.name == "index.html"; });
        ASSERT_NE(home, files.end());
        EXPECT_EQ(RenderOne(site, *home, "Blank site"), std::vector<std::string>{}) << c.value;
        const std::string html = ReadFile(site.Preview() + "/index.html");
        // The raw value must appear in the page only where the case expects it: the six-digit
        // colour appears, the five-digit one and the markup do not.
        EXPECT_EQ(html.find(c.value) != std::string::npos, c.shown) << c.value;
        EXPECT_EQ(html.find("<script"), std::string::npos) << c.value;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, DesignSettingsTest, ::testing::ValuesIn(Subfolders(kData + "/designs")),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
