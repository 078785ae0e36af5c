/*
 * Checks TFolderForm against a site with three plain folders ordered 1 to 3, a development folder,
 * and a photo album with its index page. Forms are built inside one fixture transaction, filled
 * through named edits, radio buttons and check boxes, and accepted by calling FolderPropsOkClick
 * directly. The tests cover the index-file choices for new folders, the album's limit checks,
 * ordering adjustment through TOrderingForm, and the Janitor entry points EditFolderProperties and
 * CreateNewFolder. BoxScript answers message boxes, and WhenModal drives nested modal dialogs.
 * Importing a document from disk is intercepted by replacing Entries().runImportFiles.
 */
#include "dialogs/folderproperties.h"

#include "dialog_test_util.h"
#include "dialogs/dialogcommon.h"
#include "dialogs/ordering.h"
#include "site/transaction.h"
#include "support/preferences.h"
#include "support/ui/entrypoints.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

class FolderDialogTest : public OpenSiteTest {
protected:
    void SetUp() override {
        OpenSiteTest::SetUp();
        SiteFixture demo("Demo");
        demo.Add(R"(
            folder a ordering=1
            folder b ordering=2
            folder c ordering=3
            folder dev type=2
            folder album type=3 photorows=3 photocols=4 ordering=4
            file album/index.html type=7 subtype=4
        )");
        Open(std::move(demo));
        transaction = janitor->BeginTransaction();
    }
    void TearDown() override {
        form.reset();
        transaction.reset();
        OpenSiteTest::TearDown();
    }
    TFolderForm& NewForm(const std::string& parent, int type) {
        // The same default settings for the type go to both the constructor and SetNewFolder.
        form = std::make_unique<TFolderForm>(nullptr, FolderSettings(type), transaction.get());
        form->SetNewFolder(FolderAt(parent), FolderSettings(type));
        form->show();
        return *form;
    }
    TFolderForm& EditForm(const std::string& path) {
        // The path must name an existing folder, because FolderAt's result is dereferenced without
        // a check.
        form = std::make_unique<TFolderForm>(nullptr, FolderAt(path)->GetSettings(), transaction.get());
        form->SetFolder(FolderAt(path));
        form->show();
        return *form;
    }
    template <typename W> W* Get(const char* name) { return form->findChild<W*>(name); }
    void Set(const char* edit, const QString& text) { Get<QLineEdit>(edit)->setText(text); }

    SiteTransactionPtr transaction;
    std::unique_ptr<TFolderForm> form;
};

} // namespace

TEST_F(FolderDialogTest, NewFolderNameFollowsTitleUntilTyped) {
    NewForm("", FolderType::Normal);
    EXPECT_FALSE(Get<QPushButton>("FolderPropsOk")->isEnabled());
    // The title is lower-cased, and its space and "!" become underscores: "My Photos 2005!" turns
    // into my_photos_2005_.
    Set("FolderTitle", "My Photos 2005!");
    EXPECT_EQ(Get<QLineEdit>("FolderName")->text(), "my_photos_2005_");
    EXPECT_TRUE(Get<QPushButton>("FolderPropsOk")->isEnabled());
    Set("FolderName", "mine");
    Set("FolderTitle", "Something else");
    EXPECT_EQ(Get<QLineEdit>("FolderName")->text(), "mine");
    // An emptied name disables OK again, even after the title had filled it.
    Set("FolderName", "");
    EXPECT_FALSE(Get<QPushButton>("FolderPropsOk")->isEnabled());
}

TEST_F(FolderDialogTest, ExistingFolderNameNeverFollowsTitle) {
    EditForm("a");
    Set("FolderTitle", "Other title");
    EXPECT_EQ(Get<QLineEdit>("FolderName")->text(), "a");
    // The index-file group is hidden when an existing folder is edited.
    EXPECT_FALSE(Get<QWidget>("IndexFileGroupBox")->isVisible());
}

