// A site with a page of every kind opened as the main window opens it: the analyser renders it
// through the real engine without a message, and on the next open keeps every output and renders
// nothing again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

#include "engine/janitor.h"
#include "engine/siteanalyzer.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "tests/common/site_fixture/site_fixture.h"

namespace Corvane {
namespace {

// Pumps the Qt event loop until done() holds, so queued signals, timers and callbacks get
// delivered; returns false once the limit, 120 seconds by default, has passed with done() still
// false.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // A fresh loop each round, quit by a 2 ms single-shot timer, so control returns often
        // enough to check done() and the deadline.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Builds an uncompressed 24-bit BMP file in memory, with a 54-byte header and rows padded to a
// multiple of 4 bytes. For a width of 51, a row is 153 bytes rounded up to 156, and 30 rows make
// 54 + 4680 = 4734 bytes.
std::string Bitmap(int width, int height, unsigned char shade) {
    const int row = (width * 3 + 3) & ~3;
    const int size = 54 + row * height;
    std::string b(std::size_t(size), '\0');
    // Writes the low `bytes` bytes of value at offset at, least significant first, as BMP header
    // fields are little-endian.
    auto put = [&b](int at, int value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[std::size_t(at + i)] = char((value >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    // Pixel bytes vary with their offset, so no picture is one flat colour, and shade differs from
    // picture to picture.
    for (int i = 54; i < size; ++i)
        b[std::size_t(i)] = char(shade + i % 5);
    return b;
}

class AllKindsHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // manager_ gets the temporary sites folder before the Janitor is built over it, so
        // SiteOpen later finds "Kinds" there.
        manager_.SetSitesFolder(sites_.Path());
        janitor_ = std::make_unique<Janitor>(CORVANE_ROOT, manager_);
    }

    std::string WriteSite() {
        Testing::SiteFixture fixture("Kinds");
        fixture.Settings().basepath = sites_.Path() + "/Kinds";
        const std::string doc =
            Testing::ReadWholeFile(std::string(CORVANE_SOURCE_DIR) + "/tests/vanescript/data/sample.doc");
        // One page or folder of each kind in the fixture's line format. corvane_design holds the
        // library and stylesheet the template refers to, and docs receives the sample document
        // below.
        fixture.Add(R"(
            file index.html title="Home" content="<title>Home</title><body><p>Welcome</p></body>"
            file blocks.html type=7 subtype=1 sitemaptype=1 title="Blocks"
            file columns.html type=7 subtype=1 sitemaptype=2 title="Columns"
            file tree.html type=7 subtype=1 sitemaptype=3 title="Tree"
            file page.cvscr type=7 title="Scripted" content="<p><?cv= site.name ?></p>"
            file alone.tpl content="<html><body><?cv= page.content ?></body></html>"
            folder photos type=3 photorows=2 photocols=2 photothumbwidth=40 photolargewidth=100
            file photos/index.html type=7 subtype=4 title="Album"
            folder overview
            file overview/index.html type=7 subtype=5 title="Overview"
            file overview/a.html title="A" content="<body><p>A</p></body>"
            folder corvane_design
            file corvane_design/index.cvlib content="<?cv for _, i in ipairs(page.folder.children) do ?><a href=\"<?cv= i.url ?>\"><?cv= i.title ?></a><?cv end ?>"
            file corvane_design/style.css content="body {}"
            folder docs
        )");
        fixture.AddFile("docs/newsletter.doc", doc);
        // Five photos, 51 to 55 pixels wide. With photorows and photocols of 2, the test later
        // expects a page2.html and a photo5.html in the album output.
        for (int i = 1; i <= 5; ++i)
            fixture.AddFile("photos/p" + std::to_string(i) + ".bmp", Bitmap(50 + i, 30, (unsigned char)(i * 30)));
        const std::string folder = fixture.WriteTo(sites_.Path());
        // template.tpl and profile.prl are written into the folder after WriteTo. The template
        // pulls in the stylesheet by url() and adds a menu.
        Testing::WriteWholeFile(folder + "/template.tpl",
                                "<html><head><title><?cv= escape(page.title) ?></title>"
                                "<link rel=\"stylesheet\" href=\"<?cv= url('corvane_design/style.css') ?>\"></head>"
                                "<body><?cv= menu(2) ?><?cv= page.content ?></body></html>\n");
        Testing::WriteWholeFile(folder + "/profile.prl", "###CV2PROFILE\n###CV2PROFILESTYLE\nWORDID:int=-1\n"
                                                         "NAME:string=Chapter\nSPLIT:bool=1\n");
        return folder;
    }

    // Opens the site and runs the analysis as the main window does; how many files it rendered.
    int OpenAndAnalyse(std::vector<Solovane::VanescriptError>& errors) {
        // A failed open returns -1, so the count check in the test fails as well.
        const Janitor::OpenResult result = janitor_->SiteOpen("Kinds");
        EXPECT_EQ(result.code, Janitor::OpenCode::Opened);
        if (result.code != Janitor::OpenCode::Opened)
            return -1;
        SiteTransactionPtr transaction = janitor_->BeginTransaction();
        bool closed = false;
        int code = 0;
        int rendered = 0;
        {
            SiteAnalyzer analyzer(transaction.get(), CORVANE_ROOT, result.basePathCorrected);
            // Each progress report in the Publishing phase counts as one rendered file; the
            // callback returns true every time.
            analyzer.SetOnProgressUpdate([&](int phase, const std::string&, int) {
                if (phase == SiteAnalyzer::Publishing)
                    ++rendered;
                return true;
            });
            analyzer.SetOnClose([&](int c, const std::string&) {
                code = c;
                closed = true;
            });
            analyzer.Start();
            // Pumping until OnClose has run lets the analyser's work and callbacks finish before
            // its errors are read.
            EXPECT_TRUE(PumpUntil([&] { return closed; }));
            errors = analyzer.errors;
        }
        EXPECT_EQ(code, SiteAnalyzer::Finished);
        janitor_->SiteChanged(transaction->Commit());
        return rendered;
    }

    Testing::TempDir sites_;
    SiteManager manager_;
    std::unique_ptr<Janitor> janitor_;
};

TEST_F(AllKindsHostTest, AnalyserRendersEveryKindAndKeepsItOnTheNextOpen) {
    const std::string folder = WriteSite();
    std::vector<Solovane::VanescriptError> errors;
    // A fresh site needs more than 15 publishing reports. Every script error the analyser
    // collected becomes a test failure.
    EXPECT_GT(OpenAndAnalyse(errors), 15);
    for (const auto& e : errors)
        ADD_FAILURE() << e.file << ": " << e.message;
    for (const File* file : janitor_->GetSite()->GetRoot()->GetFilesRecursive()) {
        if (file->IsPublishable()) {
            EXPECT_EQ(file->GetPublishStatus(), PublishStatus::UpToDate) << file->GetName();
        }
    }
    // The site is closed before the preview folder is read and before the second open.
    ASSERT_TRUE(janitor_->CloseSite());

    const std::string preview = folder + "/preview";
    const std::vector<std::string> rendered = Testing::DiskTree(preview);
    // The expected outputs include a folder named ^index.html holding the album's pages,
    // thumbnails and large images, and a folder per page of the converted document.
    for (const char* out :
         {"index.html", "blocks.html", "columns.html", "tree.html", "page.cvscr", "alone.tpl", "photos/index.html",
          "photos/^index.html/page2.html", "photos/^index.html/photo5.html", "photos/^index.html/thumb/5.jpg",
          "photos/^index.html/large/5.jpg", "overview/index.html", "overview/a.html", "corvane_design/style.css",
          "docs/newsletter.doc/index.html", "docs/newsletter.doc/page3.html", "docs/newsletter.doc/picture1.png"}) {
        EXPECT_NE(std::find(rendered.begin(), rendered.end(), out), rendered.end()) << out;
    }

    // The second open over the same files must render nothing; errors is overwritten by the new
    // run.
    EXPECT_EQ(OpenAndAnalyse(errors), 0) << "everything was kept up to date";
    EXPECT_TRUE(errors.empty());
    // An unchanged preview tree shows that the second pass neither added nor removed any output.
    EXPECT_EQ(Testing::DiskTree(preview), rendered);
    ASSERT_TRUE(janitor_->CloseSite());
}

} // namespace
} // namespace Corvane
