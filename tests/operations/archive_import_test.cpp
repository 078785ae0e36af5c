/*
 * Tests SiteImporter and DesignImporter on archives made by SiteExporter, by the system tar, and
 * by hand with RawTar, Gzip and Container. The Import fixture keeps a sites folder, a work folder
 * holding the archive path in.cvf, and a SiteManager. ExportSite writes and exports a source site;
 * ImportAs runs a SiteImporter under a new name with a Recorder attached and an optional
 * free-space probe. DesignImport adds an open site Mine, held through a SitePtr and a
 * SiteTransaction, and Apply runs a DesignImporter on it.
 */
#include "archive_test_util.h"
#include "operations/siteexporter.h"
#include "operations/siteimporter.h"
#include "site/transaction.h"

#include <chrono>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// The name is 60 + 1 + 60 + 5 = 126 characters long. The folder in RichSite uses its first 110
// characters, so the file's full path is longer than either part.
const std::string LongName = std::string(60, 'n') + " " + std::string(60, 'm') + ".html";

// Every kind of item, each with settings of its own.
const std::string RichSite = R"(
    site description="A rich site" outputfolder=/srv/out liveurl=https://example.org/ ftppassword=secret ftppasswordstore=1
    root title="Home" description="The root" ordering=3 indexdoc=2
    file index.html title="Welcome" description=Front keywords="a, b" ordering=5 content="<title>Welcome</title>"
    folder "Über uns" title="About" description="Who we are" ordering=2
    folder "Über uns/Ärger/tief" title=Deep
    file "Über uns/Ärger/tief/Grüße.txt" title=Greetings ordering=-4 content="Grüße\n"
    folder "Über uns/)" + LongName.substr(0, 110) +
                             R"(" title=Long
    file "Über uns/)" + LongName.substr(0, 110) +
                             "/" + LongName + R"(" title="Long file" content=long
    folder empty title="Nothing here"
    folder photos type=3 photorows=4 photocols=6 photothumbwidth=120 photolargewidth=1024 title=Album
    file photos/index.cvscr subtype=4 title="Photo album"
    file photos/p1.jpg title="First" content="JPEGDATA"
    folder dev type=2 title=Development
    file dev/lib.cvlib content="library"
    file news.cvscr subtype=1 sitemaptype=2 title=Sitemap
    file odd.bin type=13 content="binary"
)";

class Import : public ::testing::Test {
public:
    Import() {
        manager.SetSitesFolder(sites.Path());
        // archive is set once here. ExportSite writes to it and most tests import from it.
        archive = work / "in.cvf";
    }

    // Writes and exports the described site; returns the archive path.
    std::string ExportSite(const std::string& description, const std::string& templateText = {}) {
        const std::string name = "Source";
        SiteFixture fixture(name);
        fixture.Add(description);
        sourceDir = fixture.WriteTo(sites.Path());
        WriteSiteFiles(sourceDir);
        // A non-empty templateText replaces the template written by WriteSiteFiles, so the design
        // tests can tell whose template arrived.
        if (!templateText.empty())
            WriteWholeFile(sourceDir + "/template.tpl", templateText);
        Site site(&manager);
        EXPECT_EQ(site.Load(name), LoadResult::Ok);
        SiteExporter exporter(archive);
        Recorder r;
        r.Attach(exporter);
        exporter.Run(&site);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_EQ(r.Report().first, 11);
        return archive;
    }

    Recorder ImportAs(const std::string& siteName, const std::string& path,
                      SiteImporterBase::FreeSpaceProbe probe = {}) {
        SiteImporter importer(siteName, path);
        Recorder r;
        r.Attach(importer);
        // An empty probe is not passed on, so the importer's own free-space check stays in place.
        if (probe)
            importer.SetFreeSpaceProbe(std::move(probe));
        importer.Import(manager);
        return r;
    }

    // Lists only the content folder; the site files and project.cvp are compared separately.
    std::vector<std::string> ContentTree(const std::string& siteDir) { return DiskTree(siteDir + "/content"); }

    TempDir sites;
    TempDir work;
    SiteManager manager;
    std::string archive;
    std::string sourceDir;
};

} // namespace

