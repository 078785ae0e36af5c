/*
 * Covers how a Site reads and writes its project file and secrets file, loads a site folder, moves
 * an old folder layout to the current one, and saves without leaving partial files. The SiteDir
 * fixture writes sites with SiteFixture into a temporary sites folder and loads them through a
 * SiteManager. The free helpers Read, Root, Dir and FileSec build section text and parse it from
 * memory without touching the disk. Saving tests watch inodes, file modes, leftover names, size
 * limits and log output, so they show when a file was replaced and when it was kept.
 */
#include "kestrix/path.h"
#include "kestrix/stream.h"
#include "site/projectfile.h"
#include "site/secretfile.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/sectionformat.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "tests/common/testing/names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

namespace Corvane {
namespace {

using Testing::DiskTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Testing::LogCapture;
using Testing::ReadWholeFile;
using Testing::SiteFixture;
using Testing::TempDir;
using Testing::WriteWholeFile;

// Site description in SiteFixture's own notation, made to use most settings: quoted values with
// escapes, names given as octal-escaped bytes, a negative ordering, album, development and
// template types, and a file id of 40 and folder id of 7, the highest of each, which are why the
// next ids are 41 and 8.
const char* const RichSite = R"(
    site description="Line one\nline \"two\" \\ end" outputfolder=/srv/out liveurl=https://example.org/
    site updateprotocol=3 ftphostname=ftp.example.org ftpfolder=/www ftppassive=0 ftpport=2121 ftplogin=anna
    site ftppassword="p\"w\n1" ftppasswordstore=1 remotepath=/mnt/pub webdavhostname=dav.example.org
    site webdavfolder=/dav webdavsecure=1 webdavport=8443 webdavlogin=ben webdavpassword=dav\\pw
    site webdavpasswordstore=1 basepath=/home/u/Sites/Demo
    root title="Home" description="The root" ordering=3 indexdoc=4 photorows=2
    folder about title="About us" ordering=2 id=7
    file about/index.html title="Welcome &amp; more" description=Desc keywords="a, b" ordering=5
    file about/team.cvscr subtype=1 sitemaptype=2 title=Sitemap
    folder about/photos type=3 photorows=4 photocols=6 photothumbwidth=120 photolargewidth=1024
    file about/photos/index.html type=7 subtype=4
    file about/photos/p1.jpg
    folder dev type=2 title=Development
    folder dev/inner type=2
    file dev/inner/lib.cvlib
    file "caf\303\251 men\303\274.doc" title="K\303\244se" id=40
    file notes.txt title="tab\there" ordering=-4
    file odd.bin type=13
    file data.xml
    file template.tpl type=22
    folder "Ä folder" description="Ümlaut"
)";

// Points a manager at a new temporary sites folder for each test, with paths to the files of a
// site, "Demo" unless another name is given.
class SiteDir : public ::testing::Test {
protected:
    SiteDir() { manager_.SetSitesFolder(sites_.Path()); }

    std::string Dir(const std::string& name = "Demo") const { return manager_.GetSitePath(name); }
    std::string ProjectPath(const std::string& name = "Demo") const { return Dir(name) + "/project.cvp"; }
    std::string SecretPath(const std::string& name = "Demo") const { return Dir(name) + "/project.secret"; }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void;
    // a failed load is still recorded and the site is returned anyway.
    std::unique_ptr<Site> Loaded(const std::string& name = "Demo") {
        auto site = std::make_unique<Site>(&manager_);
        EXPECT_EQ(site->Load(name), LoadResult::Ok);
        return site;
    }

