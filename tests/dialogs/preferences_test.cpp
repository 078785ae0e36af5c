/*
 * Checks the preferences dialog, its program-path helper and the ShowPreferencesDialog driver. The
 * fixture resets the global preferences to defaults with the sites folder in a temporary directory
 * and makes two stub executables, one with a blank in its path; Form builds, loads and shows a
 * fresh TPreferencesForm. BoxScript collects message boxes by language key and answers them,
 * DialogAnswers scripts the choosers, and WhenModal hands the next modal form of a type to a
 * callback. TearDown clears all of these so no test leaks into the next.
 */
#include "dialogs/preferences.h"

#include "dialog_test_util.h"
#include "dialogs/dialogcommon.h"
#include "support/ui/entrypoints.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <filesystem>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Writes a shell stub and gives the owner read, write and execute, so program checks find an
// existing executable file.
std::string Executable(const std::string& path) {
    WriteWholeFile(path, "#!/bin/sh\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(GuiLanguageLoaded());
        Preferences p = GlobalPreferences().Get();
        p = Preferences();
        p.DefaultSitePath = dir / "default";
        // Selection 1 makes SitePath the active location; SitesFolderChangeFlows edits
        // BasePathEdit without touching the radio buttons and relies on this.
        p.SitePathSelection = 1;
        p.SitePath = dir / "sites";
        // The folder must exist, or OK would stop at the invalid site path check.
        std::filesystem::create_directories(p.SitePath);
        GlobalPreferences().Set(p);
        program = Executable(dir / "prog");
        spaced = Executable(dir / "my prog");
    }
    void TearDown() override {
        form.reset();
        GetDialogHooks() = {};
        Entries().runCopySitesFolder = {};
        SetDialogAnswers({});
    }
    // The default argument reads the global preferences at call time, and siteOpen true makes
    // LoadPreferences lock the location controls. Making the form active lets focusWidget() report
    // where a failed check puts focus.
    TPreferencesForm& Form(bool siteOpen, const Preferences& prefs = GlobalPreferences().Get()) {
        form = std::make_unique<TPreferencesForm>(nullptr);
        form->LoadPreferences(prefs, siteOpen);
        form->show();
        QApplication::setActiveWindow(form.get());
        return *form;
    }
    template <typename W> W* Get(const char* name) { return form->findChild<W*>(name); }
    void Set(const char* edit, const std::string& text) { Get<QLineEdit>(edit)->setText(QString::fromStdString(text)); }

    PrivateSettings settings;
    TempDir dir;
    std::string program, spaced;
    std::unique_ptr<TPreferencesForm> form;
};

} // namespace

// Leading blanks are skipped; a quoted path yields the text between the quotes, an unquoted one
// ends at its first blank, and a quote with no closing one is returned whole, quote included.
TEST(SplitProgramPath, Table) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"  \t\"/opt/my browser/run\" --new %1", "/opt/my browser/run"},
        {"/usr/bin/firefox -private", "/usr/bin/firefox"},
        {"\"/no/closing quote", "\"/no/closing quote"},
        {"/usr/bin/plain", "/usr/bin/plain"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitProgramPath(c.in), c.out) << c.in;
}

// Each case fixes every check before the one it breaks, so exactly one box appears and the order
// shows: recent-file count (empty or 0 refused), HTML editor, image editor (a directory or a
// non-executable file refused), then the custom sites folder. Empty editor fields pass. On failure
// the dialog stays open, the selector shows the failing page and the field gets focus.
TEST_F(PreferencesTest, OkChecksInOrder) {
    const struct {
        const char *recent, *editor, *image, *custom;
        const char* box;
        int item; // selector item shown afterwards
        const char* focus;
    } cases[] = {
        {"", "/nope", "/nope", "/nope", "Lang_BoxPrefsCheckNumber", 0, "NumberRecentEdit"},
        {"0", "/nope", "/nope", "/nope", "Lang_BoxPrefsCheckNumber", 0, "NumberRecentEdit"},
        {"5", "/nope", "/nope", "/nope", "Lang_BoxPrefsProgramError", 2, "Editor"},
        {"5", "", "/etc", "/nope", "Lang_BoxPrefsProgramError", 2, "ImageEditor"},
        {"5", "", "/etc/passwd", "/nope", "Lang_BoxPrefsProgramError", 2, "ImageEditor"},
        {"5", "", "", "/nope", "Lang_BoxPrefsInvalidSitePath", 3, "BasePathEdit"},
    };
    for (const auto& c : cases) {
        BoxScript boxes;
        Form(false);
        Set("NumberRecentEdit", c.recent);
        Set("Editor", c.editor);
        Set("ImageEditor", c.image);
        Get<QRadioButton>("CustomLocationRadioButton")->setChecked(true);
        Set("BasePathEdit", c.custom);
        form->OkButtonClick();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.box;
        EXPECT_TRUE(boxes.Showed(c.box)) << c.box;
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_EQ(Get<QListWidget>("LeftButtons")->currentRow(), c.item) << c.box;
        EXPECT_EQ(QApplication::focusWidget(), Get<QWidget>(c.focus)) << c.box;
    }
}

