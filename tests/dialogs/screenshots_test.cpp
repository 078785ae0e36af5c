// Pictures of every dialog, for a person to look at: written to screenshots/dialogs in the build
// folder. The test only checks that each picture exists with the dialog's size.
#include "dialog_test_util.h"
#include "dialogs/documentproperties.h"
#include "dialogs/folderproperties.h"
#include "dialogs/ordering.h"
#include "dialogs/preferences.h"
#include "dialogs/profileeditor.h"
#include "dialogs/siteproperties.h"
#include "site/transaction.h"
#include "tests/common/gui/gui_test_tools.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabWidget>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class Screenshots : public OpenSiteTest {
protected:
    void SetUp() override {
        OpenSiteTest::SetUp();
        // The fixture text gives the site, two ordered folders, an album folder and four files;
        // the AddFile call below adds one more file with raw bytes.
        SiteFixture demo("Demo");
        demo.Add(R"(
            site description="A site about gardens"
            folder news title="News" ordering=1
            folder about title="About us" ordering=2
            folder album type=3 title="Holiday"
            file album/index.html type=7 subtype=4
            file news/index.html title="Latest news"
            file news/spring.html title="Spring meeting" ordering=2
            file map.cvscr subtype=1
        )");
        // The picture is made in memory and written as PNG bytes through a QBuffer over png, so
        // album/photo.png holds a real image the document dialog can read.
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        demo.AddFile("album/photo.png", png.toStdString());
        // Open takes the fixture by move, so demo must not be used after this line.
        Open(std::move(demo));
        folder = QString(CORVANE_BINARY_DIR) + "/screenshots/dialogs";
        // mkpath also makes missing parent folders and succeeds when the folder is already there,
        // so later runs reuse it.
        QDir().mkpath(folder);
    }
    void Shoot(QWidget& dialog, const QString& name) {
        // Showing and then processing events lets the dialog lay itself out before grab renders
        // it, so the picture has the shown size.
        dialog.show();
        QApplication::processEvents();
        const QImage image = dialog.grab().toImage();
        const QString path = folder + "/" + name + ".png";
        // ASSERT_TRUE here only leaves Shoot, not the test, so the dialogs after a failed save are
        // still tried; the path is printed to find the file.
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // The picture is read back from disk, so the size check covers what was written and not
        // only the grab in memory.
        QImage back(path);
        EXPECT_EQ(back.size(), dialog.size()) << name.toStdString();
        EXPECT_EQ(MissingTexts(&dialog), std::vector<std::string>()) << name.toStdString();
        // Each shot ends hidden, which is why callers show a dialog again before switching its tab
        // for a second shot.
        dialog.hide();
    }
    QString folder;
};

} // namespace

