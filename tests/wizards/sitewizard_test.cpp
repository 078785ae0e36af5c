// The site wizard, new sites from the shipped categories and designs, design change and the archive
// dialogs, offscreen against the packed archives of the build and the real engine.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <filesystem>

#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/language.h"
#include "support/ui/msgbox.h"
#include "tests/common/gui/gui_harness.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/common/site_fixture/site_fixture.h"
#include "wizards/archivedialogs.h"
#include "wizards/designsettings.h"
#include "wizards/newsite.h"
#include "wizards/operationrunners.h"
#include "wizards/sitewizard.h"

namespace Corvane::Testing {
namespace {

namespace fs = std::filesystem;

const std::string Root = CORVANE_ROOT_DIR;
// These names map to the files categories/<name>.cvc under Root; each category is combined with
// each design in the full test below.
const std::vector<std::string> CategoryArchives = {"Blank site", "Company site", "Personal homepage", "Sports club"};

// Lists the stems of the .cvd files in Root/designs. The extension test is case-sensitive, so
// "X.CVD" is skipped. Sorting makes front() and back() the same design on every run, whatever
// order the directory is listed in.
std::vector<std::string> ShippedDesigns() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Root + "/designs"))
        if (entry.path().extension() == ".cvd")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Category(const std::string& name) {
    return Root + "/categories/" + name + ".cvc";
}
std::string Design(const std::string& name) {
    return Root + "/designs/" + name + ".cvd";
}

// Looks up a language text with one optional argument, for comparison with what the wizard shows.
QString Text(const char* key, const std::string& a0 = {}) {
    return Kestrix::Language::GetTextAnsi(key, a0, "");
}

class WizardTest : public ::testing::Test {
protected:
    // Every test needs the GUI texts and at least one packed design; the manager is pointed at a
    // fresh temporary sites folder, so site names never clash with real sites.
    void SetUp() override {
        ASSERT_TRUE(GuiLanguageLoaded());
        ASSERT_FALSE(ShippedDesigns().empty()) << "the build packs the designs into " << Root;
        manager.SetSitesFolder(sites.Path());
    }

    // Loads a site of the sites folder with a transaction on it.
    void Open(const std::string& name) {
        // Replaces any previously opened site; a failed load ends the test at the ASSERT before a
        // transaction is made.
        site = SitePtr(new Site(&manager));
        ASSERT_EQ(site->Load(name), LoadResult::Ok);
        transaction = std::make_unique<SiteTransaction>(&manager, site);
    }

    // Renders the whole open site with the real engine; the script errors and warnings found.
    std::vector<std::string> Render() {
        AnalyzeSiteResult result;
        // The analysis runs inside DriveModal with no handlers and up to 120 seconds. Its errors
        // come back as "file: message" strings, so a clean render compares equal to an empty
        // vector.
        EXPECT_TRUE(
            DriveModal([&] { result = RunAnalyzeSite(Root, transaction.get(), true); }, {}, std::chrono::seconds(120)));
        EXPECT_TRUE(result.finished);
        std::vector<std::string> errors;
        for (const auto& e : result.errors)
            errors.push_back(e.file + ": " + e.message);
        return errors;
    }

    TempDir sites;
    SiteManager manager;
    // Records every message box raised during the test; several tests require it to stay empty.
    BoxResponder boxes;
    SitePtr site;
    std::unique_ptr<SiteTransaction> transaction;
};

TSiteWizardForm* Wizard(QWidget* modal) {
    // qobject_cast yields nullptr when the modal window is not a TSiteWizardForm.
    return qobject_cast<TSiteWizardForm*>(modal);
}

QString PageName(QWidget* wizard) {
    // Reports which page of the wizard's stacked widget is current, by the page widget's object
    // name.
    return wizard->findChild<QStackedWidget*>("PageControlSiteWizard")->currentWidget()->objectName();
}