    TempDir sites_;
    SiteManager manager_;
};

// ---- round trip ----

TEST_F(SiteDir, FixtureLoadsAndSavesByteIdentical) {
    // Runs once with an empty description and once with RichSite; removing the folder at the end
    // of each round lets the next round write the site afresh.
    for (const char* description : {"", RichSite}) {
        SiteFixture fixture("Demo");
        fixture.Add(description);
        fixture.WriteTo(sites_.Path());
        auto site = Loaded();
        // Save must reproduce the fixture's project and secrets text byte for byte.
        ASSERT_TRUE(site->Save());
        EXPECT_EQ(ReadWholeFile(ProjectPath()), fixture.ProjectText());
        EXPECT_EQ(ReadWholeFile(SecretPath()), fixture.SecretText());
        std::filesystem::remove_all(Dir());
    }
}

// Walks the loaded tree depth first, building slash-joined paths, and compares every folder and
// file with the fixture in list order, including ids, parent ids and settings.
TEST_F(SiteDir, LoadedSiteReproducesEverySetting) {
    SiteFixture fixture("Demo");
    fixture.Add(RichSite);
    fixture.WriteTo(sites_.Path());
    auto site = Loaded();

    EXPECT_EQ(site->GetSettings(), fixture.Settings());
    EXPECT_EQ(site->GetName(), "Demo");

    // Same folders and files, in the same list order, with every setting.
    std::vector<Testing::FixtureFolder> folders;
    std::vector<Testing::FixtureFile> files;
    std::function<void(const Folder*, const std::string&)> walk = [&](const Folder* f, const std::string& path) {
        // The root has no parent and is recorded with parent id 0, as the fixture expects.
        folders.push_back({path, f->GetId(), f->GetParent() ? f->GetParent()->GetId() : 0, f->GetSettings()});
        for (const File* file : f->GetFiles())
            files.push_back({path.empty() ? file->GetName() : path + "/" + file->GetName(), file->GetId(), f->GetId(),
                             file->GetSettings(), ""});
        for (const Folder* sub : f->GetSubfolders(true))
            walk(sub, path.empty() ? sub->GetName() : path + "/" + sub->GetName());
    };
    walk(site->GetRoot(), "");

    auto expectedFolders = fixture.Folders();
    ASSERT_EQ(folders.size(), expectedFolders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(folders[i].path, expectedFolders[i].path);
        EXPECT_EQ(folders[i].id, expectedFolders[i].id) << folders[i].path;
        EXPECT_EQ(folders[i].parentId, expectedFolders[i].parentId) << folders[i].path;
        EXPECT_EQ(folders[i].settings, expectedFolders[i].settings) << folders[i].path;
    }
    auto expectedFiles = fixture.Files();
    ASSERT_EQ(files.size(), expectedFiles.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].path, expectedFiles[i].path);
        EXPECT_EQ(files[i].id, expectedFiles[i].id) << files[i].path;
        EXPECT_EQ(files[i].parentId, expectedFiles[i].parentId) << files[i].path;
        EXPECT_EQ(files[i].settings, expectedFiles[i].settings) << files[i].path;
    }
    EXPECT_EQ(site->GetNextFileId(), 41);
    EXPECT_EQ(site->GetNextFolderId(), 8);
    // A file loaded from disk starts as UpToDate, while the file in a development folder is
    // NotPublishable.
    EXPECT_EQ(site->FindFileByPath("about/index.html")->GetPublishStatus(), PublishStatus::UpToDate);
    EXPECT_EQ(site->FindFileByPath("dev/inner/lib.cvlib")->GetPublishStatus(), PublishStatus::NotPublishable);
}

// ---- project file reading ----

struct ReadResult {
    // The site is returned even when reading fails, so tests can inspect what the failed read left
    // behind.
    std::unique_ptr<Site> site;
    LoadResult code;
};

// Changes one field of the site settings through the edit operation.
template <class Field, class Value> void SetSetting(Site& site, Field SiteSettings::*field, const Value& value) {
    // Works on a copy and goes through SetSiteSettings; throwing makes a refused change stop the
    // test rather than let it run on unchanged settings.
    SiteSettings settings = site.GetSettings();
    settings.*field = value;
    if (site.SetSiteSettings(settings) != SiteResult::Ok)
        throw std::runtime_error("Site settings not changed");
}

// Reads text as a project file into a Site without a manager; before can change the site first, so
// a test can see which earlier state the read replaces.
ReadResult Read(const std::string& text, const std::function<void(Site&)>& before = {}) {
    ReadResult r{std::make_unique<Site>(nullptr), LoadResult::Ok};
    if (before)
        before(*r.site);
    Kestrix::MemoryReadStream stream(text.data(), text.size());
    r.code = r.site->ReadProject("X", stream);
    return r;
}

// Root(), for example, gives "###CORVANEDIR\nname:string=\nid:int=1\nparent:int=0\n", a root
// folder section with parent 0.
std::string Root(int id = 1) {
    return "###CORVANEDIR\nname:string=\nid:int=" + std::to_string(id) + "\nparent:int=0\n";
}
// Folder section; extra lines go after the required keys and belong to the same section.
std::string Dir(const std::string& name, int id, int parent, const std::string& extra = "") {
    return "###CORVANEDIR\nname:string=" + name + "\nid:int=" + std::to_string(id) +
           "\nparent:int=" + std::to_string(parent) + "\n" + extra;
}
// File section with type 5 unless given; extra lines belong to the same section.
std::string FileSec(const std::string& name, int id, int parent, int type = 5, const std::string& extra = "") {
    return "###CORVANEFILE\nparent:int=" + std::to_string(parent) + "\nname:string=" + name +
           "\ntype:int=" + std::to_string(type) + "\nid:int=" + std::to_string(id) + "\n" + extra;
}