TEST_F(Screenshots, EveryDialog) {
    // One transaction is shared by every folder and document dialog below and is not committed in
    // this test.
    SiteTransactionPtr t = janitor->BeginTransaction();
    {
        TOrderingForm f(nullptr);
        // Three rows, two folders and one file, are placed straight into the form's entry list
        // before it is shown.
        f.Entries() = {{"news", 1, TOrderingForm::FolderImage, false, 0},
                       {"about", 2, TOrderingForm::FolderImage, false, 1},
                       {"spring.html", 3, TOrderingForm::FileImage, true, -1}};
        Shoot(f, "ordering");
    }
    {
        TFolderForm f(nullptr, FolderSettings(FolderType::Normal), t.get());
        f.SetNewFolder(FolderAt(""), FolderSettings(FolderType::Normal));
        Shoot(f, "folder-new");
    }
    {
        TFolderForm f(nullptr, FolderAt("news")->GetSettings(), t.get());
        f.SetFolder(FolderAt("news"));
        Shoot(f, "folder-edit");
    }
    {
        TFolderForm f(nullptr, FolderAt("album")->GetSettings(), t.get());
        f.SetFolder(FolderAt("album"));
        Shoot(f, "album-general");
        // Shoot hid the dialog, so it is shown again before the second tab of PageControl1 is
        // picked; the folder form's tab widget has a different name from the document form's
        // PageControl.
        f.show();
        f.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
        Shoot(f, "album-photos");
    }
    {
        TDocumentForm f(nullptr, FileSettings(FileType::Html), t.get());
        f.SetNewFile(FolderAt("about"), FileType::Html, 0);
        Shoot(f, "document-new");
    }
    {
        TDocumentForm f(nullptr, FileAt("map.cvscr")->GetSettings(), t.get());
        f.SetFile(FileAt("map.cvscr"));
        f.show();
        // Index 1 of PageControl picks the page the sitemap shot is named for; the image shot
        // below uses index 2.
        f.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
        Shoot(f, "document-sitemap");
    }
    {
        TDocumentForm f(nullptr, FileAt("album/photo.png")->GetSettings(), t.get());
        f.SetFile(FileAt("album/photo.png"));
        f.show();
        f.findChild<QTabWidget*>("PageControl")->setCurrentIndex(2);
        Shoot(f, "document-image");
    }
    {
        TProjectForm f(nullptr, "Demo", "Home", "A site about gardens");
        Shoot(f, "site");
    }
    {
        // Only a local copy of the global preferences is changed and handed to the form; the copy
        // is never stored back in this test.
        Preferences p = GlobalPreferences().Get();
        // The second browser command quotes a path with a space in it and adds an argument, so the
        // browser page shows a quoted entry.
        p.Browsers = {{"Firefox", "/usr/bin/firefox"}, {"Chromium", "\"/opt/chromium browser/chrome\" --new"}};
        p.DefaultSitePath = "/home/user/.local/share/Corvane Sites";
        TPreferencesForm f(nullptr);
        f.LoadPreferences(p, false);
        const char* pages[] = {"preferences-general", "preferences-browsers", "preferences-programs",
                               "preferences-storage"};
        // Each row of the LeftButtons list picks one page; the four names follow the rows in
        // order.
        for (int i = 0; i < 4; ++i) {
            f.show();
            f.findChild<QListWidget*>("LeftButtons")->setCurrentRow(i);
            Shoot(f, pages[i]);
        }
        BrowserInfoList list = p.Browsers;
        // The entry form gets a pointer into a separate copy of the browser list, so nothing it
        // does reaches p.
        TAddBrowserForm b(nullptr, &list[0], false, list);
        Shoot(b, "browser-entry");
    }
    {
        Profile profile;
        ProfileStyle heading;
        heading.wordid = 1;
        heading.toclevel = 1;
        ProfileStyle chapter;
        chapter.name = "Chapter";
        chapter.split = true;
        chapter.fontsize = 21;
        chapter.fgcolour = 0x336699;
        // Three styles: one with only a word id and contents level set, a split chapter style with
        // size and colour, and a default one.
        profile.styles = {heading, chapter, ProfileStyle()};
        TempDir dir;
        // The profile goes through a saved file in a temporary folder, so the form shows what
        // LoadProfile reads back rather than the object in memory.
        ASSERT_TRUE(profile.Save(dir / "profile.prl"));
        TProfileForm f(nullptr);
        ASSERT_TRUE(f.LoadProfile(dir / "profile.prl"));
        Shoot(f, "profile");
        TAddStyleForm a(nullptr);
        ProfileStyle fresh;
        // The add-style form gets a fresh default style to fill in for the same profile.
        a.Prepare(&profile, &fresh);
        Shoot(a, "style-add");
        TStyleEditForm e(nullptr);
        // Prepare is called twice on one form, first with the last style and then with the second,
        // so the four tab shots show the Chapter style as left by a repeated Prepare.
        e.Prepare(&profile, &profile.styles.back());
        e.Prepare(&profile, &*std::next(profile.styles.begin()));
        const char* tabs[] = {"style-general", "style-font", "style-effects", "style-paragraph"};
        for (int i = 0; i < 4; ++i) {
            e.show();
            e.findChild<QTabWidget*>("PageControl")->setCurrentIndex(i);
            Shoot(e, tabs[i]);
        }
    }
}
