/*
 * Checks TDocumentForm, the file properties dialog, against a real opened site rather than mocks.
 * Each test builds the form for a new or an existing file inside one fixture transaction, fills
 * its line edits and radio buttons by object name, calls the OK handler directly, and then
 * inspects the site tree, the files on disk and the project file. BoxScript answers message boxes
 * from a queue. Nested modal dialogs, either the ordering form or the form itself when opened
 * through EditFileProperties or CreateNewFile, are driven by WhenModal timers that must be armed
 * before the blocking call. The fixture writes real pictures in several formats so that rotation
 * can be checked pixel by pixel after the rewrite.
 */
#include "dialogs/documentproperties.h"

#include "dialog_test_util.h"
#include "dialogs/ordering.h"
#include "site/transaction.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <Magick++.h>

using namespace Corvane;
using namespace Corvane::Testing;

namespace {

// Encodes the image in memory with Qt's writer for the given format, so fixture files hold genuine
// PNG or BMP bytes without needing a temporary file.
std::string ImageBytes(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// A 4x2 picture: left half red, right half blue.
QImage TwoColours(QImage::Format format = QImage::Format_RGB32) {
    QImage image(4, 2, format);
    // Columns 0 and 1 are red and columns 2 and 3 are blue; the rotation test relies on this split
    // to tell which way the picture was turned.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, x < 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    return image;
}

// A 4x2 CMYK JPEG of the same two halves, written by GraphicsMagick.
std::string CmykJpeg() {
    // Magick++ must be initialised before any Image is built.
    Magick::InitializeMagick(nullptr);
    // RGB888 gives three bytes per pixel in R, G, B order, which matches the "RGB" map and
    // CharPixel storage below; a row is 4 × 3 = 12 bytes, already a multiple of four, so constBits
    // has no row padding.
    const QImage rgb = TwoColours().convertToFormat(QImage::Format_RGB888);
    Magick::Image image(4, 2, "RGB", Magick::CharPixel, rgb.constBits());
    // Switching the colour space makes the encoder write a CMYK JPEG, which the rotation test must
    // turn without losing its colours.
    image.colorSpace(Magick::CMYKColorspace);
    image.magick("JPEG");
    // Top quality keeps the red and blue halves close enough to pass the 200/60 thresholds after
    // decoding.
    image.quality(100);
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

QImage Transparent() {
    // ARGB32 keeps an alpha channel; pixel (3, 1), the bottom-right blue one, becomes fully
    // transparent and should land at (0, 3) after one right turn.
    QImage image = TwoColours(QImage::Format_ARGB32);
    image.setPixelColor(3, 1, QColor(0, 0, 0, 0));
    return image;
}

// Opens a site where "empty" has no files, "withindex" already has index.html plus other.html at
// ordering 5, and "words" names main.doc (id 50) as its index through indexdoc.
class DocumentDialogTest : public OpenSiteTest {
protected:
    void SetUp() override {
        OpenSiteTest::SetUp();
        SiteFixture demo("Demo");
        demo.Add(R"(
            folder empty
            folder withindex
            file withindex/index.html
            file withindex/other.html ordering=5
            folder words indexdoc=50
            file words/main.doc id=50
            file words/second.doc
            file map.cvscr subtype=1 sitemaptype=0
        )");
        demo.AddFile("pics/photo.png", ImageBytes(TwoColours(), "PNG"));
        demo.AddFile("pics/old.bmp", ImageBytes(TwoColours(), "BMP"));
        demo.AddFile("pics/CAPS.PNG", ImageBytes(TwoColours(), "PNG"));
        demo.AddFile("pics/print.jpg", CmykJpeg());
        demo.AddFile("pics/clear.png", ImageBytes(Transparent(), "PNG"));
        // Text bytes under a .png name, so that decoding or re-encoding this picture fails.
        demo.AddFile("pics/broken.png", "no picture at all");
        Open(std::move(demo));
        // The transaction is begun only after the site is open; every form in a test writes into
        // this one transaction.
        transaction = janitor->BeginTransaction();
    }
    void TearDown() override {
        // The form holds transaction.get() as a raw pointer, so it goes first, and the transaction
        // goes before the base class closes the site.
        form.reset();
        transaction.reset();
        OpenSiteTest::TearDown();
    }
    TDocumentForm& NewForm(const std::string& folder, int type, int subtype = 0) {
        // Resetting the unique_ptr destroys any earlier form, so each call starts fresh with
        // default settings for the type; an empty folder path targets the root.
        form = std::make_unique<TDocumentForm>(nullptr, FileSettings(type), transaction.get());
        form->SetNewFile(FolderAt(folder), type, subtype);
        form->show();
        return *form;
    }
    TDocumentForm& EditForm(const std::string& path) {
        // The path must name an existing file, because FileAt's result is dereferenced without a
        // check.
        form = std::make_unique<TDocumentForm>(nullptr, FileAt(path)->GetSettings(), transaction.get());
        form->SetFile(FileAt(path));
        form->show();
        return *form;
    }
    // Finds a child by object name and returns null when it is absent; the helpers below
    // dereference the result directly.
    template <typename W> W* Get(const char* name) { return form->findChild<W*>(name); }
    QString Name() { return Get<QLineEdit>("FileName")->text(); }
    void Set(const char* edit, const QString& text) { Get<QLineEdit>(edit)->setText(text); }
    bool Yes() { return Get<QRadioButton>("UseIndexYes")->isChecked(); }

    SiteTransactionPtr transaction;
    std::unique_ptr<TDocumentForm> form;
};

} // namespace

TEST_F(DocumentDialogTest, PresetNamesAndNameFromTitle) {
    // A folder without an index presets the name index.html and the Yes choice, and the title then
    // leaves the name alone.
    NewForm("empty", FileType::Html);
    EXPECT_EQ(Name(), "index.html");
    EXPECT_TRUE(Yes());
    Set("FileTitle", "My Page");
    EXPECT_EQ(Name(), "index.html");

    // withindex already has index.html, so the name starts empty, OK stays disabled, and the name
    // follows the title ("My Page" becomes my_page.html) until one is typed.
    NewForm("withindex", FileType::Html);
    EXPECT_EQ(Name(), "");
    EXPECT_FALSE(Get<QPushButton>("FilePropsOk")->isEnabled());
    Set("FileTitle", "My Page");
    EXPECT_EQ(Name(), "my_page.html");
    Set("FileName", "typed.html");
    Set("FileTitle", "Other");
    EXPECT_EQ(Name(), "typed.html");

    // The Index page subtype presets index.html even where one exists; for Word documents, Yes is
    // preset only when the folder lacks an index.
    NewForm("withindex", FileType::VaneScript, PageSubtype::Index);
    EXPECT_EQ(Name(), "index.html");
    NewForm("withindex", FileType::WordDocument);
    EXPECT_FALSE(Yes());
    NewForm("empty", FileType::WordDocument);
    EXPECT_TRUE(Yes());
}

// Each case breaks only its own rule and the ones after it; for example, the first case also has
// ordering 1234, yet exactly one box appears, which shows that OK stops at the first failed check.
TEST_F(DocumentDialogTest, OkChecksInOrder) {
    const struct {
        const char* name;
        const char* ordering;
        const char* box;
    } cases[] = {
        {"", "1234", "Lang_BoxCreateNewFileNoFilename"},
        {"a/b.html", "1234", "Lang_BoxCreateNewFileInvalidFilename"},
        {"ok.html", "1234", "Lang_BoxOrderingOutOfRange"},
        {"ok.txt", "1", "Lang_BoxChangeFileExtension"}, // answered No
    };
    for (const auto& c : cases) {
        BoxScript boxes;
        // No is queued for the extension question; the earlier boxes take it as well, but they
        // close the same way whatever the answer.
        boxes.answers = {Kestrix::MsgBoxNo};
        NewForm("withindex", FileType::Html);
        Set("FileName", c.name);
        Set("FileOrdering", c.ordering);
        form->FilePropsOkClick();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.box;
        EXPECT_TRUE(boxes.Showed(c.box)) << c.box;
        // After a rejected check the dialog must not be accepted, and so it stays open for another
        // try.
        EXPECT_NE(form->result(), QDialog::Accepted);
    }
    // No to the extension question puts the expected extension back and leaves the dialog open.
    EXPECT_EQ(Name(), "ok.html");
    // Still only index.html and other.html: no rejected case created a file.
    EXPECT_EQ(FolderAt("withindex")->FileCount(), 2u);
}

TEST_F(DocumentDialogTest, ExtensionQuestionYesKeepsTheEnteredName) {
    BoxScript boxes;
    // Yes to the extension question accepts notes.txt as typed under an HTML file type.
    boxes.answers = {Kestrix::MsgBoxYes};
    NewForm("withindex", FileType::Html);
    Set("FileName", "notes.txt");
    form->FilePropsOkClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_NE(FileAt("withindex/notes.txt"), nullptr);
}

TEST_F(DocumentDialogTest, NewWordDocumentAndTheIndexChoice) {
    {
        // "Letter" gives letter.doc; because the folder had no index, the document becomes the
        // index, and its bytes are a copy of emptydoc.doc.
        NewForm("empty", FileType::WordDocument);
        Set("FileTitle", "Letter");
        form->FilePropsOkClick();
        ASSERT_EQ(form->result(), QDialog::Accepted);
        const File* doc = FileAt("empty/letter.doc");
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(FolderAt("empty")->GetIndexFile(), doc);
        EXPECT_EQ(ReadWholeFile(doc->GetDiskPath()), ReadWholeFile(CORVANE_SOURCE_DIR "/dialogs/emptydoc.doc"));
    }
    {
        // "empty" now has an index, so a fresh folder without one is made through a separate
        // transaction for the No case.
        SiteTransactionPtr t = janitor->BeginTransaction();
        // A second folder without an index, answered No.
        ASSERT_EQ(t->CreateFolder(TheSite().GetRoot(), "plain", FolderSettings(0)).code, SiteResult::Ok);
        NewForm("plain", FileType::WordDocument);
        Get<QRadioButton>("UseIndexNo")->setChecked(true);
        Set("FileTitle", "Memo");
        form->FilePropsOkClick();
        ASSERT_EQ(form->result(), QDialog::Accepted);
        EXPECT_NE(FileAt("plain/memo.doc"), nullptr);
        EXPECT_EQ(FolderAt("plain")->GetIndexFile(), nullptr);
    }
}

// Only a plain VaneScript page starts with a LOADLIB line; the sitemap page, the library and the
// template are created empty.
TEST_F(DocumentDialogTest, FirstContentByKind) {
    const struct {
        int type, subtype;
        const char* name;
        std::string content;
    } cases[] = {
        {FileType::VaneScript, PageSubtype::Plain, "page.html",
         "<?cv LOADLIB \"currentsite::corvane_design/index.cvlib\" ?>"},
        {FileType::VaneScript, PageSubtype::Sitemap, "map2.html", ""},
        {FileType::VaneScriptLibrary, 0, "lib.cvlib", ""},
        {FileType::Template, 0, "alone.tpl", ""},
    };
    for (const auto& c : cases) {
        // No answers are queued, so any box that appears is closed with its first button.
        BoxScript boxes;
        NewForm("withindex", c.type, c.subtype);
        Set("FileName", c.name);
        form->FilePropsOkClick();
        ASSERT_EQ(form->result(), QDialog::Accepted) << c.name;
        const File* made = FileAt(std::string("withindex/") + c.name);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->GetType(), c.type);
        EXPECT_EQ(ReadWholeFile(made->GetDiskPath()), c.content) << c.name;
    }
}

// Each block starts from the state the previous block left, for example "words/Second.doc" in the
// last block.
TEST_F(DocumentDialogTest, RenamesWithTheirQuestions) {
    {
        // To "index.html" while another file is: it is moved aside under the old-name pattern.
        BoxScript boxes;
        boxes.answers = {Kestrix::MsgBoxYes};
        EditForm("withindex/other.html");
        Set("FileName", "index.html");
        form->FilePropsOkClick();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.Showed("Lang_BoxChangeIndexFile"));
        // The displaced index is renamed to Lang_FileOldName filled with "index.html", and the
        // renamed file keeps its ordering of 5.
        const std::string aside = Kestrix::Language::GetText("Lang_FileOldName", "index.html");
        EXPECT_NE(FileAt("withindex/" + aside), nullptr);
        EXPECT_EQ(FileAt("withindex/index.html")->GetSettings().ordering, 5);
    }
    {
        // Renaming the file named "index.html" asks first; No keeps everything.
        BoxScript boxes;
        boxes.answers = {Kestrix::MsgBoxNo};
        EditForm("withindex/index.html");
        Set("FileName", "front.html");
        form->FilePropsOkClick();
        EXPECT_NE(form->result(), QDialog::Accepted);
        // The rename-index question must be the first box, asked before anything is changed.
        EXPECT_EQ(boxes.shown.front(), BoxScript::Text("Lang_BoxRenameIndexFile"));
        EXPECT_NE(FileAt("withindex/index.html"), nullptr);
    }
    {
        // A change of letter case renames.
        BoxScript boxes;
        EditForm("words/second.doc");
        Set("FileName", "Second.doc");
        form->FilePropsOkClick();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        // Finding the file under its old lower-case name shows that FindFileByName ignores case;
        // the stored name now has the capital S.
        EXPECT_EQ(FolderAt("words")->FindFileByName("second.doc")->GetName(), "Second.doc");
    }
    {
        // A Word document renamed to ".html" becomes an HTML page.
        BoxScript boxes;
        // Yes to the extension question turns the Word document into an HTML file, with its type
        // changed along with the name.
        boxes.answers = {Kestrix::MsgBoxYes};
        EditForm("words/Second.doc");
        Set("FileName", "second.html");
        form->FilePropsOkClick();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_TRUE(boxes.Showed("Lang_BoxChangeFileExtension"));
        EXPECT_EQ(FileAt("words/second.html")->GetType(), FileType::Html);
    }
}

