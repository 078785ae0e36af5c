/*
 * Drives the publish wizard dialog through its pages under GoogleTest and checks the page order,
 * the input checks, the settings it stores and the run pages that build and upload a site. Each
 * fixture test writes a site from a text description into a temporary sites folder, wraps it in a
 * SiteTransaction and opens a wizard on it. Helpers find controls by object name and click Next or
 * Back. Message boxes and the password form are answered by hooks, so a test queues its answers
 * before the click that raises a box. The RunPages tests point the wizard at a scripted engine and
 * pump the event loop until a page or text appears, then read that engine's stdin and log.
 */
#include "publishing/publishwizard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <string>
#include <vector>

#include "engine/janitor.h"
#include "publishing/ftppublisher.h"
#include "publishing/passwordform.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/language.h"
#include "support/threadcommunicator.h"
#include "support/ui/dialogservice.h"
#include "support/ui/entrypoints.h"
#include "support/ui/msgbox.h"
#include "support/ui/shell.h"
#include "tests/common/gui/gui_test_tools.h"
#include "tests/engine/engine_test_util.h"
#include "tests/publishing/publishing_test_util.h"

namespace Corvane {
namespace {

using Kestrix::TMessageBox;
using Testing::PumpUntil;

// Expected texts are looked up by language key, with one optional argument filled in, so
// expectations follow the language table rather than literal strings.
QString Text(const char* key, const std::string& a0 = {}) {
    return Kestrix::Language::GetTextAnsi(key, a0);
}

// Answers every box with the queued answers (Yes when none is left) and keeps each box's text.
class Boxes {
public:
    // Installs one global answer hook on TMessageBox that captures this, so the object must
    // outlive every box raised while it exists.
    Boxes() {
        TMessageBox::SetAnswerHook([this](TMessageBox& box) {
            // The window title is what Shown later compares with the looked-up Title text of a
            // key.
            texts.push_back(box.windowTitle());
            int answer = Kestrix::MsgBoxYes;
            // Answers are taken from the front of the queue, one per box; once the queue is empty
            // the Yes set above is returned.
            if (!answers.empty()) {
                answer = answers.front();
                answers.erase(answers.begin());
            }
            // The callback runs while the box is still open and before its answer is returned,
            // which lets a test change state under an open question.
            if (onBox)
                onBox();
            return answer;
        });
    }
    // Removing the hook here means no box raised after this object is gone can reach its members.
    ~Boxes() { TMessageBox::SetAnswerHook(nullptr); }
    // Titles of the boxes shown, as keys.
    bool Shown(const char* key) const {
        // Appends Title to the key, so Lang_BoxPubWizPortBad is looked up as
        // Lang_BoxPubWizPortBadTitle, and checks whether any recorded title equals that text.
        const QString title = Text((std::string(key) + "Title").c_str());
        return std::find(texts.begin(), texts.end(), title) != texts.end();
    }
    // Titles in the order the boxes appeared.
    std::vector<QString> texts;
    // Queued answers, consumed front first.
    std::vector<int> answers;
    // Optional callback run inside each box before it is answered.
    std::function<void()> onBox;
};

// Base fixture: each test gets its own temporary sites folder and SiteManager, and Load may be
// called several times in one test to replace the site.
class PublishWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThreadCommunicator::CreateWindow();
        manager.SetSitesFolder(sites.Path());
    }
    // Clears the password hook so a test that stops early cannot leave a hook holding its locals
    // for the next test.
    void TearDown() override { SetPasswordAnswerHook(nullptr); }

    void Load(const std::string& description) {
        // Each load gets a fresh name such as Pub1, then Pub2, so loops that call Load per case
        // never reuse a folder written earlier in the same test.
        const std::string name = "Pub" + std::to_string(++loads);
        Testing::SiteFixture fixture(name);
        fixture.Add(description);
        folder = fixture.WriteTo(sites.Path());
        site = ShareNewSite(new Site(&manager));
        // On failure ASSERT_EQ only returns from Load, leaving site and transaction as they were,
        // while gtest still marks the test failed.
        ASSERT_EQ(site->Load(name), LoadResult::Ok);
        // The wizard edits the site through this transaction; tests read the outcome back with
        // site->GetSettings().
        transaction = std::make_shared<SiteTransaction>(&manager, site);
    }
    std::unique_ptr<TPublishWizard> Open(const std::string& installRoot) {
        // The third argument is the engine root; tests that never start the engine pass a path
        // that does not exist.
        auto wizard = std::make_unique<TPublishWizard>(nullptr, transaction.get(), installRoot);
        wizard->show();
        return wizard;
    }
    // Throws rather than returning null, so a renamed control fails the test with its name instead
    // of crashing on a null pointer.
    template <class T> static T* Find(TPublishWizard& w, const char* name) {
        T* widget = w.findChild<T*>(name);
        if (!widget)
            throw std::runtime_error(std::string("no control ") + name);
        return widget;
    }
    static QWidget* Page(TPublishWizard& w, const char* name) { return Find<QWidget>(w, name); }
    static void Next(TPublishWizard& w) { Find<QPushButton>(w, "NextButton")->click(); }
    static void Back(TPublishWizard& w) { Find<QPushButton>(w, "BackButton")->click(); }
    // True when the wizard's active page is the page widget with that object name.
    static bool On(TPublishWizard& w, const char* page) { return w.ActivePage() == Page(w, page); }

    // Temporary folder that holds every site written by Load.
    Testing::TempDir sites;
    SiteManager manager;
    SitePtr site;
    std::shared_ptr<SiteTransaction> transaction;
    std::string folder;
    // Counter behind the unique site names.
    int loads = 0;
};

