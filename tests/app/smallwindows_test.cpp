// The small windows: script error box, splash, name prompt, site chooser and start-up dialog.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/copypastebuffer.h"
#include "app/errorbox.h"
#include "app/saveasdialog.h"
#include "app/sitedialog.h"
#include "app/splash.h"
#include "app/startupdialog.h"
#include "site/site.h"
#include "support/language.h"
#include "support/ui/entrypoints.h"
#include "tests/app/app_test_util.h"
#include "tests/common/gui/gui_test_tools.h"

namespace Corvane {
namespace {

using Kestrix::Language::GetTextAnsi;

using Testing::MainWindowFixture;
using Testing::SiteFixture;
using Testing::WaitFor;

// An error box beside a janitor with no site open.
class ErrorBox : public ::testing::Test {
protected:
    // The sites folder is set on the manager before the janitor is built, since the janitor is
    // constructed with that manager.
    void SetUp() override {
        manager.SetSitesFolder(sites.Path());
        ThreadCommunicator::CreateWindow();
        janitor = std::make_unique<Janitor>(CORVANE_ROOT, manager);
    }
    Testing::TempDir sites;
    SiteManager manager;
    std::unique_ptr<Janitor> janitor;
    // Constructed with the fixture, before SetUp runs.
    TVanescriptErrorBox box;
};

TEST_F(ErrorBox, LinesFoldingAndHiding) {
    EXPECT_EQ(Testing::MissingTexts(&box), std::vector<std::string>());
    Solovane::VanescriptError plain;
    plain.message = std::string(250, 'm') + "\xC3\xA9\xC3\xA9\xC3\xA9"; // 256 bytes, ends in two-byte characters
    Solovane::VanescriptError located;
    located.file = std::string(CORVANE_ROOT) + "/designs/x.cvlib";
    located.line = 12;
    located.column = 4;
    located.message = "attempt to call a nil value";

    const std::string first = TVanescriptErrorBox::ErrorLine(*janitor, plain);
    // Worked case: 250 + 6 = 256 bytes. A cut at 255 would split the last two-byte character, so
    // it goes back to the boundary and keeps 250 + 4 = 254 bytes.
    EXPECT_EQ(first, std::string(250, 'm') + "\xC3\xA9\xC3\xA9") << "cut to 255 bytes at a character boundary";
    const std::string second = TVanescriptErrorBox::ErrorLine(*janitor, located);
    // A located error shows its line number in parentheses, and the column is left out.
    EXPECT_NE(second.find(" (12): attempt to call a nil value"), std::string::npos) << second;
    EXPECT_EQ(second.find("(4)"), std::string::npos);

    box.AddError(*janitor, plain);
    box.AddError(*janitor, located);
    // Two errors make two lines joined by a single newline.
    EXPECT_EQ(box.Lines().count('\n'), 1);
    box.show();
    const int folded = box.height();
    EXPECT_FALSE(box.DetailsShown());
    box.ButtonDetailsClick();
    EXPECT_TRUE(box.DetailsShown());
    // Showing the details grows the box, and hiding them restores the exact folded height.
    EXPECT_GT(box.height(), folded);
    box.ButtonDetailsClick();
    EXPECT_EQ(box.height(), folded);
    // OK only hides the box; its lines stay until ClearErrors.
    box.ButtonOkClick();
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.Lines().isEmpty()) << "OK keeps the lines";
    box.ClearErrors();
    EXPECT_TRUE(box.Lines().isEmpty());
}

TEST_F(ErrorBox, DetailsShowLinesFromTheirBeginning) {
    Solovane::VanescriptError error;
    error.file = std::string(CORVANE_ROOT) + "/designs/x.cvlib";
    error.line = 12;
    error.message = "attempt to index a nil value " + std::string(150, '.');
    box.AddError(*janitor, error);
    box.show();
    box.ButtonDetailsClick();
    // Lets the layout settle so the scroll bar range reflects the shown memo.
    QApplication::processEvents();
    auto* memo = box.findChild<QPlainTextEdit*>("MemoErrors");
    ASSERT_NE(memo, nullptr);
    // There must be room to scroll; otherwise a value of 0 would prove nothing about starting at
    // the line's beginning.
    ASSERT_GT(memo->horizontalScrollBar()->maximum(), 0) << "the line is wider than the box";
    EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
}

TEST(Splash, StartModeClosesByItselfAboutModeWaitsForOk) {
    TSplashForm start(nullptr, false);
    EXPECT_FALSE(start.findChild<QPushButton*>("OkButton")->isVisibleTo(&start));
    EXPECT_TRUE(start.AutoCloseTimer()->isActive());
    EXPECT_EQ(start.AutoCloseTimer()->interval(), 3000);
    EXPECT_EQ(start.findChild<QLabel*>("BuildVersionLabel")->text(), "v1.04");
    EXPECT_TRUE(start.findChild<QLabel*>("BuildDateLabel")->text().contains(BuildDate()));
    // Shortened to 1 ms and restarted so that exec returns almost at once, accepted by the timer.
    start.AutoCloseTimer()->setInterval(1);
    start.AutoCloseTimer()->start();
    EXPECT_EQ(start.exec(), QDialog::Accepted);

    TSplashForm about(nullptr, true);
    EXPECT_EQ(Testing::MissingTexts(&about), std::vector<std::string>());
    EXPECT_FALSE(about.AutoCloseTimer()->isActive());
    EXPECT_TRUE(about.findChild<QPushButton*>("OkButton")->isVisibleTo(&about));
    // Queued with 0 ms so the click happens once exec's event loop is running.
    QTimer::singleShot(0, &about, [&about] { about.findChild<QPushButton*>("OkButton")->click(); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

TEST(SaveAsForm, OkOnlyWithANameAndAtMost80Characters) {
    TSaveAsForm form(nullptr, "Please specify a name for the site");
    EXPECT_EQ(Testing::MissingTexts(&form), std::vector<std::string>());
    auto* name = form.findChild<QLineEdit*>("NewName");
    auto* ok = form.findChild<QPushButton*>("OkButton");
    EXPECT_EQ(form.findChild<QLabel*>("SaveAsExtraInfoLabel")->text(), "Please specify a name for the site");
    EXPECT_FALSE(ok->isEnabled());
    // Typing 81 characters leaves 80, the field's limit, and a non-empty name enables OK.
    QTest::keyClicks(name, QString(81, 'x'));
    EXPECT_EQ(name->text().size(), 80);
    EXPECT_TRUE(ok->isEnabled());
    name->clear();
    EXPECT_FALSE(ok->isEnabled());
    // Enter closes with OK; the text stays for a second showing.
    name->setText("Copy");
    // Return is pressed after exec starts its loop; it accepts the dialog with the typed name.
    QTimer::singleShot(0, &form, [name] { QTest::keyClick(name, Qt::Key_Return); });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_EQ(form.GetNewName(), "Copy");
    QTimer::singleShot(0, &form, [&form] { form.reject(); });
    // Rejecting leaves the earlier name in place.
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_EQ(form.GetNewName(), "Copy");
}

TEST(SiteDialog, ListsVisibleSitesSortedAndNeedsOneSelected) {
    Testing::TempDir sites;
    // The dot-prefixed folder must not be listed, and the other three come out as Alpha, beta,
    // gamma.
    for (const char* name : {"beta", "Alpha", ".hidden", "gamma"})
        Kestrix::CreateDirRecursive(sites / name);
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    TSiteDialogForm form(nullptr, manager);
    EXPECT_EQ(Testing::MissingTexts(&form), std::vector<std::string>());
    form.show();
    auto* list = form.findChild<QListWidget*>("SiteList");
    auto* ok = form.findChild<QPushButton*>("OK");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Alpha");
    EXPECT_EQ(list->item(1)->text(), "beta");
    EXPECT_EQ(list->item(2)->text(), "gamma");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(form.GetSelectedSite(), "");
    // Selecting a row enables OK and makes that row the chosen site.
    list->item(1)->setSelected(true);
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(form.GetSelectedSite(), "beta");
}

class StartUpTest : public ::testing::Test {
protected:
    // Each test gets a main window over a fixture site named Demo holding one file.
    void SetUp() override {
        SiteFixture fixture("Demo");
        fixture.Add("file index.html");
        window = std::make_unique<MainWindowFixture>(fixture);
    }
    // Sets the recent list and turns the start-up dialog on in the global preferences.
    void SetRecent(std::vector<std::string> names) {
        Preferences prefs = GlobalPreferences().Get();
        prefs.RecentFiles = std::move(names);
        prefs.StartupWizard = true;
        GlobalPreferences().Set(prefs);
    }
    std::unique_ptr<MainWindowFixture> window;
};

TEST_F(StartUpTest, FillRulesFollowTheRecentList) {
    struct Case {
        std::vector<std::string> recent;
        const char* checked;
        bool listEnabled;
    } cases[] = {
        {{}, "RadioButtonSiteWizard", false},
        {{"Demo", "Other"}, "RadioButtonRecentSite", true},
    };
    for (const Case& c : cases) {
        SetRecent(c.recent);
        TStartUpForm dialog(*window->form);
        EXPECT_EQ(Testing::MissingTexts(&dialog), std::vector<std::string>());
        dialog.FillRecentList();
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(c.checked)->isChecked());
        auto* list = dialog.findChild<QListWidget*>("SiteList");
        EXPECT_EQ(list->isEnabled(), c.listEnabled);
        EXPECT_EQ(list->count(), static_cast<int>(c.recent.size()));
        EXPECT_TRUE(dialog.findChild<QPushButton*>("OkButton")->isEnabled());
        if (!c.recent.empty()) {
            list->clearSelection();
            // With a recent list, OK needs a selected entry.
            EXPECT_FALSE(dialog.findChild<QPushButton*>("OkButton")->isEnabled());
        }
    }
}

TEST_F(StartUpTest, AFailedOpenComesBackWithoutTheEntryAndASuccessSwitchesTheDialogOff) {
    SetRecent({"Vanished", "Demo"});
    Testing::BoxRecorder boxes;
    int round = 0;
    // First round: the vanished site fails and the dialog comes back with only "Demo", which opens.
    std::function<void()> drive = [&] {
        // Polls every 5 ms until the start-up dialog is the active modal widget.
        auto* dialog = qobject_cast<TStartUpForm*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(5, drive);
            return;
        }
        auto* list = dialog->findChild<QListWidget*>("SiteList");
        if (++round == 1) {
            EXPECT_EQ(list->item(0)->text(), "Vanished");
            // Unchecking this in the first round is what leaves StartupWizard off at the end.
            dialog->findChild<QCheckBox*>("AlwaysShowCheck")->setChecked(false);
        } else {
            EXPECT_EQ(list->count(), 1);
            EXPECT_EQ(list->item(0)->text(), "Demo");
        }
        dialog->findChild<QPushButton*>("OkButton")->click();
        // The next round is scheduled only after the first, because the second round's OK opens
        // Demo and ends Execute.
        if (round == 1)
            QTimer::singleShot(5, drive);
    };
    QTimer::singleShot(0, drive);
    EXPECT_TRUE(TStartUpForm::Execute(*window->form));
    EXPECT_EQ(round, 2);
    // The vanished site's failed open raised exactly one box before the dialog came back.
    EXPECT_EQ(boxes.texts.size(), 1u) << "the failed open was reported";
    EXPECT_TRUE(window->janitor->IsSiteOpen());
    EXPECT_FALSE(GlobalPreferences().Get().StartupWizard);
}

TEST(CopyPasteBufferTest, ChangesDropIdsOfItemsThatAreGone) {
    Testing::TempDir sites;
    SiteFixture fixture("Demo");
    fixture.Add(R"(
        folder a id=2
        folder b id=3
        file a/x.html id=1
        file y.html id=2
    )");
    fixture.WriteTo(sites.Path());
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    Site site(&manager);
    ASSERT_EQ(site.Load("Demo"), LoadResult::Ok);
    CopyPasteBuffer buffer;
    // Ids 99 and 42 match nothing. File id 2 and folder id 2 both exist, since files and folders
    // are looked up separately.
    buffer.fileIds = {2, 99, 1};
    buffer.folderIds = {3, 42, 2};
    buffer.cut = true;
    EXPECT_EQ(buffer.GetFiles(site).size(), 2u);
    // The first folder that resolves is id 3, named b.
    EXPECT_EQ(buffer.GetFolders(site).front()->GetName(), "b");
    // SiteChanged drops only the ids that no longer resolve, keeping the others in order and the
    // cut mark as it was.
    buffer.SiteChanged(&site, {});
    EXPECT_EQ(buffer.fileIds, (std::vector<long>{2, 1}));
    EXPECT_EQ(buffer.folderIds, (std::vector<long>{3, 2}));
    EXPECT_TRUE(buffer.cut);
    EXPECT_TRUE(buffer.HasFile(1));
    EXPECT_FALSE(buffer.HasFolder(42));
}

} // namespace
} // namespace Corvane
