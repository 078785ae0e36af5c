/*
 * Tests SiteExporter and DesignExporter, which write a loaded Site to an archive file: a 40-byte
 * ArchiveHeader followed by gzip-compressed tar content. The Export fixture points a SiteManager
 * at a temporary sites folder. Make writes a SiteFixture site named Demo with its site files and
 * loads it, and Run attaches a Recorder to an exporter, optionally sets a size limit and runs it
 * on that site. The recorder's report and percentages, the decoded header and the tar listing are
 * then compared with what each case expects.
 */
#include "archive_test_util.h"
#include "operations/siteexporter.h"

#include <algorithm>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class Export : public ::testing::Test {
public:
    // Make writes into sites.Path() and loads by name through the manager, so both must use the
    // same folder.
    Export() { manager.SetSitesFolder(sites.Path()); }

    // Writes the fixture as site "Demo" with its design files and loads it.
    const Site& Make(const std::string& description, bool withDesignSettings = true) {
        // Each call replaces site, so the looping tests remove siteDir before making the next
        // Demo.
        SiteFixture fixture("Demo");
        fixture.Add(description);
        siteDir = fixture.WriteTo(sites.Path());
        WriteSiteFiles(siteDir, withDesignSettings);
        site = std::make_unique<Site>(&manager);
        EXPECT_EQ(site->Load("Demo"), LoadResult::Ok);
        return *site;
    }

    // The recorder is attached before the size limit is set and Run is called, so it sees every
    // progress and report call. Returning it by value keeps the results after the exporter is
    // gone.
    template <class Exporter> Recorder Run(const std::string& path, std::uint64_t sizeLimit = 0) {
        Exporter exporter(path);
        Recorder recorder;
        recorder.Attach(exporter);
        if (sizeLimit)
            exporter.SetSizeLimit(sizeLimit);
        exporter.Run(site.get());
        return recorder;
    }

    // Cuts off the header, leaving only the compressed tar content for ListTar.
    std::string Content(const std::string& path) { return ReadWholeFile(path).substr(ArchiveHeader::Size); }

    TempDir sites;
    TempDir out;
    SiteManager manager;
    std::string siteDir;
    std::unique_ptr<Site> site;
};

} // namespace

// The header holds totalSize = content length + 40, here 0x01020304 + 0x28 = 0x0102032c, and
// IsValidFor accepts a file of exactly that size.
TEST(ArchiveHeader, EncodesEveryByteOfTheHeader) {
    const auto bytes = ArchiveHeader::ForContent(0x01020304).Encode();
    const unsigned char expected[40] = {'C',  'O',  'R', 'V', 'A', 'N', 0x20, 0x05, 1,    0,    0,    0,   0x2c, 0x03,
                                        0x02, 0x01, 0,   0,   0,   0,   0,    0,    0,    0,    0,    0,   0,    0,
                                        0,    0,    0,   0,   40,  0,   0,    0,    0x04, 0x03, 0x02, 0x01};
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
    const ArchiveHeader back = ArchiveHeader::Decode(bytes.data());
    EXPECT_EQ(back.totalSize, 0x0102032cu);
    EXPECT_EQ(back.contentLength, 0x01020304u);
    EXPECT_TRUE(back.IsValidFor(0x0102032c));
}

// Empty names, absolute paths, backslashes, drive letters and any path component that is exactly
// '..' are refused. Dots inside a component, as in a..b, ..hidden or x.., are accepted, and so are
// non-ASCII names.
TEST(ArchiveHeader, EntryNamesThatLeaveTheTargetAreRefused) {
    const char* refused[] = {"", "/etc/passwd", "\\x", "C:x", "c:\\x", "..", "../x", "a/../b", "a/..", "a\\..\\b"};
    for (const char* name : refused)
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
    const char* accepted[] = {"project.cvp", "content/a..b", "content/..hidden",
                              "content/x..", "content/.x",   "content/ä ö/ü.html"};
    for (const char* name : accepted)
        EXPECT_TRUE(IsSafeEntryName(name)) << name;
}