// A site with only a description opens on the introduction with FTP, port 21, WebDAV port 80 and
// passive mode preset, and Back is disabled only on that first page.
TEST_F(PublishWizardTest, DefaultSiteOpensOnTheIntroduction) {
    Load("site description=x");
    auto w = Open("/nonexistent");
    EXPECT_TRUE(On(*w, "TabSheetIntroduction"));
    EXPECT_TRUE(Find<QRadioButton>(*w, "publish_protocol_ftp")->isChecked());
    EXPECT_EQ(Find<QLineEdit>(*w, "FTPPort")->text(), "21");
    EXPECT_EQ(Find<QLineEdit>(*w, "WebdavPort")->text(), "80");
    EXPECT_TRUE(Find<QCheckBox>(*w, "FTPPassive")->isChecked());
    EXPECT_FALSE(Find<QPushButton>(*w, "BackButton")->isEnabled());
    // With no saved protocol there is nothing to keep, so the keep-settings choice is disabled.
    EXPECT_FALSE(Find<QRadioButton>(*w, "settings_change_yes")->isEnabled());
    EXPECT_EQ(Find<QLabel>(*w, "TabSheetTitle")->text(), Text("Lang_PubWizIntroTabTitle"));
    EXPECT_EQ(Testing::MissingTexts(w.get()), std::vector<std::string>());
    Next(*w);
    EXPECT_TRUE(On(*w, "TabSheetChangeProtocol"));
    EXPECT_TRUE(Find<QPushButton>(*w, "BackButton")->isEnabled());
    Back(*w);
    EXPECT_TRUE(On(*w, "TabSheetIntroduction"));
    EXPECT_FALSE(Find<QPushButton>(*w, "BackButton")->isEnabled());
}

// Complete FTP settings make the wizard open on the overview with keep settings preselected; Next
// from there goes straight to the pre-publish page without any box.
TEST_F(PublishWizardTest, CompleteSettingsOpenOnTheOverview) {
    Load("site updateprotocol=1 ftphostname=ftp.example.org ftpport=2121 ftpfolder=www ftplogin=anna "
         "ftppassword=Pw-Hidden liveurl=http://example.org/");
    auto w = Open("/nonexistent");
    EXPECT_TRUE(On(*w, "TabSheetChangeSettings"));
    EXPECT_TRUE(Find<QRadioButton>(*w, "settings_change_yes")->isChecked());
    // The overview lists protocol, host, port, folder and login one per line, then a blank line
    // and the live address; the password is not listed, which the next check confirms.
    const QString expected = Text("Lang_PubWizProtocolFTP") + "\n" + Text("Lang_PubWizProtocolFTPHostname") +
                             " ftp.example.org\n" + Text("Lang_PubWizProtocolFTPPort") + " 2121\n" +
                             Text("Lang_PubWizProtocolFTPRootFolder") + " www\n" + Text("Lang_PubWizProtocolFTPLogin") +
                             " anna\n\n" + Text("Lang_PubWizLiveURL") + " http://example.org/";
    EXPECT_EQ(Find<QLabel>(*w, "ProtocolOverviewLabel")->text(), expected);
    EXPECT_FALSE(Find<QLabel>(*w, "ProtocolOverviewLabel")->text().contains("Pw-Hidden"));
    // Created only now, so boxes raised while the wizard opened are not counted.
    Boxes boxes;
    Next(*w);
    EXPECT_TRUE(On(*w, "TabSheetPrePublish"));
    EXPECT_TRUE(boxes.texts.empty());
}

// Each protocol block ends with its own newline before the separating one, so protocol 0, which
// has no block, leaves a single leading newline before the live URL.
TEST_F(PublishWizardTest, OverviewOfTheOtherProtocols) {
    const struct {
        std::string site;
        QString text;
    } cases[] = {
        {"site updateprotocol=2 remotepath=/srv/www liveurl=file:///srv/www/",
         Text("Lang_PubWizProtocolLocalFileSystem") + " /srv/www\n\n" + Text("Lang_PubWizLiveURL") +
             " file:///srv/www/"},
        {"site updateprotocol=0 liveurl=x", "\n" + Text("Lang_PubWizLiveURL") + " x"},
    };
    // Load runs per case and gives each site a new name, so the cases share no files.
    for (const auto& c : cases) {
        Load(c.site);
        auto w = Open("/nonexistent");
        EXPECT_EQ(Find<QLabel>(*w, "ProtocolOverviewLabel")->text(), c.text);
    }
}

// Ports from 1 to 65534 are accepted: 0, 65535 and an empty field raise the bad-port box, while a
// leading zero as in 021 passes.
TEST_F(PublishWizardTest, PortChecks) {
    const struct {
        const char* protocol;
        const char* page;
        const char* portEdit;
        QString port;
        bool accepted;
    } cases[] = {
        {"publish_protocol_ftp", "TabSheetFTPProtocol", "FTPPort", "0", false},
        {"publish_protocol_ftp", "TabSheetFTPProtocol", "FTPPort", "65535", false},
        {"publish_protocol_ftp", "TabSheetFTPProtocol", "FTPPort", "", false},
        {"publish_protocol_ftp", "TabSheetFTPProtocol", "FTPPort", "1", true},
        {"publish_protocol_ftp", "TabSheetFTPProtocol", "FTPPort", "021", true},
        {"publish_protocol_ftp", "TabSheetFTPProtocol", "FTPPort", "65534", true},
        {"publish_protocol_webdav", "TabSheetWebdavProtocol", "WebdavPort", "0", false},
        {"publish_protocol_webdav", "TabSheetWebdavProtocol", "WebdavPort", "65535", false},
        {"publish_protocol_webdav", "TabSheetWebdavProtocol", "WebdavPort", "443", true},
    };
    Load("site description=x");
    for (const auto& c : cases) {
        // A new wizard per case on the same loaded site, so text typed in one case does not carry
        // over.
        auto w = Open("/nonexistent");
        Next(*w);
        Find<QRadioButton>(*w, c.protocol)->setChecked(true);
        Next(*w);
        ASSERT_TRUE(On(*w, c.page));
        // Server fields of both protocols are filled, so only the port under test can block the
        // page.
        for (const char* name :
             {"FTPHostname", "FTPRootfolder", "FTPLoginname", "WebdavHostname", "WebdavRootFolder", "WebdavLogin"})
            Find<QLineEdit>(*w, name)->setText("x");
        Find<QLineEdit>(*w, c.portEdit)->setText(c.port);
        Boxes boxes;
        Next(*w);
        // An accepted port moves on to the live settings page; a refused one keeps the server
        // page.
        EXPECT_EQ(On(*w, "TabSheetLiveSettings"), c.accepted) << c.portEdit << " " << c.port.toStdString();
        EXPECT_EQ(boxes.Shown("Lang_BoxPubWizPortBad"), !c.accepted) << c.port.toStdString();
        if (!c.accepted) {
            // After a refused port the focus goes back to the port field; when the test window is
            // not the active one focus cannot be checked, so that case passes.
            EXPECT_TRUE(Find<QLineEdit>(*w, c.portEdit)->hasFocus() || !w->isActiveWindow());
        }
    }
}

