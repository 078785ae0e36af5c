// The whole publication wizard against the real engine and real servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/scheduler.h"
#include "engine/solovane.h"
#include "kestrix/errstream.h"
#include "kestrix/path.h"
#include "publishing/publishwizard.h"
#include "site/site.h"
#include "site/sitemanager.h"
#include "site/transaction.h"
#include "support/language.h"
#include "support/threadcommunicator.h"
#include "support/ui/msgbox.h"
#include "tests/engine/engine_test_util.h"
#include "tests/publishing/publishing_test_util.h"

namespace Corvane {
namespace {

namespace fs = std::filesystem;
using Testing::PumpUntil;

// Environment variable that only the HTTPS test with the test authority sets, to the CA file's
// path; SetUp and TearDown both unset it so no other test in the process inherits it.
const char* const CaVariable = "CORVANE_ENGINE_CAINFO";

// Looks up a translated text by key with one optional argument, so assertions compare against the
// text the wizard itself shows.
QString Text(const char* key, const std::string& a0 = {}) {
    return Kestrix::Language::GetTextAnsi(key, a0);
}

// What a target is, and how the wizard's protocol page is filled for it.
struct Target {
    std::string name;
    // Object name of the radio button checked on the protocol page.
    const char* protocol;
    // Called with the whole wizard once the protocol's settings page is showing; it finds that
    // page's fields by object name and sets them.
    std::function<void(QWidget&)> fill;
    std::string folder; // the folder on disk that the upload fills
};

// Each test gets its own temporary sites folder and site manager, and every message box is
// answered automatically.
class PublishEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests are skipped, not failed, when the engine executable is missing or not executable.
        if (::access(Solovane::EnginePath(CORVANE_ROOT).c_str(), X_OK) != 0)
            GTEST_SKIP() << "no engine program";
        ThreadCommunicator::CreateWindow();
        // Load writes the fixture site into this temporary folder, and the manager loads it from
        // there.
        manager.SetSitesFolder(sites.Path());
        ::unsetenv(CaVariable);
        // Every box is answered Yes and its title recorded, so a modal question can never block
        // the event loop that PumpUntil drives.
        Kestrix::TMessageBox::SetAnswerHook([this](Kestrix::TMessageBox& box) {
            boxes.push_back(box.windowTitle().toStdString());
            return int(Kestrix::MsgBoxYes);
        });
    }
    void TearDown() override {
        // The hook captures this, so it is removed before the fixture is destroyed.
        Kestrix::TMessageBox::SetAnswerHook(nullptr);
        ::unsetenv(CaVariable);
    }

    // Builds the site "Shop" with nested folders, non-ASCII names, a binary image and a binary
    // document, then loads it, writes the resync project data beside its project file, and opens
    // the transaction that the wizard works on.
    void Load() {
        Testing::SiteFixture fixture("Shop");
        fixture.Add(R"(
            file index.html content="<html><head><title>Home</title></head><body><p>Welcome</p></body></html>"
            file about.html content="<title>About</title><p>About us</p>"
            file style.css content="body { color: black; }"
            folder a
            folder a/b
            file a/b/deep.html content="<title>Deep</title><p>Deep page</p>"
            folder "über uns"
            file "über uns/café.html" content="<title>Café</title><p>Crème brûlée</p>"
            folder docs
            folder album type=3
            file album/index.html type=7 subtype=4
        )");
        fixture.AddFile(
            "album/city.jpg",
            Testing::ReadWholeFile(CORVANE_SOURCE_DIR "/data/categories/Company site/content/gallery/city.jpg"));
        fixture.AddFile("docs/sample.doc", Testing::ReadWholeFile(CORVANE_SOURCE_DIR "/tests/publishing/sample.doc"));
        // Site folder on disk; ExpectSameTree treats its "live" subfolder as the expected upload.
        folder = fixture.WriteTo(sites.Path());
        Testing::WriteWholeFile(Kestrix::MergePath(folder, "template.tpl"),
                                "<html><body><?cv= content ?></body></html>\n");
        site = ShareNewSite(new Site(&manager));
        ASSERT_EQ(site->Load("Shop"), LoadResult::Ok);
        auto resync = Scheduler::MakeResyncItem(*site);
        Testing::WriteWholeFile(resync->projectFilePath + ".pub", resync->projectData.ToString());
        transaction = std::make_shared<SiteTransaction>(&manager, site);
    }

    // Throws instead of returning null, so a renamed control fails the test with its name rather
    // than crashing on a null pointer.
    template <class T> static T* Find(QWidget& w, const char* name) {
        T* widget = w.findChild<T*>(name);
        if (!widget)
            throw std::runtime_error(std::string("no control ") + name);
        return widget;
    }
    // False also when no page of that name exists, because findChild then returns null while the
    // active page does not.
    static bool On(TPublishWizard& w, const char* page) { return w.ActivePage() == w.findChild<QWidget*>(page); }
    static void Next(TPublishWizard& w) { Find<QPushButton>(w, "NextButton")->click(); }