TEST_F(Import, ExportThenImportGivesTheSameFilesAndTree) {
    // A second fixture with the same description gives the project text that the imported
    // project.cvp must equal.
    SiteFixture fixture("Source");
    fixture.Add(RichSite);
    ExportSite(RichSite);
    Recorder r = ImportAs("Copy", archive);
    ASSERT_EQ(r.Report(), std::make_pair(11, std::string()));

    const std::string copyDir = manager.GetSitePath("Copy");
    // First the folder and file paths must match, then each file's bytes; entries ending in '/'
    // are folders and are skipped.
    ASSERT_EQ(ContentTree(copyDir), ContentTree(sourceDir));
    for (const std::string& entry : ContentTree(sourceDir)) {
        if (entry.back() == '/')
            continue;
        EXPECT_EQ(ReadWholeFile(copyDir + "/content/" + entry), ReadWholeFile(sourceDir + "/content/" + entry))
            << entry;
    }
    for (const char* name : {"template.tpl", "profile.prl", "designsettings.xml"})
        EXPECT_EQ(ReadWholeFile(copyDir + "/" + name), ReadWholeFile(sourceDir + "/" + name)) << name;
    EXPECT_EQ(ReadWholeFile(copyDir + "/project.cvp"), fixture.ProjectText()) << "the same tree and settings";
    EXPECT_FALSE(Kestrix::PathStatus::Stat(copyDir + "/project.secret").Exists()) << "passwords never travel";

    Site copy(&manager);
    ASSERT_EQ(copy.Load("Copy"), LoadResult::Ok);
    // Folder type and file settings survive the trip through project.cvp.
    EXPECT_EQ(copy.FindFolderByPath("photos")->GetType(), FolderType::PhotoAlbum);
    EXPECT_EQ(copy.FindFileByPath("Über uns/Ärger/tief/Grüße.txt")->GetSettings().title, "Greetings");
}

TEST_F(Import, ProgressRunsThroughBothPassesOnceForEveryEntry) {
    ExportSite("folder a\nfolder a/b\nfile a/b/x.txt content=x\nfile y.txt content=y");
    Recorder r = ImportAs("Copy", archive);
    EXPECT_EQ(r.Report(), std::make_pair(11, std::string()));
    // 2 folders and 6 files, each once in either pass.
    ASSERT_EQ(r.progress.size(), 16u);
    // Entry i of the first pass and entry i+8 of the second name the same archive entry. The first
    // pass stays at or below 20 percent, and the second runs from 20 to 100.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r.progress[i].first, r.progress[i + 8].first);
        EXPECT_LE(r.progress[i].second, 20);
        EXPECT_GE(r.progress[i + 8].second, 20);
        EXPECT_LE(r.progress[i + 8].second, 100);
    }
    const std::vector<int> p = r.Percentages();
    EXPECT_TRUE(std::is_sorted(p.begin(), p.begin() + 8));
    EXPECT_TRUE(std::is_sorted(p.begin() + 8, p.end()));
    // Folders come first, so content/a opens the first pass.
    EXPECT_EQ(r.progress[0].first, "content/a");
}

TEST_F(Import, ContentMadeBySystemTarIsRead) {
    SiteFixture fixture("Source");
    fixture.Add("folder a\nfile a/x.txt content=xx\nfile \"Ärger.txt\" content=yy");
    sourceDir = fixture.WriteTo(sites.Path());
    WriteSiteFiles(sourceDir);
    // The system tar packs the four site files and the content folder, including a non-ASCII name,
    // straight from the source site.
    int status = 0;
    Shell("tar czf " + Quote(work / "c.tgz") + " -C " + Quote(sourceDir) +
              " project.cvp template.tpl profile.prl designsettings.xml content",
          status);
    ASSERT_EQ(status, 0);
    // Container wraps the gzip bytes in the 40-byte header the importer checks.
    WriteWholeFile(archive, Container(ReadWholeFile(work / "c.tgz")));
    ASSERT_EQ(ImportAs("Copy", archive).Report(), std::make_pair(11, std::string()));
    const std::string copyDir = manager.GetSitePath("Copy");
    EXPECT_EQ(ReadWholeFile(copyDir + "/content/a/x.txt"), "xx");
    EXPECT_EQ(ReadWholeFile(copyDir + "/content/Ärger.txt"), "yy");
    Site copy(&manager);
    EXPECT_EQ(copy.Load("Copy"), LoadResult::Ok);
}