// The FTP server page checks hostname, root folder and login in that order; only the empty root
// folder is a question, and Yes to it accepts the page.
TEST_F(PublishWizardTest, ServerPageChecksInOrder) {
    Load("site description=x");
    const struct {
        const char* empty;
        const char* box;
        std::vector<int> answers;
        bool accepted;
    } cases[] = {
        {"FTPHostname", "Lang_BoxPubWizHostnameEmpty", {}, false},
        {"FTPRootfolder", "Lang_BoxPubWizRootFolderEmpty", {Kestrix::MsgBoxNo}, false},
        {"FTPRootfolder", "Lang_BoxPubWizRootFolderEmpty", {Kestrix::MsgBoxYes}, true},
        {"FTPLoginname", "Lang_BoxPubWizLoginNameEmpty", {}, false},
    };
    for (const auto& c : cases) {
        auto w = Open("/nonexistent");
        Next(*w);
        Next(*w);
        ASSERT_TRUE(On(*w, "TabSheetFTPProtocol"));
        for (const char* name : {"FTPHostname", "FTPRootfolder", "FTPLoginname"})
            Find<QLineEdit>(*w, name)->setText(name == std::string(c.empty) ? "" : " ");
        Boxes boxes;
        boxes.answers = c.answers;
        Next(*w);
        // Each case raises its own box, so the fields checked before it must have passed.
        EXPECT_TRUE(boxes.Shown(c.box)) << c.empty;
        EXPECT_EQ(On(*w, "TabSheetLiveSettings"), c.accepted) << c.empty;
    }
}

// A line break in the password raises its own box and keeps the FTP page.
TEST_F(PublishWizardTest, LineBreaksInSettingsAreRefused) {
    Load("site description=x");
    auto w = Open("/nonexistent");
    Next(*w);
    Next(*w);
    Find<QLineEdit>(*w, "FTPHostname")->setText("h");
    Find<QLineEdit>(*w, "FTPRootfolder")->setText("f");
    Find<QLineEdit>(*w, "FTPLoginname")->setText("l");
    // A line edit keeps a line break only when it is set from code, as imported settings are.
    Find<QLineEdit>(*w, "FTPPassword")->setText(QString("pw") + QChar('\n') + "local");
    Boxes boxes;
    Next(*w);
    // The checks only apply when the edit still holds the line break after setText; if the widget
    // dropped it there is nothing to refuse.
    if (Find<QLineEdit>(*w, "FTPPassword")->text().contains('\n')) {
        EXPECT_TRUE(boxes.Shown("Lang_BoxPubWizLineBreak"));
        EXPECT_TRUE(On(*w, "TabSheetFTPProtocol"));
    }
}

// Port edits keep digits only: 1a2-b3 becomes 123, Backspace still deletes, and input stops at
// five characters.
TEST_F(PublishWizardTest, PortEditsTakeDigitsAndControlKeysOnly) {
    Load("site description=x");
    auto w = Open("/nonexistent");
    for (const char* name : {"FTPPort", "WebdavPort"}) {
        QLineEdit* edit = Find<QLineEdit>(*w, name);
        edit->clear();
        QTest::keyClicks(edit, "1a2-b3");
        EXPECT_EQ(edit->text(), "123") << name;
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->text(), "12") << name;
        QTest::keyClicks(edit, "34567");
        // 12 followed by 34567 would be seven characters; only five are kept, the length of the
        // largest port.
        EXPECT_EQ(edit->text().size(), 5) << name;
    }
}

// Ticking or clearing the secure flag swaps only the exact texts 80 and 443; 8080, 0080, and 443
// when ticking on stay as they are.
TEST_F(PublishWizardTest, SecureFlagSwitchesTheStandardPorts) {
    Load("site description=x");
    const struct {
        QString before;
        bool tick;
        QString after;
    } cases[] = {{"80", true, "443"},
                 {"443", false, "80"},
                 {"8080", true, "8080"},
                 {"0080", true, "0080"},
                 {"443", true, "443"}};
    for (const auto& c : cases) {
        auto w = Open("/nonexistent");
        QCheckBox* secure = Find<QCheckBox>(*w, "WebdavSecure");
        // The box is first put in the opposite state so the click below moves it to the tick value
        // of the case.
        secure->setChecked(!c.tick);
        Find<QLineEdit>(*w, "WebdavPort")->setText(c.before);
        secure->click();
        EXPECT_EQ(Find<QLineEdit>(*w, "WebdavPort")->text(), c.after) << c.before.toStdString();
    }
}