TEST_F(FolderDialogTest, AlbumOkChecksInOrder) {
    const struct {
        const char *thumb, *large, *rows, *cols, *ordering;
        const char* box;
        const char* focus;
    } cases[] = {
        {"100", "800", "3", "4", "1234", "Lang_BoxOrderingOutOfRange", nullptr},
        // The edits hold at most three (widths) and one (rows, columns) characters.
        {"9", "5", "0", "0", "1", "Lang_BoxFolderThumbSizeOutOfRange", "PhotoThumbWidth"},
        {"10", "5", "0", "0", "1", "Lang_BoxFolderLargeSizeOutOfRange", "PhotoLargeWidth"},
        {"10", "999", "0", "0", "1", "Lang_BoxFolderRowsOutOfRange", "PhotoRowsEdit"},
        {"10", "999", "9", "0", "1", "Lang_BoxFolderColsOutOfRange", "PhotoColsEdit"},
        {"100", "50", "1", "1", "1", "Lang_BoxFolderThumbLargerThenImage", nullptr}, // answered No
    };
    for (const auto& c : cases) {
        BoxScript boxes;
        boxes.answers = {Kestrix::MsgBoxNo};
        EditForm("album");
        // Focus is reported only for the active window, so the form is activated for the focus
        // check below to see the offending edit.
        QApplication::setActiveWindow(form.get());
        Set("PhotoThumbWidth", c.thumb);
        Set("PhotoLargeWidth", c.large);
        Set("PhotoRowsEdit", c.rows);
        Set("PhotoColsEdit", c.cols);
        Set("FolderOrdering", c.ordering);
        form->FolderPropsOkClick();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.box;
        EXPECT_TRUE(boxes.Showed(c.box)) << c.box;
        EXPECT_NE(form->result(), QDialog::Accepted) << c.box;
        if (c.focus) {
            EXPECT_EQ(QApplication::focusWidget(), Get<QWidget>(c.focus)) << c.box;
        }
    }
    // None of the rejected attempts left an event in the transaction.
    EXPECT_TRUE(transaction->Pending().Empty());
}

// Yes to the thumbnail-larger-than-image question keeps both widths as typed, with 100 stored over
// 50.
TEST_F(FolderDialogTest, LargeSmallerThanThumbnailYesStoresBoth) {
    BoxScript boxes;
    boxes.answers = {Kestrix::MsgBoxYes};
    EditForm("album");
    Set("PhotoThumbWidth", "100");
    Set("PhotoLargeWidth", "50");
    form->FolderPropsOkClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(FolderAt("album")->GetSettings().photothumbwidth, 100);
    EXPECT_EQ(FolderAt("album")->GetSettings().photolargewidth, 50);
}

TEST_F(FolderDialogTest, OrderingTextsAccepted) {
    // All four texts are accepted, including a lone "-" and empty text; the stored ordering equals
    // what ReadEditNumber makes of each text.
    for (const char* text : {"-999", "999", "-", ""}) {
        BoxScript boxes;
        EditForm("a");
        Set("FolderOrdering", text);
        form->FolderPropsOkClick();
        EXPECT_EQ(form->result(), QDialog::Accepted) << text;
        EXPECT_EQ(FolderAt("a")->GetSettings().ordering, ReadEditNumber(text)) << text;
    }
}

TEST_F(FolderDialogTest, NewFolderIndexChoices) {
    const std::string wordName = Kestrix::Language::GetText("Lang_NewFolderWordDocument");
    {
        // The default new folder gets a Word index document named from Lang_NewFolderWordDocument,
        // filled from emptydoc.doc.
        NewForm("", FolderType::Normal);
        Set("FolderTitle", "With Word");
        form->FolderPropsOkClick();
        ASSERT_EQ(form->result(), QDialog::Accepted);
        const Folder* made = FolderAt("with_word");
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->FileCount(), 1u);
        const File* doc = made->GetFiles()[0];
        EXPECT_EQ(doc->GetName(), wordName);
        EXPECT_EQ(doc->GetType(), FileType::WordDocument);
        EXPECT_EQ(made->GetIndexFile(), doc);
        EXPECT_EQ(ReadWholeFile(doc->GetDiskPath()), ReadWholeFile(CORVANE_SOURCE_DIR "/dialogs/emptydoc.doc"));
    }
    {
        NewForm("", FolderType::Normal);
        Set("FolderTitle", "Bare");
        Get<QRadioButton>("RadioNoIndex")->setChecked(true);
        form->FolderPropsOkClick();
        ASSERT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(FolderAt("bare")->FileCount(), 0u);
    }
    {
        // A new photo album gets index.html as a VaneScript page of the PhotoAlbum subtype.
        NewForm("", FolderType::PhotoAlbum);
        Set("FolderTitle", "Pics");
        form->FolderPropsOkClick();
        ASSERT_EQ(form->result(), QDialog::Accepted);
        const Folder* made = FolderAt("pics");
        ASSERT_EQ(made->FileCount(), 1u);
        const File* page = made->GetFiles()[0];
        EXPECT_EQ(page->GetName(), "index.html");
        EXPECT_EQ(page->GetType(), FileType::VaneScript);
        EXPECT_EQ(page->GetSettings().subtype, PageSubtype::PhotoAlbum);
    }
    {
        // From disk, through the import job.
        TempDir disk;
        WriteWholeFile(disk / "letter.doc", ReadWholeFile(CORVANE_SOURCE_DIR "/dialogs/emptydoc.doc"));
        std::vector<std::string> imported;
        // The hook records the paths in place of the real import job; it is cleared right after OK
        // so that later tests use the real job.
        Entries().runImportFiles = [&](SiteTransaction*, const std::vector<std::string>& paths, const Folder*) {
            imported = paths;
            return true;
        };
        NewForm("", FolderType::Normal);
        Set("FolderTitle", "Imported");
        // Typing a path into FileName selects the RadioFile choice by itself.
        Set("FileName", QString::fromStdString(disk / "letter.doc"));
        EXPECT_TRUE(Get<QRadioButton>("RadioFile")->isChecked());
        form->FolderPropsOkClick();
        Entries().runImportFiles = {};
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(imported, std::vector<std::string>{disk / "letter.doc"});
    }
}