TEST_F(Import, CraftedArchivesLeaveNoSiteAndNothingOutside) {
    const std::string good = Gzip(RawTar({{"project.cvp", AE_IFREG, "x"}, {"content/a.txt", AE_IFREG, "a"}}));
    auto gz = [](const std::vector<RawEntry>& entries) { return Gzip(RawTar(entries)); };
    struct Case {
        const char* what;
        std::string bytes;
        int code;
        bool pathInText; // else ""
    };
    // Faults in the header, such as length, magic, version, size off by one or offset, give code 0
    // with the archive path. Faults in the gzip or tar data, refused names, refused entry types
    // and an entry that announces 100000 bytes but holds three give code 0 with no text.
    const Case cases[] = {
        {"short", "CORVAN", 0, true},
        {"empty file", "", 0, true},
        {"wrong magic", Container(good, 1, 0, 40, "CORVAM"), 0, true},
        {"wrong version", Container(good, 2), 0, true},
        {"size one more", Container(good, 1, 1), 0, true},
        {"size one less", Container(good, 1, -1), 0, true},
        {"zero content length", Container(""), 0, true},
        {"offset inside the header", Container(good, 1, 0, 0), 0, true},
        {"offset past the end", Container(good, 1, 0, 4000), 0, true},
        {"not gzip", Container(std::string(300, 'x')), 0, false},
        {"truncated gzip", Container(good.substr(0, good.size() / 2)), 0, false},
        {"gzip of no tar", Container(Gzip(std::string(3000, 'x'))), 0, false},
        {"dot-dot name", Container(gz({{"content/a.txt", AE_IFREG, "a"}, {"../escape.txt", AE_IFREG, "e"}})), 0, false},
        {"dot-dot inside", Container(gz({{"content/../../escape.txt", AE_IFREG, "e"}})), 0, false},
        {"dot-dot folder", Container(gz({{"content/../../escaped", AE_IFDIR, ""}})), 0, false},
        {"absolute name", Container(gz({{"/tmp/escape.txt", AE_IFREG, "e"}})), 0, false},
        {"backslash name", Container(gz({{"content\\..\\..\\escape.txt", AE_IFREG, "e"}})), 0, false},
        {"drive letter", Container(gz({{"C:escape.txt", AE_IFREG, "e"}})), 0, false},
        {"link entry", Container(gz({{"content", AE_IFDIR, ""}, {"content/link", AE_IFLNK, ""}})), 0, false},
        {"device entry", Container(gz({{"content/dev", AE_IFCHR, ""}})), 0, false},
        {"fifo entry", Container(gz({{"content/fifo", AE_IFIFO, ""}})), 0, false},
        {"entry cut short", Container(gz({{"content/big", AE_IFREG, "abc", 100000}})), 0, false},
    };
    for (const auto& c : cases) {
        WriteWholeFile(archive, c.bytes);
        // The work folder must look the same afterwards, and no escape file or folder may appear
        // in /tmp or the sites folder, whatever name an entry tried.
        const auto before = DiskTree(work.Path());
        Recorder r = ImportAs("New", archive);
        EXPECT_EQ(r.Report(), std::make_pair(c.code, c.pathInText ? archive : std::string())) << c.what;
        EXPECT_FALSE(manager.SiteExists("New")) << c.what;
        EXPECT_EQ(DiskTree(work.Path()), before) << c.what;
        EXPECT_FALSE(Kestrix::PathStatus::Stat("/tmp/escape.txt").Exists()) << c.what;
        EXPECT_FALSE(Kestrix::PathStatus::Stat(sites.Path() + "/escape.txt").Exists()) << c.what;
        EXPECT_FALSE(Kestrix::PathStatus::Stat(sites.Path() + "/escaped").Exists()) << c.what;
    }
}

TEST_F(Import, ArchivesTheReaderCannotOpenAndSitesThatCannotBeMade) {
    Recorder missing = ImportAs("New", work / "nothing.cvf");
    // A missing archive is reported with code 1 and its path.
    EXPECT_EQ(missing.Report(), std::make_pair(1, work / "nothing.cvf"));
    ExportSite("file a.txt content=a");
    ASSERT_TRUE(manager.CreateSite("Taken"));
    Recorder taken = ImportAs("Taken", archive);
    // Importing under a name that is already taken fails with the existing site's path and leaves
    // that site in place.
    EXPECT_EQ(taken.Report(), std::make_pair(1, manager.GetSitePath("Taken")));
    EXPECT_TRUE(manager.SiteExists("Taken")) << "the existing site stays";
}

TEST_F(Import, BytesSixAndSevenAreNotLookedAt) {
    ExportSite("file a.txt content=a");
    std::string bytes = ReadWholeFile(archive);
    // Bytes 6 and 7 are overwritten, and the import must still succeed.
    bytes[6] = 'x';
    bytes[7] = 'y';
    WriteWholeFile(archive, bytes);
    EXPECT_EQ(ImportAs("New", archive).Report(), std::make_pair(11, std::string()));
}