TEST_F(Export, FinishedArchiveHasItsHeaderAndTheEntriesInOrder) {
    Make(R"(
        folder a/b
        folder c
        folder dev type=2
        file index.html content=root
        file a/b/deep.html content=deep
        file c/one.txt content=one
        file dev/lib.cvlib content=lib
    )");
    const std::string path = out / "site.cvf";
    Recorder r = Run<SiteExporter>(path);
    // The pair (11, empty text) is what every successful export in these tests ends with.
    EXPECT_EQ(r.Report(), std::make_pair(11, std::string()));

    const std::string bytes = ReadWholeFile(path);
    ASSERT_GT(bytes.size(), 40u);
    const ArchiveHeader h = ArchiveHeader::Decode(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(bytes.substr(0, 8), std::string("CORVAN\x20\x05"));
    EXPECT_EQ(h.version, 1u);
    EXPECT_EQ(h.totalSize, bytes.size());
    // Bytes 16 to 31 of the header must all be zero.
    EXPECT_EQ(bytes.substr(16, 16), std::string(16, '\0'));
    EXPECT_EQ(h.contentOffset, 40u);
    EXPECT_EQ(h.contentLength, bytes.size() - 40);

    // ListTar marks folders d: and files f:. The 12 entries are 4 folders, the 4 site files and
    // the 4 content files.
    const std::vector<std::string> entries = ListTar(bytes.substr(40));
    // Folders by path length (content/a and content/c are equally long), then the site files, then
    // the files in tree order.
    ASSERT_EQ(entries.size(), 12u);
    // content/a and content/c have the same length, so their order is not fixed and they are
    // compared after sorting.
    std::vector<std::string> firstTwo(entries.begin(), entries.begin() + 2);
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (std::vector<std::string>{"d:content/a", "d:content/c"}));
    const std::vector<std::string> rest(entries.begin() + 2, entries.end());
    EXPECT_EQ(rest,
              (std::vector<std::string>{"d:content/dev", "d:content/a/b", "f:project.cvp", "f:designsettings.xml",
                                        "f:template.tpl", "f:profile.prl", "f:content/index.html",
                                        "f:content/a/b/deep.html", "f:content/c/one.txt", "f:content/dev/lib.cvlib"}));
}

// A 155-character name and non-ASCII names must be readable by the system tar. tail -c +41 starts
// at byte 41, skipping the 40 header bytes, and tar lists the gzip content in verbose form.
TEST_F(Export, SystemTarListsTheContent) {
    const std::string longName = std::string(150, 'l') + ".html";
    Make(R"(
        folder "Grüße"
        file "Grüße/Köln.html" content=x
        file index.html content=root
        file )" +
         longName + R"( content=long
    )");
    const std::string path = out / "x.cvf";
    ASSERT_EQ(Run<SiteExporter>(path).Report().first, 11);
    int status = 0;
    const std::string listing =
        Shell("tail -c +41 " + Quote(path) + " | tar --quoting-style=literal -tzvf - 2>&1", status);
    ASSERT_EQ(status, 0) << listing;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        std::string line = listing.substr(start, end - start);
        // The name is what follows the time of day.
        std::size_t colon = line.find(':');
        // With a time such as 12:34 the name starts four characters after the colon, just past the
        // minutes and the space.
        if (colon != std::string::npos && line.size() > colon + 4)
            names.push_back(line.substr(colon + 4));
        start = end == std::string::npos ? listing.size() : end + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"content/Grüße/", "project.cvp", "designsettings.xml", "template.tpl",
                                               "profile.prl", "content/index.html", "content/" + longName,
                                               "content/Grüße/Köln.html"}))
        << listing;
    // -O extracts that one entry to stdout, which shows that the UTF-8 name is stored intact and
    // the data is 'x'.
    const std::string data = Shell("tail -c +41 " + Quote(path) + " | tar -xzOf - content/Grüße/Köln.html", status);
    EXPECT_EQ(data, "x");
}

TEST_F(Export, ProgressCountsFilesTenAndFoldersOne) {
    struct Case {
        const char* what;
        const char* site;
        bool designSettings;
        std::vector<int> expected;
    };
    // Each folder weighs 1 and each file 10, and the percentage is truncated after each entry.
    // Four site files weigh 40: 10/40 = 25, 20/40 = 50. Three weigh 30: 10/30 = 33, 20/30 = 66.
    // Two folders and four files weigh 42: 1/42 = 2, 2/42 = 4, 12/42 = 28, and so on to 100.
    const Case cases[] = {
        {"empty root, four site files", "", true, {25, 50, 75, 100}},
        {"empty root, three site files", "", false, {33, 66, 100}},
        {"two folders and a file", "folder a\nfolder b\nfile a/x.txt", false, {2, 4, 28, 52, 76, 100}},
    };
    for (const auto& c : cases) {
        Make(c.site, c.designSettings);
        Recorder r = Run<SiteExporter>(out / "p.cvf");
        EXPECT_EQ(r.Percentages(), c.expected) << c.what;
        EXPECT_EQ(r.Report(), std::make_pair(11, std::string())) << c.what;
        // The site folder is removed so the next Make starts from a fresh Demo.
        Kestrix::RemoveDirRecursive(siteDir);
    }
}

