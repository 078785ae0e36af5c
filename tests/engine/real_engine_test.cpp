// The engine host against the real engine program of the install root.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "engine/scheduler.h"
#include "engine/solovane.h"
#include "engine_test_util.h"
#include "kestrix/path.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "support/language.h"

using namespace Corvane;
using Corvane::Testing::Generous;

namespace {

// Computed once when the test binary starts, from the install root the build passes in; every test
// of the fixture uses it.
const std::string Engine = Solovane::EnginePath(CORVANE_ROOT);

class RealEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing or non-executable engine skips the test instead of failing it, so the suite
        // still runs where the engine has not been built.
        if (::access(Engine.c_str(), X_OK) != 0)
            GTEST_SKIP() << "no engine program at " << Engine;
    }

    // Loads the fixture as the program would and renders each publishable file on a worker thread.
    void Load(const Testing::SiteFixture& fixture, const std::string& templateText) {
        // The fixture, the template and the manager's sites folder all point into the same
        // temporary folder, which must be set before the site can be loaded by name.
        folder_ = fixture.WriteTo(sites_.Path());
        Testing::WriteWholeFile(Kestrix::MergePath(folder_, "template.tpl"), templateText);
        manager_.SetSitesFolder(sites_.Path());
        ASSERT_EQ(site_.Load(fixture.Name()), LoadResult::Ok);
        auto resync = Scheduler::MakeResyncItem(site_);
        // The project data is written to the ".pub" file beside the project file directly, and the
        // settings go to the host, so rendering can start without a scheduler.
        Testing::WriteWholeFile(resync->projectFilePath + ".pub", resync->projectData.ToString());
        host_.SetProjectSettings(resync->settings);
    }

    struct Result {
        Solovane::Result result = Solovane::Result::Stopped;
        std::vector<Solovane::VanescriptError> records;
    };
    Result Render(const File& file) {
        Result r;
        // Each render installs a fresh collector, so the records of one file never land in the
        // result of another.
        host_.SetOnError([&r](const Solovane::VanescriptError& e) { r.records.push_back(e); });
        auto item = Scheduler::MakeFileItem(file, TodoPriority::WholeSite);
        // Rendering runs on its own thread so the wait can be bounded; if it overruns, Stop is
        // sent and get still waits for that thread to finish.
        auto future = std::async(std::launch::async, [&] {
            host_.PublishFile(item->settings);
            return host_.WaitForResult();
        });
        if (future.wait_for(Generous) != std::future_status::ready) {
            ADD_FAILURE() << "render of " << file.GetName() << " did not end";
            host_.Stop();
        }
        r.result = future.get();
        return r;
    }

    Testing::TempDir sites_;
    SiteManager manager_;
    Site site_{&manager_};
    std::string folder_;
    Solovane host_{CORVANE_ROOT};
};

} // namespace

TEST_F(RealEngineTest, RendersASiteAtThePredictedPreviewPaths) {
    Testing::SiteFixture fixture("Demo");
    fixture.Add(R"(
        file index.html content="<html><head><title>Home</title></head><body><p>Welcome</p></body></html>"
        file style.css content="body { color: black; }"
        file logo.png content="not really a picture"
        file "café.html" content="<title>Café</title><p>Crème</p>"
        folder news
        file news/item.html content="<title>Item</title><p>News item</p>"
        folder news/archive
        file news/archive/old.html content="<title>Old</title><p>Old news</p>"
        folder "über"
        file "über/seite.html" content="<title>Seite</title><p>Text</p>"
    )");
    Load(fixture, "<html><head><title><?cv= title ?></title></head>\n<body><?cv= content ?></body></html>\n");

    const std::string preview = Kestrix::MergePath(folder_, "preview");
    std::set<std::string> predicted;
    for (const File* file : site_.GetRoot()->GetFilesRecursive()) {
        if (!file->IsPublishable())
            continue;
        const Result r = Render(*file);
        EXPECT_EQ(r.result, Solovane::Result::Done) << file->GetName();
        for (const auto& e : r.records)
            ADD_FAILURE() << file->GetName() << ": " << e.message;
        // The preview names every name once more through the Latin-1 conversion.
        std::string path = file->IsIndexFile() ? file->GetParent()->GetPath(preview, true) + "/index.html"
                                               : file->GetPath(preview, true);
        // Index files are predicted as index.html in their parent's preview folder, others at
        // their own preview path; the preview folder and its slash are then cut off to make the
        // path relative.
        predicted.insert(path.substr(preview.size() + 1));
        // Every ancestor folder is added with a trailing slash, e.g. "news/archive/old.html" adds
        // "news/archive/" and then "news/".
        std::string folders = Kestrix::GetDirectoryFromPath(path.substr(preview.size() + 1));
        for (; !folders.empty(); folders = Kestrix::GetDirectoryFromPath(folders))
            predicted.insert(folders + "/");
    }
    // Seven publishable files plus the folders news/, news/archive/ and über/ give ten entries.
    EXPECT_EQ(predicted.size(), 10u);
    const std::vector<std::string> tree = Testing::DiskTree(preview);
    EXPECT_EQ(std::set<std::string>(tree.begin(), tree.end()), predicted);
    // The expected name is the UTF-8 source name converted once more, so the double conversion
    // must show up on disk.
    EXPECT_TRUE(predicted.count(ConvertLatin1ToUtf8("café.html")));
    // Non-page files are copied byte for byte.
    EXPECT_EQ(Testing::ReadWholeFile(Kestrix::MergePath(preview, "logo.png")), "not really a picture");
    EXPECT_NE(Testing::ReadWholeFile(Kestrix::MergePath(preview, "news/item.html")).find("News item"),
              std::string::npos);
}

TEST_F(RealEngineTest, FaultyTemplateGivesItsLocation) {
    Testing::SiteFixture fixture("Broken");
    fixture.Add(R"(file page.html content="<title>Page</title><p>Body</p>")");
    Load(fixture, "<html>\n<body>\n    <?cv= nosuchfunction() ?>\n</body></html>\n");
    const File* page = site_.GetRoot()->FindFileByName("page.html");
    ASSERT_NE(page, nullptr);
    const Result r = Render(*page);
    EXPECT_EQ(r.result, Solovane::Result::DoneWithErrors);
    ASSERT_EQ(r.records.size(), 1u);
    const Solovane::VanescriptError& e = r.records[0];
    EXPECT_EQ(e.kind, Solovane::VanescriptError::Kind::Error);
    EXPECT_EQ(e.file, "currentsitebase::template.tpl");
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.column, 5);
    EXPECT_EQ(e.publishType, Solovane::PublishType::PublishPage);
    EXPECT_FALSE(e.message.empty());
    // A path in the "currentsitebase::" form is described unchanged.
    EXPECT_EQ(Solovane::DescribeScriptPath(e.file, CORVANE_ROOT, folder_), e.file);
}
