// Script paths, output names, HTML parts and project data.
#include <gtest/gtest.h>

#include "support/sectionformat.h"
#include "vanescript/htmlpage.h"
#include "vanescript/paths.h"
#include "vanescript/projectdata.h"
#include "vanescript/renderer.h"

using namespace Corvane::VaneScript;

namespace {

TEST(ScriptPathTest, ResolvesInsideTheGivenFoldersOnly) {
    Folders f{"/s/site/content", "/s/site", "/opt/corvane"};
    const struct {
        const char* path;
        const char* disk; // null: refused
    } cases[] = {
        {"currentsite::/news/a.html", "/s/site/content/news/a.html"},
        {"currentsite::corvane_design/index.cvlib", "/s/site/content/corvane_design/index.cvlib"},
        {"currentsitebase::template.tpl", "/s/site/template.tpl"},
        {"corvane::publishother.cvscr", "/opt/corvane/modules/publishother.cvscr"},
        {"cv::base.cvlib", "/opt/corvane/lib/base.cvlib"},
        {"direct::/opt/corvane/lib/x.cvlib", "/opt/corvane/lib/x.cvlib"},
        {"direct::/s/site/content/x.cvlib", "/s/site/content/x.cvlib"},
        {"currentsite::/../project.cvp", nullptr},
        {"currentsite::/news/../../x", nullptr},
        {"currentsite::", nullptr},
        {"currentsitebase::./template.tpl", nullptr},
        {"corvane::../lib/x", nullptr},
        {"direct::/etc/passwd", nullptr},
        {"direct::/opt/corvane/../../etc/passwd", nullptr},
        {"direct::/opt/corvanex/y", nullptr},
        {"direct::relative/x", nullptr},
        {"module::tools", nullptr},
        {"/s/site/content/a.html", nullptr},
    };
    for (const auto& c : cases) {
        std::string disk, reason;
        const bool ok = ResolveScriptPath(f, c.path, disk, reason);
        EXPECT_EQ(ok, c.disk != nullptr) << c.path;
        if (ok) {
            EXPECT_EQ(disk, c.disk) << c.path;
        } else {
            EXPECT_FALSE(reason.empty()) << c.path;
        }
    }
}

TEST(OutputPathTest, FollowsThePreviewNames) {
    FileLines file;
    file.outputFolder = "/s/preview/\xC3\x83\xC2\x9C"
                        "ber/";
    const struct {
        const char* name;
        bool index;
        bool word;
        std::string path;
    } cases[] = {
        {"a.html", false, false,
         "/s/preview/\xC3\x83\xC2\x9C"
         "ber/a.html"},
        {"caf\xC3\xA9.html", false, false,
         "/s/preview/\xC3\x83\xC2\x9C"
         "ber/caf\xC3\x83\xC2\xA9.html"},
        {"Start.HTML", true, false,
         "/s/preview/\xC3\x83\xC2\x9C"
         "ber/index.html"},
        {"r\xC3\xA9.doc", false, true,
         "/s/preview/\xC3\x83\xC2\x9C"
         "ber/r\xC3\x83\xC2\xA9.doc/index.html"},
        {"..", false, false, ""},
        {"a/b.html", false, false, ""},
        {"", false, false, ""},
    };
    for (const auto& c : cases) {
        file.fileName = c.name;
        EXPECT_EQ(Renderer::OutputPath(file, c.index, c.word), c.path) << c.name;
    }
    file.fileName = "a.html";
    file.outputFolder = "/s/preview/../x";
    EXPECT_EQ(Renderer::OutputPath(file, false, false), "");
    file.outputFolder = "";
    EXPECT_EQ(Renderer::OutputPath(file, false, false), "");
}

TEST(HtmlPageTest, TakesTitleAndBody) {
    const struct {
        const char* html;
        const char* title;
        const char* body;
    } cases[] = {
        {"<html><head><title>T</title></head><body><p>x</p></body></html>", "T", "<p>x</p>"},
        {"<HTML><TITLE>\n  Spaced  \n</TITLE><BODY onload=\"a>b\" class='c'>in</BODY></HTML>", "Spaced", "in"},
        {"<head><title>t</title></head>\n<p>after head</p>\n</html>", "t", "\n<p>after head</p>\n"},
        {"<bodyguard>not a body</bodyguard>", "", "<bodyguard>not a body</bodyguard>"},
        {"<body>a</body> stray </body> end", "", "a</body> stray "},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const HtmlParts parts = SplitHtmlPage(c.html);
        EXPECT_EQ(parts.title, c.title) << c.html;
        EXPECT_EQ(parts.body, c.body) << c.html;
    }
}

ProjectData Parse(const std::string& text) {
    Corvane::ImportData data;
    EXPECT_TRUE(data.LoadFromBytes(text));
    ProjectData project;
    project.Read(data);
    return project;
}

TEST(ProjectDataTest, IndexFileFollowsTheFolderRules) {
    const ProjectData p = Parse("###CORVANEDIR\nid:int=1\nparent:int=0\nindexdoc:int=3\n"
                                "###CORVANEFILE\nparent:int=1\nname:string=home.html\ntype:int=5\nid:int=3\n"
                                "###CORVANEFILE\nparent:int=1\nname:string=INDEX.html\ntype:int=5\nid:int=4\n"
                                "###CORVANEDIR\nid:int=2\nparent:int=1\nindexdoc:int=5\n"
                                "###CORVANEFILE\nparent:int=2\nname:string=doc.doc\ntype:int=4\nid:int=5\n"
                                "###CORVANEDIR\nid:int=6\nparent:int=1\nindexdoc:int=5\n"
                                "###CORVANEFILE\nparent:int=6\nname:string=other.html\ntype:int=5\nid:int=7\n");
    const struct {
        int id;
        bool index;
    } cases[] = {{3, false}, {4, true}, {5, true}, {7, false}};
    for (const auto& c : cases) {
        const ProjectFile* f = p.FindFile(c.id);
        ASSERT_NE(f, nullptr) << c.id;
        EXPECT_EQ(p.IsIndexFile(*f), c.index) << c.id;
    }
}

TEST(ProjectDataTest, ReadsTheTreeLikeTheProjectFileReader) {
    const ProjectData p = Parse("###CORVANEPROJECT\ndescription:string=Line\\none\n"
                                "###CORVANEFILE\nparent:int=1\nname:string=early.html\ntype:int=5\nid:int=9\n"
                                "###CORVANEDIR\nid:int=1\nparent:int=0\n"
                                "###CORVANEFILE\nparent:int=1\nname:string=gone.html\ntype:int=5\nid:int=2\n"
                                "###CORVANEDIR\nid:int=10\nparent:int=0\n"
                                "###CORVANEDIR\nid:int=11\nparent:int=99\n"
                                "###CORVANEFILE\nparent:int=11\nname:string=orphan.html\ntype:int=5\nid:int=12\n"
                                "###corvanefile\nparent:int=10\nname:string=case.html\ntype:int=5\nid:int=13\n"
                                "###CORVANEDIR\nid:int=14\nparent:int=10\ncorvane_devdir:bool=1\n"
                                "###CORVANEFILE\nparent:int=14\nname:string=album.html\ntitle:string=A \\\"q\\\"\n"
                                "type:int=7\ncorvane_subtype:int=4\nid:int=15\n");
    EXPECT_EQ(p.description, "Line\none");
    for (int id : {9, 2, 12, 13})
        EXPECT_EQ(p.FindFile(id), nullptr) << id;
    EXPECT_EQ(p.FindFolder(1), nullptr);
    EXPECT_EQ(p.FindFolder(11), nullptr);
    ASSERT_NE(p.FindFile(15), nullptr);
    EXPECT_EQ(p.FindFile(15)->title, "A \"q\"");
    EXPECT_EQ(p.FindFolder(14)->type, 3); // an album page makes its folder an album, devdir or not
}

TEST(ProjectDataTest, KindsFromTheExtension) {
    const struct {
        const char* name;
        int type;
    } cases[] = {{"a.HTML", 5}, {"a.htm", 5},   {"b.JPEG", 12}, {"c.doc", 4},    {"c.docx", 1},
                 {"noext", 1},  {"s.cvscr", 7}, {"t.tpl", 22},  {"l.cvlib", 16}, {"x.css", 9}};
    for (const auto& c : cases)
        EXPECT_EQ(TypeFromExtension(c.name), c.type) << c.name;
}

} // namespace