TEST_F(Import, ADecompressionBombEndsQuicklyWithoutFillingTheDisk) {
    // 256 MiB of zeros, packed into a few hundred KiB without ever being held whole.
    Kestrix::MemoryRWStream packed;
    {
        Kestrix::ZlibCompressStream gzip(packed, 9);
        Kestrix::TarArchiveWriter tar(gzip);
        const std::string block(1 << 20, '\0');
        // The entry is given its full size of 256 MiB up front. It is closed before the tar
        // writer, and the tar writer before the gzip stream, innermost first, so each layer ends
        // its data before the next.
        auto entry = tar.CreateFileStream("content/zeros.bin", 256 * block.size(), 0);
        for (int i = 0; i < 256; ++i)
            entry->Write(block);
        ASSERT_TRUE(entry->Close());
        ASSERT_TRUE(tar.Close());
        ASSERT_TRUE(gzip.Close());
    }
    // The packed result must stay below 1 MiB for this case to mean anything.
    ASSERT_LT(packed.GetFileLength(), 1u << 20);
    const std::string bomb = Container(packed.ToString());
    // RawTar writes a header claiming 2^50 bytes while holding only three.
    const std::string huge = Container(Gzip(RawTar({{"content/huge.bin", AE_IFREG, "abc", std::int64_t(1) << 50}})));
    struct Case {
        const char* what;
        std::string bytes;
        std::uint64_t free;
        std::pair<int, std::string> report;
    };
    // With 1 MiB free the 256 MiB entry is refused by name, and with 2^40 bytes free the 2^50
    // announcement is refused by name. When the probe reports the largest value, the run still
    // fails as damaged, with code 0, because only three bytes follow.
    const Case cases[] = {
        {"more than the free space", bomb, 1u << 20, {1, "content/zeros.bin"}},
        {"a petabyte announced", huge, std::uint64_t(1) << 40, {1, "content/huge.bin"}},
        {"a petabyte announced, space unknown", huge, ~std::uint64_t(0), {0, ""}},
    };
    for (const auto& c : cases) {
        WriteWholeFile(archive, c.bytes);
        const auto started = std::chrono::steady_clock::now();
        // The probe ignores the path it is given and returns the case's free space.
        Recorder r = ImportAs("Bomb", archive, [&c](const std::string&) { return c.free; });
        EXPECT_EQ(r.Report(), c.report) << c.what;
        EXPECT_FALSE(manager.SiteExists("Bomb")) << c.what;
        // Each case must end within 30 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << c.what;
    }
}

TEST_F(Import, CancellingEitherPassRemovesTheHalfMadeSite) {
    ExportSite("folder a\nfile a/x.txt content=x\nfile y.txt content=y");
    // Each pass has seven entries: one folder, two content files and four site files. So 0 and 3
    // cancel in the first pass and 8 and 12 in the second, and each must end with (12, empty text)
    // and no site New.
    for (int cancelAt : {0, 3, 8, 12}) {
        SiteImporter importer("New", archive);
        Recorder r;
        r.Attach(importer);
        r.cancelAfter = cancelAt;
        importer.Import(manager);
        EXPECT_EQ(r.Report(), std::make_pair(12, std::string())) << cancelAt;
        EXPECT_FALSE(manager.SiteExists("New")) << cancelAt;
    }
}

// ---- design import ----

namespace {

// The open site's own design and its news folder and index, which the design import must treat
// differently.
const char* const OpenSite = R"(
    folder corvane_design title="Old design"
    file corvane_design/old.css content=old
    folder news title=News
    file news/item.html title=Item content=item
    file index.html title=Home content=home
)";

// The exported design has two design folders and three design files, plus a news folder and an
// index that must not be taken over.
const char* const DesignSite = R"(
    folder corvane_design title="New design" description=Styles indexdoc=0
    folder corvane_design/img title=Pictures
    file corvane_design/style.css title=Style ordering=4 content=css
    file corvane_design/img/logo.png title=Logo content=png
    file corvane_design/index.html title="Design index" content=idx
    folder news title="Not taken"
    file news/other.html content=other
    file index.html title="Not taken either" content=theirs
)";