// A stored sitemaptype of 0 is shown as the tree choice and, after OK, is written back as
// SitemapLayout::Tree.
TEST_F(DocumentDialogTest, SitemapTypeZeroIsStoredAsTree) {
    EditForm("map.cvscr");
    EXPECT_TRUE(Get<QRadioButton>("SitemapTree")->isChecked());
    form->FilePropsOkClick();
    EXPECT_EQ(FileAt("map.cvscr")->GetSettings().sitemaptype, SitemapLayout::Tree);
}

TEST_F(DocumentDialogTest, TurnsThatCancelOutLeaveTheFileAlone) {
    const std::string before = ReadWholeFile(FileAt("pics/photo.png")->GetDiskPath());
    const struct {
        std::vector<bool> turns; // true: right
    } cases[] = {{{true, false}}, {{true, true, true, true}}, {{false, false, false, false}}};
    for (const auto& c : cases) {
        EditForm("pics/photo.png");
        for (bool right : c.turns)
            right ? form->RotateRightButtonClick() : form->RotateLeftButtonClick();
        EXPECT_EQ(form->GetRotation(), 0);
        form->FilePropsOkClick();
        // The bytes are unchanged, so a net rotation of 0 writes nothing.
        EXPECT_EQ(ReadWholeFile(FileAt("pics/photo.png")->GetDiskPath()), before);
    }
}