// A site section replaces every setting: keys it lacks go back to their defaults, not to what the
// site held before.
TEST(ProjectFileReader, SiteSectionReplacesEveryField) {
    // A missing key gives the default, not what the site held before.
    auto r = Read("###CORVANEPROJECT\ndescription:string=d\n" + Root(), [](Site& s) {
        SetSetting(s, &SiteSettings::ftpport, 99);
        SetSetting(s, &SiteSettings::outputextension, ".php");
        SetSetting(s, &SiteSettings::ftppassword, "old");
    });
    ASSERT_EQ(r.code, LoadResult::Ok);
    SiteSettings expected;
    expected.description = "d";
    EXPECT_EQ(r.site->GetSettings(), expected);

    // No site section: the settings stay; two: the later decides.
    r = Read(Root(), [](Site& s) { SetSetting(s, &SiteSettings::ftpport, 99); });
    EXPECT_EQ(r.site->GetSettings().ftpport, 99);
    // The second site section wins as a whole, so the ftpport from the first is lost and goes back
    // to the default 21.
    r = Read("###CORVANEPROJECT\ncorvane_ftpport:int=1\n###CORVANEPROJECT\ncorvane_ftplogin:string=x\n" + Root());
    EXPECT_EQ(r.site->GetSettings().ftpport, 21);
    EXPECT_EQ(r.site->GetSettings().ftplogin, "x");

    // Older files kept passwords here; a wrongly typed key counts as missing.
    r = Read("###CORVANEPROJECT\ncorvane_ftppassword:string=old\ncorvane_ftpport:string=5\n" + Root());
    EXPECT_EQ(r.site->GetSettings().ftppassword, "old");
    EXPECT_EQ(r.site->GetSettings().ftpport, 21);
}

// devdir makes only a type-0 folder a development folder; folder 3 keeps type 3, and folder 4
// becomes an album because it holds a type 7, subtype 4 page.
TEST(ProjectFileReader, TreeRules) {
    // devdir marks development folders of type 0 only; an album page makes its folder an album.
    auto r = Read(Root() + Dir("old", 2, 1, "corvane_devdir:bool=1\n") +
                  Dir("album", 3, 1, "corvane_devdir:bool=1\ntype:int=3\n") + Dir("plain", 4, 1) +
                  FileSec("index.html", 1, 4, 7, "corvane_subtype:int=4\n"));
    ASSERT_EQ(r.code, LoadResult::Ok);
    EXPECT_EQ(r.site->FindFolderById(2)->GetType(), FolderType::Development);
    EXPECT_EQ(r.site->FindFolderById(3)->GetType(), FolderType::PhotoAlbum);
    EXPECT_EQ(r.site->FindFolderById(4)->GetType(), FolderType::PhotoAlbum);

    // Orphans go with everything below them, yet their ids still count; files before a root are skipped.
    r = Read(FileSec("early.html", 50, 1) + Root() + Dir("orphan", 30, 99) + Dir("child", 31, 30) +
             FileSec("lost.html", 20, 31) + FileSec("kept.html", 2, 1));
    ASSERT_EQ(r.code, LoadResult::Ok);
    EXPECT_EQ(r.site->GetRoot()->GetFilesRecursive().size(), 1u);
    EXPECT_EQ(r.site->GetRoot()->SubfolderCount(), 0u);
    EXPECT_EQ(r.site->GetNextFileId(), 51);
    EXPECT_EQ(r.site->GetNextFolderId(), 32);

    // A later root replaces the tree read so far.
    r = Read(Root(1) + Dir("a", 2, 1) + Root(5) + Dir("b", 6, 5));
    ASSERT_EQ(r.code, LoadResult::Ok);
    EXPECT_EQ(r.site->GetRoot()->GetId(), 5);
    EXPECT_EQ(r.site->FindFolderById(2), nullptr);
    EXPECT_NE(r.site->FindFolderByPath("b"), nullptr);

    // Sections of other tags are ignored; with highest ids 0 the next ids are 1.
    r = Read(Root(0) + "###corvanedir\nname:string=x\nid:int=9\nparent:int=0\n###SECRET\nid:int=9\n");
    ASSERT_EQ(r.code, LoadResult::Ok);
    EXPECT_EQ(r.site->GetNextFileId(), 1);
    EXPECT_EQ(r.site->GetNextFolderId(), 1);

    // No root at all, or text that does not parse.
    EXPECT_EQ(Read(Dir("a", 2, 1)).code, LoadResult::Unreadable);
    // A line without a colon is a parse failure, not a line to skip.
    EXPECT_EQ(Read(Root() + "garbage\n").code, LoadResult::Unreadable);
}

