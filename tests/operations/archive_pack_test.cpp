/*
 * Builds site source folders with the fixture, packs them into category (.cvc) and design (.cvd)
 * archives with PackSiteFolder, and imports the results through SiteImporter and DesignImporter. A
 * successful import is one that closes with the single report 11 and empty text, which every test
 * here requires. One test spoils a source folder in five ways and expects PackSiteFolder to refuse
 * each, naming the problem and writing nothing. The last test imports every category archive
 * installed under CORVANE_ROOT and applies every installed design to each resulting site.
 */
#include "archive_test_util.h"
#include "operations/archivepack.h"
#include "operations/siteimporter.h"
#include "site/transaction.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// A source folder laid out as the packer expects, written by the fixture builder.
std::string WriteSource(const std::string& parent, const std::string& name, const std::string& description) {
    // The fixture writes a whole site folder named name under parent, and dir is where it went.
    SiteFixture fixture(name);
    fixture.Add(description);
    std::string dir = fixture.WriteTo(parent);
    // The fixture makes what a live site has; a source folder holds none of it.
    Kestrix::RemoveFile(dir + "/project.secret");
    // Removing the preview and cache folders and the project.secret file leaves only what the
    // packer lists from project.cvp.
    Kestrix::RemoveDirRecursive(dir + "/preview");
    Kestrix::RemoveDirRecursive(dir + "/cache");
    // The packer needs these files: the "no template" case below fails with "cannot pack
    // template.tpl".
    WriteSiteFiles(dir);
    return dir;
}

// A category with description "Blank", which the first test reads back from the imported site's
// settings.
const char* const Category = R"(
    site description="Blank"
    folder about title="About"
    file about/index.html title="About us" content=about
    file index.html title=Home content=home
)";

// A design that only adds the corvane_design folder, whose style.css title the first test checks
// after import.
const char* const Design = R"(
    folder corvane_design title=Design
    file corvane_design/style.css title=Style content=css
)";

} // namespace

TEST(Pack, ACategoryAndADesignFromSourceFoldersImport) {
    TempDir data, root, sites;
    WriteSource(data / "categories", "Blank site", Category);
    WriteSource(data / "designs", "Plain", Design);
    const std::string cvc = root / "Blank site.cvc";
    const std::string cvd = root / "Plain.cvd";
    PackResult packed = PackSiteFolder(data / "categories/Blank site", cvc, false);
    ASSERT_TRUE(packed.ok) << packed.message;
    // The design path ends in a slash and still packs, and true is passed here where the category
    // pack passed false.
    packed = PackSiteFolder(data / "designs/Plain/", cvd, true);
    ASSERT_TRUE(packed.ok) << packed.message;
    // Folders appear with a trailing "/", and nothing packing-related was added, so the source is
    // left untouched.
    EXPECT_EQ(DiskTree(data / "designs/Plain"),
              (std::vector<std::string>{"content/", "content/corvane_design/", "content/corvane_design/style.css",
                                        "designsettings.xml", "profile.prl", "project.cvp", "template.tpl"}))
        << "packing leaves the source folder as it was";

    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    // The category archive becomes a site named "New" in the sites folder, which Load then opens
    // by that name.
    SiteImporter importer("New", cvc);
    Recorder r;
    r.Attach(importer);
    importer.Import(manager);
    ASSERT_EQ(r.Report(), std::make_pair(11, std::string()));
    SitePtr site = ShareNewSite(new Site(&manager));
    ASSERT_EQ(site->Load("New"), LoadResult::Ok);
    EXPECT_EQ(site->GetSettings().description, "Blank");

    // The design is imported through a transaction on the loaded site, and its file must then be
    // found by path.
    SiteTransaction transaction(&manager, site);
    DesignImporter design(manager, &transaction, cvd);
    Recorder d;
    d.Attach(design);
    design.Import();
    ASSERT_EQ(d.Report(), std::make_pair(11, std::string()));
    ASSERT_NE(site->FindFileByPath("corvane_design/style.css"), nullptr);
    EXPECT_EQ(site->FindFileByPath("corvane_design/style.css")->GetSettings().title, "Style");
}

TEST(Pack, ASourceFolderThatDoesNotMatchItsProjectFileIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        const char* inMessage;
    };
    // Each case spoils a fresh source folder in one way and gives a substring that the refusal
    // message must contain.
    const Case cases[] = {
        {"no project file", [](const std::string& d) { Kestrix::RemoveFile(d + "/project.cvp"); }, "no project.cvp"},
        {"a file not listed", [](const std::string& d) { WriteWholeFile(d + "/content/stray.txt", "x"); },
         "content/stray.txt is not listed"},
        {"a folder not listed", [](const std::string& d) { Kestrix::CreateDirRecursive(d + "/content/stray"); },
         "content/stray/ is not listed"},
        {"a listed file missing", [](const std::string& d) { Kestrix::RemoveFile(d + "/content/index.html"); },
         "cannot pack content/index.html"},
        {"no template", [](const std::string& d) { Kestrix::RemoveFile(d + "/template.tpl"); },
         "cannot pack template.tpl"},
    };
    for (const auto& c : cases) {
        // New temporary folders per case, so one spoil never leaks into the next.
        TempDir data, root;
        const std::string dir = WriteSource(data.Path(), "Blank site", Category);
        c.spoil(dir);
        const PackResult packed = PackSiteFolder(dir, root / "out.cvc", false);
        EXPECT_FALSE(packed.ok) << c.what;
        EXPECT_NE(packed.message.find(c.inMessage), std::string::npos) << c.what << ": " << packed.message;
        // A refused pack must leave no partial archive in the output root.
        EXPECT_TRUE(DiskTree(root.Path()).empty()) << c.what;
    }
}

// The archives the build made from data/ into the install root.
TEST(Pack, TheInstalledDesignsAndCategoriesImport) {
    // Collects the installed archives by mask from the categories and designs folders under
    // CORVANE_ROOT.
    std::vector<std::string> categories, designs;
    for (auto [folder, mask, list] :
         {std::tuple{"categories", "*.cvc", &categories}, std::tuple{"designs", "*.cvd", &designs}}) {
        Kestrix::Directory listing(std::string(CORVANE_ROOT) + "/" + folder, mask);
        while (listing.Next())
            list->push_back(listing.FullPath());
    }
    TempDir sites;
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    int n = 0;
    for (const std::string& category : categories) {
        // Each category gets its own site name (site1, site2, ...), so imports never collide in
        // the sites folder.
        const std::string name = "site" + std::to_string(++n);
        SiteImporter importer(name, category);
        Recorder r;
        r.Attach(importer);
        importer.Import(manager);
        ASSERT_EQ(r.Report(), std::make_pair(11, std::string())) << category;
        for (const std::string& design : designs) {
            // The site is reloaded from disk for each design, so each one lands on the state the
            // previous commit saved.
            SitePtr site = ShareNewSite(new Site(&manager));
            ASSERT_EQ(site->Load(name), LoadResult::Ok) << category;
            SiteTransaction transaction(&manager, site);
            DesignImporter importer(manager, &transaction, design);
            Recorder d;
            d.Attach(importer);
            importer.Import();
            EXPECT_EQ(d.Report(), std::make_pair(11, std::string())) << design << " on " << category;
            // The next design replaces this one on a site that holds it, as a design change does.
            EXPECT_FALSE(transaction.Commit().saveFailed);
        }
    }
}