// Selects the design whose caption matches exactly; when there is none it returns false and leaves
// the selection as it was.
bool SelectDesign(QWidget* wizard, const QString& caption) {
    auto* list = wizard->findChild<QListWidget*>("TemplateList");
    const auto found = list->findItems(caption, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    list->setCurrentItem(found.front());
    return true;
}

TEST_F(WizardTest, ClickingThroughMakesASiteThatRendersThroughItsDesign) {
    const std::string design = ShippedDesigns().front();
    std::vector<QString> titles;
    std::string name;
    // Each handler deals with one wizard page in turn and records that page's title, so the five
    // titles checked afterwards prove the page order.
    ASSERT_TRUE(DriveModal(
        [&] { name = RunNewSiteWizard(manager, Root); },
        {[&](QWidget* w) {
             titles.push_back(w->findChild<QLabel*>("TabSheetTitle")->text());
             // On the welcome page there is nothing to go back to.
             EXPECT_FALSE(w->findChild<QPushButton*>("BackButton")->isEnabled());
             return ClickButton(w, "NextButton");
         },
         [&](QWidget* w) {
             titles.push_back(w->findChild<QLabel*>("TabSheetTitle")->text());
             // Typed key by key, so the name arrives through the same key events a user would
             // produce.
             QTest::keyClicks(w->findChild<QLineEdit*>("SiteName"), "Club");
             w->findChild<QPlainTextEdit*>("ProjectDescription")->setPlainText("Our club\nsince 1901");
             return ClickButton(w, "NextButton");
         },
         [&](QWidget* w) {
             titles.push_back(w->findChild<QLabel*>("TabSheetTitle")->text());
             // RadioButton4 is the default choice; the description and, later, the category path
             // show that it stands for Blank site.
             EXPECT_TRUE(w->findChild<QRadioButton*>("RadioButton4")->isChecked());
             EXPECT_EQ(w->findChild<QLabel*>("CategoryDescription")->text(), Text("Lang_SiteWizCatBlankSiteDescr"));
             return ClickButton(w, "NextButton");
         },
         [&](QWidget* w) {
             titles.push_back(w->findChild<QLabel*>("TabSheetTitle")->text());
             // Next stays disabled until a design is picked.
             EXPECT_FALSE(w->findChild<QPushButton*>("NextButton")->isEnabled());
             EXPECT_TRUE(SelectDesign(w, QString::fromStdString(design)));
             EXPECT_TRUE(w->findChild<QLabel*>("ScreenShot")->isVisibleTo(w)) << "the screenshot";
             return ClickButton(w, "NextButton");
         },
         [&](QWidget* w) {
             titles.push_back(w->findChild<QLabel*>("TabSheetTitle")->text());
             // On the last page the Next button turns into Finish.
             EXPECT_EQ(w->findChild<QPushButton*>("NextButton")->text(), Text("Lang_ButtonFinish"));
             EXPECT_EQ(Wizard(w)->GetCategoryTemplatePath(), Root + "/categories/Blank site.cvc");
             EXPECT_EQ(Wizard(w)->GetDesignPath(), Design(design));
             return ClickButton(w, "NextButton");
         }},
        std::chrono::seconds(60)));
    EXPECT_EQ(name, "Club");
    EXPECT_EQ(titles, (std::vector<QString>{Text("Lang_SiteWizIntroTabSheet"), Text("Lang_SiteWizNameTabSheet"),
                                            Text("Lang_SiteWizCategoryTabSheet"), Text("Lang_SiteWizDesignTabSheet"),
                                            Text("Lang_SiteWizFinishedTabSheet")}));
    EXPECT_TRUE(boxes.Boxes().empty());
    // The wizard has laid out the new site's design folder and template on disk.
    EXPECT_TRUE(fs::is_directory(sites / "Club/content/corvane_design"));
    EXPECT_TRUE(fs::is_regular_file(sites / "Club/template.tpl"));
    Open("Club");
    EXPECT_EQ(site->GetSettings().description, "Our club\nsince 1901");
    // The new site starts with these default settings.
    EXPECT_EQ(site->GetSettings().updateprotocol, 0);
    EXPECT_TRUE(site->GetSettings().ftppassive);
    EXPECT_NE(site->FindFolderByPath("corvane_design"), nullptr);
    EXPECT_EQ(Render(), std::vector<std::string>{});
    // Rendering writes the preview folder, so it must no longer be empty.
    EXPECT_FALSE(DiskTree(sites / "Club/preview").empty());
}

TEST_F(WizardTest, EveryCategoryWithEveryDesignOpensAndRenders) {
    for (const std::string& category : CategoryArchives)
        for (const std::string& design : ShippedDesigns()) {
            // Site names such as "Sports club <design>" stay distinct for each pair, so no
            // creation meets a duplicate name.
            const std::string name = category + " " + design;
            bool made = false;
            ASSERT_TRUE(DriveModal([&] { made = CreateNewSite(manager, name, Category(category), Design(design), ""); },
                                   {}, std::chrono::seconds(60)));
            ASSERT_TRUE(made) << name;
            Open(name);
            // An empty description argument gives an empty site description.
            EXPECT_EQ(site->GetSettings().description, "") << name;
            EXPECT_EQ(Render(), std::vector<std::string>{}) << name;
            // The transaction is dropped before its site, so the next pair begins with nothing
            // held open.
            transaction.reset();
            site.reset();
        }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WizardTest, NameChecksShowTheirBoxAndKeepThePage) {
    // An existing site "Club" makes the duplicate cases possible.
    ASSERT_TRUE(manager.CreateSite("Club"));
    struct Case {
        const char* name;
        const char* box; // nullptr: passes
    };
    // Blank, a trailing dot, a slash and a leading $ are illegal names. "cLUB" clashes with
    // "Club", so the duplicate check ignores case. Non-ASCII letters pass.
    const Case cases[] = {
        {"", "Lang_BoxSiteWizMissingSiteName"},
        {"   ", "Lang_BoxSiteWizIllegalName"},
        {"Club.", "Lang_BoxSiteWizIllegalName"},
        {"a/b", "Lang_BoxSiteWizIllegalName"},
        {"$club", "Lang_BoxSiteWizIllegalName"},
        {"Club", "Lang_BoxSiteWizMissingDupeSite"},
        {"cLUB", "Lang_BoxSiteWizMissingDupeSite"},
        {"Ērgļi club", nullptr},
        {"Club 2", nullptr},
    };
    for (const auto& c : cases) {
        // A fresh responder per case, so each count starts at zero for that case.
        BoxResponder local;
        TSiteWizardForm wizard(nullptr, "", false, Root, &manager);
        wizard.NextButtonClick();
        // fromUtf8 carries the non-ASCII name through unchanged.
        wizard.findChild<QLineEdit*>("SiteName")->setText(QString::fromUtf8(c.name));
        wizard.NextButtonClick();
        if (c.box) {
            EXPECT_EQ(local.Count(c.box), 1) << c.name;
            // Exactly one box, so no second check also complains about the same name.
            EXPECT_EQ(local.Boxes().size(), 1u) << c.name;
            // A rejected name keeps the wizard on the name page, while an accepted one moves it to
            // the category page.
            EXPECT_EQ(PageName(&wizard), "TabSheetNewSite") << c.name;
        } else {
            EXPECT_TRUE(local.Boxes().empty()) << c.name;
            EXPECT_EQ(PageName(&wizard), "TabSheetCategory") << c.name;
        }
    }
}

TEST_F(WizardTest, BackRetracesThePagesVisited) {
    ScriptedDialogs dialogs;
    // The next open-file dialog answers with this path instead of asking anyone.
    dialogs.Answer(ScriptedDialogs::OpenFile, QString("/somewhere/Mine.cvd"));
    TSiteWizardForm wizard(nullptr, "", false, Root, &manager);
    wizard.NextButtonClick();
    wizard.findChild<QLineEdit*>("SiteName")->setText("New");
    wizard.NextButtonClick();
    QTest::mouseClick(wizard.findChild<QRadioButton*>("RadioButton2"), Qt::LeftButton);
    // RadioButton2 chooses Sports club and updates both the path and the description.
    EXPECT_EQ(wizard.GetCategoryTemplatePath(), Root + "/categories/Sports club.cvc");
    EXPECT_EQ(wizard.findChild<QLabel*>("CategoryDescription")->text(), Text("Lang_SiteWizCatSportsClubDescr"));
    wizard.NextButtonClick();
    EXPECT_EQ(PageName(&wizard), "TabSheetChooseTemplate");
    // Picking a design file jumps straight to the finish page with that file as the design.
    QTest::mouseClick(wizard.findChild<QPushButton*>("FileButton"), Qt::LeftButton);
    EXPECT_EQ(PageName(&wizard), "TabSheetFinish");
    EXPECT_EQ(wizard.GetDesignPath(), "/somewhere/Mine.cvd");
    ASSERT_EQ(dialogs.Questions().size(), 1u);
    EXPECT_EQ(dialogs.Questions()[0].title, Text("Lang_ImportDesignTitle"));
    // Back retraces the four pages visited; the fifth press on the welcome page stays there.
    const char* back[] = {"TabSheetChooseTemplate", "TabSheetCategory", "TabSheetNewSite", "TabSheetWelcome",
                          "TabSheetWelcome"};
    for (const char* page : back) {
        wizard.BackButtonClick();
        EXPECT_EQ(PageName(&wizard), page);
    }
    EXPECT_FALSE(wizard.findChild<QPushButton*>("BackButton")->isEnabled());
    EXPECT_EQ(wizard.findChild<QPushButton*>("NextButton")->text(), Text("Lang_ButtonNext"));
    // Going back keeps what was typed on earlier pages.
    EXPECT_EQ(wizard.findChild<QLineEdit*>("SiteName")->text(), "New") << "the name stays";

    // A cancelled file dialog leaves the wizard where it was; a cleared selection disables Next.
    wizard.NextButtonClick();
    wizard.NextButtonClick();
    wizard.NextButtonClick();
    // No scripted answer is left, so the file dialog is cancelled and the page does not change.
    QTest::mouseClick(wizard.findChild<QPushButton*>("FileButton"), Qt::LeftButton);
    EXPECT_EQ(PageName(&wizard), "TabSheetChooseTemplate");
    auto* list = wizard.findChild<QListWidget*>("TemplateList");
    list->setCurrentRow(0);
    EXPECT_TRUE(wizard.findChild<QPushButton*>("NextButton")->isEnabled());
    list->clearSelection();
    EXPECT_FALSE(wizard.findChild<QPushButton*>("NextButton")->isEnabled());
    // With nothing selected, no screenshot is shown either.
    EXPECT_FALSE(wizard.findChild<QLabel*>("ScreenShot")->isVisibleTo(&wizard));
}

TEST_F(WizardTest, DesignListOfTheFolderAsWritten) {
    TempDir root;
    // A folder named like a design, a hidden file, an upper-case extension and non-design files
    // are all left out; only "A" and "b" remain, in that order.
    fs::create_directories(root / "designs/Folder.cvd");
    for (const char* file : {"b.cvd", "A.cvd", ".hidden.cvd", "C.CVD", "notes.txt", "A.bmp"})
        WriteWholeFile(root / (std::string("designs/") + file), "x");
    TSiteWizardForm wizard(nullptr, "", false, root.Path(), &manager);
    auto* list = wizard.findChild<QListWidget*>("TemplateList");
    QStringList captions;
    for (int i = 0; i < list->count(); ++i)
        captions << list->item(i)->text();
    EXPECT_EQ(captions, (QStringList{"A", "b"}));
    wizard.NextButtonClick();
    wizard.findChild<QLineEdit*>("SiteName")->setText("X");
    wizard.NextButtonClick();
    wizard.NextButtonClick();
    // Row 1 is "b", which has no picture beside it; its Next is still enabled.
    list->setCurrentRow(1);
    EXPECT_FALSE(wizard.findChild<QLabel*>("ScreenShot")->isVisibleTo(&wizard)) << "no screenshot";
    EXPECT_TRUE(wizard.findChild<QPushButton*>("NextButton")->isEnabled());
    // Row 0 is "A", whose A.bmp holds only "x", so no screenshot is shown for it either.
    list->setCurrentRow(0);
    EXPECT_FALSE(wizard.findChild<QLabel*>("ScreenShot")->isVisibleTo(&wizard)) << "a screenshot that is no picture";
    wizard.NextButtonClick();
    EXPECT_EQ(wizard.GetDesignPath(), root / "designs/A.cvd");
}

TEST_F(WizardTest, DamagedDesignArchiveLeavesNothingBehind) {
    TempDir other;
    const std::string damaged = other / "Damaged.cvd";
    // 600 bytes of 'x' make an archive that cannot be read.
    WriteWholeFile(damaged, std::string(600, 'x'));
    bool made = true;
    ASSERT_TRUE(DriveModal([&] { made = CreateNewSite(manager, "Club", Category("Blank site"), damaged, "d"); }, {},
                           std::chrono::seconds(60)));
    EXPECT_FALSE(made);
    // The failure raises exactly one corrupt-file box, and no partly made site folder or list
    // entry remains.
    EXPECT_EQ(boxes.Count("Lang_BoxImportCorruptFile"), 1);
    EXPECT_FALSE(fs::exists(sites / "Club"));
    EXPECT_TRUE(manager.ListSites().empty());

    BoxResponder none;
    ASSERT_TRUE(DriveModal(
        [&] { made = CreateNewSite(manager, "Club", other / "missing.cvc", Design(ShippedDesigns().front()), ""); }, {},
        std::chrono::seconds(60)));
    EXPECT_FALSE(made);
    EXPECT_FALSE(fs::exists(sites / "Club"));
}

TEST_F(WizardTest, CancelInTheProgressDialogLeavesNoSite) {
    // Whichever import the Cancel reaches, the one dialog carries it over to the other.
    bool made = true;
    // The only handler presses Cancel in the first modal window that appears, which is the
    // progress dialog.
    ASSERT_TRUE(DriveModal(
        [&] { made = CreateNewSite(manager, "Club", Category("Company site"), Design(ShippedDesigns().front()), ""); },
        {[](QWidget* w) { return ClickButton(w, "Cancel"); }}, std::chrono::seconds(60)));
    EXPECT_FALSE(made);
    // A cancel is not reported with a message box.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(fs::exists(sites / "Club"));
}

TEST_F(WizardTest, ChangeDesignWizardReplacesTheDesign) {
    const auto designs = ShippedDesigns();
    // Two designs are needed so the change really swaps one design for another.
    ASSERT_GE(designs.size(), 2u);
    ASSERT_TRUE(
        DriveModal([&] { ASSERT_TRUE(CreateNewSite(manager, "Club", Category("Blank site"), Design(designs[0]), "")); },
                   {}, std::chrono::seconds(60)));
    Open("Club");
    // The template is read before the change so the replacement can be seen on disk.
    const std::string oldTemplate = ReadWholeFile(sites / "Club/template.tpl");
    bool changed = false;
    QString lastTitle;
    ASSERT_TRUE(DriveModal([&] { changed = RunChangeDesignWizard(Root, transaction.get()); },
                           {[&](QWidget* w) {
                                EXPECT_EQ(w->windowTitle(), Text("Lang_SiteWizDesignForm"));
                                EXPECT_EQ(PageName(w), "TabChooseDesignIntro");
                                return ClickButton(w, "NextButton");
                            },
                            [&](QWidget* w) {
                                EXPECT_TRUE(SelectDesign(w, QString::fromStdString(designs[1])));
                                return ClickButton(w, "NextButton");
                            },
                            [&](QWidget* w) {
                                lastTitle = w->findChild<QLabel*>("TabSheetTitle")->text();
                                EXPECT_EQ(w->findChild<QPushButton*>("NextButton")->text(), Text("Lang_ButtonFinish"));
                                return ClickButton(w, "NextButton");
                            }},
                           std::chrono::seconds(60)));
    EXPECT_TRUE(changed);
    EXPECT_EQ(lastTitle, Text("Lang_SiteWizDesignCheckTabSheet", "Club"));
    EXPECT_NE(ReadWholeFile(sites / "Club/template.tpl"), oldTemplate);
    // The change is committed through the transaction and must report events; the new design must
    // then render without errors.
    const auto events = transaction->Commit();
    EXPECT_FALSE(events.Empty());
    EXPECT_EQ(Render(), std::vector<std::string>{});

    // Cancel changes nothing.
    ASSERT_TRUE(DriveModal([&] { changed = RunChangeDesignWizard(Root, transaction.get()); },
                           {[&](QWidget* w) { return ClickButton(w, "CancelButton"); }}));
    EXPECT_FALSE(changed);
}

TEST_F(WizardTest, ChangedDesignSettingsShowInTheRenderedPages) {
    const std::string design = ShippedDesigns().front();
    ASSERT_TRUE(
        DriveModal([&] { ASSERT_TRUE(CreateNewSite(manager, "Club", Category("Blank site"), Design(design), "")); }, {},
                   std::chrono::seconds(60)));
    Open("Club");
    ASSERT_EQ(Render(), std::vector<std::string>{});
    // Counts the preview files, at any depth, whose text contains the given string.
    auto pagesWith = [&](const std::string& text) {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(sites / "Club/preview"))
            if (entry.is_regular_file() && ReadWholeFile(entry.path().string()).find(text) != std::string::npos)
                ++count;
        return count;
    };
    // Before the change, no rendered page contains the new colour.
    EXPECT_EQ(pagesWith("#A1B2C3"), 0);
    ASSERT_TRUE(DriveModal([&] { EditDesignSettings(transaction.get()); }, {[](QWidget* modal) {
                               auto* accent = modal->findChild<QLineEdit*>("accent");
                               // Without an accent field the dialog is cancelled so DriveModal can
                               // finish; the count check at the end then fails.
                               if (!accent)
                                   return ClickButton(modal, "CancelButton");
                               accent->setText("#A1B2C3");
                               return ClickButton(modal, "OkButton");
                           }}));
    const auto events = transaction->Commit();
    // Changing a design setting marks the site as changed when the transaction is committed.
    EXPECT_TRUE(events.siteChanged);
    ASSERT_EQ(Render(), std::vector<std::string>{});
    EXPECT_GT(pagesWith("#A1B2C3"), 0) << "the new colour is in the rendered pages";
}