    // From the first page to the end of the upload; the wizard is left open on its last page.
    std::unique_ptr<TPublishWizard> Publish(const Target* target) {
        // With a target, the wizard is expected to open on the introduction page and is walked
        // through protocol, settings and live URL. With null, it is a republish and is expected to
        // open on the change-settings page with the stored settings.
        auto w = std::make_unique<TPublishWizard>(nullptr, transaction.get(), CORVANE_ROOT);
        w->show();
        if (target) {
            EXPECT_TRUE(On(*w, "TabSheetIntroduction"));
            Next(*w);
            Find<QRadioButton>(*w, target->protocol)->setChecked(true);
            Next(*w);
            target->fill(*w);
            Next(*w);
            EXPECT_TRUE(On(*w, "TabSheetLiveSettings")) << target->name;
            // ExpectFinished later checks that this exact URL appears on the finish page.
            Find<QLineEdit>(*w, "LiveURL")->setText("http://www.example.org/shop/");
            Next(*w);
        } else {
            EXPECT_TRUE(On(*w, "TabSheetChangeSettings"));
            Next(*w);
        }
        EXPECT_TRUE(On(*w, "TabSheetPrePublish"));
        Next(*w);
        // Waits up to 120 s for the progress page to be left; if the next page is wrong, the
        // result label's text is printed.
        EXPECT_TRUE(PumpUntil([&] { return !On(*w, "TabSheetPublishProgress"); }, std::chrono::seconds(120)));
        EXPECT_TRUE(On(*w, "TabSheetFTPIntroduction")) << Find<QLabel>(*w, "result_label")->text().toStdString();
        // Next on the FTP introduction page starts the upload; the wait then accepts the error
        // page too, so failure tests also get the wizard back.
        Next(*w);
        EXPECT_TRUE(PumpUntil([&] { return On(*w, "TabSheetFinish") || On(*w, "TabSheetFTPError"); },
                              std::chrono::seconds(120)));
        // Returned still open, so the caller can inspect the last page and press Next to close it.
        return w;
    }

    void ExpectFinished(TPublishWizard& w) {
        // ASSERT ends the check here, printing the wizard's error text when the upload ended
        // anywhere but the finish page.
        ASSERT_TRUE(On(w, "TabSheetFinish")) << Find<QLabel>(w, "LivePublishFTPErrorMessage")->text().toStdString();
        EXPECT_EQ(Find<QLabel>(w, "result_label")->text(), Text("Lang_PubWizFinishedPubLabel"));
        EXPECT_TRUE(Find<QLabel>(w, "LabelFinishUrl")->isVisibleTo(&w));
        EXPECT_EQ(Find<QLabel>(w, "LabelFinishUrl")->text(), "http://www.example.org/shop/");
    }

    // The target holds the live output byte for byte, plus the listed foreign entries.
    void ExpectSameTree(const std::string& target, const std::vector<std::string>& foreign) {
        const std::string live = folder + "/live";
        // Entries ending in '/' are folders, as the content loop below relies on.
        std::vector<std::string> expected = Testing::DiskTree(live);
        // An empty live folder would let an empty target pass, so it fails at once.
        ASSERT_FALSE(expected.empty());
        for (const std::string& f : foreign)
            expected.push_back(f);
        // Re-sorted because the foreign names are appended after the sorted live listing, and the
        // whole vector is compared with the target's listing.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Testing::DiskTree(target), expected);
        for (const std::string& entry : Testing::DiskTree(live)) {
            // Folders are skipped, and files missing on the target are skipped too, since the
            // listing comparison above already reports them.
            if (entry.back() != '/' && fs::exists(target + "/" + entry)) {
                EXPECT_EQ(Testing::ReadWholeFile(target + "/" + entry), Testing::ReadWholeFile(live + "/" + entry))
                    << entry;
            }
        }
    }

    void DeleteAboutPage() {
        // Searches the whole tree; if several files had that name, the last one found is deleted.
        const File* about = nullptr;
        for (const File* file : site->GetRoot()->GetFilesRecursive())
            if (file->GetName() == "about.html")
                about = file;
        ASSERT_NE(about, nullptr);
        ASSERT_EQ(transaction->DeleteFile(about, true), SiteResult::Ok);
        // Committed so that the next publish works from a site without the page.
        transaction->Commit();
    }

