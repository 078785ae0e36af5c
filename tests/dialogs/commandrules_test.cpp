/*
 * Checks which delete question a selection gets and how a proposed new site name is judged, on an
 * open site "Demo" beside a second site "Other". The fixture builds Demo with a plain folder, an
 * album folder, a .doc file and an .html file. The tests look up their objects by path.
 */
#include "dialogs/commandrules.h"

#include "dialog_test_util.h"

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class CommandRulesTest : public OpenSiteTest {
protected:
    // Other is written to the sites folder before Demo opens, so the name checks can see it.
    void SetUp() override {
        OpenSiteTest::SetUp();
        SiteFixture other("Other");
        other.WriteTo(sites.Path());
        SiteFixture demo("Demo");
        demo.Add(R"(
            folder plain
            folder album type=3
            file letter.doc
            file page.html
        )");
        Open(std::move(demo));
    }
};

} // namespace

// Any selection holding the root asks about the whole site with no key, whatever files come with
// it. A single item gets its own key with its name as the argument, and mixed or plural selections
// get the multiple-removal key with no argument.
TEST_F(CommandRulesTest, DeleteConfirmationTable) {
    const Folder* root = FolderAt("");
    const Folder* plain = FolderAt("plain");
    const Folder* album = FolderAt("album");
    const File* letter = FileAt("letter.doc");
    const File* page = FileAt("page.html");
    const struct {
        FileObjList files;
        FolderObjList folders;
        bool wholeSite;
        std::string key, argument;
    } cases[] = {
        {{}, {root}, true, "", ""},
        {{letter}, {root}, true, "", ""},
        {{letter}, {}, false, "Lang_BoxConfirmOneFileRemoval", "letter.doc"},
        {{letter, page}, {}, false, "Lang_BoxConfirmMultipleRemoval", ""},
        {{letter}, {plain}, false, "Lang_BoxConfirmMultipleRemoval", ""},
        {{}, {plain, album}, false, "Lang_BoxConfirmMultipleRemoval", ""},
        {{}, {album}, false, "Lang_BoxConfirmPhotoAlbumRemoval", "album"},
        {{}, {plain}, false, "Lang_BoxConfirmFolderRemoval", "plain"},
    };
    for (const auto& c : cases) {
        const DeleteQuestion q = ChooseDeleteQuestion(c.files, c.folders);
        EXPECT_EQ(q.wholeSite, c.wholeSite) << c.key;
        EXPECT_EQ(q.key, c.key);
        EXPECT_EQ(q.argument, c.argument) << c.key;
    }
}

// "other" counts as existing although the site is named "Other", so the check ignores case.
// Cancelled and Accepted ask for nothing again, so their key is empty.
TEST_F(CommandRulesTest, NewSiteNameChecks) {
    const struct {
        const char* name;
        SiteNameVerdict verdict;
        const char* askAgain;
    } cases[] = {
        {"", SiteNameVerdict::Cancelled, ""},
        {"Demo", SiteNameVerdict::Exists, "Lang_ImportSiteExists"}, // the open site's own name
        {"other", SiteNameVerdict::Exists, "Lang_ImportSiteExists"},
        {"a/b", SiteNameVerdict::Invalid, "Lang_ImportIllegalName"},
        {"Copy of Demo", SiteNameVerdict::Accepted, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckNewSiteName(manager, c.name), c.verdict) << c.name;
        EXPECT_EQ(AskAgainKey(c.verdict), c.askAgain) << c.name;
    }
}