// Folder 6 is lost with its skipped parent 5, and each bad name or repeated id costs only its own
// section. Ids up to 6 were seen for files and folders, so both next ids are 7.
TEST(ProjectFileReader, SkipsNamesThatLeaveTheFolderAndRepeatedIds) {
    LogCapture log;
    auto r = Read(Root() + Dir("good", 2, 1) + Dir("..", 3, 1) + Dir("\\.\\./x", 4, 1) + Dir("../x", 5, 1) +
                  Dir("below", 6, 5) + Dir("dup", 2, 1) + FileSec("a\\nb.html", 1, 2) + FileSec("../../x", 2, 2) +
                  FileSec("ok.html", 3, 2) + FileSec("again.html", 3, 2) + FileSec("c\\rd", 4, 1) + FileSec("", 5, 1) +
                  FileSec("/etc/passwd", 6, 1));
    ASSERT_EQ(r.code, LoadResult::Ok);
    const Folder* root = r.site->GetRoot();
    ASSERT_EQ(root->SubfolderCount(), 1u);
    EXPECT_EQ(root->GetSubfolders(true)[0]->GetName(), "good");
    FileObjList files = root->GetFilesRecursive();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->GetName(), "ok.html");
    EXPECT_EQ(files[0]->GetId(), 3);
    // Skipped ids are still never handed out again.
    EXPECT_EQ(r.site->GetNextFileId(), 7);
    EXPECT_EQ(r.site->GetNextFolderId(), 7);

    EXPECT_TRUE(log.Contains("skipped folder 3 with invalid name \"..\""));
    EXPECT_TRUE(log.Contains("skipped folder 5 with invalid name \"../x\""));
    EXPECT_TRUE(log.Contains("skipped folder \"dup\" with repeated id 2"));
    EXPECT_TRUE(log.Contains("skipped file 1 with invalid name \"a\\nb.html\""));
    EXPECT_TRUE(log.Contains("skipped file \"again.html\" with repeated id 3"));
    // Names are logged with their escapes, so no log line holds a raw newline.
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.find('\n'), std::string::npos);
}

// A folder section without id and a file section without type are skipped, but id 3 of the skipped
// file still counts, so the next file id is 4.
TEST(ProjectFileReader, SectionsWithoutKeysAreSkipped) {
    auto r = Read(Root() + "###CORVANEDIR\nname:string=noid\nparent:int=1\n" +
                  "###CORVANEFILE\nparent:int=1\nname:string=notype.html\nid:int=3\n" +
                  "###CORVANEFILE\nparent:int=1\nname:string=ok.html\ntype:int=5\nid:int=1\n");
    ASSERT_EQ(r.code, LoadResult::Ok);
    EXPECT_EQ(r.site->GetRoot()->SubfolderCount(), 0u);
    ASSERT_EQ(r.site->GetRoot()->FileCount(), 1u);
    EXPECT_EQ(r.site->GetNextFileId(), 4);
}

// Each row adds lines to one file section and checks the field they set.
TEST(ProjectFileReader, LinesValuesAndEscapesAsTheSectionFormatReadsThem) {
    struct Row {
        const char* lines; // the file section's extra lines
        std::function<void(const FileSettings&)> check;
    };
    const auto title = [](const std::string& expected) {
        return [expected](const FileSettings& s) { EXPECT_EQ(s.title, expected); };
    };
    const auto ordering = [](int expected) {
        return [expected](const FileSettings& s) { EXPECT_EQ(s.ordering, expected); };
    };
    const std::string escaped = R"(a\tb\x41\101\q\"\x4)";
    // Later lines win even when their type is wrong: a wrong type counts as missing and gives 0.
    // Ints skip leading blanks, stop at the first non-digit and clamp, so 99999999999999999999
    // gives INT_MAX. The key and type end at the first ':' and the value starts after the next
    // '=', so "a:b=c" survives. An unknown type or a key in different letter case is ignored. "\r"
    // ends a line, and "\r\n" is one line end.
    const std::vector<Row> rows = {
        {"ordering:int=1\nordering:int=2\n", ordering(2)},
        {"ordering:int=1\nordering:string=2\n", ordering(0)},
        {"ordering:int= \t-12abc\n", ordering(-12)},
        {"ordering:int=+7\n", ordering(7)},
        {"ordering:int=\n", ordering(0)},
        {"ordering:int=99999999999999999999\n", ordering(std::numeric_limits<int>::max())},
        {"ordering:int=-2147483649\n", ordering(std::numeric_limits<int>::min())},
        {"title:string=a:b=c\n", title("a:b=c")},
        {"title:str=ing=x\n", title("")},
        {"title:string=one\rtitle:string=two\r\n", title("two")},
        {"title:string="
         R"(a\tb\x41\101\q\"\x4)"
         "\n",
         title(DecodeEscapedString(escaped))},
        {"title:string=ends\\\n", title("ends")},
        {"Title:string=case\n", title("")},
    };
    for (const auto& row : rows) {
        auto r = Read(Root() + FileSec("f.html", 1, 1) + row.lines);
        ASSERT_EQ(r.code, LoadResult::Ok) << row.lines;
        ASSERT_EQ(r.site->GetRoot()->FileCount(), 1u) << row.lines;
        SCOPED_TRACE(row.lines);
        row.check(r.site->GetRoot()->GetFiles()[0]->GetSettings());
    }

    // Lines before the first section and in a section without a name count for nothing, but must
    // still parse.
    auto r = Read("title:string=x\n###\nid:int=5\nparent:int=0\n" + Root(2));
    ASSERT_EQ(r.code, LoadResult::Ok);
    EXPECT_EQ(r.site->GetRoot()->GetId(), 2);
    EXPECT_EQ(Read("nocolon\n" + Root()).code, LoadResult::Unreadable);
    // The only colon here comes after the '=', so the line cannot be split and the whole text is
    // Unreadable.
    EXPECT_EQ(Read(Root() + "###X\nname=x:y\n").code, LoadResult::Unreadable);

    // Malformed text leaves the site as it was, settings and tree alike.
    r = Read("###CORVANEPROJECT\ndescription:string=kept\n" + Root(3));
    ASSERT_EQ(r.code, LoadResult::Ok);
    const std::string bad = "###CORVANEPROJECT\ndescription:string=lost\n" + Root(4) + "broken\n";
    Kestrix::MemoryReadStream stream(bad.data(), bad.size());
    EXPECT_EQ(r.site->ReadProject("X", stream), LoadResult::Unreadable);
    EXPECT_EQ(r.site->GetSettings().description, "kept");
    EXPECT_EQ(r.site->GetRoot()->GetId(), 3);
}

