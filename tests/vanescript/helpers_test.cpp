// Script paths, output names, HTML parts and project data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture_site.h"
#include "support/sectionformat.h"
#include "vanescript/htmlpage.h"
#include "vanescript/paths.h"
#include "vanescript/projectdata.h"
#include "vanescript/renderer.h"

using namespace Corvane::VaneScript;
using vstest::TempDir;
using vstest::WriteFile;

namespace {

// ResolveScriptPath maps each prefix onto one of the three folders in Folders, as the expected
// disk paths show. "currentsite::" goes under the content folder, "currentsitebase::" under the
// site base, "corvane::" under "modules" and "cv::" under "lib" of the install folder. "direct::"
// takes an absolute path only if it lies under one of those folders. Refused are "..", "./", an
// empty rest, unknown prefixes, bare paths, and "/opt/corvanex", whose name merely begins with the
// install folder's name.
TEST(ScriptPathTest, ResolvesInsideTheGivenFoldersOnly) {
    Folders f{"/s/site/content", "/s/site", "/opt/corvane"};
    const struct {
        const char* path;
        // A null disk path marks a case that must be refused; a non-null one is the exact path
        // expected on success.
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
    // disk and reason start empty for each case, so a refusal that writes no reason shows up as an
    // empty string below.
    for (const auto& c : cases) {
        std::string disk, reason;
        const bool ok = ResolveScriptPath(f, c.path, disk, reason);
        // Streaming c.path names the failing case, since one test covers every row.
        EXPECT_EQ(ok, c.disk != nullptr) << c.path;
        if (ok) {
            EXPECT_EQ(disk, c.disk) << c.path;
        } else {
            // Every refusal must explain itself; only its being non-empty is checked, not its
            // wording.
            EXPECT_FALSE(reason.empty()) << c.path;
        }
    }
}

// Renderer::OutputPath joins the output folder with the file name, giving exactly one slash even
// though the folder ends in one. An index page always becomes "index.html", whatever its name or
// case ("Start.HTML"). A word document keeps its name as a folder holding "index.html". An empty
// result means the name or folder was refused.
TEST(OutputPathTest, FollowsThePreviewNames) {
    FileLines file;
    // The folder's bytes reach every expected path unchanged, while a name's non-ASCII bytes come
    // out respelled the way the preview names files; ASCII names pass through as they are.
    file.outputFolder = "/s/preview/\xC3\x83\xC2\x9C"
                        "ber/";
    const struct {
        const char* name;
        bool index;
        bool word;
        // An empty path is the expected answer for a refused name.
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
    // The same FileLines is reused and only fileName changes, so every case sees the folder set
    // above.
    for (const auto& c : cases) {
        file.fileName = c.name;
        EXPECT_EQ(Renderer::OutputPath(file, c.index, c.word), c.path) << c.name;
    }
    // A plain name does not rescue a folder containing "..", and an empty folder is refused as
    // well.
    file.fileName = "a.html";
    file.outputFolder = "/s/preview/../x";
    EXPECT_EQ(Renderer::OutputPath(file, false, false), "");
    file.outputFolder = "";
    EXPECT_EQ(Renderer::OutputPath(file, false, false), "");
}

// SplitHtmlPage matches tags without regard to case and trims whitespace around the title, so "\n
// Spaced  \n" gives "Spaced". A '>' inside a quoted attribute does not end the body tag. Without a
// body tag, the body is what follows "</head>" up to "</html>", and "<bodyguard>" counts as no
// body tag, so the whole text is kept. The body runs to the last "</body>", keeping an earlier one
// inside it. Empty input gives an empty title and body.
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
    // Each case checks title and body on their own, so one wrong part does not hide the other.
    for (const auto& c : cases) {
        const HtmlParts parts = SplitHtmlPage(c.html);
        EXPECT_EQ(parts.title, c.title) << c.html;
        EXPECT_EQ(parts.body, c.body) << c.html;
    }
}

// This helper drops Parse's return value; tests that need the result call Parse themselves.
ProjectData Parse(const std::string& text) {
    ProjectData project;
    project.Parse(text);
    return project;
}

// The cases show how IsIndexFile turns out. File 3 is folder 1's indexdoc and yet is not an index,
// while INDEX.html in the same folder is. File 5 counts as an index in folder 2, whose indexdoc
// names it and which holds it. Folder 6 names the same file 5 as its indexdoc, but its own
// other.html is not an index.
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
        // ASSERT stops this case before *f would be dereferenced as null.
        ASSERT_NE(f, nullptr) << c.id;
        EXPECT_EQ(p.IsIndexFile(*f), c.index) << c.id;
    }
}