// Browsing for the HTML editor puts a chosen path with a blank inside quotes and OK accepts it; an
// unquoted program followed by an argument also passes.
TEST_F(PreferencesTest, QuotedProgramsAndArgumentsPass) {
    BoxScript boxes;
    DialogAnswers answers;
    answers.openFile = [&](QWidget*, const FileQuestion&) {
        return std::optional<QString>(QString::fromStdString(spaced));
    };
    SetDialogAnswers(answers);
    Form(false);
    Get<QPushButton>("HTMLBrowseButton")->click();
    EXPECT_EQ(Get<QLineEdit>("Editor")->text().toStdString(), "\"" + spaced + "\"");
    Set("ImageEditor", program + " --edit");
    form->OkButtonClick();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->StorePreferences().HTMLEditor, "\"" + spaced + "\"");
}

TEST_F(PreferencesTest, SiteOpenLocksTheLocation) {
    BoxScript boxes;
    Preferences p = GlobalPreferences().Get();
    // The folder does not exist; with a site open OK neither checks nor changes it.
    p.SitePath = dir / "gone"; // not checked while a site is open
    Form(true, p);
    for (const char* w : {"DefaultLocationRadioButton", "CustomLocationRadioButton", "BasePathEdit", "BrowseButton"})
        EXPECT_FALSE(Get<QWidget>(w)->isEnabled()) << w;
    form->OkButtonClick();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(form->StorePreferences().SitePath, dir / "gone");
}

// A new sites folder brings the copy question. Yes copies from the old folder to the new one and
// closes only when the copy returns true; No switches folders without copying and closes.
TEST_F(PreferencesTest, SitesFolderChangeFlows) {
    const std::string target = dir / "moved";
    std::filesystem::create_directories(target);
    const struct {
        int answer;
        bool copyResult;
        bool copied;
        bool closes;
    } cases[] = {
        {Kestrix::MsgBoxYes, true, true, true},
        {Kestrix::MsgBoxYes, false, true, false}, // failed or cancelled copy: stays open
        {Kestrix::MsgBoxNo, true, false, true},   // No only switches the folder
    };
    for (const auto& c : cases) {
        BoxScript boxes;
        boxes.answers = {c.answer};
        std::vector<std::pair<std::string, std::string>> copies;
        // A recorder stands in for the copy, so no files move and the case decides the result.
        Entries().runCopySitesFolder = [&](const std::string& from, const std::string& to) {
            copies.emplace_back(from, to);
            return c.copyResult;
        };
        Form(false);
        Set("BasePathEdit", target);
        form->OkButtonClick();
        EXPECT_TRUE(boxes.Showed("Lang_BoxPrefsCopy"));
        EXPECT_EQ(copies.size(), c.copied ? 1u : 0u);
        if (c.copied) {
            EXPECT_EQ(copies[0], std::make_pair(dir / "sites", target));
        }
        EXPECT_EQ(form->result() == QDialog::Accepted, c.closes);
    }
}