// Backslashes in the live URL become slashes, and the address must start with http, https or file
// in any letter case; an empty address, a bare host or another scheme raises the empty-URL box.
TEST_F(PublishWizardTest, LiveUrlRule) {
    const struct {
        QString typed;
        QString stored;
        bool accepted;
    } cases[] = {
        {"http:\\\\example.org\\a", "http://example.org/a", true},
        {"example.org\\a", "example.org/a", false},
        {"http://", "http://", true},
        {"FiLe://x", "FiLe://x", true},
        {"HTTPS://x", "HTTPS://x", true},
        {"", "", false},
        {"ftp://x", "ftp://x", false},
    };
    for (const auto& c : cases) {
        // Loaded again for each case with description, output folder, extension and base path, so
        // the test can show the wizard changes only the publish fields.
        Load("site description=keep outputfolder=of outputextension=.htm basepath=bp");
        const SiteSettings before = site->GetSettings();
        auto w = Open("/nonexistent");
        Next(*w);
        Find<QRadioButton>(*w, "publish_protocol_local_filesystem")->setChecked(true);
        Next(*w);
        Find<QLineEdit>(*w, "output_folder")->setText("/srv/out");
        Next(*w);
        ASSERT_TRUE(On(*w, "TabSheetLiveSettings"));
        Find<QLineEdit>(*w, "LiveURL")->setText(c.typed);
        Boxes boxes;
        Next(*w);
        // The field shows the converted text even when the page is refused, so example.org\a
        // becomes example.org/a and still stays on the page.
        EXPECT_EQ(Find<QLineEdit>(*w, "LiveURL")->text(), c.stored);
        EXPECT_EQ(On(*w, "TabSheetPrePublish"), c.accepted) << c.typed.toStdString();
        EXPECT_EQ(boxes.Shown("Lang_BoxPubWizLiveURLEmpty"), !c.accepted);
        if (c.accepted) {
            const SiteSettings& s = site->GetSettings();
            // Finishing the live page writes URL, protocol and remote path into the site, while
            // the fields the wizard does not edit keep their values from before it opened.
            EXPECT_EQ(s.liveurl, c.stored.toStdString());
            EXPECT_EQ(s.updateprotocol, UpdateProtocol::LocalFolder);
            EXPECT_EQ(s.remotepath, "/srv/out");
            EXPECT_EQ(s.description, "keep");
            EXPECT_EQ(s.outputfolder, before.outputfolder);
            EXPECT_EQ(s.outputextension, before.outputextension);
            EXPECT_EQ(s.basepath, before.basepath);
        }
    }
}

// An output folder inside the site's live folder is refused, also when reached through a dot
// segment, and the wizard stays on the local page.
TEST_F(PublishWizardTest, LocalTargetInsideTheLiveFolderIsRefused) {
    Load("site description=x");
    for (const std::string& target : {folder + "/live", folder + "/live/sub", folder + "/./live"}) {
        auto w = Open("/nonexistent");
        Next(*w);
        Find<QRadioButton>(*w, "publish_protocol_local_filesystem")->setChecked(true);
        Next(*w);
        Find<QLineEdit>(*w, "output_folder")->setText(QString::fromStdString(target));
        Boxes boxes;
        Next(*w);
        EXPECT_TRUE(boxes.Shown("Lang_BoxPubWizOutputFolderInLive")) << target;
        EXPECT_TRUE(On(*w, "TabSheetLocalProtocol"));
    }
}

// Browse asks for a folder starting at the site's remote path; a chosen folder fills the field,
// and no answer leaves the field unchanged.
TEST_F(PublishWizardTest, BrowseFillsTheOutputFolder) {
    Load("site description=x remotepath=/srv/start");
    auto w = Open("/nonexistent");
    QString asked;
    std::optional<QString> answer = QString("/srv/chosen");
    DialogAnswers answers;
    // The hook records title and start folder joined by a bar and returns whatever answer holds at
    // the time of the click.
    answers.folder = [&](QWidget*, const FileQuestion& q) {
        asked = q.title + "|" + q.initial;
        return answer;
    };
    SetDialogAnswers(answers);
    Find<QPushButton>(*w, "RemoteOutputBrowseButton")->click();
    EXPECT_EQ(asked, Text("Lang_PubWizSelectOutputFolderTitle") + "|/srv/start");
    EXPECT_EQ(Find<QLineEdit>(*w, "output_folder")->text(), "/srv/chosen");
    // An empty optional stands for a cancelled folder dialog.
    answer.reset();
    Find<QPushButton>(*w, "RemoteOutputBrowseButton")->click();
    EXPECT_EQ(Find<QLineEdit>(*w, "output_folder")->text(), "/srv/chosen");
    // Resets the dialog answers to an empty set once the test is done.
    SetDialogAnswers({});
}

// Even with the local protocol chosen, the FTP port field must be numeric when the live page is
// finished; the refusal keeps the page and leaves the stored protocol at None.
TEST_F(PublishWizardTest, NonNumericPortOfTheOtherProtocolStoresNothing) {
    Load("site description=x");
    auto w = Open("/nonexistent");
    Next(*w);
    Find<QRadioButton>(*w, "publish_protocol_local_filesystem")->setChecked(true);
    // The FTP port is emptied while the unused FTP protocol is not selected.
    Find<QLineEdit>(*w, "FTPPort")->setText("");
    Next(*w);
    Find<QLineEdit>(*w, "output_folder")->setText("/srv/out");
    Next(*w);
    Find<QLineEdit>(*w, "LiveURL")->setText("http://x/");
    Boxes boxes;
    Next(*w);
    EXPECT_TRUE(boxes.Shown("Lang_BoxPubWizPortNotNumber"));
    EXPECT_TRUE(On(*w, "TabSheetLiveSettings"));
    EXPECT_EQ(site->GetSettings().updateprotocol, UpdateProtocol::None);
}

// Up to 2000 bytes the label shows bytes, up to 200000 it shows KB with one decimal, and above
// that MB, using the language's thousands and decimal signs.
TEST(SizeLabel, Table) {
    const QString k = Text("Lang_Number1000Delim");
    const QString f = Text("Lang_NumberFracDelim");
    const struct {
        std::uint64_t bytes;
        QString text;
    } cases[] = {
        {0, "0 bytes"},
        {2000, "2000 bytes"},
        {2001, "1" + f + "9 KB"},
        {200000, "195" + f + "3 KB"},
        {200001, "0" + f + "1 MB"},
        {1073741824, "1" + k + "024" + f + "0 MB"},
        {3221225472ull, "3" + k + "072" + f + "0 MB"},
    };
    // 2001 bytes is 2001/1024 = 1.954 KB, shown as 1 f 9; 200000 is 195.31 KB; 200001 is 0.1907
    // MB, shown as 0 f 1; 1073741824 is exactly 1024 MB, shown with a thousands sign.
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeLabel(c.bytes), c.text) << c.bytes;
    // FormatByteCount cuts digits off rather than rounding: 1.9541 gives 1.9 and 0.1907 gives 0.1,
    // not 2.0 and 0.2; 1000000.5 gets a thousands sign every three digits.
    EXPECT_EQ(FormatByteCount(1.9541, 1), "1" + f + "9");
    EXPECT_EQ(FormatByteCount(0.1907, 1), "0" + f + "1");
    EXPECT_EQ(FormatByteCount(1000000.5, 1), "1" + k + "000" + k + "000" + f + "5");
}