TEST_F(DocumentDialogTest, OneTurnRewritesInTheFormatOfTheExtension) {
    const struct {
        const char* path;
        const char* format; // what the written bytes must be
    } cases[] = {{"pics/photo.png", "png"},
                 {"pics/CAPS.PNG", "png"},
                 {"pics/old.bmp", "jpeg"},
                 {"pics/print.jpg", "jpeg"}, // CMYK: keeps its colours
                 {"pics/clear.png", "png"}};
    for (const auto& c : cases) {
        EditForm(c.path);
        form->RotateRightButtonClick();
        EXPECT_EQ(form->GetRotation(), 90);
        form->FilePropsOkClick();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        const QByteArray bytes = QByteArray::fromStdString(ReadWholeFile(FileAt(c.path)->GetDiskPath()));
        QImage turned;
        ASSERT_TRUE(turned.loadFromData(bytes, c.format)) << c.path;
        EXPECT_EQ(turned.width(), 2) << c.path;
        EXPECT_EQ(turned.height(), 4) << c.path;
        // Turned right: the red left half is now on top.
        EXPECT_GT(turned.pixelColor(0, 0).red(), 200) << c.path;
        EXPECT_LT(turned.pixelColor(0, 0).blue(), 60) << c.path;
        EXPECT_GT(turned.pixelColor(1, 3).blue(), 200) << c.path;
        EXPECT_LT(turned.pixelColor(1, 3).red(), 60) << c.path;
    }
    // The transparent pixel (bottom right) is now at the bottom left, and still transparent.
    QImage clear;
    // clear.png was rewritten in the loop, and its transparent pixel at (3, 1) now sits at (0, 3).
    ASSERT_TRUE(clear.load(QString::fromStdString(FileAt("pics/clear.png")->GetDiskPath()), "png"));
    EXPECT_EQ(clear.pixelColor(0, 3).alpha(), 0);
    EXPECT_EQ(clear.pixelColor(1, 3).alpha(), 255);
}