TEST_F(Export, DesignExporterKeepsTheDesignAndSkipsTheRestSilently) {
    Make(R"(
        folder corvane_design
        folder corvane_design/img
        folder corvane_design_old
        folder news
        file corvane_design/style.css content=css
        file corvane_design/img/logo.png content=png
        file corvane_design_old/old.css content=old
        file news/item.html content=n
        file index.html content=i
    )");
    const std::string path = out / "d.cvd";
    // Only the design folders and their files go in, corvane_design_old among them. news and the
    // root index.html are left out, and the report is still the success pair.
    Recorder r = Run<DesignExporter>(path);
    EXPECT_EQ(r.Report(), std::make_pair(11, std::string()));
    EXPECT_EQ(
        ListTar(Content(path)),
        (std::vector<std::string>{"d:content/corvane_design", "d:content/corvane_design_old",
                                  "d:content/corvane_design/img", "f:project.cvp", "f:designsettings.xml",
                                  "f:template.tpl", "f:profile.prl", "f:content/corvane_design/style.css",
                                  "f:content/corvane_design/img/logo.png", "f:content/corvane_design_old/old.css"}));
    // 4 folders and 9 files weigh 94. Skipped entries advance the counter without a call: news (the
    // shortest folder) and the last file are skipped, so the calls start at 2 and end below 100.
    EXPECT_EQ(r.Percentages(), (std::vector<int>{2, 3, 4, 14, 25, 36, 46, 68, 78, 89}));
}

TEST_F(Export, FailuresLeaveAnExistingArchiveAsItWasAndNoFileOfTheirOwn) {
    struct Case {
        const char* what;
        std::function<void(Export&)> spoil;
        int cancelAfter;
        std::uint64_t sizeLimit;
        std::pair<int, std::string> report; // text "@" stands for the archive path
    };
    // Each spoil removes one file the export needs, and the report gives code 1 with that file's
    // path relative to the site.
    const Case cases[] = {
        {"template missing",
         [](Export& e) { Kestrix::RemoveFile(e.siteDir + "/template.tpl"); },
         -1,
         0,
         {1, "template.tpl"}},
        {"profile missing",
         [](Export& e) { Kestrix::RemoveFile(e.siteDir + "/profile.prl"); },
         -1,
         0,
         {1, "profile.prl"}},
        {"content file missing",
         [](Export& e) { Kestrix::RemoveFile(e.siteDir + "/content/a/x.txt"); },
         -1,
         0,
         {1, "content/a/x.txt"}},
        {"cancelled", [](Export&) {}, 2, 0, {12, ""}},
        {"too big for the container", [](Export&) {}, -1, 200, {1, "@"}},
    };
    for (const auto& c : cases) {
        Make("folder a\nfile a/x.txt content=data");
        c.spoil(*this);
        const std::string path = out / "keep.cvf";
        WriteWholeFile(path, "an older archive");
        Recorder r;
        {
            SiteExporter exporter(path);
            r.Attach(exporter);
            // With cancelAfter at 2 the run ends with (12, empty text); a 200-byte limit is too
            // small for this archive, and that report names the archive path.
            r.cancelAfter = c.cancelAfter;
            if (c.sizeLimit)
                exporter.SetSizeLimit(c.sizeLimit);
            exporter.Run(site.get());
        }
        const std::string expectedText = c.report.second == "@" ? path : c.report.second;
        EXPECT_EQ(r.Report(), std::make_pair(c.report.first, expectedText)) << c.what;
        // Every failure leaves the older archive unchanged, byte for byte, and no other file in
        // out.
        EXPECT_EQ(ReadWholeFile(path), "an older archive") << c.what;
        EXPECT_EQ(DiskTree(out.Path()), std::vector<std::string>{"keep.cvf"}) << c.what << ": no file left behind";
        Kestrix::RemoveDirRecursive(siteDir);
    }
}

TEST_F(Export, AnArchiveThatCannotBeCreatedIsReportedWithItsPath) {
    Make("");
    // The parent folder does not exist, so creating the archive fails with code 1 and the full
    // path, and nothing appears in out.
    const std::string path = out / "missing folder/site.cvf";
    EXPECT_EQ(Run<SiteExporter>(path).Report(), std::make_pair(1, path));
    EXPECT_TRUE(DiskTree(out.Path()).empty());
}

TEST_F(Export, ANewArchiveIsReadableByEveryone) {
    Make("");
    const std::string path = out / "mode.cvf";
    ASSERT_EQ(Run<SiteExporter>(path).Report().first, 11);
    EXPECT_TRUE(Kestrix::PathStatus::Stat(path).IsFile());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The permission bits must be exactly 0644, read and write for the owner and read for everyone
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