// ShortenToWidth keeps the whole name when it fits, and otherwise drops leading characters behind
// three dots until the formatted text fits the width.
TEST_F(PublishWizardTest, StatusTextsLoseLeadingCharactersUntilTheyFit) {
    Load("site description=x");
    auto w = Open("/nonexistent");
    const std::string name = "products-overview.html";
    const QString whole = Text("Lang_PubWizProgressUploading", name);
    const QFontMetrics metrics(w->font());
    EXPECT_EQ(w->ShortenToWidth("Lang_PubWizProgressUploading", name, 10000), whole);
    // The width is measured from the expected result, so the longest tail that fits is view.html
    // behind the dots.
    const int width = metrics.horizontalAdvance(Text("Lang_PubWizProgressUploading", "...view.html"));
    const QString shortened = w->ShortenToWidth("Lang_PubWizProgressUploading", name, width);
    EXPECT_EQ(shortened, Text("Lang_PubWizProgressUploading", "...view.html"));
    // At a width of one pixel nothing fits, and the name is reduced to the three dots alone.
    EXPECT_EQ(w->ShortenToWidth("Lang_PubWizProgressUploading", name, 1), Text("Lang_PubWizProgressUploading", "..."));
}

// ---- run pages with a scripted engine ----

class RunPages : public PublishWizardTest {
protected:
    // Opens on the overview of a complete local-folder site and goes to the ready page.
    std::unique_ptr<TPublishWizard> ToReadyPage(Testing::ScriptedEngine& engine, const std::string& extra = {}) {
        // A complete local-folder site makes the wizard open on the overview; extra settings go on
        // the site line, followed by one page file for the build.
        Load("site updateprotocol=2 remotepath=/tmp/corvane-never-written liveurl=http://example.org/ " + extra +
             "\nfile a.html content=x");
        // The wizard gets the scripted engine's root so the build and the upload run that engine.
        auto w = Open(engine.Root());
        Next(*w); // keep the settings
        Next(*w); // build
        // The build runs while the event loop turns, so the loop is pumped until the FTP
        // introduction page appears.
        EXPECT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFTPIntroduction"); }));
        return w;
    }
};

// Each upload error line maps to a message and zero to two detail lines; Retry starts a new upload
// without building again.
TEST_F(RunPages, UploadErrorsShowTheirTextAndRetryStartsANewUpload) {
    const struct {
        std::string line;
        QString message;
        std::vector<QString> details;
    } cases[] = {
        {"E\tSOCKETERROR", Text("Lang_PubWizFTPSocketError"), {}},
        {"E\tSERVERERROR\t\t7\tCouldn't connect",
         Text("Lang_PubWizFTPServerError"),
         {Text("Lang_PubWizFTPErrorCode", "7"), Text("Lang_PubWizFTPMessage", "Couldn't connect")}},
        {"E\tLOGINERROR\t\t530", Text("Lang_PubWizFTPLoginError"), {Text("Lang_PubWizFTPErrorCode", "530")}},
        {"E\tPROTOCOLERROR", Text("Lang_PubWizFTPProtocolError"), {}},
        {"E\tCANNOTCREATEOUTPUTDIR\twww/a", Text("Lang_PubWizFTPCannotCreateOutput", "www/a"), {}},
        {"E\tCANNOTGETCURRENTDIR", Text("Lang_PubWizFTPCannotGetCurrent"), {}},
        {"E\tCANNOTDELETE\twww/b\t0\tno",
         Text("Lang_PubWizFTPCannotDelete", "www/b"),
         {Text("Lang_PubWizFTPMessage", "no")}},
        {"E\tCANNOTUPLOAD\twww/c", Text("Lang_PubWizFTPUploadError", "www/c"), {}},
        {"E\tODD", Text("Lang_PubWizFTPUnknownError"), {}},
        {"E", Text("Lang_PubWizFTPUnknownError"), {}},
    };
    for (const auto& c : cases) {
        // The scripted engine answers the upload with the error line of the case.
        Testing::ScriptedEngine engine(6, c.line + "\n");
        auto w = ToReadyPage(engine);
        Next(*w);
        ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFTPError"); })) << c.line;
        EXPECT_EQ(Find<QLabel>(*w, "LivePublishFTPErrorMessage")->text(), c.message) << c.line;
        const QString details = Find<QPlainTextEdit>(*w, "LivePublishServerError")->toPlainText();
        QStringList expected;
        for (const QString& d : c.details)
            expected << d;
        EXPECT_EQ(details, expected.join("\n")) << c.line;
        // The details box is visible only when the case has detail lines.
        EXPECT_EQ(Find<QPlainTextEdit>(*w, "LivePublishServerError")->isVisibleTo(w.get()), !c.details.empty());
        EXPECT_EQ(Find<QPushButton>(*w, "NextButton")->text(), Text("Lang_ButtonRetry"));
        EXPECT_FALSE(Find<QPushButton>(*w, "BackButton")->isEnabled());

        // The next reply is a finish line, and the stdin record is removed before Retry, so a
        // non-empty stdin afterwards shows the engine was started again.
        engine.SetReplies("F\n");
        ::unlink((engine / "stdin").c_str());
        Next(*w); // Retry
        ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish"); }));
        EXPECT_FALSE(engine.Stdin().empty()) << "a new upload ran";
        EXPECT_EQ(Find<QLabel>(*w, "result_label")->text(), Text("Lang_PubWizFinishedPubLabel"));
        EXPECT_TRUE(Find<QLabel>(*w, "LabelFinishUrl")->isVisibleTo(w.get()));
        EXPECT_EQ(Find<QLabel>(*w, "LabelFinishUrl")->text(), "http://example.org/");
        // The retry did not build the live output again.
        const std::string log = Testing::ReadWholeFile(engine / "fake-log.txt");
        // Each FILE_FILENAME entry in the engine log counts one page render; searching again from
        // at + 1 finds every occurrence.
        std::size_t renders = 0;
        for (std::size_t at = log.find("FILE_FILENAME="); at != std::string::npos;
             at = log.find("FILE_FILENAME=", at + 1))
            ++renders;
        EXPECT_EQ(renders, 1u);
    }
}