TEST_F(PreferencesTest, SameFolderSpelledDifferentlyAsksNothing) {
    BoxScript boxes;
    Form(false);
    // A trailing slash names the same folder, so there is no copy question and OK closes.
    Set("BasePathEdit", dir / "sites/");
    form->OkButtonClick();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

// Choosing the default location creates its folder and still asks the copy question; No closes. In
// the second block the default path lies under a regular file, cannot be created, and the failure
// box keeps the dialog open on selector row 3.
TEST_F(PreferencesTest, DefaultFolderIsCreatedOrItsFailureReported) {
    {
        BoxScript boxes;
        boxes.answers = {Kestrix::MsgBoxNo};
        Form(false);
        Get<QRadioButton>("DefaultLocationRadioButton")->setChecked(true);
        form->OkButtonClick();
        EXPECT_TRUE(boxes.Showed("Lang_BoxPrefsCopy"));
        EXPECT_TRUE(std::filesystem::is_directory(dir / "default"));
        EXPECT_EQ(form->result(), QDialog::Accepted);
    }
    {
        BoxScript boxes;
        Preferences p = GlobalPreferences().Get();
        WriteWholeFile(dir / "afile", "x");
        p.DefaultSitePath = dir / "afile/sub";
        Form(false, p);
        Get<QRadioButton>("DefaultLocationRadioButton")->setChecked(true);
        form->OkButtonClick();
        EXPECT_TRUE(boxes.Showed("Lang_BoxPrefsDefaultSitePathFailed"));
        EXPECT_NE(form->result(), QDialog::Accepted);
        EXPECT_EQ(Get<QListWidget>("LeftButtons")->currentRow(), 3);
    }
}

// The callback adds a browser through the nested add-browser dialog, lowers the recent count to 2,
// turns auto update on and presses OK. The driver then returns true, starts the update check once,
// never stops it, and gives the site manager the sites folder.
TEST_F(PreferencesTest, DriverStoresAppliesAndRoundTripsTheBrowserList) {
    BoxScript boxes;
    SiteManager manager;
    int started = 0, stopped = 0;
    GetDialogHooks().startBackgroundUpdateCheck = [&] { ++started; };
    GetDialogHooks().stopBackgroundUpdateCheck = [&] { ++stopped; };
    Preferences p = GlobalPreferences().Get();
    p.RecentFiles = {"a", "b", "c", "d"};
    p.AutoUpdate = false;
    GlobalPreferences().Set(p);
    const std::string prog = program;
    WhenModal<TPreferencesForm>([prog](TPreferencesForm& f) {
        WhenModal<TAddBrowserForm>([prog](TAddBrowserForm& b) {
            b.findChild<QLineEdit*>("BrowserNameEdit")->setText("Mine");
            b.findChild<QLineEdit*>("Location")->setText(QString::fromStdString(prog + " --new"));
            b.ProjectProsOkClick();
        });
        f.AddBrowserButtonClick();
        f.findChild<QLineEdit*>("NumberRecentEdit")->setText("2");
        f.findChild<QCheckBox*>("AutoUpdateCheckBox")->setChecked(true);
        f.OkButtonClick();
    });
    ASSERT_TRUE(ShowPreferencesDialog(manager, false));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(manager.GetSitesFolder(), dir / "sites");
    // What reached the settings, read back from them.
    Preferences fresh;
    fresh.Load();
    ASSERT_EQ(fresh.Browsers.size(), 1u);
    EXPECT_EQ(fresh.Browsers[0], (BrowserInfo{"Mine", program + " --new"}));
    EXPECT_EQ(fresh.RecentFiles, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fresh.AutoUpdate);

    // Cancel stores nothing, even after the browser list was edited.
    WhenModal<TPreferencesForm>([](TPreferencesForm& f) {
        f.findChild<QTreeWidget*>("BrowserList")->topLevelItem(0)->setSelected(true);
        f.RemoveSelectedBrowsers();
        f.reject();
    });
    // Yes answers the question RemoveSelectedBrowsers asks; after reject the driver returns false
    // and the stored list still has its one browser.
    boxes.answers = {Kestrix::MsgBoxYes};
    EXPECT_FALSE(ShowPreferencesDialog(manager, false));
    Preferences again;
    again.Load();
    EXPECT_EQ(again.Browsers.size(), 1u);
}

TEST_F(PreferencesTest, BrowserListEditing) {
    Preferences p = GlobalPreferences().Get();
    p.Browsers = {{"Zeta", program}, {"Alpha", program}};
    Form(false, p);
    QTreeWidget* list = Get<QTreeWidget>("BrowserList");
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Alpha"); // sorted by caption
    EXPECT_FALSE(Get<QPushButton>("EditBrowserButton")->isEnabled());
    // Rows sort by caption, so Zeta is row 1; Edit is enabled only once a row is selected.
    list->topLevelItem(1)->setSelected(true); // Zeta
    EXPECT_TRUE(Get<QPushButton>("EditBrowserButton")->isEnabled());
    const std::string prog = program;
    WhenModal<TAddBrowserForm>([prog](TAddBrowserForm& b) {
        b.findChild<QLineEdit*>("BrowserNameEdit")->setText("Beta");
        b.findChild<QLineEdit*>("Location")->setText(QString::fromStdString(prog));
        b.ProjectProsOkClick();
    });
    form->AddBrowserButtonClick();
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems()[0]->text(0), "Zeta"); // the earlier selection stays
    BoxScript boxes;
    boxes.answers = {Kestrix::MsgBoxYes};
    // Adding Beta left Zeta selected; removing with Yes clears the selection, disables Edit and
    // Remove, and the stored list comes out as Alpha, Beta.
    form->RemoveSelectedBrowsers();
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(Get<QPushButton>("EditBrowserButton")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>("RemoveBrowserButton")->isEnabled());
    const auto names = form->StorePreferences().Browsers;
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].BrowserName, "Alpha");
    EXPECT_EQ(names[1].BrowserName, "Beta");
}