TEST_F(FolderDialogTest, NewFolderFailures) {
    {
        BoxScript boxes;
        NewForm("", FolderType::Normal);
        // "B" becomes the name b, which clashes with the existing sibling; the root keeps its five
        // subfolders, a, b, c, dev and album.
        Set("FolderTitle", "B"); // like the sibling "b"
        form->FolderPropsOkClick();
        EXPECT_TRUE(boxes.Showed("Lang_BoxCreateNewFolderAlreadyExists"));
        EXPECT_EQ(TheSite().GetRoot()->SubfolderCount(), 5u);
    }
    {
        BoxScript boxes;
        NewForm("", FolderType::Normal);
        Set("FolderTitle", "From disk");
        // Choosing RadioFile with no path fails before any folder is made.
        Get<QRadioButton>("RadioFile")->setChecked(true);
        form->FolderPropsOkClick();
        EXPECT_TRUE(boxes.Showed("Lang_BoxCreateNewFolderNoWordfile"));
        EXPECT_EQ(FolderAt("from_disk"), nullptr);
    }
}

TEST_F(FolderDialogTest, FailedWordIndexIsReportedAndTheFolderStays) {
    BoxScript boxes;
    // Something already stands where the new document would be written.
    const std::string wordName = Kestrix::Language::GetText("Lang_NewFolderWordDocument");
    // A directory standing at the document's path makes writing the Word index fail.
    ASSERT_TRUE(std::filesystem::create_directories(TheSite().GetRoot()->GetDiskPath() + "/blocked/" + wordName));
    NewForm("", FolderType::Normal);
    Set("FolderTitle", "Blocked");
    form->FolderPropsOkClick();
    EXPECT_NE(form->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Showed("Lang_BoxCreateNewFileFailed"));
    ASSERT_NE(FolderAt("blocked"), nullptr);
    // The folder itself was created, and the form still points at it after the failure.
    EXPECT_EQ(form->GetFolder(), FolderAt("blocked"));
}

TEST_F(FolderDialogTest, DevelopmentParentMakesDevelopmentFolder) {
    NewForm("dev", FolderType::Normal);
    // Under a development parent, the check box is forced on and locked, and the new folder gets
    // the Development type.
    EXPECT_TRUE(Get<QCheckBox>("UseAsDevDir")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>("UseAsDevDir")->isEnabled());
    Set("FolderTitle", "tools");
    Get<QRadioButton>("RadioNoIndex")->setChecked(true);
    form->FolderPropsOkClick();
    ASSERT_NE(FolderAt("dev/tools"), nullptr);
    EXPECT_EQ(FolderAt("dev/tools")->GetType(), FolderType::Development);
}