    // Publishes, then removes a page and publishes again: only that page goes, a foreign file stays.
    void PublishTwice(const Target& target) {
        Load();
        // keep.txt exists before the first upload and is expected after every run, which proves
        // the publisher deletes only what it uploaded itself.
        fs::create_directories(target.folder);
        Testing::WriteWholeFile(target.folder + "/keep.txt", "not ours");
        {
            auto w = Publish(&target);
            ExpectFinished(*w);
            ExpectSameTree(target.folder, {"keep.txt"});
            EXPECT_TRUE(fs::exists(target.folder + "/about.html"));
            // Next on the finish page closes the wizard as accepted; the later wizards are
            // destroyed without it.
            Next(*w);
            EXPECT_EQ(w->result(), QDialog::Accepted);
        }
        DeleteAboutPage();
        {
            // Null target: the republish relies on the settings stored by the first run.
            auto w = Publish(nullptr);
            ExpectFinished(*w);
            EXPECT_FALSE(fs::exists(target.folder + "/about.html"));
            ExpectSameTree(target.folder, {"keep.txt"});
        }
        // A file removed on the server by someone else comes back with the next publish.
        fs::remove(target.folder + "/a/b/deep.html");
        auto w = Publish(nullptr);
        ExpectFinished(*w);
        ExpectSameTree(target.folder, {"keep.txt"});
    }

    // The fill lambda holds the server by reference, so the server must outlive every Publish that
    // uses this target; the expected folder is the server root plus the remote root "www/shop".
    Target FtpTarget(const Testing::FtpServer& server, bool passive, const std::string& password) {
        return {passive ? "ftp passive" : "ftp active", "publish_protocol_ftp",
                [&server, passive, password](QWidget& w) {
                    Find<QLineEdit>(w, "FTPHostname")->setText("127.0.0.1");
                    Find<QLineEdit>(w, "FTPPort")->setText(QString::number(server.Port()));
                    Find<QLineEdit>(w, "FTPRootfolder")->setText("www/shop");
                    Find<QCheckBox>(w, "FTPPassive")->setChecked(passive);
                    Find<QLineEdit>(w, "FTPLoginname")->setText(Testing::ServerLogin);
                    Find<QLineEdit>(w, "FTPPassword")->setText(QString::fromStdString(password));
                },
                server.Root() + "/www/shop"};
    }
    // Same shape as FtpTarget, with "site/shop" as the remote root and the HTTPS box following
    // secure; the fixed password is always used.
    Target WebdavTarget(const Testing::WebdavServer& server, bool secure) {
        return {secure ? "webdav https" : "webdav http", "publish_protocol_webdav",
                [&server, secure](QWidget& w) {
                    Find<QLineEdit>(w, "WebdavHostname")->setText("127.0.0.1");
                    Find<QLineEdit>(w, "WebdavPort")->setText(QString::number(server.Port()));
                    Find<QLineEdit>(w, "WebdavRootFolder")->setText("site/shop");
                    Find<QCheckBox>(w, "WebdavSecure")->setChecked(secure);
                    Find<QLineEdit>(w, "WebdavLogin")->setText(Testing::ServerLogin);
                    Find<QLineEdit>(w, "WebdavPassword")->setText(Testing::ServerPassword);
                },
                server.Root() + "/site/shop"};
    }

    Testing::TempDir sites;
    SiteManager manager;
    SitePtr site;
    std::shared_ptr<SiteTransaction> transaction;
    std::string folder;
    std::vector<std::string> boxes;
};

TEST_F(PublishEndToEnd, FtpPassive) {
    Testing::FtpServer server;
    ASSERT_TRUE(server.Start());
    PublishTwice(FtpTarget(server, true, Testing::ServerPassword));
}

TEST_F(PublishEndToEnd, FtpActive) {
    Testing::FtpServer server;
    ASSERT_TRUE(server.Start());
    PublishTwice(FtpTarget(server, false, Testing::ServerPassword));
}

TEST_F(PublishEndToEnd, WebdavHttpWithBasicLogin) {
    Testing::WebdavServer server;
    ASSERT_TRUE(server.Start("basic", nullptr));
    PublishTwice(WebdavTarget(server, false));
}

// The variable is set after the server is up and before the wizard starts; TearDown removes it.
TEST_F(PublishEndToEnd, WebdavHttpsWithDigestLoginAndTheTestAuthority) {
    Testing::TestCertificates certificates;
    Testing::WebdavServer server;
    ASSERT_TRUE(server.Start("digest", &certificates));
    ::setenv(CaVariable, certificates.CaFile().c_str(), 1);
    PublishTwice(WebdavTarget(server, true));
}

// Same TLS server, but the variable stays unset from SetUp, so publishing must end on the error
// page with no page written to the server folder.
TEST_F(PublishEndToEnd, HttpsWithoutTheTestAuthorityEndsWithAnError) {
    Testing::TestCertificates certificates;
    Testing::WebdavServer server;
    ASSERT_TRUE(server.Start("basic", &certificates));
    Load();
    const Target target = WebdavTarget(server, true);
    auto w = Publish(&target);
    ASSERT_TRUE(On(*w, "TabSheetFTPError"));
    EXPECT_EQ(Find<QLabel>(*w, "LivePublishFTPErrorMessage")->text(), Text("Lang_PubWizFTPServerError"));
    EXPECT_FALSE(fs::exists(server.Root() + "/site/shop/index.html"));
}