TEST_F(WizardTest, ImportPromptsForAFreeName) {
    ASSERT_TRUE(DriveModal(
        [&] {
            ASSERT_TRUE(CreateNewSite(manager, "Club", Category("Sports club"), Design(ShippedDesigns().front()), ""));
        },
        {}, std::chrono::seconds(60)));
    Open("Club");
    TempDir out;
    const std::string archive = out / "Club.cvf";
    {
        ScriptedDialogs dialogs;
        // The answer has no extension; the export adds ".cvf", which is why the file is checked
        // under out/Club.cvf.
        dialogs.Answer(ScriptedDialogs::SaveFile, QString::fromStdString(out / "Club"));
        bool written = false;
        ASSERT_TRUE(DriveModal([&] { written = ExportSite(*site); }, {}, std::chrono::seconds(60)));
        EXPECT_TRUE(written);
        ASSERT_EQ(dialogs.Questions().size(), 1u);
        // The save dialog suggests the site name with the archive extension.
        EXPECT_EQ(dialogs.Questions()[0].initial, "Club.cvf");
        EXPECT_EQ(dialogs.Questions()[0].title, Text("Lang_ExportTitle"));
        EXPECT_TRUE(fs::is_regular_file(archive)) << "the extension is added";
    }
    {
        ScriptedDialogs dialogs;
        dialogs.Answer(ScriptedDialogs::SaveFile, QString::fromStdString(out / "Club design.cvd"));
        bool written = false;
        ASSERT_TRUE(DriveModal([&] { written = ExportDesign(*site); }, {}, std::chrono::seconds(60)));
        EXPECT_TRUE(written);
        // A design export suggests the site name with ".cvd".
        EXPECT_EQ(dialogs.Questions()[0].initial, "Club.cvd");
        EXPECT_TRUE(fs::is_regular_file(out / "Club design.cvd"));
    }
    // The transaction and site are released before the import of the same archive begins.
    transaction.reset();
    site.reset();

    ImportedSite imported;
    QString info;
    ASSERT_TRUE(DriveModal([&] { imported = ImportSiteArchive(manager, archive); },
                           {[&](QWidget* w) {
                                info = w->findChild<QLabel*>("ExtraInfo")->text();
                                auto* edit = w->findChild<QLineEdit*>("NewName");
                                // OK starts disabled while the proposed name is still the taken
                                // one.
                                EXPECT_FALSE(w->findChild<QPushButton*>("OkButton")->isEnabled());
                                // "Bad." ends with a dot, which the name checks reject, so the
                                // prompt has to come back.
                                edit->setText("Bad.");
                                return ClickButton(w, "OkButton");
                            },
                            [&](QWidget* w) {
                                // The same prompt again, the rejected name still in it.
                                EXPECT_EQ(w->findChild<QLabel*>("ExtraInfo")->text(), info);
                                auto* edit = w->findChild<QLineEdit*>("NewName");
                                EXPECT_EQ(edit->text(), "Bad.");
                                edit->setText("Club 2");
                                return ClickButton(w, "OkButton");
                            }},
                           std::chrono::seconds(60)));
    // The prompt explained that "Club" already exists.
    EXPECT_EQ(info, Text("Lang_ImportSiteExists", "Club"));
    EXPECT_TRUE(imported.imported);
    EXPECT_EQ(imported.name, "Club 2");
    Open("Club 2");
    EXPECT_EQ(Render(), std::vector<std::string>{});

    // Cancel in the prompt imports nothing.
    ASSERT_TRUE(DriveModal([&] { imported = ImportSiteArchive(manager, archive); },
                           {[](QWidget* w) { return ClickButton(w, "CancelButton"); }}));
    // After Cancel, nothing is imported and the name stays empty; only Club and Club 2 exist.
    EXPECT_FALSE(imported.imported);
    EXPECT_EQ(imported.name, "");
    EXPECT_EQ(manager.ListSites().size(), 2u);
}