TEST_F(FolderDialogTest, AdjustThenOkRenumbersOnlyChangedSiblings) {
    EditForm("c");
    WhenModal<TOrderingForm>([](TOrderingForm& ordering) {
        // Top reorders the siblings to c, a, b; the new numbers reach only the edit until OK is
        // pressed.
        ordering.OrderTopClick(); // c first: c a b
        ordering.OrderingOkClick();
    });
    form->OrderingAdjustClick();
    EXPECT_EQ(Get<QLineEdit>("FolderOrdering")->text(), "1");
    EXPECT_EQ(FolderAt("a")->GetSettings().ordering, 1); // nothing reaches the site before OK
    form->FolderPropsOkClick();
    ASSERT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(FolderAt("c")->GetSettings().ordering, 1);
    EXPECT_EQ(FolderAt("a")->GetSettings().ordering, 2);
    EXPECT_EQ(FolderAt("b")->GetSettings().ordering, 3);
    // album (0) and the unchanged ones receive nothing.
    int settingsEvents = 0;
    // At least c, a and b get a settings event, while album, outside the reordering, gets none.
    for (const auto& e : transaction->Pending().folderEvents)
        if (e.type == SiteTransaction::FolderSettingsChanged)
            ++settingsEvents;
    EXPECT_GE(settingsEvents, 3);
    for (const auto& e : transaction->Pending().folderEvents)
        EXPECT_NE(e.folder, FolderAt("album"));
}

TEST_F(FolderDialogTest, DriverCancelKeepsTheProjectFileAndOkReachesTheListeners) {
    const std::string before = ProjectBytes();
    WhenModal<TFolderForm>([](TFolderForm& f) {
        // The inner timer is armed before OrderingAdjustClick blocks, so it fires inside the
        // ordering dialog's modal loop while the outer work is still running.
        WhenModal<TOrderingForm>([](TOrderingForm& o) {
            o.OrderTopClick();
            o.OrderingOkClick();
        });
        f.OrderingAdjustClick();
        f.findChild<QLineEdit*>("FolderTitle")->setText("Changed");
        f.findChild<QPushButton*>("FolderPropsCancel")->click();
    });
    EditFolderProperties(*janitor, FolderAt("b"));
    EXPECT_EQ(ProjectBytes(), before);
    // Neither the ordering chosen inside the cancelled dialog nor the title reached the site or
    // the project file.
    EXPECT_EQ(FolderAt("a")->GetSettings().ordering, 1);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_TRUE(listener.received[0].Empty());

    WhenModal<TFolderForm>([](TFolderForm& f) {
        f.findChild<QLineEdit*>("FolderTitle")->setText("Fresh one");
        f.findChild<QRadioButton*>("RadioNoIndex")->setChecked(true);
        f.FolderPropsOkClick();
    });
    // CreateNewFolder returns the id of the folder it made, here fresh_one under the root.
    const int id = CreateNewFolder(*janitor, FolderAt(""), false);
    ASSERT_NE(FolderAt("fresh_one"), nullptr);
    EXPECT_EQ(id, FolderAt("fresh_one")->GetId());
    ASSERT_EQ(listener.received.size(), 2u);
    EXPECT_FALSE(listener.received[1].folderEvents.empty());
    EXPECT_NE(ProjectBytes().find("fresh_one"), std::string::npos);
}

TEST_F(FolderDialogTest, PhotoPreviewDrawsOneCellPerRowAndColumn) {
    EditForm("album");
    auto* pages = Get<QTabWidget>("PageControl1");
    // The preview sits on the second tab, which is made current so that the grab renders it.
    pages->setCurrentIndex(1);
    QWidget* preview = Get<QWidget>("PhotoPreviewImage");
    // Counts the silver cells along the first pixel row and column of the drawing.
    const auto cells = [&] {
        const QImage image = preview->grab().toImage();
        const auto count = [&](bool across) {
            int n = 0;
            bool inside = false;
            const int length = across ? image.width() : image.height();
            for (int i = 0; i < length; ++i) {
                const QColor c = across ? image.pixelColor(i, 5) : image.pixelColor(5, i);
                const bool silver = c == QColor(0xC0, 0xC0, 0xC0);
                // The count rises only on entering a silver run, so a wide cell still counts once.
                n += silver && !inside;
                inside = silver;
            }
            return n;
        };
        // The vertical count gives the rows and the horizontal count gives the columns: 3 rows and
        // 4 columns for the album.
        return std::make_pair(count(false), count(true));
    };
    EXPECT_EQ(cells(), std::make_pair(3, 4));
    Set("PhotoRowsEdit", "");
    // Empty rows text draws no cells in either direction.
    EXPECT_EQ(cells(), std::make_pair(0, 0));
}