// ---- project file writing ----

// Takes at most `room` bytes.
class ShortStream : public Kestrix::Stream {
public:
    // Accepts at most room bytes in total; after that each Write returns a short count, which lets
    // a test check that a writer notices short writes.
    explicit ShortStream(std::size_t room) : room_(room) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* data, std::size_t count) override {
        std::size_t n = std::min(count, room_);
        text.append(static_cast<const char*>(data), n);
        room_ -= n;
        return n;
    }
    bool EndOfStream() override { return true; }
    std::string text;

private:
    std::size_t room_;
};

TEST_F(SiteDir, WriteProjectReportsShortWrites) {
    SiteFixture fixture("Demo");
    fixture.Add(RichSite);
    fixture.WriteTo(sites_.Path());
    auto site = Loaded();

    // 1 << 20 is 1048576 bytes, far more than the project text needs, so this write is complete.
    ShortStream full(1 << 20);
    EXPECT_TRUE(site->WriteProject(full));
    EXPECT_EQ(full.text, fixture.ProjectText());

    ShortStream cut(100);
    // 100 bytes cannot hold the project text, so a short write must make WriteProject return
    // false.
    EXPECT_FALSE(site->WriteProject(cut));
}

// Passwords never go into the project file, even with their store flags set, and outputextension
// is written as ".html" although ".php" was set.
TEST(ProjectFileWriter, PasswordsNeverInProjectFile) {
    Site site(nullptr);
    SiteFixture("Demo").LoadInto(site);
    SetSetting(site, &SiteSettings::ftppassword, "ftp-secret");
    SetSetting(site, &SiteSettings::webdavpassword, "dav-secret");
    SetSetting(site, &SiteSettings::ftppasswordstore, true);
    SetSetting(site, &SiteSettings::webdavpasswordstore, true);
    SetSetting(site, &SiteSettings::outputextension, ".php");
    Kestrix::MemoryRWStream out;
    ASSERT_TRUE(site.WriteProject(out));
    EXPECT_THAT(out.ToString(), Not(HasSubstr("secret")));
    EXPECT_THAT(out.ToString(), HasSubstr("outputextension:string=.html\n"));
    // An empty root gives one site section and one folder section.
    EXPECT_EQ(out.ToString().find("###CORVANEDIR\nname:string=\ntitle:string=\ndescription:string=\nid:int=1\n"
                                  "ordering:int=0\nparent:int=0\n"),
              out.ToString().find("###CORVANEDIR"));
    EXPECT_EQ(out.ToString().find("###CORVANEDIR", out.ToString().find("###CORVANEDIR") + 1), std::string::npos);

    Site back(nullptr);
    out.SetOffset(0);
    // Reading the written text back gives an empty ftp password, since the project file held none.
    ASSERT_EQ(back.ReadProject("x", out), LoadResult::Ok);
    EXPECT_EQ(back.GetSettings().ftppassword, "");
    EXPECT_EQ(back.GetSettings().outputextension, ".html");
}

// ---- secrets file ----

TEST_F(SiteDir, SecretsFollowTheStoreFlags) {
    // Only a password whose store flag is set is loaded from the secrets file, so the webdav
    // password is empty after loading.
    SiteFixture fixture("Demo");
    fixture.Add("site ftppassword=ftp-pw ftppasswordstore=1 webdavpassword=dav-pw webdavpasswordstore=0");
    fixture.WriteTo(sites_.Path());
    auto site = Loaded();
    EXPECT_EQ(site->GetSettings().ftppassword, "ftp-pw");
    EXPECT_EQ(site->GetSettings().webdavpassword, "");

    SetSetting(*site, &SiteSettings::webdavpassword, "kept in memory only");
    SetSetting(*site, &SiteSettings::ftppassword, "line\nfeed \"quote\" back\\slash");
    ASSERT_TRUE(site->Save());
    // Quotes, backslashes and the newline are escaped in the secrets file, and the webdav
    // password, whose store flag is off, is written empty.
    EXPECT_EQ(ReadWholeFile(SecretPath()),
              "###SECRET\ncorvane_ftppassword:string=line\\nfeed \\\"quote\\\" back\\\\slash\n"
              "corvane_webdavpassword:string=\n");
    auto again = Loaded();
    EXPECT_EQ(again->GetSettings().ftppassword, "line\nfeed \"quote\" back\\slash");
    EXPECT_EQ(again->GetSettings().webdavpassword, "");
}