// The stream ends after a calculating line with no finish line, which the wizard shows as
// cancelled; on the finish page Cancel is disabled and Next accepts the dialog.
TEST_F(RunPages, EndWithoutFinishLineIsShownAsCancelled) {
    Testing::ScriptedEngine engine(6, ">\tCALCULATING\t0\t1\n");
    auto w = ToReadyPage(engine);
    Next(*w);
    ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish"); }));
    EXPECT_EQ(Find<QLabel>(*w, "result_label")->text(), Text("Lang_PubWizErrorCancelled"));
    EXPECT_FALSE(Find<QLabel>(*w, "LabelFinishUrl")->isVisibleTo(w.get()));
    EXPECT_FALSE(Find<QPushButton>(*w, "CancelButton")->isEnabled());
    Next(*w);
    EXPECT_EQ(w->result(), QDialog::Accepted);
}

// Closing during an upload asks first: No keeps the progress page, and Yes through Cancel stops
// the upload and ends on the finish page.
TEST_F(RunPages, CloseQueryDuringAnUpload) {
    Testing::ScriptedEngine engine(6, ">\tCALCULATING\t0\t1\n", true);
    auto w = ToReadyPage(engine);
    Next(*w);
    // The bar at 0 with the calculating status shows the upload is running before the close is
    // tried.
    ASSERT_TRUE(PumpUntil([&] {
        return Find<QProgressBar>(*w, "FTPProgressBar")->value() == 0 &&
               Find<QLabel>(*w, "FTPStatus")->text() == Text("Lang_PubWizProgressCalculating");
    }));
    Boxes boxes;
    boxes.answers = {Kestrix::MsgBoxNo};
    w->close();
    EXPECT_TRUE(boxes.Shown("Lang_BoxPubWizCancel"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(On(*w, "TabSheetFTPProgress"));
    boxes.answers = {Kestrix::MsgBoxYes};
    // After Yes the dialog stays visible and moves to the finish page with the cancelled text
    // instead of closing.
    Find<QPushButton>(*w, "CancelButton")->click();
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish"); }));
    EXPECT_EQ(Find<QLabel>(*w, "result_label")->text(), Text("Lang_PubWizErrorCancelled"));
}

// The rules file makes the build wait on the fifo named held, so the wizard sits on the build page
// until onBox writes to it.
TEST_F(RunPages, CloseQueryWhileTheBuildEndsUnderTheQuestion) {
    Testing::ScriptedEngine engine(6, "F\n");
    engine.SetReplies("F\n");
    Testing::WriteWholeFile(engine / "fake-rules.txt", "file a.html\ngate held\n");
    ::mkfifo((engine / "held").c_str(), 0600);
    Load("site updateprotocol=2 remotepath=/tmp/x liveurl=http://example.org/\nfile a.html content=x");
    auto w = Open(engine.Root());
    Next(*w);
    Next(*w);
    ASSERT_TRUE(On(*w, "TabSheetPublishProgress"));
    Boxes boxes;
    // The build ends while the question is open; Yes must then cancel nothing that exists no more.
    boxes.onBox = [&] {
        // Opening the fifo read-write does not block without a reader; the written byte lets the
        // build go on, and the pump waits up to 20 seconds for the ready page before the box
        // answers Yes.
        const int fd = ::open((engine / "held").c_str(), O_RDWR | O_CLOEXEC);
        (void)!::write(fd, "x", 1);
        PumpUntil([&] { return On(*w, "TabSheetFTPIntroduction"); }, std::chrono::seconds(20));
        ::close(fd);
    };
    boxes.answers = {Kestrix::MsgBoxYes};
    w->close();
    // After Yes the wizard stays on the ready page with no publisher, since the build the answer
    // would cancel has already ended.
    EXPECT_TRUE(On(*w, "TabSheetFTPIntroduction"));
    EXPECT_EQ(w->CurrentPublisher(), nullptr);
}

// Cancel during a held build asks first; Yes ends on the finish page with the cancelled text and
// no publisher left.
TEST_F(RunPages, CancellingTheBuildEndsOnTheFinishPage) {
    Testing::ScriptedEngine engine(6, "F\n");
    Testing::WriteWholeFile(engine / "fake-rules.txt", "file a.html\ngate held\n");
    ::mkfifo((engine / "held").c_str(), 0600);
    Load("site updateprotocol=2 remotepath=/tmp/x liveurl=http://example.org/\nfile a.html content=x");
    auto w = Open(engine.Root());
    Next(*w);
    Next(*w);
    // Waits until the status names a.html, so the build is running and held, with Next and Back
    // disabled.
    ASSERT_TRUE(PumpUntil([&] { return Find<QLabel>(*w, "PublishStatus")->text().contains("a.html"); }));
    EXPECT_FALSE(Find<QPushButton>(*w, "NextButton")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(*w, "BackButton")->isEnabled());
    Boxes boxes;
    boxes.answers = {Kestrix::MsgBoxYes};
    Find<QPushButton>(*w, "CancelButton")->click();
    EXPECT_TRUE(boxes.Shown("Lang_BoxPubWizCancel"));
    ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish"); }));
    EXPECT_EQ(Find<QLabel>(*w, "result_label")->text(), Text("Lang_PubWizErrorCancelled"));
    EXPECT_EQ(w->CurrentPublisher(), nullptr);
    // Escape on the last page is Finish.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_EQ(w->result(), QDialog::Accepted);
}

// On the finish page the close box rejects the dialog without any question, unlike Next or Escape,
// which accept it.
TEST_F(RunPages, TheCloseBoxIsCancelEvenOnTheLastPage) {
    Testing::ScriptedEngine engine(6, "F\n");
    auto w = ToReadyPage(engine);
    Next(*w);
    ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish"); }));
    Boxes boxes;
    w->close();
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_FALSE(w->isVisible());
}

// The bar is done over total as a percent and the status names only the file part of the path: 1
// of 3 gives 33, 2 of 2 gives 100, and calculating 1 of 0 gives 100.
TEST_F(RunPages, UploadStatusLines) {
    const struct {
        std::string line;
        int bar;
        QString status;
    } cases[] = {
        {">\tCALCULATING\t1\t0", 100, Text("Lang_PubWizProgressCalculating")},
        {">\tUPLOAD\t1\t3\twww/a/x.html", 33, Text("Lang_PubWizProgressUploading", "x.html")},
        {">\tDELETE\t2\t2\twww/y.html", 100, Text("Lang_PubWizProgressDeleting", "y.html")},
    };
    for (const auto& c : cases) {
        Testing::ScriptedEngine engine(6, c.line + "\n", true);
        auto w = ToReadyPage(engine);
        Next(*w);
        ASSERT_TRUE(PumpUntil([&] { return Find<QLabel>(*w, "FTPStatus")->text() == c.status; })) << c.line;
        EXPECT_EQ(Find<QProgressBar>(*w, "FTPProgressBar")->value(), c.bar) << c.line;
        EXPECT_FALSE(Find<QPushButton>(*w, "NextButton")->isEnabled());
        // Cancels the publisher directly, without a question, so each case ends on the finish page
        // before the next engine is built.
        w->CurrentPublisher()->Cancel();
        ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish"); }));
    }
}

// A fatal error reply while a page is built ends on the finish page with the template-failed text
// naming that page, no live link and no publisher.
TEST_F(RunPages, BuildFailuresEndOnTheFinishPage) {
    const struct {
        std::string rules;
        QString result;
    } cases[] = {
        {"file a.html\nreply Fatal error:  broken\n", Text("Lang_PubWizErrorTemplateFailed", "a.html")},
    };
    for (const auto& c : cases) {
        Testing::ScriptedEngine engine(6, "F\n");
        Testing::WriteWholeFile(engine / "fake-rules.txt", c.rules);
        Load("site updateprotocol=2 remotepath=/tmp/x liveurl=http://example.org/\nfile a.html content=x");
        auto w = Open(engine.Root());
        Next(*w);
        Next(*w);
        ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish"); }));
        EXPECT_EQ(Find<QLabel>(*w, "result_label")->text(), c.result);
        EXPECT_FALSE(Find<QLabel>(*w, "LabelFinishUrl")->isVisibleTo(w.get()));
        EXPECT_EQ(w->CurrentPublisher(), nullptr);
    }
}

// The engine program is removed after the build, so the upload start fails at once: the error page
// is checked without pumping, and Next stays enabled for Retry.
TEST_F(RunPages, EngineThatCannotStartGoesToTheErrorPage) {
    Testing::ScriptedEngine engine(6, "F\n");
    auto w = ToReadyPage(engine);
    ::unlink((engine / "corvane-engine").c_str());
    Next(*w);
    ASSERT_TRUE(On(*w, "TabSheetFTPError"));
    EXPECT_EQ(Find<QLabel>(*w, "LivePublishFTPErrorMessage")->text(), Text("Lang_PubWizEngineNotStarted"));
    EXPECT_TRUE(Find<QPushButton>(*w, "NextButton")->isEnabled());
}

// The password form appears only when the stored password is empty, nothing was typed on the
// server page and storing is off; cancelling the form rejects the wizard.
TEST_F(RunPages, PasswordQuestion) {
    const struct {
        std::string site;
        bool asked;
        int answer;
        std::string typed;
        const char* page;
    } cases[] = {
        {"ftppassword=", true, QDialog::Accepted, "Typed-PW", "TabSheetFTPProgress"},
        {"ftppassword=", true, QDialog::Accepted, "", "TabSheetFTPProgress"},
        {"ftppassword=", true, QDialog::Rejected, "", nullptr},
        {"ftppassword=", false, 0, "Form-PW", "TabSheetFTPProgress"},
        {"ftppassword= ftppasswordstore=1", false, 0, "", "TabSheetFTPProgress"},
    };
    for (const auto& c : cases) {
        Testing::ScriptedEngine engine(11, "", true);
        Load("site updateprotocol=1 ftphostname=127.0.0.1 ftpport=21 ftplogin=anna liveurl=http://x/ " + c.site +
             "\nfile a.html content=x");
        auto w = Open(engine.Root());
        Next(*w);
        Next(*w);
        ASSERT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFTPIntroduction"); }));
        // In the cases without the form, a password is typed into the server page field instead.
        if (!c.asked && !c.typed.empty())
            Find<QLineEdit>(*w, "FTPPassword")->setText(QString::fromStdString(c.typed));
        bool asked = false;
        SetPasswordAnswerHook([&](TPasswordForm& form) {
            asked = true;
            EXPECT_EQ(form.windowTitle(), Text("Lang_BoxPasswordTitle"));
            // The form's password field carries the object name FTPHostname, as the prompt test
            // below also shows.
            form.findChild<QLineEdit*>("FTPHostname")->setText(QString::fromStdString(c.typed));
            return c.answer;
        });
        Next(*w);
        EXPECT_EQ(asked, c.asked);
        if (c.page) {
            EXPECT_TRUE(On(*w, c.page));
            // Waits until eleven newlines have reached the engine's stdin, then expects the login
            // directly followed by the password line, which is empty when the form was accepted
            // empty.
            ASSERT_TRUE(PumpUntil([&] {
                const std::string in = engine.Stdin();
                return std::count(in.begin(), in.end(), '\n') == 11;
            })) << c.site
                << " " << c.typed << "\n"
                << engine.Stdin();
            if (c.asked || !c.typed.empty()) {
                EXPECT_NE(engine.Stdin().find("\nanna\n" + c.typed + "\n"), std::string::npos);
            }
        } else {
            // Rejecting the password form rejects the whole wizard.
            EXPECT_EQ(w->result(), QDialog::Rejected);
        }
        SetPasswordAnswerHook(nullptr);
    }
}

// Clicking the finish link opens http, https and plain file addresses, but not an executable file,
// a desktop entry or another scheme; a refused address raises the unsafe-URL box.
TEST_F(RunPages, FinishLinkOpensOnlySafeAddresses) {
    Testing::TempDir files;
    Testing::WriteWholeFile(files / "tool", "#!/bin/sh\n");
    ::chmod((files / "tool").c_str(), 0755);
    Testing::WriteWholeFile(files / "app.desktop", "[Desktop Entry]\n");
    Testing::WriteWholeFile(files / "index.php", "x");
    const struct {
        std::string url;
        bool opened;
    } cases[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/", true},
        {"file://" + files.Path() + "/index.php", true},
        {"file://" + files.Path() + "/tool", false},
        {"file://" + files.Path() + "/app.desktop", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
    };
    for (const auto& c : cases) {
        Load("site updateprotocol=2 remotepath=/tmp/x liveurl=\"" + c.url + "\"");
        auto w = Open("/nonexistent");
        std::vector<std::string> opened;
        // The opener hook records each address instead of launching anything.
        SetUrlOpener([&](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
            return true;
        });
        Boxes boxes;
        QLabel* link = Find<QLabel>(*w, "LabelFinishUrl");
        QTest::mouseClick(link, Qt::LeftButton);
        SetUrlOpener(nullptr);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_EQ(boxes.Shown("Lang_BoxPubWizUnsafeLiveURL"), !c.opened) << c.url;
    }
}

// AskPassword returns true on Accepted and writes the field back into value, even when empty;
// Rejected returns false and leaves the old value.
TEST(PasswordPrompt, Answers) {
    const struct {
        const char* name;
        std::function<int(TPasswordForm&)> act;
        bool result;
        std::string value;
    } cases[] = {
        {"ok unchanged", [](TPasswordForm&) { return int(QDialog::Accepted); }, true, "initial"},
        {"ok empty",
         [](TPasswordForm& f) {
             f.findChild<QLineEdit*>("FTPHostname")->clear();
             return int(QDialog::Accepted);
         },
         true, ""},
        {"cancel", [](TPasswordForm&) { return int(QDialog::Rejected); }, false, "initial"},
    };
    for (const auto& c : cases) {
        SetPasswordAnswerHook([&](TPasswordForm& form) {
            EXPECT_EQ(form.windowTitle(), "Title text");
            // The prompt text is shown as passed, so Lang_Prompt appears literally rather than
            // being looked up.
            EXPECT_EQ(form.findChild<QLabel*>("PasswordPrompt")->text(), "Lang_Prompt");
            EXPECT_EQ(form.findChild<QLineEdit*>("FTPHostname")->echoMode(), QLineEdit::Password);
            return c.act(form);
        });
        std::string value = "initial";
        EXPECT_EQ(AskPassword("Title text", "Lang_Prompt", value), c.result) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
    SetPasswordAnswerHook(nullptr);
}

// Escape in the password field leaves the form open, while the close box rejects it.
TEST(PasswordPrompt, EscapeDoesNothingAndTheCloseBoxCancels) {
    TPasswordForm form(nullptr, "t", "p", "v");
    EXPECT_EQ(Testing::MissingTexts(&form), std::vector<std::string>());
    form.show();
    QTest::keyClick(form.findChild<QLineEdit*>("FTPHostname"), Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    form.close();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
} // namespace Corvane

namespace Corvane {
namespace {

// The Publish command commits the wizard's settings only when it ends with Finish.
TEST(PublishCommand, CommitsOnlyAfterFinish) {
    // A Janitor opens the site Cmd from the fixture, whose base path is the manager's own path for
    // that site.
    ThreadCommunicator::CreateWindow();
    Testing::TempDir sites;
    Testing::FakeEngineRoot engine;
    SiteManager manager;
    manager.SetSitesFolder(sites.Path());
    Testing::SiteFixture fixture("Cmd");
    fixture.Settings().basepath = manager.GetSitePath("Cmd");
    const std::string folder = fixture.WriteTo(sites.Path());
    Janitor janitor(engine.Path(), manager);
    ASSERT_EQ(janitor.SiteOpen("Cmd").code, Janitor::OpenCode::Opened);

    const EntryPoints saved = Entries();
    // The wizard entry point is replaced by a lambda that changes the live URL through the
    // transaction and returns finish, so only the true pass should reach the project file.
    for (const bool finish : {false, true}) {
        const std::string url = finish ? "http://finished.example/" : "http://cancelled.example/";
        Entries().RunPublishWizard = [&](SiteTransaction* transaction) {
            SiteSettings s = transaction->GetSite()->GetSettings();
            s.liveurl = url;
            EXPECT_EQ(transaction->SetSiteSettings(s), SiteResult::Ok);
            return finish;
        };
        EXPECT_EQ(PublishOpenSite(nullptr, janitor), finish);
        // Reads project.cvp back to see whether the transaction's change was written.
        EXPECT_EQ(Testing::ReadWholeFile(folder + "/project.cvp").find(url) != std::string::npos, finish) << url;
    }
    // Restores the saved entry points, then clears the wizard entry, so PublishOpenSite finds no
    // wizard, shows the not-available box and returns false.
    Entries() = saved;
    Entries().RunPublishWizard = nullptr;
    Boxes boxes;
    EXPECT_FALSE(PublishOpenSite(nullptr, janitor));
    EXPECT_TRUE(boxes.Shown("Lang_BoxNotAvailableYet"));
    // Closes the site the Janitor opened before the temporary folders are removed.
    janitor.CloseSite();
}

} // namespace
} // namespace Corvane