TEST_F(PublishEndToEnd, LocalFolder) {
    Testing::TempDir out;
    // The output folder "web" does not exist yet; PublishTwice creates it and puts the foreign
    // keep.txt there first.
    PublishTwice({"local", "publish_protocol_local_filesystem",
                  [&out](QWidget& w) {
                      Find<QLineEdit>(w, "output_folder")->setText(QString::fromStdString(out.Path() + "/web"));
                  },
                  out.Path() + "/web"});
}

// A wrong FTP password must end on the login error page with Next relabelled Retry and enabled.
// ChangeSettings leads back to the FTP page, and after the password is corrected a single Next
// runs the upload again until it finishes.
TEST_F(PublishEndToEnd, WrongPasswordGivesTheLoginErrorAndTheSettingsButtonRecovers) {
    Testing::FtpServer server;
    ASSERT_TRUE(server.Start());
    Load();
    const Target target = FtpTarget(server, true, "wrong-password");
    auto w = Publish(&target);
    ASSERT_TRUE(On(*w, "TabSheetFTPError"));
    EXPECT_EQ(Find<QLabel>(*w, "LivePublishFTPErrorMessage")->text(), Text("Lang_PubWizFTPLoginError"));
    EXPECT_EQ(Find<QPushButton>(*w, "NextButton")->text(), Text("Lang_ButtonRetry"));
    EXPECT_TRUE(Find<QPushButton>(*w, "NextButton")->isEnabled());

    Find<QPushButton>(*w, "ChangeSettings")->click();
    ASSERT_TRUE(On(*w, "TabSheetFTPProtocol"));
    Find<QLineEdit>(*w, "FTPPassword")->setText(Testing::ServerPassword);
    Next(*w);
    ASSERT_TRUE(
        PumpUntil([&] { return On(*w, "TabSheetFinish") || On(*w, "TabSheetFTPError"); }, std::chrono::seconds(120)));
    ExpectFinished(*w);
}

TEST_F(PublishEndToEnd, NobodyListeningGivesTheServerError) {
    Load();
    // The server object only supplies a fill lambda whose port is then overwritten.
    Testing::FtpServer none; // never started: its port stays closed
    Target target = FtpTarget(none, true, Testing::ServerPassword);
    // FreePort closed its socket again after finding the port, so normally nothing listens there.
    const int port = Testing::FreePort();
    const auto fill = target.fill;
    // The wrapper runs the original fill first, so its port setting is the one that stays.
    target.fill = [fill, port](QWidget& w) {
        fill(w);
        Find<QLineEdit>(w, "FTPPort")->setText(QString::number(port));
    };
    auto w = Publish(&target);
    ASSERT_TRUE(On(*w, "TabSheetFTPError"));
    EXPECT_EQ(Find<QLabel>(*w, "LivePublishFTPErrorMessage")->text(), Text("Lang_PubWizFTPServerError"));
}

// A publish with debug logging on and the password saved must leave the password out of every log
// line and out of every file under the sites folder and the server root, except a single file
// named project.secret.
TEST_F(PublishEndToEnd, PasswordReachesNoLogReplyOrFileButTheSecretsFile) {
    Testing::FtpServer server;
    ASSERT_TRUE(server.Start());
    Load();
    Testing::LogCapture log;
    Kestrix::ErrStream::SetDebugMode(true);
    Target target = FtpTarget(server, true, Testing::ServerPassword);
    const auto fill = target.fill;
    target.fill = [fill](QWidget& w) {
        fill(w);
        Find<QCheckBox>(w, "FTPSavePassword")->setChecked(true);
    };
    {
        auto w = Publish(&target);
        ExpectFinished(*w);
        Next(*w);
        ASSERT_EQ(w->result(), QDialog::Accepted);
        // As the main window does after Finish.
        EXPECT_FALSE(transaction->Commit().saveFailed);
    }
    Kestrix::ErrStream::SetDebugMode(false);
    // Without captured lines, the log check below would pass vacuously.
    ASSERT_FALSE(log.Lines().empty());
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find(Testing::ServerPassword), std::string::npos) << line;
    std::vector<std::string> holders;
    // The server root is searched too, so an uploaded file carrying the password would be caught.
    for (const std::string& root : {sites.Path(), server.Root()})
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() &&
                Testing::ReadWholeFile(entry.path().string()).find(Testing::ServerPassword) != std::string::npos)
                holders.push_back(entry.path().filename().string());
    EXPECT_EQ(holders, std::vector<std::string>{"project.secret"});
}

} // namespace
} // namespace Corvane