// Passwords can come from the project file, and the secrets file overrides only the keys it holds.
TEST_F(SiteDir, SecretsFileOverridesOnlyTheKeysItHolds) {
    SiteFixture fixture("Demo");
    fixture.WriteTo(sites_.Path());
    std::string project = fixture.ProjectText();
    project.insert(project.find("###CORVANEDIR"),
                   "corvane_ftppassword:string=old-ftp\ncorvane_webdavpassword:string=old-dav\n");
    WriteWholeFile(ProjectPath(), project);

    // A section with another tag is ignored, so the project file's password stays.
    WriteWholeFile(SecretPath(), "###OTHER\ncorvane_ftppassword:string=no\n");
    EXPECT_EQ(Loaded()->GetSettings().ftppassword, "old-ftp");

    // When two SECRET sections are present, the later one decides, and the webdav password, which
    // neither holds, keeps its value from the project file.
    WriteWholeFile(SecretPath(), "###SECRET\ncorvane_ftppassword:string=new-ftp\n"
                                 "###SECRET\ncorvane_ftppassword:string=newer-ftp\n");
    auto site = Loaded();
    EXPECT_EQ(site->GetSettings().ftppassword, "newer-ftp");
    EXPECT_EQ(site->GetSettings().webdavpassword, "old-dav");
}

TEST_F(SiteDir, SecretsFileIsOwnerOnlyAfterEverySave) {
    SiteFixture fixture("Demo");
    fixture.Add("site ftppassword=pw ftppasswordstore=1");
    fixture.WriteTo(sites_.Path());
    // A file left by an older version, readable by everyone.
    ::chmod(SecretPath().c_str(), 0644);
    mode_t old = ::umask(0);
    auto site = Loaded();
    // The second round checks a save that has nothing new to write.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(site->Save());
        struct stat st {};
        ASSERT_EQ(::stat(SecretPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    ::umask(old);
}

// The inode shows whether a save kept the secrets file or replaced it with a new one.
TEST_F(SiteDir, UnchangedSecretsFileIsKeptOnlyWhenASaveCouldHaveLeftIt) {
    SiteFixture fixture("Demo");
    fixture.Add("site ftppassword=pw ftppasswordstore=1");
    fixture.WriteTo(sites_.Path());
    auto site = Loaded();
    const auto inode = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(SecretPath().c_str(), &st), 0);
        return st.st_ino;
    };
    ASSERT_TRUE(site->Save());
    const auto saved = inode();
    ASSERT_TRUE(site->Save());
    // An unchanged file with one link and mode 0600 is kept as it is.
    EXPECT_EQ(inode(), saved);
    EXPECT_EQ(ReadWholeFile(SecretPath()), fixture.SecretText());

    // A changed password, a second link to the file and a wider mode each make a new file.
    SetSetting(*site, &SiteSettings::ftppassword, std::string("new"));
    ASSERT_TRUE(site->Save());
    EXPECT_NE(inode(), saved);
    EXPECT_THAT(ReadWholeFile(SecretPath()), HasSubstr("corvane_ftppassword:string=new\n"));
    const std::string link = Dir() + "/second-link";
    // The second hard link keeps the old content, so the file counts as changed and is replaced
    // rather than kept.
    ASSERT_EQ(::link(SecretPath().c_str(), link.c_str()), 0);
    const auto linked = inode();
    ASSERT_TRUE(site->Save());
    EXPECT_NE(inode(), linked);
    const auto current = inode();
    // A mode wider than 0600 also makes the next save write a new file.
    ASSERT_EQ(::chmod(SecretPath().c_str(), 0640), 0);
    ASSERT_TRUE(site->Save());
    EXPECT_NE(inode(), current);
    // None of these replacements leaves project.usf behind.
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/project.usf"));
}

TEST_F(SiteDir, PasswordsNeverReachTheLog) {
    // Both passwords contain "Pw-", so checking for that fragment covers both in every log line.
    SiteFixture fixture("Demo");
    fixture.Add("site ftppassword=Ftp-Pw-123 ftppasswordstore=1 webdavpassword=Dav-Pw-456 webdavpasswordstore=1");
    fixture.WriteTo(sites_.Path());
    LogCapture log;
    auto site = Loaded();
    ASSERT_TRUE(site->Save());
    // With the folder moved away the save fails and logs that, without any password text.
    std::filesystem::rename(Dir(), Dir() + "-moved");
    EXPECT_FALSE(site->Save());
    EXPECT_TRUE(log.Contains("Failed to write secret file"));
    EXPECT_FALSE(log.Contains("Pw-"));
}

// ---- loading ----