// Duplicate names compare with letter case and skip the entry being edited; the location must
// exist, and a path with a blank must be quoted, with arguments allowed after the closing quote. A
// refused case leaves the working list unchanged; an accepted add appends one entry and an
// accepted edit keeps the size.
TEST_F(PreferencesTest, BrowserEntryChecks) {
    BrowserInfoList list = {{"One", program}, {"Two", program}};
    const struct {
        int edit; // index of the entry edited, -1 to add
        const char* name;
        std::string location;
        const char* box; // nullptr: accepted
    } cases[] = {
        {0, "One", program, nullptr},                     // its own name
        {0, "Two", program, "Lang_BoxPrefsBrowserExist"}, // another entry's
        {-1, "one", program, nullptr},                    // letter case makes a different name
        {-1, "Three", dir / "missing", "Lang_BoxPrefsBrowserFileNotExists"},
        {-1, "Four", spaced, "Lang_BoxPrefsBrowserFileNotExists"}, // a blank needs quotes
        {-1, "Five", "\"" + spaced + "\" -x", nullptr},
    };
    for (const auto& c : cases) {
        BoxScript boxes;
        BrowserInfoList working = list;
        // Arguments are the entry to edit (nullptr to add), whether this is an add, and the list
        // used for the duplicate check and updated on OK.
        TAddBrowserForm b(nullptr, c.edit >= 0 ? &working[std::size_t(c.edit)] : nullptr, c.edit < 0, working);
        auto* ok = b.findChild<QPushButton*>("ProjectProsOk");
        // OK starts enabled only when an existing entry is edited; once name and location are set
        // it is enabled, and clearing the location disables it again.
        EXPECT_EQ(ok->isEnabled(), c.edit >= 0);
        b.findChild<QLineEdit*>("BrowserNameEdit")->setText(c.name);
        b.findChild<QLineEdit*>("Location")->setText(QString::fromStdString(c.location));
        EXPECT_TRUE(ok->isEnabled());
        b.ProjectProsOkClick();
        if (c.box) {
            EXPECT_TRUE(boxes.Showed(c.box)) << c.name;
            EXPECT_EQ(working, list) << c.name;
        } else {
            EXPECT_TRUE(boxes.shown.empty()) << c.name;
            EXPECT_EQ(b.result(), QDialog::Accepted) << c.name;
            EXPECT_EQ(working.size(), list.size() + (c.edit < 0 ? 1 : 0)) << c.name;
        }
        b.findChild<QLineEdit*>("Location")->setText("");
        EXPECT_FALSE(ok->isEnabled());
    }
}