TEST_F(WizardTest, ImportNamesFromTheArchiveFile) {
    TempDir out;
    ASSERT_TRUE(DriveModal(
        [&] {
            ASSERT_TRUE(
                CreateNewSite(manager, "Source", Category("Company site"), Design(ShippedDesigns().back()), ""));
        },
        {}, std::chrono::seconds(60)));
    Open("Source");
    const std::string good = out / "Club.cvf";
    // The copy's name begins with a blank, which makes the name taken from the file illegal.
    const std::string invalid = out / " Club.cvf";
    {
        ScriptedDialogs dialogs;
        dialogs.Answer(ScriptedDialogs::SaveFile, QString::fromStdString(good));
        ASSERT_TRUE(DriveModal([&] { EXPECT_TRUE(ExportSite(*site)); }, {}, std::chrono::seconds(60)));
    }
    transaction.reset();
    site.reset();
    fs::copy_file(good, invalid);
    ImportedSite imported;
    // A name taken from the file that is no valid site name is asked for.
    QString info;
    ASSERT_TRUE(DriveModal([&] { imported = ImportSiteArchive(manager, invalid); }, {[&](QWidget* w) {
                               info = w->findChild<QLabel*>("ExtraInfo")->text();
                               w->findChild<QLineEdit*>("NewName")->setText("Fixed");
                               return ClickButton(w, "OkButton");
                           }}));
    // The prompt gives the rejected name, leading blank included.
    EXPECT_EQ(info, Text("Lang_ImportIllegalName", " Club"));
    EXPECT_EQ(imported.name, "Fixed");
    // No clash: no prompt.
    {
        // No answer is scripted, so the open dialog is cancelled and nothing is imported.
        ScriptedDialogs cancelled;
        imported = ImportSite(manager);
        EXPECT_FALSE(imported.imported) << "a cancelled open dialog";
    }
    ScriptedDialogs dialogs;
    dialogs.Answer(ScriptedDialogs::OpenFile, QString::fromStdString(good));
    // No handlers: "Club" is free, so the name comes from the file with no prompt.
    ASSERT_TRUE(DriveModal([&] { imported = ImportSite(manager); }, {}, std::chrono::seconds(60)));
    EXPECT_TRUE(imported.imported);
    EXPECT_EQ(imported.name, "Club");
    EXPECT_EQ(dialogs.Questions()[0].title, Text("Lang_ImportTitle"));
    // A damaged archive: the box, no folder.
    const std::string damaged = out / "Broken.cvf";
    // 700 bytes of 'z' make an archive that cannot be read; the import ends with one corrupt-file
    // box and no site folder.
    WriteWholeFile(damaged, std::string(700, 'z'));
    ASSERT_TRUE(DriveModal([&] { imported = ImportSiteArchive(manager, damaged); }, {}, std::chrono::seconds(60)));
    EXPECT_FALSE(imported.imported);
    EXPECT_EQ(boxes.Count("Lang_BoxImportCorruptFile"), 1);
    EXPECT_FALSE(fs::exists(sites / "Broken"));
}

} // namespace
} // namespace Corvane::Testing

namespace Corvane::Testing {
namespace {

TEST(WizardEntries, TheTableCallsTheWizards) {
    // The installed table must fill in all seven entries.
    InstallWizardEntries();
    const EntryPoints& entries = Entries();
    EXPECT_TRUE(entries.runNewSiteWizard && entries.runChangeDesignWizard && entries.editDesignSettings &&
                entries.exportSite && entries.exportDesign && entries.importSite && entries.importSiteArchive);
    ScriptedDialogs cancelled;
    TempDir sites;
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    // With no scripted answer the open dialog is cancelled, so calling through the table imports
    // nothing.
    EXPECT_FALSE(entries.importSite(manager).imported);
    // Entries() returns the shared table itself; resetting it to an empty EntryPoints keeps these
    // entries from reaching other tests.
    Entries() = EntryPoints();
}

} // namespace
} // namespace Corvane::Testing