TEST_F(SiteDir, LoadLogsItsSteps) {
    // The exact load steps appear in the log; "secret  file", with two spaces, is the text as
    // logged.
    SiteFixture fixture("Demo");
    fixture.WriteTo(sites_.Path());
    LogCapture log;
    Loaded();
    EXPECT_THAT(log.Lines(), ElementsAre("Test: " + ProjectPath() + ", exists: 1", "Try to read project file",
                                         "Try to read secret  file"));
}

TEST_F(SiteDir, OldLayoutMigrates) {
    // An old layout names its files after the site; loading renames Demo.cvp to project.cvp,
    // Demo.tpl to template.tpl and Demo.prl to profile.prl, and removes the stale project.cvp.pub.
    SiteFixture fixture("Demo");
    fixture.Add("file page.html title=Old");
    fixture.WriteTo(sites_.Path());
    std::filesystem::rename(ProjectPath(), Dir() + "/Demo.cvp");
    std::filesystem::remove(SecretPath());
    WriteWholeFile(Dir() + "/Demo.tpl", "template");
    WriteWholeFile(Dir() + "/Demo.prl", "profile");
    WriteWholeFile(ProjectPath() + ".pub", "stale");

    LogCapture log;
    auto site = Loaded();
    // Without a project.cvp the loader tries Demo.cvp, and no secrets file is read because the old
    // layout had none.
    EXPECT_THAT(log.Lines(), ElementsAre("Test: " + ProjectPath() + ", exists: 0",
                                         "Test: " + Dir() + "/Demo.cvp, exists: 1", "Try to read project file"));
    EXPECT_EQ(site->FindFileByPath("page.html")->GetSettings().title, "Old");
    EXPECT_THAT(DiskTree(Dir()), ElementsAre("cache/", "content/", "content/page.html", "preview/", "profile.prl",
                                             "project.cvp", "template.tpl"));
    EXPECT_EQ(ReadWholeFile(Dir() + "/template.tpl"), "template");
    EXPECT_EQ(ReadWholeFile(Dir() + "/profile.prl"), "profile");
}

// Migration works without the template and profile files and creates no template.tpl.
TEST_F(SiteDir, OldLayoutWithoutTemplateOrProfile) {
    SiteFixture fixture("Demo");
    fixture.WriteTo(sites_.Path());
    std::filesystem::rename(ProjectPath(), Dir() + "/Demo.cvp");
    Loaded();
    EXPECT_TRUE(std::filesystem::exists(ProjectPath()));
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/template.tpl"));
}

// With a project.cvp present, old-style files are neither read nor renamed.
TEST_F(SiteDir, CurrentLayoutLeavesOldFilesAlone) {
    SiteFixture fixture("Demo");
    fixture.WriteTo(sites_.Path());
    WriteWholeFile(Dir() + "/Demo.cvp", "not read");
    WriteWholeFile(Dir() + "/Demo.tpl", "old template");
    Loaded();
    EXPECT_EQ(ReadWholeFile(Dir() + "/Demo.cvp"), "not read");
    EXPECT_EQ(ReadWholeFile(Dir() + "/Demo.tpl"), "old template");
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/template.tpl"));
}

// Both the current and the old project name are tried before NoProjectFile is returned.
TEST_F(SiteDir, LoadFailures) {
    SiteFixture fixture("Demo");
    fixture.WriteTo(sites_.Path());
    Site missing(&manager_);
    {
        LogCapture log;
        EXPECT_EQ(missing.Load("Nowhere"), LoadResult::NoProjectFile);
        EXPECT_THAT(log.Lines(), ElementsAre("Test: " + ProjectPath("Nowhere") + ", exists: 0",
                                             "Test: " + Dir("Nowhere") + "/Nowhere.cvp, exists: 0"));
    }
    std::filesystem::remove(ProjectPath());
    Site empty(&manager_);
    EXPECT_EQ(empty.Load("Demo"), LoadResult::NoProjectFile);

    fixture.WriteTo(sites_.Path());
    // A secrets file that exists but does not parse makes the whole load fail; a missing one is
    // fine and gives an empty password.
    WriteWholeFile(SecretPath(), "no colon here\n");
    {
        LogCapture log;
        Site site(&manager_);
        EXPECT_EQ(site.Load("Demo"), LoadResult::Unreadable);
        EXPECT_EQ(log.Lines().back(), "Failed to read secret file");
    }
    std::filesystem::remove(SecretPath());
    EXPECT_EQ(Loaded()->GetSettings().ftppassword, "");

    // A project file that does not parse makes the load fail.
    WriteWholeFile(ProjectPath(), "###CORVANEPROJECT\nbroken\n");
    {
        LogCapture log;
        Site site(&manager_);
        EXPECT_EQ(site.Load("Demo"), LoadResult::Unreadable);
        EXPECT_EQ(log.Lines().back(), "Failed to read project file");
    }
}

// ---- saving ----