TEST_F(DocumentDialogTest, DriverCancelKeepsTheProjectFileAndOkReachesTheListeners) {
    const std::string before = ProjectBytes();
    // The timer is armed before EditFileProperties blocks in the dialog's modal loop, and it fires
    // inside that loop.
    WhenModal<TDocumentForm>([](TDocumentForm& f) {
        f.findChild<QLineEdit*>("FileTitle")->setText("Changed");
        f.findChild<QPushButton*>("FilePropsCancel")->click();
    });
    EditFileProperties(*janitor, FileAt("withindex/other.html"));
    // Cancel leaves the project file byte for byte as before, while listeners still get one
    // notification with empty events.
    EXPECT_EQ(ProjectBytes(), before);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_TRUE(listener.received[0].Empty());

    WhenModal<TDocumentForm>([](TDocumentForm& f) {
        f.findChild<QLineEdit*>("FileTitle")->setText("Fresh page");
        f.FilePropsOkClick();
    });
    // The title "Fresh page" names the new file fresh_page.html, and the second notification
    // carries its file events.
    CreateNewFile(*janitor, FolderAt("withindex"), FileType::Html, 0);
    ASSERT_NE(FileAt("withindex/fresh_page.html"), nullptr);
    ASSERT_EQ(listener.received.size(), 2u);
    EXPECT_FALSE(listener.received[1].fileEvents.empty());
    EXPECT_NE(ProjectBytes().find("fresh_page.html"), std::string::npos);
}