class DesignImport : public Import {
public:
    // The open site "Mine" with its own design files, held as the program holds an open site.
    void OpenMine() {
        SiteFixture fixture("Mine");
        fixture.Add(OpenSite);
        mineDir = fixture.WriteTo(sites.Path());
        WriteSiteFiles(mineDir);
        // A template of its own lets the tests see whether the imported one replaced it.
        WriteWholeFile(mineDir + "/template.tpl", "mine");
        // The Site is shared through ShareNewSite, so the transaction, the importer and the test
        // all see the same tree.
        holder = ShareNewSite(new Site(&manager));
        ASSERT_EQ(holder->Load("Mine"), LoadResult::Ok);
        transaction = std::make_unique<SiteTransaction>(&manager, holder);
    }

    Recorder Apply(const std::string& path) {
        // The importer gets the transaction, so its changes show up in Pending and are saved only
        // by Commit.
        DesignImporter importer(manager, transaction.get(), path);
        Recorder r;
        r.Attach(importer);
        importer.Import();
        return r;
    }

    std::string mineDir;
    SitePtr holder;
    std::unique_ptr<SiteTransaction> transaction;
};

} // namespace

TEST_F(DesignImport, ReplacesOnlyTheDesignAndTheThreeFiles) {
    // The design folder's index document is the design index file.
    SiteFixture probe("Source");
    probe.Add(DesignSite);
    // Files()[2] is the third file of DesignSite, corvane_design/index.html, and its id becomes
    // the design folder's indexdoc in the exported site.
    const int designIndexId = probe.Files()[2].id;
    // The repeated folder line adds the indexdoc, and 'theirs' becomes the exported template.
    ExportSite(std::string(DesignSite) + "\nfolder corvane_design indexdoc=" + std::to_string(designIndexId), "theirs");
    OpenMine();
    Recorder r = Apply(archive);
    ASSERT_EQ(r.Report(), std::make_pair(11, std::string()));

    Site& site = *holder;
    // The old design file is gone from both the tree and the disk, and the new design arrives with
    // its settings.
    EXPECT_EQ(site.FindFileByPath("corvane_design/old.css"), nullptr);
    EXPECT_FALSE(Kestrix::PathStatus::Stat(mineDir + "/content/corvane_design/old.css").Exists());
    ASSERT_NE(site.FindFileByPath("corvane_design/img/logo.png"), nullptr);
    EXPECT_EQ(ReadWholeFile(mineDir + "/content/corvane_design/img/logo.png"), "png");
    const File* style = site.FindFileByPath("corvane_design/style.css");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->GetSettings().title, "Style");
    EXPECT_EQ(style->GetSettings().ordering, 4);
    const Folder* design = site.FindFolderByPath("corvane_design");
    EXPECT_EQ(design->GetSettings().title, "New design");
    EXPECT_EQ(site.FindFolderByPath("corvane_design/img")->GetSettings().title, "Pictures");
    const File* designIndex = site.FindFileByPath("corvane_design/index.html");
    ASSERT_NE(designIndex, nullptr);
    EXPECT_EQ(design->GetSettings().indexdoc, designIndex->GetId()) << "the index document is this site's file";

    // The template is replaced, but the site's own index, its news folder and their files stay.
    // news/other.html from the archive is not taken.
    EXPECT_EQ(ReadWholeFile(mineDir + "/template.tpl"), "theirs");
    EXPECT_EQ(site.FindFileByPath("index.html")->GetSettings().title, "Home");
    EXPECT_EQ(ReadWholeFile(mineDir + "/content/index.html"), "home");
    EXPECT_EQ(site.FindFolderByPath("news")->GetSettings().title, "News");
    EXPECT_EQ(site.FindFileByPath("news/other.html"), nullptr);
    // The changes are left pending in the transaction, not committed.
    EXPECT_TRUE(transaction->Pending().siteChanged);
}

TEST_F(DesignImport, TheThreeFilesAreReplacedNotWrittenThrough) {
    ExportSite(DesignSite);
    OpenMine();
    // A link in the site folder must not carry the write elsewhere.
    const std::string outside = work / "outside.tpl";
    WriteWholeFile(outside, "keep me");
    Kestrix::RemoveFile(mineDir + "/template.tpl");
    // template.tpl becomes a symbolic link to a file outside the site.
    ASSERT_EQ(::symlink(outside.c_str(), (mineDir + "/template.tpl").c_str()), 0);
    ASSERT_EQ(Apply(archive).Report().first, 11);
    // The link is replaced by a regular file holding the imported template, and the outside file
    // keeps its text.
    EXPECT_EQ(ReadWholeFile(outside), "keep me");
    EXPECT_EQ(ReadWholeFile(mineDir + "/template.tpl"), "<html>{{content}}</html>\n");
    EXPECT_FALSE(Kestrix::PathStatus::Stat(mineDir + "/template.tpl").isSymlink);
}