// File 9 comes before any folder and is absent. With two folders whose parent is 0, only the later
// one (10) stays: folder 1 and its gone.html are gone, while folder 14 under 10 is found. Folder
// 11 names a parent that does not exist, so it and orphan.html drop out. The lower-case
// "###corvanefile" header is not taken as a file section, so file 13 is absent.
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

// Everything the data holds for the ids that the texts below use.
std::string Dump(const ProjectData& p) {
    // Dump prints every field of the folder and the file found under each listed id. A single id
    // can yield both lines, and an id found in neither yields nothing, so comparing two dumps also
    // compares what is missing.
    std::string out = "project '" + p.description + "' '" + p.liveUrl + "'\n";
    for (int id : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12}) {
        if (const ProjectFolder* d = p.FindFolder(id)) {
            out += "dir " + std::to_string(d->id) + " " + std::to_string(d->parent) + " " + std::to_string(d->type) +
                   " " + std::to_string(d->indexdoc) + " " + std::to_string(d->ordering) + " '" + d->name + "' '" +
                   d->title + "' '" + d->description + "' files";
            for (int f : d->files)
                out += " " + std::to_string(f);
            out += "\n";
        }
        if (const ProjectFile* f = p.FindFile(id)) {
            out += "file " + std::to_string(f->id) + " " + std::to_string(f->parent) + " " + std::to_string(f->type) +
                   " " + std::to_string(f->subtype) + " " + std::to_string(f->sitemaptype) + " " +
                   std::to_string(f->ordering) + " '" + f->name + "' '" + f->title + "' '" + f->description + "' '" +
                   f->keywords + "'\n";
        }
    }
    return out;
}

// The reference is the section reader, Corvane::ImportData. Its sections are written back as plain
// "name:type=value" lines and parsed again. ProjectData must reach the same result and the same
// dump from the raw text. It must do so through Parse, through Load from a file, and through Load
// with an index on both the writing pass and the reading pass. Line endings, repeated names, odd
// numbers, separators inside values and lines outside sections are the edge cases.
TEST(ProjectDataTest, ParsesTheTextInPlaceExactlyAsTheSectionReaderDoes) {
    const std::string root = "###CORVANEDIR\nid:int=1\nparent:int=0\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"tree",
         "###CORVANEPROJECT\ndescription:string=Line\\none\ncorvane_liveurl:string=http://x/\n" + root +
             "###CORVANEFILE\nparent:int=1\nname:string=a.html\ntitle:string=A \\\"q\\\"\ntype:int=5\nid:int=2\n"
             "description:string=d\nkeywords:string=k\nordering:int=3\ncorvane_sitemaptype:int=1\n"
             "###CORVANEDIR\nid:int=3\nparent:int=1\nname:string=sub\ntitle:string=T\nindexdoc:int=4\n"
             "ordering:int=2\ndescription:string=D\n"
             "###CORVANEFILE\nparent:int=3\nname:string=album\ntype:int=7\ncorvane_subtype:int=4\nid:int=4\n"},
        {"CR LF and lone CR end lines", "###CORVANEDIR\r\nid:int=1\r\nparent:int=0\rname:string=r\r\n"},
        {"no LF at the end", root + "###CORVANEFILE\nparent:int=1\ntype:int=5\nid:int=2"},
        {"last line of a name decides", root + "###CORVANEFILE\nparent:int=1\ntype:int=5\nid:int=2\n"
                                               "title:string=first\ntitle:string=second\nid:string=2\n"},
        {"wrong type word", root + "###CORVANEFILE\nparent:int=1\ntype:integer=5\nid:int=2\n"},
        {"numbers", root + "###CORVANEFILE\nparent:int= +1\ntype:int=5x\nid:int=2\nordering:int=99999999999\n"
                           "corvane_subtype:int=-99999999999\ncorvane_sitemaptype:int=-\n"},
        {"flags", root + "###CORVANEDIR\nid:int=3\nparent:int=1\ncorvane_devdir:bool=2\n"
                         "###CORVANEDIR\nid:int=4\nparent:int=1\ncorvane_devdir:bool=01\n"},
        {"values holding separators", root + "###CORVANEFILE\nparent:int=1\ntype:int=5\nid:int=2\n"
                                             "title:string=a=b:c\nx=y:int=1\n"},
        {"lines outside sections", "orphan:int=1\n" + root + "###\nid:int=5\nparent:int=1\n###OTHER\nid:int=6\n"},
        {"malformed line", root + "###CORVANEFILE\nparent:int=1\ntype:int=5\nid:int=2\nno separator\n"},
        {"colon without equals", root + "###CORVANEFILE\nparent:int=1\ntype:int=5\nid:int=2\nname:string\n"},
        {"no root", "###CORVANEDIR\nid:int=3\nparent:int=1\n"},
        {"empty", ""},
    };
    // One folder serves every case; the data file is overwritten per case and the index removed,
    // so no case sees another's index.
    TempDir dir;
    const std::string path = dir.Path() + "/project.cvp.pub";
    for (const auto& c : cases) {
        // What the section reader makes of the text, written out again one line per parameter.
        Corvane::ImportData sections;
        ProjectData expected;
        bool expectedOk = false;
        // When the section reader refuses the text, expected stays empty and expectedOk false, so
        // ProjectData must then fail and load nothing as well.
        if (sections.LoadFromBytes(c.text)) {
            std::string plain;
            // Only what the reader kept reaches the rewritten text. Anything it dropped or merged
            // is missing from the expectation, and ProjectData must drop or merge it the same way.
            for (const Corvane::ImportData::Section& section : sections.sections) {
                plain += "###" + section.name + "\n";
                for (const auto& [name, parameter] : section.parameters)
                    plain += name + ":" + parameter.type + "=" + parameter.value + "\n";
            }
            expectedOk = expected.Parse(plain);
        }
        ProjectData parsed;
        EXPECT_EQ(parsed.Parse(c.text), expectedOk) << c.name;
        EXPECT_EQ(Dump(parsed), Dump(expected)) << c.name;
        // The same bytes go through Load from disk, which must agree with Parse on them.
        WriteFile(path, c.text);
        ProjectData loaded;
        EXPECT_EQ(loaded.Load(path), expectedOk) << c.name;
        EXPECT_EQ(Dump(loaded), Dump(expected)) << c.name;
        // The first load through an index writes it, the second reads it.
        const std::string index = dir.Path() + "/projectdata.idx";
        // Removing the index makes the first pass parse and write it, and the second read it back.
        std::remove(index.c_str());
        for (const char* pass : {"parsed", "indexed"}) {
            ProjectData viaIndex;
            EXPECT_EQ(viaIndex.Load(path, index), expectedOk) << c.name << " " << pass;
            EXPECT_EQ(Dump(viaIndex), Dump(expected)) << c.name << " " << pass;
        }
    }
}