TEST_F(DocumentDialogTest, CancelAfterAFailedRenameStillCommitsTheDisplacedIndex) {
    BoxScript boxes;
    boxes.answers = {Kestrix::MsgBoxYes}; // yes, change the index file
    // indexdoc=50 points at main.doc, which has id 50.
    ASSERT_EQ(FolderAt("words")->GetIndexFile(), FileAt("words/main.doc"));
    WhenModal<TDocumentForm>([](TDocumentForm& f) {
        f.findChild<QRadioButton*>("UseIndexYes")->setChecked(true);
        // Yes makes second.doc the index, which asks for the index change (answered Yes); the
        // rename to the taken name main.doc then fails and its box falls back to the first button.
        f.findChild<QLineEdit*>("FileName")->setText("main.doc"); // taken: the rename fails
        f.FilePropsOkClick();
        f.findChild<QPushButton*>("FilePropsCancel")->click();
    });
    EditFileProperties(*janitor, FileAt("words/second.doc"));
    EXPECT_TRUE(boxes.Showed("Lang_BoxChangeIndexFile"));
    EXPECT_TRUE(boxes.Showed("Lang_BoxRenameFileExist"));
    EXPECT_NE(FileAt("words/second.doc"), nullptr);
    // After Cancel, second.doc keeps its name, yet the folder's index is cleared and a non-empty
    // notification arrives, so the index change survived the cancel.
    EXPECT_EQ(FolderAt("words")->GetSettings().indexdoc, 0);
    ASSERT_EQ(listener.received.size(), 1u);
    EXPECT_FALSE(listener.received[0].Empty());
}

TEST_F(DocumentDialogTest, TurnedPictureThatCannotBeWrittenIsReportedAndLeftAlone) {
    BoxScript boxes;
    EditForm("pics/broken.png");
    form->RotateRightButtonClick();
    form->FilePropsOkClick();
    // The box names the picture that could not be written, and the dialog stays open.
    EXPECT_TRUE(boxes.Showed("Lang_BoxRotatedPictureNotSaved", "broken.png"));
    EXPECT_NE(form->result(), QDialog::Accepted);
    EXPECT_EQ(ReadWholeFile(FileAt("pics/broken.png")->GetDiskPath()), "no picture at all");
    // Only the six fixture pictures remain in the folder, so the failed write left no extra file
    // behind.
    EXPECT_EQ(Testing::DiskTree(FolderAt("pics")->GetDiskPath()),
              (std::vector<std::string>{"CAPS.PNG", "broken.png", "clear.png", "old.bmp", "photo.png", "print.jpg"}));
}

TEST_F(DocumentDialogTest, SecondAdjustStartsFromStoredSiblingsAndTheFirstChoice) {
    EditForm("withindex/other.html"); // index.html 0, other.html 5
    std::vector<int> secondRound;
    WhenModal<TOrderingForm>([](TOrderingForm& o) {
        o.OrderTopClick();
        o.OrderingOkClick();
    });
    // Top puts other.html first, so its ordering edit shows 1.
    form->OrderingAdjustClick();
    EXPECT_EQ(Get<QLineEdit>("FileOrdering")->text(), "1");
    WhenModal<TOrderingForm>([&](TOrderingForm& o) {
        for (const auto& e : o.Entries())
            secondRound.push_back(e.ordering);
        o.reject();
    });
    form->OrderingAdjustClick();
    // The second ordering dialog lists index.html with its stored 0 and other.html with the 1
    // chosen in the first round, not its stored 5.
    EXPECT_EQ(secondRound, (std::vector<int>{0, 1})); // index.html as stored; other.html as chosen
    form->FilePropsOkClick();
    EXPECT_EQ(FileAt("withindex/other.html")->GetSettings().ordering, 1);
    // OK stores other.html at 1 and renumbers index.html to 2 behind it.
    EXPECT_EQ(FileAt("withindex/index.html")->GetSettings().ordering, 2);
}