TEST_F(SiteDir, SaveLeavesOnlyTheTwoFiles) {
    // A save removes project.upf and project.usf left by an interrupted save, and leaves only the
    // two real files besides the folders.
    SiteFixture fixture("Demo");
    fixture.WriteTo(sites_.Path());
    auto site = Loaded();
    // Left by a save that was cut off.
    WriteWholeFile(Dir() + "/project.upf", "###CORVANEPROJECT\ndescr");
    WriteWholeFile(Dir() + "/project.usf", "###SECRET\n");
    ASSERT_TRUE(site->Save());
    EXPECT_THAT(DiskTree(Dir()), ElementsAre("cache/", "content/", "preview/", "project.cvp", "project.secret"));
    EXPECT_EQ(ReadWholeFile(ProjectPath()), fixture.ProjectText());
}

TEST_F(SiteDir, SaveReportsFailureAndKeepsTheOldFiles) {
    // The project file is replaced by a folder that is not empty, so the save cannot put a new
    // project file in its place.
    SiteFixture fixture("Demo");
    fixture.Add("file a.html title=Before");
    fixture.WriteTo(sites_.Path());
    auto site = Loaded();
    SetSetting(*site, &SiteSettings::ftppasswordstore, true);
    SetSetting(*site, &SiteSettings::ftppassword, "new");
    SetSetting(*site, &SiteSettings::description, "After");

    // The project file cannot be replaced: the secrets file is still written, nothing is left half-done.
    const std::string before = ReadWholeFile(ProjectPath());
    std::filesystem::rename(ProjectPath(), Dir() + "/kept.cvp");
    std::filesystem::create_directories(ProjectPath() + "/blocker");
    EXPECT_FALSE(site->Save());
    // The original content, moved to kept.cvp, is untouched, the secrets file was still written,
    // and no temporary file remains.
    EXPECT_EQ(ReadWholeFile(Dir() + "/kept.cvp"), before);
    EXPECT_THAT(ReadWholeFile(SecretPath()), HasSubstr("corvane_ftppassword:string=new\n"));
    EXPECT_THAT(DiskTree(Dir()), ElementsAre("cache/", "content/", "content/a.html", "kept.cvp", "preview/",
                                             "project.cvp/", "project.cvp/blocker/", "project.secret"));

    // Neither can be written when the site folder is gone.
    std::filesystem::rename(Dir(), Dir() + "-moved");
    EXPECT_FALSE(site->Save());
}

TEST_F(SiteDir, SaveThatRunsOutOfRoomKeepsTheProjectFileWhole) {
    // The child's file size limit of 300 bytes leaves room for the secrets file but not the
    // project file, which the ASSERT_GT on 1000 bytes makes sure.
    SiteFixture fixture("Demo");
    fixture.Add(RichSite);
    fixture.WriteTo(sites_.Path());
    const std::string before = ReadWholeFile(ProjectPath());
    const auto treeBefore = DiskTree(Dir());
    ASSERT_GT(before.size(), 1000u);

    // A process whose files cannot grow beyond 300 bytes: the project file cannot be written
    // completely, the small secrets file can.
    int saved = Testing::RunInChild([this] {
        Site site(&manager_);
        if (site.Load("Demo") != LoadResult::Ok)
            return 2;
        SetSetting(site, &SiteSettings::description, "changed");
        SetSetting(site, &SiteSettings::ftppassword, "new");
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 300;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        return site.Save() ? 1 : 0;
    });
    EXPECT_EQ(saved, 0);
    // The project file stays whole and the secrets file holds the new password, the order of
    // results that SaveReportsFailureAndKeepsTheOldFiles also shows.
    EXPECT_EQ(ReadWholeFile(ProjectPath()), before);
    EXPECT_THAT(ReadWholeFile(SecretPath()), HasSubstr("corvane_ftppassword:string=new\n"));
    // No temporary file is left behind.
    EXPECT_EQ(DiskTree(Dir()), treeBefore);
}

TEST_F(SiteDir, FindFileByDiskPath) {
    // A disk path below the content folder maps to the file with the same relative path.
    SiteFixture fixture("Demo");
    fixture.Add("file a/b.html");
    fixture.WriteTo(sites_.Path());
    auto site = Loaded();
    const std::string content = Dir() + "/content";
    EXPECT_EQ(site->FindFileByDiskPath(content + "/a/b.html"), site->FindFileByPath("a/b.html"));
    EXPECT_NE(site->FindFileByDiskPath(content + "/a/b.html"), nullptr);
    // The content folder itself, a folder, a different letter case, a path outside the site, and
    // "contentXa", which shares only a prefix of the text, all give no file.
    for (const std::string& path : {content, content + "/", Dir() + "/CONTENT/a/b.html", std::string("/etc/a/b.html"),
                                    content + "/a/B.html", content + "/a", content + "Xa/b.html"})
        EXPECT_EQ(site->FindFileByDiskPath(path), nullptr) << path;
}

} // namespace
} // namespace Corvane