// Two project data texts of the same size, told apart only by their bytes.
const std::string kBefore = "###CORVANEDIR\nid:int=1\nparent:int=0\n"
                            "###CORVANEFILE\nparent:int=1\nname:string=a.html\ntype:int=5\nid:int=2\n";
const std::string kAfter = "###CORVANEDIR\nid:int=1\nparent:int=0\n"
                           "###CORVANEFILE\nparent:int=1\nname:string=b.html\ntype:int=5\nid:int=3\n";

// An index must not be used once the data's bytes differ, even when size and times may not show
// it. It must also not be used when the index is cut short, has bytes changed, or is empty. In
// each case Load parses the data again, and a further load must give the same result.
TEST(ProjectDataTest, AnIndexOfOtherBytesOrADamagedOneIsNotUsed) {
    // The same size, written again at once into the same file: its times may well not change.
    const std::string before = kBefore, after = kAfter;
    ASSERT_EQ(before.size(), after.size());
    const struct {
        const char* name;
        std::function<void(const std::string& path, const std::string& index)> change;
        int file;
        const char* fileName;
    } cases[] = {
        {"data rewritten in place", [&](const std::string& path, const std::string&) { WriteFile(path, after); }, 3,
         "b.html"},
        {"index cut short",
         [](const std::string&, const std::string& index) {
             std::string text = vstest::ReadFile(index);
             WriteFile(index, text.substr(0, text.size() / 2));
         },
         2, "a.html"},
        {"index bytes changed",
         [](const std::string&, const std::string& index) {
             std::string text = vstest::ReadFile(index);
             // Every seventh byte from offset 40 on is flipped, spreading damage through the index
             // while its first 40 bytes stay as written.
             for (std::size_t i = 40; i < text.size(); i += 7)
                 text[i] = char(text[i] ^ 0x5A);
             WriteFile(index, text);
         },
         2, "a.html"},
        {"index empty", [](const std::string&, const std::string& index) { WriteFile(index, ""); }, 2, "a.html"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.Path() + "/project.cvp.pub";
        const std::string index = dir.Path() + "/projectdata.idx";
        WriteFile(path, before);
        ProjectData first;
        // This first load writes the index for the before bytes, which the change then disturbs.
        ASSERT_TRUE(first.Load(path, index)) << c.name;
        c.change(path, index);
        ProjectData loaded;
        ASSERT_TRUE(loaded.Load(path, index)) << c.name;
        ASSERT_NE(loaded.FindFile(c.file), nullptr) << c.name;
        EXPECT_EQ(loaded.FindFile(c.file)->name, c.fileName) << c.name;
        // Folder 1 must list exactly the one file, so no file from the other bytes or from a
        // damaged index leaks in.
        EXPECT_EQ(loaded.FindFolder(1)->files, std::vector<int>{c.file}) << c.name;
        // A wrong index is replaced by a good one.
        ProjectData again;
        ASSERT_TRUE(again.Load(path, index)) << c.name;
        EXPECT_EQ(Dump(again), Dump(loaded)) << c.name;
    }
}

// Long input checks that lines and sections crossing the reader's buffer edges are read whole. The
// data has 2998 file sections with CR LF endings, and one title of 200000 characters at id 1500.
TEST(ProjectDataTest, LongFilesAndLinesAreReadWhole) {
    // Sections and lines across the reader's buffer boundaries, and one line longer than it.
    std::string text = "###CORVANEDIR\nid:int=1\nparent:int=0\n";
    const std::string longTitle(200000, 'x');
    for (int id = 2; id < 3000; ++id) {
        text += "###CORVANEFILE\r\nparent:int=1\r\nname:string=f" + std::to_string(id) + ".html\r\ntype:int=5\r\n";
        text += "title:string=" + (id == 1500 ? longTitle : "t" + std::to_string(id)) +
                "\r\nid:int=" + std::to_string(id) + "\r\n";
    }
    // The last section ends without a line break and makes the file's size uneven.
    text += "###CORVANEPROJECT\ndescription:string=odd size";
    TempDir dir;
    const std::string path = dir.Path() + "/p";
    const std::string index = dir.Path() + "/projectdata.idx";
    WriteFile(path, text);
    // Plainly, then through an index: the first of those parses and writes it, the second reads it,
    // although the bytes reach the digest in other pieces than while parsing.
    for (const char* pass : {"plain", "parsed", "indexed"}) {
        ProjectData loaded;
        if (std::string(pass) == "plain") {
            ASSERT_TRUE(loaded.Load(path)) << pass;
        } else {
            // IndexWrite::Later parses without writing the index and only marks it as owed. On the
            // "parsed" pass an index is owed. On the "indexed" pass the index written just before
            // is read, so none is owed and WriteOwedIndex has nothing to write.
            ASSERT_TRUE(loaded.Load(path, index, ProjectData::IndexWrite::Later)) << pass;
            EXPECT_EQ(loaded.IndexOwed(), std::string(pass) == "parsed") << pass;
            loaded.WriteOwedIndex();
        }
        // Looked up forwards, and backwards once, as windows of the data are read around them.
        const bool backwards = std::string(pass) == "indexed";
        for (int n = 2; n < 3000; ++n) {
            // On the indexed pass ids run from 2999 down to 2 (3001 - n for n = 2 … 2999).
            const int id = backwards ? 3001 - n : n;
            const ProjectFile* f = loaded.FindFile(id);
            ASSERT_NE(f, nullptr) << id << " " << pass;
            EXPECT_EQ(f->name, "f" + std::to_string(id) + ".html");
            EXPECT_EQ(f->title, id == 1500 ? longTitle : "t" + std::to_string(id));
        }
        // Ids 2 to 2999 give 2998 files, all in folder 1.
        EXPECT_EQ(loaded.FindFolder(1)->files.size(), 2998u) << pass;
        EXPECT_EQ(loaded.description, "odd size") << pass;
    }
}

// An index written later must describe the bytes that were parsed, not the file on disk when it is
// written. After the data is renamed over, the owed index still matches the before bytes. So a
// load of the after bytes parses again, and a load of the before bytes still finds a.html.
TEST(ProjectDataTest, AnIndexWrittenLaterIsTiedToTheBytesThatWereParsed) {
    const std::string before = kBefore, after = kAfter;
    ASSERT_EQ(before.size(), after.size());
    TempDir dir;
    const std::string path = dir.Path() + "/project.cvp.pub";
    const std::string index = dir.Path() + "/projectdata.idx";
    WriteFile(path, before);
    ProjectData first;
    ASSERT_TRUE(first.Load(path, index, ProjectData::IndexWrite::Later));
    EXPECT_TRUE(first.IndexOwed());
    // access returning non-zero means no index file exists yet.
    EXPECT_NE(::access(index.c_str(), F_OK), 0) << "written before it was asked for";
    // The host replaces the data before the owed index is written: the index still describes what
    // was parsed.
    WriteFile(dir.Path() + "/next", after);
    // rename puts a new file in place of the old one, so the path now names other bytes.
    ASSERT_EQ(::rename((dir.Path() + "/next").c_str(), path.c_str()), 0);
    first.WriteOwedIndex();
    EXPECT_FALSE(first.IndexOwed());
    ProjectData onAfter;
    ASSERT_TRUE(onAfter.Load(path, index, ProjectData::IndexWrite::Later));
    // An index is owed again because the one on disk described other bytes and was not taken.
    EXPECT_TRUE(onAfter.IndexOwed()) << "the index of other bytes was taken";
    ASSERT_NE(onAfter.FindFile(3), nullptr);
    EXPECT_EQ(onAfter.FindFile(3)->name, "b.html");
    EXPECT_EQ(onAfter.FindFile(2), nullptr);
    // Writing the before bytes back restores the content that the index describes.
    WriteFile(path, before);
    ProjectData onBefore;
    ASSERT_TRUE(onBefore.Load(path, index, ProjectData::IndexWrite::Later));
    ASSERT_NE(onBefore.FindFile(2), nullptr);
    EXPECT_EQ(onBefore.FindFile(2)->name, "a.html");
}

namespace {

// Bytes this process has read so far.
long long BytesRead() {
    // The "rchar" line of /proc/self/io counts every byte this process has read through read
    // calls, whether from disk or cache. When the line is missing the result is -1, and the 7
    // skips "rchar: ".
    const std::string io = vstest::ReadFile("/proc/self/io");
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::atoll(io.c_str() + at + 7);
}

// Sets a file's modification time to `seconds` after its change time.
void TouchAfterChange(const std::string& path, int seconds) {
    // Both times are set from the change time read here, and the modification time is then moved
    // later. For example, seconds = 2 and a change time of 100.5 give a modification time of
    // 102.5.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    timespec times[2] = {st.st_ctim, st.st_ctim};
    times[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

// An index made from the data file itself, written after the file's last change, is taken without
// reading the data; any other is taken only after the digest of all the data's bytes matched, and
// is then tied to the file anew.
TEST(ProjectDataTest, AnIndexMadeFromTheFileItselfSparesReadingIt) {
    // 19998 file sections make the data large enough that a load reading it clearly exceeds the
    // bytes an index-only load reads.
    std::string text = "###CORVANEDIR\nid:int=1\nparent:int=0\n";
    for (int id = 2; id < 20000; ++id)
        text += "###CORVANEFILE\nparent:int=1\nname:string=f" + std::to_string(id) +
                ".html\ntype:int=5\nid:int=" + std::to_string(id) + "\n";
    const long long dataSize = static_cast<long long>(text.size());
    const struct {
        const char* name;
        // After the first load wrote the index: what happens to the data file and the index.
        std::function<void(const std::string& path, const std::string& index, const std::string& folder)> change;
        bool readsData;
    } cases[] = {
        {"the same file, the index written after its change",
         [](const std::string&, const std::string& index, const std::string&) { TouchAfterChange(index, 2); }, false},
        {"the same bytes in another file",
         [&text](const std::string& path, const std::string& index, const std::string& folder) {
             WriteFile(folder + "/next", text);
             ASSERT_EQ(::rename((folder + "/next").c_str(), path.c_str()), 0);
             TouchAfterChange(index, 2);
         },
         true},
        {"the file changed within the clock step of the index",
         [](const std::string& path, const std::string& index, const std::string&) {
             // The index gets the data file's change time as its own modification time, so it is
             // not later than the change. The data's bytes must then be read to check the index.
             struct stat st {};
             ASSERT_EQ(::stat(path.c_str(), &st), 0);
             const timespec times[2] = {st.st_ctim, st.st_ctim};
             ASSERT_EQ(::utimensat(AT_FDCWD, index.c_str(), times, 0), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.Path() + "/project.cvp.pub";
        const std::string index = dir.Path() + "/projectdata.idx";
        WriteFile(path, text);
        {
            ProjectData first;
            ASSERT_TRUE(first.Load(path, index));
        }
        c.change(path, index, dir.Path());
        const long long before = BytesRead();
        ProjectData loaded;
        ASSERT_TRUE(loaded.Load(path, index, ProjectData::IndexWrite::Later));
        const long long read = BytesRead() - before;
        // Any load that checks the digest reads all dataSize bytes, while a load that trusts the
        // index reads fewer. The threshold tells the two apart.
        EXPECT_EQ(read >= dataSize, c.readsData) << read << " bytes read of " << dataSize;
        // A load that had to read the data ties the index anew, so an index is owed exactly when
        // the data was read.
        EXPECT_EQ(loaded.IndexOwed(), c.readsData);
        ASSERT_NE(loaded.FindFile(19999), nullptr);
        EXPECT_EQ(loaded.FindFile(19999)->name, "f19999.html");
        EXPECT_EQ(loaded.FindFolder(1)->files.size(), 19998u);
        // Tied anew, the index spares the next load the data.
        loaded.WriteOwedIndex();
        TouchAfterChange(index, 2);
        const long long again = BytesRead();
        ProjectData next;
        ASSERT_TRUE(next.Load(path, index, ProjectData::IndexWrite::Later));
        // Fewer bytes than the data's size means the data file was not read through.
        EXPECT_LT(BytesRead() - again, dataSize);
        EXPECT_FALSE(next.IndexOwed());
        EXPECT_EQ(next.FindFolder(1)->files.size(), 19998u);
    }
}

// Load removes leftover index temporaries only when they match ".projectdata.idx." followed by six
// characters and are old. A recent one, a seven-character suffix, another base name, and a name
// with no leading dot but a trailing one all stay.
TEST(ProjectDataTest, TemporariesLeftByAnEndedIndexWriterAreRemoved) {
    TempDir dir;
    const std::string path = dir.Path() + "/project.cvp.pub";
    const std::string index = dir.Path() + "/projectdata.idx";
    WriteFile(path, "###CORVANEDIR\nid:int=1\nparent:int=0\n");
    const struct {
        const char* name;
        bool old;
        bool kept;
    } cases[] = {
        {".projectdata.idx.a1B2c3", true, false}, {".projectdata.idx.d4E5f6", false, true},
        {".projectdata.idx.toolong", true, true}, {".projectdata.idy.a1B2c3", true, true},
        {"projectdata.idx.a1B2c3.", true, true},
    };
    for (const auto& c : cases) {
        const std::string file = dir.Path() + "/" + c.name;
        WriteFile(file, "left");
        if (c.old) {
            // Both times are set an hour back so that the file counts as old.
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        }
    }
    ProjectData loaded;
    ASSERT_TRUE(loaded.Load(path, index));
    for (const auto& c : cases)
        EXPECT_EQ(::access((dir.Path() + "/" + c.name).c_str(), F_OK) == 0, c.kept) << c.name;
    // Cleaning up the temporaries does not stop Load from writing the index itself.
    EXPECT_EQ(::access(index.c_str(), F_OK), 0);
}

TEST(ProjectDataTest, FileReplacedAfterLoadingStillGivesTheLoadedData) {
    // The host replaces the file by renaming a new one over it; what was loaded stays whole.
    TempDir dir;
    const std::string path = dir.Path() + "/project.cvp.pub";
    WriteFile(path, "###CORVANEDIR\nid:int=1\nparent:int=0\n"
                    "###CORVANEFILE\nparent:int=1\nname:string=old.html\ntype:int=5\nid:int=2\n");
    ProjectData loaded;
    ASSERT_TRUE(loaded.Load(path));
    // The replacement holds only the root folder, so seeing old.html afterwards shows that the
    // loaded data does not depend on the file now at that path.
    WriteFile(dir.Path() + "/next", "###CORVANEDIR\nid:int=1\nparent:int=0\n");
    ASSERT_EQ(::rename((dir.Path() + "/next").c_str(), path.c_str()), 0);
    ASSERT_NE(loaded.FindFile(2), nullptr);
    EXPECT_EQ(loaded.FindFile(2)->name, "old.html");
}

// TypeFromExtension ignores case ("a.HTML", "b.JPEG") and gives .htm and .html the same kind. It
// matches whole extensions, so ".docx" does not get the kind of ".doc". Names without an extension
// and unmatched extensions give 1.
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
