/*
 * Drives EditSiteProperties with a scripted TProjectForm: WhenModal fills the name and description
 * and clicks the named button once the dialog runs, and the tests check the return value, project
 * file, site name, recent files, notifications and message boxes. The fixture writes a second
 * site, Other, beside the opened Demo and lists both as recent, so a rename can clash with a name
 * already taken.
 */
#include "dialogs/siteproperties.h"

#include "dialog_test_util.h"
#include "support/preferences.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class SitePropertiesTest : public OpenSiteTest {
protected:
    void SetUp() override {
        OpenSiteTest::SetUp();
        SiteFixture other("Other");
        // Other is only written to disk, never opened, so its name is taken without being the
        // current site.
        other.WriteTo(sites.Path());
        SiteFixture demo("Demo");
        demo.Add(R"(
            site description="Old text"
            root title="Home"
            folder a
            file a/index.html
        )");
        Open(std::move(demo));
        Preferences prefs = GlobalPreferences().Get();
        // Both names are listed so the cases can see the renamed site replace Demo in place while
        // Other stays second.
        prefs.RecentFiles = {"Demo", "Other"};
        GlobalPreferences().Set(prefs);
    }
    // Runs the driver with the dialog's fields set as given, closed by the named button.
    bool Run(const QString& name, const QString& description, const char* button) {
        // The callback copies its arguments because it runs later, while EditSiteProperties below
        // holds the dialog open.
        WhenModal<TProjectForm>([=](TProjectForm& form) {
            form.findChild<QLineEdit*>("ProjectName")->setText(name);
            form.findChild<QPlainTextEdit*>("ProjectDescription")->setPlainText(description);
            form.findChild<QPushButton*>(button)->click();
        });
        return EditSiteProperties(*janitor);
    }
};

} // namespace

TEST_F(SitePropertiesTest, CancelSavesNothing) {
    BoxScript boxes;
    const std::string before = ProjectBytes();
    // Closing through the button named ProjectPropsApply makes the driver return false, and the
    // project bytes, notifications and name stay as before.
    EXPECT_FALSE(Run("Renamed", "New text", "ProjectPropsApply"));
    EXPECT_EQ(ProjectBytes(), before);
    EXPECT_TRUE(listener.received.empty());
    EXPECT_EQ(TheSite().GetName(), "Demo");
}

TEST_F(SitePropertiesTest, OkWithNothingChangedStillCommits) {
    BoxScript boxes;
    EXPECT_TRUE(Run("Demo", "Old text", "ProjectProsOk"));
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_FALSE(listener.received[0].folderEvents.empty()); // every folder's index is republished
    EXPECT_TRUE(boxes.shown.empty());
}

// Rows run one after another on the same site, so each starts where the last left off: after the
// first row the site is Fresh, the two refused renames keep it Fresh, and the last row changes
// only the case to FRESH.
TEST_F(SitePropertiesTest, RenameOutcomes) {
    const struct {
        const char* newName;
        const char* box; // "" when none
        std::string nameAfter;
        std::vector<std::string> recentAfter;
    } cases[] = {
        {"Fresh", "", "Fresh", {"Fresh", "Other"}},
        {"Other", "Lang_BoxRenameSiteExist", "Fresh", {"Fresh", "Other"}},
        {"bad/name", "Lang_BoxSiteWizIllegalName", "Fresh", {"Fresh", "Other"}},
        {"FRESH", "", "FRESH", {"FRESH", "Other"}}, // a change of letter case counts
    };
    for (const auto& c : cases) {
        BoxScript boxes;
        const std::string text = std::string("About ") + c.newName;
        // Cleared per row so the one expected notification belongs to this row alone.
        listener.received.clear();
        EXPECT_TRUE(Run(c.newName, QString::fromStdString(text), "ProjectProsOk"));
        EXPECT_EQ(TheSite().GetName(), c.nameAfter) << c.newName;
        EXPECT_EQ(GlobalPreferences().Get().RecentFiles, c.recentAfter) << c.newName;
        // The description is saved whatever became of the name.
        EXPECT_EQ(TheSite().GetSettings().description, text);
        EXPECT_NE(ReadWholeFile(manager.GetSitePath(TheSite().GetName()) + "/project.cvp").find(text),
                  std::string::npos);
        EXPECT_EQ(listener.received.size(), 1u);
        // A non-empty key means that box must have come; otherwise no box at all may show.
        if (*c.box)
            EXPECT_TRUE(boxes.Showed(c.box)) << c.newName;
        else
            EXPECT_TRUE(boxes.shown.empty()) << c.newName;
    }
}