TEST_F(DesignImport, WithoutADesignFolderTheOldDesignGoesAndNoneComes) {
    ExportSite("file index.html content=x");
    OpenMine();
    EXPECT_EQ(Apply(archive).Report(), std::make_pair(11, std::string()));
    // With no design folder in the archive, the old corvane_design is removed and no new one is
    // added.
    EXPECT_EQ(holder->FindFolderByPath("corvane_design"), nullptr);
}

TEST_F(DesignImport, WithoutProjectDataTheDesignKeepsPlaceholdersAndTheRunSaysDamaged) {
    // The folders come deepest first; they are made parents first all the same.
    WriteWholeFile(archive, Container(Gzip(RawTar({{"content/corvane_design/img", AE_IFDIR, ""},
                                                   {"content/corvane_design", AE_IFDIR, ""},
                                                   {"content/corvane_design/img/a.png", AE_IFREG, "a"},
                                                   {"content/corvane_design/b.css", AE_IFREG, "b"},
                                                   {"template.tpl", AE_IFREG, "t"}}))));
    OpenMine();
    // Without project.cvp the run reports code 0 with the archive path, yet the design files and
    // the template are still placed.
    EXPECT_EQ(Apply(archive).Report(), std::make_pair(0, archive));
    for (const char* path : {"corvane_design/img/a.png", "corvane_design/b.css"}) {
        const File* placed = holder->FindFileByPath(path);
        ASSERT_NE(placed, nullptr) << path;
        // The placed files carry the FileSettings(1) defaults instead of settings from project
        // data.
        EXPECT_EQ(placed->GetSettings(), FileSettings(1)) << path;
    }
    EXPECT_EQ(ReadWholeFile(mineDir + "/content/corvane_design/img/a.png"), "a");
    EXPECT_EQ(ReadWholeFile(mineDir + "/template.tpl"), "t");
}

TEST_F(DesignImport, AFailedImportIsCommittedSoTreeProjectAndDiskAgree) {
    // The second design file's folder is missing: the import stops after the old design is gone.
    WriteWholeFile(archive, Container(Gzip(RawTar({{"project.cvp", AE_IFREG, "x"},
                                                   {"content/corvane_design", AE_IFDIR, ""},
                                                   {"content/corvane_design/a.css", AE_IFREG, "a"},
                                                   {"content/corvane_design/gone/b.css", AE_IFREG, "b"}}))));
    OpenMine();
    // The report names the entry whose folder was absent.
    EXPECT_EQ(Apply(archive).Report(), std::make_pair(1, std::string("content/corvane_design/gone/b.css")));
    // Committing the partial state must save without failure. Reloading then shows old.css removed
    // and a.css present, matching the files on disk.
    SiteTransaction::Events events = transaction->Commit();
    EXPECT_FALSE(events.saveFailed);
    Site reloaded(&manager);
    ASSERT_EQ(reloaded.Load("Mine"), LoadResult::Ok);
    EXPECT_EQ(reloaded.FindFileByPath("corvane_design/old.css"), nullptr);
    EXPECT_NE(reloaded.FindFileByPath("corvane_design/a.css"), nullptr);
    EXPECT_EQ(ContentTree(mineDir), (std::vector<std::string>{"corvane_design/", "corvane_design/a.css", "index.html",
                                                              "news/", "news/item.html"}));
}

TEST_F(DesignImport, RefusedArchivesChangeNothing) {
    OpenMine();
    WriteWholeFile(archive, Container(Gzip(RawTar({{"../template.tpl", AE_IFREG, "t"}}))));
    const std::string missing = work / "missing.cvd";
    struct Case {
        std::string path;
        std::pair<int, std::string> report;
    };
    WriteWholeFile(work / "short.cvd", "CORVAN");
    // A missing archive gives code 1 and a file too short for a header gives code 0, each with its
    // path.
    const Case cases[] = {{missing, {1, missing}}, {work / "short.cvd", {0, work / "short.cvd"}}};
    for (const auto& c : cases) {
        EXPECT_EQ(Apply(c.path).Report(), c.report) << c.path;
        // After each refusal the old design file is still there and the transaction holds nothing
        // pending.
        EXPECT_NE(holder->FindFileByPath("corvane_design/old.css"), nullptr) << c.path;
        EXPECT_TRUE(transaction->Pending().Empty()) << c.path;
    }
}
